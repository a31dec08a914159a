// The playhead: seeks, position ticks, progress records, resume, end of play
// and the episode neighbours.
#include "providers/playback/playback_ad_state.h"
#include "providers/playback/playback_ads.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_position.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "providers/library/library_wait.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library_provider.h"
#include "services/cast/cast_service.h"
#include "services/diagnostics/kivo_log.h"

#include <algorithm>
#include <cmath>

namespace kivo {
namespace {

const QString kPlaybackProgressTag = QStringLiteral("play");

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Cuts off the fraction for the log: 1999 ms gives "1".
QString wholeSeconds(milliseconds d) {
    return QString::number(duration_cast<seconds>(d).count());
}

} // namespace

PlaybackPosition::PlaybackPosition(PlaybackProvider &session) : PlaybackPart(session) {}

PlaybackPosition::~PlaybackPosition() = default;

// ---- Seek.

QCoro::Task<> PlaybackPosition::seekTo(ms target) {
    // A seek during an ad is dropped without an error. Code that must move the playhead regardless
    // calls seekInClip() directly, as seekWhenReady() does.
    if (m_p.ads().adIsCurrent())
        co_return;
    auto seeking = seekInClip(target);
    co_await seeking;
}

// Seeks without asking about ads. Negative targets become 0; there is no upper limit here, so a
// target past the end goes on to the engine or the cast device as it is.
QCoro::Task<> PlaybackPosition::seekInClip(ms target) {
    QPointer<PlaybackPosition> self(this);
    if (target < ms(0))
        target = ms(0);
    // While casting, the target is shown at once and the device is told afterwards. The local busy
    // state is not used, and nothing of this part is touched after the wait.
    if (CastService *cast = m_p.castSession()) {
        m_s.sessionPosition = target;
        notifyListeners();
        auto seeking = cast->seek(target);
        co_await seeking;
        co_return;
    }
    beginSeekBusy();
    std::exception_ptr failure;
    try {
        auto seeking = m_p.opening().engineSeek(target);
        co_await seeking;
        // The session's position moves only after the engine has accepted the seek, so a failed
        // seek leaves the old position standing.
        if (self) {
            m_s.sessionPosition = target;
            notifyListeners();
        }
    } catch (...) {
        // The error is kept and thrown again below, so that the busy state is wound down on
        // failure too.
        failure = std::current_exception();
    }
    if (self)
        finishSeekBusy();
    if (failure)
        std::rethrow_exception(failure);
}

// Cancelling the timer first keeps the end of an earlier seek from clearing the busy state of this
// one.
void PlaybackPosition::beginSeekBusy() {
    m_seekBusyTimer.cancel();
    m_s.seekBusy = true;
    m_s.seekSawBuffering = false;
    notifyListeners();
}

// Ends the busy state in up to two steps. After the settle time it ends at once if the engine is
// not buffering and no buffering was seen since the seek began. Otherwise a second timer ends it
// after kSeekBufferingMs, even if the engine still buffers then, so the state cannot hang.
void PlaybackPosition::finishSeekBusy() {
    m_seekBusyTimer.cancel();
    m_seekBusyTimer = m_clock->callAfter(PlaybackProvider::kSeekSettleMs, this, [this] {
        if (!m_s.seekBusy)
            return;
        if (!m_p.opening().engineBuffering() && !m_s.seekSawBuffering) {
            endSeekBusy();
            return;
        }
        if (m_p.opening().engineBuffering())
            m_s.seekSawBuffering = true;
        m_seekBusyTimer =
            m_clock->callAfter(PlaybackProvider::kSeekBufferingMs, this, [this] { endSeekBusy(); });
    });
}

void PlaybackPosition::endSeekBusy() {
    m_seekBusyTimer.cancel();
    // Listeners hear of it only if something was still set, so repeated calls are harmless.
    if (m_s.seekBusy || m_s.seekSawBuffering) {
        m_s.seekBusy = false;
        m_s.seekSawBuffering = false;
        notifyListeners();
    }
}

// ---- Position ticks and progress.

void PlaybackPosition::onPositionTick(ms position, ms engineDur) {
    m_s.sessionPosition = position;
    if (!m_s.current)
        return;
    // An unknown length arrives as 0 and must not wipe out a length already known.
    if (engineDur > ms(0))
        m_s.sessionDuration = engineDur;
    // An ad's playhead is the ad's own: no progress, no end of the content.
    if (m_p.ads().adIsCurrent()) {
        m_p.ads().fireAdProgress(position, engineDur);
        schedulePositionNotify();
        return;
    }
    m_p.ads().maybeStartMidroll(position, engineDur);
    m_p.ads().noteContentPosition(position);
    // The call above may just have started a midroll. The question is asked again so that this
    // tick is not saved as progress of the content.
    if (m_p.ads().adIsCurrent()) {
        schedulePositionNotify();
        return;
    }
    const MediaItem &item = *m_s.current;
    const bool fixedLength = m_p.dvr().playsFixedLengthLive();
    // Plain live has no meaningful fraction to save. A timeshift or a live entry of fixed length
    // goes on.
    if (item.kind == MediaKind::live && !m_s.timeshiftStartUs && !fixedLength) {
        if (m_s.nativeHlsDvr)
            m_p.opening().snapRateToRealtimeIfNeeded(QStringLiteral("native hls dvr caught up"));
        schedulePositionNotify();
        return;
    }
    if (engineDur > ms(0)) {
        const double x = double(position.count()) / double(engineDur.count());
        const std::int64_t s = duration_cast<seconds>(position).count();
        // Saves at whole seconds divisible by 5, once each. At 10400 ms of 100000 ms, x is 0.104
        // and s is 10, so it saves; a tick at 10900 ms still has s at 10 and is skipped. If no
        // tick falls within a given second, the next chance comes 5 seconds later.
        if (x > 0 && s > 0 && s % 5 == 0 && s != m_s.lastProgressSecond) {
            m_s.lastProgressSecond = s;
            if ((item.kind != MediaKind::live || fixedLength) && !m_s.timeshiftStartUs) {
                // The item's length is only filled in or raised here, and only by more than half a
                // second, so small wobbles in the engine's figure change nothing and a shorter
                // figure never replaces a longer one.
                if (!item.duration || engineDur - *item.duration > ms(500)) {
                    m_s.current->duration = engineDur;
                    noteLongerVodRuntime(engineDur);
                }
                // A copy, taken after the length was updated, so that the calls below work on one
                // settled state of the item.
                const MediaItem recorded = *m_s.current;
                detach(m_seams.recordProgress(recorded, x, engineDur, false), kPlaybackProgressTag);
                reportServerProgress(false);
                if (x >= 0.05 && recorded.isEpisode())
                    m_seams.enqueueDownloadAhead(recorded);
            } else if (m_s.timeshiftStartUs) {
                // In a timeshift the fraction refers to the DVR window, so the DVR part saves it
                // instead of the item's record.
                detach(m_p.dvr().persistDvrProgress(x), kPlaybackProgressTag);
            }
        }
        // Checked on each tick with a known length, not only at the five-second marks, so the end
        // is not missed between two saves.
        if (!m_s.timeshiftStartUs && m_s.current->kind != MediaKind::live)
            maybeCompleteVodNearEnd(position, engineDur);
    }
    schedulePositionNotify();
}

// Limits how often listeners hear of the position. The first tick after a quiet interval notifies
// at once; an earlier one arms a single timer, and further early ticks rely on it. With an
// interval of 200 ms and a notification at 0, a tick at 50 arms the timer for 250 and a tick at 80
// adds nothing. The last position before a pause in the ticks therefore still reaches listeners.
void PlaybackPosition::schedulePositionNotify() {
    const std::int64_t now = m_clock->monotonicMs();
    if (!m_lastPositionNotifyAtMs || now - *m_lastPositionNotifyAtMs >= PlaybackProvider::kPositionNotifyMs) {
        m_lastPositionNotifyAtMs = now;
        notifyListeners();
        return;
    }
    if (m_positionNotifyPending)
        return;
    m_positionNotifyPending = true;
    m_positionNotifyTimer = m_clock->callAfter(PlaybackProvider::kPositionNotifyMs, this, [this] {
        m_positionNotifyPending = false;
        m_lastPositionNotifyAtMs = m_clock->monotonicMs();
        notifyListeners();
    });
}

// Reports only non-live items that have a server id, and not during a timeshift. Regular reports
// keep kServerReportMs between them; a paused or forced report goes out at once and restarts that
// interval.
void PlaybackPosition::reportServerProgress(bool paused, bool force) {
    if (!m_s.current || m_s.current->kind == MediaKind::live || !m_s.current->serverItemId ||
        m_s.timeshiftStartUs)
        return;
    const std::int64_t now = m_clock->monotonicMs();
    if (!force && !paused && m_s.lastServerReportAtMs &&
        now - *m_s.lastServerReportAtMs < PlaybackProvider::kServerReportMs)
        return;
    m_s.lastServerReportAtMs = now;
    // A session length below 1 ms counts as unknown, and the item's own length stands in, or 0 if
    // it has none.
    const ms duration =
        m_s.sessionDuration.count() < 1 ? m_s.current->duration.value_or(ms(0)) : m_s.sessionDuration;
    detach(m_seams.reportServerProgress(*m_s.current, duration, paused, m_s.sessionPosition, false),
           kPlaybackProgressTag);
}

// Writes the final place of the given item, or of the current one, and then the library's pending
// writes. A timeshift of the current item is saved by the DVR part, plain live only enters the
// watch history, and the rest gets a progress record and a server report. During a timeshift, an
// item other than the current one is not recorded.
QCoro::Task<> PlaybackPosition::flushProgress(std::optional<MediaItem> given) {
    const std::optional<MediaItem> item = given ? given : m_s.current;
    if (!item || !m_library)
        co_return;
    // Everything the flush needs is taken now: it may outlive the session.
    QPointer<LibraryProvider> library = m_library;
    const bool timeshift = m_s.timeshiftStartUs.has_value();
    // A live entry of a fixed length keeps its place like a film.
    const bool fixedLength = m_s.current && item->id == m_s.current->id && m_p.dvr().playsFixedLengthLive();
    const ms engineDur = m_p.opening().engineDuration();
    const ms enginePos = m_p.opening().enginePosition();
    // The seams are copied as well, because the calls after the first wait may no longer reach
    // through this part.
    auto recordWatch = m_seams.recordWatch;
    auto recordProgress = m_seams.recordProgress;
    auto report = m_seams.reportServerProgress;
    if (timeshift && m_s.current && item->id == m_s.current->id) {
        auto saving = m_p.dvr().persistDvrProgress();
        co_await saving;
    } else if (item->kind == MediaKind::live && !timeshift && !fixedLength) {
        auto recording = recordWatch(*item, item->progress);
        co_await recording;
    } else if (!timeshift) {
        if (engineDur.count() < 1)
            co_return;
        // The engine can stand slightly past its own length, so the fraction is held within 0 to
        // 1. A fraction of 0 is not saved, which keeps an open that never got going from
        // overwriting an earlier place.
        const double fraction = std::clamp(double(enginePos.count()) / double(engineDur.count()), 0.0, 1.0);
        if (!(fraction > 0))
            co_return;
        auto recording = recordProgress(*item, fraction, engineDur, true);
        co_await recording;
        auto reporting = report(*item, engineDur, true, enginePos, true);
        co_await reporting;
    }
    if (library && !library->isDisposed()) {
        auto flushing = library->persist().flushPendingWrites();
        co_await flushing;
    }
}

double PlaybackPosition::sessionProgress(const MediaItem &item) const {
    double p = item.progress;
    // The live figures count only for the item that is playing: 45 minutes into 90 give 0.5,
    // whatever the item's stored progress says. Requiring at least 1 ms also avoids a division by
    // zero.
    if (m_s.sessionDuration >= ms(1) && m_s.current && m_s.current->id == item.id)
        p = double(m_s.sessionPosition.count()) / double(m_s.sessionDuration.count());
    return std::clamp(p, 0.0, 1.0);
}

// ---- Resume.

QCoro::Task<MediaItem> PlaybackPosition::withLocalResume(MediaItem item) {
    auto asking = m_seams.resumeSnapshotFor(item);
    const std::optional<MediaItem> snapshot = co_await asking;
    if (!snapshot)
        co_return item;
    // The item's own progress wins only between 2 and 95 percent; outside that the snapshot's is
    // used. An item at 0.01 with a snapshot at 0.4 resumes at 0.4, one at 0.5 stays there. The
    // length is settled separately, and the item's own comes first.
    const bool ownProgress = item.progress > 0.02 && item.progress < 0.95;
    const double progress = ownProgress ? item.progress : snapshot->progress;
    const std::optional<ms> duration = item.duration ? item.duration : snapshot->duration;
    if (progress == item.progress && duration == item.duration)
        co_return item;
    item.progress = progress;
    item.duration = duration;
    co_return item;
}

QCoro::Task<> PlaybackPosition::ensureResumedToProgress(std::optional<ms> resumeStart, double fraction,
                                                        int epoch) {
    // Very early and very late places are not resumed. Written as a negated range, the test also
    // turns away a fraction that is not a number.
    if (!(fraction > 0.02 && fraction < 0.95))
        co_return;
    QPointer<PlaybackPosition> self(this);
    std::optional<ms> target = resumeStart;
    // Without a usable start time the target has to be worked out from the fraction, which needs
    // the engine's length. Another open may take over during that wait, hence the check of the
    // epoch.
    if (!target || target->count() < 1) {
        auto waiting = waitForResumeTarget(fraction, epoch);
        target = co_await waiting;
        if (!self || m_p.opening().superseded(epoch))
            co_return;
    }
    if (!target)
        co_return;
    // A live stream resumes only when the engine plays it with a length.
    if (m_s.current && m_s.current->kind == MediaKind::live && !m_p.dvr().playsFixedLengthLive())
        co_return;
    const ms at = m_p.opening().enginePosition();
    // The engine may already have started at the right place. With a target of 600000 ms and a
    // playhead at 598500 ms the gap is 1500 ms and no seek follows; from 3000 ms on it seeks.
    if (std::abs((at - *target).count()) >= 3000) {
        auto seeking = seekWhenReady(*target, epoch);
        co_await seeking;
    } else {
        m_s.sessionPosition = at;
    }
}

// Polls the engine until it knows its length, then turns the fraction into a time: 5400000 ms at
// 0.5 gives 2700000 ms. Gives nothing when the deadline passes, the part goes away or the epoch is
// superseded. The length is read before the deadline is tested, so it is looked at least once.
QCoro::Task<std::optional<PlaybackProvider::ms>> PlaybackPosition::waitForResumeTarget(double fraction,
                                                                                       int epoch) {
    QPointer<PlaybackPosition> self(this);
    const std::int64_t deadline = m_clock->monotonicMs() + PlaybackProvider::kResumeTargetWaitMs;
    while (true) {
        const ms d = m_engine ? m_engine->duration().value_or(ms(0)) : ms(0);
        if (d > ms(0)) {
            // Unlike in onPositionTick(), a shorter length from the engine replaces the item's
            // here.
            if (m_s.current && m_s.current->duration != d)
                m_s.current->duration = d;
            co_return ms(std::llround(double(d.count()) * fraction));
        }
        if (m_clock->monotonicMs() >= deadline)
            co_return std::nullopt;
        auto pausing = sleepOnClock(*m_clock, this, PlaybackProvider::kEnginePollMs);
        co_await pausing;
        if (!self || m_p.opening().superseded(epoch))
            co_return std::nullopt;
    }
}

// Seeks as soon as the engine looks ready and tries again after each poll pause if a seek fails,
// until the deadline. The early attempts go straight to the engine, without the busy state.
QCoro::Task<> PlaybackPosition::seekWhenReady(ms target, int epoch) {
    QPointer<PlaybackPosition> self(this);
    if (target < ms(0))
        target = ms(0);
    const std::int64_t deadline = m_clock->monotonicMs() + PlaybackProvider::kSeekWhenReadyMs;
    while (m_clock->monotonicMs() < deadline) {
        // A known length is enough, and so is playing or buffering, since some streams start
        // before their length is known.
        const bool ready = m_engine && (m_engine->duration().value_or(ms(0)) > ms(0) ||
                                        m_p.opening().enginePlaying() || m_p.opening().engineBuffering());
        if (ready) {
            bool done = false;
            try {
                auto seeking = m_p.opening().engineSeek(target);
                co_await seeking;
                done = true;
            } catch (const std::exception &) {
            }
            // Tested after a failed seek as well, because the part may have gone or been
            // superseded while the engine was working.
            if (!self || m_p.opening().superseded(epoch))
                co_return;
            if (done) {
                m_s.sessionPosition = target;
                notifyListeners();
                co_return;
            }
        }
        auto pausing = sleepOnClock(*m_clock, this, PlaybackProvider::kEnginePollMs);
        co_await pausing;
        if (!self || m_p.opening().superseded(epoch))
            co_return;
    }
    // Time is up: one last try through the normal seek, which shows the busy state. A failure is
    // swallowed, so playback goes on from where it is.
    try {
        auto seeking = seekInClip(target);
        co_await seeking;
    } catch (const std::exception &) {
    }
}

// ---- End of play.

void PlaybackPosition::noteLongerVodRuntime(ms duration) {
    // Only ever raises the value. vodEndDecision() prefers it to the item's length, so a later,
    // shorter figure cannot make the content look finished early.
    if (duration.count() > 0 && (!m_s.longestRuntime || *m_s.longestRuntime < duration))
        m_s.longestRuntime = duration;
}

// Gathers the facts and leaves the verdict to decideVodEnd(). Omitted values come from the
// session's position and the engine's length. Position ticks pass their own figures; the
// end-of-file path passes none and sets eofReached.
VodEndDecision PlaybackPosition::vodEndDecision(std::optional<ms> position, std::optional<ms> engineDur,
                                                bool eofReached) const {
    VodEndInput in;
    in.position = position.value_or(m_s.sessionPosition);
    in.engineDuration = engineDur.value_or(m_p.opening().engineDuration());
    if (m_s.longestRuntime)
        in.catalogRuntime = *m_s.longestRuntime;
    else if (m_s.current && m_s.current->duration)
        in.catalogRuntime = *m_s.current->duration;
    in.buffering = m_p.opening().engineBuffering();
    // A torrent counts as incomplete while its stream is active.
    in.torrentIncomplete = m_s.current && m_p.opening().isTorrentItem(*m_s.current);
    in.eofReached = eofReached;
    return decideVodEnd(in);
}

void PlaybackPosition::maybeCompleteVodNearEnd(ms position, ms engineDur) {
    // Ticks keep arriving near the end, so an item already completed, or one whose successor is
    // being opened, must not be completed again.
    if (!m_s.current || m_s.current->kind == MediaKind::live || m_s.timeshiftStartUs ||
        m_s.advancingEpisode || m_s.completedItemId == m_s.current->id)
        return;
    const VodEndDecision d = vodEndDecision(position, engineDur);
    if (!d.finished)
        return;
    KivoLog::i(kPlaybackProgressTag,
               QStringLiteral("near-end item=%1 pos=%2s engine=%3s reason=%4")
                   .arg(m_s.current->id, wholeSeconds(position), wholeSeconds(engineDur), d.reason));
    detach(onVodCompleted(*m_s.current), kPlaybackProgressTag);
}

void PlaybackPosition::onCompleted(bool completed) {
    // The end of an ad's clip ends the ad, not the content, so this comes before anything that
    // reads the current item.
    if (completed && m_p.ads().adIsCurrent()) {
        detach(m_p.ads().finishCurrentAd(false), kPlaybackProgressTag);
        return;
    }
    if (!completed || !m_s.current || m_s.current->kind == MediaKind::live)
        return;
    // The end of a timeshift is not the end of an item; the DVR part decides what follows.
    if (m_s.timeshiftStartUs && m_s.sessionChannel) {
        m_p.dvr().onTimeshiftCompleted();
        return;
    }
    const MediaItem item = *m_s.current;
    const VodEndDecision d = vodEndDecision(std::nullopt, std::nullopt, true);
    const std::optional<ms> catalog = m_s.longestRuntime ? m_s.longestRuntime : item.duration;
    KivoLog::i(kPlaybackProgressTag,
               QStringLiteral("eof item=%1 pos=%2s engine=%3s catalog=%4s finished=%5 reason=%6")
                   .arg(item.id, wholeSeconds(m_s.sessionPosition),
                        wholeSeconds(m_p.opening().engineDuration()),
                        catalog ? wholeSeconds(*catalog) : QStringLiteral("null"),
                        d.finished ? QStringLiteral("true") : QStringLiteral("false"), d.reason));
    // A finished item is completed. An end reported as "too-early" is left alone, and other
    // unfinished ends are treated as false and recovered. The comparison depends on the exact text
    // that decideVodEnd() gives.
    if (d.finished)
        detach(onVodCompleted(item), kPlaybackProgressTag);
    else if (d.reason != u"too-early")
        detach(recoverFalseVodEnd(d.reason), kPlaybackProgressTag);
}

// Completes an item in order: postroll, full progress record, server report, then the next
// episode. The session can end or change during each wait, so the state is checked again before it
// is used.
QCoro::Task<> PlaybackPosition::onVodCompleted(MediaItem item) {
    if (m_s.advancingEpisode || m_s.completedItemId == item.id)
        co_return;
    QPointer<PlaybackPosition> self(this);
    // Marked before the first wait. A near-end tick and the end of file can both report the same
    // item, and the second call then returns at the top.
    m_s.completedItemId = item.id;
    auto postroll = m_p.ads().maybeStartPostroll(item);
    const bool postrollStarted = co_await postroll;
    if (postrollStarted)
        co_return;
    if (!self || m_disposed)
        co_return;
    KivoLog::i(kPlaybackProgressTag,
               QStringLiteral("vod-complete item=%1 episode=%2 pos=%3s")
                   .arg(item.id, item.isEpisode() ? QStringLiteral("true") : QStringLiteral("false"),
                        wholeSeconds(m_s.sessionPosition)));
    const ms duration = m_s.sessionDuration.count() < 1 ? item.duration.value_or(ms(0)) : m_s.sessionDuration;
    auto recording = m_seams.recordProgress(item, 1.0, duration, false);
    co_await recording;
    if (!self || m_disposed)
        co_return;
    // When the length is known it is also reported as the position, so the server sees the item
    // played to its end even if the last tick came a little earlier.
    detach(m_seams.reportServerProgress(item, duration, false,
                                        duration > ms(0) ? duration : m_s.sessionPosition, true),
           kPlaybackProgressTag);
    if (!item.isEpisode())
        co_return;
    // The neighbour found earlier by refreshAdjacentEpisodes() saves a lookup; the seam is asked
    // only when there is none.
    std::optional<MediaItem> next = m_s.nextEpisode;
    if (!next) {
        auto asking = m_seams.nextEpisodeItem(item);
        next = co_await asking;
        if (!self || m_disposed)
            co_return;
    }
    if (!next) {
        KivoLog::i(kPlaybackProgressTag, QStringLiteral("vod-complete no-next item=%1").arg(item.id));
        co_return;
    }
    KivoLog::i(kPlaybackProgressTag, QStringLiteral("advance-next from=%1 to=%2").arg(item.id, next->id));
    auto seeding = m_seams.seedContinueWatchingNext(*next);
    co_await seeding;
    // The viewer may have opened something else during the waits. Advancing then would replace
    // that choice, so the finished item must still be the current one.
    if (!self || m_disposed || !m_s.current || m_s.current->id != item.id)
        co_return;
    // While this is set, near-end checks, completion and recovery all stand back, so leftover
    // events of the old episode cannot interfere with the open.
    m_s.advancingEpisode = true;
    const bool expand = m_s.expanded || !m_s.minimized;
    std::exception_ptr failure;
    try {
        auto opening = m_p.open(*next, expand);
        co_await opening;
    } catch (...) {
        // Held back until the flag is cleared; otherwise a failed open would leave completion and
        // recovery switched off.
        failure = std::current_exception();
    }
    if (self)
        m_s.advancingEpisode = false;
    if (failure)
        std::rethrow_exception(failure);
}

// Handles an end of file that came before the content was really over, by seeking to the last
// position and unpausing. It stays out while an open, an advance or a retune is running, as an end
// is expected then.
QCoro::Task<> PlaybackPosition::recoverFalseVodEnd(QString reason) {
    if (m_s.advancingEpisode || m_s.opening || m_s.retuneDepth != 0)
        co_return;
    const std::int64_t now = m_clock->monotonicMs();
    // Ends less than 2 seconds after the last counted one are ignored, and a gap of over 30
    // seconds starts the count afresh. Ends at 0, 1, 5 and 40 seconds give count 1, ignored, count
    // 2 and, after a gap of 35 seconds, count 1 again.
    if (m_s.lastFalseEndAtMs && now - *m_s.lastFalseEndAtMs < 2000)
        co_return;
    if (!m_s.lastFalseEndAtMs || now - *m_s.lastFalseEndAtMs > 30000)
        m_s.falseEndCount = 0;
    m_s.lastFalseEndAtMs = now;
    ++m_s.falseEndCount;
    // Six attempts are made in a row; the seventh end gives up, so a stream that is really broken
    // does not loop.
    if (m_s.falseEndCount > 6) {
        KivoLog::w(kPlaybackProgressTag,
                   QStringLiteral("eof recover gave up after %1 (%2)").arg(m_s.falseEndCount).arg(reason));
        co_return;
    }
    KivoLog::w(kPlaybackProgressTag, QStringLiteral("eof recover seek+unpause (%1)").arg(reason));
    QPointer<PlaybackPosition> self(this);
    try {
        if (m_s.sessionPosition > ms(0)) {
            auto seeking = seekTo(m_s.sessionPosition);
            co_await seeking;
        }
        // The part may have gone during the seek, and the session may be without an engine.
        if (self && m_engine) {
            // Unpausing, not "play": a play at the end would restart from 0.
            auto resuming = m_engine->resume();
            co_await resuming;
        }
    } catch (const std::exception &e) {
        KivoLog::w(kPlaybackProgressTag, QStringLiteral("eof recover failed"), QString::fromUtf8(e.what()));
    }
}

// ---- Episodes.

QCoro::Task<> PlaybackPosition::refreshAdjacentEpisodes() {
    QPointer<PlaybackPosition> self(this);
    if (!m_s.current || !m_s.current->isEpisode()) {
        // Anything but an episode has no neighbours. Old ones are cleared, and listeners are told
        // only if there were any.
        if (m_s.nextEpisode || m_s.previousEpisode) {
            m_s.nextEpisode.reset();
            m_s.previousEpisode.reset();
            notifyListeners();
        }
        co_return;
    }
    const MediaItem item = *m_s.current;
    // Both questions are put before either answer is awaited, so the second does not wait for the
    // first answer.
    auto askPrevious = m_seams.previousEpisodeItem(item);
    auto askNext = m_seams.nextEpisodeItem(item);
    std::optional<MediaItem> previous = co_await askPrevious;
    std::optional<MediaItem> next = co_await askNext;
    // The answers belong to the episode they were asked for. If another item is current by now
    // they are dropped, or its neighbours would be wrong.
    if (!self || m_disposed || !m_s.current || m_s.current->id != item.id)
        co_return;
    const auto idOf = [](const std::optional<MediaItem> &m) { return m ? m->id : QString(); };
    // Only ids are compared: a neighbour that comes back with the same id but other details is
    // stored without telling listeners.
    const bool changed = idOf(previous) != idOf(m_s.previousEpisode) || idOf(next) != idOf(m_s.nextEpisode);
    m_s.previousEpisode = std::move(previous);
    m_s.nextEpisode = std::move(next);
    if (changed)
        notifyListeners();
}

// Uses the known neighbour or asks for it, and keeps the answer for later. False means there is no
// next episode or the session ended during the question; true means the open ran through without
// an exception.
QCoro::Task<bool> PlaybackPosition::playNextEpisode() {
    QPointer<PlaybackPosition> self(this);
    std::optional<MediaItem> next = m_s.nextEpisode;
    if (!next && m_s.current && m_s.current->isEpisode()) {
        auto asking = m_seams.nextEpisodeItem(*m_s.current);
        next = co_await asking;
        if (!self || m_disposed)
            co_return false;
        m_s.nextEpisode = next;
    }
    if (!next)
        co_return false;
    // The player stays small only if it is minimised now and not expanded with an item loaded.
    const bool expand = (m_s.expanded && m_s.current) || !m_p.isMinimized();
    auto opening = m_p.open(*next, expand);
    co_await opening;
    co_return true;
}

// Works like playNextEpisode() in the other direction. An exception from the open reaches the
// caller in both.
QCoro::Task<bool> PlaybackPosition::playPreviousEpisode() {
    QPointer<PlaybackPosition> self(this);
    std::optional<MediaItem> previous = m_s.previousEpisode;
    if (!previous && m_s.current && m_s.current->isEpisode()) {
        auto asking = m_seams.previousEpisodeItem(*m_s.current);
        previous = co_await asking;
        if (!self || m_disposed)
            co_return false;
        m_s.previousEpisode = previous;
    }
    if (!previous)
        co_return false;
    const bool expand = (m_s.expanded && m_s.current) || !m_p.isMinimized();
    auto opening = m_p.open(*previous, expand);
    co_await opening;
    co_return true;
}

} // namespace kivo
