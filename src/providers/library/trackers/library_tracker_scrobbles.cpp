/*
 * Turns playback progress into SIMKL scrobbles and keeps those that can't be delivered for later.
 * A progress tick is filtered by account, setting, media kind and progress, then reduced to a key
 * that stops repeats, and the event is sent or, when offline or refused, put into the host's
 * pending queue. The flush later replays that queue through the same send helper. Credentials,
 * client and queue are read from the host when needed, and after a suspension the m_alive token is
 * tested before members are used.
 */
#include "providers/library/trackers/library_tracker_scrobbles.h"

#include "compat/detach.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "services/simkl/simkl_client.h"
#include "services/trackers/tracker_log.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

bool scrobbleHasText(const std::optional<QString> &value) {
    return value && !value->trimmed().isEmpty();
}

bool scrobbleHasNumber(const std::optional<std::int64_t> &value) {
    return value && *value > 0;
}

// Client, credentials and event are taken by value, so they live in the coroutine frame until the
// request ends. A missing client throws, which lets callers treat it like any other failed send.
QCoro::Task<> sendSimklScrobble(std::shared_ptr<SimklClient> client, SimklCredentials credentials,
                                SimklScrobbleEvent event) {
    if (!client)
        throw UserFacingError(QStringLiteral("SIMKL scrobble failed (no client)"));
    QCoro::Task<> sending = client->scrobble(std::move(credentials), std::move(event));
    co_await sending;
}

// Compares the whole serialized entry as well as the id, so an entry replaced by a newer event for
// the same media is not taken for the old one.
bool samePending(const PendingSimklScrobble &a, const PendingSimklScrobble &b) {
    return a.mediaId == b.mediaId && a.toJson() == b.toJson();
}

} // namespace

LibraryTrackerScrobbles::LibraryTrackerScrobbles(TrackerScrobbleHost &host, Clock &clock)
    : m_host(host), m_clock(clock) {}

LibraryTrackerScrobbles::~LibraryTrackerScrobbles() {
    *m_alive = false;
}

bool LibraryTrackerScrobbles::isShow(const MediaItem &item) {
    // The presence of a season or episode number is enough, whatever its value, so season 0 also
    // marks a show.
    return item.kind == MediaKind::series || item.seasonNumber || item.episodeNumber ||
           scrobbleHasText(item.seriesId) ||
           item.detailsId.value_or(QString()).startsWith(QLatin1String("tmdb-tv-"));
}

QString LibraryTrackerScrobbles::showTitle(const MediaItem &item) {
    const QString subtitle = item.subtitle.value_or(QString()).trimmed();
    // The first separator counts: "Dark · S1 · E2" gives "Dark". Without one the item's own title
    // is used.
    const qsizetype at = subtitle.indexOf(QStringLiteral(" \u00b7 "));
    if (at >= 0) {
        const QString show = subtitle.left(at).trimmed();
        if (!show.isEmpty())
            return show;
    }
    return item.title;
}

// Tries the ids in a fixed order and falls back to the lower-cased show title. Episodes that share
// the first id found get the same key, which is what limits the watching message to one per show.
QString LibraryTrackerScrobbles::showScrobbleKey(const MediaItem &item) {
    if (scrobbleHasText(item.simklId))
        return QStringLiteral("simkl:") + item.simklId->trimmed();
    if (scrobbleHasNumber(item.tmdbId))
        return QStringLiteral("tmdb:") + QString::number(*item.tmdbId);
    if (scrobbleHasNumber(item.tvdbId))
        return QStringLiteral("tvdb:") + QString::number(*item.tvdbId);
    if (scrobbleHasNumber(item.anilistId))
        return QStringLiteral("al:") + QString::number(*item.anilistId);
    if (scrobbleHasText(item.seriesId))
        return QStringLiteral("series:") + item.seriesId->trimmed();
    return QStringLiteral("title:") + showTitle(item).toLower();
}

bool LibraryTrackerScrobbles::sendable() const {
    return m_host.simklCredentials().isAuthenticated() && m_host.simklScrobbleEnabled();
}

void LibraryTrackerScrobbles::offer(const MediaItem &item, bool force) {
    detach(maybeScrobble(item, force), TrackerLog::kTag);
}

QCoro::Task<> LibraryTrackerScrobbles::maybeScrobble(MediaItem item, bool force) {
    if (m_host.disposed())
        co_return;
    const bool liveLike = item.kind == MediaKind::live || item.kind == MediaKind::catchup;
    const bool authenticated = m_host.simklCredentials().isAuthenticated();
    const QString logId =
        TrackerLog::mediaId(item.tmdbId, item.anilistId, item.imdbId, item.simklId, item.tvdbId);
    // A skip is logged only for a forced call that the setting alone holds back; ordinary ticks
    // end silently, which keeps the log from filling during playback.
    if (!authenticated || !m_host.simklScrobbleEnabled() || liveLike) {
        if (force && authenticated && !m_host.simklScrobbleEnabled() && !liveLike)
            TrackerLog::scrobble(kSource, QStringLiteral("skip"), item.title,
                                 {logId, item.seasonNumber, item.episodeNumber, item.progress,
                                  QStringLiteral("reason=disabled")});
        co_return;
    }
    const bool show = isShow(item);
    const bool completed = item.progress >= kCompleted;
    // A film below 0.9 sends nothing, while a show needs just some progress to be reported as
    // being watched.
    if (!completed && !(show && item.progress > 0))
        co_return;
    const SimklWatchStatus status = completed ? SimklWatchStatus::completed : SimklWatchStatus::watching;
    // Completion is keyed by item, watching by show. An episode at 0.5 with SIMKL id 42 gives
    // "simkl:42:watching", and so does the next episode at 0.2, which is then dropped; reaching
    // 0.93 as item "ep1" gives "ep1:completed", which still goes out.
    const QString key = completed ? item.id + QStringLiteral(":completed")
                                  : showScrobbleKey(item) + QStringLiteral(":watching");
    // Force repeats a completion but not a watching message.
    if (m_sentKeys.contains(key) && !(force && completed))
        co_return;
    // Taken now, so that overlapping ticks do not send it twice; a send that
    // fails is queued and counts as made as well.
    m_sentKeys.insert(key);

    SimklScrobbleEvent event;
    event.title = show ? showTitle(item) : item.title;
    event.progress = item.progress;
    event.status = status;
    event.year = item.year;
    event.simklId = item.simklId;
    event.tmdbId = item.tmdbId;
    event.imdbId = item.imdbId;
    event.tvdbId = item.tvdbId;
    // A watching event speaks for the show as a whole, so it carries no season or episode; those
    // are set for completions alone.
    if (completed) {
        event.seasonNumber = item.seasonNumber;
        event.episodeNumber = item.episodeNumber;
    }
    event.isShow = show;
    const TrackerLog::ScrobbleDetail detail{
        logId, event.seasonNumber, event.episodeNumber, item.progress, {}};
    const QString phase = completed ? QString() : QStringLiteral("phase=watching");
    const auto withDetail = [&detail](const QString &text) {
        TrackerLog::ScrobbleDetail d = detail;
        d.detail = text;
        return d;
    };

    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<bool> checking = m_host.hasNetworkConnectivity();
    const bool online = co_await checking;
    // The object may have been destroyed during the connectivity query, so the token is tested
    // before m_host is used.
    if (alive.expired() || m_host.disposed())
        co_return;
    if (!online) {
        QCoro::Task<> queueing = enqueuePendingSimklScrobble(item.id, event);
        co_await queueing;
        if (alive.expired())
            co_return;
        TrackerLog::scrobble(kSource, QStringLiteral("queued"), event.title,
                             withDetail(completed ? QStringLiteral("reason=offline")
                                                  : QStringLiteral("reason=offline phase=watching")));
        co_return;
    }
    // Records the result for the code after the try block, because C++ does not allow co_await
    // inside a catch handler and queueing has to await.
    bool sent = false;
    try {
        QCoro::Task<> sending = sendSimklScrobble(m_host.simklClient(), m_host.simklCredentials(), event);
        co_await sending;
        sent = true;
    } catch (const std::exception &e) {
        KivoLog::i(TrackerLog::kTag, QStringLiteral("simkl scrobble send failed: ") + errorText(e));
    }
    if (alive.expired() || m_host.disposed())
        co_return;
    if (sent) {
        TrackerLog::scrobble(kSource, QStringLiteral("success"), event.title, withDetail(phase));
        co_return;
    }
    QCoro::Task<> queueing = enqueuePendingSimklScrobble(item.id, event);
    co_await queueing;
    if (alive.expired())
        co_return;
    TrackerLog::scrobble(kSource, QStringLiteral("fail"), event.title, withDetail(QStringLiteral("queued")));
}

QCoro::Task<> LibraryTrackerScrobbles::enqueuePendingSimklScrobble(QString mediaId,
                                                                   SimklScrobbleEvent event) {
    if (mediaId.isEmpty() || m_host.disposed())
        co_return;
    // Works on a copy of the host's queue. When the helper reports no change the copy is dropped
    // and nothing is saved.
    std::vector<PendingSimklScrobble> queue = m_host.pendingSimklScrobbles();
    if (!queuePendingSimklScrobble(queue, mediaId, event, DateTime::nowLocal(m_clock)))
        co_return;
    QCoro::Task<> saving = m_host.savePendingSimklScrobbles(std::move(queue));
    co_await saving;
}

QCoro::Task<> LibraryTrackerScrobbles::flushPendingSimklScrobbles() {
    if (m_queue.running() || m_host.disposed() || m_host.pendingSimklScrobbles().empty() || !sendable())
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<bool> checking = m_host.hasNetworkConnectivity();
    const bool online = co_await checking;
    // The running test is repeated because another flush may have started while this one waited
    // for the connectivity answer.
    if (alive.expired() || m_host.disposed() || !online || m_queue.running())
        co_return;
    TrackerPendingQueue<PendingSimklScrobble>::Io io;
    io.load = [this] { return m_host.pendingSimklScrobbles(); };
    io.save = [this](std::vector<PendingSimklScrobble> rest) {
        return m_host.savePendingSimklScrobbles(std::move(rest));
    };
    // Probes the network again for each entry, so a connection lost midway yields false without a
    // request. A failed request throws out of here instead, so the queue meets both forms of
    // failure. As the lambda is a coroutine, its captures live in the function object, which must
    // outlast the running send.
    io.send = [this, alive](PendingSimklScrobble entry) -> QCoro::Task<bool> {
        QCoro::Task<bool> probing = m_host.hasNetworkConnectivity();
        const bool reachable = co_await probing;
        if (alive.expired() || m_host.disposed() || !reachable)
            co_return false;
        QCoro::Task<> sending =
            sendSimklScrobble(m_host.simklClient(), m_host.simklCredentials(), entry.event);
        co_await sending;
        co_return true;
    };
    io.stopped = [this, alive] { return alive.expired() || m_host.disposed(); };
    io.same = samePending;
    QCoro::Task<std::optional<TrackerPendingQueue<PendingSimklScrobble>::Result>> flushing =
        m_queue.flush(std::move(io));
    const auto result = co_await flushing;
    // Nothing is logged when the flush gave no result or when it neither sent nor left anything.
    if (result && (result->sent > 0 || result->remaining > 0))
        TrackerLog::scrobbleFlush(kSource, result->remaining, result->sent);
}

} // namespace kivo
