/*
 * Builds the home page's shelves and reveals them in steps. Changes of library, profile lock,
 * location, language or visibility lead to gate(), which compares libraryKey() with the key of the
 * last paint and picks nothing, an immediate rebuild() or a deferred one. rebuild() gathers what
 * the reveal phase allows, starts background warming, schedules the timers that raise the phase to
 * 4 and widen the shelves, and hands over to publish(), which makes the maps for QML. Taps name a
 * shelf key and an index, are resolved to a playable item if needed and then sent to the player or
 * a page.
 */
#include "home_view_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "core/stable_hash.h"
#include "l10n/texts.h"
#include "models/display_settings.h"
#include "models/home_shelf_snapshot.h"
#include "models/home_type_affinity.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/history/library_history.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/trackers/tracker_sync_frame.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_categories.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_prefetch.h"
#include "providers/library/vod/library_vod_previews.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library_provider.h"
#include "providers/profiles_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/download_manager.h"
#include "services/trackers/tracker_list_shell.h"
#include "theme/adaptive_layout.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/assign_field.h"
#include "widgets/item_actions.h"
#include "widgets/media_item_actions.h"
#include "widgets/play_helpers.h"
#include "widgets/resolving_dialog.h"

#include <QTimer>
#include <algorithm>
#include <exception>

namespace kivo {

namespace {

const QString kHomeTag = QStringLiteral("home");

// Both arguments are taken by value, so they stay in the coroutine's frame while the lookup waits.
QCoro::Task<std::optional<MediaItem>> remoteWatchingTap(QPointer<LibraryProvider> library, MediaItem item) {
    if (!library || library->isDisposed())
        co_return std::nullopt;
    auto looking = library->trackers().simkl().resolveWatchingTapAsync(std::move(item));
    co_return co_await looking;
}

const QString kHome = QStringLiteral("/home");

QString flag(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

QList<MediaItem> toList(const std::vector<MediaItem> &items) {
    return QList<MediaItem>(items.begin(), items.end());
}

std::vector<MediaItem> toVector(const QList<MediaItem> &items) {
    return std::vector<MediaItem>(items.begin(), items.end());
}

// `shelf` picks one list of the snapshot. A missing snapshot and an unset list both give an empty
// result, so callers need no separate test.
QList<MediaItem> snapshotList(const std::shared_ptr<const HomeShelfSnapshot> &snapshot,
                              MediaItemShelf HomeShelfSnapshot::*shelf) {
    if (!snapshot || !((*snapshot).*shelf))
        return {};
    return *((*snapshot).*shelf);
}

QList<MediaItem> firstOf(std::vector<MediaItem> items, std::size_t n) {
    if (items.size() > n)
        items.resize(n);
    return toList(items);
}

// Episodes are ruled out first because an episode can have the same kind as a film.
bool isOnDemandMovie(const MediaItem &item) {
    return !item.isEpisode() &&
           (item.kind == MediaKind::vod || item.kind == MediaKind::local || item.kind == MediaKind::network);
}

// The film or series shelf: recommendations, then the watchlist, then the
// catalogue's preview, each from a listed visible source.
QList<MediaItem> typeShelf(LibraryProvider &library, bool series) {
    // Applied to recommendations and the watchlist; the preview is asked for by type through its
    // own `series` argument.
    auto fits = [&](const MediaItem &item) {
        if (!library.vod().index().isListedVodSourceVisible(item.sourceId))
            return false;
        return series ? item.kind == MediaKind::series : isOnDemandMovie(item);
    };
    std::vector<MediaItem> candidates;
    for (const MediaItem &item : library.home().recommendationsShelf())
        if (fits(item))
            candidates.push_back(item);
    if (library.watchlist)
        for (const MediaItem &item : *library.watchlist)
            if (fits(item))
                candidates.push_back(item);
    // The preview comes last, so it fills the room left by the more personal entries. It is asked
    // for 36 entries while the collapse is given 18, which leaves some to spare when entries
    // merge.
    if (auto preview = library.vod().groups().vodPreview(36, series))
        candidates.insert(candidates.end(), preview->begin(), preview->end());
    return toList(library.home().shelves().collapseHomeShelfItems(candidates, 18));
}

} // namespace

// The order of the tests decides. Where an item comes from wins over its kind, so a downloaded
// episode gives `player` although it would also pass the episode test below.
HomeOpenKind homeOpenKind(const MediaItem &item) {
    if (item.origin == MediaOrigin::download || item.kind == MediaKind::local ||
        item.origin == MediaOrigin::localFile || item.kind == MediaKind::catchup)
        return HomeOpenKind::player;
    if (item.kind == MediaKind::live)
        return HomeOpenKind::live;
    if (item.kind == MediaKind::series)
        return HomeOpenKind::series;
    if (item.isEpisode())
        return HomeOpenKind::episode;
    return HomeOpenKind::title;
}

// The first matching rule wins: a placeholder can't be played from any shelf, and a series on the
// continue-watching shelf gives continueWatching, not resumeSeries, although that shelf also
// resumes on tap.
HomeTapKind homeTapKind(const MediaItem &item, bool stillPlaceholder, bool continueWatchingShelf,
                        bool resumeOnTap) {
    if (stillPlaceholder)
        return HomeTapKind::noLocalStream;
    if (continueWatchingShelf)
        return HomeTapKind::continueWatching;
    if (!resumeOnTap)
        return HomeTapKind::open;
    return item.kind == MediaKind::series ? HomeTapKind::resumeSeries : HomeTapKind::play;
}

// Adds four tiles per step within the two limits, so a cap less than four below the maximum lands
// exactly on it.
int homeNextTileCap(int tiles) {
    return std::clamp(tiles + 4, HomeViewModel::kFirstTiles, HomeViewModel::kMaxTiles);
}

// Keeps a thin early paint from overwriting a fuller stored one. With 46 stored titles, a paint of
// 36 is refused until the catalogue is hydrated; 46 or more is accepted at once, as is any count
// when nothing is stored.
bool homePaintMayReplaceSnapshot(bool hasSnapshot, int paintedCount, int snapshotCount, bool hydrated) {
    return !hasSnapshot || paintedCount >= snapshotCount || hydrated;
}

HomeDiscoveryShelves
homeDiscoveryShelves(const std::vector<MediaItem> &trending, const std::vector<MediaItem> &popular,
                     QSet<QString> shownKeys, const std::function<QString(const MediaItem &)> &keyOf,
                     const std::function<std::vector<MediaItem>(std::vector<MediaItem>)> &collapse) {
    // Trending has first claim: popular drops what the page already shows and also what trending
    // ended up with.
    HomeDiscoveryShelves out;
    std::vector<MediaItem> keep;
    for (const MediaItem &item : trending)
        if (!shownKeys.contains(keyOf(item)))
            keep.push_back(item);
    out.trending = collapse(std::move(keep));
    // The keys come from the collapsed shelf, not from its candidates, so a title that did not
    // make it into trending can still appear under popular.
    QSet<QString> trendingKeys;
    for (const MediaItem &item : out.trending)
        trendingKeys.insert(keyOf(item));
    // The list was moved from above, so it is cleared to a known state before being filled again.
    keep.clear();
    for (const MediaItem &item : popular) {
        const QString key = keyOf(item);
        if (!shownKeys.contains(key) && !trendingKeys.contains(key))
            keep.push_back(item);
    }
    out.popular = collapse(std::move(keep));
    return out;
}

HomeViewModel::HomeViewModel(QObject *parent) : QObject(parent) {}

HomeViewModel::~HomeViewModel() {
    *m_alive = false;
    m_bumpTimer.cancel();
    m_settleTimer.cancel();
    m_expandTimer.cancel();
}

QObject *HomeViewModel::libraryObject() const {
    return m_library.data();
}

void HomeViewModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        connect(m_library.data(), &LibraryProvider::changed, this, &HomeViewModel::gate);
        // Download progress refreshes the bar's download button through its own signal and does
        // not rebuild the shelves.
        connect(&m_library->downloads().manager(), &DownloadManager::changed, this,
                &HomeViewModel::downloadsChanged);
    }
    // The view on screen came from the former library; dropping it makes gate() rebuild at once
    // instead of deferring.
    m_hasView = false;
    emit wiringChanged();
    emit downloadsChanged();
    gate();
}

QObject *HomeViewModel::profilesObject() const {
    return m_profiles.data();
}

void HomeViewModel::setProfilesObject(QObject *profiles) {
    if (!rebindTo(m_profiles, profiles, this))
        return;
    if (m_profiles)
        connect(m_profiles.data(), &ProfileProvider::changed, this, &HomeViewModel::gate);
    emit wiringChanged();
    gate();
}

QObject *HomeViewModel::routerObject() const {
    return m_router.data();
}

void HomeViewModel::setRouterObject(QObject *router) {
    if (!rebindTo(m_router, router, this))
        return;
    // gate() skips the work while another page covers home, so a change of location is the moment
    // to catch up.
    if (m_router)
        connect(m_router.data(), &KivoRouter::locationChanged, this, [this] {
            emit gateChanged();
            gate();
        });
    emit wiringChanged();
    emit gateChanged();
}

QObject *HomeViewModel::actionsObject() const {
    return m_actions.data();
}

void HomeViewModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

QObject *HomeViewModel::textsObject() const {
    return m_texts.data();
}

void HomeViewModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            // Marks the texts as stale so that gate() repaints directly and the titles don't stay
            // in the old language until an idle turn.
            m_dirty = true;
            emit downloadsChanged();
            gate();
        });
    emit wiringChanged();
    gate();
}

void HomeViewModel::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit gateChanged();
    gate();
}

void HomeViewModel::setScrolling(bool scrolling) {
    if (m_scrolling == scrolling)
        return;
    m_scrolling = scrolling;
    emit gateChanged();
    // A rebuild that waited for the list to stop.
    if (!scrolling && m_rebuildAfterScroll) {
        // Cleared before asking again; if a new scroll begins before the idle turn, the deferred
        // task sets it once more.
        m_rebuildAfterScroll = false;
        scheduleDeferredRebuild();
    }
}

bool HomeViewModel::tvShell() const {
    return TvPlatform::isTvShell();
}

// True on TV when nothing lies above the top action: the page is empty, or the watch-live section
// sits before the first shelf.
bool HomeViewModel::topActionReachable() const {
    if (!tvShell())
        return false;
    return m_body == QLatin1String("empty") || (m_body == QLatin1String("content") && m_watchLiveBefore == 0);
}

// Without a router the page counts as uncovered, so it can still paint.
bool HomeViewModel::covered() const {
    return m_router && m_router->location() != kHome;
}

Clock &HomeViewModel::clock() const {
    return m_library ? m_library->clock() : Clock::system();
}

// With no profile provider there is nothing to unlock. A provider that has not finished loading
// counts as unanswered, which keeps the page blank until then.
bool HomeViewModel::profileLockAnswered() const {
    if (!m_profiles)
        return true;
    return m_profiles->loaded() && !m_profiles->needsProfileUnlock();
}

// Folds the state that should cause a repaint into one number. A new input to rebuild() has to be
// added here or set m_dirty, or gate() will take the old view as current. The library must be set.
std::uint64_t HomeViewModel::libraryKey() const {
    Fnv1a64 h;
    h.addUInt64(m_library->home().homeShelfContentStamp());
    h.addUInt64(std::uint64_t(m_library->sourceAppearanceRevision));
    // The watching shelf's subtitle says while a SIMKL sync runs.
    h.addUInt64(m_library->trackers().frame().inFlight(QStringLiteral("simkl")) ? 1 : 0);
    // The first sync's notice shows while that sync runs.
    h.addUInt64(m_library->sources().status().isFirstCatalogSyncRunning() ? 1 : 0);
    h.add(m_texts ? m_texts->languageCode() : QString());
    return h.value;
}

void HomeViewModel::refresh() {
    gate();
}

// The order of the checks matters: the lock comes before visibility, so a hidden page is blanked
// too, and visibility comes before coverage, so that a return from hiding is noted even under
// another page.
void HomeViewModel::gate() {
    if (!m_library || m_library->isDisposed())
        return;
    // A locked profile paints nothing, not even its snapshot, until its PIN.
    if (!profileLockAnswered()) {
        m_hasView = false;
        m_viewKey.reset();
        // The positions go back to -1 because publish() also places markers on an empty list: a
        // leftover 0 would still put a live slot on the blank page.
        m_watchLiveBefore = m_onNowBefore = m_noticeBefore = -1;
        m_tmdbNotice = m_firstSyncBanner = false;
        publish(QStringLiteral("blank"), {});
        return;
    }
    if (!m_shown) {
        // Nothing is built while hidden; the flag makes the next visible call check what was
        // missed.
        m_wasHidden = true;
        return;
    }
    const std::uint64_t key = libraryKey();
    if (m_wasHidden) {
        m_wasHidden = false;
        // The reveal and tile steps stop while the page is hidden. An unfinished one is marked
        // dirty here, because rebuild() is what schedules the next step.
        if (!m_revealDone || m_tilesPerShelf < kMaxTiles || m_viewKey != key)
            m_dirty = true;
    }
    // m_dirty is left as it is, so a repaint asked for while covered happens when the location
    // returns to home.
    if (covered())
        return;
    if (m_hasView && m_viewKey == key && !m_dirty)
        return;
    // A missing or stale view is rebuilt now. One that merely has an outdated key stays on screen
    // and is replaced in an idle turn, which joins bursts of library changes into one rebuild.
    if (!m_hasView || m_dirty) {
        rebuild();
        return;
    }
    scheduleDeferredRebuild();
}

// The zero timer runs the task once control is back in the event loop; with `this` as its context,
// Qt drops the task if the view model is destroyed first.
void HomeViewModel::queueIdle(std::function<void()> task) {
    QTimer::singleShot(0, this, std::move(task));
}

// Needs a live library, which gate() has checked. It runs in a fixed order: start warming, gather
// the lists, schedule the reveal, log, store the snapshot, then assemble and publish.
void HomeViewModel::rebuild() {
    LibraryProvider &lib = *m_library;
    // Cleared before the work, so a request made during it is not lost.
    m_dirty = false;
    ++m_rebuilds;
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    const MoviesCoverOrientation orientation = lib.displaySettings().moviesCoverOrientation();
    // Left unset when the setting names neither orientation; publish() then decides for each shelf
    // from its posters.
    std::optional<bool> portrait;
    if (orientation == MoviesCoverOrientation::vertical)
        portrait = true;
    else if (orientation == MoviesCoverOrientation::horizontal)
        portrait = false;

    const bool hydrated = lib.vod().state().hydrated;
    // The flag lets one warm-up be pending at a time, however often the page is rebuilt in the
    // meantime.
    if (!hydrated && !m_idleWarmScheduled) {
        m_idleWarmScheduled = true;
        QPointer<HomeViewModel> self(this);
        QPointer<LibraryProvider> library(m_library);
        queueIdle([self, library] {
            if (!self || !library)
                return;
            auto run = [](QPointer<HomeViewModel> self, QPointer<LibraryProvider> library) -> QCoro::Task<> {
                // Runs its destructor however the coroutine ends, also on an error. If the
                // catalogue is still not hydrated, the flag is released and a later rebuild can
                // try again; otherwise it stays set.
                struct Clear {
                    QPointer<HomeViewModel> self;
                    QPointer<LibraryProvider> library;
                    ~Clear() {
                        if (self && library && !library->vod().state().hydrated)
                            self->m_idleWarmScheduled = false;
                    }
                } clear{self, library};
                co_await library->vod().prefetch().scheduleIdleVodWarm(QStringLiteral("home-idle"));
            };
            detach(run(self, library), kHomeTag);
        });
    }
    const bool hasSources = lib.sources().list() && !lib.sources().list()->empty();
    // Asked again on each rebuild until there is an index or a live database; with no sources
    // there is nothing to index.
    if (!lib.liveDbActive && !lib.live().hasLiveIndex() && hasSources) {
        QPointer<LibraryProvider> library(m_library);
        queueIdle([library] {
            if (library && !library->isDisposed())
                detach(library->live().ensureLiveIndex(1000), kHomeTag);
        });
    }
    {
        // The stamp is made of the two counts alone: going from 3 favourites and 5 recent channels
        // to 4 and 5 starts a new warm-up.
        Fnv1a64 h;
        h.addUInt64(std::uint64_t(lib.favoriteChannelIds.size()));
        h.addUInt64(std::uint64_t(lib.recentChannelIds.size()));
        if (m_livePinStamp != h.value) {
            m_livePinStamp = h.value;
            // Has to be cleared here, or warmOnNowGuides() would return at its first test.
            m_onNowWarmed = false;
            QPointer<HomeViewModel> self(this);
            queueIdle([self] {
                if (self && self->m_library)
                    self->warmOnNowGuides();
            });
        }
    }

    // Read once so that the lists below agree on it. Phase 1 adds downloads and the leading
    // on-demand type, phase 2 the other type and the on-now position, phase 3 recommendations,
    // discovery and the saved list, phase 4 the catalogue groups.
    const int phase = effectivePhase();
    const auto snapshot = lib.home().homeShelfSnapshot();
    const bool snapHas = snapshot && snapshot->hasContent();

    // The current list is preferred, with the stored one filling in while it is empty. Most
    // shelves below use the same fallback.
    QList<MediaItem> watching = toList(lib.state().simklWatching);
    if (watching.isEmpty())
        watching = snapshotList(snapshot, &HomeShelfSnapshot::watching);
    const QList<MediaItem> continueWatching = lib.home().continueWatchingRow();
    const QList<HomeContentType> order = lib.home().homeTypeOrder();
    const HomeContentType firstVod = HomeTypeAffinity::firstVodType(order);

    QList<MediaItem> downloadedSeries, downloaded, movies, series;
    if (phase >= 1) {
        downloadedSeries = firstOf(lib.downloads().downloadedSeriesItems(), 18);
        std::vector<MediaItem> offline;
        // An episode whose series can be found is left out here, since the downloaded-series shelf
        // stands for it; an episode without one stays, or it would show nowhere.
        for (const MediaItem &item : lib.downloads().offlineLibraryItems())
            if (!(item.isEpisode() && lib.vod().shells().seriesShellForEpisode(item)))
                offline.push_back(item);
        downloaded = firstOf(std::move(offline), 18);
        // The type the user leans to is built one phase early; the other one waits for phase 2.
        if (phase >= 2 || firstVod == HomeContentType::movies) {
            movies = typeShelf(lib, false);
            if (movies.isEmpty())
                movies = snapshotList(snapshot, &HomeShelfSnapshot::movies);
        }
        if (phase >= 2 || firstVod == HomeContentType::series) {
            series = typeShelf(lib, true);
            if (series.isEmpty())
                series = snapshotList(snapshot, &HomeShelfSnapshot::series);
        }
    }
    // Two records of what is on the page: the keys let later shelves skip the same title under
    // another id, the ids are handed to the catalogue groups.
    QSet<QString> shownIds, shownKeys;
    for (const QList<MediaItem> *list : {&movies, &series})
        for (const MediaItem &item : *list) {
            shownIds.insert(item.id);
            shownKeys.insert(lib.vod().index().searchDedupeKey(item));
        }

    QList<MediaItem> forYou, trending, popular, myList;
    bool tmdbNotice = false;
    if (phase >= 3) {
        auto collapse18 = [&](std::vector<MediaItem> items) {
            return lib.home().shelves().collapseHomeShelfItems(items, 18);
        };
        std::vector<MediaItem> recs;
        // Titles already in the film or series shelf are skipped, so the recommendations add
        // something new to the page.
        for (const MediaItem &item : lib.home().recommendationsShelf())
            if (!item.isEpisode() && !shownKeys.contains(lib.vod().index().searchDedupeKey(item)))
                recs.push_back(item);
        forYou = toList(collapse18(std::move(recs)));
        if (forYou.isEmpty())
            forYou = snapshotList(snapshot, &HomeShelfSnapshot::forYou);
        const HomeDiscoveryShelves discovery = homeDiscoveryShelves(
            lib.home().shelves().tmdbTrendingShelf(), lib.home().shelves().tmdbPopularShelf(), shownKeys,
            [&](const MediaItem &item) { return lib.vod().index().searchDedupeKey(item); }, collapse18);
        trending = toList(discovery.trending);
        popular = toList(discovery.popular);
        // Worked out before the stored lists fill in below; afterwards the shelves could look
        // filled although discovery found nothing.
        tmdbNotice = !lib.state().tmdbCredentials.apiKey.trimmed().isEmpty() &&
                     lib.home().shelves().discoveryLoaded() && trending.isEmpty() && popular.isEmpty();
        if (trending.isEmpty())
            trending = snapshotList(snapshot, &HomeShelfSnapshot::trending);
        if (popular.isEmpty())
            popular = snapshotList(snapshot, &HomeShelfSnapshot::popular);
        // The discovery titles join the record, so the group previews of phase 4 are told about
        // them as well.
        for (const QList<MediaItem> *list : {&trending, &popular})
            for (const MediaItem &item : *list) {
                shownIds.insert(item.id);
                shownKeys.insert(lib.vod().index().searchDedupeKey(item));
            }
        myList = toList(lib.home().shelves().collapseHomeShelfItems(
            lib.watchlist ? *lib.watchlist : std::vector<MediaItem>{}, 12));
        if (myList.isEmpty())
            myList = snapshotList(snapshot, &HomeShelfSnapshot::myList);
    }
    QList<CatalogGroupPreview> groups;
    if (phase >= 4)
        groups = lib.vod().previews().catalogGroupPreviews(shownIds);
    // The live blocks belong to the TV shell.
    QList<MediaItem> recentLive;
    std::optional<MediaItem> channelToWatch;
    bool watchLive = false;
    if (tvShell()) {
        recentLive = lib.live().pins().recentLiveHomeRow();
        if (recentLive.isEmpty())
            recentLive = snapshotList(snapshot, &HomeShelfSnapshot::recentLive);
        // The preferred channel wins; without one, the first of the recent row is used, which may
        // itself come from the snapshot.
        channelToWatch = lib.live().pins().preferredWatchLiveChannel();
        if (!channelToWatch && !recentLive.isEmpty())
            channelToWatch = recentLive.first();
        const SharedList<MediaItem> channels = lib.live().liveChannels();
        // One sign of live television is enough, including the flag stored by an earlier run, so
        // the section can appear before the channels are loaded.
        watchLive = channelToWatch || !recentLive.isEmpty() || (snapshot && snapshot->watchLive) ||
                    !lib.recentChannelIds.isEmpty() || !lib.favoriteChannelIds.isEmpty() || lib.liveDbActive ||
                    lib.live().hasLiveIndex() || (channels && !channels->empty());
    }

    // Snapshot content, favourites and recent channels count as well, although the early phases
    // may not have a shelf for them yet. Without that the page could show the spinner or the empty
    // state while the reveal is still on its way.
    bool hasContent = !continueWatching.isEmpty() || !watching.isEmpty() || !downloaded.isEmpty() ||
                      !downloadedSeries.isEmpty() || !movies.isEmpty() || !series.isEmpty() ||
                      !groups.isEmpty() || !forYou.isEmpty() || !trending.isEmpty() || !popular.isEmpty() ||
                      tmdbNotice || !myList.isEmpty() || snapHas || !lib.favoriteChannelIds.isEmpty() ||
                      !lib.recentChannelIds.isEmpty();
    if (!hasContent)
        hasContent = watchLive;

    // The reveal starts once there is something to resume, a filled snapshot or a finished load,
    // so the phases are not spent on a library that is still coming in.
    const bool ready = !continueWatching.isEmpty() || snapHas || !lib.isLoading;
    if (hasContent && ready && !m_revealDone) {
        scheduleRevealBump();
    } else if (hasContent && (m_revealPhase == 4 || m_revealDone)) {
        // Also a screen that settled empty before its content came grows its tiles.
        m_revealDone = true;
        // Both calls return early when their work is pending or finished, so they can be repeated
        // on each rebuild.
        scheduleRevealSettle();
        scheduleTileExpand();
    }
    noteRevealEmptyOrDone(hasContent);

    // Journal line.
    const QString state = lib.isLoading && !hasContent ? QStringLiteral("spinner")
                          : hasContent                 ? QStringLiteral("content")
                                                       : QStringLiteral("empty");
    // A row longer than the library's own list must hold entries from elsewhere; the journal notes
    // that.
    const bool snapCw =
        !continueWatching.isEmpty() && continueWatching.size() > lib.home().continueWatchingList().size();
    QString line =
        state + QStringLiteral(" loading=") + flag(lib.isLoading) + QStringLiteral(" snap=") + flag(snapHas) +
        QStringLiteral(" snapCw=") + flag(snapCw) + QStringLiteral(" reveal=") +
        QString::number(effectivePhase()) + QStringLiteral("/4") +
        (m_revealDone ? QStringLiteral("+done") : QString()) + QStringLiteral(" tiles=") +
        QString::number(m_tilesPerShelf) + QStringLiteral(" cw=") + QString::number(continueWatching.size()) +
        QStringLiteral(" watch=") + QString::number(watching.size()) + QStringLiteral(" movies=") +
        QString::number(movies.size()) + QStringLiteral(" series=") + QString::number(series.size()) +
        QStringLiteral(" forYou=") + QString::number(forYou.size()) + QStringLiteral(" groups=") +
        QString::number(groups.size()) + QStringLiteral(" watchLive=") + flag(watchLive) +
        QStringLiteral(" liveRow=") + QString::number(recentLive.size()) + QStringLiteral(" types=") +
        HomeTypeAffinity::encodeOrder(order).join(QLatin1Char(',')) + QStringLiteral(" hydrated=") +
        flag(hydrated) + QStringLiteral(" hydrating=") +
        flag(lib.vod().state().hydrateRun != nullptr && !lib.vod().state().hydrateIdleWaiting) +
        QStringLiteral(" idleWait=") + flag(lib.vod().state().hydrateIdleWaiting) +
        QStringLiteral(" vodBusy=") + lib.vod().categories().vodCatalogLoadingReason() +
        QStringLiteral(" sync=") + flag(lib.syncStatusMessage.has_value());
    // Logged when the text differs from the last one, so repeated rebuilds with the same result
    // leave a single entry.
    if (line != m_lastStateLine) {
        m_lastStateLine = line;
        KivoLog::i(QStringLiteral("vod"), QStringLiteral("home ui ") + line);
    }

    // What this paint hands the next run.
    if (m_revealDone && hasContent && !lib.isLoading) {
        // Counts the full lists, not the tiles drawn: 18 films, 18 series and 10 recommendations
        // make 46, whatever the present tile cap is.
        const int painted = int(movies.size() + series.size() + forYou.size());
        const int stored = snapshot ? int(snapshotList(snapshot, &HomeShelfSnapshot::movies).size() +
                                          snapshotList(snapshot, &HomeShelfSnapshot::series).size() +
                                          snapshotList(snapshot, &HomeShelfSnapshot::forYou).size())
                                    : 0;
        if (homePaintMayReplaceSnapshot(snapshot != nullptr, painted, stored, hydrated)) {
            LibraryHomeSnapshot::HomeShelfPaint paint;
            paint.continueWatching = continueWatching;
            paint.forYou = forYou;
            paint.movies = movies;
            paint.myList = myList;
            paint.popular = popular;
            paint.recentLive = recentLive;
            paint.series = series;
            paint.trending = trending;
            paint.typeOrder = order;
            paint.watchLive = watchLive;
            paint.watching = watching;
            lib.home().noteHomeShelfPaint(paint);
        }
    }

    // Assembly, in the page's order.
    std::vector<Shelf> shelves;
    // The returned reference points into the vector and holds until the next add(), which may move
    // the elements, so flags are set on it straight away.
    auto add = [&](QString key, QString title, QString subtitle, const QList<MediaItem> &items,
                   QString action = {}) -> Shelf & {
        Shelf s;
        s.key = std::move(key);
        s.title = std::move(title);
        s.subtitle = std::move(subtitle);
        s.actionLabel = std::move(action);
        s.items = items;
        s.portrait = portrait;
        shelves.push_back(std::move(s));
        return shelves.back();
    };
    // -1 stands for no place; any other value is the index of the shelf the section goes in front
    // of.
    int watchLiveBefore = -1;
    int onNowBefore = -1;
    m_firstSyncBanner = lib.sources().status().isFirstCatalogSyncRunning();
    m_syncStatusText = lib.syncStatusMessage.value_or(QString());
    if (hasContent) {
        // With live as the leading type the section goes above everything, even continue watching.
        // The loop below leaves a 0 alone.
        if (watchLive && !order.isEmpty() && order.first() == HomeContentType::live)
            watchLiveBefore = 0;
        if (!continueWatching.isEmpty()) {
            Shelf &s = add(QStringLiteral("continueWatching"), t.continueWatching(),
                           t.continueWatchingSubtitle(), continueWatching);
            s.resumeOnTap = true;
            s.continueWatching = true;
        }
        if (!watching.isEmpty())
            add(QStringLiteral("watching"), t.watching(),
                lib.trackers().frame().inFlight(QStringLiteral("simkl")) ? t.refreshingFromSimkl()
                                                                         : t.watchingSimklSubtitle(),
                watching, t.seeAll());
        if (!downloadedSeries.isEmpty())
            add(QStringLiteral("downloadedSeries"), t.downloadedSeries(), t.downloadedSeriesSubtitle(),
                downloadedSeries, t.seeAll());
        // Downloads play on tap instead of opening a page, and the same flag gives their tiles a
        // progress bar in publish().
        if (!downloaded.isEmpty())
            add(QStringLiteral("downloaded"), t.downloaded(), t.availableOffline(), downloaded, t.seeAll())
                .resumeOnTap = true;
        for (HomeContentType type : order) {
            // A type whose phase has not come is passed over, so the shelves appear in the user's
            // order as the reveal goes on.
            if (phase < HomeTypeAffinity::minRevealPhase(type, order))
                continue;
            if (type == HomeContentType::series && !series.isEmpty())
                add(QStringLiteral("series"), t.series(), t.showsAndSeasons(), series, t.seeAll());
            else if (type == HomeContentType::movies && !movies.isEmpty())
                add(QStringLiteral("movies"), t.movies(), t.onDemandTitles(), movies, t.seeAll());
            else if (type == HomeContentType::live && watchLive && watchLiveBefore != 0)
                watchLiveBefore = int(shelves.size());
        }
        // Used by publish() when there is no watch-live section; the two share one slot.
        if (phase >= 2)
            onNowBefore = int(shelves.size());
        if (!forYou.isEmpty())
            add(QStringLiteral("forYou"), t.forYou(), t.forYouSubtitle(), forYou);
        if (!trending.isEmpty())
            add(QStringLiteral("trending"), t.trending(), t.trendingInYourCatalog(), trending);
        if (!popular.isEmpty())
            add(QStringLiteral("popular"), t.popular(), t.popularInYourCatalog(), popular);
        // The notice stands where the discovery shelves would be, before the saved list.
        m_noticeBefore = int(shelves.size());
        if (!myList.isEmpty())
            add(QStringLiteral("myList"), t.myList(), t.savedForLater(), myList, t.seeAll());
        // The key is the group's position, such as "group:0"; shelfAction() recognises these
        // shelves by the prefix.
        for (int i = 0; i < groups.size(); ++i)
            add(QStringLiteral("group:") + QString::number(i), groups.at(i).title, t.fromYourCatalog(),
                groups.at(i).items, t.seeAll());
    }
    m_tmdbNotice = hasContent && tmdbNotice;
    m_watchLiveBefore = watchLiveBefore;
    m_watchLiveChannel = channelToWatch ? QVariant::fromValue(*channelToWatch) : QVariant();
    m_recentLiveRow.clear();
    for (const MediaItem &item : recentLive)
        m_recentLiveRow << QVariant::fromValue(item);
    m_onNowBefore = onNowBefore;

    QString body = QStringLiteral("content");
    // A running first sync is shown in preference to the plain spinner, and the empty state is
    // left for a library that has finished loading.
    if (!hasContent) {
        if (m_firstSyncBanner)
            body = QStringLiteral("firstSync");
        else if (lib.isLoading)
            body = QStringLiteral("spinner");
        else
            body = QStringLiteral("empty");
    }
    // A spinner does not count as a view, so the next gate() rebuilds at once and the first
    // content isn't deferred.
    if (!lib.isLoading || hasContent) {
        m_hasView = true;
        // Taken again at the end, so a change the rebuild itself made to the library's state does
        // not look like news to the next gate().
        m_viewKey = libraryKey();
    } else {
        m_hasView = false;
        m_viewKey.reset();
    }
    publish(body, std::move(shelves));
}

QList<MediaItem> HomeViewModel::capTiles(const QList<MediaItem> &items) const {
    if (items.size() <= m_tilesPerShelf)
        return items;
    return items.first(m_tilesPerShelf);
}

// Replaces the stored shelves and turns them, cut to the tile cap, into the list QML shows, with
// the markers set in between. Pointers obtained from shelfByKey() are invalid after this.
void HomeViewModel::publish(QString body, std::vector<Shelf> shelves) {
    m_body = std::move(body);
    m_shelves = std::move(shelves);
    QVariantList view;
    LibraryProvider *lib = m_library.data();
    // The section that holds the watch-live section or the on-now shelf.
    const int slotAt = m_watchLiveBefore >= 0 ? m_watchLiveBefore : m_onNowBefore;
    auto marker = [&](const QString &kind) {
        QVariantMap entry;
        entry.insert(QStringLiteral("kind"), kind);
        entry.insert(QStringLiteral("key"), kind);
        view.push_back(entry);
    };
    // Goes one step past the last shelf so a marker can also close the list: with three shelves, a
    // slot at 3 becomes the fourth entry. Where both markers fall on one place, the live slot
    // comes first.
    for (int at = 0; at <= int(m_shelves.size()); ++at) {
        if (at == slotAt)
            marker(QStringLiteral("liveSlot"));
        if (m_tmdbNotice && at == m_noticeBefore)
            marker(QStringLiteral("tmdbNotice"));
        // The extra step exists for markers alone; there is no shelf to read at this index.
        if (at == int(m_shelves.size()))
            break;
        const Shelf &s = m_shelves.at(std::size_t(at));
        const QList<MediaItem> capped = capTiles(s.items);
        bool portrait = false;
        if (s.portrait) {
            portrait = *s.portrait;
        } else {
            // One non-live tile with a poster makes the whole shelf upright. Only the tiles within
            // the cap are looked at, so the answer can change as the shelf widens.
            portrait = std::any_of(capped.begin(), capped.end(), [](const MediaItem &item) {
                return item.kind != MediaKind::live && item.posterUrl && !item.posterUrl->trimmed().isEmpty();
            });
        }
        QVariantList items;
        for (const MediaItem &item : capped) {
            QVariantMap tile;
            tile.insert(QStringLiteral("item"), QVariant::fromValue(item));
            // Channels stay in landscape even on an upright shelf.
            tile.insert(QStringLiteral("portrait"), item.kind == MediaKind::live ? false : portrait);
            // A placeholder from a tracker's list has no source of its own to name.
            if (lib && !isTrackerListShell(item)) {
                const bool title =
                    !item.isEpisode() && (item.kind == MediaKind::vod || item.kind == MediaKind::series);
                tile.insert(QStringLiteral("sourceLabel"),
                            title ? lib->home().shelves().shelfSourceLabelFor(item)
                                  : lib->sources().streamUrls().sourceLabelFor(item));
            }
            // Variants are counted for films alone; for other tiles the entry is absent from the
            // map.
            if (lib && item.kind == MediaKind::vod && !item.isEpisode())
                tile.insert(QStringLiteral("variantCount"), lib->vod().index().vodVariantCountFor(item));
            items.push_back(tile);
        }
        QVariantMap shelf;
        shelf.insert(QStringLiteral("kind"), QStringLiteral("shelf"));
        shelf.insert(QStringLiteral("key"), s.key);
        shelf.insert(QStringLiteral("title"), s.title);
        shelf.insert(QStringLiteral("subtitle"), s.subtitle);
        shelf.insert(QStringLiteral("actionLabel"), s.actionLabel);
        shelf.insert(QStringLiteral("portrait"), portrait);
        shelf.insert(QStringLiteral("withProgress"), s.resumeOnTap);
        shelf.insert(QStringLiteral("items"), items);
        view.push_back(shelf);
    }
    m_shelvesView = view;
    emit contentChanged();
}

QStringList HomeViewModel::shelfKeys() const {
    QStringList keys;
    for (const Shelf &s : m_shelves)
        keys.push_back(s.key);
    return keys;
}

// Raises the reveal by one phase after a delay and an idle turn. Each step ends in gate() and so
// in rebuild(), which asks for the next one; m_bumpPending covers both waits and keeps a second
// chain from starting.
void HomeViewModel::scheduleRevealBump() {
    if (m_revealDone || m_bumpPending)
        return;
    if (m_revealPhase >= 4) {
        m_revealDone = true;
        scheduleRevealSettle();
        return;
    }
    m_bumpPending = true;
    m_bumpTimer.cancel();
    QPointer<HomeViewModel> self(this);
    m_bumpTimer = clock().callAfter(kBumpMs, this, [self] {
        if (!self)
            return;
        if (self->m_revealDone) {
            self->m_bumpPending = false;
            return;
        }
        self->queueIdle([self] {
            if (!self)
                return;
            self->m_bumpPending = false;
            // A hidden page drops the step. When it is shown again, gate() marks it dirty and the
            // rebuild schedules the step anew.
            if (self->m_revealDone || !self->m_shown)
                return;
            self->m_revealPhase = std::clamp(self->m_revealPhase + 1, 0, 4);
            self->m_dirty = true;
            if (self->m_revealPhase == 4) {
                // Set before gate() runs, so the rebuild that follows takes the finished branch
                // and may store its paint.
                self->m_revealDone = true;
                self->scheduleRevealSettle();
                self->scheduleTileExpand();
            }
            self->gate();
        });
    });
}

void HomeViewModel::scheduleRevealSettle() {
    // The settle comes 600 ms after the reveal is done; later rebuilds keep that time.
    if (m_revealSettled || m_settleTimer.active())
        return;
    m_settleTimer.cancel();
    QPointer<HomeViewModel> self(this);
    m_settleTimer = clock().callAfter(kSettleMs, this, [self] {
        if (!self || self->m_revealSettled || !self->m_library)
            return;
        // Guards the one-time notice to the library; the shelves may grow from here on.
        self->m_revealSettled = true;
        self->m_library->lifecycle().markHomeRevealSettled(QStringLiteral("reveal"));
        self->scheduleTileExpand();
        emit self->contentChanged();
    });
}

// With nothing to reveal after a finished load, the page settles at once without the delay. The
// phase is not raised here, and content that comes later takes the finished branch in rebuild().
void HomeViewModel::noteRevealEmptyOrDone(bool hasContent) {
    if (m_revealSettled || hasContent || m_library->isLoading)
        return;
    m_revealDone = true;
    m_revealSettled = true;
    m_library->lifecycle().markHomeRevealSettled(QStringLiteral("empty"));
}

// Widens the shelves step by step once the reveal is done, so the full number of tiles is not
// created in one go. It repeats itself until the maximum is reached.
void HomeViewModel::scheduleTileExpand() {
    if (m_expandPending || m_tilesPerShelf >= kMaxTiles || !m_revealDone)
        return;
    m_expandPending = true;
    m_expandTimer.cancel();
    QPointer<HomeViewModel> self(this);
    m_expandTimer = clock().callAfter(kExpandMs, this, [self] {
        if (!self)
            return;
        self->m_expandPending = false;
        self->queueIdle([self] {
            // A hidden page stops growing; gate() sees the low cap on its return and marks the
            // page dirty.
            if (!self || !self->m_shown || self->m_tilesPerShelf >= kMaxTiles)
                return;
            self->m_tilesPerShelf = homeNextTileCap(self->m_tilesPerShelf);
            self->m_dirty = true;
            self->gate();
            // The rebuild inside gate() may already have scheduled the next step, in which case
            // the pending flag makes this call do nothing. It matters when gate() returned without
            // rebuilding.
            if (self->m_tilesPerShelf < kMaxTiles)
                self->scheduleTileExpand();
        });
    });
}

void HomeViewModel::scheduleDeferredRebuild() {
    // Further requests join the one that is waiting, so ten library changes in a row cause one
    // rebuild.
    if (m_deferredPending)
        return;
    m_deferredPending = true;
    QPointer<HomeViewModel> self(this);
    queueIdle([self] {
        if (!self)
            return;
        self->m_deferredPending = false;
        // Can be dropped without loss: gate() runs again when the page is shown or uncovered and
        // finds the key changed.
        if (!self->m_shown || self->covered())
            return;
        if (self->m_scrolling) {
            // The end of the scroll asks again.
            self->m_rebuildAfterScroll = true;
            return;
        }
        // Without this, gate() would see an outdated key once more and defer again instead of
        // rebuilding.
        self->m_dirty = true;
        self->gate();
    });
}

// Fetches guides for up to 16 pinned channels that have none cached, favourites before recent
// ones. Runs once per pin stamp, and the caller has checked the library.
void HomeViewModel::warmOnNowGuides() {
    if (m_onNowWarmed)
        return;
    m_onNowWarmed = true;
    LibraryProvider &lib = *m_library;
    QList<MediaItem> keep;
    QSet<QString> seen;
    const auto &cache = lib.guide().state().guideByChannel;
    QList<MediaItem> channels = lib.live().pins().favoriteChannels();
    channels.append(lib.live().pins().recentChannels());
    for (const MediaItem &channel : channels) {
        // Counts channels that need fetching; those already cached do not use up a place.
        if (keep.size() >= 16)
            break;
        const QString stream = channel.streamId.value_or(QString());
        // Channels without a stream id can't be matched to the guide cache, and one that is both
        // favourite and recent is taken once.
        if (stream.isEmpty() || seen.contains(stream))
            continue;
        seen.insert(stream);
        if (lib.guide().isEpgEnabledForChannel(channel) && !cache.contains(stream))
            keep.push_back(channel);
    }
    if (!keep.isEmpty())
        detach(lib.guide().fetchChannelGuides(keep, 4), kHomeTag);
}

// The pointer goes into m_shelves and is good until the next publish(), so it must not be kept
// across a wait.
const HomeViewModel::Shelf *HomeViewModel::shelfByKey(const QString &key) const {
    for (const Shelf &s : m_shelves)
        if (s.key == key)
            return &s;
    return nullptr;
}

std::optional<MediaItem> HomeViewModel::itemAt(const QString &shelfKey, int index) const {
    const Shelf *shelf = shelfByKey(shelfKey);
    // Also bounded by the tile cap, since the view was given no tiles beyond it. The item is
    // returned as a copy that outlasts a rebuild.
    if (!shelf || index < 0 || index >= shelf->items.size() || index >= m_tilesPerShelf)
        return std::nullopt;
    return shelf->items.at(index);
}

void HomeViewModel::tap(const QString &shelfKey, int index) {
    const std::optional<MediaItem> item = itemAt(shelfKey, index);
    if (!item || !m_library)
        return;
    detach(resolveAndTap(shelfKey, *item), kHomeTag);
}

// tap() has checked the library, and the task starts running at once, so the first lookup can use
// it directly; after the wait it has to be checked again.
QCoro::Task<> HomeViewModel::resolveAndTap(QString shelfKey, MediaItem item) {
    QPointer<HomeViewModel> self(this);
    // A failed remote lookup ends the tap as one that found nothing, and is
    // passed on afterwards.
    std::exception_ptr failure;
    if (isTrackerListShell(item)) {
        // What the library can match by itself is tried first, so the dialog appears only when a
        // remote lookup is needed.
        std::optional<MediaItem> local = m_library->trackers().simkl().resolveWatchingTap(item);
        if (!local || isTrackerListShell(*local)) {
            try {
                auto resolving = resolveInDialog(item);
                local = co_await resolving;
            } catch (...) {
                failure = std::current_exception();
                local.reset();
            }
        }
        // The view model or its library may have gone during the wait. The error is still passed
        // on, but nothing of this object is touched.
        if (!self || !self->m_library) {
            if (failure)
                std::rethrow_exception(failure);
            co_return;
        }
        // If no match was found the placeholder stays in `item`, and homeTapKind() turns it into
        // the message that there is no local stream.
        if (local && !isTrackerListShell(*local))
            item = *local;
    }
    // The shelf is looked up after the wait because a rebuild may have replaced the list. If it is
    // no longer on the page, the tap ends here.
    if (const Shelf *shelf = shelfByKey(shelfKey))
        afterTapResolved(*shelf, item);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<MediaItem>> HomeViewModel::resolveInDialog(MediaItem item) {
    QPointer<LibraryProvider> library(m_library);
    // A plain function that returns the task of remoteWatchingTap(); the values are copied into
    // that coroutine, so the lookup does not rely on this lambda's captures staying alive.
    ResolvingLookup lookup = [library, item]() -> QCoro::Task<std::optional<MediaItem>> {
        return remoteWatchingTap(library, item);
    };
    const UiContext context = m_actions ? m_actions->contextFor(this) : UiContext{};
    // Without a place to show dialogs the lookup still runs, just without a sign of progress.
    if (!context.modals) {
        auto looking = lookup();
        co_return co_await looking;
    }
    auto showing = showResolvingDialog(*context.modals, context.texts.resolvingEllipsis(), std::move(lookup));
    co_return co_await showing;
}

void HomeViewModel::afterTapResolved(const Shelf &shelf, MediaItem item) {
    if (!m_actions)
        return;
    const UiContext context = m_actions->contextFor(this);
    switch (homeTapKind(item, isTrackerListShell(item), shelf.continueWatching, shelf.resumeOnTap)) {
    case HomeTapKind::noLocalStream:
        showNoLocalStream();
        return;
    case HomeTapKind::continueWatching:
        openContinueWatchingItem(context, item);
        return;
    case HomeTapKind::open:
        openItem(item);
        return;
    case HomeTapKind::resumeSeries: {
        // Resuming needs an episode to continue with; when there is none, the series page opens
        // instead.
        const std::optional<MediaItem> episode = m_library->vod().episodes().resumeEpisodeForSeries(item);
        if (episode)
            playMediaItem(context, *episode);
        else
            openItem(item);
        return;
    }
    case HomeTapKind::play:
        playMediaItem(context, item);
        return;
    }
}

void HomeViewModel::showNoLocalStream() {
    if (!m_actions)
        return;
    const UiContext context = m_actions->contextFor(this);
    if (!context.messenger)
        return;
    // Earlier messages are cleared so that repeated taps do not line up one after another.
    context.messenger->clearSnackBars();
    context.messenger->showText(context.texts.noLocalStreamYet());
}

// Sends the item where homeOpenKind() says. The push callback may be unset, in which case the
// cases that need it do nothing.
void HomeViewModel::openItem(const MediaItem &item) {
    if (!m_actions)
        return;
    const UiContext context = m_actions->contextFor(this);
    switch (homeOpenKind(item)) {
    case HomeOpenKind::player:
        if (context.navigator.push)
            context.navigator.push(ItemRoutes::kPlayer, item);
        return;
    case HomeOpenKind::live:
        detach(openLivePlayback(context, item), kHomeTag);
        return;
    case HomeOpenKind::series:
        if (context.navigator.push)
            context.navigator.push(ItemRoutes::kSeries, item);
        return;
    case HomeOpenKind::episode:
        playMediaItem(context, item);
        return;
    case HomeOpenKind::title:
        if (context.navigator.push)
            context.navigator.push(ItemRoutes::kTitle, item);
        return;
    }
}

void HomeViewModel::showActions(const QString &shelfKey, int index, QPointF anchor, QSizeF screen) {
    const std::optional<MediaItem> found = itemAt(shelfKey, index);
    const Shelf *shelf = shelfByKey(shelfKey);
    if (!found || !shelf || !m_actions || !m_library)
        return;
    // Other shelves use the common action list; the continue-watching shelf needs its own play and
    // remove actions, set up below.
    if (!shelf->continueWatching) {
        m_actions->showActionsAt(this, QVariant::fromValue(*found), anchor, screen);
        return;
    }
    const MediaItem item = *found;
    const UiContext context = m_actions->contextFor(this);
    MediaActionOptions options;
    options.anchor = anchor;
    options.screen = screen;
    QPointer<HomeViewModel> self(this);
    // Runs later, when the action is chosen, so it keeps copies of the item and context and checks
    // the view model again. A series plays its resume episode, as a tap on a resuming shelf does.
    options.onPlay = [self, item, context] {
        if (!self || !self->m_library)
            return;
        if (item.kind == MediaKind::series) {
            const auto episode = self->m_library->vod().episodes().resumeEpisodeForSeries(item);
            if (episode)
                playMediaItem(context, *episode);
            else
                self->openItem(item);
            return;
        }
        playMediaItem(context, item);
    };
    options.onRemoveFromContinueWatching = [self, item] {
        if (self && self->m_library)
            detach(self->m_library->history().removeFromContinueWatching(item), kHomeTag);
    };
    detach(showMediaItemActions(context, item, options), kHomeTag);
}

// The keys are those given out in rebuild(), so a renamed shelf has to be changed here too. Keys
// without a branch, such as "forYou", do nothing; their shelves have no action label.
void HomeViewModel::shelfAction(const QString &shelfKey) {
    if (!m_router)
        return;
    if (shelfKey == QStringLiteral("watching"))
        m_router->push(QStringLiteral("/mylist"), MyListSourceFilter::simklWatching);
    else if (shelfKey == QStringLiteral("downloadedSeries"))
        m_router->push(QStringLiteral("/downloaded-series"));
    else if (shelfKey == QStringLiteral("downloaded"))
        m_router->push(ItemRoutes::kDownloads);
    else if (shelfKey == QStringLiteral("myList"))
        m_router->push(QStringLiteral("/mylist"));
    else if (shelfKey == QStringLiteral("movies") || shelfKey == QStringLiteral("series") ||
             shelfKey.startsWith(QStringLiteral("group:")))
        m_router->go(QStringLiteral("/catalog"));
}

// An unknown name is ignored.
void HomeViewModel::openBar(const QString &which) {
    if (!m_router)
        return;
    if (which == QStringLiteral("downloads"))
        m_router->push(ItemRoutes::kDownloads);
    else if (which == QStringLiteral("search"))
        m_router->push(QStringLiteral("/search"));
    else if (which == QStringLiteral("history"))
        m_router->push(QStringLiteral("/history"));
    else if (which == QStringLiteral("sources"))
        m_router->push(QStringLiteral("/sources"));
}

void HomeViewModel::addSource() {
    if (m_router)
        m_router->push(QStringLiteral("/sources"));
}

// Downloads held back until an unmetered connection count as busy, although none of them is
// active.
bool HomeViewModel::downloadsBusy() const {
    if (!m_library)
        return false;
    const DownloadManager &manager = m_library->downloads().manager();
    return manager.activeCount() > 0 || manager.waitingForUnmetered();
}

bool HomeViewModel::downloadsBadge() const {
    return downloadsBusy();
}

// Empty while downloads wait for the network, even though the badge itself shows; otherwise the
// number of active ones, so 3 active downloads give "3" and none gives no text.
QString HomeViewModel::downloadsBadgeText() const {
    if (!m_library || m_library->downloads().manager().waitingForUnmetered())
        return {};
    const int n = m_library->downloads().manager().activeCount();
    return n > 0 ? QString::number(n) : QString();
}

QString HomeViewModel::downloadsTooltip() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    // Waiting takes precedence over the count, in line with the badge text.
    if (m_library && m_library->downloads().manager().waitingForUnmetered())
        return t.downloadsWaitingWifi();
    const int n = m_library ? m_library->downloads().manager().activeCount() : 0;
    return n > 0 ? t.downloadsActiveCount(n) : t.downloads();
}

double HomeViewModel::shelfHeight(bool portrait, bool withProgress, double viewWidth,
                                  double viewHeight) const {
    return AdaptiveLayout::compactShelfHeight(LayoutContext::of(QSizeF(viewWidth, viewHeight)), portrait,
                                              withProgress);
}

// Without a library nothing has settled, so the answer is false.
bool HomeViewModel::libraryRevealSettled() const {
    return m_library && m_library->lifecycle().homeRevealSettled();
}

} // namespace kivo
