// Continue watching and recommendations of the home screen.
#include "providers/library/vod/library_vod_continue.h"

#include "compat/detach.h"
#include "core/stable_hash.h"
#include "models/iptv_source.h"
#include "models/tracker_status.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_log_tags.h"
#include "providers/library/library_state.h"
#include "providers/library/live/library_live.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_shells.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/vod_grouping.h"
#include "services/library/series_watchlist.h"
#include "services/parental/parental_lock_provider.h"
#include "services/recommendations/home_continue_watching.h"
#include "services/recommendations/local_recommender.h"

#include <QElapsedTimer>
#include <QSet>
#include <cmath>

namespace kivo {
namespace {

// An absent text and one of only blanks both come out empty, so callers need a single isEmpty
// test.
QString cwTrimmed(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

bool cwLiveOrCatchup(const MediaItem &item) {
    return item.kind == MediaKind::live || item.kind == MediaKind::catchup;
}

// Hashes where a list lives and how long it is, not what it holds. That costs the same for ten
// items or ten thousand, but an edit that keeps both address and length does not show here, so
// callers add revisions or a first id beside it.
void cwAddList(Fnv1a64 &h, const void *identity, std::size_t size) {
    h.addUInt64(std::uint64_t(reinterpret_cast<std::uintptr_t>(identity)));
    h.addUInt64(std::uint64_t(size));
}

// The separator marks where a text ends, so "ab" followed by "c" does not feed the hash the same
// way as "a" followed by "bc".
void cwAddText(Fnv1a64 &h, const QString &text) {
    h.add(QStringView(text));
    h.addSeparator();
}

// A null list and an empty one both add a zero byte, so the hash takes a step for the list even
// when there is no id to add.
template <typename List> void cwAddFirstId(Fnv1a64 &h, const List *list) {
    if (list && !list->empty())
        cwAddText(h, list->front().id);
    else
        h.addByte(0);
}

// The count and the first statuses (identity key and kind).
void cwAddStatuses(Fnv1a64 &h, const std::vector<TrackerStatusEntry> &statuses) {
    // The full count goes in, then at most kHashedStatuses entries, which bounds the cost: 40
    // statuses add the number 40 and entries 0 to 11.
    h.addUInt64(std::uint64_t(statuses.size()));
    const std::size_t n = std::min<std::size_t>(LibraryVodContinue::kHashedStatuses, statuses.size());
    for (std::size_t i = 0; i < n; ++i) {
        cwAddText(h, statuses[i].identityKey());
        h.addUInt64(std::uint64_t(statuses[i].status));
    }
}

// Clearing the top bit keeps the stamp from turning negative when it becomes a signed number:
// 0xffffffffffffffff gives 0x7fffffffffffffff.
std::int64_t cwStamp(const Fnv1a64 &h) {
    return static_cast<std::int64_t>(h.value & 0x7fffffffffffffffULL);
}

QString cwParentalStamp(const LibraryProvider &library) {
    return library.parentalLock ? library.parentalLock->lockFilterStamp() : QStringLiteral("none");
}

// Collects the ids and title that a status lookup can match on. The continue-watching tests pass
// the year as well; the recommendations leave it unset.
TrackerStatusQuery cwQuery(const MediaItem &item, bool withYear) {
    TrackerStatusQuery q;
    q.title = item.title;
    q.anilistId = item.anilistId;
    q.imdbId = item.imdbId;
    q.simklId = item.simklId;
    q.tmdbId = item.tmdbId;
    q.tvdbId = item.tvdbId;
    if (withYear)
        q.year = item.year;
    return q;
}

// Callers get a list of their own, so a later swap of the shared cache does not touch what they
// hold. A null list becomes an empty one.
QList<MediaItem> cwQList(const SharedList<MediaItem> &items) {
    return items ? QList<MediaItem>(items->begin(), items->end()) : QList<MediaItem>{};
}

// A film is known by what it lacks: no season, no episode and no series id, where a series id of
// blanks counts as none. Only such items have their variant resolved in recommendations().
bool cwPlainFilm(const MediaItem &item) {
    return item.kind == MediaKind::vod && !item.seasonNumber && !item.episodeNumber &&
           cwTrimmed(item.seriesId).isEmpty();
}

} // namespace

// Both references are kept for the life of this object, so the library and the VOD part must
// outlive it.
LibraryVodContinue::LibraryVodContinue(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod) {}

// ---- Keys and cards

QString LibraryVodContinue::continueWatchingDedupeKey(const MediaItem &item) {
    // The first usable id decides, and an id of zero or below is passed over: anilistId 0 with
    // tmdbId 42 and no Simkl id gives "tmdb:42". The prefix keeps equal numbers of different
    // services apart.
    if (item.anilistId && *item.anilistId > 0)
        return QStringLiteral("al:") + QString::number(*item.anilistId);
    if (const QString simkl = cwTrimmed(item.simklId); !simkl.isEmpty())
        return QStringLiteral("simkl:") + simkl;
    if (item.tmdbId && *item.tmdbId > 0)
        return QStringLiteral("tmdb:") + QString::number(*item.tmdbId);
    // The series id is tried before the stream id, so that episodes of one series share a key
    // although each has its own stream.
    if (const QString series = cwTrimmed(item.seriesId); !series.isEmpty())
        return QStringLiteral("series:") + series;
    const bool episodic = item.kind == MediaKind::series || item.isEpisode();
    // A film with a stream id does not stop here. It goes on to the group key, under which several
    // streams of one film can meet.
    if (const QString stream = cwTrimmed(item.streamId); !stream.isEmpty() && episodic)
        return QStringLiteral("stream:") + stream;
    // The index is asked for the group first, except for live and catch-up items. The plain
    // grouping key fills in when that gives nothing, and the item's id is the last resort.
    if (!episodic) {
        std::optional<QString> group;
        if (!cwLiveOrCatchup(item))
            group = m_vod.index().canonicalVodGroupKey(item);
        if (!group || group->isEmpty())
            group = VodGrouping::groupKey(item);
        if (group && !group->isEmpty())
            return QStringLiteral("vod:") + *group;
        return QStringLiteral("id:") + item.id;
    }
    // An episodic item without any id is told apart by normalised title and year. With no year the
    // key simply ends in the bar.
    return QStringLiteral("series-title:") + VodGrouping::normalizeTitle(item.title) + QLatin1Char('|') +
           (item.year ? QString::number(*item.year) : QString());
}

// The tests run in a fixed order: numbering, then progress, then watch time. A card with a season
// or episode number at progress 0.1 therefore beats an unnumbered one at 0.9.
bool LibraryVodContinue::continueWatchingCardRicher(const MediaItem &candidate, const MediaItem &existing) {
    const bool candidateNumbered = candidate.seasonNumber || candidate.episodeNumber;
    const bool existingNumbered = existing.seasonNumber || existing.episodeNumber;
    if (candidateNumbered != existingNumbered)
        return candidateNumbered;
    // A NaN on either side keeps the existing card, and the watch times are not consulted.
    if (std::isnan(candidate.progress) || std::isnan(existing.progress))
        return false;
    if (candidate.progress != existing.progress)
        return candidate.progress > existing.progress;
    if (candidate.lastWatchedAt && existing.lastWatchedAt)
        return candidate.lastWatchedAt->usSinceEpoch() > existing.lastWatchedAt->usSinceEpoch();
    // Here the progress is equal and at least one watch time is missing. A candidate with a time
    // wins over a card without one; if the candidate has none, the existing card stays.
    return candidate.lastWatchedAt.has_value();
}

QString LibraryVodContinue::episodeCode(const MediaItem &item) {
    // One number is enough for a code. A missing season counts as 1 and a missing episode as 0, so
    // episode 5 alone gives S01E05 and season 2 alone gives S02E00.
    if (!item.seasonNumber && !item.episodeNumber)
        return {};
    // Two is the least width, not a limit: 7 becomes 07, while 112 stays 112.
    const auto pad = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("S") + pad(item.seasonNumber.value_or(1)) + QStringLiteral("E") +
           pad(item.episodeNumber.value_or(0));
}

MediaItem LibraryVodContinue::continueWatchingSeriesCard(const MediaItem &shell, const MediaItem &episode) {
    const QString code = episodeCode(episode);
    QString title = episode.title.trimmed();
    // A title that adds nothing next to the series name and the code is dropped. Otherwise an
    // episode titled "S01E02" would read "S01E02 · S01E02" on the card.
    if (title.isEmpty() || SeriesWatchlistTitle::isBareEpisodeTitle(title) ||
        title.compare(shell.title.trimmed(), Qt::CaseInsensitive) == 0 || title == code)
        title.clear();
    QStringList parts;
    if (!code.isEmpty())
        parts << code;
    if (!title.isEmpty())
        parts << title;
    // The card starts as a copy of the shell, so whatever is not overwritten below, such as id and
    // title, stays that of the series.
    MediaItem card = shell;
    card.progress = episode.progress;
    card.lastWatchedAt = episode.lastWatchedAt;
    card.duration = episode.duration;
    card.seasonNumber = episode.seasonNumber;
    card.episodeNumber = episode.episodeNumber;
    // The episode's series id comes first, then the shell's stream id, then the shell's own id.
    // continueWatchingDedupeKey falls back on this field when the card has no AniList, Simkl or
    // TMDB id.
    if (const QString series = cwTrimmed(episode.seriesId); !series.isEmpty())
        card.seriesId = episode.seriesId;
    else if (!cwTrimmed(shell.streamId).isEmpty())
        card.seriesId = shell.streamId;
    else
        card.seriesId = shell.id;
    // Code and title are joined when both exist, and one alone stands without the dot. With
    // neither, the episode's own subtitle is kept.
    card.subtitle =
        parts.isEmpty() ? episode.subtitle : std::optional<QString>(parts.join(QStringLiteral(" · ")));
    return card;
}

// ---- Identities

std::int64_t LibraryVodContinue::continueWatchingIdentity() const {
    // The hash is made of addresses, sizes, revisions and a few ids, so it can be computed on
    // every read. Whatever the shelf build depends on has to be represented here; an input left
    // out would let continueWatching() go on returning its old list.
    const LibraryState &st = m_library.state();
    Fnv1a64 h;
    const std::vector<MediaItem> *history = m_library.historyList.get();
    cwAddList(h, history, history ? history->size() : 0);
    cwAddFirstId(h, history);
    // The revision moves the hash for history changes that leave address, length and first id as
    // they were.
    h.addUInt64(std::uint64_t(m_library.historyRevision));
    cwAddList(h, m_library.catalog.get(), m_library.catalog ? m_library.catalog->size() : 0);
    cwAddList(h, st.detailsCache.constData(), std::size_t(st.detailsCache.size()));
    h.addUInt64(std::uint64_t(m_library.sourceVisibilityRevision));
    const SharedList<IptvSource> &sources = m_library.sources().list();
    cwAddList(h, sources.get(), sources ? sources->size() : 0);
    // This flag tells an empty source list that is already known from one that is not known yet.
    h.addByte(m_library.sources().sourcesKnown() ? 1 : 0);
    h.addUInt64(std::uint64_t(m_vod.cacheRevision()));
    cwAddStatuses(h, st.trackerStatuses);
    h.addUInt64(std::uint64_t(st.preferredLiveQualities.size()));
    cwAddList(h, st.preferredLiveQualities.constData(), std::size_t(st.preferredLiveQualities.size()));
    h.addUInt64(std::uint64_t(st.epgChannelNames.size()));
    h.addUInt64(std::uint64_t(m_library.epgRevision));
    cwAddList(h, st.recentChannelItems.get(), st.recentChannelItems ? st.recentChannelItems->size() : 0);
    cwAddList(h, st.favoriteChannelItems.get(),
              st.favoriteChannelItems ? st.favoriteChannelItems->size() : 0);
    h.addUInt64(std::uint64_t(m_library.live().pins().revision()));
    // Only the address of the live index goes in, with 0 in place of its size. The revision added
    // next speaks for its content.
    cwAddList(h, m_library.live().state().liveIndex.get(), 0);
    h.addUInt64(std::uint64_t(m_library.live().state().liveIndexRevision));
    cwAddText(h, cwParentalStamp(m_library));
    return cwStamp(h);
}

// Unlike continueWatchingIdentity(), this one takes lengths and first ids of history and watchlist
// instead of their addresses, so swapping in a copy with the same length and front entry does not
// force a new ranking.
std::int64_t LibraryVodContinue::recommendationsIdentity() const {
    const LibraryState &st = m_library.state();
    Fnv1a64 h;
    const std::vector<MediaItem> *history = m_library.historyList.get();
    h.addUInt64(history ? history->size() : 0);
    cwAddFirstId(h, history);
    const std::vector<MediaItem> *watchlist = m_library.watchlist.get();
    h.addUInt64(watchlist ? watchlist->size() : 0);
    cwAddFirstId(h, watchlist);
    h.addUInt64(st.letterboxdWatchlist.size());
    cwAddFirstId(h, &st.letterboxdWatchlist);
    h.addUInt64(m_library.localMedia ? m_library.localMedia->size() : 0);
    h.addUInt64(std::uint64_t(m_vod.vodCacheCount()));
    h.addUInt64(m_library.catalog ? m_library.catalog->size() : 0);
    h.addUInt64(std::uint64_t(m_library.sourceVisibilityRevision));
    h.addUInt64(std::uint64_t(st.preferredVodVariants.size()));
    // The boosts are replaced, never changed in place.
    const QHash<QString, double> *boosts = st.remoteBoosts.get();
    cwAddList(h, boosts, boosts ? std::size_t(boosts->size()) : 0);
    if (boosts) {
        // At most kHashedBoosts keys are added, and no values. A changed value shows through the
        // address of the new table hashed above.
        int hashed = 0;
        for (auto it = boosts->cbegin(); it != boosts->cend() && hashed < kHashedBoosts; ++it, ++hashed)
            cwAddText(h, it.key());
    }
    cwAddStatuses(h, st.trackerStatuses);
    // The lock filters the pool, so its stamp is part of the identity.
    cwAddText(h, cwParentalStamp(m_library));
    // The pool draws on the grouped previews, so a regrouping or a new preview has to move the
    // identity too.
    h.addUInt64(std::uint64_t(m_vod.state().groupCacheRevision));
    h.addUInt64(std::uint64_t(m_library.state().vodPreviewRevision));
    return cwStamp(h);
}

// ---- Continue watching

bool LibraryVodContinue::passesHistoryTests(const MediaItem &item, const TrackerStatusStore &statuses) const {
    // All tests must pass, and the first failure ends the check, so the tracker lookup runs only
    // for items that survived the others.
    if (m_library.persist().isHistoryTombstoned(item))
        return false;
    if (!m_library.sources().isSourceContentVisible(item.sourceId.value_or(QString())))
        return false;
    if (item.kind == MediaKind::catchup && !m_library.guide().isCatchupAvailable(item))
        return false;
    return !statuses.excludesContinueWatching(cwQuery(item, true));
}

// continueWatching() and continueWatchingHistorySupport() both decide through this method, which
// keeps them in agreement on what is excluded. With asCard false an episode comes back as it is
// and no series card is built.
std::optional<MediaItem> LibraryVodContinue::shelfCard(const MediaItem &item,
                                                       const TrackerStatusStore &statuses, bool asCard) {
    if (!passesHistoryTests(item, statuses))
        return std::nullopt;
    if (item.isEpisode()) {
        const std::optional<MediaItem> shell = m_vod.shells().seriesShellForEpisode(item);
        // An episode without a known shell stays on the shelf as itself, judged by its own tests
        // alone.
        if (!shell)
            return item;
        // The shell is tested again on its own, because the series can come from a hidden source
        // or carry a closed status under ids the episode lacks.
        if (!m_vod.index().isListedVodSourceVisible(shell->sourceId) ||
            statuses.excludesContinueWatching(cwQuery(*shell, true)))
            return std::nullopt;
        return asCard ? continueWatchingSeriesCard(*shell, item) : item;
    }
    if (!cwLiveOrCatchup(item) && !m_vod.index().isListedVodSourceVisible(item.sourceId))
        return std::nullopt;
    return item;
}

QList<MediaItem> LibraryVodContinue::continueWatching() {
    LibraryState &st = m_library.state();
    // The identity is taken before the build and stored with the result, so a change that arrives
    // later gives a different hash on the next read and a new build.
    const std::int64_t identity = continueWatchingIdentity();
    if (st.continueWatchingCache && st.continueWatchingHash == identity)
        return cwQList(st.continueWatchingCache);
    QElapsedTimer watch;
    watch.start();
    const TrackerStatusStore statuses(st.trackerStatuses);
    const QList<MediaItem> candidates =
        m_library.recommender().continueWatching(cwQList(m_library.historyList));
    std::vector<MediaItem> shelf;
    std::vector<QString> keys;
    for (const MediaItem &candidate : candidates) {
        std::optional<MediaItem> card = shelfCard(candidate, statuses, true);
        if (!card)
            continue;
        if (cwLiveOrCatchup(*card)) {
            // The display title is set before the keys are taken, so the comparison with other
            // cards sees the card as it will be shown.
            const QString display = m_library.guide().liveOrCatchupDisplayTitle(*card);
            if (display != card->title)
                card->title = display;
        }
        const QString key = continueWatchingDedupeKey(*card);
        const QSet<QString> identityKeys = HomeContinueWatching::identityKeys(*card);
        // An index equal to the shelf's size means that no match was found. Cards with different
        // keys still meet when their identity keys overlap.
        std::size_t found = shelf.size();
        for (std::size_t i = 0; i < shelf.size(); ++i) {
            if (keys[i] == key || HomeContinueWatching::overlaps(shelf[i], identityKeys)) {
                found = i;
                break;
            }
        }
        if (found == shelf.size()) {
            shelf.push_back(*card);
            keys.push_back(key);
        } else if (continueWatchingCardRicher(*card, shelf[found])) {
            // The richer card takes over the slot of the earlier one, so the shelf order stays
            // that of the first appearance. The keys run parallel to the shelf and must change
            // with it.
            shelf[found] = *card;
            keys[found] = key;
        }
    }
    // The count is read before the move below, after which the vector's size can no longer be
    // relied on.
    const qsizetype count = qsizetype(shelf.size());
    st.continueWatchingCache = makeSharedList<MediaItem>(std::move(shelf));
    st.continueWatchingHash = identity;
    KivoLog::slow(kShelfTag, QStringLiteral("continueWatching in %1ms n=%2").arg(watch.elapsed()).arg(count),
                  watch.elapsed(), kSlowMs);
    return cwQList(st.continueWatchingCache);
}

// Goes through the whole history on each call without a cache. The card from shelfCard serves only
// as a yes or no; the history item itself is returned.
QList<MediaItem> LibraryVodContinue::continueWatchingHistorySupport() {
    QList<MediaItem> out;
    if (!m_library.historyList)
        return out;
    const TrackerStatusStore statuses(m_library.state().trackerStatuses);
    for (const MediaItem &item : *m_library.historyList) {
        if (!LocalRecommender::isContinueWatchingCandidate(item))
            continue;
        if (shelfCard(item, statuses, false))
            out.append(item);
    }
    return out;
}

// ---- Recommendations

QList<MediaItem> LibraryVodContinue::recommendations() {
    LibraryState &st = m_library.state();
    LibraryHomeShelves &shelves = m_library.home().shelves();
    const std::int64_t identity = recommendationsIdentity();
    if (st.recommendationsCache && st.recommendationsCacheHash == identity) {
        // The refresh is started without waiting for it, on a cache hit as well. New boosts change
        // the identity, so a later read ranks again.
        detach(shelves.ensureRemoteRecommendations(), kShelfTag);
        return cwQList(st.recommendationsCache);
    }
    QElapsedTimer watch;
    watch.start();
    // The order of the pool matters, because the first copy of a title wins below: watchlist,
    // local media, film preview, series preview, then history.
    std::vector<MediaItem> pool;
    if (m_library.watchlist)
        pool.insert(pool.end(), m_library.watchlist->begin(), m_library.watchlist->end());
    if (m_library.localMedia)
        for (const MediaItem &item : *m_library.localMedia)
            if (!m_library.persist().isHistoryTombstoned(item))
                pool.push_back(item);
    for (bool series : {false, true})
        if (const auto preview = m_vod.groups().vodPreview(kPreviewPool, series))
            pool.insert(pool.end(), preview->begin(), preview->end());
    if (m_library.historyList) {
        // Only the first kHistoryPool entries are looked at, and of those only the library-backed
        // ones are kept, so fewer than 40 may join.
        const std::size_t n = std::min<std::size_t>(kHistoryPool, m_library.historyList->size());
        for (std::size_t i = 0; i < n; ++i)
            if (shelves.isLibraryBackedShelfItem((*m_library.historyList)[i]))
                pool.push_back((*m_library.historyList)[i]);
    }

    const TrackerStatusStore statuses(st.trackerStatuses);
    ParentalLockProvider *lock = m_library.parentalLock.data();
    QList<MediaItem> candidates;
    QSet<QString> taken;
    for (const MediaItem &item : pool) {
        if (cwLiveOrCatchup(item) || item.isEpisode())
            continue;
        if (!m_vod.index().isListedVodSourceVisible(item.sourceId))
            continue;
        // Titles the lock hides (adult ones among them) never reach the shelf.
        if (lock && lock->isItemHidden(item))
            continue;
        if (const TrackerStatusEntry *status = statuses.lookup(cwQuery(item, false));
            status && isClosedTrackerStatus(status->status))
            continue;
        // The key is recorded only once the item has passed the filters above. A hidden copy of a
        // title therefore does not block a visible one further down the pool.
        const QString key = m_vod.index().searchDedupeKey(item);
        if (taken.contains(key))
            continue;
        taken.insert(key);
        // The duplicate check used the item from the pool; the variant that is finally offered may
        // be another one.
        candidates.append(cwPlainFilm(item) ? m_vod.index().resolveVodVariant(item) : item);
    }
    // Both watchlists go to the recommender as a list of their own, apart from the candidates, so
    // Letterboxd titles count although they are not in the pool.
    QList<MediaItem> lists = cwQList(m_library.watchlist);
    lists.append(QList<MediaItem>(st.letterboxdWatchlist.begin(), st.letterboxdWatchlist.end()));
    const QHash<QString, double> boosts = st.remoteBoosts ? *st.remoteBoosts : QHash<QString, double>{};
    const QList<MediaItem> ranked =
        m_library.recommender().recommend(candidates, cwQList(m_library.historyList), boosts, lists);
    st.recommendationsCache = makeSharedList(std::vector<MediaItem>(ranked.begin(), ranked.end()));
    st.recommendationsCacheHash = identity;
    KivoLog::slow(kShelfTag,
                  QStringLiteral("recommendations in %1ms n=%2 remote=%3")
                      .arg(watch.elapsed())
                      .arg(ranked.size())
                      .arg(boosts.size()),
                  watch.elapsed(), kSlowMs);
    detach(shelves.ensureRemoteRecommendations(), kShelfTag);
    return ranked;
}

} // namespace kivo
