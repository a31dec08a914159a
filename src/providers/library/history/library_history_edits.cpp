// What the history screen shows and edits, and the watched marks.
#include "compat/detach.h"
#include "core/date_time.h"
#include "models/series_info.h"
#include "providers/library/history/library_history.h"
#include "providers/library/history/library_user_lists.h"
#include "providers/library/library_state.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library_provider.h"
#include "services/library/series_watchlist.h"
#include "services/storage/library_store.h"

#include <QPointer>
#include <QStringList>

namespace kivo {

namespace {

// Turns the held history list into titles and day groups for display, and carries out removal,
// clearing and watched marks. A removal or clearing replaces the list in memory, raises the
// revisions and notifies listeners before any save is awaited, so the screen changes ahead of the
// disk. Because the provider can go away during an await, a QPointer to it is tested before the
// provider is used again. Watched marks are recorded first and only then passed on to the scrobble
// and media-server links.
bool isFreeStandingOrigin(MediaOrigin origin) {
    return origin == MediaOrigin::localFile || origin == MediaOrigin::url || origin == MediaOrigin::torrent ||
           origin == MediaOrigin::download;
}

QString historyTwoDigits(std::int64_t n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

std::int64_t historyWatchedUs(const MediaItem &item) {
    return item.lastWatchedAt ? item.lastWatchedAt->usSinceEpoch() : 0;
}

} // namespace

LibraryHistory::LibraryHistory(LibraryProvider &library, LibraryHistoryLinks links)
    : m_library(library), m_links(std::move(links)),
      m_lists(std::make_unique<LibraryUserLists>(library, m_links.seriesShellForEpisode, m_links.familyKey)) {
}

LibraryHistory::~LibraryHistory() = default;

// ---- The history screen.

QString LibraryHistory::historyDisplayTitle(const MediaItem &item) const {
    // Live and catch-up items take their title from the link when it is set, otherwise the stored
    // one is shown.
    if (item.kind == MediaKind::live || item.kind == MediaKind::catchup)
        return m_links.liveOrCatchupDisplayTitle ? m_links.liveOrCatchupDisplayTitle(item) : item.title;
    if (!item.isEpisode())
        return item.title;
    // Stays empty unless both numbers are present. Season 1, episode 5 gives S01E05, and season
    // 12, episode 110 gives S12E110, since two digits is a minimum width.
    QString tag;
    if (item.seasonNumber && item.episodeNumber)
        tag = QStringLiteral("S") + historyTwoDigits(*item.seasonNumber) + QStringLiteral("E") +
              historyTwoDigits(*item.episodeNumber);
    std::optional<QString> series =
        m_links.seriesTitleForOrphanEpisode ? m_links.seriesTitleForOrphanEpisode(item) : std::nullopt;
    // The held series is asked only when the first link gave no usable title. A title that itself
    // reads as a bare episode is dropped, since it would not name the series.
    if ((!series || series->trimmed().isEmpty()) && m_links.heldSeriesTitle) {
        series = m_links.heldSeriesTitle(item);
        if (series && SeriesWatchlistTitle::isBareEpisodeTitle(series->trimmed()))
            series.reset();
    }
    // With both parts the result is the series title, a middle dot and the tag; without a tag it
    // is the series title alone.
    if (series && !series->trimmed().isEmpty())
        return tag.isEmpty() ? *series : *series + QStringLiteral(" \u00b7 ") + tag;
    // No series title was found, so a bare episode title gives way to the tag, which at least
    // carries the season.
    if (!tag.isEmpty() && SeriesWatchlistTitle::isBareEpisodeTitle(item.title.trimmed()))
        return tag;
    return item.title;
}

std::shared_ptr<const std::vector<MediaItem>> LibraryHistory::recentHistory() const {
    return m_library.historyList ? m_library.historyList : makeSharedList<MediaItem>();
}

std::vector<HistoryDay> LibraryHistory::historyByDay() const {
    std::vector<HistoryDay> days;
    // Maps a day key to an index in days. An index stays right when push_back moves the vector's
    // storage, which a pointer to a day would not.
    QHash<QString, std::size_t> at;
    if (!m_library.historyList)
        return days;
    // Days appear in the order their first entry is met, and entries keep the list's order within
    // a day, so nothing is sorted here.
    for (const MediaItem &entry : *m_library.historyList) {
        // An entry with no watched time is placed at the epoch, so it is still listed, under the
        // local date of that moment.
        const DateTime when = entry.lastWatchedAt.value_or(DateTime::fromUsSinceEpoch(0, false));
        const DateTime::Fields f = when.toLocal().fields();
        const QString key = QString::number(f.year) + QLatin1Char('-') + historyTwoDigits(f.month) +
                            QLatin1Char('-') + historyTwoDigits(f.day);
        // Looking the day up by key joins entries of one date even when they are not next to each
        // other in the list.
        const auto found = at.constFind(key);
        if (found == at.constEnd()) {
            at.insert(key, days.size());
            days.push_back({key, {entry}});
        } else {
            days[*found].entries.push_back(entry);
        }
    }
    return days;
}

QCoro::Task<> LibraryHistory::removeFromHistory(QString id) {
    if (m_library.isDisposed())
        co_return;
    const std::vector<MediaItem> before =
        m_library.historyList ? *m_library.historyList : std::vector<MediaItem>{};
    const auto found =
        std::find_if(before.begin(), before.end(), [&](const MediaItem &entry) { return entry.id == id; });
    // The requested id is in the set even when the list does not hold it, so a mark is still
    // written for it.
    QSet<QString> ids{id};
    // Empty when the entry is not held. Otherwise it goes to the deletion marks whatever the
    // entry's origin is.
    const QString url = found != before.end() ? found->playUrl.trimmed() : QString();
    // Free-standing entries that share the trimmed address leave together, for example a url entry
    // and a download entry of one address. An entry from another origin with that address stays.
    if (found != before.end() && isFreeStandingOrigin(found->origin) && !url.isEmpty())
        for (const MediaItem &entry : before)
            if (isFreeStandingOrigin(entry.origin) && entry.playUrl.trimmed() == url)
                ids.insert(entry.id);
    std::vector<MediaItem> kept;
    kept.reserve(before.size());
    for (const MediaItem &entry : before)
        if (!ids.contains(entry.id))
            kept.push_back(entry);

    QPointer<LibraryProvider> self(&m_library);
    // A save still pending is dropped before the list changes, because the immediate save below
    // takes its place.
    m_library.persist().cancelPendingHistoryPersist();
    ++m_library.historyRevision;
    m_library.historyList = makeSharedList<MediaItem>(std::move(kept));
    ++m_state.watchRevision;
    cancelProgressNotify();
    m_state.lastProgressKey.reset();
    // The cache has to go before the notification, so that listeners reading in response do not
    // get the removed entry from it.
    dropContinueWatchingCache();
    m_library.notifyPierceQuiet();

    // The marks first: a failure before the history is written must not let
    // a sync bring the entries back.
    QCoro::Task<> marking =
        m_library.persist().tombstoneHistoryIds(ids, url.isEmpty() ? QStringList() : QStringList{url});
    co_await marking;
    if (!self || self->isDisposed())
        co_return;
    // The list is read again after the await, so a change made meanwhile is saved too instead of
    // being overwritten by the earlier one.
    QCoro::Task<> saving = m_library.persist().persistHistoryNow(m_library.historyList);
    co_await saving;
    if (!self || self->isDisposed())
        co_return;
    m_library.noteSyncableChange();
}

QCoro::Task<> LibraryHistory::clearHistory() {
    if (m_library.isDisposed())
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    m_library.persist().cancelPendingHistoryPersist();
    ++m_library.historyRevision;
    m_library.historyList = makeSharedList<MediaItem>();
    // The deletion marks in memory go along with the list, and their saved copy is emptied below
    // once the empty history is written.
    m_library.state().historyTombstones.clear();
    ++m_state.watchRevision;
    cancelProgressNotify();
    m_state.lastProgressKey.reset();
    dropContinueWatchingCache();
    m_library.notifyPierceQuiet();
    // Taken before the first await, so the second save goes through this local object and the
    // provider needs testing only after both.
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = m_library.persist().persistHistoryNow(m_library.historyList);
    co_await saving;
    QCoro::Task<> unmarking = store.saveHistoryDeleted({});
    co_await unmarking;
    if (!self || self->isDisposed())
        co_return;
    m_library.noteSyncableChange();
}

std::optional<MediaItem> LibraryHistory::historyForSeriesEpisode(const SeriesEpisode &episode,
                                                                 const MediaItem &series) const {
    if (!m_library.historyList)
        return std::nullopt;
    const MediaItem *best = nullptr;
    for (const MediaItem &entry : *m_library.historyList) {
        const bool candidate = entry.id == episode.id || (belongsToSeries(entry, series) &&
                                                          entry.seasonNumber == episode.seasonNumber &&
                                                          entry.episodeNumber == episode.episodeNumber);
        // The latest watch wins. An entry with no time counts as 0, and on a tie the entry met
        // first is kept.
        if (candidate && (!best || historyWatchedUs(entry) > historyWatchedUs(*best)))
            best = &entry;
    }
    // Returned as a copy, so the result outlives a later replacement of the list.
    return best ? std::optional<MediaItem>(*best) : std::nullopt;
}

// ---- Watched marks.

QCoro::Task<> LibraryHistory::markAsWatched(MediaItem item) {
    if (m_library.isDisposed())
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    MediaItem marked = item;
    // The tag comes off a copy only; the item sent to the server below is the one the caller
    // passed.
    marked.tags.removeAll(kUpNextTag);
    QCoro::Task<> recording = recordWatch(marked, 1.0);
    co_await recording;
    if (!self || self->isDisposed())
        co_return;
    // The scrobble needs an item that shows full progress and a watch time, so both are set on a
    // further copy. It is offered with force set.
    MediaItem finished = marked;
    finished.progress = 1.0;
    finished.lastWatchedAt = DateTime::nowLocal(m_library.clock());
    if (m_links.offerScrobble)
        m_links.offerScrobble(finished, true);
    // Detached, so the caller does not wait for the server. The item is moved into the coroutine,
    // which owns it from then on.
    detach(setServerPlayed(std::move(item), true), QStringLiteral("history"));
}

QCoro::Task<> LibraryHistory::markAsUnwatched(MediaItem item) {
    if (m_library.isDisposed())
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    MediaItem marked = item;
    marked.tags.removeAll(kUpNextTag);
    // Unwatching is recorded as a progress of 0.0, and no scrobble is offered for it.
    QCoro::Task<> recording = recordWatch(marked, 0.0);
    co_await recording;
    if (!self || self->isDisposed())
        co_return;
    detach(setServerPlayed(std::move(item), false), QStringLiteral("history"));
}

QCoro::Task<> LibraryHistory::setServerPlayed(MediaItem item, bool played) {
    if (!LibraryMediaServers::isMediaServerItem(item) || !m_links.setServerPlayed || m_library.isDisposed())
        co_return;
    try {
        QCoro::Task<> setting = m_links.setServerPlayed(std::move(item), played);
        co_await setting;
    } catch (...) {
        // The mark stands locally whatever the server says.
    }
}

} // namespace kivo
