/*
 * Runs one casting session at a time on a Chromecast, a DLNA renderer or an AirPlay device.
 * castMedia picks the target and passes the request to that protocol's loader, which publishes the
 * URL through the HLS proxy where needed and marks the session active. Chromecast state returns as
 * channel messages that set m_playing, m_buffering and m_lastError, the same fields that
 * receiverStartedPlaying and waitForPlaybackOrError poll. The service can be destroyed while a
 * coroutine is suspended, so code that uses members after an await checks a QPointer first.
 * Changes are announced through notifyUnlessDisposed, which falls silent after dispose.
 */
#include "services/cast/cast_service.h"

#include "compat/detach.h"
#include "core/clock.h"
#include "core/errors.h"
#include "services/background/completion.h"
#include "services/cast/airplay/airplay_client.h"
#include "services/cast/cast_channel.h"
#include "services/cast/cast_ladder.h"
#include "services/cast/cast_mime.h"
#include "services/cast/dlna/dlna_avtransport.h"
#include "services/diagnostics/kivo_log.h"
#include "platform/kivo_host.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

const QString kTag = QStringLiteral("cast");
// The pause between two looks at the playback state in the polling loops below.
constexpr std::int64_t kPollMs = 200;
// How long after a pause a status that still reports playing or buffering is disbelieved; see
// onMediaStatus.
constexpr std::int64_t kPauseHoldMs = 800;

// Tasks are named before they are awaited: GCC 12 destroys temporaries of a
// co_await expression twice.

bool isNumber(const QVariant &v) {
    // Decides by the stored type, not by whether a conversion would work: the text "42" is not a
    // number here.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A missing key, the number 1 and the text "true" all count as false.
bool isTrue(const QVariant &v) {
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool isMap(const QVariant &v) {
    return v.typeId() == QMetaType::QVariantMap;
}

// Text or none; anything else is an error answer.
std::optional<QString> textOrNone(const QString &method, const QVariant &argument) {
    if (!argument.isValid() || argument.isNull())
        return std::nullopt;
    if (argument.typeId() == QMetaType::QString)
        return argument.toString();
    // handleChannelCall calls this outside its try blocks, so the error leaves the handler instead
    // of being journalled there.
    throw CastChannelError(QStringLiteral("%1 takes a text or nothing").arg(method));
}

// Also turns a numeric id into text, so 7 becomes "7"; a missing value becomes an empty text,
// which parseCastDevices drops.
QString textOfId(const QVariant &v) {
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

// Relies on the enumerators' order: chromecast 0, dlna 1, airplay 2.
int protocolRank(CastProtocol p) {
    return static_cast<int>(p);
}

} // namespace

// Anything but a list gives no devices, and an entry that is not a map or lacks an id or a name is
// skipped, so one malformed entry does not cost the others.
QList<CastTarget> parseCastDevices(const QVariant &argument) {
    QList<CastTarget> out;
    if (argument.typeId() != QMetaType::QVariantList)
        return out;
    for (const QVariant &entry : argument.toList()) {
        if (!isMap(entry))
            continue;
        const QVariantMap map = entry.toMap();
        const QString id = textOfId(map.value(QStringLiteral("id")));
        const QString name = textOfId(map.value(QStringLiteral("name")));
        if (id.isEmpty() || name.isEmpty())
            continue;
        out.append(CastTarget{CastProtocol::chromecast, id, name});
    }
    return out;
}

// Options left empty fall back to the system clock, a null channel and a null multicast lock, so
// later code uses these members without testing them.
CastService::CastService(CastServiceOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {
    // An injected clock is held by plain pointer and has to outlive the service.
    m_clock = m_options.clock ? m_options.clock : &Clock::system();
    m_channel = m_options.chromecast ? m_options.chromecast
                                     : std::make_shared<NullCastChannel>(QStringLiteral("kivo/chromecast"));
    m_multicastLock = m_options.multicastLock ? m_options.multicastLock : std::make_shared<NullMulticastLock>();
    m_dlnaDiscovery = std::make_unique<DlnaDiscovery>(nullptr, m_options.dlnaDiscovery);
    m_dlnaTransport = std::make_unique<DlnaAvTransport>();
    m_airPlayDiscovery = std::make_unique<AirPlayDiscovery>(m_options.airPlayQuerier);
    m_airPlayClient = std::make_unique<AirPlayClient>();
    m_hlsProxy = std::make_unique<CastHlsProxy>(m_options.proxy);
    QPointer<CastService> self(this);
    // The channel is shared and may outlive the service. The guarded pointer makes a late message
    // answer false instead of reaching a destroyed object.
    m_channel->setHandler([self](const QString &method, const QVariant &argument) -> QVariant {
        if (!self)
            return false;
        return self->handleChannelCall(method, argument);
    });
}

CastService::~CastService() {
    m_channel->setHandler({});
}

// State may still change after dispose, when awaited calls finish, but listeners no longer hear of
// it.
void CastService::notifyListeners() {
    if (!m_disposed)
        emit changed();
}

void CastService::notifyUnlessDisposed() {
    notifyListeners();
}

// An injected capability is asked on each call rather than cached, so its answer may change while
// the service runs.
bool CastService::chromecastOn() const {
    return m_options.chromecastCapability ? m_options.chromecastCapability() : AppCapabilities::chromecast();
}

bool CastService::lanCastOn() const {
    return m_options.lanCastCapability ? m_options.lanCastCapability() : AppCapabilities::lanCast();
}

void CastService::setStreamClientSource(std::function<std::shared_ptr<HttpClient>()> source,
                                        std::function<bool()> direct) {
    // The member gets its copy before `source` is moved into the proxy; the other way round it
    // would be left with a moved-from function.
    m_streamClientSource = source;
    m_hlsProxy->setUpstreamClientSource(std::move(source), std::move(direct));
}

QCoro::Task<QVariant> CastService::send(QString method, QVariant argument) {
    // The local copy keeps the channel alive until the answer arrives, even if the service goes
    // first.
    std::shared_ptr<CastChannel> channel = m_channel;
    QCoro::Task<QVariant> invoking = channel->invoke(std::move(method), std::move(argument));
    co_return co_await invoking;
}

// Drops the answer and any exception. Callers have already updated their own state, and that state
// stands whether or not the channel took the message.
QCoro::Task<> CastService::sendQuietly(QString method, QVariant argument) {
    try {
        QCoro::Task<QVariant> sending = send(std::move(method), std::move(argument));
        co_await sending;
    } catch (...) {
    }
}

// Ends when the timer fires or when the service is destroyed, whichever comes first. Without the
// second signal a waiter could stay suspended for good, so callers must check their QPointer
// afterwards.
QCoro::Task<> CastService::sleep(std::int64_t ms) {
    auto done = std::make_shared<Completion>();
    Clock::Timer timer = m_clock->callAfter(ms, this, [done] { done->complete(); });
    const QMetaObject::Connection watch = connect(this, &QObject::destroyed, [done] { done->complete(); });
    QCoro::Task<> waiting = done->wait();
    co_await waiting;
    disconnect(watch);
}

// ---- Channel messages.

QVariant CastService::handleChannelCall(const QString &method, const QVariant &argument) {
    static const QStringList known{QStringLiteral("onSessionStarted"), QStringLiteral("onSessionEnded"),
                                   QStringLiteral("onMediaStatus"),    QStringLiteral("onCastDevices"),
                                   QStringLiteral("onLoadFailed"),     QStringLiteral("onVolume")};
    // False tells the channel that the message is unknown; a known one is answered with true even
    // if handling it failed.
    if (!known.contains(method))
        return false;
    if (method == QLatin1String("onSessionStarted")) {
        const auto name = textOrNone(method, argument);
        try {
            onSessionStarted(name);
        } catch (const std::exception &e) {
            KivoLog::w(kTag, QStringLiteral("session start message failed"), errorText(e));
        }
        return true;
    }
    if (method == QLatin1String("onLoadFailed")) {
        const auto text = textOrNone(method, argument);
        // receiverStartedPlaying watches this field, so the message ends the current load attempt
        // early and lets the ladder move on to its next rung.
        m_lastError = friendlyCastReceiverError(text.value_or(QStringLiteral("Cast load failed")));
        notifyUnlessDisposed();
        return true;
    }
    // A failure inside a handler is journalled and the call still answered.
    try {
        if (method == QLatin1String("onSessionEnded")) {
            onSessionEnded();
        } else if (method == QLatin1String("onMediaStatus")) {
            onMediaStatus(argument);
        } else if (method == QLatin1String("onCastDevices")) {
            // The new list replaces the old one, so a device missing from the message disappears.
            m_chromecastDevices = parseCastDevices(argument);
            notifyUnlessDisposed();
        } else if (method == QLatin1String("onVolume")) {
            applyVolume(argument);
        }
    } catch (const std::exception &e) {
        KivoLog::w(kTag, method + QStringLiteral(" message failed"), errorText(e));
    } catch (...) {
        KivoLog::w(kTag, method + QStringLiteral(" message failed"));
    }
    return true;
}

void CastService::onSessionStarted(const std::optional<QString> &name) {
    // Copied before the fields are overwritten below, because the detached stop needs to know
    // which receiver was playing.
    const std::optional<CastProtocol> previousProtocol = m_activeProtocol;
    const std::optional<CastTarget> previousTarget = m_activeTarget;
    if (previousProtocol == CastProtocol::dlna || previousProtocol == CastProtocol::airplay) {
        // The receiver that played until now, as it was before this message.
        QPointer<CastService> self(this);
        // The coroutine captures nothing and takes its values as parameters. Parameters are copied
        // into the coroutine's frame, while captures would live in the lambda object, which is
        // gone once this block ends.
        auto stopPrevious = [](QPointer<CastService> self, CastProtocol protocol,
                               std::optional<CastTarget> target) -> QCoro::Task<> {
            if (!self || !target)
                co_return;
            try {
                if (protocol == CastProtocol::dlna) {
                    // A receiver that discovery no longer lists gets no stop request.
                    if (auto renderer = self->m_dlnaDiscovery->renderer(target->id)) {
                        QCoro::Task<> stopping = self->m_dlnaTransport->stop(*renderer);
                        co_await stopping;
                    }
                } else if (auto device = self->m_airPlayDiscovery->device(target->id)) {
                    QCoro::Task<> stopping = self->m_airPlayClient->stop(*device);
                    co_await stopping;
                }
            } catch (...) {
            }
        };
        // Runs detached because the channel expects its answer now and cannot wait for a network
        // request.
        detach(stopPrevious(self, *previousProtocol, previousTarget), kTag);
    }
    m_activeProtocol = CastProtocol::chromecast;
    m_isCasting = true;
    m_deviceName = name;
    // The message carries a name but no id, so the id of an earlier Chromecast target is kept.
    // After a DLNA or AirPlay target it is empty, until setChromecastSession learns the route.
    const QString id = previousTarget && previousTarget->protocol == CastProtocol::chromecast ? previousTarget->id
                                                                                              : QString();
    m_activeTarget = CastTarget{CastProtocol::chromecast, id, name.value_or(QStringLiteral("Chromecast"))};
    notifyUnlessDisposed();
}

void CastService::onSessionEnded() {
    // An end message can arrive after playback has moved to a LAN receiver; it must not wipe that
    // newer session.
    if (m_activeProtocol != CastProtocol::chromecast)
        return;
    // m_preferredTarget is left alone, so the next castMedia without a target goes back to the
    // same device.
    m_isCasting = false;
    m_activeProtocol.reset();
    m_activeTarget.reset();
    m_deviceName.reset();
    m_playing = false;
    m_buffering = false;
    m_playbackRate = 1.0;
    notifyUnlessDisposed();
}

void CastService::onMediaStatus(const QVariant &argument) {
    if (!isMap(argument))
        return;
    const QVariantMap map = argument.toMap();
    const bool p = isTrue(map.value(QStringLiteral("playing")));
    const bool b = isTrue(map.value(QStringLiteral("buffering")));
    // After pause() the receiver may still send statuses from before it took effect. With a pause
    // at 5000 ms the hold lasts until 5800: a "playing" status at 5300 is ignored, one at 5800 is
    // applied. A status with neither flag agrees with the pause and is taken at once.
    if (!m_holdUntilMs || m_clock->monotonicMs() >= *m_holdUntilMs || (!p && !b)) {
        m_playing = p;
        m_buffering = b;
    }
    const QVariant positionMs = map.value(QStringLiteral("positionMs"));
    // A status without a position keeps the last known one. Fractions are cut, so 1234.9 becomes
    // 1234 ms.
    if (isNumber(positionMs))
        m_position = std::chrono::milliseconds(static_cast<qint64>(std::trunc(positionMs.toDouble())));
    const QVariant durationMs = map.value(QStringLiteral("durationMs"));
    // Zero or a negative number means that no length is known and does not erase an earlier one.
    if (isNumber(durationMs) && durationMs.toDouble() > 0)
        m_duration = std::chrono::milliseconds(static_cast<qint64>(std::trunc(durationMs.toDouble())));
    const QVariant rate = map.value(QStringLiteral("playbackRate"));
    // A rate of 0 does not overwrite the chosen speed; whether playback runs is told by the flags
    // above.
    if (isNumber(rate) && rate.toDouble() > 0)
        m_playbackRate = rate.toDouble();
    notifyUnlessDisposed();
}

void CastService::applyVolume(const QVariant &argument) {
    if (!isMap(argument))
        return;
    const QVariantMap map = argument.toMap();
    const QVariant level = map.value(QStringLiteral("level"));
    // The level keeps its last value when the key is missing, whereas a missing "mute" is read as
    // not muted.
    if (isNumber(level))
        m_volume = std::clamp(level.toDouble(), 0.0, 1.0);
    m_muted = isTrue(map.value(QStringLiteral("mute")));
    notifyUnlessDisposed();
}

// ---- Discovery.

QCoro::Task<> CastService::startDiscovery() {
    if (m_disposed)
        co_return;
    // Calls are counted: each start needs its own stopDiscovery, and a second start while
    // discovery runs only raises the count.
    ++m_discoveryRefs;
    if (m_discovering)
        co_return;
    // Set before the first await, so that another call made during the wait does not start a
    // second search.
    m_discovering = true;
    notifyUnlessDisposed();
    QPointer<CastService> self(this);
    // A multicast lock that cannot be had does not end the search; the steps below still run.
    try {
        std::shared_ptr<MulticastLock> lock = m_multicastLock;
        QCoro::Task<> acquiring = lock->acquire();
        co_await acquiring;
    } catch (...) {
    }
    // dispose() may have run during the wait; starting the searches now would undo its cleanup.
    if (!self || m_disposed)
        co_return;
    if (chromecastOn()) {
        try {
            QCoro::Task<QVariant> asking = send(QStringLiteral("startDiscovery"));
            const QVariant answer = co_await asking;
            if (!self)
                co_return;
            // An empty answer leaves the list as it is, since devices can also come later through
            // onCastDevices.
            if (answer.isValid() && !answer.isNull())
                m_chromecastDevices = parseCastDevices(answer);
        } catch (...) {
        }
        if (!self || m_disposed)
            co_return;
    }
    if (lanCastOn()) {
        // Both searches may call this long after this coroutine has ended, hence the guarded
        // pointer instead of a bare `this`.
        auto onChanged = [self] {
            if (self)
                self->notifyUnlessDisposed();
        };
        m_dlnaDiscovery->start(onChanged);
        m_airPlayDiscovery->start(onChanged);
    }
    notifyUnlessDisposed();
}

QCoro::Task<> CastService::stopDiscovery() {
    // The lower bound absorbs a stop without a matching start: 0 - 1 is clamped back to 0, so the
    // next start counts from 1 again.
    m_discoveryRefs = std::clamp(m_discoveryRefs - 1, 0, 1000);
    // Someone else still needs the device list, so the search goes on.
    if (m_discoveryRefs >= 1)
        co_return;
    m_discovering = false;
    QPointer<CastService> self(this);
    if (chromecastOn()) {
        QCoro::Task<> stopping = sendQuietly(QStringLiteral("stopDiscovery"));
        co_await stopping;
        if (!self)
            co_return;
    }
    // The searches stop before the multicast lock is given back, since they are what needs it.
    m_dlnaDiscovery->stop();
    m_airPlayDiscovery->stop();
    try {
        std::shared_ptr<MulticastLock> lock = m_multicastLock;
        QCoro::Task<> releasing = lock->release();
        co_await releasing;
    } catch (...) {
    }
    if (self)
        notifyUnlessDisposed();
}

QList<CastTarget> CastService::devices() const {
    // The merged list is built anew on each call, so it reflects what the three sources know at
    // that moment.
    QList<CastTarget> out = m_chromecastDevices;
    for (const DlnaRenderer &r : m_dlnaDiscovery->renderers())
        out.append(CastTarget{CastProtocol::dlna, r.id, r.name});
    for (const AirPlayDevice &d : m_airPlayDiscovery->devices())
        out.append(CastTarget{CastProtocol::airplay, d.id, d.name});
    // Sorts by protocol, then by name without regard to case. Being stable, it keeps devices of
    // the same name in discovery order, so equal entries do not swap places between calls.
    std::stable_sort(out.begin(), out.end(), [](const CastTarget &a, const CastTarget &b) {
        if (a.protocol != b.protocol)
            return protocolRank(a.protocol) < protocolRank(b.protocol);
        return a.name.toLower() < b.name.toLower();
    });
    return out;
}

void CastService::setPreferredTarget(std::optional<CastTarget> target) {
    // castMedia falls back on this when it is given no target and no session supplies one.
    m_preferredTarget = std::move(target);
    notifyUnlessDisposed();
}

// ---- Controls.

QCoro::Task<> CastService::play() {
    if (!m_isCasting)
        co_return;
    QPointer<CastService> self(this);
    try {
        if (m_activeProtocol == CastProtocol::dlna && m_activeTarget) {
            if (auto renderer = m_dlnaDiscovery->renderer(m_activeTarget->id)) {
                QCoro::Task<> playing = m_dlnaTransport->play(*renderer);
                co_await playing;
            }
        } else if (m_activeProtocol == CastProtocol::airplay && m_activeTarget) {
            if (auto device = m_airPlayDiscovery->device(m_activeTarget->id)) {
                QCoro::Task<> playing = m_airPlayClient->setRate(*device, 1.0);
                co_await playing;
            }
        }
    } catch (const std::exception &e) {
        KivoLog::w(kTag, QStringLiteral("the receiver refused to play"), errorText(e));
        // A LAN receiver that refuses leaves the state untouched, so listeners keep seeing what
        // the receiver is really doing.
        co_return;
    }
    if (!self)
        co_return;
    // Playing ends the hold of an earlier pause; otherwise a "buffering" status would be ignored
    // for the rest of its 800 ms.
    m_holdUntilMs.reset();
    // Set without waiting for a status, so listeners see the change at once; the next
    // onMediaStatus corrects it if the receiver disagrees.
    m_playing = true;
    m_buffering = false;
    notifyUnlessDisposed();
    if (chromecastOn()) {
        QCoro::Task<> sending = sendQuietly(QStringLiteral("play"));
        co_await sending;
    }
}

QCoro::Task<> CastService::pause() {
    if (!m_isCasting)
        co_return;
    QPointer<CastService> self(this);
    try {
        if (m_activeProtocol == CastProtocol::dlna && m_activeTarget) {
            if (auto renderer = m_dlnaDiscovery->renderer(m_activeTarget->id)) {
                QCoro::Task<> pausing = m_dlnaTransport->pause(*renderer);
                co_await pausing;
            }
        } else if (m_activeProtocol == CastProtocol::airplay && m_activeTarget) {
            if (auto device = m_airPlayDiscovery->device(m_activeTarget->id)) {
                // The AirPlay client pauses through a rate of 0.0, the counterpart of the 1.0 in
                // play().
                QCoro::Task<> pausing = m_airPlayClient->setRate(*device, 0.0);
                co_await pausing;
            }
        }
    } catch (const std::exception &e) {
        KivoLog::w(kTag, QStringLiteral("the receiver refused to pause"), errorText(e));
        co_return;
    }
    if (!self)
        co_return;
    // The hold starts before the message is sent, because statuses can arrive while the send is
    // awaited.
    m_holdUntilMs = m_clock->monotonicMs() + kPauseHoldMs;
    m_playing = false;
    m_buffering = false;
    notifyUnlessDisposed();
    if (chromecastOn()) {
        QCoro::Task<> sending = sendQuietly(QStringLiteral("pause"));
        co_await sending;
    }
}

QCoro::Task<> CastService::playOrPause() {
    // Buffering counts as playing, so the toggle can pause a stream that has not shown a picture
    // yet.
    if (m_playing || m_buffering) {
        QCoro::Task<> pausing = pause();
        co_await pausing;
    } else {
        QCoro::Task<> playing = play();
        co_await playing;
    }
}

QCoro::Task<> CastService::seek(std::chrono::milliseconds position) {
    if (!m_isCasting)
        co_return;
    QPointer<CastService> self(this);
    // For a LAN receiver the position moves only once the request has gone through; a refusal
    // keeps the old one.
    if ((m_activeProtocol == CastProtocol::dlna || m_activeProtocol == CastProtocol::airplay) && m_activeTarget) {
        try {
            if (m_activeProtocol == CastProtocol::dlna) {
                if (auto renderer = m_dlnaDiscovery->renderer(m_activeTarget->id)) {
                    QCoro::Task<> seeking = m_dlnaTransport->seek(*renderer, position);
                    co_await seeking;
                }
            } else if (auto device = m_airPlayDiscovery->device(m_activeTarget->id)) {
                QCoro::Task<> seeking = m_airPlayClient->scrub(*device, position);
                co_await seeking;
            }
        } catch (const std::exception &e) {
            KivoLog::w(kTag, QStringLiteral("the receiver refused to seek"), errorText(e));
            co_return;
        }
        if (!self)
            co_return;
        m_position = position;
        notifyUnlessDisposed();
        co_return;
    }
    if (!chromecastOn())
        co_return;
    // For a Chromecast the position moves first and the message follows, so a progress display
    // does not jump back while the send is awaited.
    m_position = position;
    notifyUnlessDisposed();
    QCoro::Task<> sending =
        sendQuietly(QStringLiteral("seek"), QVariantMap{{QStringLiteral("positionMs"), qint64(position.count())}});
    co_await sending;
}

QCoro::Task<> CastService::setRemoteVolume(double level) {
    if (!chromecastOn() || !m_isCasting)
        co_return;
    // Out-of-range levels are pulled in: 1.4 becomes 1.0. A level of 0 also marks the session as
    // muted, and a higher one lifts the mark.
    const double clamped = std::clamp(level, 0.0, 1.0);
    m_volume = clamped;
    m_muted = clamped <= 0;
    notifyUnlessDisposed();
    QCoro::Task<> sending = sendQuietly(QStringLiteral("setVolume"), QVariantMap{{QStringLiteral("level"), clamped}});
    co_await sending;
}

QCoro::Task<> CastService::refreshVolume() {
    if (!chromecastOn() || !m_isCasting)
        co_return;
    QPointer<CastService> self(this);
    try {
        QCoro::Task<QVariant> asking = send(QStringLiteral("getVolume"));
        const QVariant answer = co_await asking;
        // The answer has the shape of an onVolume message; applyVolume ignores it if it is not a
        // map.
        if (self)
            applyVolume(answer);
    } catch (...) {
    }
}

QCoro::Task<> CastService::setPlaybackRate(double rate) {
    if (!chromecastOn() || !m_isCasting)
        co_return;
    // Speeds outside 0.5 to 2.0 are moved to the nearer end, so 3.0 is both stored and sent as
    // 2.0.
    const double clamped = std::clamp(rate, 0.5, 2.0);
    m_playbackRate = clamped;
    notifyUnlessDisposed();
    QCoro::Task<> sending =
        sendQuietly(QStringLiteral("setPlaybackRate"), QVariantMap{{QStringLiteral("rate"), clamped}});
    co_await sending;
}

// ---- Stopping.

QCoro::Task<> CastService::quietChromecastStop() {
    // Does not look at the active protocol, unlike the two stops below, so a loader can call it
    // whatever was running before.
    QCoro::Task<> sending = sendQuietly(QStringLiteral("stop"));
    co_await sending;
}

QCoro::Task<> CastService::quietDlnaStop() {
    // Does nothing unless a DLNA session is active, and swallows failures, so loadAirPlay and
    // stop() can call it unconditionally. It reads the active fields and so must run before
    // clearSession.
    if (m_activeProtocol != CastProtocol::dlna || !m_activeTarget)
        co_return;
    try {
        if (auto renderer = m_dlnaDiscovery->renderer(m_activeTarget->id)) {
            QCoro::Task<> stopping = m_dlnaTransport->stop(*renderer);
            co_await stopping;
        }
    } catch (...) {
    }
}

QCoro::Task<> CastService::quietAirPlayStop() {
    if (m_activeProtocol != CastProtocol::airplay || !m_activeTarget)
        co_return;
    try {
        if (auto device = m_airPlayDiscovery->device(m_activeTarget->id)) {
            QCoro::Task<> stopping = m_airPlayClient->stop(*device);
            co_await stopping;
        }
    } catch (...) {
    }
}

// Forgets the running session but keeps m_preferredTarget and m_lastError: after a failed load,
// the next attempt still knows the device and the user still gets the reason.
void CastService::clearSession() {
    m_isCasting = false;
    m_activeProtocol.reset();
    m_activeTarget.reset();
    m_deviceName.reset();
    m_playing = false;
    m_buffering = false;
    m_holdUntilMs.reset();
}

// Receivers are stopped before the proxy, because they may still be reading from it. The session
// is cleared last, since quietDlnaStop and quietAirPlayStop find their receiver through the active
// fields. Unlike a failed load, an explicit stop also forgets the preferred target.
QCoro::Task<> CastService::stop() {
    QPointer<CastService> self(this);
    QCoro::Task<> chromecast = quietChromecastStop();
    co_await chromecast;
    if (!self)
        co_return;
    QCoro::Task<> dlna = quietDlnaStop();
    co_await dlna;
    if (!self)
        co_return;
    QCoro::Task<> airplay = quietAirPlayStop();
    co_await airplay;
    if (!self)
        co_return;
    QCoro::Task<> proxy = m_hlsProxy->stop();
    co_await proxy;
    if (!self)
        co_return;
    clearSession();
    m_preferredTarget.reset();
    notifyUnlessDisposed();
}

void CastService::dispose() {
    // Set first, so that nothing below, and no coroutine still under way, announces a change any
    // more.
    m_disposed = true;
    m_discoveryRefs = 0;
    m_discovering = false;
    m_dlnaDiscovery->stop();
    m_airPlayDiscovery->stop();
    // This method cannot await, so the release runs detached. The lock comes in as a parameter,
    // which keeps it alive without the service; the channel is handled the same way below.
    auto release = [](std::shared_ptr<MulticastLock> lock) -> QCoro::Task<> {
        try {
            QCoro::Task<> releasing = lock->release();
            co_await releasing;
        } catch (...) {
        }
    };
    detach(release(m_multicastLock), kTag);
    if (chromecastOn()) {
        auto stopDiscovering = [](std::shared_ptr<CastChannel> channel) -> QCoro::Task<> {
            try {
                QCoro::Task<QVariant> sending = channel->invoke(QStringLiteral("stopDiscovery"));
                co_await sending;
            } catch (...) {
            }
        };
        detach(stopDiscovering(m_channel), kTag);
    }
    m_channel->setHandler({});
    detach(m_hlsProxy->stop(), kTag);
}

// ---- Casting.

QCoro::Task<bool> CastService::castMedia(CastMediaRequest request, std::optional<CastTarget> target) {
    // Checked before anything else, so a refused URL leaves a running session playing.
    if (!isHttpCastableUrl(request.url)) {
        m_lastError = kCastNotHttpText;
        notifyUnlessDisposed();
        co_return false;
    }
    // The target is chosen in this order: the one given, the receiver now playing, the preferred
    // one. Without any of them the load goes to Chromecast with no route id.
    if (!target && m_isCasting)
        target = m_activeTarget;
    if (!target)
        target = m_preferredTarget;
    if (!target) {
        QCoro::Task<bool> loading = loadChromecast(std::move(request), std::nullopt);
        co_return co_await loading;
    }
    QCoro::Task<bool> loading = loadOnto(std::move(request), *target);
    co_return co_await loading;
}

QCoro::Task<bool> CastService::loadOnto(CastMediaRequest request, CastTarget target) {
    QPointer<CastService> self(this);
    // Changing protocol ends the old session completely, while a new load on the same protocol
    // skips the full stop. `target` is a copy, so it survives stop() clearing the active and
    // preferred targets.
    if (m_isCasting && m_activeProtocol && *m_activeProtocol != target.protocol) {
        QCoro::Task<> stopping = stop();
        co_await stopping;
        if (!self)
            co_return false;
    }
    switch (target.protocol) {
    case CastProtocol::airplay: {
        QCoro::Task<bool> loading = loadAirPlay(std::move(request), target);
        co_return co_await loading;
    }
    case CastProtocol::dlna: {
        QCoro::Task<bool> loading = loadDlna(std::move(request), target);
        co_return co_await loading;
    }
    case CastProtocol::chromecast:
        break;
    }
    QCoro::Task<bool> loading = loadChromecast(std::move(request), target.id);
    co_return co_await loading;
}

QCoro::Task<std::optional<QString>> CastService::publishLanUrl(QString url, std::optional<QString> fileName,
                                                               bool live, bool force) {
    QCoro::Task<std::optional<QString>> starting = m_hlsProxy->startFor(url, fileName, force, live);
    const std::optional<QString> published = co_await starting;
    const bool hasProxied = published && !published->isEmpty();
    // A receiver cannot reach this machine's loopback address, so such a stream needs a published
    // address that is not loopback itself; without one the result is empty. For another URL the
    // original serves as the fallback.
    if (looksLikeLoopbackUrl(url)) {
        if (hasProxied && !looksLikeLoopbackUrl(*published))
            co_return published;
        co_return std::nullopt;
    }
    co_return hasProxied ? *published : url;
}

QCoro::Task<CastMediaRequest> CastService::mediaForLan(CastMediaRequest request) {
    QCoro::Task<std::optional<QString>> publishing = publishLanUrl(request.url, request.fileName, request.live, false);
    const std::optional<QString> published = co_await publishing;
    // loadDlna and loadAirPlay catch this and put its text into m_lastError.
    if (!published)
        throw UserFacingError(kCastNoWifiText);
    // Nothing was proxied, so the request goes on with all its fields.
    if (*published == request.url)
        co_return request;
    CastMediaRequest copy = request;
    // The receiver gets the proxy's address. The transcoding URL and the codec words belong to the
    // original address and are dropped; title, position and the rest stay.
    copy.url = *published;
    copy.transcodeUrl.reset();
    copy.codecHint.reset();
    co_return copy;
}

// Called by the LAN loaders after the receiver has accepted the load. It does not set m_playing;
// waitForPlaybackOrError does so once lanReceiverPlaying confirms it.
void CastService::setActive(const CastTarget &target) {
    m_isCasting = true;
    m_activeProtocol = target.protocol;
    m_activeTarget = target;
    m_preferredTarget = target;
    m_deviceName = target.name;
    m_lastError.reset();
    notifyUnlessDisposed();
}

QCoro::Task<bool> CastService::loadDlna(CastMediaRequest request, CastTarget target) {
    // A copy, taken before the awaits, so the load can go on even if discovery drops the renderer
    // meanwhile.
    const std::optional<DlnaRenderer> renderer = m_dlnaDiscovery->renderer(target.id);
    if (!renderer) {
        m_lastError = QStringLiteral("That DLNA device is no longer on the network.");
        notifyUnlessDisposed();
        co_return false;
    }
    QPointer<CastService> self(this);
    QString failure;
    try {
        QCoro::Task<> chromecast = quietChromecastStop();
        co_await chromecast;
        if (!self)
            co_return false;
        QCoro::Task<> airplay = quietAirPlayStop();
        co_await airplay;
        if (!self)
            co_return false;
        QCoro::Task<CastMediaRequest> preparing = mediaForLan(std::move(request));
        const CastMediaRequest lan = co_await preparing;
        if (!self)
            co_return false;
        QCoro::Task<> loading = m_dlnaTransport->load(*renderer, lan);
        co_await loading;
        if (!self)
            co_return false;
        setActive(target);
        co_return true;
    } catch (const std::exception &e) {
        // The exception ends here and becomes text, so the caller sees false and finds the cause
        // in m_lastError.
        failure = errorText(e);
    }
    if (!self)
        co_return false;
    m_lastError = QStringLiteral("DLNA failed: ") + failure;
    notifyUnlessDisposed();
    co_return false;
}

QCoro::Task<bool> CastService::loadAirPlay(CastMediaRequest request, CastTarget target) {
    // Follows the same steps as loadDlna, except that here a running DLNA session is the one to be
    // stopped.
    const std::optional<AirPlayDevice> device = m_airPlayDiscovery->device(target.id);
    if (!device) {
        m_lastError = QStringLiteral("That AirPlay device is no longer on the network.");
        notifyUnlessDisposed();
        co_return false;
    }
    QPointer<CastService> self(this);
    QString failure;
    try {
        QCoro::Task<> chromecast = quietChromecastStop();
        co_await chromecast;
        if (!self)
            co_return false;
        QCoro::Task<> dlna = quietDlnaStop();
        co_await dlna;
        if (!self)
            co_return false;
        QCoro::Task<CastMediaRequest> preparing = mediaForLan(std::move(request));
        const CastMediaRequest lan = co_await preparing;
        if (!self)
            co_return false;
        QCoro::Task<> loading = m_airPlayClient->load(*device, lan);
        co_await loading;
        if (!self)
            co_return false;
        setActive(target);
        co_return true;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self)
        co_return false;
    m_lastError = QStringLiteral("AirPlay failed: ") + failure;
    notifyUnlessDisposed();
    co_return false;
}

QCoro::Task<QString> CastService::contentTypeFor(CastMediaRequest request) {
    const QString url = request.url;
    // MPEG-TS is announced as an HLS playlist rather than video/mp2t. The ladder has no direct
    // attempt for such URLs, and the proxy's addresses include a playlist.m3u8 form for them.
    if (looksLikeMpegTsUrl(url) || (request.fileName && looksLikeMpegTsUrl(*request.fileName)))
        co_return QStringLiteral("application/x-mpegURL");
    // A file name says more than a URL that may carry no extension: "Film.mkv" gives
    // video/x-matroska whatever the URL looks like.
    if (request.fileName && request.fileName->contains(QLatin1Char('.')))
        co_return guessCastContentType(*request.fileName);
    // A loopback URL often has no telling extension, so its server is asked. Without an answer the
    // text rules below decide.
    if (looksLikeLoopbackUrl(url)) {
        QCoro::Task<std::optional<QString>> probing = probeHttpContentType(url);
        const std::optional<QString> probed = co_await probing;
        if (probed && !probed->isEmpty())
            co_return *probed;
    }
    if (request.live) {
        const QString guess = guessCastContentType(url);
        const QString lower = guess.toLower();
        if (lower.contains(QLatin1String("mpegurl")))
            co_return guess;
        if (lower.contains(QLatin1String("mp2t")))
            co_return QStringLiteral("application/x-mpegURL");
        QCoro::Task<std::optional<QString>> probing = probeHttpContentType(url);
        const std::optional<QString> probed = co_await probing;
        if (probed && !probed->isEmpty() && !probed->toLower().contains(QLatin1String("mp2t")))
            co_return *probed;
        co_return QStringLiteral("application/x-mpegURL");
    }
    co_return guessCastContentType(url);
}

void CastService::setChromecastSession(const std::optional<QString> &routeId) {
    m_isCasting = true;
    m_activeProtocol = CastProtocol::chromecast;
    m_lastError.reset();
    if (routeId && !routeId->isEmpty()) {
        // The discovered entry is preferred because it carries the device's real name. A route not
        // in the list gets the name from the session message, or "Chromecast" if there was none.
        const auto known = std::find_if(m_chromecastDevices.cbegin(), m_chromecastDevices.cend(),
                                        [&](const CastTarget &t) { return t.id == *routeId; });
        if (known != m_chromecastDevices.cend())
            m_activeTarget = *known;
        else
            m_activeTarget = CastTarget{CastProtocol::chromecast, *routeId, m_deviceName.value_or(QStringLiteral("Chromecast"))};
        m_deviceName = m_activeTarget->name;
    }
    // Without a route id the target set by onSessionStarted, if there is one, is kept and becomes
    // the preferred one.
    if (m_activeTarget)
        m_preferredTarget = m_activeTarget;
}

QCoro::Task<bool> CastService::receiverStartedPlaying(std::int64_t limitMs) {
    QPointer<CastService> self(this);
    // Measured on the monotonic clock, so a change of the wall clock neither cuts the wait short
    // nor stretches it.
    const std::int64_t deadline = m_clock->monotonicMs() + limitMs;
    while (m_clock->monotonicMs() < deadline) {
        // An error counts before the playing flags. The caller has to clear m_lastError
        // beforehand, or an old error would end the wait at once.
        if (m_lastError)
            co_return false;
        if (m_playing || m_buffering)
            co_return true;
        QCoro::Task<> pausing = sleep(kPollMs);
        co_await pausing;
        if (!self)
            co_return false;
    }
    // The last sleep can run past the deadline, so the flags get one more look.
    co_return m_playing || m_buffering;
}

QCoro::Task<> CastService::idleChromecastSession() {
    QPointer<CastService> self(this);
    // The session fields are cleared after the stop message has been sent; the preferred target
    // stays for a retry.
    QCoro::Task<> stopping = quietChromecastStop();
    co_await stopping;
    if (!self)
        co_return;
    clearSession();
}

QCoro::Task<bool> CastService::loadChromecast(CastMediaRequest request, std::optional<QString> routeId) {
    if (!chromecastOn()) {
        m_lastError = kCastAndroidOnlyText;
        notifyUnlessDisposed();
        co_return false;
    }
    QPointer<CastService> self(this);
    // Results of an earlier load would otherwise mislead waitForPlaybackOrError, which trusts
    // m_lastFailureKind when nothing is casting.
    m_lastFailureKind.reset();
    m_triedLoadModes.clear();
    try {
        // This type serves the codec risk alone; each rung determines its own type below, since a
        // transcoded stream differs from the original.
        QCoro::Task<QString> typing = contentTypeFor(request);
        const QString contentType = co_await typing;
        if (!self)
            co_return false;
        const QString hints = request.fileName.value_or(QString()) + QLatin1Char(' ') + request.codecHint.value_or(QString());
        const CastCodecRisk risk = classifyCastCodecRisk(hints, request.url, contentType);
        const QList<CastLoadMode> ladder = castLoadLadder(request.transcodeUrl, request.url);
        QList<CastLoadMode> accepted;
        std::optional<QString> lastReason;
        // Each rung is published, loaded and then watched, and the first that plays ends the loop.
        // A rung that stays idle or reports a failure leads to the next one, whereas a refused
        // loadMedia call ends the whole ladder.
        for (const CastLoadMode mode : ladder) {
            // A failure reported for the previous rung must not count against this one.
            m_lastError.reset();
            CastMediaRequest rung = request;
            // The file name and codec words describe the original. If "Film.mkv" stayed,
            // contentTypeFor would call the transcoded stream Matroska.
            if (mode == CastLoadMode::serverTranscode) {
                rung.url = request.transcodeUrl.value_or(QString());
                rung.fileName.reset();
                rung.transcodeUrl.reset();
                rung.codecHint.reset();
            }
            const QString source = rung.url;
            QString loadUrl = source;
            if (mode != CastLoadMode::direct) {
                // Both the proxy and the transcode rung are forced through the proxy, even when
                // the source could be reached directly.
                QCoro::Task<std::optional<QString>> publishing = publishLanUrl(source, rung.fileName, rung.live, true);
                const std::optional<QString> published = co_await publishing;
                if (!self)
                    co_return false;
                if (!published) {
                    // A rung that cannot be published is skipped and does not enter `accepted`;
                    // its reason is kept in case it turns out to be the last.
                    lastReason = looksLikeLoopbackUrl(source) ? kCastNoWifiForChromecastText
                                                              : QStringLiteral("Could not prepare this stream for Cast.");
                    continue;
                }
                loadUrl = *published;
            }
            // The type is judged from the source URL in `rung`, not from the proxy's address in
            // loadUrl.
            QCoro::Task<QString> rungTyping = contentTypeFor(rung);
            const QString rungType = co_await rungTyping;
            if (!self)
                co_return false;
            const QString lowerType = rungType.toLower();
            const bool hls = lowerType.contains(QLatin1String("mpegurl"));
            // The source is checked as well, because contentTypeFor reports MPEG-TS URLs as HLS
            // and the type alone would hide them.
            const bool mpegTs = lowerType.contains(QLatin1String("mp2t")) || looksLikeMpegTsUrl(source);
            QVariantMap load;
            load.insert(QStringLiteral("url"), loadUrl);
            load.insert(QStringLiteral("contentType"), rungType);
            load.insert(QStringLiteral("title"), rung.title);
            // An absent text is sent as an empty variant, so the key is present in each message.
            load.insert(QStringLiteral("subtitle"), rung.subtitle ? QVariant(*rung.subtitle) : QVariant());
            load.insert(QStringLiteral("posterUrl"), rung.posterUrl ? QVariant(*rung.posterUrl) : QVariant());
            load.insert(QStringLiteral("positionMs"), qint64(rung.position.count()));
            load.insert(QStringLiteral("live"), rung.live);
            load.insert(QStringLiteral("deferSeek"), mpegTs || looksLikeLoopbackUrl(source) || hls);
            load.insert(QStringLiteral("hlsSegmentFormat"),
                        hls ? QVariant(m_hlsProxy->hlsSegmentFormat().value_or(QStringLiteral("ts"))) : QVariant());
            if (routeId && !routeId->isEmpty())
                load.insert(QStringLiteral("routeId"), *routeId);
            QCoro::Task<QVariant> loading = send(QStringLiteral("loadMedia"), load);
            const QVariant answer = co_await loading;
            if (!self)
                co_return false;
            // Anything but a boolean true means that no session came about. Other rungs would meet
            // the same receiver, so the ladder ends here as a connection failure.
            if (!isTrue(answer)) {
                m_lastError = kCastConnectText;
                m_lastFailureKind = CastFailureKind::connect;
                notifyUnlessDisposed();
                co_return false;
            }
            // Accepted means that the load was taken, not that it played. If direct and proxy are
            // both in this list at the end, and neither a connection text nor a codec risk
            // explains it, classifyCastFailure reports fetch.
            accepted.append(mode);
            m_triedLoadModes = accepted;
            setChromecastSession(routeId);
            notifyUnlessDisposed();
            // Live streams get 16 s, direct loads 6 s and the rest 10 s. For a recorded stream
            // with the rungs direct, proxy and serverTranscode, waiting can take 6 + 10 + 10 = 26
            // s in all.
            const std::int64_t limit = rung.live ? 16000 : mode == CastLoadMode::direct ? 6000 : 10000;
            QCoro::Task<bool> waiting = receiverStartedPlaying(limit);
            const bool started = co_await waiting;
            if (!self)
                co_return false;
            if (started) {
                m_lastError.reset();
                m_lastFailureKind.reset();
                notifyUnlessDisposed();
                co_return true;
            }
            // A rung that ran out of time without a message gets the reason "idle", which holds no
            // connection wording and so leaves the verdict to the later tests.
            lastReason = m_lastError.value_or(QStringLiteral("idle"));
        }
        m_triedLoadModes = accepted;
        m_lastFailureKind = classifyCastFailure(risk, lastReason, accepted);
        // The user sees one general text, while the actual cause stays in m_lastFailureKind.
        m_lastError = kCastStandardFailureText;
        // This clears m_isCasting, which lets waitForPlaybackOrError see a finished failure and
        // answer without waiting.
        QCoro::Task<> idling = idleChromecastSession();
        co_await idling;
        if (!self)
            co_return false;
        notifyUnlessDisposed();
        co_return false;
    } catch (const CastChannelError &e) {
        // The exception can surface after the service is gone, so even the error path checks
        // before writing a member.
        if (!self)
            co_return false;
        if (e.notImplemented()) {
            // Nothing answers the channel on this system. The connect kind makes
            // waitForPlaybackOrError return this text instead of the general one.
            m_lastError = kCastNoBridgeText;
            m_lastFailureKind = CastFailureKind::connect;
        } else {
            m_lastError = e.message();
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return false;
        m_lastError = errorText(e);
    }
    notifyUnlessDisposed();
    co_return false;
}

QCoro::Task<bool> CastService::lanReceiverPlaying() {
    // A LAN receiver that took the load plays it; a renderer's own report
    // tells whether it paused or stopped since.
    if (m_activeProtocol == CastProtocol::dlna && m_activeTarget) {
        if (auto renderer = m_dlnaDiscovery->renderer(m_activeTarget->id)) {
            try {
                QCoro::Task<QString> asking = m_dlnaTransport->transportState(*renderer);
                const QString state = co_await asking;
                // TRANSITIONING counts as playing, since a renderer reports it while it is still
                // loading. A failed query gives false, and the caller asks again at its next poll.
                co_return state == QLatin1String("PLAYING") || state == QLatin1String("TRANSITIONING");
            } catch (...) {
                co_return false;
            }
        }
        co_return false;
    }
    // An AirPlay device is not asked; a session that is still active is taken as playing.
    co_return m_activeProtocol == CastProtocol::airplay;
}

QCoro::Task<std::optional<QString>> CastService::waitForPlaybackOrError(bool longWait) {
    // The load has already failed and its session is cleared, so there is nothing to wait for. A
    // connection problem keeps its own text because the user can act on it.
    if (m_lastFailureKind && !m_isCasting) {
        if (*m_lastFailureKind == CastFailureKind::connect)
            co_return m_lastError.value_or(kCastConnectText);
        co_return kCastStandardFailureText;
    }
    QPointer<CastService> self(this);
    const bool lanSession = m_isCasting && (m_activeProtocol == CastProtocol::dlna ||
                                            m_activeProtocol == CastProtocol::airplay);
    // The caller chooses between 20 and 12 seconds; at one look per 200 ms that is at most about
    // 100 or 60 looks.
    const std::int64_t deadline = m_clock->monotonicMs() + (longWait ? 20000 : 12000);
    while (m_clock->monotonicMs() < deadline) {
        if (m_lastError)
            co_return friendlyCastReceiverError(*m_lastError);
        if (m_playing || m_buffering)
            co_return std::nullopt;
        // LAN receivers send no channel status, so the loop asks them itself and sets the playing
        // flag on their behalf.
        if (lanSession && m_isCasting) {
            QCoro::Task<bool> asking = lanReceiverPlaying();
            const bool playing = co_await asking;
            if (!self)
                co_return std::nullopt;
            // The session may have ended or failed while the receiver was being asked, so both are
            // checked again before the answer is believed.
            if (playing && m_isCasting && !m_lastError) {
                m_playing = true;
                m_buffering = false;
                notifyUnlessDisposed();
                co_return std::nullopt;
            }
        }
        QCoro::Task<> pausing = sleep(kPollMs);
        co_await pausing;
        if (!self)
            co_return std::nullopt;
    }
    // An error that arrived during the last sleep still takes precedence over the playing flags.
    if (m_lastError)
        co_return friendlyCastReceiverError(*m_lastError);
    // A LAN load that succeeded is not a failure for want of a status report.
    const bool lanActive = m_isCasting && (m_activeProtocol == CastProtocol::dlna ||
                                           m_activeProtocol == CastProtocol::airplay);
    // When time runs out, a LAN session counts as a success. A Chromecast session that never
    // reported playing does so only after the long wait; after the short one the result is the
    // standard failure text.
    if (m_playing || m_buffering || (longWait && m_isCasting) || lanActive)
        co_return std::nullopt;
    co_return kCastStandardFailureText;
}

} // namespace kivo
