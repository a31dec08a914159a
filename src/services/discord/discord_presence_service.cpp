/*
 * Keeps the Discord profile in step with playback over a connection that it opens, reopens and
 * closes. start reads the two switches and connects; sync stores a reader of the playback state.
 * sync and the heartbeat send through requestPush, which drops near-duplicates and throttles,
 * while start and changes of language or privacy call push directly. push sends one snapshot at a
 * time, and a failure leads to scheduleReconnect with a growing delay. The service may be
 * destroyed during a wait, so a coroutine that uses members afterwards checks its QPointer first.
 */
#include "services/discord/discord_presence_service.h"

#include "compat/detach.h"
#include "compat/persist_after_frame.h"
#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "services/discord/discord_ipc_client.h"
#include "services/storage/preference_store.h"

#include <QElapsedTimer>
#include <QPointer>

namespace kivo {

namespace {

const QString kPresenceAsset = QStringLiteral("kivo");
const QString kPresenceAppName = QStringLiteral("KIVO");

// A Discord client that is closed or goes away is ordinary, so of the connection's own errors only
// a refusal is logged after a send. Connecting is stricter and stays silent for notRunning alone.
bool quietFailure(const DiscordIpcError &e) {
    return e.kind() == DiscordIpcError::Kind::notRunning || e.kind() == DiscordIpcError::Kind::connectionFailed;
}

// Returns a reference to the pointer, so that callers can assign through it. The service is not
// owned here.
DiscordPresenceService *&installedService() {
    static DiscordPresenceService *service = nullptr;
    return service;
}

} // namespace

DiscordPresenceService::DiscordPresenceService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : &Clock::system()), m_tvLayout(m_options.tvLayout) {
    if (!m_options.connector) {
        // Copies the settings and the clock pointer instead of capturing this, so the connector
        // does not reach into the service. The clock must outlive it.
        DiscordPresenceSettings settings = m_options.settings;
        Clock *clock = m_clock;
        m_options.connector = [settings, clock] { return createAndInitializeRpc(settings, clock); };
    }
}

DiscordPresenceService::~DiscordPresenceService() {
    // Clears the slot only while it points here, so another service installed since then stays in
    // place.
    if (installedService() == this)
        installedService() = nullptr;
    cancelTimers();
    closeClient();
}

DiscordPresenceService *DiscordPresenceService::instance() {
    return installedService();
}

void DiscordPresenceService::installInstance(DiscordPresenceService *service) {
    installedService() = service;
}

std::int64_t DiscordPresenceService::reconnectDelayMs(int attempts) {
    // The delay doubles with each attempt: once, twice, four times the base, up to 32 times or the
    // cap, whichever is smaller. The clamp keeps the shift in range however long Discord stays
    // away.
    const int exponent = std::clamp(attempts, 0, 5);
    return std::min(kReconnectBaseMs << exponent, kReconnectCapMs);
}

bool DiscordPresenceService::connected() const {
    return m_rpc && m_rpc->isConnected();
}

QCoro::Task<> DiscordPresenceService::start() {
    if (m_started || m_disposed)
        co_return;
    // Set before the first wait, so a second call during that wait returns at once.
    m_started = true;
    if (m_tvLayout)
        co_return;
    QPointer<DiscordPresenceService> self(this);
    try {
        PreferenceStore *prefs = m_options.prefs ? m_options.prefs : co_await PreferenceStore::obtain();
        if (!self)
            co_return;
        // Without a stored value the presence is on and titles are shown; a store that cannot be
        // read gives the same pair.
        m_enabled = prefs->getBool(kPrefEnabled).value_or(true);
        m_hideTitle = prefs->getBool(kPrefHideTitle).value_or(false);
    } catch (...) {
        if (!self)
            co_return;
        m_enabled = true;
        m_hideTitle = false;
    }
    emit switchesChanged();
    // Nothing is connected yet, so the new texts go out with the first send below.
    refreshCopy(false);
    if (!m_enabled)
        co_return;
    co_await ensureConnected();
    if (!self || !active() || !connected())
        co_return;
    // sync may have stored a reader before the connection stood; its state is sent now. Without a
    // reader the profile shows browsing.
    if (!m_playback)
        co_await push(DiscordPresenceSnapshot::browsing(m_copy), true);
    else
        sync(m_playback);
}

void DiscordPresenceService::sync(PlaybackReader playback) {
    // Stored before the checks, so a reader handed over before start or while switched off is used
    // as soon as sending is possible.
    m_playback = std::move(playback);
    if (!m_started || !active() || !m_playback)
        return;
    const DiscordPlaybackState state = m_playback();
    trackSession(state);
    requestPush(snapshotOf(state));
    armHeartbeat();
}

// The start time changes only with the item's id: pausing or seeking keeps it, so the elapsed time
// of a live channel runs on across a pause. A state without an item clears both fields.
void DiscordPresenceService::trackSession(const DiscordPlaybackState &state) {
    const std::optional<QString> id = state.item ? std::optional<QString>(state.item->id) : std::nullopt;
    if (id == m_sessionItemId)
        return;
    m_sessionItemId = id;
    m_sessionStartedAt = id ? std::optional<std::int64_t>(m_clock->nowMs() / 1000) : std::nullopt;
}

// Reads m_sessionStartedAt, so trackSession must have seen the same state first. A null host list
// selects the default public hosts.
DiscordPresenceSnapshot DiscordPresenceService::snapshotOf(const DiscordPlaybackState &state) const {
    const QStringList *hosts = m_options.publicHosts.isEmpty() ? nullptr : &m_options.publicHosts;
    return DiscordPresenceMapper::fromPlayback(m_copy, state.duration, state.item.has_value(), m_hideTitle,
                                               state.item ? &*state.item : nullptr, state.playing, state.position,
                                               m_sessionStartedAt, m_clock->nowMs() / 1000, hosts);
}

DiscordPresenceSnapshot DiscordPresenceService::currentSnapshot() {
    if (!m_playback)
        return DiscordPresenceSnapshot::browsing(m_copy);
    const DiscordPlaybackState state = m_playback();
    trackSession(state);
    return snapshotOf(state);
}

void DiscordPresenceService::requestPush(DiscordPresenceSnapshot snapshot) {
    if (snapshot.matchesWithinTolerance(m_lastPushed))
        return;
    // Before the first send the whole interval counts as passed. A snapshot that comes a quarter
    // of the interval after a send waits the other three quarters.
    const std::int64_t sinceLast = m_lastPushAtMs ? m_clock->monotonicMs() - *m_lastPushAtMs : kThrottleMs;
    if (sinceLast < kThrottleMs) {
        m_pendingSnapshot = std::move(snapshot);
        // A later snapshot replaces the pending one but does not restart the timer; otherwise a
        // steady stream of changes could put the send off without end.
        if (!m_pendingPushTimer.active())
            m_pendingPushTimer = m_clock->callAfter(kThrottleMs - sinceLast, this, [this] {
                m_pendingPushTimer = {};
                auto pending = std::exchange(m_pendingSnapshot, std::nullopt);
                if (!pending || !active())
                    return;
                // Reads the playback again, because the stored snapshot may be nearly one interval
                // old. A change undone in the meantime, such as a short pause, then needs no send.
                DiscordPresenceSnapshot fresh = m_playback ? currentSnapshot() : *pending;
                if (!fresh.matchesWithinTolerance(m_lastPushed))
                    detach(push(std::move(fresh), false), kTag);
            });
        return;
    }
    // Drops what is still pending, so that an older state cannot follow this one.
    m_pendingSnapshot.reset();
    m_pendingPushTimer.cancel();
    m_pendingPushTimer = {};
    detach(push(std::move(snapshot), false), kTag);
}

QCoro::Task<> DiscordPresenceService::push(DiscordPresenceSnapshot snapshot, bool force) {
    // A queued snapshot that replaces a forced one inherits its force, or the forced request would
    // be lost.
    if (m_sending) {
        // One send at a time: the latest waits for the one under way.
        m_queuedPush = QueuedPush{std::move(snapshot), force || (m_queuedPush && m_queuedPush->force)};
        co_return;
    }
    QPointer<DiscordPresenceService> self(this);
    for (;;) {
        // Checked again on each round, since the switch and the last sent snapshot may have
        // changed during the previous send. Without force an identical snapshot ends the loop.
        if (!active() || (!force && m_lastPushed && snapshot == *m_lastPushed))
            break;
        if (!connected()) {
            // A pending reconnection sends when it connects: no attempt
            // outside the back-off.
            if (m_reconnectTimer.active())
                break;
            co_await ensureConnected();
            if (!self)
                co_return;
            // A failed attempt has scheduled its own retry, which sends the state of that later
            // moment, so this snapshot can be dropped.
            if (!connected())
                break;
        }
        m_sending = true;
        // The throttle counts from when the activity goes out, not from the
        // reply, so a slow answer does not stretch it.
        m_lastPushAtMs = m_clock->monotonicMs();
        QElapsedTimer timing;
        timing.start();
        try {
            co_await setPresence(*m_rpc, toDiscord(snapshot));
            if (!self)
                co_return;
            m_lastPushed = snapshot;
            KivoLog::slow(kTag, QStringLiteral("setPresence in %1ms").arg(timing.elapsed()), timing.elapsed());
        } catch (const std::exception &e) {
            if (!self)
                co_return;
            const auto *ipc = dynamic_cast<const DiscordIpcError *>(&e);
            if (!ipc || !quietFailure(*ipc))
                KivoLog::w(kTag, QStringLiteral("setPresence failed"), errorText(e));
            // After a failure it is unknown what Discord shows, so the next snapshot must not be
            // skipped as a duplicate. The queued one is dropped as well, because the reconnection
            // builds a fresh one.
            m_lastPushed.reset();
            m_sending = false;
            m_queuedPush.reset();
            scheduleReconnect();
            co_return;
        }
        // Must come before the clearing below: clearQuietly returns at once while a send is marked
        // as under way.
        m_sending = false;
        if (!m_enabled && !m_disposed) {
            // Switched off during the send: clear what it showed.
            co_await clearQuietly();
            co_return;
        }
        // However many snapshots arrived during the send, only the last one is left, and it goes
        // out with its own force flag.
        auto queued = std::exchange(m_queuedPush, std::nullopt);
        if (!queued)
            break;
        snapshot = std::move(queued->snapshot);
        force = queued->force;
    }
    m_sending = false;
}

// A one-shot timer that arms itself again while an item plays. In steady playback a tick sends
// nothing, because the clock and the position advance together and the start time stays within the
// tolerance. A seek of 30 seconds moves the start by 30 and is sent.
void DiscordPresenceService::armHeartbeat() {
    const bool playing = [this] {
        if (!m_playback)
            return false;
        const DiscordPlaybackState state = m_playback();
        return state.item.has_value() && state.playing;
    }();
    if (!playing) {
        m_heartbeatTimer.cancel();
        m_heartbeatTimer = {};
        return;
    }
    if (m_heartbeatTimer.active())
        return;
    m_heartbeatTimer = m_clock->callAfter(kHeartbeatMs, this, [this] {
        m_heartbeatTimer = {};
        if (!active() || !m_playback)
            return;
        const DiscordPlaybackState state = m_playback();
        if (!state.item || !state.playing)
            return;
        trackSession(state);
        requestPush(snapshotOf(state));
        armHeartbeat();
    });
}

QCoro::Task<> DiscordPresenceService::ensureConnected() {
    // One attempt runs at a time. A second caller returns at once without a connection, so callers
    // check connected() afterwards.
    if (!active() || connected() || m_connecting)
        co_return;
    m_connecting = true;
    QPointer<DiscordPresenceService> self(this);
    try {
        closeClient();
        std::unique_ptr<DiscordIpcClient> client = co_await m_options.connector();
        if (!self) {
            if (client)
                client->closeConnection();
            co_return;
        }
        // Disposed while connecting: the new client is closed instead of kept, since dispose has
        // already run and would not close it.
        if (m_disposed) {
            if (client)
                client->closeConnection();
        } else {
            m_rpc = std::move(client);
            // A new connection shows nothing until told.
            m_lastPushed.reset();
            m_reconnectAttempts = 0;
            KivoLog::i(kTag, QStringLiteral("Rich Presence connected"));
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const auto *ipc = dynamic_cast<const DiscordIpcError *>(&e);
        if (!ipc || ipc->kind() != DiscordIpcError::Kind::notRunning)
            KivoLog::w(kTag, QStringLiteral("Rich Presence connect failed"), errorText(e));
        m_connecting = false;
        scheduleReconnect();
        co_return;
    }
    m_connecting = false;
}

void DiscordPresenceService::scheduleReconnect() {
    if (!active())
        return;
    // Replaces a waiting timer, so at most one reconnection is pending. The count grows with each
    // call and returns to zero on a connection or when the presence is switched off.
    m_reconnectTimer.cancel();
    const std::int64_t delay = reconnectDelayMs(m_reconnectAttempts);
    ++m_reconnectAttempts;
    m_reconnectTimer = m_clock->callAfter(delay, this, [this] {
        // Emptied first, because push makes no attempt of its own while this timer is active.
        m_reconnectTimer = {};
        if (!active())
            return;
        // The pointer is a parameter and not a capture: parameters are kept in the coroutine
        // frame, while captures would be gone with the temporary lambda once the first wait
        // suspends.
        detach(
            [](QPointer<DiscordPresenceService> self) -> QCoro::Task<> {
                co_await self->ensureConnected();
                if (!self || !self->active() || !self->connected())
                    co_return;
                if (self->m_playback)
                    self->sync(self->m_playback);
                else
                    co_await self->push(DiscordPresenceSnapshot::browsing(self->m_copy), true);
            }(QPointer<DiscordPresenceService>(this)),
            kTag);
    });
}

void DiscordPresenceService::cancelTimers() {
    // Goes with the timers, so a send under way does not carry on with a snapshot from before the
    // stop.
    m_queuedPush.reset();
    m_reconnectTimer.cancel();
    m_reconnectTimer = {};
    m_heartbeatTimer.cancel();
    m_heartbeatTimer = {};
    m_pendingPushTimer.cancel();
    m_pendingPushTimer = {};
    m_pendingSnapshot.reset();
}

QCoro::Task<> DiscordPresenceService::clearQuietly() {
    // Comes before the check, so that even without a connection the next snapshot is not taken for
    // a duplicate.
    m_lastPushed.reset();
    if (!connected() || m_sending)
        co_return; // a send under way clears after it
    try {
        co_await m_rpc->setActivity(std::nullopt);
    } catch (...) {
    }
}

void DiscordPresenceService::closeClient() {
    // m_rpc is emptied before the close, so anything that runs during it already finds no client.
    if (auto rpc = std::exchange(m_rpc, nullptr))
        rpc->closeConnection();
}

QCoro::Task<> DiscordPresenceService::setEnabled(bool value) {
    m_enabled = value;
    emit switchesChanged();
    QPointer<DiscordPresenceService> self(this);
    // Copied to a local, so the saving lambda needs no access to the service, which may be gone
    // before the write is done.
    PreferenceStore *prefs = m_options.prefs;
    try {
        co_await persistAfterFrame(
            [prefs, value]() -> QCoro::Task<> {
                PreferenceStore *store = prefs ? prefs : co_await PreferenceStore::obtain();
                co_await store->setBool(kPrefEnabled, value);
            },
            m_clock);
    } catch (const std::exception &e) {
        KivoLog::w(kTag, QStringLiteral("Failed to persist Rich Presence toggle"), errorText(e));
    }
    // Only the latest change acts: after a quick on and off, the first call finds m_enabled
    // changed and stops here. A failed save does not stop it, so the switch still holds for this
    // run.
    if (!self || m_disposed || m_enabled != value)
        co_return;
    if (value) {
        if (!m_started || m_tvLayout)
            co_return;
        co_await ensureConnected();
        if (!self || !active())
            co_return;
        if (!m_playback)
            co_await push(DiscordPresenceSnapshot::browsing(m_copy), true);
        else
            sync(m_playback);
    } else {
        // Only the activity is cleared. The connection stays open and can serve again when the
        // presence is switched back on.
        cancelTimers();
        m_reconnectAttempts = 0;
        co_await clearQuietly();
    }
}

QCoro::Task<> DiscordPresenceService::setHideTitle(bool value) {
    if (value == m_hideTitle)
        co_return;
    m_hideTitle = value;
    emit switchesChanged();
    QPointer<DiscordPresenceService> self(this);
    PreferenceStore *prefs = m_options.prefs;
    try {
        co_await persistAfterFrame(
            [prefs, value]() -> QCoro::Task<> {
                PreferenceStore *store = prefs ? prefs : co_await PreferenceStore::obtain();
                co_await store->setBool(kPrefHideTitle, value);
            },
            m_clock);
    } catch (const std::exception &e) {
        KivoLog::w(kTag, QStringLiteral("Failed to persist Rich Presence privacy"), errorText(e));
    }
    // Without a reader the profile shows browsing, which has no title to hide.
    if (!self || !m_started || !active() || !m_playback)
        co_return;
    // Goes past the throttle, so a title that was just hidden does not stay on the profile for the
    // rest of the interval.
    co_await push(currentSnapshot(), true);
}

void DiscordPresenceService::bindLocale(std::function<QString()> languageCode) {
    m_languageCode = std::move(languageCode);
    refreshCopy(false);
}

void DiscordPresenceService::onLocaleChanged() {
    refreshCopy(true);
}

void DiscordPresenceService::refreshCopy(bool send) {
    const QString code = m_languageCode ? m_languageCode() : QStringLiteral("en");
    // An unchanged language costs no send. Without a bound locale the code is "en".
    if (m_copyLanguageCode == code)
        return;
    m_copyLanguageCode = code;
    m_copy = DiscordPresenceCopy::forLanguageCode(code);
    // Playback may be the same as before while the texts differ, so this push is forced and not
    // throttled.
    if (send && m_started && active())
        detach(push(currentSnapshot(), true), kTag);
}

QCoro::Task<> DiscordPresenceService::dispose() {
    if (m_disposed)
        co_return;
    // Set first, so that coroutines still waiting find it when they resume and send nothing more.
    m_disposed = true;
    m_languageCode = nullptr;
    cancelTimers();
    m_playback = nullptr;
    m_lastPushed.reset();
    // The exit path cannot wait for a reply, hence clearAndClose and not the awaited clearing that
    // setEnabled uses.
    if (auto rpc = std::exchange(m_rpc, nullptr))
        rpc->clearAndClose();
}

DiscordPresenceData DiscordPresenceService::toDiscord(const DiscordPresenceSnapshot &snapshot) const {
    DiscordPresenceData d;
    d.activity = snapshot.activity;
    d.details = snapshot.details;
    d.state = snapshot.state;
    d.start = snapshot.start;
    d.end = snapshot.end;
    // With artwork the details line doubles as the text of the large image. Without it the
    // program's own asset takes that place, and no small image is added, since only a poster sets
    // art.small.
    if (snapshot.art.url) {
        d.largeImage = *snapshot.art.url;
        d.largeText = snapshot.details;
        d.largeIsUrl = true;
    } else {
        d.largeImage = kPresenceAsset;
        d.largeText = kPresenceAppName;
    }
    if (snapshot.art.small) {
        d.smallImage = kPresenceAsset;
        d.smallText = kPresenceAppName;
    }
    d.websiteUrl = m_options.settings.websiteUrl;
    d.inviteUrl = m_options.settings.inviteUrl;
    return d;
}

} // namespace kivo
