#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "services/discord/discord_presence_copy.h"
#include "services/discord/discord_presence_io.h"
#include "services/discord/discord_presence_mapper.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class DiscordIpcClient;
class PreferenceStore;

// What the presence needs of the playback state.
struct DiscordPlaybackState {
    std::optional<MediaItem> item;
    bool playing = false;
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};
};

// Shows what the user watches on their Discord profile through the Discord
// client's local IPC connection: follows the playback state and the interface
// language, sends at most once every 4 s, refreshes every 15 s while playing,
// reconnects with back-off while Discord is missing, and keeps the user's two
// switches in the preference store. Does nothing on the TV layout.
class DiscordPresenceService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY switchesChanged)
    Q_PROPERTY(bool hideTitle READ hideTitle NOTIFY switchesChanged)

public:
    using PlaybackReader = std::function<DiscordPlaybackState()>;
    using Connector = std::function<QCoro::Task<std::unique_ptr<DiscordIpcClient>>()>;

    static constexpr std::int64_t kThrottleMs = 4'000;
    static constexpr std::int64_t kHeartbeatMs = 15'000;
    static constexpr std::int64_t kReconnectBaseMs = 5'000;
    static constexpr std::int64_t kReconnectCapMs = 120'000;
    static inline const QString kPrefEnabled = QStringLiteral("discord_rich_presence_enabled");
    static inline const QString kPrefHideTitle = QStringLiteral("discord_rich_presence_hide_title");
    static inline const QString kTag = QStringLiteral("discord");

    struct Options {
        Clock *clock = nullptr;           // the system clock when null
        PreferenceStore *prefs = nullptr; // the process-wide store when null
        bool tvLayout = false;
        DiscordPresenceSettings settings = DiscordPresenceSettings::fromEnvironment();
        QStringList publicHosts; // the default artwork hosts when empty
        // Makes a connected client; createAndInitializeRpc with the settings by default.
        Connector connector;
    };

    explicit DiscordPresenceService(Options options, QObject *parent = nullptr);
    ~DiscordPresenceService() override;

    // The one service of the process, which the settings panel writes to;
    // null until installed. A service uninstalls itself when it goes.
    static DiscordPresenceService *instance();
    static void installInstance(DiscordPresenceService *service);

    // Once: reads the switches and, when on, connects and sends.
    QCoro::Task<> start();
    // Follows this playback state and sends it.
    void sync(PlaybackReader playback);
    // Follows the interface language (its language code); call
    // onLocaleChanged when it changes.
    void bindLocale(std::function<QString()> languageCode);
    void onLocaleChanged();
    QCoro::Task<> setEnabled(bool value);
    QCoro::Task<> setHideTitle(bool value);
    // Clears the presence and closes the connection; nothing works afterwards.
    QCoro::Task<> dispose();

    bool enabled() const { return m_enabled; }
    bool hideTitle() const { return m_hideTitle; }
    bool started() const { return m_started; }
    bool connected() const;
    int reconnectAttempts() const { return m_reconnectAttempts; }
    const std::optional<DiscordPresenceSnapshot> &lastPushed() const { return m_lastPushed; }
    const DiscordPresenceCopy &copy() const { return m_copy; }

    // 5 s x 2^attempts, at most 120 s.
    static std::int64_t reconnectDelayMs(int attempts);
    DiscordPresenceData toDiscord(const DiscordPresenceSnapshot &snapshot) const;

signals:
    void switchesChanged();

private:
    bool active() const { return !m_disposed && m_enabled && !m_tvLayout; }
    void trackSession(const DiscordPlaybackState &state);
    DiscordPresenceSnapshot snapshotOf(const DiscordPlaybackState &state) const;
    DiscordPresenceSnapshot currentSnapshot();
    void requestPush(DiscordPresenceSnapshot snapshot);
    QCoro::Task<> push(DiscordPresenceSnapshot snapshot, bool force);
    QCoro::Task<> pushCurrent();
    void armHeartbeat();
    QCoro::Task<> ensureConnected();
    void scheduleReconnect();
    void cancelTimers();
    QCoro::Task<> clearQuietly();
    void refreshCopy(bool send);
    void closeClient();

    struct QueuedPush {
        DiscordPresenceSnapshot snapshot;
        bool force = false;
    };

    Options m_options;
    Clock *m_clock;
    bool m_sending = false;
    std::optional<QueuedPush> m_queuedPush;
    bool m_tvLayout;
    std::unique_ptr<DiscordIpcClient> m_rpc;
    bool m_started = false;
    bool m_disposed = false;
    bool m_enabled = true;
    bool m_hideTitle = false;
    bool m_connecting = false;
    int m_reconnectAttempts = 0;
    Clock::Timer m_reconnectTimer;
    Clock::Timer m_heartbeatTimer;
    Clock::Timer m_pendingPushTimer;
    std::optional<std::int64_t> m_lastPushAtMs; // monotonic
    std::optional<DiscordPresenceSnapshot> m_pendingSnapshot;
    std::optional<DiscordPresenceSnapshot> m_lastPushed;
    PlaybackReader m_playback;
    std::optional<QString> m_sessionItemId;
    std::optional<std::int64_t> m_sessionStartedAt; // Unix seconds
    std::function<QString()> m_languageCode;
    DiscordPresenceCopy m_copy = DiscordPresenceCopy::english();
    std::optional<QString> m_copyLanguageCode;
};

} // namespace kivo
