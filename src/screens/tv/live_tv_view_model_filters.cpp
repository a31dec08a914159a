// The live TV screen: filter runs that fill the channel list, its pages and
// the categories in scope.
#include "providers/library/live/library_live.h"
#include "screens/tv/live_tv_view_model.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "core/stable_hash.h"
#include "l10n/text_helpers.h"
#include "l10n/texts.h"
#include "providers/library/library_state.h"
#include "providers/library/library_wait.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "screens/tv/live_tv_rows.h"
#include "screens/tv/live_tv_sheets.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/iptv_locale_hints.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/live_category_helpers.h"
#include "services/iptv/source_selection.h"
#include "services/library/source_colors.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/closable_modal.h"
#include "widgets/iptv_category_picker.h"
#include "widgets/item_actions.h"
#include "widgets/live_quality_picker.h"
#include "widgets/media_item_actions.h"
#include "widgets/play_helpers.h"
#include "widgets/tv_source_picker.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorotimer.h>

namespace kivo {

namespace {

// Decides which live channels the screen shows and keeps that list, its later pages and the
// category list in step with the user's choices. Requests go through scheduleFilter into
// runLiveFilter, which reads pins, home shelves, a database page or the in-memory channels and
// publishes them with showList or showShelves. listStamp() stands for the current inputs and
// m_channelsStamp for those the shown list was built from; work resuming after a wait compares
// them and drops what no longer fits. The category reload has its own stamp plus a generation
// counter, so the newest reload wins.
const QString kLiveTvFiltersTag = QStringLiteral("tv");

LiveListingSort listingSortFor(IptvSort sort) {
    switch (sort) {
    case IptvSort::playlist:
        return LiveListingSort::position;
    case IptvSort::nameAsc:
        return LiveListingSort::name;
    case IptvSort::categoryAsc:
        return LiveListingSort::category;
    case IptvSort::catchupFirst:
        return LiveListingSort::catchupFirst;
    }
    // Reached only by a value that none of the cases names; it falls back to playlist order.
    return LiveListingSort::position;
}

// An empty selection means no restriction. With a selection, an item whose source id is missing or
// blank is refused: for the selection "a", an item from " a " passes after trimming and an item
// without a source does not.
bool inSelection(const std::optional<QString> &sourceId, const QStringList &selection) {
    if (selection.isEmpty())
        return true;
    const QString id = sourceId.value_or(QString()).trimmed();
    return !id.isEmpty() && selection.contains(id);
}

// A channel may sit in several shelves, and its first appearance wins. Shelves holding A, B and
// then B, C give A, B, C.
std::vector<MediaItem> withoutRepeatedIds(const QList<ForYouShelf> &shelves) {
    std::vector<MediaItem> out;
    QSet<QString> seen;
    for (const ForYouShelf &shelf : shelves)
        for (const MediaItem &item : shelf.items)
            if (!seen.contains(item.id)) {
                seen.insert(item.id);
                out.push_back(item);
            }
    return out;
}

} // namespace

// ---- Filter runs.

void LiveTvViewModel::scheduleFilter(bool immediate) {
    // Dropping the request loses nothing as long as the change alters listStamp(): the run in
    // flight compares stamps after its waits and starts over when they differ.
    if (m_filterRunning)
        return;
    if (immediate) {
        // A zero timer queued earlier is not cancelled and still fires. Its run returns at once if
        // this one is still going, because runLiveFilter sets m_filterRunning before it first
        // suspends.
        m_filterScheduled = false;
        detach(runLiveFilter(), kLiveTvFiltersTag);
        return;
    }
    if (m_filterScheduled)
        return;
    // Calls made before control returns to the event loop collapse into one run. Passing this as
    // the timer's context drops the callback if the view model is destroyed first, and m_active is
    // read when the timer fires, not when it is set.
    m_filterScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_filterScheduled = false;
        if (m_active)
            detach(runLiveFilter(), kLiveTvFiltersTag);
    });
}

// Fills the list at once, without a coroutine, for the one case memory can answer alone: a plain
// category with no filter, search, locale browse or active database. False means nothing was
// changed and the caller still needs a filter run.
bool LiveTvViewModel::primeMemoryLiveList() {
    if (!m_library || m_library->liveDbActive || isHomeBrowse() || m_localeBrowse ||
        m_liveFilter != IptvLiveFilter::all || !m_appliedSearch.trimmed().isEmpty())
        return false;
    showList(filterLive(), true, QStringLiteral("memory"));
    // Marks the list as built from the current inputs, just as a finished filter run would.
    m_channelsStamp = listStamp();
    logCategoryListReady(QStringLiteral("memory"));
    return true;
}

// Passing complete as true stops paging, since nearListEnd and loadMoreLive both give up on a
// complete list. m_channels and m_rows have to be replaced together because later pages take their
// offset from m_channels.size().
void LiveTvViewModel::showList(std::vector<MediaItem> channels, bool complete, const QString &origin) {
    m_shelves.clear();
    m_channels = std::move(channels);
    m_listComplete = complete;
    m_listOrigin = origin;
    m_rows->setChannels(m_channels);
}

// The rows keep a channel in each shelf that holds it, while m_channels keeps it once. Two shelves
// of 2 and 3 items with one in common give 7 rows, headings included, but 4 channels, so a row
// number must not be used as an index into m_channels.
void LiveTvViewModel::showShelves(const QList<ForYouShelf> &shelves) {
    m_shelves = shelves;
    m_channels = withoutRepeatedIds(shelves);
    m_listComplete = true;
    m_listOrigin = QStringLiteral("memory");
    const AppLocalizations t = table();
    std::vector<LiveTvRows::Row> rows;
    for (const ForYouShelf &shelf : shelves) {
        const LocalizedShelfTexts texts =
            localizeForYouShelf(t, shelf.id, shelf.title, shelf.subtitle.value_or(QString()));
        // A heading row carries the localized texts and an empty item; the item rows after it
        // carry only the shelf id.
        rows.push_back(LiveTvRows::Row{true, {}, shelf.id, texts.title, texts.subtitle});
        for (const MediaItem &item : shelf.items)
            rows.push_back(LiveTvRows::Row{false, item, shelf.id, {}, {}});
    }
    m_rows->setShelves(rows);
}

void LiveTvViewModel::logCategoryListReady(const QString &origin) {
    // The watch exists only while a category switch is being timed, and it is reset below, so one
    // switch is logged once. The count comes from m_channels, so this has to be called after the
    // list has been replaced.
    if (!m_switchWatch)
        return;
    KivoLog::i(kLiveTvFiltersTag,
               QStringLiteral("category select → list ready in %1ms from=%2 category=%3 target=%4 count=%5")
                   .arg(m_switchWatch->elapsedMs())
                   .arg(origin, m_categoryId.value_or(QStringLiteral("home")),
                        m_switchTarget.value_or(QStringLiteral("?")))
                   .arg(m_channels.size()));
    m_switchWatch.reset();
    m_switchTarget.reset();
}

// One run at a time, guarded by m_filterRunning. Each way out after the flag is set must clear it,
// unless the object itself is gone, or scheduleFilter would refuse all later requests.
QCoro::Task<> LiveTvViewModel::runLiveFilter() {
    if (!m_library || m_filterRunning)
        co_return;
    // The object can be destroyed while the coroutine is suspended, so self is tested after a wait
    // before any member is touched.
    QPointer<LiveTvViewModel> self(this);
    m_filterRunning = true;
    m_listComplete = false;
    m_loadingMore = false;
    emit stateChanged();
    // Yields to the event loop once so that the loading state just announced can be handled before
    // filtering, which may run without a further pause. The stamp is taken afterwards, so changes
    // made during the yield are already part of this run.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    if (!m_library) {
        m_filterRunning = false;
        co_return;
    }
    const std::uint64_t stamp = listStamp();
    // The order of the tests matters: listStamp() may be called only once self and the library are
    // known to exist.
    const auto stale = [&self, this, stamp] { return !self || !m_library || listStamp() != stamp; };
    const auto abandon = [&self, this] {
        if (!self)
            return;
        // The flag has to fall before scheduleFilter is called, because that method returns at
        // once while a run is marked as active.
        m_filterRunning = false;
        if (m_library)
            scheduleFilter(true);
    };

    std::vector<MediaItem> list;
    bool complete = true;
    QString origin = QStringLiteral("memory");
    QList<ForYouShelf> shelves;
    QString locale;
    try {
        // Pinned lists obey only the source selection. Search text and sort order are not applied,
        // and the list counts as complete, so it is never paged.
        if (m_liveFilter == IptvLiveFilter::favorites || m_liveFilter == IptvLiveFilter::recents) {
            list = retitledPins(m_liveFilter == IptvLiveFilter::favorites
                                    ? m_library->live().pins().favoriteChannels()
                                    : m_library->live().pins().recentChannels());
        } else if (isHomeBrowse()) {
            // The locale is kept so that the second pass in enrichForYouLocale asks for the same
            // one as this pass.
            locale = IptvLocaleHints::contentLocale().tag();
            ForYouLiveRequest request;
            request.sourceIds = effectiveSources();
            request.locale = locale;
            request.includeLocaleSamples = false;
            auto first = m_library->live().pins().buildForYouLiveShelves(request);
            shelves = co_await first;
            if (stale()) {
                abandon();
                co_return;
            }
            // No shelves may only mean that the listings are not loaded yet, so they are warmed
            // and the shelves built once more, this time with locale samples.
            if (shelves.isEmpty()) {
                auto warm = m_library->live().ensureLiveListingsWarm(selectionSet());
                co_await warm;
                if (stale()) {
                    abandon();
                    co_return;
                }
                request.includeLocaleSamples = true;
                auto again = m_library->live().pins().buildForYouLiveShelves(request);
                shelves = co_await again;
                if (stale()) {
                    abandon();
                    co_return;
                }
            }
            // Still nothing to put on shelves: home shows a plain listing instead, one database
            // page or the filtered in-memory channels.
            if (shelves.isEmpty()) {
                if (m_library->liveDbActive) {
                    auto page = fetchLivePage(stamp, kPageSize, 0);
                    list = co_await page;
                    if (stale()) {
                        abandon();
                        co_return;
                    }
                    // A short page proves the end of the listing. A listing that fills the page
                    // exactly counts as incomplete here, and the empty page fetched after it
                    // settles the matter.
                    complete = int(list.size()) < kPageSize;
                    origin = QStringLiteral("all-fallback");
                } else {
                    list = filterLive();
                }
                KivoLog::i(kLiveTvFiltersTag,
                           QStringLiteral("Direct For you empty → listing from=%1 count=%2")
                               .arg(origin)
                               .arg(list.size()));
            }
        } else if (m_localeBrowse || m_library->liveDbActive) {
            auto page = fetchLivePage(stamp, kPageSize, 0);
            list = co_await page;
            if (stale()) {
                abandon();
                co_return;
            }
            complete = int(list.size()) < kPageSize;
            // fetchLivePage records where its rows came from in m_listOrigin; the value is copied
            // here because showList writes that field again.
            origin = m_listOrigin;
        } else {
            list = filterLive();
        }
    } catch (...) {
        // Without this the flag would stay set after a failure and block further runs. The
        // exception still travels on to whoever holds the task.
        if (self)
            m_filterRunning = false;
        throw;
    }
    if (stale()) {
        abandon();
        co_return;
    }
    m_filterRunning = false;
    // Stores the stamp the run started with, so that later pages and the locale pass can tell
    // whether this very list is still the one shown.
    m_channelsStamp = stamp;
    if (!shelves.isEmpty())
        showShelves(shelves);
    else
        showList(std::move(list), complete, origin);
    logCategoryListReady(m_listOrigin);
    emit listChanged();
    emit stateChanged();
    detach(prefetchVisibleEpg(), kLiveTvFiltersTag);
    // At most one follow-up starts: shelves get their locale pass, and an incomplete category or
    // locale list gets a second page. The plain listing that stands in for empty home shelves gets
    // neither and grows only through nearListEnd.
    if (!shelves.isEmpty())
        detach(enrichForYouLocale(stamp, locale), kLiveTvFiltersTag);
    else if (!m_listComplete && !isHomeBrowse() && (m_localeBrowse || m_library->liveDbActive))
        detach(warmLivePages(stamp), kLiveTvFiltersTag);
}

// Second pass for home: after a delay the shelves are rebuilt with locale samples and replace
// those on screen. It gives up if another list has been published, the library is gone or the user
// has left home.
QCoro::Task<> LiveTvViewModel::enrichForYouLocale(std::uint64_t stamp, QString locale) {
    QPointer<LiveTvViewModel> self(this);
    const auto current = [&self, this, stamp] {
        return self && m_library && m_channelsStamp == stamp && isHomeBrowse();
    };
    auto wait = sleepOnClock(clock(), this, kSecondPassDelayMs);
    co_await wait;
    if (!current())
        co_return;
    ForYouLiveRequest request;
    request.sourceIds = effectiveSources();
    request.locale = locale;
    request.includeLocaleSamples = true;
    auto build = m_library->live().pins().buildForYouLiveShelves(request);
    const QList<ForYouShelf> shelves = co_await build;
    // m_channelsStamp alone would miss inputs that changed while no new list has been published
    // yet, so the live stamp is compared as well.
    if (!current() || listStamp() != stamp)
        co_return;
    // An empty result leaves the shelves already on screen in place.
    if (!shelves.isEmpty())
        showShelves(shelves);
    emit listChanged();
    emit stateChanged();
    auto prefetch = prefetchVisibleEpg();
    co_await prefetch;
}

// Gives pinned channels a title worked out from the current listings and guide. The loop works on
// copies, so the caller's pins keep their own titles.
std::vector<MediaItem> LiveTvViewModel::retitledPins(const QList<MediaItem> &pins) {
    std::vector<MediaItem> out;
    const QStringList selection = effectiveSources();
    QPointer<LibraryProvider> library = m_library;
    const ChannelQuality::GuideNameLookup guideName =
        [library](const MediaItem &m) -> std::optional<QString> {
        return library ? library->live().epgDisplayNameFor(m) : std::nullopt;
    };
    for (MediaItem channel : pins) {
        if (!inSelection(channel.sourceId, selection))
            continue;
        const std::vector<MediaItem> variants = m_library->live().qualityVariantsFor(channel);
        // With fewer than two variants the channel is titled by itself; from two on, the title is
        // worked out for the whole family of variants.
        channel.title =
            variants.size() < 2
                ? ChannelQuality::displayTitle(channel, m_library->live().epgDisplayNameFor(channel))
                : ChannelQuality::familyDisplayTitle(channel, variants, guideName);
        out.push_back(std::move(channel));
    }
    return out;
}

// In-memory counterpart of the database page: narrow by group, source, filter and search, then
// sort, then collapse the quality variants. It returns the whole result, so its lists need no
// paging.
std::vector<MediaItem> LiveTvViewModel::filterLive() {
    std::vector<MediaItem> out;
    const QStringList selection = effectiveSources();
    const QString query = m_appliedSearch.trimmed();
    for (const MediaItem &item : m_library->live().liveChannelsInGroup(groupName())) {
        if (!inSelection(item.sourceId, selection))
            continue;
        if (m_liveFilter == IptvLiveFilter::catchup && !m_library->live().liveSupportsCatchup(item))
            continue;
        if (m_liveFilter == IptvLiveFilter::hasEpg &&
            item.epgChannelId.value_or(QString()).trimmed().isEmpty())
            continue;
        // A blank search keeps each channel that got this far; otherwise the query is matched
        // against titles, group and ids together.
        if (!query.isEmpty() &&
            !IptvSearchQuery::matchesFields(query, {item.title, item.channelName, item.group,
                                                    item.epgChannelId, item.streamId, item.channelId}))
            continue;
        out.push_back(item);
    }
    const auto lowerTitle = [](const MediaItem &m) { return m.title.toLower(); };
    switch (m_liveSort) {
    // Keeps the order in which liveChannelsInGroup delivered the channels.
    case IptvSort::playlist:
        break;
    case IptvSort::nameAsc:
        // The stable sort leaves channels with equal titles in their playlist order.
        std::stable_sort(out.begin(), out.end(), [&](const MediaItem &a, const MediaItem &b) {
            return lowerTitle(a) < lowerTitle(b);
        });
        break;
    case IptvSort::categoryAsc:
        std::stable_sort(out.begin(), out.end(), [&](const MediaItem &a, const MediaItem &b) {
            // A channel without a group compares as an empty name and so comes before the named
            // groups. Titles decide only within the same group.
            const QString ga = a.group.value_or(QString());
            const QString gb = b.group.value_or(QString());
            return ga != gb ? ga < gb : lowerTitle(a) < lowerTitle(b);
        });
        break;
    case IptvSort::catchupFirst: {
        // Catch-up support is looked up once per channel here rather than in each comparison of
        // the sort.
        QHash<QString, bool> catchup;
        for (const MediaItem &m : out)
            catchup.insert(m.id, m_library->live().liveSupportsCatchup(m));
        std::stable_sort(out.begin(), out.end(), [&](const MediaItem &a, const MediaItem &b) {
            const bool ca = catchup.value(a.id);
            const bool cb = catchup.value(b.id);
            // When only one of the two has catch-up it goes first; when both or neither do, the
            // lower-case title decides.
            return ca != cb ? ca : lowerTitle(a) < lowerTitle(b);
        });
        break;
    }
    }
    return m_library->live().collapseLiveQualities(out);
}

// ---- Pages.

QCoro::Task<std::vector<MediaItem>> LiveTvViewModel::pageRequest(int limit, int offset) {
    // An empty page therefore also stands for a database that is not active, not only for the end
    // of a listing.
    if (!m_library || !m_library->liveDbActive)
        co_return std::vector<MediaItem>{};
    LivePageRequest request;
    request.offset = offset;
    request.groupName = groupName();
    const QString query = m_appliedSearch.trimmed();
    if (!query.isEmpty())
        request.query = query;
    request.sourceIds = effectiveSources();
    // The catch-up filter becomes part of the query, so paging offsets count only rows that pass
    // it.
    request.catchupFirst = m_liveFilter == IptvLiveFilter::catchup;
    request.catchupOnly = request.catchupFirst;
    request.sort = listingSortFor(m_liveSort);
    auto page = m_library->live().pageLiveChannels(limit, request);
    co_return co_await page;
}

// Reads one page and notes its origin in m_listOrigin. Locale browsing has its own query, later
// pages are read directly, and only the first page of a category may trigger loading when it comes
// back empty.
QCoro::Task<std::vector<MediaItem>> LiveTvViewModel::fetchLivePage(std::uint64_t stamp, int limit,
                                                                   int offset) {
    QPointer<LiveTvViewModel> self(this);
    const QStringList sources = effectiveSources();
    if (m_localeBrowse) {
        m_listOrigin = QStringLiteral("sqlite");
        const QString query = m_appliedSearch.trimmed();
        auto page = m_library->live().pageLocaleLiveChannels(
            limit, IptvLocaleHints::contentLocale(), offset,
            query.isEmpty() ? std::nullopt : std::optional(query), sources);
        co_return co_await page;
    }
    if (offset > 0) {
        auto later = pageRequest(limit, offset);
        std::vector<MediaItem> page = co_await later;
        if (!self || !m_library)
            co_return std::vector<MediaItem>{};
        m_listOrigin = QStringLiteral("sqlite");
        revalidateIfShown(page);
        co_return page;
    }
    // The first page: an empty one loads the category (or the first live
    // listings) and is asked once more, unless the list moved on meanwhile.
    const std::optional<IptvCategory> target = targetCategory();
    // Shared by reference between the two callbacks below. It lives in this coroutine's frame,
    // which stays alive because the result is awaited before returning.
    bool ensured = false;
    auto first = pageLiveCategoryWithEnsure(
        [this, self, target, &ensured]() -> QCoro::Task<> {
            if (!self || !m_library)
                co_return;
            // Set before the wait so that the repeated page request knows that time has passed and
            // must compare stamps.
            ensured = true;
            if (target) {
                auto ensure = m_library->live().ensureLiveCategoryAvailable(*target);
                co_await ensure;
            } else {
                auto ensure = m_library->live().ensureLiveListingsWarm(selectionSet());
                co_await ensure;
            }
        },
        [this, self, stamp, limit, &ensured]() -> QCoro::Task<std::vector<MediaItem>> {
            // The first request is made without a stamp check. After loading, which can take a
            // while, a changed stamp yields an empty page instead of a query for inputs this run
            // was not started with.
            if (!self || !m_library || (ensured && listStamp() != stamp))
                co_return std::vector<MediaItem>{};
            auto page = pageRequest(limit, 0);
            co_return co_await page;
        });
    std::vector<MediaItem> page = co_await first;
    if (!self || !m_library)
        co_return std::vector<MediaItem>{};
    m_listOrigin = ensured ? QStringLiteral("ensure") : QStringLiteral("sqlite");
    revalidateIfShown(page);
    co_return page;
}

void LiveTvViewModel::revalidateIfShown(const std::vector<MediaItem> &page) {
    // A stale source of what the user looks at syncs again in the background;
    // asked when the selection changes, not for every keystroke or page.
    if (page.empty() || !m_library)
        return;
    std::optional<QSet<QString>> selection = selectionSet();
    const std::int64_t now = clock().nowMs();
    // Skips the request if the same selection was handled less than kRevalidateEveryMs ago. The
    // test now >= m_revalidatedAtMs covers a clock set back: from 10000 to 4000 the difference is
    // -6000, which would otherwise count as recent until the clock caught up.
    if (m_revalidatedSelection && *m_revalidatedSelection == selection && now >= m_revalidatedAtMs &&
        now - m_revalidatedAtMs < kRevalidateEveryMs)
        return;
    // Has to be stored before the call below, which moves the selection away.
    m_revalidatedSelection = selection;
    m_revalidatedAtMs = now;
    m_library->sources().idle().scheduleCatalogRevalidate(std::move(selection));
}

// The target is the wanted total, not a page size. With 200 channels shown and a target of 400 it
// asks for 200 from offset 200; if 150 arrive, the list ends at 350 and is marked complete.
QCoro::Task<> LiveTvViewModel::appendLivePage(std::uint64_t stamp, int target) {
    QPointer<LiveTvViewModel> self(this);
    const int shown = int(m_channels.size());
    const int need = target - shown;
    if (need <= 0) {
        m_listComplete = true;
        co_return;
    }
    auto fetch = fetchLivePage(stamp, need, shown);
    const std::vector<MediaItem> page = co_await fetch;
    // A newer filter run may have replaced the list during the fetch, and this page must not be
    // added to it.
    if (!self || m_channelsStamp != stamp)
        co_return;
    // Another load appended meanwhile: this page would repeat its rows.
    if (int(m_channels.size()) != shown)
        co_return;
    // Both containers grow by the same rows, which keeps m_channels.size() usable as the next
    // offset.
    m_channels.insert(m_channels.end(), page.begin(), page.end());
    m_rows->appendChannels(page);
    if (int(page.size()) < need)
        m_listComplete = true;
}

// Fetches the next page for scrolling. Shelves, complete lists and lists without a stamp are left
// alone, as is a list still being filtered.
QCoro::Task<> LiveTvViewModel::loadMoreLive() {
    if (!m_library || m_filterRunning || m_loadingMore || m_listComplete)
        co_return;
    if (shelvesShown() || !m_channelsStamp)
        co_return;
    // Without the database or locale browsing the list came whole from memory and there is nothing
    // to page.
    if (!m_localeBrowse && !m_library->liveDbActive)
        co_return;
    QPointer<LiveTvViewModel> self(this);
    const std::uint64_t stamp = *m_channelsStamp;
    const std::size_t before = m_channels.size();
    // Holds off only further calls of this method. warmLivePages does not look at it, and an
    // overlap between the two is settled by the size check in appendLivePage.
    m_loadingMore = true;
    try {
        auto append = appendLivePage(stamp, int(before) + kPageSize);
        co_await append;
    } catch (...) {
        if (self)
            m_loadingMore = false;
        throw;
    }
    if (!self)
        co_return;
    m_loadingMore = false;
    // Listeners are told only if the same list is still shown and really grew.
    if (m_channelsStamp == stamp && m_channels.size() > before) {
        emit listChanged();
        emit stateChanged();
    }
}

// Fetches one more page after a delay, without waiting for the user to come near the end. The
// conditions are checked again after the delay, since scrolling may have completed the list or a
// new run replaced it.
QCoro::Task<> LiveTvViewModel::warmLivePages(std::uint64_t stamp) {
    QPointer<LiveTvViewModel> self(this);
    const auto current = [&self, this, stamp] {
        return self && m_library && m_channelsStamp == stamp && !m_listComplete;
    };
    if (!current())
        co_return;
    auto wait = sleepOnClock(clock(), this, kSecondPassDelayMs);
    co_await wait;
    if (!current())
        co_return;
    const std::size_t before = m_channels.size();
    auto append = appendLivePage(stamp, int(before) + kPageSize);
    co_await append;
    if (self && m_channelsStamp == stamp && m_channels.size() > before) {
        emit listChanged();
        emit stateChanged();
    }
}

// May be called repeatedly while scrolling; loadMoreLive ignores calls made while its own page is
// loading.
void LiveTvViewModel::nearListEnd() {
    if (!m_listComplete)
        detach(loadMoreLive(), kLiveTvFiltersTag);
}

// ---- The Categories tab's channels.

QCoro::Task<std::vector<MediaItem>> LiveTvViewModel::fetchCategoryChannels(std::optional<QString> query,
                                                                           int offset, int limit) {
    // Serves the Categories tab apart from the main list: it sets no group on the request and
    // leaves m_channels and its stamp untouched, so the caller keeps the pages and judges whether
    // they still fit.
    if (!m_library || !m_library->liveDbActive)
        co_return std::vector<MediaItem>{};
    QPointer<LiveTvViewModel> self(this);
    LivePageRequest request;
    request.offset = offset;
    request.query = query;
    request.sourceIds = effectiveSources();
    request.sort = listingSortFor(m_liveSort);
    // The captures of a lambda coroutine live in the lambda object, so load must outlive the tasks
    // it returns. Awaiting them inside this method guarantees that.
    const auto load = [self, request, limit]() -> QCoro::Task<std::vector<MediaItem>> {
        if (!self || !self->m_library)
            co_return std::vector<MediaItem>{};
        auto page = self->m_library->live().pageLiveChannels(limit, request);
        co_return co_await page;
    };
    // Only an empty first page can mean that listings still need loading; an empty later page is
    // simply the end.
    if (offset > 0) {
        auto page = load();
        co_return co_await page;
    }
    const std::optional<QSet<QString>> sources = selectionSet();
    auto first = pageLiveCategoryWithEnsure(
        [self, sources]() -> QCoro::Task<> {
            if (!self || !self->m_library)
                co_return;
            auto warm = self->m_library->live().ensureLiveListingsWarm(sources);
            co_await warm;
        },
        load);
    co_return co_await first;
}

bool LiveTvViewModel::categoriesTabLoading() const {
    if (!m_library)
        return false;
    // Categories that can be shown outrank any work in progress, so a background reload does not
    // turn a filled tab back into a loading one.
    if (!categoriesSortedFor().isEmpty())
        return false;
    const ParentalLockProvider *lock = m_library->parentalLock.data();
    return m_scopedLoading || m_library->syncStatusMessage.has_value() || (lock && !lock->loaded());
}

QString LiveTvViewModel::categoriesSourceSelectionKey() const { return encodeSourceSelection(m_sourceIds); }

// ---- Scoped categories.

void LiveTvViewModel::ensureScopedCategories() {
    if (!m_library)
        return;
    if (m_library->live().liveCategories().isEmpty())
        detach(m_library->live().ensureXtreamLiveCategoryRows(selectionSet()), kLiveTvFiltersTag);
    const std::uint64_t stamp = scopedStamp();
    if (m_scopedStamp != stamp) {
        // A reload for these inputs is already on its way.
        if (m_scopedLoading && m_scopedLoadingStamp == stamp)
            return;
        // Counts are requested only while tab 0 is open.
        detach(reloadScopedCategories(m_tab == 0), kLiveTvFiltersTag);
    } else if (m_tab == 0 && m_groupCounts.isEmpty() && !m_scopedCategories.isEmpty() && !m_scopedLoading &&
               !m_countsLoading) {
        // The categories are up to date but were loaded without counts, for instance while another
        // tab was open, so the reload is repeated with them.
        detach(reloadScopedCategories(true), kLiveTvFiltersTag);
    }
}

// Publishes in two steps, first the categories and then, if asked for, the channel counts, so the
// names do not wait for the counting.
QCoro::Task<> LiveTvViewModel::reloadScopedCategories(bool counts) {
    if (!m_library)
        co_return;
    QPointer<LiveTvViewModel> self(this);
    // Starting a reload makes current() false in older ones still waiting, so their late results
    // are ignored.
    const int generation = ++m_scopedGeneration;
    const QStringList selection = effectiveSources();
    const std::uint64_t stamp = scopedStamp();
    const auto current = [&self, this, generation] {
        return self && m_library && generation == m_scopedGeneration;
    };
    // Takes the categories held in memory. One without a source id is kept under any selection
    // because it cannot be assigned to a source.
    const auto restricted = [this, &selection] {
        QList<IptvCategory> out;
        for (const IptvCategory &c : m_library->live().liveCategories())
            if (selection.isEmpty() || !c.sourceId || selection.contains(*c.sourceId))
                out.append(c);
        return out;
    };
    m_scopedLoading = true;
    // Lets ensureScopedCategories recognize that a reload for the same inputs is already running.
    m_scopedLoadingStamp = stamp;
    if (counts) {
        m_groupCounts.clear();
        m_countsLoading = true;
    }
    emit stateChanged();
    bool failed = false;
    try {
        auto namesTask = m_library->live().liveGroupNames(selection);
        const QStringList names = co_await namesTask;
        if (current()) {
            const QList<IptvCategory> live = m_library->live().liveCategories();
            QList<IptvCategory> list;
            // The stored group names set the order. A name known in memory takes over that
            // category with its id; an unknown one gets a plain entry that uses the name as its
            // id.
            for (const QString &name : names) {
                const auto hit = std::find_if(live.begin(), live.end(),
                                              [&name](const IptvCategory &c) { return c.name == name; });
                if (hit != live.end())
                    list.append(*hit);
                else
                    list.append(
                        IptvCategory{name, name, IptvCategoryKind::live, std::nullopt, std::nullopt, false});
            }
            if (list.isEmpty())
                list = restricted();
            QSet<QString> present;
            for (const IptvCategory &c : list)
                present.insert(c.name);
            // Without a selection, memory adds missing names only if it knows more categories than
            // the list: A, B against A, B, C appends C, while a shorter memory list adds nothing.
            // With a selection, only categories that name a selected source are added.
            if (selection.isEmpty() || list.isEmpty()) {
                const QList<IptvCategory> more = restricted();
                if (more.size() > list.size())
                    for (const IptvCategory &c : more)
                        if (!present.contains(c.name)) {
                            present.insert(c.name);
                            list.append(c);
                        }
            } else {
                for (const IptvCategory &c : live)
                    if (c.sourceId && selection.contains(*c.sourceId) && !present.contains(c.name)) {
                        present.insert(c.name);
                        list.append(c);
                    }
            }
            m_scopedCategories = list;
            m_scopedStamp = stamp;
            m_scopedLoading = false;
            // The selected sources offer no category at all, so the choice becomes an empty id,
            // which is distinct from having no id. Resetting m_channelsStamp keeps pages still in
            // flight from being appended to the old list.
            if (!selection.isEmpty() && list.isEmpty()) {
                if (m_categoryId != QString()) {
                    m_categoryId = QString();
                    m_channelsStamp.reset();
                }
            } else if (m_categoryId && !m_categoryId->isEmpty() &&
                       std::none_of(list.begin(), list.end(),
                                    [this](const IptvCategory &c) { return c.id == *m_categoryId; })) {
                // The chosen category is no longer in scope, so the choice is dropped and the
                // shown list loses its stamp.
                m_categoryId.reset();
                m_channelsStamp.reset();
            }
            update();
            if (counts) {
                auto countsTask = m_library->live().liveGroupCounts(selection);
                const std::vector<LiveGroupCount> records = co_await countsTask;
                // Checked again because another reload may have started during the counting.
                if (current()) {
                    m_groupCounts.clear();
                    for (const LiveGroupCount &r : records)
                        m_groupCounts.insert(r.name, r.count);
                    m_countsLoading = false;
                    emit stateChanged();
                }
            }
        }
    } catch (const std::exception &e) {
        failed = true;
        KivoLog::w(kLiveTvFiltersTag, QStringLiteral("scoped categories failed"),
                   QString::fromUtf8(e.what()));
    }
    // A superseded reload leaves the loading flags to its successor, which clears them here even
    // if it was not asked for counts.
    if (current())
        m_countsLoading = false;
    // A failure while reading either names or counts ends here, with the in-memory categories as
    // the list. Storing the stamp as well keeps ensureScopedCategories from retrying over and over
    // for unchanged inputs.
    if (failed && current()) {
        m_scopedCategories = restricted();
        if (counts)
            m_groupCounts.clear();
        m_scopedStamp = stamp;
        m_scopedLoading = false;
        update();
    }
    if (current() && m_scopedLoading) {
        m_scopedLoading = false;
        emit stateChanged();
    }
}
} // namespace kivo
