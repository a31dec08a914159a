#include "providers/library/trackers/library_tracker_relink.h"

#include "compat/detach.h"
#include "core/bool_text.h"
#include "services/background/background_action_queue.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/simkl/simkl_match.h"
#include "services/trackers/simkl_match_index.h"
#include "services/trackers/tracker_list_shell.h"
#include "services/trackers/tracker_shelf.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <exception>

namespace kivo {

namespace {

const QString kRelinkBgTag = QStringLiteral("bg");

bool relinkHasText(const std::optional<QString> &value) {
    return value && !value->trimmed().isEmpty();
}

bool relinkHasNumber(const std::optional<std::int64_t> &value) {
    return value && *value > 0;
}

template <typename T>
std::optional<T> relinkEither(const std::optional<T> &first, const std::optional<T> &second) {
    return first ? first : second;
}

std::optional<QString> relinkEitherText(const std::optional<QString> &first,
                                        const std::optional<QString> &second) {
    return relinkHasText(first) ? first : second;
}

std::optional<std::int64_t> relinkEitherNumber(const std::optional<std::int64_t> &first,
                                               const std::optional<std::int64_t> &second) {
    return relinkHasNumber(first) ? first : second;
}

SimklIds relinkIdsOf(const TrackerShellKey &key) {
    SimklIds ids;
    if (relinkHasText(key.simklId))
        ids.simkl = key.simklId->trimmed();
    if (relinkHasNumber(key.tmdbId))
        ids.tmdb = key.tmdbId;
    if (relinkHasText(key.imdbId))
        ids.imdb = key.imdbId->trimmed();
    if (relinkHasNumber(key.tvdbId))
        ids.tvdb = key.tvdbId;
    if (relinkHasNumber(key.anilistId))
        ids.anilist = key.anilistId;
    return ids;
}

bool relinkTitlesMatch(const QString &a, const QString &b) {
    const QString x = SimklMatchIndex::normTitle(a);
    const QString y = SimklMatchIndex::normTitle(b);
    return !x.isEmpty() && !y.isEmpty() && (x == y || SimklMatchIndex::normKeysLooselyMatch(x, y));
}

bool relinkShelfHasShell(const TrackerShelfList &shelf, const TrackerShellTest &isShell) {
    if (!shelf)
        return false;
    for (const MediaItem &item : *shelf)
        if (isShell(item))
            return true;
    return false;
}

// Ids of the local titles on the shelf; a title never appears twice.
QSet<QString> relinkLocalIdsOf(const std::vector<MediaItem> &items) {
    QSet<QString> ids;
    for (const MediaItem &item : items)
        if (!isTrackerListShell(item))
            ids.insert(item.id);
    return ids;
}

TrackerShellTest relinkShellTestFor(bool plan) {
    return plan ? TrackerShellTest(isSimklPlanShell) : TrackerShellTest(isSimklWatchingShell);
}

// Puts each replacement at the place of the placeholder of its id that the
// shelf still holds, unless the shelf already holds that local title.
TrackerShelfList relinkApplyReplacements(const TrackerShelfList &shelf,
                                         const QHash<QString, MediaItem> &replacements,
                                         const TrackerShellTest &isShell) {
    if (!shelf || replacements.isEmpty())
        return shelf;
    std::vector<MediaItem> next = *shelf;
    QSet<QString> taken = relinkLocalIdsOf(next);
    bool changed = false;
    for (MediaItem &item : next) {
        if (!isShell(item))
            continue;
        const auto it = replacements.constFind(item.id);
        if (it == replacements.constEnd() || taken.contains(it->id))
            continue;
        taken.insert(it->id);
        item = *it;
        changed = true;
    }
    return changed ? std::make_shared<const std::vector<MediaItem>>(std::move(next)) : shelf;
}

// Restores the quiet section the job entered, whatever happens, while the
// relink part still lives.
class RelinkQuietSection {
public:
    RelinkQuietSection(TrackerRelinkHost &host, std::weak_ptr<bool> alive)
        : m_host(host), m_alive(std::move(alive)) {
        m_host.enterQuiet();
    }
    ~RelinkQuietSection() {
        if (!m_alive.expired())
            m_host.leaveQuiet();
    }
    RelinkQuietSection(const RelinkQuietSection &) = delete;
    RelinkQuietSection &operator=(const RelinkQuietSection &) = delete;

private:
    TrackerRelinkHost &m_host;
    std::weak_ptr<bool> m_alive;
};

} // namespace

TrackerShellKey TrackerShellKey::of(const MediaItem &shell) {
    TrackerShellKey key;
    key.simklId = shell.simklId;
    key.tmdbId = shell.tmdbId;
    key.imdbId = shell.imdbId;
    key.tvdbId = shell.tvdbId;
    key.anilistId = shell.anilistId;
    key.title = shell.title;
    key.year = shell.year;
    key.series = shell.kind == MediaKind::series;
    return key;
}

LibraryTrackerRelink::LibraryTrackerRelink(TrackerRelinkHost &host, BackgroundActionQueue &queue,
                                           Clock &clock, QObject *timerContext)
    : m_host(host), m_queue(queue), m_clock(clock), m_timerContext(timerContext) {}

LibraryTrackerRelink::~LibraryTrackerRelink() {
    *m_alive = false;
    m_growthTimer.cancel();
}

// ---- The rules

bool LibraryTrackerRelink::idsContradict(const TrackerShellKey &key, const MediaItem &hit) {
    const auto textsDiffer = [](const std::optional<QString> &a, const std::optional<QString> &b) {
        return relinkHasText(a) && relinkHasText(b) &&
               a->trimmed().compare(b->trimmed(), Qt::CaseInsensitive) != 0;
    };
    const auto numbersDiffer = [](const std::optional<std::int64_t> &a,
                                  const std::optional<std::int64_t> &b) {
        return relinkHasNumber(a) && relinkHasNumber(b) && *a != *b;
    };
    return numbersDiffer(key.tmdbId, hit.tmdbId) || textsDiffer(key.imdbId, hit.imdbId) ||
           numbersDiffer(key.tvdbId, hit.tvdbId) || numbersDiffer(key.anilistId, hit.anilistId) ||
           textsDiffer(key.simklId, hit.simklId);
}

std::optional<MediaItem> LibraryTrackerRelink::chooseShellHit(const TrackerShellKey &key,
                                                              const std::vector<MediaItem> &hits) {
    std::vector<MediaItem> fitting;
    for (const MediaItem &hit : hits) {
        if (hit.kind == MediaKind::live || hit.isEpisode() || (hit.kind == MediaKind::series) != key.series ||
            isTrackerListShell(hit) || idsContradict(key, hit))
            continue;
        fitting.push_back(hit);
    }
    if (fitting.empty())
        return std::nullopt;
    const SimklMatchIndex index(fitting);
    const std::optional<QString> title =
        key.title.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(key.title);
    if (std::optional<MediaItem> match = index.match(relinkIdsOf(key), title, key.year))
        return match;
    // The best-ranked hit is trusted only when its title is the placeholder's.
    for (const MediaItem &hit : fitting)
        if (relinkTitlesMatch(hit.title, key.title))
            return hit;
    return std::nullopt;
}

MediaItem LibraryTrackerRelink::takeOverShell(const MediaItem &shell, const MediaItem &hit) {
    MediaItem out = hit;
    out.lastWatchedAt = relinkEither(shell.lastWatchedAt, hit.lastWatchedAt);
    out.simklId = relinkEitherText(hit.simklId, shell.simklId);
    out.tmdbId = relinkEitherNumber(hit.tmdbId, shell.tmdbId);
    out.imdbId = relinkEitherText(hit.imdbId, shell.imdbId);
    out.tvdbId = relinkEitherNumber(hit.tvdbId, shell.tvdbId);
    out.anilistId = relinkEitherNumber(hit.anilistId, shell.anilistId);
    out.posterUrl = relinkEitherText(hit.posterUrl, shell.posterUrl);
    out.thumbnailUrl = relinkEitherText(hit.thumbnailUrl, shell.thumbnailUrl);
    out.progress = shell.progress > hit.progress ? shell.progress : hit.progress;
    out.subtitle = relinkEitherText(shell.subtitle, hit.subtitle);
    if (shell.tags.contains(kPlanTag))
        out.tags = tracker_shelf::withTagLast(hit.tags, kPlanTag);
    return out;
}

bool LibraryTrackerRelink::shelfChanged(const TrackerShelfList &before, const TrackerShelfList &after) {
    if (before == after)
        return false;
    const std::size_t a = before ? before->size() : 0;
    const std::size_t b = after ? after->size() : 0;
    if (a != b)
        return true;
    for (std::size_t i = 0; i < a; ++i) {
        const MediaItem &x = (*before)[i];
        const MediaItem &y = (*after)[i];
        if (x.id != y.id || std::isnan(x.progress) || std::isnan(y.progress) || x.progress != y.progress)
            return true;
    }
    return false;
}

// ---- The VOD full-text index

QCoro::Task<std::vector<MediaItem>> LibraryTrackerRelink::vodFtsHitsForTrackerTitle(QString title,
                                                                                    bool series) {
    const QString text = title.trimmed();
    if (text.isEmpty() || !m_host.vodDbEnabled())
        co_return {};
    VodSearchQuery query;
    query.text = text;
    query.excludeAdult = m_host.excludeAdult();
    query.limit = kFtsLimit;
    query.series = series;
    try {
        QCoro::Task<std::vector<MediaItem>> searching = m_host.searchVodFts(std::move(query));
        co_return co_await searching;
    } catch (const std::exception &e) {
        KivoLog::w(kRelinkBgTag, QStringLiteral("tracker FTS lookup failed"), errorText(e));
    }
    co_return {};
}

QCoro::Task<std::optional<MediaItem>> LibraryTrackerRelink::matchTrackerShellViaVodFts(MediaItem shell) {
    if (!isTrackerListShell(shell))
        co_return std::nullopt;
    const TrackerShellKey key = TrackerShellKey::of(shell);
    QCoro::Task<std::vector<MediaItem>> searching = vodFtsHitsForTrackerTitle(shell.title, key.series);
    const std::vector<MediaItem> hits = co_await searching;
    if (hits.empty())
        co_return std::nullopt;
    co_return chooseShellHit(key, hits);
}

QCoro::Task<TrackerShelfList> LibraryTrackerRelink::relinkTrackerShellsViaVodFts(TrackerShelfList shelf,
                                                                                 TrackerShellTest isShell) {
    if (!m_host.vodDbEnabled() || !shelf || shelf->empty())
        co_return shelf;
    const std::weak_ptr<bool> alive = m_alive;
    std::vector<MediaItem> next;
    next.reserve(shelf->size());
    QSet<QString> taken = relinkLocalIdsOf(*shelf);
    bool changed = false;
    int looked = 0;
    for (const MediaItem &item : *shelf) {
        if (!isShell(item)) {
            next.push_back(item);
            continue;
        }
        QCoro::Task<std::optional<MediaItem>> matching = matchTrackerShellViaVodFts(item);
        const std::optional<MediaItem> answer = co_await matching;
        if (alive.expired() || m_host.disposed())
            co_return shelf;
        if (answer && !isTrackerListShell(*answer) && !taken.contains(answer->id)) {
            taken.insert(answer->id);
            next.push_back(takeOverShell(item, *answer));
            changed = true;
        } else {
            next.push_back(item);
        }
        if (++looked % kFtsYieldEvery == 0) {
            co_await tracker_shelf::yieldOnce();
            if (alive.expired() || m_host.disposed())
                co_return shelf;
        }
    }
    if (!changed)
        co_return shelf;
    co_return std::make_shared<const std::vector<MediaItem>>(std::move(next));
}

// ---- Remote search

QCoro::Task<> LibraryTrackerRelink::scheduleSimklRemoteShellLink(bool plan) {
    const TrackerShelfKind kind = plan ? TrackerShelfKind::simklPlan : TrackerShelfKind::simklWatching;
    const TrackerShelfList copy = m_host.shelf(kind);
    if (m_host.disposed() || !m_host.hasRemoteCatalog() || !m_host.appForeground() ||
        !relinkShelfHasShell(copy, relinkShellTestFor(plan)))
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    auto job = [this, alive, copy, plan]() -> QCoro::Task<> {
        if (alive.expired() || m_host.disposed())
            co_return;
        co_await runRemoteLink(copy, plan);
    };
    QCoro::Task<> queued = m_queue.enqueue(std::move(job), plan ? kPlanRemoteLinkJob : kRemoteLinkJob,
                                           BackgroundPriority::normal);
    co_await queued;
}

QCoro::Task<> LibraryTrackerRelink::runRemoteLink(TrackerShelfList copy, bool plan) {
    if (!m_host.appForeground())
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    const TrackerShellTest isShell = relinkShellTestFor(plan);
    const TrackerShelfKind kind = plan ? TrackerShelfKind::simklPlan : TrackerShelfKind::simklWatching;
    RelinkQuietSection quiet(m_host, alive);
    try {
        QCoro::Task<TrackerShelfList> linking = linkSimklShellsViaRemoteSearch(copy, plan);
        const TrackerShelfList linked = co_await linking;
        if (alive.expired() || m_host.disposed() || !m_host.appForeground() || linked == copy)
            co_return;
        // The replacements by placeholder id, onto the shelf as it is now.
        QHash<QString, MediaItem> replacements;
        for (std::size_t i = 0; i < copy->size() && i < linked->size(); ++i)
            if ((*copy)[i].id != (*linked)[i].id)
                replacements.insert((*copy)[i].id, (*linked)[i]);
        const TrackerShelfList current = m_host.shelf(kind);
        const TrackerShelfList next = relinkApplyReplacements(current, replacements, isShell);
        if (!shelfChanged(current, next))
            co_return;
        QCoro::Task<> saving = m_host.replaceShelf(kind, next);
        co_await saving;
        if (!alive.expired() && !m_host.disposed())
            m_host.notifyListenersAfterIdle();
    } catch (const std::exception &e) {
        KivoLog::w(kRelinkBgTag, QStringLiteral("simkl remote link failed"), errorText(e));
    }
}

QCoro::Task<TrackerShelfList> LibraryTrackerRelink::linkSimklShellsViaRemoteSearch(TrackerShelfList shelf,
                                                                                   bool plan) {
    if (!shelf || !m_host.appForeground() || !m_host.hasRemoteCatalog())
        co_return shelf;
    const std::weak_ptr<bool> alive = m_alive;
    const TrackerShellTest isShell = relinkShellTestFor(plan);
    std::vector<MediaItem> next;
    next.reserve(shelf->size());
    QSet<QString> taken = relinkLocalIdsOf(*shelf);
    bool changed = false;
    bool touched = false;
    int searches = 0;
    for (std::size_t i = 0; i < shelf->size(); ++i) {
        const MediaItem &item = (*shelf)[i];
        if (!m_host.appForeground()) {
            next.insert(next.end(), shelf->begin() + std::ptrdiff_t(i), shelf->end());
            break;
        }
        if (!isShell(item) || searches >= kRemoteSearchesPerRun) {
            next.push_back(item);
            continue;
        }
        co_await tracker_shelf::yieldOnce();
        if (alive.expired() || m_host.disposed())
            co_return shelf;
        ++searches;
        std::optional<MediaItem> chosen;
        try {
            QCoro::Task<std::vector<MediaItem>> searching =
                m_host.searchRemoteCatalogs(item.title, kRemoteSearchLimit);
            const std::vector<MediaItem> hits = co_await searching;
            if (alive.expired() || m_host.disposed())
                co_return shelf;
            if (!hits.empty()) {
                touched = true;
                chosen = chooseShellHit(TrackerShellKey::of(item), hits);
            }
        } catch (const std::exception &e) {
            KivoLog::w(kRelinkBgTag, QStringLiteral("simkl remote link search failed"), errorText(e));
        }
        if (alive.expired() || m_host.disposed())
            co_return shelf;
        if (!chosen || taken.contains(chosen->id)) {
            next.push_back(item);
            continue;
        }
        taken.insert(chosen->id);
        next.push_back(takeOverShell(item, *chosen));
        changed = true;
    }
    if (touched && !alive.expired() && !m_host.disposed())
        m_host.noteRemoteHitsMerged();
    if (!changed)
        co_return shelf;
    co_return std::make_shared<const std::vector<MediaItem>>(std::move(next));
}

// ---- Catalogue growth and the relink jobs

bool LibraryTrackerRelink::hasUnmatchedTrackerShells() const {
    const auto holds = [this](TrackerShelfKind kind, const TrackerShellTest &test) {
        return relinkShelfHasShell(m_host.shelf(kind), test);
    };
    return holds(TrackerShelfKind::simklWatching, isSimklWatchingShell) ||
           holds(TrackerShelfKind::simklPlan, isSimklPlanShell) ||
           holds(TrackerShelfKind::traktWatchlist, isTrackerListShell) ||
           holds(TrackerShelfKind::plexWatchlist, isTrackerListShell) ||
           holds(TrackerShelfKind::letterboxdWatchlist, isTrackerListShell);
}

void LibraryTrackerRelink::scheduleTrackerRelinkOnCatalogGrowth(const QString &reason) {
    if (m_host.disposed() || !hasUnmatchedTrackerShells())
        return;
    m_growthTimer.cancel();
    const std::weak_ptr<bool> alive = m_alive;
    m_growthTimer = m_clock.callAfter(kGrowthDelayMs, m_timerContext, [this, alive, reason] {
        if (alive.expired())
            return;
        m_growthTimer = {};
        if (m_host.disposed() || !hasUnmatchedTrackerShells())
            return;
        KivoLog::i(kRelinkBgTag, QStringLiteral("tracker-relink after catalog growth reason=%1 queue=%2")
                                     .arg(reason)
                                     .arg(m_queue.pendingCount()));
        m_host.dropMatchIndex();
        detach(relinkSimklWatching(), kRelinkBgTag);
        detach(relinkSimklPlanToWatch(), kRelinkBgTag);
    });
}

bool LibraryTrackerRelink::idleTestPasses() const {
    return m_host.allowIdleBackgroundWork() && !m_queue.shouldDeferIdleWork();
}

QCoro::Task<> LibraryTrackerRelink::relinkSimklWatching() {
    const TrackerShelfList shelf = m_host.shelf(TrackerShelfKind::simklWatching);
    if (!shelf || shelf->empty()) {
        KivoLog::i(kRelinkBgTag, QStringLiteral("simkl-relink skip empty priority=low"));
        co_return;
    }
    KivoLog::i(kRelinkBgTag, QStringLiteral("simkl-relink queued priority=low n=%1 queue=%2")
                                 .arg(shelf->size())
                                 .arg(m_queue.pendingCount()));
    const std::weak_ptr<bool> alive = m_alive;
    auto job = [this, alive]() -> QCoro::Task<> {
        if (!alive.expired() && !m_host.disposed())
            co_await runSimklWatchingRelink();
    };
    QCoro::Task<> queued = m_queue.enqueue(std::move(job), kWatchingJob, BackgroundPriority::low);
    co_await queued;
}

QCoro::Task<> LibraryTrackerRelink::runSimklWatchingRelink() {
    const TrackerShelfList shelf = m_host.shelf(TrackerShelfKind::simklWatching);
    if (!shelf || shelf->empty())
        co_return;
    if (!idleTestPasses()) {
        KivoLog::i(
            kRelinkBgTag,
            QStringLiteral("simkl-relink deferred priority=low allowIdle=%1 shouldDefer=%2")
                .arg(boolText(m_host.allowIdleBackgroundWork()), boolText(m_queue.shouldDeferIdleWork())));
        co_return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    const std::int64_t started = m_clock.monotonicMs();
    KivoLog::i(kRelinkBgTag, QStringLiteral("simkl-relink start priority=low n=%1 queue=%2")
                                 .arg(shelf->size())
                                 .arg(m_queue.pendingCount()));
    std::exception_ptr failure;
    {
        RelinkQuietSection quiet(m_host, alive);
        try {
            QCoro::Task<std::shared_ptr<const SimklMatchIndex>> indexing = m_host.matchIndex();
            const std::shared_ptr<const SimklMatchIndex> index = co_await indexing;
            if (alive.expired() || m_host.disposed())
                co_return;
            QCoro::Task<SimklItemList> relinking = relinkSimklWatchingItemsAsync(shelf, index);
            const TrackerShelfList relinked = co_await relinking;
            if (alive.expired() || m_host.disposed())
                co_return;
            QCoro::Task<TrackerShelfList> fts = relinkTrackerShellsViaVodFts(relinked, isSimklWatchingShell);
            const TrackerShelfList result = co_await fts;
            if (alive.expired() || m_host.disposed())
                co_return;
            const std::int64_t ms = m_clock.monotonicMs() - started;
            if (result == shelf) {
                KivoLog::i(kRelinkBgTag, QStringLiteral("simkl-relink done unchanged in %1ms").arg(ms));
            } else if (shelfChanged(shelf, result)) {
                QCoro::Task<> saving = m_host.replaceShelf(TrackerShelfKind::simklWatching, result);
                co_await saving;
                if (alive.expired())
                    co_return;
                KivoLog::i(
                    kRelinkBgTag,
                    QStringLiteral("simkl-relink done updated in %1ms n=%2").arg(ms).arg(result->size()));
            } else {
                KivoLog::i(kRelinkBgTag, QStringLiteral("simkl-relink done no-shelf-change in %1ms").arg(ms));
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!alive.expired() && !m_host.disposed())
        m_host.notifyListenersAfterIdle();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> LibraryTrackerRelink::relinkSimklPlanToWatch() {
    const TrackerShelfList plan = m_host.shelf(TrackerShelfKind::simklPlan);
    if (!plan || plan->empty())
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    auto job = [this, alive]() -> QCoro::Task<> {
        if (!alive.expired() && !m_host.disposed())
            co_await runSimklPlanRelink();
    };
    QCoro::Task<> queued = m_queue.enqueue(std::move(job), kPlanJob, BackgroundPriority::low);
    co_await queued;
}

QCoro::Task<> LibraryTrackerRelink::runSimklPlanRelink() {
    const TrackerShelfList plan = m_host.shelf(TrackerShelfKind::simklPlan);
    if (!plan || plan->empty() || !idleTestPasses())
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    {
        RelinkQuietSection quiet(m_host, alive);
        try {
            QCoro::Task<std::shared_ptr<const SimklMatchIndex>> indexing = m_host.matchIndex();
            const std::shared_ptr<const SimklMatchIndex> index = co_await indexing;
            if (alive.expired() || m_host.disposed())
                co_return;
            QCoro::Task<SimklItemList> relinking = relinkSimklPlanItemsAsync(plan, index);
            const TrackerShelfList relinked = co_await relinking;
            if (alive.expired() || m_host.disposed())
                co_return;
            QCoro::Task<TrackerShelfList> fts = relinkTrackerShellsViaVodFts(relinked, isSimklPlanShell);
            const TrackerShelfList result = co_await fts;
            if (alive.expired() || m_host.disposed())
                co_return;
            if (shelfChanged(plan, result)) {
                QCoro::Task<> saving = m_host.replaceShelf(TrackerShelfKind::simklPlan, result);
                co_await saving;
                if (alive.expired())
                    co_return;
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!alive.expired() && !m_host.disposed())
        m_host.notifyListenersAfterIdle();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kivo
