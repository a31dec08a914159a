// Queueing downloads: items, episodes, the next episodes of a playing one,
// catch-up windows and new episodes of watchlist series.
#include "providers/library/downloads/library_downloads.h"

#include "core/errors.h"
#include "providers/library/library_helpers.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/download_manager.h"
#include "services/download/episode_selection.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"

#include <QPointer>
#include <algorithm>

namespace kivo {

namespace {

// Turns items, episodes, whole series and guide programmes into tasks of the download manager. The
// series, season and next-episode calls reduce to an episode list that enqueueEpisodeDownloads
// walks one by one; it and the catch-up call go through enqueueDownload, which turns an exception
// into false, to enqueueOne, which settles the address and hands it over. The coroutines keep a
// QPointer to the library and test it after a suspension, because the library can be destroyed
// meanwhile and members must not be touched then.
const QString kQueueTag = QStringLiteral("download");

} // namespace

int LibraryDownloads::downloadAheadCount() const {
    // Keeps the setting within 1 to 10: a stored 0 gives 1 and a stored 25 gives 10.
    return std::clamp(m_state.settings.downloadAheadCount, 1, 10);
}

QCoro::Task<bool> LibraryDownloads::enqueueDownload(MediaItem item) {
    // Copied out first, because the item is moved away below and the handler still needs its id
    // for the log.
    const QString id = item.id;
    try {
        QCoro::Task<bool> queueing = enqueueOne(std::move(item));
        // Awaiting here, instead of handing the inner task back, keeps an exception from
        // enqueueOne inside this try block.
        co_return co_await queueing;
    } catch (const std::exception &e) {
        KivoLog::w(kQueueTag, QStringLiteral("download of %1 not queued").arg(id), errorText(e));
        co_return false;
    }
}

QCoro::Task<bool> LibraryDownloads::enqueueOne(MediaItem item) {
    QPointer<LibraryProvider> self(&m_library);
    // Xtream items keep their stored address: the transfer puts the
    // account's credentials back when it starts.
    QString address = item.playUrl;
    // An item with a server id is looked up even when it already has an address. The answer
    // replaces the address only if there is one; otherwise the stored address goes on to the
    // eligibility test.
    if ((item.playUrl.trimmed().isEmpty() || item.serverItemId) && links.resolveServerStreamUrl) {
        QCoro::Task<std::optional<QString>> resolving = links.resolveServerStreamUrl(item);
        const std::optional<QString> server = co_await resolving;
        if (gone(self))
            co_return false;
        if (server)
            address = *server;
    }
    // Has to follow the lookup, since eligibility is judged on the address that will really be
    // used.
    if (!DownloadManager::isEligible(item, address))
        co_return false;
    // Either the origin or the form of the address makes this a torrent. The answer to the prompt
    // decides: false ends the queueing here, while a missing link counts as consent.
    if (item.origin == MediaOrigin::torrent || looksLikeTorrentPlayUrl(address)) {
        bool proceed = true;
        if (links.maybePromptTorrentVpnTip) {
            QCoro::Task<bool> asking = links.maybePromptTorrentVpnTip();
            proceed = co_await asking;
        }
        if (gone(self) || !proceed)
            co_return false;
    }
    // The settled address travels beside the item, whose own playUrl keeps its stored value. Both
    // are moved, so neither may be read below.
    QCoro::Task<DownloadTask> queueing = m_manager->enqueue(std::move(item), std::move(address));
    co_await queueing;
    if (gone(self))
        co_return false;
    persistCompleted();
    co_return true;
}

// Works strictly in sequence and returns how many episodes were newly queued. Skipped and failed
// ones are not counted and do not stop the rest: of five episodes, one without an address and one
// already downloading, three can be counted.
QCoro::Task<int> LibraryDownloads::enqueueEpisodeDownloads(MediaItem series, QList<SeriesEpisode> episodes) {
    QPointer<LibraryProvider> self(&m_library);
    int count = 0;
    for (const SeriesEpisode &episode : episodes) {
        std::optional<MediaItem> item;
        if (links.ensureEpisodePlayable) {
            try {
                QCoro::Task<std::optional<MediaItem>> making = links.ensureEpisodePlayable(episode, series);
                item = co_await making;
            } catch (const std::exception &e) {
                // The failure leaves item empty, so the simpler link below still gets its chance
                // with this episode.
                KivoLog::w(kQueueTag, QStringLiteral("episode %1 not playable").arg(episode.id),
                           errorText(e));
            }
            if (gone(self))
                co_return count;
        }
        // Used when the first link is missing, threw or gave nothing.
        if (!item && links.episodeMediaItem)
            item = links.episodeMediaItem(episode, series);
        if (!item || item->playUrl.trimmed().isEmpty())
            continue;
        // A task in any state but failed blocks a second one, so repeating a call only retries the
        // failures. The lookup goes by the built item's id, not the episode's, which is why it
        // comes this late.
        if (const std::optional<DownloadTask> task = m_manager->taskForItemId(item->id);
            task && task->status != DownloadStatus::failed)
            continue;
        QCoro::Task<bool> queueing = enqueueDownload(*item);
        const bool queued = co_await queueing;
        if (gone(self))
            co_return count;
        if (queued)
            ++count;
    }
    co_return count;
}

QCoro::Task<int> LibraryDownloads::enqueueDownloadEntireSeries(MediaItem series, SeriesInfo info) {
    // A plain function that passes on the inner task. The episode list is computed right here, so
    // the running task does not depend on info.
    return enqueueEpisodeDownloads(std::move(series), flattenedEpisodes(info));
}

QCoro::Task<int>
LibraryDownloads::enqueueDownloadRemainingInSeason(MediaItem series, SeriesInfo info, std::int64_t season,
                                                   std::optional<std::int64_t> fromEpisodeNum) {
    return enqueueEpisodeDownloads(std::move(series), remainingInSeason(info, season, fromEpisodeNum));
}

QCoro::Task<int> LibraryDownloads::enqueueDownloadNext(MediaItem series, SeriesEpisode episode,
                                                       SeriesInfo info, std::optional<int> count) {
    // Only the setting is clamped. A count given by the caller is used as it stands, so 25 asks
    // for 25 episodes.
    const int n = count ? *count : downloadAheadCount();
    return enqueueEpisodeDownloads(std::move(series),
                                   episodesAfter(info, episode.seasonNumber, episode.episodeNumber, n));
}

// Leads from the playing episode to its series, loads the series' episode list and queues the ones
// that follow. It returns 0 on every path that ends before the queueing, including an exception.
QCoro::Task<int> LibraryDownloads::enqueueDownloadAhead(MediaItem playing) {
    if (!m_state.settings.downloadAheadWhileWatching || !playing.isEpisode() ||
        m_state.downloadAheadDone.contains(playing.id))
        co_return 0;
    // Once per episode for the library's life, whatever the outcome.
    m_state.downloadAheadDone.insert(playing.id);
    const std::optional<MediaItem> series =
        links.seriesForEpisode ? links.seriesForEpisode(playing) : std::nullopt;
    if (!series)
        co_return 0;
    QPointer<LibraryProvider> self(&m_library);
    try {
        if (links.rememberSeriesEpisodeVersionKind) {
            QCoro::Task<> remembering = links.rememberSeriesEpisodeVersionKind(playing);
            co_await remembering;
            if (gone(self))
                co_return 0;
        }
        if (!links.loadSeriesInfo)
            co_return 0;
        QCoro::Task<SeriesInfo> loading = links.loadSeriesInfo(*series);
        const SeriesInfo info = co_await loading;
        // The position in the series is found by season and episode number, so both must be
        // present before they are dereferenced below.
        if (gone(self) || !playing.seasonNumber || !playing.episodeNumber)
            co_return 0;
        SeriesEpisode record;
        record.id = playing.streamId.value_or(playing.id);
        record.seasonNumber = *playing.seasonNumber;
        record.episodeNumber = *playing.episodeNumber;
        record.title = playing.title;
        record.extension = QStringLiteral("mp4");
        QCoro::Task<int> queueing = enqueueDownloadNext(*series, record, info, downloadAheadCount());
        co_return co_await queueing;
    } catch (const std::exception &e) {
        // The id stays in downloadAheadDone, so a failed attempt is not repeated when the same
        // episode is reported again.
        KivoLog::w(kQueueTag, QStringLiteral("download ahead of %1 failed").arg(playing.id), errorText(e));
        co_return 0;
    }
}

QCoro::Task<bool> LibraryDownloads::enqueueCatchupDownload(MediaItem channel, EpgProgram programme,
                                                           std::optional<std::chrono::seconds> padBefore,
                                                           std::optional<std::chrono::seconds> padAfter) {
    // Only a missing pad takes the setting; a given pad of 0 seconds stays 0.
    const std::chrono::seconds before = padBefore.value_or(m_state.settings.dvrPadBefore);
    const std::chrono::seconds after = padAfter.value_or(m_state.settings.dvrPadAfter);
    const std::optional<MediaItem> item =
        links.liveDvrItemForDownload ? links.liveDvrItemForDownload(channel, programme, before, after)
                                     : std::nullopt;
    if (!item)
        co_return false;
    QCoro::Task<bool> queueing = enqueueDownload(*item);
    co_return co_await queueing;
}

QCoro::Task<int> LibraryDownloads::refreshWatchlistSeriesDownloads(QString sourceId) {
    // The matching entries are copied before the first suspension, because the watchlist can be
    // replaced while this coroutine waits, and a loop over the live list would then be left
    // without its data.
    std::vector<MediaItem> entries;
    if (m_library.watchlist)
        for (const MediaItem &entry : *m_library.watchlist)
            if (entry.kind == MediaKind::series && entry.sourceId == sourceId)
                entries.push_back(entry);
    QPointer<LibraryProvider> self(&m_library);
    int count = 0;
    for (const MediaItem &entry : entries) {
        try {
            if (!links.loadSeriesInfo)
                break;
            QCoro::Task<SeriesInfo> loading = links.loadSeriesInfo(entry);
            const SeriesInfo info = co_await loading;
            if (gone(self))
                co_return count;
            const QString key = seriesKeyOf(entry);
            const QList<SeriesEpisode> all = flattenedEpisodes(info);
            QStringList allIds;
            for (const SeriesEpisode &episode : all)
                allIds << episode.id;
            QMap<QString, QStringList> &known = m_library.state().watchlistSeriesDownloads;
            // Compared before the map entry is overwritten below; afterwards no id would be new.
            const QStringList fresh = newEpisodeIds(allIds, known.value(key));
            // The complete current id list replaces the old one, so ids the series no longer has
            // are dropped. Memory is updated before the save, and the reference into the library's
            // state is not used after the await.
            QMap<QString, QStringList> next = known;
            next.insert(key, allIds);
            known = next;
            // The ids are recorded even when downloading of new episodes is switched off. They
            // count as known from here on, so turning the setting on later does not fetch episodes
            // seen before.
            QCoro::Task<> saving = m_library.store().saveKnownEpisodeIds(next);
            co_await saving;
            if (gone(self))
                co_return count;
            if (!m_state.settings.downloadNewOnUpdate || fresh.isEmpty())
                continue;
            QList<SeriesEpisode> episodes;
            for (const QString &id : fresh) {
                // Maps a new id back to its full record, in the order of the fresh list.
                const auto it = std::find_if(all.begin(), all.end(),
                                             [&](const SeriesEpisode &episode) { return episode.id == id; });
                if (it != all.end())
                    episodes.append(*it);
            }
            QCoro::Task<int> queueing = enqueueEpisodeDownloads(entry, episodes);
            count += co_await queueing;
            if (gone(self))
                co_return count;
        } catch (const std::exception &e) {
            // A series that fails is only logged and the loop goes on with the next; a destroyed
            // library ends it with the count so far.
            if (gone(self))
                co_return count;
            KivoLog::w(kQueueTag, QStringLiteral("new episodes of %1 not checked").arg(entry.id),
                       errorText(e));
        }
    }
    co_return count;
}

} // namespace kivo
