/*
 * Replaces tracker placeholders on a shelf with the local titles found for them in the VOD
 * full-text index. The shelf walk hands a shell to the matcher, which searches by trimmed title
 * and kind and lets tracker_shell_hits choose among the hits; an accepted hit then inherits the
 * shell's watch state and missing ids. The work is a chain of coroutines, so the object or its
 * host may go away at a suspension, and the walk tests m_alive before it touches the host again. A
 * shelf without replacements comes back as the same pointer.
 */
#include "providers/library/trackers/library_tracker_relink.h"

#include "providers/library/trackers/tracker_shell_hits.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/trackers/tracker_list_shell.h"
#include "services/trackers/tracker_shelf.h"

#include <QSet>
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

// Blank text counts as missing here, so an empty poster address on the hit gives way to the
// shell's. When both are blank the second is returned as it is.
std::optional<QString> relinkEitherText(const std::optional<QString> &first,
                                        const std::optional<QString> &second) {
    return relinkHasText(first) ? first : second;
}

// Zero and negative ids count as missing: a hit with 0 and a shell with 603 give 603.
std::optional<std::int64_t> relinkEitherNumber(const std::optional<std::int64_t> &first,
                                               const std::optional<std::int64_t> &second) {
    return relinkHasNumber(first) ? first : second;
}

// Ids of the local titles on the shelf; a title never appears twice.
QSet<QString> relinkLocalIdsOf(const std::vector<MediaItem> &items) {
    QSet<QString> ids;
    for (const MediaItem &item : items)
        if (!isTrackerListShell(item))
            ids.insert(item.id);
    return ids;
}

} // namespace

LibraryTrackerRelink::LibraryTrackerRelink(TrackerRelinkHost &host) : m_host(host) {}

// Running coroutines hold weak copies of m_alive, which expire once the member is destroyed with
// the object.
LibraryTrackerRelink::~LibraryTrackerRelink() {
    *m_alive = false;
}

MediaItem LibraryTrackerRelink::takeOverShell(const MediaItem &shell, const MediaItem &hit) {
    // Starts from the hit, so fields not named below, the id and title among them, are those of
    // the local item.
    MediaItem out = hit;
    out.lastWatchedAt = relinkEither(shell.lastWatchedAt, hit.lastWatchedAt);
    out.simklId = relinkEitherText(hit.simklId, shell.simklId);
    out.tmdbId = relinkEitherNumber(hit.tmdbId, shell.tmdbId);
    out.imdbId = relinkEitherText(hit.imdbId, shell.imdbId);
    out.tvdbId = relinkEitherNumber(hit.tvdbId, shell.tvdbId);
    out.anilistId = relinkEitherNumber(hit.anilistId, shell.anilistId);
    out.posterUrl = relinkEitherText(hit.posterUrl, shell.posterUrl);
    out.thumbnailUrl = relinkEitherText(hit.thumbnailUrl, shell.thumbnailUrl);
    // The larger progress wins: 0.4 on the shell and 0.7 on the hit keep 0.7.
    out.progress = shell.progress > hit.progress ? shell.progress : hit.progress;
    out.subtitle = relinkEitherText(shell.subtitle, hit.subtitle);
    // The plan tag is the one tag carried over from the shell; its other tags are dropped.
    if (shell.tags.contains(kPlanTag))
        out.tags = tracker_shelf::withTagLast(hit.tags, kPlanTag);
    return out;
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
    // A failed search ends here after the log line, so callers see it as a title without hits.
    co_return {};
}

QCoro::Task<std::optional<MediaItem>> LibraryTrackerRelink::matchTrackerShellViaVodFts(MediaItem shell) {
    if (!isTrackerListShell(shell))
        co_return std::nullopt;
    QCoro::Task<std::vector<MediaItem>> searching =
        vodFtsHitsForTrackerTitle(shell.title, shell.kind == MediaKind::series);
    const std::vector<MediaItem> hits = co_await searching;
    co_return tracker_shell_hits::bestHit(shell, hits);
}

QCoro::Task<TrackerShelfList> LibraryTrackerRelink::relinkTrackerShellsViaVodFts(TrackerShelfList shelf,
                                                                                 TrackerShellTest isShell) {
    if (!m_host.vodDbEnabled() || !shelf || shelf->empty())
        co_return shelf;
    const std::weak_ptr<bool> alive = m_alive;
    std::vector<MediaItem> next;
    next.reserve(shelf->size());
    // Seeded with the local titles already on the shelf and extended with each replacement. If two
    // shells match the same title, the first takes it and the second stays a shell.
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
        // The expiry test comes first because m_host is a member and can't be read once this
        // object is gone. The unfinished copy is dropped and the given shelf returned.
        if (alive.expired() || m_host.disposed())
            co_return shelf;
        if (answer && !isTrackerListShell(*answer) && !taken.contains(answer->id)) {
            taken.insert(answer->id);
            next.push_back(takeOverShell(item, *answer));
            changed = true;
        } else {
            next.push_back(item);
        }
        // Counts looked-up shells, not items passed through, and gives the event loop a turn after
        // the 4th, 8th and so on.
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

} // namespace kivo
