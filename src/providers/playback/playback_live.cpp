// Live channels: whether a live stream started, the fallback through the
// channel's quality variants, quality switches and zapping.
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "models/iptv_source.h"
#include "providers/library/library_wait.h"
#include "services/background/completion.h"
#include "providers/library_provider.h"
#include "services/playback/player_error_classification.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/iptv/xtream_urls.h"

#include <algorithm>

namespace kivo {
namespace {

// Decides whether a live channel really started after the engine was given its stream, and works
// through the channel's quality variants when it did not. The outcome check watches engine signals
// against a deadline; a failure leads to the sibling fallback, which opens variants through the
// session's own open, so the two meet again inside that nested open. Session state keeps this
// finite: liveFallbackActive admits one fallback at a time, triedLiveVariants remembers earlier
// attempts, and openEpoch shows whether another open took over. Quality switches and zaps feed the
// same open with a chosen channel.
const QString kPlaybackLiveTag = QStringLiteral("play");

QString streamOrId(const MediaItem &item) {
    const QString stream = item.streamId.value_or(QString()).trimmed();
    return stream.isEmpty() ? item.id : stream;
}

} // namespace

PlaybackLiveTuning::PlaybackLiveTuning(PlaybackProvider &session) : PlaybackPart(session) {}

PlaybackLiveTuning::~PlaybackLiveTuning() = default;

// The session channel comes first, so that during a timeshift or catch-up clip, where the current
// item is not live, the channel behind the clip is still found.
std::optional<MediaItem> PlaybackLiveTuning::liveChannel() const {
    if (m_s.sessionChannel)
        return m_s.sessionChannel;
    if (m_s.current && m_s.current->kind == MediaKind::live)
        return m_s.current;
    return std::nullopt;
}

// All signals and the timer complete one shared Completion, so whichever comes first resumes the
// waiter. It carries no result: the caller has to look at the engine state again.
QCoro::Task<> PlaybackLiveTuning::engineReportOrPoll() {
    auto woken = std::make_shared<Completion>();
    QList<QMetaObject::Connection> watches;
    if (IPlaybackEngine *engine = m_engine.get()) {
        const auto wake = [woken] { woken->complete(); };
        watches << connect(engine, &IPlaybackEngine::playingChanged, this, wake)
                << connect(engine, &IPlaybackEngine::bufferingChanged, this, wake)
                << connect(engine, &IPlaybackEngine::positionChanged, this, wake)
                << connect(engine, &IPlaybackEngine::durationChanged, this, wake)
                << connect(engine, &IPlaybackEngine::errorReported, this, wake)
                << connect(engine, &QObject::destroyed, this, wake);
    }
    // Connected without a context object and capturing only the shared completion, so a waiter is
    // also released when this object is destroyed. After the wait only locals are touched for the
    // same reason.
    watches << connect(this, &QObject::destroyed, [woken] { woken->complete(); });
    Clock::Timer poll =
        m_clock->callAfter(PlaybackProvider::kEnginePollMs, this, [woken] { woken->complete(); });
    co_await woken->wait();
    poll.cancel();
    for (const QMetaObject::Connection &c : watches)
        QObject::disconnect(c);
}

// Each round looks for an error first, then for signs of a start, then at the deadline, so an
// error that arrives together with buffering counts as a failure. A live open uses the live
// deadline even when lenient is set.
QCoro::Task<bool> PlaybackLiveTuning::awaitOpenOutcome(bool live, int epoch, bool lenient) {
    if (!m_engine)
        co_return false;
    QPointer<PlaybackLiveTuning> self(this);
    // Shared with the error handler, which fires while this coroutine is suspended. Only the first
    // usable error is kept.
    auto message = std::make_shared<std::optional<QString>>();
    const bool tvHost = m_engine->kind() == PlaybackEngineKind::tvHost;
    const QMetaObject::Connection watch = connect(
        m_engine.get(), &IPlaybackEngine::errorReported, this, [message, tvHost](const QString &text) {
            if (*message)
                return;
            const QString trimmed = text.trimmed();
            // Benign messages are ignored except on the tvHost engine, where any text that is not
            // blank ends the wait.
            if (trimmed.isEmpty() || (!tvHost && isBenignPlayerMessage(trimmed)))
                return;
            *message = trimmed;
        });
    // Disconnects on each way out, also when this object is already gone, because it holds nothing
    // but the connection handle.
    struct Unwatch {
        QMetaObject::Connection c;
        ~Unwatch() { QObject::disconnect(c); }
    } unwatch{watch};

    const std::int64_t deadline =
        m_clock->monotonicMs() + (live      ? PlaybackProvider::kLiveOpenDeadlineMs
                                  : lenient ? PlaybackProvider::kLenientOpenDeadlineMs
                                            : PlaybackProvider::kOpenDeadlineMs);
    while (true) {
        if (*message) {
            m_s.errorText = **message;
            co_return false;
        }
        if (m_engine) {
            // Buffering alone does not prove a live start; it needs a position above zero with it.
            // For other media, buffering or a known duration is enough.
            const bool started =
                live ? (m_p.opening().enginePlaying() || m_p.opening().engineBuffer() > ms(0) ||
                        (m_p.opening().engineBuffering() && m_p.opening().enginePosition() > ms(0)))
                     : (m_p.opening().enginePlaying() || m_p.opening().engineBuffering() ||
                        m_p.opening().engineDuration() > ms(0));
            if (started)
                co_return true;
        }
        if (m_clock->monotonicMs() >= deadline)
            break;
        // Looked at again after the poll, or at once when the engine reports.
        auto pausing = engineReportOrPoll();
        co_await pausing;
        if (!self || m_p.opening().superseded(epoch))
            co_return false;
    }
    // For a lenient wait, running out of time is a success unless the session carries an error
    // text.
    if (lenient)
        co_return !(m_s.errorText && !m_s.errorText->isEmpty());
    m_s.errorText = QStringLiteral("Failed to open");
    co_return false;
}

// Records the item id as well as the trimmed stream id, so an item without a stream id still
// leaves a mark.
void PlaybackLiveTuning::markLiveVariantTried(const MediaItem &item) {
    const QString stream = item.streamId.value_or(QString()).trimmed();
    if (!stream.isEmpty())
        m_s.triedLiveVariants.insert(stream);
    m_s.triedLiveVariants.insert(item.id);
}

QCoro::Task<bool> PlaybackLiveTuning::tryNextLiveQualitySibling(bool expand, MediaItem item) {
    if (m_s.liveFallbackActive || item.kind != MediaKind::live || m_s.timeshiftStartUs || !m_library)
        co_return false;
    QPointer<PlaybackLiveTuning> self(this);
    // Held from here, so an engine error and the open cannot both start one.
    m_s.liveFallbackActive = true;
    // Marked before the variants are looked up, so the channel that just failed is not picked
    // again.
    markLiveVariantTried(item);
    std::vector<MediaItem> variants;
    try {
        auto asking = m_library->live().qualityVariantsForAsync(item);
        variants = co_await asking;
    } catch (const std::exception &e) {
        if (self)
            m_s.liveFallbackActive = false;
        KivoLog::w(kPlaybackLiveTag, QStringLiteral("live quality variants failed"),
                   QString::fromUtf8(e.what()));
        co_return false;
    }
    if (!self || m_disposed)
        co_return false;
    if (variants.size() <= 1) {
        m_s.liveFallbackActive = false;
        co_return false;
    }
    // The sort is stable, so variants that compare equal keep the order the library gave them.
    std::stable_sort(variants.begin(), variants.end(), [](const MediaItem &a, const MediaItem &b) {
        return ChannelQuality::compareVariants(a, b) < 0;
    });

    bool result = false;
    std::exception_ptr unexpected;
    try {
        while (true) {
            const MediaItem *next = ChannelQuality::nextVariantAfter(variants, m_s.triedLiveVariants);
            if (!next)
                break;
            const MediaItem candidate = *next;
            KivoLog::w(kPlaybackLiveTag, QStringLiteral("live quality fallback from=%1 to=%2 tried=%3/%4")
                                             .arg(streamOrId(item), streamOrId(candidate))
                                             .arg(m_s.triedLiveVariants.size())
                                             .arg(variants.size()));
            bool failedToOpen = false;
            try {
                auto choosing = m_library->live().setSessionLiveQuality(candidate);
                co_await choosing;
                if (!self || m_disposed)
                    co_return false;
                m_s.errorText.reset();
                // An open refused at its gates leaves the epoch alone, so started stays false.
                // With epoch 7 before, a started open gives 8, and 8 is recorded. Using before + 1
                // instead of the present value means that a further open nested in this one, which
                // makes it 9, still shows as a takeover.
                const int before = m_s.openEpoch;
                // Tasks start at once: a started open has advanced the epoch here.
                auto opening = m_p.open(candidate, expand, true);
                const bool started = m_s.openEpoch != before;
                if (started)
                    m_fallbackOpenEpoch = before + 1;
                co_await opening;
                failedToOpen = !started;
            } catch (const std::exception &e) {
                failedToOpen = true;
                KivoLog::w(kPlaybackLiveTag, QStringLiteral("live quality fallback open failed"),
                           QString::fromUtf8(e.what()));
            }
            if (!self || m_disposed)
                co_return false;
            // Another open than the fallback's own took over.
            if (m_s.openEpoch != m_fallbackOpenEpoch)
                break;
            // The text was cleared before this attempt, so any text now comes from it. The nested
            // open sets it and returns, since liveFallbackActive keeps it from starting a fallback
            // of its own.
            if (!failedToOpen && (!m_s.errorText || m_s.errorText->isEmpty())) {
                result = true;
                break;
            }
            markLiveVariantTried(candidate);
        }
    } catch (...) {
        // Kept until the flag and the loading state below are put right; leaving at once would
        // block later fallbacks.
        unexpected = std::current_exception();
    }
    if (!self)
        co_return false;
    m_s.liveFallbackActive = false;
    // The loading state of the open that failed ends with its fallback,
    // unless someone else opened meanwhile.
    if (m_s.openEpoch == m_fallbackOpenEpoch && m_s.opening) {
        // Needed because the variants are opened quietly, which leaves this flag alone, and the
        // open that set it returns without clearing it once its epoch has passed.
        m_s.opening = false;
        notifyListeners();
    }
    if (unexpected)
        std::rethrow_exception(unexpected);
    co_return result;
}

// Acts only while the first playback is still awaited and only on messages classed as fatal; an
// error in a stream that already ran starts no fallback here.
void PlaybackLiveTuning::maybeFallbackLiveQualityOnOpenError(const MediaItem &item, const QString &message) {
    if (item.kind != MediaKind::live || m_s.timeshiftStartUs || !m_s.awaitingInitialPlayback ||
        m_s.liveFallbackActive)
        return;
    if (!isFatalStreamOpenFailure(message))
        return;
    const bool expand = m_s.expanded ? true : !m_s.minimized;
    // The task takes its own copy of the item, so it may outlive the caller's reference.
    detach(tryNextLiveQualitySibling(expand, item), kPlaybackLiveTag);
}

QCoro::Task<> PlaybackLiveTuning::switchLiveQuality(MediaItem variant) {
    if (variant.kind != MediaKind::live || !m_library || m_disposed)
        co_return;
    QPointer<PlaybackLiveTuning> self(this);
    auto choosing = m_library->live().setSessionLiveQuality(variant);
    co_await choosing;
    if (!self || m_disposed)
        co_return;
    // Read after the wait, so the reopen follows the window state as it is now and not as it was
    // when the switch was asked for.
    const bool expand = (m_s.expanded && m_s.current) ? true : !m_p.isMinimized();
    auto retune = m_p.opening().runQualityRetune([self, variant, expand]() -> QCoro::Task<> {
        if (!self)
            co_return;
        auto opening = self->m_p.open(variant, expand, true);
        co_await opening;
    });
    co_await retune;
}

void PlaybackLiveTuning::setLiveZapList(QList<MediaItem> list) {
    m_liveZapList = std::move(list);
}

// With five channels, 1 to 5 are accepted and 5 reads index 4. True means that the open was run to
// its end, not that the channel started.
QCoro::Task<bool> PlaybackLiveTuning::zapLiveByIndex(int n) {
    if (n < 1 || n > m_liveZapList.size() || !m_library)
        co_return false;
    QPointer<PlaybackLiveTuning> self(this);
    const MediaItem channel = m_library->live().resolveLiveChannel(m_liveZapList.at(n - 1));
    auto opening = m_p.open(channel, false);
    co_await opening;
    co_return true;
}

// Gives an address only for an item with a stream id whose source is of the xtream type and has a
// server address; otherwise the caller falls back to the item's own address.
std::optional<QString> PlaybackLiveTuning::liveUrlFromSource(const MediaItem &item) const {
    const QString stream = item.streamId.value_or(QString()).trimmed();
    if (stream.isEmpty() || !m_library)
        return std::nullopt;
    const IptvSource *source = m_library->sources().sourceById(item.sourceId.value_or(QString()));
    if (!source || source->type != IptvSourceType::xtream ||
        source->serverUrl.value_or(QString()).trimmed().isEmpty())
        return std::nullopt;
    return XtreamClient::liveStreamUrl(*source, stream);
}

MediaItem PlaybackLiveTuning::asLiveChannel(const MediaItem &item) const {
    QString url = liveUrlFromSource(item).value_or(QString());
    // Tries to turn a timeshift address into the live one, and keeps the address as it is when
    // that yields nothing.
    if (url.isEmpty())
        url = XtreamClient::liveUrlFromTimeshift(item.playUrl).value_or(item.playUrl);
    if (isXtreamStreamUrl(url))
        url = stripXtreamCredentials(url);
    const QString subtitle = item.subtitle.value_or(QString()).trimmed();
    // Source "a" and stream "42" give the id "live-a-42"; a missing part stays empty, as in
    // "live--42". A subtitle that is not blank becomes the title, and the group then takes the
    // subtitle's place.
    MediaItem live(QStringLiteral("live-") + item.sourceId.value_or(QString()) + u'-' +
                       item.streamId.value_or(QString()),
                   subtitle.isEmpty() ? item.title : subtitle, url, MediaKind::live, item.origin);
    live.subtitle = item.group;
    live.group = item.group;
    live.thumbnailUrl = item.thumbnailUrl;
    live.channelId = item.channelId;
    live.streamId = item.streamId;
    live.epgChannelId = item.epgChannelId;
    live.catchupDays = item.catchupDays;
    live.sourceId = item.sourceId;
    live.resolution = item.resolution;
    live.serverItemId = item.serverItemId;
    return live;
}

} // namespace kivo
