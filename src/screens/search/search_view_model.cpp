/*
 * Backs the search page: it turns typed text into local and remote searches, merges their hits and
 * offers them as a list model with status texts. setQuery waits out a debounce and then starts a
 * run; the run stores local and remote hits separately, recomputeMerged collapses them into one
 * list, and rebuildRows filters that by kind and updates the rows. A generation number makes
 * outdated runs drop their results, and a shared alive flag protects coroutines that outlast the
 * model. Library changes trigger a refresh, a new search, a fresh merge or just new rows,
 * depending on what moved.
 */
#include "screens/search/search_view_model.h"

#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "widgets/live_list_widgets.h"
#include "app/kivo_router.h"
#include "compat/detach.h"
#include "core/stable_hash.h"
#include "l10n/texts.h"
#include "models/epg_program.h"
#include "platform/tv_platform.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library/search/guide_search_hits.h"
#include "providers/library/search/library_search.h"
#include "providers/library/search/remote_search.h"
#include "providers/library/search/search_hit_collapse.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library/sources/library_sync_status.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_categories.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/vod_grouping.h"
#include "services/library/source_colors.h"
#include "widgets/assign_field.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"

#include <QColor>
#include <QSet>
#include <QTimer>

namespace kivo {

namespace {

const QString kSearchTag = QStringLiteral("search");

// The order is shared: kindOptions uses the same index for its labels and for the array from
// kindCounts, so a new or moved kind must be changed in all three.
const std::array<std::pair<SearchKind, const char *>, 5> kKindNames{{{SearchKind::all, "all"},
                                                                     {SearchKind::live, "live"},
                                                                     {SearchKind::vod, "vod"},
                                                                     {SearchKind::series, "series"},
                                                                     {SearchKind::epg, "epg"}}};

bool remoteCapable(const IptvSource &source) {
    return SearchViewModel::sourceSupportsRemoteSearch(source);
}

} // namespace

// Compares the two ids and the drawn values, not the whole media items. rebuildRows uses this to
// decide which rows the view must redraw.
bool SearchViewModel::Row::operator==(const Row &other) const {
    return hit.id == other.hit.id && chosen.id == other.chosen.id && title == other.title &&
           subtitle == other.subtitle && artUrl == other.artUrl && badge == other.badge &&
           dots == other.dots && dotsMore == other.dotsMore && dotsTip == other.dotsTip;
}

SearchViewModel::SearchViewModel(QObject *parent) : QAbstractListModel(parent) {}

SearchViewModel::~SearchViewModel() {
    *m_alive = false;
    m_debounce.cancel();
    m_refresh.cancel();
}

QObject *SearchViewModel::libraryObject() const {
    return m_library.data();
}

void SearchViewModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        connect(m_library.data(), &LibraryProvider::changed, this, &SearchViewModel::onLibraryChanged);
        connect(&m_library->displaySettings(), &ProfileDisplaySettings::moviesCoverOrientationChanged, this,
                &SearchViewModel::rebuildRows);
    }
    emit wiringChanged();
    // The first look stores the revisions without reacting to them.
    onLibraryChanged();
    // Needed besides the call above, which returns early without a usable library; this one then
    // empties the rows.
    rebuildRows();
}

QObject *SearchViewModel::routerObject() const {
    return m_router.data();
}

void SearchViewModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *SearchViewModel::textsObject() const {
    return m_texts.data();
}

void SearchViewModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // Titles, badges and subtitles are stored in the rows already translated, so a language change
    // has to rebuild them as well as announce the status texts.
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            rebuildRows();
            emit stateChanged();
        });
    emit wiringChanged();
    emit stateChanged();
}

QObject *SearchViewModel::actionsObject() const {
    return m_actions.data();
}

void SearchViewModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

// A disposed library can still exist as an object, so the null test alone is not enough.
bool SearchViewModel::usable() const {
    return m_library && !m_library->isDisposed();
}

bool SearchViewModel::tvShell() const {
    return TvPlatform::isTvShell();
}

QString SearchViewModel::kindName() const {
    for (const auto &[kind, name] : kKindNames)
        if (kind == m_kind)
            return QString::fromLatin1(name);
    return QStringLiteral("all");
}

// ---- Hits

bool SearchViewModel::isEpg(const MediaItem &hit) {
    // The tag, not the kind, marks a guide hit; this is why the live filter has to exclude such
    // hits explicitly.
    return hit.tags.contains(QStringLiteral("epg"));
}

// Keeps the order of the hits. A hit that none of the narrower kinds accepts still appears under
// all.
std::vector<MediaItem> SearchViewModel::hitsOf(SearchKind kind, const std::vector<MediaItem> &hits) {
    if (kind == SearchKind::all)
        return hits;
    std::vector<MediaItem> out;
    for (const MediaItem &hit : hits) {
        bool keep = false;
        switch (kind) {
        case SearchKind::all:
            keep = true;
            break;
        case SearchKind::live:
            keep = hit.kind == MediaKind::live && !isEpg(hit);
            break;
        case SearchKind::vod:
            keep = LibrarySearch::isSearchFilm(hit);
            break;
        case SearchKind::series:
            keep = hit.kind == MediaKind::series;
            break;
        case SearchKind::epg:
            keep = isEpg(hit);
            break;
        }
        if (keep)
            out.push_back(hit);
    }
    return out;
}

std::vector<MediaItem> SearchViewModel::results() const {
    return hitsOf(m_kind, m_merged);
}

std::array<int, 5> SearchViewModel::kindCounts() const {
    // The first entry counts the whole merged list; the rest follow in the order live, film,
    // series, guide.
    std::array<int, 5> counts{int(m_merged.size()), 0, 0, 0, 0};
    for (const MediaItem &hit : m_merged) {
        // Tested first so that a guide hit of kind live adds to the guide count and not to the
        // live one, matching hitsOf. A hit that passes no test counts only in the total, so the
        // parts may add up to less.
        if (isEpg(hit))
            ++counts[4];
        else if (hit.kind == MediaKind::series)
            ++counts[3];
        else if (hit.kind == MediaKind::live)
            ++counts[1];
        else if (LibrarySearch::isSearchFilm(hit))
            ++counts[2];
    }
    return counts;
}

// ---- Remote-search rules and source names

bool SearchViewModel::sourceSupportsRemoteSearch(const IptvSource &source) {
    switch (source.type) {
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby:
    case IptvSourceType::plex:
        return true;
    case IptvSourceType::custom:
        // A custom source qualifies only with a playlist address that is not blank.
        return !source.playlistUrl.value_or(QString()).trimmed().isEmpty();
    default:
        return false;
    }
}

// Tells whether the page should show remote results as pending. No key means all sources and
// leaves the answer to the remote search; a single source must exist, be enabled and be of a
// capable type.
bool SearchViewModel::expectsRemoteSearch(const std::optional<QString> &sourceKey) const {
    if (!usable() || sourceKey == kLocalKey)
        return false;
    if (!sourceKey)
        return m_library->search().remote().hasRemoteSearchTargets();
    const IptvSource *source = m_library->sources().sourceById(*sourceKey);
    return source && source->enabled && remoteCapable(*source);
}

QStringList SearchViewModel::pendingRemoteSourceLabels() const {
    QStringList names;
    if (!m_remotePending || !usable() || !m_library->sources().list())
        return names;
    for (const IptvSource &source : *m_library->sources().list()) {
        // At most three names are listed. Sources with a blank name are passed over below without
        // using up a place.
        if (names.size() >= 3)
            break;
        if (!source.enabled || !remoteCapable(source) || (m_sourceKey && source.id != *m_sourceKey))
            continue;
        const QString name = source.name.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QStringList SearchViewModel::syncingSourceLabels() const {
    QStringList names;
    if (!usable() || !m_library->sources().list())
        return names;
    for (const IptvSource &source : *m_library->sources().list()) {
        if (names.size() >= 3)
            break;
        // With a source chosen only that one can be listed, so syncing elsewhere does not show in
        // a narrowed search.
        if (!source.enabled || (m_sourceKey && source.id != *m_sourceKey) ||
            !m_library->sources().status().isSourceSyncActivity(source.id))
            continue;
        const QString name = source.name.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

std::uint32_t SearchViewModel::sourceDotColor(const QString &sourceId) const {
    if (usable())
        if (const std::optional<std::uint32_t> own = m_library->sources().colorForSourceId(sourceId))
            return *own;
    // Without a colour of its own a source gets one from the hash of its id, so the same id keeps
    // the same colour as long as the palette keeps its size and order.
    Fnv1a64 h;
    h.add(sourceId);
    return kSourceColorPalette[std::size_t(h.value % kSourceColorPalette.size())];
}

// ---- Texts

QString searchStatusLine(const AppLocalizations &t, const SearchTextInputs &in) {
    if (in.blank)
        return t.searchIdleHelp();
    const QString syncing = in.syncing.join(QStringLiteral(", "));
    if (in.count >= 1 && !in.syncing.isEmpty())
        return t.resultsSourcesSyncing(in.count, syncing);
    if (in.remotePending && !in.pending.isEmpty())
        return t.resultsStillCheckingSources(in.count, in.pending.join(QStringLiteral(", ")));
    if (in.searching || in.remotePending)
        return t.resultsSearching(in.count);
    // Reached with syncing sources only when the count is 0, since the earlier test has taken the
    // other counts.
    if (!in.syncing.isEmpty())
        return t.resultsSourcesSyncing(in.count, syncing);
    if (in.prefetching)
        return t.resultsCachingCatalog(in.count);
    return t.resultsCount(in.count);
}

// Work still in progress is named before any final answer, so the page does not claim there are no
// matches while some may yet arrive.
QString searchEmptyMessage(const AppLocalizations &t, const SearchTextInputs &in) {
    if (in.remotePending && !in.pending.isEmpty())
        return t.searchingSources(in.pending.join(QStringLiteral(", ")));
    if (in.searching || in.remotePending)
        return t.searching();
    if (!in.syncing.isEmpty())
        return t.resultsSourcesSyncing(0, in.syncing.join(QStringLiteral(", ")));
    if (in.prefetching)
        return t.resultsCachingCatalog(0);
    // Other kinds do have hits here, so the hint about opening the catalogue would mislead and is
    // skipped.
    if (in.narrowedKind && !in.mergedEmpty)
        return t.noMatches();
    if (in.vodCacheEmpty && in.hasSources)
        return t.noMatchesYetOpenCatalog();
    return t.noMatches();
}

SearchTextInputs SearchViewModel::textInputs() const {
    SearchTextInputs in;
    in.blank = trimmed().isEmpty();
    // The count is taken after the kind filter, while mergedEmpty below looks at the list before
    // it. Together they tell "nothing of this kind" from "nothing at all".
    in.count = qint64(results().size());
    in.syncing = syncingSourceLabels();
    in.pending = pendingRemoteSourceLabels();
    in.searching = m_searching;
    in.remotePending = m_remotePending;
    in.narrowedKind = m_kind != SearchKind::all;
    in.mergedEmpty = m_merged.empty();
    // Without a usable library these three keep the defaults of the struct.
    if (usable()) {
        in.prefetching = m_library->vod().categories().isVodPrefetching();
        in.vodCacheEmpty = m_library->vod().vodCacheCount() == 0;
        in.hasSources = m_library->sources().list() && !m_library->sources().list()->empty();
    }
    return in;
}

QString SearchViewModel::statusLine() const {
    return searchStatusLine(m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en"),
                            textInputs());
}

QString SearchViewModel::emptyMessage() const {
    return searchEmptyMessage(m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en"),
                              textInputs());
}

QString SearchViewModel::body() const {
    if (trimmed().isEmpty())
        return QStringLiteral("idle");
    // Follows the rows, not the search state: while a changed query waits for its run, the earlier
    // rows stay and the page remains a list.
    return m_rows.empty() ? QStringLiteral("empty") : QStringLiteral("list");
}

QString SearchViewModel::bodyText() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    if (trimmed().isEmpty())
        return t.searchHintAll();
    return m_rows.empty() ? emptyMessage() : QString();
}

QVariantList SearchViewModel::kindOptions() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    const std::array<QString, 5> labels{t.all(), t.live(), t.movies(), t.series(), t.guide()};
    const bool counted = !trimmed().isEmpty();
    // Counted on the merged list before filtering, so choosing a kind does not change the numbers
    // beside the others. They are added only once there is a query.
    const std::array<int, 5> counts = kindCounts();
    QVariantList options;
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        QString label = labels[i];
        if (counted)
            label += QLatin1Char(' ') + QString::number(counts[i]);
        options << QVariantMap{{QStringLiteral("value"), QString::fromLatin1(kKindNames[i].second)},
                               {QStringLiteral("label"), label}};
    }
    return options;
}

QVariantList SearchViewModel::sourceOptions() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    QVariantList options;
    // The empty value stands for all sources; chooseSource turns it back into no key.
    options << QVariantMap{{QStringLiteral("value"), QString()}, {QStringLiteral("label"), t.allSources()}};
    if (!usable())
        return options;
    if (m_library->localMedia && !m_library->localMedia->empty())
        options << QVariantMap{{QStringLiteral("value"), kLocalKey}, {QStringLiteral("label"), t.local()}};
    if (m_library->sources().list())
        for (const IptvSource &source : *m_library->sources().list()) {
            if (!source.enabled)
                continue;
            QString label = source.name;
            // The label ends in an ellipsis while the source is syncing; the value stays the plain
            // id, so a selection survives the change.
            if (m_library->sources().status().isSourceSyncActivity(source.id))
                label += QStringLiteral("…");
            options << QVariantMap{{QStringLiteral("value"), source.id}, {QStringLiteral("label"), label}};
        }
    return options;
}

// ---- Runs

void SearchViewModel::setQuery(const QString &text) {
    // Only the signal depends on the text being new. The rest runs for the same text too, since
    // chooseSource and the guide update call this with the current query to get a new run.
    if (assignField(m_query, text))
        emit queryChanged();
    m_debounce.cancel();
    // A run of the query replaces a pending refresh.
    m_refresh.cancel();
    if (!trimmed().isEmpty() && usable()) {
        // Each call restarts the wait, so quick typing leads to one run. The generation is not
        // raised until that run starts, so an earlier run may still deliver meanwhile.
        m_debounce = m_library->clock().callAfter(kDebounceMs, this, [this] { runSearch(); });
        emit stateChanged();
        return;
    }
    // Makes runs still in flight outdated; otherwise a late answer would fill the list again under
    // an empty search field.
    ++m_generation;
    clearHits();
}

void SearchViewModel::clear() {
    // Raised before clearing for the same reason as in setQuery. The hits go first, so the list is
    // already empty when queryChanged is sent.
    ++m_generation;
    clearHits();
    setQuery(QString());
}

// Empties both hit lists and what was derived from them. It does not raise the generation itself:
// callers do that first, or a running search could put its hits back.
void SearchViewModel::clearHits() {
    m_localHits.clear();
    m_remoteHits.clear();
    m_merged.clear();
    m_familyIndex.clear();
    m_searching = false;
    m_remotePending = false;
    rebuildRows();
    emit stateChanged();
}

// Filters the hits already at hand; no new search is started. An unknown name or the current kind
// changes nothing.
void SearchViewModel::chooseKind(const QString &kind) {
    for (const auto &[value, name] : kKindNames)
        if (kind == QLatin1String(name) && value != m_kind) {
            m_kind = value;
            rebuildRows();
            emit stateChanged();
        }
}

void SearchViewModel::chooseSource(const QString &sourceKey) {
    m_sourceKey = sourceKey.isEmpty() ? std::nullopt : std::optional(sourceKey);
    emit stateChanged();
    // Passing the unchanged text schedules a run with the new source, through the same debounce as
    // typing.
    setQuery(m_query);
}

void SearchViewModel::runSearch() {
    const std::shared_ptr<bool> alive = m_alive;
    detach(
        [](SearchViewModel *self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
            co_await self->runSearchTask();
            if (*alive)
                ++self->m_runsEnded;
        }(this, alive),
        kSearchTag);
}

// One run: starts the remote search, waits for the local one and publishes it, then waits for the
// remote result and publishes that. After each wait the run checks that the model lives and that
// no newer run has begun, before it writes to any member.
QCoro::Task<> SearchViewModel::runSearchTask() {
    if (!usable())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    QPointer<LibraryProvider> library = m_library;
    // Query and source are copied because both may change while the run is suspended.
    const QString query = trimmed();
    const std::optional<QString> source = m_sourceKey;
    // Raising the number makes this the current run and outdates the ones before it. If run 4 is
    // waiting when run 5 starts, run 4 finds 5 on resuming and stops.
    const int run = ++m_generation;
    ++m_runs;
    if (query.isEmpty()) {
        clearHits();
        co_return;
    }
    const bool remote = source != kLocalKey && query.size() >= kRemoteMinChars;
    const bool expectsRemote = remote && expectsRemoteSearch(source);
    std::optional<QCoro::Task<std::vector<MediaItem>>> remoteSearch;
    if (remote) {
        // Partial results can arrive at any time during the run, even before the local hits, so
        // the callback makes the same two checks itself. Each call replaces the earlier remote
        // hits instead of adding to them.
        auto onPartial = [this, alive, run](const std::vector<MediaItem> &partial) {
            if (!*alive || run != m_generation)
                return;
            m_remoteHits = partial;
            recomputeMerged();
        };
        // Started before the local search is awaited, so the two overlap and the slower remote
        // side does not hold back the local hits.
        remoteSearch.emplace(library->search().remote().searchRemoteSources(query, onPartial, source));
    }
    if (run == m_generation) {
        m_searching = true;
        // Uses expectsRemote, not remote: a remote search may be started although no source is
        // known to answer, and then the page should not show it as pending.
        m_remotePending = expectsRemote;
        emit stateChanged();
    }
    std::vector<MediaItem> local;
    try {
        LocalSearchOptions options;
        // Collapsing is left to recomputeMerged, which needs the uncollapsed local hits to combine
        // them with the remote ones.
        options.collapse = false;
        options.sourceKey = source;
        local = co_await library->search().searchLocalLibrary(query, kLocalLimit, options);
    } catch (const std::exception &e) {
        KivoLog::w(kSearchTag, QStringLiteral("Local search failed: ") + errorText(e));
    }
    if (!*alive || !usable() || run != m_generation) {
        // The remote task is already running, so it is handed to detach to finish by itself; its
        // partial results are turned away by the run check in the callback.
        if (remoteSearch)
            detach(std::move(*remoteSearch), kSearchTag);
        co_return;
    }
    m_localHits = std::move(local);
    // With nothing expected from remote sources the search counts as finished once the local hits
    // are in.
    if (!expectsRemote) {
        m_searching = false;
        m_remotePending = false;
    }
    recomputeMerged();
    if (!remoteSearch)
        co_return;
    try {
        std::vector<MediaItem> hits = co_await std::move(*remoteSearch);
        if (!*alive || !usable() || run != m_generation)
            co_return;
        // The final list replaces whatever the partial callbacks had stored.
        m_remoteHits = std::move(hits);
        m_searching = false;
        m_remotePending = false;
        recomputeMerged();
    } catch (const std::exception &e) {
        // Remote hits that arrived before the failure stay on the page; only the progress state is
        // ended. Logging uses no members, so it may come before the alive check.
        KivoLog::w(kSearchTag, QStringLiteral("Remote search failed: ") + errorText(e));
        if (!*alive || run != m_generation)
            co_return;
        m_searching = false;
        m_remotePending = false;
        emit stateChanged();
    }
}

// Repeats only the local search after the catalogue changed and leaves the remote hits as they
// are. It does not raise the generation, so a full run in progress stays valid.
QCoro::Task<> SearchViewModel::refreshLocalOnly() {
    const QString query = trimmed();
    if (!usable() || query.isEmpty())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    QPointer<LibraryProvider> library = m_library;
    const int run = m_generation;
    ++m_refreshes;
    std::vector<MediaItem> local;
    try {
        LocalSearchOptions options;
        options.collapse = false;
        options.sourceKey = m_sourceKey;
        local = co_await library->search().searchLocalLibrary(query, kLocalLimit, options);
    } catch (const std::exception &e) {
        KivoLog::w(kSearchTag, QStringLiteral("Local search refresh failed: ") + errorText(e));
        // Keeps the hits already shown, unlike a full run, which goes on with an empty local list.
        co_return;
    }
    // The text is compared as well, because a newly typed query waits for its debounce before it
    // raises the generation.
    if (!*alive || !usable() || run != m_generation || trimmed() != query)
        co_return;
    m_localHits = std::move(local);
    recomputeMerged();
}

void SearchViewModel::recomputeMerged() {
    if (!usable())
        return;
    // Local hits go in front of the remote ones, and that is the order the collapse receives.
    std::vector<MediaItem> list = m_localHits;
    list.insert(list.end(), m_remoteHits.begin(), m_remoteHits.end());
    m_merged = m_library->search().collapse().collapseSearchHits(list, kMergedLimit, m_query);
    // Built from the uncollapsed list, so the versions folded into a single film hit can still be
    // found when rowFor gathers its sources.
    m_familyIndex = m_library->search().vodSearchFamilyIndex(list);
    m_library->search().mergeVodSearchFamilyOverlay(m_familyIndex);
    rebuildRows();
    emit stateChanged();
}

// ---- Library changes

void SearchViewModel::onLibraryChanged() {
    if (!usable())
        return;
    maybeResearchAfterVod(m_library->vod().cacheRevision());
    maybeResearchAfterEpg(m_library->epgRevision);
    maybeRemergeAfterGrouping(m_library->vod().state().variantIndexStamp);
    const std::uint64_t watched = watchHash();
    // Stored before the rebuild, so a repeated notification with the same values does nothing
    // more.
    if (watched != m_watched) {
        m_watched = watched;
        rebuildRows();
        emit stateChanged();
    }
}

void SearchViewModel::maybeResearchAfterVod(int revision) {
    if (revision == m_seenVod)
        return;
    // A stored value of -1 means no revision has been seen yet. The first one is only remembered,
    // since nothing has changed from the page's point of view.
    const bool first = m_seenVod == -1;
    m_seenVod = revision;
    if (first || trimmed().isEmpty())
        return;
    // A query waiting for its run gets the new titles from that run.
    if (m_debounce.active())
        return;
    // A newer revision replaces the waiting refresh, so a burst of catalogue updates ends in one
    // local search. The delay depends on whether prefetching is under way.
    m_refresh.cancel();
    const bool prefetching = m_library->vod().categories().isVodPrefetching();
    m_refresh = m_library->clock().callAfter(prefetching ? kRefreshPrefetchingMs : kRefreshMs, this,
                                             [this] { detach(refreshLocalOnly(), kSearchTag); });
}

// A guide change goes through setQuery and so repeats the full search, remote part included, where
// a catalogue change repeats only the local part.
void SearchViewModel::maybeResearchAfterEpg(int revision) {
    if (revision == m_seenGuide)
        return;
    const bool first = m_seenGuide == -1;
    m_seenGuide = revision;
    if (first || trimmed().isEmpty())
        return;
    // Put off to the event loop so that it runs after the library's notification has returned, and
    // checked again there because the library may be gone by then.
    QTimer::singleShot(0, this, [this] {
        if (usable())
            setQuery(m_query);
    });
}

// New grouping changes only how hits are folded together, so the hits at hand are merged again
// without a search.
void SearchViewModel::maybeRemergeAfterGrouping(std::int64_t revision) {
    if (revision == m_seenGrouping)
        return;
    const bool first = m_seenGrouping == -1;
    m_seenGrouping = revision;
    if (first || trimmed().isEmpty() || (m_localHits.empty() && m_remoteHits.empty()))
        return;
    QTimer::singleShot(0, this, [this, revision] {
        // If stamps 7 and 8 arrive before the event loop runs, the callback for 7 sees 8 and does
        // nothing, and the one for 8 merges once.
        if (usable() && m_library->vod().state().variantIndexStamp == revision)
            recomputeMerged();
    });
}

// Folds the library values that the rows and texts depend on into one number. A new dependency of
// either must be added here, or a change of it alone will not refresh the page.
std::uint64_t SearchViewModel::watchHash() const {
    if (!usable())
        return 0;
    const LibraryProvider &lib = *m_library;
    Fnv1a64 h;
    h.addUInt64(lib.sources().list() ? lib.sources().list()->size() : 0);
    h.addUInt64(std::uint64_t(lib.sourceVisibilityRevision));
    h.addUInt64(std::uint64_t(lib.sourceAppearanceRevision));
    h.addUInt64(lib.localMedia && !lib.localMedia->empty() ? 1 : 0);
    h.addUInt64(lib.vod().categories().isVodPrefetching() ? 1 : 0);
    h.addUInt64(lib.vod().vodCacheCount() == 0 ? 1 : 0);
    h.addUInt64(std::uint64_t(lib.vod().cacheRevision()));
    h.addUInt64(std::uint64_t(lib.vod().state().variantIndexStamp));
    h.addUInt64(std::uint64_t(lib.epgRevision));
    h.addUInt64(std::uint64_t(lib.syncStatusRevision));
    h.addUInt64(std::uint64_t(lib.displaySettings().moviesCoverGridPortrait() ? 1 : 0));
    return h.value;
}

// ---- Rows

SearchViewModel::Row SearchViewModel::rowFor(const MediaItem &hit) const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    LibraryProvider &lib = *m_library;
    Row row;
    row.hit = hit;
    const bool film = LibrarySearch::isSearchFilm(hit);
    const bool epg = isEpg(hit);
    std::vector<MediaItem> variants;
    row.chosen = hit;
    if (film) {
        variants = lib.search().collapse().vodVariantsForSearch(hit, m_familyIndex);
        // A film hit may stand for several versions: variants holds them for the subtitle and
        // dots, while chosen is the one whose title and picture are shown and which showActions
        // passes on. For other hits chosen is the hit itself.
        row.chosen = lib.vod().index().resolveVodVariant(hit);
    }
    const MediaItem &chosen = row.chosen;
    // Guide hits come first because they may also be of kind live, and their title is the
    // programme's, not the channel's.
    if (epg)
        row.title = hit.title;
    else if (hit.kind == MediaKind::live || hit.kind == MediaKind::catchup)
        row.title = lib.guide().liveOrCatchupDisplayTitle(hit);
    else if (hit.kind == MediaKind::vod || hit.kind == MediaKind::series)
        row.title = VodGrouping::displayTitle(chosen);
    else
        row.title = hit.title;
    const bool portrait = lib.displaySettings().moviesCoverGridPortrait();
    // Tries the art for the chosen orientation, then the thumbnail, and ends with an empty text.
    row.artUrl = chosen.artUrlFor(portrait).value_or(chosen.thumbnailUrl.value_or(QString()));
    const QString sourceLabel = lib.sources().streamUrls().sourceLabelFor(film ? chosen : hit);

    bool catchup = false;
    if (film) {
        const QStringList ids = VodGrouping::uniqueSourceIds(variants);
        row.subtitle = VodGrouping::searchHitSubtitle(int(ids.size()), sourceLabel, int(variants.size()),
                                                      t.versionsCount(qint64(variants.size())))
                           .value_or(QString());
        // Dots are drawn only when there is a choice of sources; with a single one the list stays
        // empty and the subtitle has to do.
        if (ids.size() > 1) {
            QStringList labels;
            QSet<QString> seen;
            for (const MediaItem &variant : variants) {
                const QString id = variant.sourceId.value_or(QString()).trimmed();
                // Several versions from one source share a dot: sources A, A, B give two dots, in
                // the order they are first met.
                if (id.isEmpty() || seen.contains(id))
                    continue;
                seen.insert(id);
                QString label = lib.sources().streamUrls().sourceLabelFor(variant);
                if (label.isEmpty())
                    label = id;
                labels << label;
                // Dots beyond kDotsShown only raise the number in dotsMore, but their labels still
                // go into the tooltip, which names every source found.
                if (row.dots.size() < kDotsShown)
                    row.dots << QVariantMap{{QStringLiteral("color"), QColor::fromRgba(sourceDotColor(id))},
                                            {QStringLiteral("label"), label}};
                else
                    ++row.dotsMore;
            }
            row.dotsTip = labels.join(QStringLiteral(", "));
        }
    } else if (epg) {
        row.subtitle = hit.subtitle.value_or(QString());
    } else {
        QStringList parts;
        std::optional<EpgProgram> now;
        if (hit.kind == MediaKind::live) {
            now = lib.guide().programAt(hit);
            catchup = lib.live().liveSupportsCatchup(hit);
        }
        // The first part is whichever comes first: the programme now on with its start and end,
        // the hit's own subtitle, or the source label. The catch-up word is added after it.
        if (now) {
            parts << now->title
                  << EpgProgram::clockOf(now->start) + QChar(0x2013) + EpgProgram::clockOf(now->end);
        } else if (!hit.subtitle.value_or(QString()).trimmed().isEmpty()) {
            parts << hit.subtitle->trimmed();
        } else if (!sourceLabel.isEmpty()) {
            parts << sourceLabel;
        }
        if (catchup)
            parts << t.catchup();
        row.subtitle = parts.join(QStringLiteral(" · "));
    }

    // The guide test again precedes the kinds, and within it the catch-up tag picks the label.
    if (epg)
        row.badge = hit.tags.contains(QStringLiteral("epg-catchup")) ? t.catchup() : t.guide();
    else if (hit.kind == MediaKind::series)
        row.badge = t.series();
    else if (hit.kind == MediaKind::live)
        row.badge = catchup ? t.catchup() : t.live();
    else if (hit.kind == MediaKind::vod)
        row.badge = t.movies();
    else
        row.badge = t.local();
    return row;
}

// Computes the new rows in full, then tells the view as little as possible. Without a usable
// library the new list is empty and the old rows are removed.
void SearchViewModel::rebuildRows() {
    std::vector<Row> next;
    if (usable())
        for (const MediaItem &hit : results())
            next.push_back(rowFor(hit));
    // With the same ids in the same order the rows are updated in place, so the view keeps its
    // items. If only the second row's subtitle changed, a single dataChanged for row 1 goes out;
    // if two hits swap places, the list is replaced.
    const bool sameIds = next.size() == m_rows.size() &&
                         std::equal(next.begin(), next.end(), m_rows.begin(),
                                    [](const Row &a, const Row &b) { return a.hit.id == b.hit.id; });
    if (sameIds) {
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (next[i] == m_rows[i])
                continue;
            m_rows[i] = std::move(next[i]);
            emit dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    // The emptiness tests are needed because a range from 0 to -1 is not valid for the begin
    // calls. The model changes only between each begin and end pair, as Qt requires.
    if (!m_rows.empty()) {
        beginRemoveRows({}, 0, int(m_rows.size()) - 1);
        m_rows.clear();
        endRemoveRows();
    }
    if (!next.empty()) {
        beginInsertRows({}, 0, int(next.size()) - 1);
        m_rows = std::move(next);
        endInsertRows();
    }
}

// ---- Opening

void SearchViewModel::open(int row) {
    // A tap can arrive after the rows have changed, so the index is checked before use.
    if (row >= 0 && std::size_t(row) < m_rows.size())
        openHit(m_rows[std::size_t(row)].hit);
}

void SearchViewModel::openHit(const MediaItem &hit) {
    if (!m_router || !usable())
        return;
    const MediaItem chosen =
        LibrarySearch::isSearchFilm(hit) ? m_library->vod().index().resolveVodVariant(hit) : hit;
    // The order of the tests decides the target: series page, then guide handling, then the
    // player, and the title page for what remains. The guide test must precede the live one, or a
    // past programme would open the channel without looking for its recording.
    if (chosen.kind == MediaKind::series) {
        m_router->push(ItemRoutes::kSeries, chosen);
        return;
    }
    if (isEpg(hit)) {
        detach(openEpgHit(hit), kSearchTag);
        return;
    }
    if (chosen.kind == MediaKind::live || chosen.kind == MediaKind::local ||
        chosen.origin == MediaOrigin::localFile) {
        m_router->push(ItemRoutes::kPlayer, chosen);
        return;
    }
    m_router->push(ItemRoutes::kTitle, chosen);
}

// Takes the hit by value, because the row it came from may be rebuilt while the recording is
// looked up.
QCoro::Task<> SearchViewModel::openEpgHit(MediaItem hit) {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<EpgProgram> programme = GuideSearchHits::epgProgramFromSearchItem(hit);
    // A recording is looked for only if the hit is tagged for catch-up and the programme has
    // already started by the library's clock.
    if (programme && hit.tags.contains(QStringLiteral("epg-catchup")) && usable() &&
        programme->start <= DateTime::nowUtc(m_library->clock())) {
        const std::optional<MediaItem> recording =
            co_await m_library->guide().catchupItemAsync(hit, *programme);
        // The model may have been destroyed during the wait, so this comes before the router is
        // touched.
        if (!*alive)
            co_return;
        if (recording) {
            if (m_router)
                m_router->push(ItemRoutes::kPlayer, *recording);
            co_return;
        }
    }
    // Reached when the programme is no candidate for catch-up or no recording was found; the hit
    // itself is played instead.
    if (*alive && m_router)
        m_router->push(ItemRoutes::kPlayer, hit);
}

void SearchViewModel::showActions(int row) {
    // Passes the resolved version, not the raw hit, so the actions apply to the item the row
    // displays.
    if (m_actions && row >= 0 && std::size_t(row) < m_rows.size())
        m_actions->showActions(this, QVariant::fromValue(m_rows[std::size_t(row)].chosen));
}

void SearchViewModel::showActionsAt(int row, QPointF anchor, QSizeF screen) {
    if (m_actions && row >= 0 && std::size_t(row) < m_rows.size())
        m_actions->showActionsAt(this, QVariant::fromValue(m_rows[std::size_t(row)].chosen), anchor, screen);
}

void SearchViewModel::leave() {
    if (!m_router)
        return;
    // With nothing to go back to, pop reports false and the page leaves for home instead.
    if (!m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

int SearchViewModel::rowCount(const QModelIndex &parent) const {
    // A flat list has no children, so a valid parent gets 0, as Qt's list models expect.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchViewModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= m_rows.size())
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case ArtUrlRole:
        return row.artUrl;
    case BadgeRole:
        // Upper case is applied only on reading; the row keeps the translated word as it is, and
        // the single letter below is derived from the same word.
        return row.badge.toUpper();
    case BadgeLetterRole:
        return row.badge.isEmpty() ? QStringLiteral("?") : row.badge.left(1).toUpper();
    case DotsRole:
        return row.dots;
    case DotsMoreRole:
        return row.dotsMore;
    case DotsTipRole:
        return row.dotsTip;
    case ItemIdRole:
        return row.hit.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchViewModel::roleNames() const {
    // These are the names QML delegates use. A role added to data() needs an entry here before a
    // delegate can read it.
    return {{TitleRole, "title"},       {SubtitleRole, "subtitle"},       {ArtUrlRole, "artUrl"},
            {BadgeRole, "badge"},       {BadgeLetterRole, "badgeLetter"}, {DotsRole, "dots"},
            {DotsMoreRole, "dotsMore"}, {DotsTipRole, "dotsTip"},         {ItemIdRole, "itemId"}};
}

bool SearchViewModel::phoneEntryAvailable() const {
    return phoneRemoteEntryAvailable(TvPlatform::isTvShell(), DesktopUi::enabled());
}

} // namespace kivo
