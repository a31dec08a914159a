// On-demand categories: the merged and cached lists, the per-source checks,
// the category fetch with its shared runs and network slots, and the
// loading state of the catalogue.
#include "providers/library/vod/library_vod_categories.h"

#include "compat/detach.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "core/stable_hash.h"
#include "models/iptv_source.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_log_tags.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_browse.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "services/background/completion.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/vod_grouping.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/parental/parental_lock_provider.h"
#include "sync_worker/sync_scheduler_state.h"

#include <QPointer>
#include <algorithm>

namespace kivo {

namespace {

QString categoryKindName(IptvCategoryKind kind) {
    return QString(kIptvCategoryKindNames.name(kind));
}

// Series takes only the series record itself. Films take on-demand, local and network items, but
// not those that are episodes, which would otherwise put a series' group among the film
// categories.
bool fitsCategoryKind(const MediaItem &item, bool series) {
    if (series)
        return item.kind == MediaKind::series;
    return (item.kind == MediaKind::vod || item.kind == MediaKind::local ||
            item.kind == MediaKind::network) &&
           !item.isEpisode();
}

QString categoryHayTitle(const MediaItem &item) {
    return VodGrouping::displayTitle(item);
}

// Names in code-unit order, so lists built from sets come out the same each time.
QStringList sortedGroupNames(const QSet<QString> &names) {
    QStringList out(names.cbegin(), names.cend());
    out.sort();
    return out;
}

} // namespace

// Display names by lower-cased trimmed key, in the order first seen; a name
// is adult only while every title seen for it is.
class LibraryVodCategories::GroupNames {
public:
    // The first spelling seen is the one shown, and blank names are dropped. "Drama" from an adult
    // title followed by " drama " from one that is not gives a single "Drama" that is not adult.
    void add(const std::optional<QString> &name, bool adult) {
        const QString trimmed = name.value_or(QString()).trimmed();
        if (trimmed.isEmpty())
            return;
        const QString key = trimmed.toLower();
        if (const auto at = m_index.constFind(key); at != m_index.constEnd()) {
            m_names[*at].adult = m_names[*at].adult && adult;
            return;
        }
        // The position is read before the append, so it is the index the new entry is about to
        // get.
        m_index.insert(key, m_names.size());
        m_names.append(GroupName{trimmed, adult});
    }
    const QList<GroupName> &names() const { return m_names; }

private:
    // Lower-cased name to position in m_names. The positions stay right because entries are only
    // appended.
    QHash<QString, qsizetype> m_index;
    QList<GroupName> m_names;
};

LibraryVodCategories::LibraryVodCategories(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod) {}

LibraryVodCategories::~LibraryVodCategories() {
    // Waiters of a slot or a fetch resume into a part that is gone otherwise.
    for (const std::shared_ptr<Completion> &waiter : m_slotWaiters)
        waiter->fail(std::make_exception_ptr(UserFacingError(QStringLiteral("Library closed"))));
    m_slotWaiters.clear();
}

// Makes a category for a group that is known only by name. The kind is part of the id, so a film
// group and a series group called "Drama" stay apart, and the prefix is what isGroupCategory
// recognises. No source id is set.
IptvCategory LibraryVodCategories::groupCategory(const QString &name, IptvCategoryKind kind) {
    IptvCategory category;
    category.id = kGroupCategoryPrefix + categoryKindName(kind) + u':' + name;
    category.name = name;
    category.kind = kind;
    return category;
}

bool LibraryVodCategories::isGroupCategory(const IptvCategory &category) {
    return category.id.startsWith(kGroupCategoryPrefix);
}

// Tells which sources can be asked for the titles of one category. An xtream source needs its
// on-demand switch as well; for a stalker source being enabled is enough.
bool LibraryVodCategories::isPortalSource(const IptvSource &source) {
    return source.enabled && ((source.type == IptvSourceType::xtream && source.vodEnabled) ||
                              source.type == IptvSourceType::stalker);
}

// Without a lock, or with the lock open, nothing is hidden. Otherwise it depends on the lock's
// setting for adult titles.
bool LibraryVodCategories::lockHidesAdult() const {
    const ParentalLockProvider *lock = m_library.parentalLock.data();
    return lock && lock->state() != ParentalLockProvider::State::open && lock->hideSourceAdult();
}

// ---- Category lists

QList<IptvCategory> LibraryVodCategories::vodCategories() {
    // The cached list is shared and is filtered by the lock at each call, on a copy, so the filter
    // does not change what is cached.
    ensureOnDemandCategoriesCache();
    const SharedList<IptvCategory> &list = m_library.state().vodCategoriesCache;
    const QList<IptvCategory> all =
        list ? QList<IptvCategory>(list->cbegin(), list->cend()) : QList<IptvCategory>();
    return m_library.parentalLock ? m_library.parentalLock->filterCategories(all) : all;
}

QList<IptvCategory> LibraryVodCategories::seriesCategories() {
    ensureOnDemandCategoriesCache();
    const SharedList<IptvCategory> &list = m_library.state().seriesCategoriesCache;
    const QList<IptvCategory> all =
        list ? QList<IptvCategory>(list->cbegin(), list->cend()) : QList<IptvCategory>();
    return m_library.parentalLock ? m_library.parentalLock->filterCategories(all) : all;
}

// Both lists are built together and share one stamp. They are reused until one of the inputs
// behind the stamp moves, so a new input to the lists has to be added to
// onDemandCategoriesStampNow as well, or the lists would go stale.
void LibraryVodCategories::ensureOnDemandCategoriesCache() {
    LibraryState &st = m_library.state();
    const std::int64_t stamp = onDemandCategoriesStampNow();
    if (st.vodCategoriesCache && st.seriesCategoriesCache && st.onDemandCategoriesStamp == stamp)
        return;
    const QList<IptvCategory> films = unifiedOnDemandCategories(IptvCategoryKind::vod);
    const QList<IptvCategory> series = unifiedOnDemandCategories(IptvCategoryKind::series);
    st.vodCategoriesCache =
        makeSharedList<IptvCategory>(std::vector<IptvCategory>(films.cbegin(), films.cend()));
    st.seriesCategoriesCache =
        makeSharedList<IptvCategory>(std::vector<IptvCategory>(series.cbegin(), series.cend()));
    // Reading the adult-free groups may have moved the stamp.
    st.onDemandCategoriesStamp = onDemandCategoriesStampNow();
}

// Hashes what the category lists are built from: revisions, list sizes, the address of the source
// list, the lock's filter and the count of adult-free reads. The order of the calls is part of the
// value. Catalogue and categories count by size only, so replacing one entry by another does not
// move the stamp by itself.
std::int64_t LibraryVodCategories::onDemandCategoriesStampNow() const {
    const LibraryVodState &vs = m_vod.state();
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(vs.cacheRevision));
    h.addUInt64(m_library.catalog ? m_library.catalog->size() : 0);
    h.addUInt64(m_library.categories ? m_library.categories->size() : 0);
    h.addUInt64(std::uint64_t(reinterpret_cast<std::uintptr_t>(m_library.sources().list().get())));
    h.addUInt64(std::uint64_t(m_library.sourceVisibilityRevision));
    // One is added so that an index built at revision 0 differs from having no index, which gives
    // 0.
    h.addUInt64(vs.groupIndex && vs.groupIndexRevision ? std::uint64_t(*vs.groupIndexRevision) + 1 : 0);
    h.addUInt64(std::uint64_t(vs.groupCacheRevision));
    h.addUInt64(vs.dbActive ? 1 : 0);
    h.addUInt64(std::uint64_t(m_adultFreeReads));
    h.add(QStringView(m_library.parentalLock ? m_library.parentalLock->lockFilterStamp()
                                             : QStringLiteral("none")));
    // Clears the top bit, so the stamp is not negative as a signed number.
    return std::int64_t(h.value & 0x7fffffffffffffffULL);
}

// Answers from memory or not at all. If the groups were read for the current revision they are
// returned; otherwise a read is started in the background, unless one is running, and the caller
// gets null and has to do without database names for now.
const QHash<QString, QSet<QString>> *LibraryVodCategories::adultFreeDbGroups(bool series) {
    const int revision = m_vod.state().groupCacheRevision;
    if (m_adultFreeRevision == revision)
        return series ? &m_adultFreeSeriesGroups : &m_adultFreeFilmGroups;
    if (!m_adultFreeReading)
        detach(readAdultFreeDbGroups(revision), kVodTag);
    return nullptr;
}

QCoro::Task<> LibraryVodCategories::readAdultFreeDbGroups(int revision) {
    // Set before the first await, so that further calls in the meantime do not start a second
    // read.
    m_adultFreeReading = true;
    QPointer<LibraryProvider> self(&m_library);
    QHash<QString, QSet<QString>> films;
    QHash<QString, QSet<QString>> series;
    bool read = false;
    try {
        QCoro::Task<QHash<QString, QSet<QString>>> readingFilms =
            m_library.vodDb().listGroupsBySource(true, false);
        films = co_await readingFilms;
        if (gone(self))
            co_return;
        QCoro::Task<QHash<QString, QSet<QString>>> readingSeries =
            m_library.vodDb().listGroupsBySource(true, true);
        series = co_await readingSeries;
        read = true;
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kVodTag, QStringLiteral("category groups read failed"), errorText(e));
    }
    // The flag is cleared after a failure too. The stored revision stays old in that case, so the
    // next call to adultFreeDbGroups tries again.
    if (gone(self))
        co_return;
    m_adultFreeReading = false;
    if (!read)
        co_return;
    m_adultFreeFilmGroups = std::move(films);
    m_adultFreeSeriesGroups = std::move(series);
    // This is the revision the read started from. If the groups changed while it ran, the next
    // call sees the difference and reads once more.
    m_adultFreeRevision = revision;
    // The count is part of the category stamp, so the lists built without these names are rebuilt
    // when the listeners ask again.
    ++m_adultFreeReads;
    m_library.notifyListeners();
}

// Gathers names from the database, the group index or the cache, and the catalogue. The order
// decides the spelling shown, because GroupNames keeps the first one.
void LibraryVodCategories::collectGroupNames(IptvCategoryKind kind, GroupNames &names) {
    const bool series = kind == IptvCategoryKind::series;
    const LibraryVodIndex &index = m_vod.index();
    const LibraryVodState &vs = m_vod.state();
    auto counts = [&index](const MediaItem &item) { return index.isSourceVodContentVisible(item.sourceId); };

    // The database's names; while the lock hides adult titles only names
    // with titles that are not adult, once those are read.
    const QHash<QString, QSet<QString>> *dbGroups = nullptr;
    // While the adult-free groups are still being read this stays null, and the names then come
    // from memory alone. That leaves names out for a moment rather than showing one the lock
    // should hide.
    if (vs.dbActive)
        dbGroups = lockHidesAdult() ? adultFreeDbGroups(series)
                                    : (series ? &vs.seriesGroupsBySource : &vs.movieGroupsBySource);
    // Sources are taken in the order of the library's list, so the spelling of an earlier source
    // wins. Database names are added as not adult, which also clears the mark for titles of the
    // same name that follow.
    if (dbGroups)
        for (const IptvSource &source : *m_library.sources().list()) {
            if (!index.isSourceVodContentVisible(source.id))
                continue;
            if (const auto at = dbGroups->constFind(source.id); at != dbGroups->constEnd())
                for (const QString &name : sortedGroupNames(*at))
                    names.add(name, false);
        }

    const bool indexCurrent = vs.groupIndex && vs.groupIndexRevision == vs.cacheRevision;
    if (indexCurrent) {
        for (const auto &[group, items] : vs.groupIndex->entries()) {
            const MediaItem *first = nullptr;
            // Assumed adult until a visible title of the right kind proves otherwise; the scan
            // ends at that title. Two adult titles and one that is not make the group not adult.
            bool adult = true;
            for (const MediaItem &item : items) {
                if (!fitsCategoryKind(item, series))
                    continue;
                if (!first)
                    first = &item;
                if (counts(item) && !item.isAdult) {
                    adult = false;
                    break;
                }
            }
            if (first && counts(*first))
                names.add(group, adult);
        }
    }
    if (m_library.catalog)
        for (const MediaItem &item : *m_library.catalog)
            if (fitsCategoryKind(item, series) && counts(item))
                names.add(item.group, item.isAdult);
    // The cache is walked title by title only when the index is out of date, since a current index
    // already holds its groups.
    if (!indexCurrent)
        for (const MediaItem &item : vs.cache.items())
            if (fitsCategoryKind(item, series) && counts(item))
                names.add(item.group, item.isAdult);

    // A second pass over the database reaches sources that are not in the library's list. Names
    // added before are met again here without effect. The ids are sorted because the order of a
    // hash is not fixed.
    if (dbGroups) {
        QStringList sources;
        for (auto at = dbGroups->constBegin(); at != dbGroups->constEnd(); ++at)
            sources.append(at.key());
        sources.sort();
        for (const QString &sourceId : std::as_const(sources)) {
            if (!index.isSourceVodContentVisible(sourceId))
                continue;
            for (const QString &name : sortedGroupNames(dbGroups->value(sourceId)))
                names.add(name, false);
        }
    }
}

QList<IptvCategory> LibraryVodCategories::unifiedOnDemandCategories(IptvCategoryKind kind) {
    QList<IptvCategory> out;
    QSet<QString> keys;
    const SharedList<IptvSource> &sources = m_library.sources().list();
    const bool anyPortal = sources && std::any_of(sources->cbegin(), sources->cend(),
                                                  [](const IptvSource &s) { return isPortalSource(s); });
    // The portals' own categories go first, because they carry the id and source needed to fetch
    // their titles. A group of the same name found later is dropped in their favour. Without a
    // portal source the stored categories are left out.
    if (anyPortal && m_library.categories)
        for (const IptvCategory &category : *m_library.categories) {
            if (category.kind != kind)
                continue;
            if (category.sourceId && !category.sourceId->isEmpty() &&
                !m_vod.index().isSourceVodContentVisible(category.sourceId))
                continue;
            const QString key = category.name.trimmed().toLower();
            // Names are compared trimmed and in lower case, so " Action" and "action" from two
            // portals become one entry, the first, with the first one's source id.
            if (key.isEmpty() || keys.contains(key))
                continue;
            keys.insert(key);
            out.append(category);
        }
    GroupNames names;
    collectGroupNames(kind, names);
    for (const GroupName &group : names.names()) {
        const QString key = group.name.toLower();
        if (keys.contains(key))
            continue;
        keys.insert(key);
        // A name that no portal category covers gets a made-up category. It is marked adult only
        // if the titles seen for it were.
        IptvCategory category = groupCategory(group.name, kind);
        category.isAdult = group.adult;
        out.append(std::move(category));
    }
    std::stable_sort(out.begin(), out.end(), [](const IptvCategory &a, const IptvCategory &b) {
        return a.name.toLower() < b.name.toLower();
    });
    return out;
}

bool LibraryVodCategories::onDemandCategoryMatchesSource(const IptvCategory &category, bool series,
                                                         const QString &sourceKey) {
    if (category.sourceId && !category.sourceId->isEmpty() && *category.sourceId == sourceKey)
        return true;
    // A merged category carries the source id of just one portal, so a different id does not
    // settle the question; the source may still hold titles under the same name.
    return hasOnDemandInGroup(category.name, series, sourceKey);
}

bool LibraryVodCategories::hasOnDemandInGroup(const QString &group, bool series, const QString &sourceKey) {
    if (group.isEmpty() || sourceKey.isEmpty())
        return false;
    const LibraryVodState &vs = m_vod.state();
    // Without the database one visible title is enough, so a sample of one is taken. With it, the
    // names already held per source answer, and no query is made.
    if (!vs.dbActive) {
        VodSampleOptions options;
        options.series = series;
        options.sourceKey = sourceKey;
        return !m_vod.browse().vodShelfSample(group, 1, options).empty();
    }
    const QHash<QString, QSet<QString>> &bySource = series ? vs.seriesGroupsBySource : vs.movieGroupsBySource;
    const auto at = bySource.constFind(sourceKey);
    return at != bySource.constEnd() && at->contains(group);
}

// ---- Category rows

QCoro::Task<> LibraryVodCategories::ensureVodCategoryAvailable(IptvCategory category) {
    // Makes sure a category has something to show, in steps of rising cost: load from disk, index
    // the memory, look for one title, and only then ask the portal. Other kinds of category are
    // left alone.
    if (category.kind != IptvCategoryKind::vod && category.kind != IptvCategoryKind::series)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    // The state read below, above all whether the database is in use, is settled by this load, so
    // it has to finish first.
    co_await m_vod.ensureVodDiskHydrated();
    if (gone(self))
        co_return;
    if (!m_vod.state().dbActive) {
        co_await ensureVodGroupIndex();
        if (gone(self))
            co_return;
    }
    VodSampleOptions options;
    options.series = category.kind == IptvCategoryKind::series;
    QCoro::Task<std::vector<MediaItem>> sampling =
        m_vod.browse().vodShelfSampleAsync(category.name, 1, options);
    const std::vector<MediaItem> sample = co_await sampling;
    if (gone(self) || !sample.empty())
        co_return;
    // A made-up group has no portal category behind it that could be requested. During a manual
    // sync, or while the scheduler says the catalogue is being written, the fetch is skipped too,
    // because it would store rows of its own at the same time.
    if (isGroupCategory(category) || !m_library.sources().status().state().manualSyncFocusHolds.isEmpty())
        co_return;
    if (const SyncSchedulerState *scheduler = m_library.syncScheduler();
        scheduler && scheduler->isCatalogWriterBusy())
        co_return;
    QCoro::Task<> fetching = fetchVodCategoryRows(std::move(category));
    co_await fetching;
}

QCoro::Task<> LibraryVodCategories::fetchVodCategoryRows(IptvCategory category) {
    const QString wanted = category.sourceId.value_or(QString());
    std::optional<IptvSource> source;
    // With a source id only that portal will do; without one the first portal in the list is used.
    // If none fits, the call ends quietly.
    for (const IptvSource &candidate : *m_library.sources().list())
        if (isPortalSource(candidate) && (wanted.isEmpty() || candidate.id == wanted)) {
            source = candidate;
            break;
        }
    if (!source)
        co_return;
    // Source, kind and category id together name a fetch, so equal category ids for films and
    // series, or at two portals, do not share a run.
    const QString key = source->id + u'|' + categoryKindName(category.kind) + u'|' + category.id;
    if (const auto running = m_fetches.constFind(key); running != m_fetches.constEnd()) {
        // The local copy keeps the completion alive while waiting, as the run that owns it removes
        // it from the map before it ends.
        const std::shared_ptr<Completion> joined = *running;
        co_await joined->wait();
        co_return;
    }
    auto done = std::make_shared<Completion>();
    // Entered before the first await, so that a second request arriving during the fetch finds it
    // and joins.
    m_fetches.insert(key, done);
    QPointer<LibraryProvider> self(&m_library);
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = runVodCategoryFetch(std::move(*source), std::move(category));
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // The entry is removed before the waiters are woken; a waiter that asks again at once then
    // starts a new fetch instead of joining a finished one.
    if (!gone(self) && m_fetches.value(key) == done)
        m_fetches.remove(key);
    if (failure) {
        // Joined callers get the error through the completion, the caller that started the run
        // through the rethrow.
        done->fail(failure);
        std::rethrow_exception(failure);
    }
    done->complete();
}

QCoro::Task<> LibraryVodCategories::runVodCategoryFetch(IptvSource source, IptvCategory category) {
    // Awaited outside the try on purpose: if the wait ends in an error no slot was obtained, and
    // the release further down must not run.
    co_await acquireVodCategoryNetworkSlot();
    QPointer<LibraryProvider> self(&m_library);
    if (gone(self))
        co_return;
    std::exception_ptr failure;
    try {
        QList<MediaItem> titles;
        if (source.type == IptvSourceType::stalker) {
            std::shared_ptr<StalkerClient> client = m_library.network().stalker();
            if (!client)
                throw UserFacingError(QStringLiteral("Category unavailable"));
            // The lambda holds the client by shared pointer and source and category by value, so
            // the request does not depend on this frame's references.
            QCoro::Task<QList<MediaItem>> loading = m_library.runUserFacing([client, source, category]() {
                return client->loadCategoryStreams(source, category, WorkPriority::interactive);
            });
            titles = co_await loading;
        } else {
            std::shared_ptr<XtreamClient> client = m_library.network().xtream();
            if (!client)
                throw UserFacingError(QStringLiteral("Category unavailable"));
            QCoro::Task<QList<MediaItem>> loading = m_library.runUserFacing([client, source, category]() {
                return client->loadCategoryStreams(source, category, WorkPriority::interactive);
            });
            titles = co_await loading;
        }
        if (gone(self))
            co_return;
        bool stored = false;
        // Titles go to the database when it is in use, and also when a category is too large for
        // memory, in which case the database is switched on first.
        if (m_vod.state().dbActive || titles.size() > kInMemoryMax) {
            if (!m_vod.state().dbActive) {
                QCoro::Task<> enabling = m_vod.enableVodDb(QStringLiteral("category-load"));
                co_await enabling;
                if (gone(self))
                    co_return;
            }
            // A database that cannot be opened leaves the titles to memory.
            if (m_vod.state().dbActive) {
                QCoro::Task<> storing = storeInDatabase(source, category, titles);
                co_await storing;
                stored = true;
            }
        }
        if (gone(self))
            co_return;
        if (!stored) {
            QCoro::Task<> storing = storeInMemory(category, std::move(titles));
            co_await storing;
        }
        if (gone(self))
            co_return;
        m_library.notifyPierceQuiet();
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, since the error is held back until the slot is
    // returned. A slot that was kept would block later fetches for good.
    if (!gone(self))
        releaseVodCategoryNetworkSlot();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> LibraryVodCategories::storeInDatabase(IptvSource source, IptvCategory category,
                                                    QList<MediaItem> titles) {
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<> writing = m_library.vodDb().upsertSourceGroupVod(
        category.name, std::vector<MediaItem>(titles.cbegin(), titles.cend()), source.id);
    co_await writing;
    if (gone(self))
        co_return;
    // The source is noted as having rows and the counts are read again before the change is
    // announced and the home shelves are dropped, so what is rebuilt from then on sees the new
    // titles.
    m_vod.state().sourceIds.insert(source.id);
    co_await m_vod.refreshVodDbCountCache();
    if (gone(self))
        co_return;
    m_vod.noteVodRowsChanged();
    m_library.home().invalidateHomeShelfCaches();
}

QCoro::Task<> LibraryVodCategories::storeInMemory(IptvCategory category, QList<MediaItem> titles) {
    QPointer<LibraryProvider> self(&m_library);
    LibraryVodState &vs = m_vod.state();
    const QString group = category.name;
    // The index and search texts are extended only if they match the cache right now. An outdated
    // index is left alone here, as adding one group would not make it current.
    const bool indexTaken = vs.groupIndex && vs.groupIndexRevision == vs.cacheRevision;
    std::shared_ptr<VodGroupIndex> index;
    QList<MediaItem> groupList;
    if (indexTaken) {
        // Work is done on a copy, because the loop gives way between batches and readers of the
        // shared index must not see a half-filled group.
        index = std::make_shared<VodGroupIndex>(*vs.groupIndex);
        if (const QList<MediaItem> *held = index->find(group))
            groupList = *held;
    }
    std::shared_ptr<QHash<QString, QString>> hay;
    if (const QHash<QString, QString> *current = m_vod.currentSearchHay())
        hay = std::make_shared<QHash<QString, QString>>(*current);
    const int startRevision = vs.cacheRevision;
    qsizetype inBatch = 0;
    for (const MediaItem &title : std::as_const(titles)) {
        vs.cache.insert(title);
        if (index) {
            // A title with a known id replaces the old one in place and keeps its position; a new
            // one goes to the end. An id that occurs twice in the answer therefore ends up once,
            // with the later data.
            const auto at = std::find_if(groupList.begin(), groupList.end(),
                                         [&title](const MediaItem &m) { return m.id == title.id; });
            if (at != groupList.end())
                *at = title;
            else
                groupList.append(title);
        }
        if (hay)
            hay->insert(title.id, IptvSearchQuery::hayForItem(title, &categoryHayTitle));
        // After each kInsertBatch titles the loop gives way so the interface stays responsive.
        // Other code can run in that gap, hence the test for the library and the comparison of
        // revisions after the loop.
        if (++inBatch == kInsertBatch) {
            inBatch = 0;
            co_await yieldAfterWorkerChunk();
            if (gone(self))
                co_return;
        }
    }
    // Anything else that changed the cache meanwhile made the taken copies stale.
    const bool unchanged = vs.cacheRevision == startRevision;
    // Both previews are held across touchVodCache and put back below when the index could be kept.
    const std::shared_ptr<const std::vector<MediaItem>> films = vs.moviePreview;
    const std::shared_ptr<const std::vector<MediaItem>> shows = vs.seriesPreview;
    m_vod.index().touchVodCache();
    if (index && unchanged) {
        index->insert(group, std::move(groupList));
        vs.groupIndex = std::move(index);
        // The revision is read after touchVodCache. The extended index thereby counts as current
        // for the cache it was extended with, and no full rebuild is needed.
        vs.groupIndexRevision = vs.cacheRevision;
        vs.moviePreview = films;
        vs.seriesPreview = shows;
    }
    // Without a usable copy the search texts are built anew in the background.
    if (hay && unchanged) {
        vs.searchHay = std::move(hay);
        vs.searchHayRevision = vs.cacheRevision;
    } else {
        m_vod.scheduleVodSearchHayBuild();
    }
    // Saving runs on its own; the caller does not wait for it, and an error does not fail the
    // fetch.
    detach(m_vod.persistVodCache(), kVodTag);
}

QCoro::Task<> LibraryVodCategories::acquireVodCategoryNetworkSlot() {
    // A free slot is taken at once. Otherwise the caller queues and does not raise the count on
    // waking, because the slot is handed over to it with the count unchanged.
    if (m_slotsHeld < kNetworkSlots) {
        ++m_slotsHeld;
        co_return;
    }
    auto waiter = std::make_shared<Completion>();
    m_slotWaiters.push_back(waiter);
    co_await waiter->wait();
}

void LibraryVodCategories::releaseVodCategoryNetworkSlot() {
    // The slot passes directly to the longest waiting caller. With all slots held and one waiter
    // the count stays the same; lowering it first would let a newcomer take the slot the waiter is
    // about to use. The waiter leaves the queue before it is woken, so code that runs on waking
    // sees the queue without it.
    if (!m_slotWaiters.empty()) {
        const std::shared_ptr<Completion> next = m_slotWaiters.front();
        m_slotWaiters.pop_front();
        next->complete();
        return;
    }
    if (m_slotsHeld > 0)
        --m_slotsHeld;
}

QCoro::Task<> LibraryVodCategories::ensureVodGroupIndex() {
    QPointer<LibraryProvider> self(&m_library);
    co_await m_vod.ensureVodDiskHydrated();
    if (gone(self))
        co_return;
    LibraryVodState &vs = m_vod.state();
    LibraryVodGroups &groups = m_vod.groups();
    if (vs.dbActive) {
        // Guide loading matters only when the variable is "1", that is, when the sync runs inside
        // this process. It then counts as a reason to leave an earlier abort of the index build in
        // force.
        bool guideLoading = false;
        if (qEnvironmentVariable("KIVO_SYNC_INPROCESS") == QLatin1String("1")) {
            const std::shared_ptr<Completion> &reload = m_library.guide().state().epgReloadFuture;
            guideLoading = !m_library.epgLoadingSourceIds.isEmpty() || (reload && !reload->isDone());
        }
        const SyncSchedulerState *scheduler = m_library.syncScheduler();
        if (m_library.sources().status().state().manualSyncFocusHolds.isEmpty() && !guideLoading &&
            !(scheduler && scheduler->isCatalogWriterBusy()))
            groups.clearVodGroupIndexAbort();
        co_await groups.rebuildVodGroupIndexCoalesced();
        if (gone(self))
            co_return;
        // The rebuild call may return while a build is still running, so that one is awaited as
        // well.
        if (const std::shared_ptr<Completion> running = vs.groupIndexRebuild)
            co_await running->wait();
        co_return;
    }
    // The cache can change while a build runs, which leaves the finished index out of date; the
    // build is then repeated, up to kGroupIndexRounds times. After that the index may still be
    // stale, so users of it have to compare the revisions themselves.
    for (int round = 0; round < kGroupIndexRounds; ++round) {
        if ((vs.groupIndex && vs.groupIndexRevision == vs.cacheRevision) || vs.cache.isEmpty())
            break;
        groups.scheduleVodGroupIndexBuild();
        const std::shared_ptr<Completion> build = vs.groupIndexBuilding ? vs.groupIndexBuild : nullptr;
        if (!build)
            break;
        co_await build->wait();
        if (gone(self))
            co_return;
    }
}

// ---- Loading state

QString LibraryVodCategories::vodCatalogLoadingReason(const std::optional<QSet<QString>> &sourceIds) const {
    const LibraryVodState &vs = m_vod.state();
    // The texts are tried in order and the first that applies wins: an active load from disk, one
    // waiting for idle time, prefetching, then "idle".
    const bool hydrating = vs.hydrateRun != nullptr;
    if (!vs.dbActive && hydrating && !vs.hydrateIdleWaiting)
        return QStringLiteral("hydrate-active");
    if (vs.dbActive && hydrating && !vs.hydrateIdleWaiting)
        return QStringLiteral("hydrate-sqlite-ready");
    if (vs.hydrateIdleWaiting)
        return QStringLiteral("hydrate-idle-wait");
    const QSet<QString> &prefetching = m_library.vodPrefetchingSourceIds;
    if (!sourceIds || sourceIds->isEmpty()) {
        if (!prefetching.isEmpty())
            return QStringLiteral("prefetch n=%1").arg(prefetching.size());
    } else {
        // Only the sources asked about are counted: for a and b, while b and c are prefetching,
        // the result is "prefetch sources=1".
        qsizetype n = 0;
        for (const QString &id : *sourceIds)
            if (prefetching.contains(id))
                ++n;
        if (n > 0)
            return QStringLiteral("prefetch sources=%1").arg(n);
    }
    return QStringLiteral("idle");
}

bool LibraryVodCategories::isVodCatalogLoading(const QSet<QString> &sourceIds) const {
    const LibraryVodState &vs = m_vod.state();
    // A load from disk counts only while the database is not in use, since the database can serve
    // titles meanwhile. vodCatalogLoadingReason still reports such a load, so the two can differ.
    if (!vs.dbActive && vs.hydrateRun && !vs.hydrateIdleWaiting)
        return true;
    const QSet<QString> &prefetching = m_library.vodPrefetchingSourceIds;
    // An empty set means no restriction, so prefetching by any source counts as loading.
    if (sourceIds.isEmpty())
        return !prefetching.isEmpty();
    return std::any_of(sourceIds.cbegin(), sourceIds.cend(),
                       [&prefetching](const QString &id) { return prefetching.contains(id); });
}

bool LibraryVodCategories::isVodPrefetching() const {
    return !m_library.vodPrefetchingSourceIds.isEmpty();
}

} // namespace kivo
