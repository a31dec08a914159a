// Catalogue group previews and the suggestions next to one title.
#include "providers/library/vod/library_vod_previews.h"

#include "core/stable_hash.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_browse.h"
#include "providers/library/vod/library_vod_continue.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "services/iptv/vod_grouping.h"
#include "services/parental/parental_lock_provider.h"

#include <QHash>
#include <algorithm>

namespace kivo {
namespace {

// An item without a group and one whose group is only spaces both give an empty string, so callers
// need a single isEmpty() test to leave them out.
QString pvTrimmedGroup(const MediaItem &item) {
    return item.group ? item.group->trimmed() : QString();
}

bool pvLiveOrCatchup(const MediaItem &item) {
    return item.kind == MediaKind::live || item.kind == MediaKind::catchup;
}

// Clears the top bit, so the unsigned hash fits a signed 64-bit value and is never negative:
// 0xFFFFFFFFFFFFFFFF becomes 0x7FFFFFFFFFFFFFFF.
std::int64_t pvStamp(const Fnv1a64 &h) {
    return static_cast<std::int64_t>(h.value & 0x7fffffffffffffffULL);
}

} // namespace

LibraryVodPreviews::LibraryVodPreviews(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod) {}

// The name is trimmed and lowercased before the lookup, so " TV Shows " matches "tv shows".
// Entries added to the set must be lowercase, or they can never match.
bool LibraryVodPreviews::isGenericGroupName(const QString &name) {
    static const QSet<QString> kGeneric{
        QStringLiteral("movies"), QStringLiteral("movie"),    QStringLiteral("films"),
        QStringLiteral("film"),   QStringLiteral("vod"),      QStringLiteral("series"),
        QStringLiteral("shows"),  QStringLiteral("tv shows"), QStringLiteral("tv")};
    return kGeneric.contains(name.trimmed().toLower());
}

// Without a parental lock provider nothing counts as hidden.
bool LibraryVodPreviews::hiddenByLock(const MediaItem &item) const {
    return m_library.parentalLock && m_library.parentalLock->isItemHidden(item);
}

// ---- Group buckets

std::int64_t LibraryVodPreviews::catalogGroupBucketsIdentity() const {
    // Everything that can change the buckets has to be mixed in here, because
    // catalogGroupBuckets() compares nothing but this value. A new input to the build that is
    // missing from the hash would leave old buckets on screen.
    Fnv1a64 h;
    const std::vector<MediaItem> *catalog = m_library.catalog.get();
    // The list's address and size stand for the catalogue, so its items are not hashed. An edit
    // inside the same list that keeps its size has to show up through one of the revisions below.
    h.addUInt64(std::uint64_t(reinterpret_cast<std::uintptr_t>(catalog)));
    h.addUInt64(catalog ? catalog->size() : 0);
    h.addUInt64(std::uint64_t(m_vod.cacheRevision()));
    h.addUInt64(std::uint64_t(m_library.state().vodPreviewRevision));
    h.addUInt64(std::uint64_t(m_library.sourceVisibilityRevision));
    const SharedList<IptvSource> &sources = m_library.sources().list();
    h.addUInt64(std::uint64_t(reinterpret_cast<std::uintptr_t>(sources.get())));
    h.addByte(m_library.sources().sourcesKnown() ? 1 : 0);
    // Languages are hashed in their order, with a separator after each, so that "en" and "fr" do
    // not hash like a single "enfr". The 0x1e byte then closes the list, keeping it apart from the
    // fields that follow.
    for (const QString &lang : m_library.locale().preferredContentLangs()) {
        h.add(QStringView(lang));
        h.addSeparator();
    }
    h.addByte(0x1e);
    // Whether the buckets could read the group index, and the lock's filter.
    h.addByte(m_vod.groups().groupIndexCurrent() ? 1 : 0);
    h.add(QStringView(m_library.parentalLock ? m_library.parentalLock->lockFilterStamp()
                                             : QStringLiteral("none")));
    return pvStamp(h);
}

// The returned reference points into the library state and holds until a later call rebuilds the
// buckets, so callers should not keep it.
const std::vector<CatalogGroupBucket> &LibraryVodPreviews::catalogGroupBuckets() {
    LibraryState &st = m_library.state();
    const std::int64_t identity = catalogGroupBucketsIdentity();
    if (st.catalogGroupBucketsCache && st.catalogGroupBucketsHash == identity)
        return *st.catalogGroupBucketsCache;

    // buckets and idsOf run in parallel, and byName gives the shared index into both. Indexes are
    // stored instead of pointers because both vectors may move their elements as they grow.
    std::vector<CatalogGroupBucket> buckets;
    QHash<QString, std::size_t> byName;
    std::vector<QSet<QString>> idsOf;
    // Files one title under its group or drops it. Every source of titles below goes through this
    // filter, so visibility, the lock, the kind and the group name are judged the same way for
    // each.
    const auto consider = [&](const MediaItem &item) {
        if (pvLiveOrCatchup(item) || item.isEpisode())
            return;
        if (!m_vod.index().isListedVodSourceVisible(item.sourceId) || hiddenByLock(item))
            return;
        switch (item.kind) {
        case MediaKind::vod:
        case MediaKind::series:
        case MediaKind::local:
        case MediaKind::network:
            break;
        default:
            return;
        }
        const QString group = pvTrimmedGroup(item);
        if (group.isEmpty() || isGenericGroupName(group))
            return;
        // Groups are keyed by their trimmed name with case kept, so "Action" and "action" form two
        // buckets, although the generic-name check above ignores case.
        auto it = byName.find(group);
        if (it == byName.end()) {
            it = byName.insert(group, buckets.size());
            buckets.push_back(CatalogGroupBucket{group, {}});
            idsOf.emplace_back();
        }
        CatalogGroupBucket &bucket = buckets[*it];
        QSet<QString> &ids = idsOf[*it];
        // The first copy of an id stays and later ones are dropped. Once a bucket holds 48 titles,
        // further ones are ignored, so the order in which the sources are read decides who gets
        // in.
        if (ids.contains(item.id) || bucket.items.size() >= kBucketCap)
            return;
        ids.insert(item.id);
        bucket.items.append(item);
    };

    // The catalogue is read first, so its copy of a title wins over one with the same id from the
    // index, the previews or the cache.
    if (m_library.catalog)
        for (const MediaItem &item : *m_library.catalog)
            consider(item);
    if (m_vod.groups().groupIndexCurrent()) {
        bool countsOnly = false;
        for (const auto &entry : m_vod.state().groupIndex->entries()) {
            const QString name = entry.first.trimmed();
            if (name.isEmpty() || isGenericGroupName(name))
                continue;
            // One usable group without titles is enough to set this, even when other groups carry
            // theirs. The previews are then read as well, and the id check in consider() drops
            // repeats.
            countsOnly = countsOnly || entry.second.isEmpty();
            for (const MediaItem &item : entry.second)
                consider(item);
        }
        // Built from the database, the index holds counts only: the titles
        // come from the home previews read from it.
        if (countsOnly)
            for (const auto &preview : {m_vod.state().moviePreview, m_vod.state().seriesPreview})
                if (preview)
                    for (const MediaItem &item : *preview)
                        consider(item);
    } else {
        // Until the index is current, the buckets come from a bounded scan of the VOD cache. The
        // index state is part of the identity, so the first call after the index becomes current
        // rebuilds them.
        m_vod.groups().scheduleVodGroupIndexBuild();
        const QList<MediaItem> &cached = m_vod.state().cache.items();
        // Bounds the work of one call: of 20,000 cached items the first 8,000 are read, of 500 all
        // of them.
        const qsizetype n = std::min(kCacheScanMax, cached.size());
        for (qsizetype i = 0; i < n; ++i)
            consider(cached[i]);
    }

    const QStringList langs = m_library.locale().preferredContentLangs();
    std::vector<std::pair<int, std::size_t>> scored;
    scored.reserve(buckets.size());
    // Each score is paired with its bucket's index, so sorting moves small pairs and leaves the
    // buckets in place for the comparator to read.
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        const std::vector<MediaItem> titles(buckets[i].items.begin(), buckets[i].items.end());
        scored.emplace_back(VodGrouping::groupHomeScore(buckets[i].title, titles, langs), i);
    }
    // Higher score first, then more titles, then the lowercased name. With equal scores, a group
    // of 30 titles comes before one of 12. Groups equal in all three keep the order in which they
    // were first met.
    std::stable_sort(scored.begin(), scored.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        const CatalogGroupBucket &x = buckets[a.second];
        const CatalogGroupBucket &y = buckets[b.second];
        if (x.items.size() != y.items.size())
            return x.items.size() > y.items.size();
        return x.title.toLower() < y.title.toLower();
    });
    std::vector<CatalogGroupBucket> sorted;
    sorted.reserve(buckets.size());
    for (const auto &entry : scored) {
        // Each index occurs once in scored and the sorting is over, so the bucket can be moved out
        // without anything reading it again.
        CatalogGroupBucket bucket = std::move(buckets[entry.second]);
        std::stable_sort(bucket.items.begin(), bucket.items.end(),
                         [&](const MediaItem &a, const MediaItem &b) {
                             return VodGrouping::compareForHome(a, b, langs) < 0;
                         });
        sorted.push_back(std::move(bucket));
    }
    // The identity stored is the one taken before the build, so if an input changed meanwhile, the
    // next call sees a mismatch and builds again.
    st.catalogGroupBucketsCache = std::move(sorted);
    st.catalogGroupBucketsHash = identity;
    return *st.catalogGroupBucketsCache;
}

QList<CatalogGroupPreview> LibraryVodPreviews::catalogGroupPreviews(const QSet<QString> &excludedIds) {
    QList<CatalogGroupPreview> out;
    for (const CatalogGroupBucket &bucket : catalogGroupBuckets()) {
        // Only rows actually added count towards the limit of 4, so a group skipped for too few
        // titles makes room for the next one.
        if (out.size() >= kPreviewRows)
            break;
        QList<MediaItem> titles;
        for (const MediaItem &item : bucket.items)
            if (excludedIds.isEmpty() || !excludedIds.contains(item.id))
                titles.append(item);
        // Counted after the exclusions: a bucket of 5 titles with 3 excluded leaves 2, below the
        // minimum of 3, and gives no row.
        if (titles.size() < kPreviewMinTitles)
            continue;
        // first() must not be asked for more than the list holds, hence the smaller of 12 and the
        // size: 48 titles give 12, 5 give 5.
        out.append(CatalogGroupPreview{titles.first(std::min(kPreviewTitles, titles.size())), bucket.title});
    }
    return out;
}

// ---- Suggestions

QList<MediaItem> LibraryVodPreviews::vodSuggestionsFor(const MediaItem &item, int limit) {
    // Without a usable group the sample stays empty and the suggestions come from recommendations
    // and previews alone. A limit below 1 goes the same way and returns an empty list.
    const QString group = pvTrimmedGroup(item);
    if (group.isEmpty() || limit < 1)
        return vodSuggestionsFor(item, QList<MediaItem>{}, limit);
    // Twice the limit is sampled, 20 titles for a limit of 10, because the item itself, episodes
    // and locked titles are still filtered out.
    const std::vector<MediaItem> sample = m_vod.browse().vodShelfSample(group, 2 * limit);
    return vodSuggestionsFor(item, QList<MediaItem>(sample.begin(), sample.end()), limit);
}

QCoro::Task<QList<MediaItem>> LibraryVodPreviews::vodSuggestionsForAsync(MediaItem item, int limit) {
    if (limit < 1)
        co_return QList<MediaItem>{};
    // The provider may be destroyed or disposed while the sample is read, so m_library must not be
    // touched after the await until this pointer has been checked.
    QPointer<LibraryProvider> self(&m_library);
    const QString group = pvTrimmedGroup(item);
    QList<MediaItem> sample;
    if (!group.isEmpty()) {
        QCoro::Task<std::vector<MediaItem>> sampling = m_vod.browse().vodShelfSampleAsync(group, 2 * limit);
        const std::vector<MediaItem> taken = co_await sampling;
        if (gone(self) || m_library.isDisposed())
            co_return QList<MediaItem>{};
        sample = QList<MediaItem>(taken.begin(), taken.end());
    }
    co_return vodSuggestionsFor(item, sample, limit);
}

QList<MediaItem> LibraryVodPreviews::vodSuggestionsFor(const MediaItem &item, const QList<MediaItem> &sample,
                                                       int limit) {
    QList<MediaItem> out;
    if (limit < 1)
        return out;
    // Starting with the item's own id, and the series id when it has one, keeps a title from
    // suggesting itself and an episode from suggesting its own series.
    QSet<QString> seen{item.id};
    if (item.seriesId && !item.seriesId->isEmpty())
        seen.insert(*item.seriesId);
    QSet<QString> genres;
    for (const QString &genre : item.genres)
        genres.insert(genre.toLower());
    // True once the result is full.
    const auto offer = [&](const MediaItem &candidate) {
        // A rejected candidate also returns false, which tells the loops to go on and not that the
        // list is full.
        if (pvLiveOrCatchup(candidate) || candidate.isEpisode() || seen.contains(candidate.id) ||
            hiddenByLock(candidate))
            return false;
        seen.insert(candidate.id);
        out.append(candidate);
        return out.size() >= limit;
    };
    for (const MediaItem &candidate : sample)
        if (offer(candidate))
            return out;
    // An item without genres takes recommendations of any genre. Otherwise one shared genre is
    // enough, compared in lowercase.
    for (const MediaItem &candidate : m_vod.continueWatching().recommendations()) {
        if (!genres.isEmpty()) {
            bool shares = false;
            for (const QString &genre : candidate.genres)
                shares = shares || genres.contains(genre.toLower());
            if (!shares)
                continue;
        }
        if (offer(candidate))
            return out;
    }
    // Previews of the item's own kind come first, with twice the limit, then the other kind. For a
    // series and a limit of 10 that is 20 series, then 10 films.
    const bool series = item.kind == MediaKind::series;
    for (const auto &[count, wantSeries] : {std::pair{2 * limit, series}, std::pair{limit, !series}})
        if (const auto preview = m_vod.groups().vodPreview(count, wantSeries))
            for (const MediaItem &candidate : *preview)
                if (offer(candidate))
                    return out;
    // Reached when all sources together could not fill the limit, so the list may be shorter than
    // asked for, or empty.
    return out;
}

} // namespace kivo
