// Live channel lists: the memory list, groups, source filters, pages and
// the switch to the live channel database.
#include "providers/library/live/library_live.h"

#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_state.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/iptv/iptv_locale_hints.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"

#include <QMap>
#include <algorithm>

namespace kivo {

namespace {

constexpr qint64 kLocalePageSize = 80;
// When a new listing would exceed this number, all remembered cursors are dropped; the affected
// listings then go on by offset.
constexpr qsizetype kMaxPageCursors = 16;

// Part of the cache keys below, so a change of the lock's filter makes cached lists and groups
// miss. Having no lock gets a stamp of its own.
QString parentalStampOf(const ParentalLockProvider *lock) {
    return lock ? lock->lockFilterStamp() : QStringLiteral("none");
}

// The adult exclusion of the active lock: pending or engaged locks apply
// their hide-adult setting.
bool excludeAdultOf(const ParentalLockProvider *lock) {
    if (!lock)
        return false;
    const ParentalLockProvider::State state = lock->state();
    return state != ParentalLockProvider::State::open && lock->hideSourceAdult();
}

QStringList excludedGroupsOf(const ParentalLockProvider *lock) {
    if (!lock || lock->state() == ParentalLockProvider::State::open)
        return {};
    return lock->hiddenLiveGroupNames();
}

// Names the lock hides go while it is pending or engaged.
bool dropsHiddenGroups(const ParentalLockProvider *lock) {
    return lock && lock->state() != ParentalLockProvider::State::open;
}

QList<IptvCategory> liveKindCategories(const SharedList<IptvCategory> &categories) {
    QList<IptvCategory> out;
    if (!categories)
        return out;
    for (const IptvCategory &category : *categories)
        if (category.kind == IptvCategoryKind::live)
            out.append(category);
    return out;
}

// A single source takes precedence over the allowed list. An empty set means "no restriction" to
// inSourceSet(), so callers must deal with `matchesNothing` before they get here.
QSet<QString> sourceSetOf(const LiveSourceFilter &filter) {
    if (filter.singleId)
        return {*filter.singleId};
    return QSet<QString>(filter.allowedIds.begin(), filter.allowedIds.end());
}

bool inSourceSet(const MediaItem &channel, const QSet<QString> &set) {
    return set.isEmpty() || (channel.sourceId && set.contains(*channel.sourceId));
}

// Holds what shapes a group listing apart from the database content, whose revision is kept beside
// the memo. Allowed sources a and b at revision 3 without a lock give "|a,b|3|none".
QString groupMemoKey(const LiveSourceFilter &filter, int sourcesRevision, const QString &stamp) {
    return filter.singleId.value_or(QString()) + u'|' + filter.allowedIds.join(u',') + u'|' +
           QString::number(sourcesRevision) + u'|' + stamp;
}

// Sorts small keys instead of channels, so lowercasing and the catch-up lookup run once per
// channel rather than on each comparison. Position order means the incoming order and returns at
// once.
void sortChannels(LibraryProvider &library, std::vector<MediaItem> &channels, LiveListingSort order) {
    if (order == LiveListingSort::position || channels.size() < 2)
        return;
    struct Keyed {
        QString title;
        QString group;
        bool catchup = false;
        std::size_t at = 0;
    };
    std::vector<Keyed> keys;
    keys.reserve(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const MediaItem &c = channels[i];
        keys.push_back({c.title.toLower(), c.group.value_or(QString()),
                        order == LiveListingSort::catchupFirst && library.live().liveSupportsCatchup(c), i});
    }
    // Category and catch-up only decide the first level; titles order the rest. The sort is
    // stable, so channels with equal keys keep their incoming order.
    std::stable_sort(keys.begin(), keys.end(), [order](const Keyed &a, const Keyed &b) {
        if (order == LiveListingSort::category && a.group != b.group)
            return a.group < b.group;
        if (order == LiveListingSort::catchupFirst && a.catchup != b.catchup)
            return a.catchup;
        return a.title < b.title;
    });
    std::vector<MediaItem> sorted;
    sorted.reserve(channels.size());
    // Each index occurs in exactly one key, so each channel is moved out once.
    for (const Keyed &k : keys)
        sorted.push_back(std::move(channels[k.at]));
    channels = std::move(sorted);
}

// Listings paged without a search continue after the previous page; the key
// names everything that selects and orders the rows.
std::optional<QString> pageCursorKey(const LivePageQuery &q) {
    // A search has no cursor and is paged by offset alone.
    if (!q.query.value_or(QString()).trimmed().isEmpty())
        return std::nullopt;
    // Sorted so that the same set of hidden groups gives the same key whatever order the lock
    // lists them in.
    QStringList groups = q.excludedGroups;
    groups.sort();
    // The group appears twice on purpose: its text is empty both for no group and for an empty
    // group name, and the has_value() field tells them apart. Any new query field that selects or
    // orders rows belongs here too, or two listings would share a cursor.
    return QStringList{q.allowedSourceIds.join(u','),        q.sourceId.value_or(QString()),
                       q.group.value_or(QString()),          groups.join(u','),
                       QString::number(int(q.excludeAdult)), QString::number(int(q.catchupOnly)),
                       QString::number(q.group.has_value()), QString::number(int(q.catchupFirst)),
                       QString::number(int(q.sort))}
        .join(u'\x1f');
}

// Serves one page from either the database or the memory list. The lock and the source filter are
// settled first, and each can end the call with an empty page before any channel is read.
QCoro::Task<std::vector<MediaItem>> pageBody(LibraryProvider &library, qint64 limit,
                                             LivePageRequest request) {
    ParentalLockProvider *lock = library.parentalLock.data();
    const QList<IptvCategory> liveCats = liveKindCategories(library.categories);
    if (lock)
        lock->syncCategoryNames(liveCats);
    // Until the lock has loaded it cannot say what is hidden, so nothing is listed rather than too
    // much.
    if (lock && !lock->loaded())
        co_return std::vector<MediaItem>{};
    if (lock && request.groupName && lock->isGroupNameHidden(request.groupName))
        co_return std::vector<MediaItem>{};
    const LiveSourceFilter filter =
        library.live().resolveLiveSourceFilter(request.sourceId, request.sourceIds);
    if (filter.matchesNothing)
        co_return std::vector<MediaItem>{};
    // The older-style flag wins over the requested sort, so both branches work with a single
    // order.
    const LiveListingSort order = request.catchupFirst ? LiveListingSort::catchupFirst : request.sort;

    if (library.liveDbActive) {
        LivePageQuery query;
        query.allowedSourceIds = filter.allowedIds;
        query.catchupFirst = request.catchupFirst;
        query.catchupOnly = request.catchupOnly;
        query.excludeAdult = excludeAdultOf(lock);
        query.excludedGroups = excludedGroupsOf(lock);
        query.group = request.groupName;
        query.limit = limit;
        query.offset = request.offset;
        query.query = request.query;
        query.sort = order;
        query.sourceId = filter.singleId;
        const std::optional<QString> cursorKey = pageCursorKey(query);
        // This reference serves only up to the await below; afterwards the map is fetched again,
        // since the library may be gone by then.
        auto &cursors = library.live().state().livePageCursors;
        // Also after writes: the page goes on after the last row's keys, so
        // rows added or removed before it neither repeat nor hide others.
        if (cursorKey && query.offset > 0) {
            const auto it = cursors.constFind(*cursorKey);
            // The cursor is used only if the previous page ended exactly where this one starts.
            // After 80 rows from offset 0, a request at 80 continues from the cursor, while a jump
            // to 160 is read by plain offset.
            if (it != cursors.constEnd() && it->nextOffset == query.offset)
                query.after = it->cursor;
        }
        // Copied because the query is moved into the call and the offset is needed after it.
        const qint64 offset = query.offset;
        QPointer<LibraryProvider> self(&library);
        QCoro::Task<LivePage> paging = library.liveDb().page(std::move(query));
        LivePage page = co_await paging;
        if (!self || library.isDisposed())
            co_return std::vector<MediaItem>{};
        std::vector<LivePageEntry> &rows = page.entries;
        // The next offset counts the rows read, not the rows shown, so channels dropped by the
        // lock below do not shift the position.
        if (cursorKey && page.next) {
            auto &now = library.live().state().livePageCursors;
            // Only a new key can trigger the clearing; moving on within a known listing just
            // replaces its entry.
            if (now.size() >= kMaxPageCursors && !now.contains(*cursorKey))
                now.clear();
            now.insert(*cursorKey, {offset + qint64(rows.size()), std::move(*page.next)});
        }
        // Read again because the library's lock may have been replaced during the await.
        lock = library.parentalLock.data();
        std::vector<MediaItem> out;
        out.reserve(rows.size());
        for (LivePageEntry &row : rows) {
            if (lock && lock->isLiveChannelHidden(row.item))
                continue;
            row.item.title = library.live().officialLiveTitle(row.item);
            // The memory list is empty in this mode, so the variant count and the family's
            // catch-up days cannot be worked out from it later. They are noted here from the row,
            // under the channel id.
            library.live().state().liveVariantCounts.insert(row.item.id, int(row.variantCount));
            library.live().rememberFamilyCatchupDays(row.item.id, row.familyCatchupDays);
            out.push_back(std::move(row.item));
        }
        co_return out;
    }

    // The order of the memory branch matters: source and text filters come before the collapse, so
    // a variant that was filtered out cannot stand for its family. The page is cut last, so
    // offsets count families and not single variants.
    std::vector<MediaItem> channels = library.live().liveChannelsInGroup(request.groupName);
    const QSet<QString> set = sourceSetOf(filter);
    const QString text = request.query.value_or(QString()).trimmed();
    std::vector<MediaItem> kept;
    kept.reserve(channels.size());
    for (MediaItem &c : channels) {
        if (!inSourceSet(c, set))
            continue;
        if (!text.isEmpty() &&
            !IptvSearchQuery::matchesFields(text, {c.title, c.channelName, c.group, c.streamId}))
            continue;
        kept.push_back(std::move(c));
    }
    std::vector<MediaItem> collapsed = library.live().collapseLiveQualities(kept);
    if (request.catchupOnly) {
        std::vector<MediaItem> withCatchup;
        for (MediaItem &c : collapsed) {
            // The variant chosen by the collapse may have no catch-up itself while another member
            // of its family does, so the family is asked as well, and a resolvable catch-up
            // channel also qualifies.
            if (c.catchupDays > 0 || library.live().liveFamilyCatchupDays(c) > 0 ||
                library.live().resolveCatchupChannel(c))
                withCatchup.push_back(std::move(c));
        }
        collapsed = std::move(withCatchup);
    }
    sortChannels(library, collapsed, order);
    const qint64 offset = std::max<qint64>(0, request.offset);
    const qint64 size = qint64(collapsed.size());
    if (offset >= size || limit <= 0)
        co_return std::vector<MediaItem>{};
    // The test above ensures that the range is not empty. With 95 channels, offset 80 and limit
    // 80, the end is 95 and the page holds 15.
    const qint64 end = std::min(size, offset + limit);
    co_return std::vector<MediaItem>(std::make_move_iterator(collapsed.begin() + offset),
                                     std::make_move_iterator(collapsed.begin() + end));
}

// The request is copied into the lambda and again into the parameters of pageBody(), whose
// coroutine frame then owns it across suspensions. The library is held by reference, which is why
// pageBody() watches it through a QPointer.
QCoro::Task<std::vector<MediaItem>> spannedPage(LibraryProvider &library, qint64 limit,
                                                LivePageRequest request) {
    return UiStallWatchdog::span(QStringLiteral("live-page"),
                                 [&library, limit, request] { return pageBody(library, limit, request); });
}

} // namespace

// Returns the same shared list until the catalog, the source visibility or the lock's filter
// changes. The index code compares these lists to detect changes, so handing out a new copy on
// each call would make it discard its work. In database mode the list is empty.
SharedList<MediaItem> LibraryLive::liveChannels() {
    static const SharedList<MediaItem> kEmpty = makeSharedList<MediaItem>();
    if (m_library.liveDbActive)
        return kEmpty;
    const QString stamp = parentalStampOf(m_library.parentalLock.data());
    if (m_state.liveChannelsCache && m_state.liveChannelsCacheSource == m_library.catalog &&
        m_state.liveChannelsCacheStamp == m_library.sourceVisibilityRevision &&
        m_state.liveChannelsCacheParentalKey == stamp)
        return m_state.liveChannelsCache;
    std::vector<MediaItem> visible;
    if (m_library.catalog) {
        for (const MediaItem &item : *m_library.catalog) {
            if (item.kind != MediaKind::live)
                continue;
            const QString sourceId = item.sourceId.value_or(QString());
            // Channels with a blank source id and those of the local source skip the visibility
            // check; others are kept only while their source is visible.
            if (sourceId.trimmed().isEmpty() || sourceId == LibraryStore::kLocalSourceId ||
                m_library.sources().isSourceContentVisible(sourceId))
                visible.push_back(item);
        }
    }
    m_state.liveChannelsCache = makeSharedList(std::move(visible));
    m_state.liveChannelsCacheSource = m_library.catalog;
    m_state.liveChannelsCacheStamp = m_library.sourceVisibilityRevision;
    m_state.liveChannelsCacheParentalKey = stamp;
    // These maps are derived from the old list and mostly carry no key of their own, so replacing
    // the list has to drop them in the same step.
    m_state.liveById = nullptr;
    m_state.liveByIdSource = nullptr;
    m_state.liveByGroupCache.reset();
    m_state.liveFamilyVariants.reset();
    m_state.liveFamilyKeyById.reset();
    return m_state.liveChannelsCache;
}

QList<IptvCategory> LibraryLive::liveCategories() {
    const QList<IptvCategory> live = liveKindCategories(m_library.categories);
    if (!m_library.parentalLock)
        return live;
    // The lock gets the current names before it filters, so its decision is based on this category
    // list.
    m_library.parentalLock->syncCategoryNames(live);
    return m_library.parentalLock->filterLiveCategories(live);
}

// No name, or an empty one, stands for all channels. A named group is matched exactly as the
// channels carry it, without trimming.
std::vector<MediaItem> LibraryLive::liveChannelsInGroup(const std::optional<QString> &groupName) {
    ParentalLockProvider *lock = m_library.parentalLock.data();
    if (lock && groupName && lock->isGroupNameHidden(groupName))
        return {};
    const SharedList<MediaItem> all = liveChannels();
    if (groupName && !groupName->isEmpty()) {
        // Built from the list fetched above. That call must come first, because it clears this
        // cache whenever the list is rebuilt.
        if (!m_state.liveByGroupCache) {
            QHash<QString, QList<MediaItem>> byGroup;
            for (const MediaItem &c : *all)
                byGroup[c.group.value_or(QString())].append(c);
            m_state.liveByGroupCache = std::move(byGroup);
        }
        const QList<MediaItem> members = m_state.liveByGroupCache->value(*groupName);
        return std::vector<MediaItem>(members.begin(), members.end());
    }
    if (!lock || lock->state() == ParentalLockProvider::State::open)
        return *all;
    std::vector<MediaItem> out;
    // A lock that is not open and has not loaded yet yields no channels, as in pageBody().
    if (!lock->loaded())
        return out;
    for (const MediaItem &c : *all)
        if (!lock->isLiveChannelHidden(c))
            out.push_back(c);
    return out;
}

QStringList LibraryLive::liveAllowedSourceIds() const {
    QStringList ids;
    if (!m_library.sources().list())
        return ids;
    for (const IptvSource &source : *m_library.sources().list()) {
        if (source.enabled &&
            !(m_library.parentalLock && m_library.parentalLock->isSourceIdHidden(source.id)))
            ids.append(source.id);
    }
    return ids;
}

// Turns the requested ids into the filter that paging and group listings use. The list of ids
// takes precedence over the single id, and with neither the filter covers all allowed sources. If
// ids were requested but none is usable, it matches nothing instead of widening to everything.
LiveSourceFilter LibraryLive::resolveLiveSourceFilter(const std::optional<QString> &sourceId,
                                                      const QStringList &sourceIds) const {
    QStringList requested;
    for (const QString &id : sourceIds) {
        const QString trimmed = id.trimmed();
        // Trimming and removing repeats matters for the count below: "a" and " a " are one source
        // and take the single-source path.
        if (!trimmed.isEmpty() && !requested.contains(trimmed))
            requested.append(trimmed);
    }
    if (requested.isEmpty() && sourceId && !sourceId->trimmed().isEmpty())
        requested.append(sourceId->trimmed());
    const QStringList allowed = liveAllowedSourceIds();
    LiveSourceFilter filter;
    if (requested.isEmpty()) {
        filter.allowedIds = allowed;
        filter.matchesNothing = allowed.isEmpty();
        return filter;
    }
    QStringList kept;
    for (const QString &id : requested) {
        const IptvSource *source = m_library.sources().sourceById(id);
        if (source && source->enabled && m_library.sources().isSourceContentVisible(id))
            kept.append(id);
    }
    // One remaining source is set as `singleId`; the allowed list goes along for the database
    // query, which receives both.
    if (kept.size() == 1) {
        filter.allowedIds = allowed;
        filter.singleId = kept.front();
        return filter;
    }
    // With a, b and c requested, c disabled and b not in the allowed list, `kept` is a and b, and
    // the filter ends up with a alone in `allowedIds`.
    QStringList both;
    for (const QString &id : kept)
        if (allowed.contains(id))
            both.append(id);
    if (kept.size() > 1 && !both.isEmpty()) {
        filter.allowedIds = both;
        return filter;
    }
    filter.matchesNothing = true;
    return filter;
}

QCoro::Task<std::vector<MediaItem>> LibraryLive::pageLiveChannels(qint64 limit, LivePageRequest request) {
    return spannedPage(m_library, limit, std::move(request));
}

// Walks the groups in locale order and returns one slice of the distinct channels found. The
// offset counts across groups, so each call starts again at the best group and skips forward: with
// offset 100 and 90 distinct channels in the first group, 10 more are skipped in the next.
QCoro::Task<std::vector<MediaItem>> LibraryLive::pageLocaleLiveChannels(qint64 limit, ContentLocale locale,
                                                                        qint64 offset,
                                                                        std::optional<QString> query,
                                                                        QStringList sourceIds) {
    std::vector<MediaItem> out;
    if (limit <= 0)
        co_return out;
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<QStringList> naming = liveGroupNames(sourceIds);
    const QStringList names = co_await naming;
    if (!self || m_library.isDisposed())
        co_return out;
    const QStringList ranked = IptvLocaleHints::rankGroups(names, locale);
    QSet<QString> seen;
    qint64 toSkip = std::max<qint64>(0, offset);
    for (const QString &group : ranked) {
        // Steps by the page size and not by the number of channels received, since offsets refer
        // to positions in the group's listing.
        for (qint64 at = 0;; at += kLocalePageSize) {
            LivePageRequest request;
            request.offset = at;
            request.groupName = group;
            request.query = query;
            request.sourceIds = sourceIds;
            QCoro::Task<std::vector<MediaItem>> paging =
                spannedPage(m_library, kLocalePageSize, std::move(request));
            std::vector<MediaItem> page = co_await paging;
            if (!self || m_library.isDisposed())
                co_return out;
            for (MediaItem &channel : page) {
                // Repeats are dropped before the skip count is touched. A channel listed in two
                // groups would otherwise use up the offset twice and shift the slice between
                // calls.
                if (seen.contains(channel.id))
                    continue;
                seen.insert(channel.id);
                if (toSkip > 0) {
                    --toSkip;
                    continue;
                }
                out.push_back(std::move(channel));
                if (qint64(out.size()) >= limit)
                    co_return out;
            }
            // A group of exactly 80 channels costs one more read, which comes back empty and ends
            // it.
            if (qint64(page.size()) < kLocalePageSize)
                break;
        }
    }
    co_return out;
}

// In memory mode the names are taken from the group counts, so both listings agree. In database
// mode the answer is memoised by filter, source visibility, lock stamp and database revision.
QCoro::Task<QStringList> LibraryLive::liveGroupNames(QStringList sourceIds) {
    if (!m_library.liveDbActive) {
        QCoro::Task<std::vector<LiveGroupCount>> counting = liveGroupCounts(sourceIds);
        const std::vector<LiveGroupCount> counts = co_await counting;
        QStringList names;
        for (const LiveGroupCount &c : counts)
            names.append(c.name);
        co_return names;
    }
    const LiveSourceFilter filter = resolveLiveSourceFilter(std::nullopt, sourceIds);
    if (filter.matchesNothing)
        co_return QStringList{};
    if (m_library.parentalLock)
        m_library.parentalLock->syncCategoryNames(liveKindCategories(m_library.categories));
    const QString key = groupMemoKey(filter, m_library.sourceVisibilityRevision,
                                     parentalStampOf(m_library.parentalLock.data()));
    // A copy: co_return of a named lvalue moves from it.
    if (m_state.liveGroupNamesCache && m_state.liveGroupNamesKey == key &&
        m_state.liveGroupNamesStamp == m_library.liveDbRevision)
        co_return QStringList(*m_state.liveGroupNamesCache);
    // The revision the answer is read at: a change during the read leaves the memo stale.
    const int revision = m_library.liveDbRevision;
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<QStringList> reading = m_library.liveDb().listGroupNames(
        filter.allowedIds, excludeAdultOf(m_library.parentalLock.data()), filter.singleId);
    QStringList names = co_await reading;
    if (!self || m_library.isDisposed())
        co_return names;
    // The lock is looked up after the await, so names are removed according to the lock in force
    // now. The memo holds the list with these names already taken out.
    if (ParentalLockProvider *lock = m_library.parentalLock.data(); dropsHiddenGroups(lock))
        names.removeIf([lock](const QString &name) { return lock->isGroupNameHidden(name); });
    m_state.liveGroupNamesCache = names;
    m_state.liveGroupNamesKey = key;
    m_state.liveGroupNamesStamp = revision;
    co_return names;
}

// Counts single channels in memory mode, before any collapse of variants. Database mode reads the
// counts from the database and memoises them with the same kind of key as liveGroupNames().
QCoro::Task<std::vector<LiveGroupCount>> LibraryLive::liveGroupCounts(QStringList sourceIds) {
    const LiveSourceFilter filter = resolveLiveSourceFilter(std::nullopt, sourceIds);
    if (filter.matchesNothing)
        co_return std::vector<LiveGroupCount>{};
    ParentalLockProvider *lock = m_library.parentalLock.data();
    if (!m_library.liveDbActive) {
        const QSet<QString> set = sourceSetOf(filter);
        // The map keeps names in case-sensitive order. The stable sort below then orders them
        // without regard to case, so "News" and "news" stay separate groups with a fixed order
        // between them.
        QMap<QString, qint64> byGroup;
        for (const MediaItem &c : *liveChannels()) {
            if (!inSourceSet(c, set) || (lock && lock->isLiveChannelHidden(c)))
                continue;
            // Names that differ only in surrounding spaces are counted as one group, and channels
            // without a group name are not counted.
            const QString group = c.group.value_or(QString()).trimmed();
            if (!group.isEmpty())
                ++byGroup[group];
        }
        std::vector<LiveGroupCount> counts;
        for (auto it = byGroup.cbegin(); it != byGroup.cend(); ++it)
            counts.push_back({it.value(), it.key()});
        std::stable_sort(counts.begin(), counts.end(), [](const LiveGroupCount &a, const LiveGroupCount &b) {
            return a.name.toLower() < b.name.toLower();
        });
        co_return counts;
    }
    if (lock)
        lock->syncCategoryNames(liveKindCategories(m_library.categories));
    const QString key = groupMemoKey(filter, m_library.sourceVisibilityRevision, parentalStampOf(lock));
    if (m_state.liveGroupCountsCache && m_state.liveGroupCountsKey == key &&
        m_state.liveGroupCountsStamp == m_library.liveDbRevision)
        co_return std::vector<LiveGroupCount>(*m_state.liveGroupCountsCache);
    // Taken before the read starts: if the database changes meanwhile, the stored stamp is already
    // behind and the next call reads again.
    const int revision = m_library.liveDbRevision;
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<std::vector<LiveGroupCount>> reading =
        m_library.liveDb().listGroupCounts(filter.allowedIds, excludeAdultOf(lock), filter.singleId);
    std::vector<LiveGroupCount> counts = co_await reading;
    if (!self || m_library.isDisposed())
        co_return counts;
    if (ParentalLockProvider *now = m_library.parentalLock.data(); dropsHiddenGroups(now))
        std::erase_if(counts, [now](const LiveGroupCount &c) { return now->isGroupNameHidden(c.name); });
    m_state.liveGroupCountsCache = counts;
    m_state.liveGroupCountsKey = key;
    m_state.liveGroupCountsStamp = revision;
    co_return counts;
}

// Switches to the database mode. With channels it migrates them first, along with the guide names
// and preferred streams; with none it switches only if the database already holds listings, so an
// empty database never replaces the memory list.
QCoro::Task<> LibraryLive::enableLiveDbFromChannels(std::vector<MediaItem> channels) {
    QPointer<LibraryProvider> self(&m_library);
    if (channels.empty()) {
        QCoro::Task<bool> checking = m_library.liveDb().hasListings();
        const bool listed = co_await checking;
        if (!self || m_library.isDisposed() || !listed)
            co_return;
    } else {
        QCoro::Task<> migrating = m_library.liveDb().migrateFromMediaItems(
            std::move(channels), m_library.state().epgChannelNames,
            preferredStreamsFrom(m_library.state().preferredLiveQualities));
        co_await migrating;
        if (!self || m_library.isDisposed())
            co_return;
    }
    // Set only after the migration has finished, so readers use the memory list until the database
    // can answer. An exception from the migration leaves the mode unchanged.
    m_library.liveDbActive = true;
    // Lets go of the memory list held here, which database mode no longer reads.
    m_state.liveChannelsCache = makeSharedList<MediaItem>();
    m_state.liveChannelsCacheSource = m_library.catalog;
    // Makes group names and counts memoised under an earlier revision miss.
    ++m_library.liveDbRevision;
    QCoro::Task<> refreshing = refreshLiveDbSourceIds();
    co_await refreshing;
}

// Outside database mode the set is emptied. If the read throws a standard exception, the ids known
// before stay in use and a warning is logged.
QCoro::Task<> LibraryLive::refreshLiveDbSourceIds() {
    if (!m_library.liveDbActive) {
        m_library.liveSourceIds.clear();
        co_return;
    }
    QPointer<LibraryProvider> self(&m_library);
    try {
        QCoro::Task<QSet<QString>> listing = m_library.liveDb().listSourceIds();
        QSet<QString> ids = co_await listing;
        if (self && !m_library.isDisposed())
            m_library.liveSourceIds = std::move(ids);
    } catch (const std::exception &e) {
        KivoLog::w(QStringLiteral("live"), QStringLiteral("live source ids kept"),
                   QString::fromUtf8(e.what()));
    }
}

// Drops what was computed under the former lock or source state: group memos, the on-now cache,
// the memory list with its derived maps, the catch-up days and the home shelves. The live index,
// the page cursors and the session quality choices are left alone.
void LibraryLive::invalidateParentalLiveCaches() {
    LibraryState &s = m_library.state();
    m_state.liveGroupNamesCache.reset();
    m_state.liveGroupNamesKey.reset();
    m_state.liveGroupNamesStamp = -1;
    m_state.liveGroupCountsCache.reset();
    m_state.liveGroupCountsKey.reset();
    m_state.liveGroupCountsStamp = -1;
    s.onNowCache.reset();
    s.onNowCacheKey.reset();
    m_state.liveByGroupCache.reset();
    m_state.liveChannelsCache = nullptr;
    m_state.liveChannelsCacheSource = nullptr;
    m_state.liveChannelsCacheStamp = -1;
    m_state.liveChannelsCacheParentalKey.reset();
    m_state.liveById = nullptr;
    m_state.liveByIdSource = nullptr;
    m_state.liveFamilyVariants.reset();
    m_state.liveFamilyKeyById.reset();
    m_state.familyCatchupDays.clear();
    m_library.home().invalidateHomeShelfCaches();
}

// The library is the context object, so the connection ends with it. The lambda also captures this
// object, which therefore has to live as long as the library can emit the signal. Pins are
// reloaded only when the sync touched channels.
LibraryLive::LibraryLive(LibraryProvider &library) : m_library(library), m_pins(library, *this) {
    QObject::connect(&library, &LibraryProvider::syncedSectionsReloaded, &library,
                     [this](const QStringList &, bool, bool, bool channelsTouched) {
                         if (channelsTouched)
                             detach(m_pins.reloadPinnedLiveChannels(), QStringLiteral("live"));
                     });
}

void LibraryLive::forgetSource(const QString &sourceId) {
    // The bar ends the source id within the family key. Without it, forgetting "src1" would also
    // remove the session choices of "src10".
    const QString prefix = sourceId + QLatin1Char('|');
    m_state.sessionLiveQualities.removeIf(
        [&prefix](const QPair<QString, QString> &entry) { return entry.first.startsWith(prefix); });
    m_state.liveIndex.reset();
    // Lets the next ensureLiveIndex() look at the stored index again; its fingerprint check
    // rejects one that no longer fits the remaining channels.
    m_state.liveIndexLoadAttempted = false;
    m_state.liveChannelsCache.reset();
    invalidateParentalLiveCaches();
}

} // namespace kivo
