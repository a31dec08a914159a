#pragma once

#include "models/media_item.h"
#include "models/playback_preferences.h"
#include "models/stream_stats_snapshot.h"
#include "services/platform/external_player.h"
#include "services/playback/player_stream_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class AppLocalizations;
class AppScaffoldMessenger;
class PlaybackProvider;
struct PlaybackSession;
class Texts;

namespace PlayerLoadingBadge {
// "Resolving…" while a torrent resolves without an error, else "Loading…".
QString labelFor(const AppLocalizations &texts, const PlaybackProvider &playback);
QString labelFor(const AppLocalizations &texts, const PlaybackSession &session);
// The artwork of the live channel, else of the current item.
std::optional<QString> artworkFor(const PlaybackProvider &playback);
// Channels, catch-up and sound-only items show their thumbnail or art;
// films and episodes show none.
std::optional<QString> artworkForItem(const std::optional<MediaItem> &item, bool audioOnly);
} // namespace PlayerLoadingBadge

// The address the error overlay offers to the external player: the one the
// session plays, else the current item's.
std::optional<QString> errorOverlayPlayUrl(const PlaybackProvider &playback);

enum class PlayerErrorActionKind { back, external, retry };

struct PlayerErrorAction {
    PlayerErrorActionKind kind;
    bool primary = false;
    bool autofocus = false;
    bool operator==(const PlayerErrorAction &) const = default;
};

// The overlay's actions in their order: Back, the external player when it
// can open the address, Retry. A DRM failure leads to the external player.
std::vector<PlayerErrorAction> playerErrorActions(bool drm, bool externalAvailable);

// The failure overlay's view: the message in (shown redacted, or replaced by
// the app's DRM wording), the actions out as requests to the owner.
class PlayerErrorOverlayModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString playUrl READ playUrl WRITE setPlayUrl NOTIFY changed)
    // Whether an external player can be launched at all.
    Q_PROPERTY(bool externalAvailable READ externalAvailable WRITE setExternalAvailable NOTIFY changed)
    Q_PROPERTY(bool drm READ drm NOTIFY changed)
    Q_PROPERTY(QString shownMessage READ shownMessage NOTIFY changed)
    Q_PROPERTY(bool hasExternalAction READ hasExternalAction NOTIFY changed)
    Q_PROPERTY(bool externalPrimary READ externalPrimary NOTIFY changed)
    Q_PROPERTY(bool externalAutofocus READ externalAutofocus NOTIFY changed)
    Q_PROPERTY(bool retryPrimary READ retryPrimary NOTIFY changed)
    Q_PROPERTY(bool retryAutofocus READ retryAutofocus NOTIFY changed)
    Q_PROPERTY(QObject *texts READ texts WRITE setTexts NOTIFY changed)

public:
    explicit PlayerErrorOverlayModel(QObject *parent = nullptr);

    QString message() const { return m_message; }
    void setMessage(const QString &message);
    QString playUrl() const { return m_playUrl; }
    void setPlayUrl(const QString &url);
    bool externalAvailable() const { return m_externalAvailable; }
    void setExternalAvailable(bool available);
    QObject *texts() const;
    void setTexts(QObject *texts);

    bool drm() const;
    QString shownMessage() const;
    bool hasExternalAction() const;
    const std::vector<PlayerErrorAction> &actions() const { return m_actions; }
    bool externalPrimary() const { return actionFlag(PlayerErrorActionKind::external, true); }
    bool externalAutofocus() const { return actionFlag(PlayerErrorActionKind::external, false); }
    bool retryPrimary() const { return actionFlag(PlayerErrorActionKind::retry, true); }
    bool retryAutofocus() const { return actionFlag(PlayerErrorActionKind::retry, false); }

    Q_INVOKABLE void back() { emit backRequested(); }
    Q_INVOKABLE void retry() { emit retryRequested(); }
    // Asks for the external player with the listened address; nothing without it.
    Q_INVOKABLE void openExternal();

signals:
    void changed();
    void backRequested();
    void retryRequested();
    void externalRequested(const QString &playUrl);

private:
    void update();
    bool actionFlag(PlayerErrorActionKind kind, bool primary) const;

    QString m_message;
    QString m_playUrl;
    bool m_externalAvailable = false;
    QPointer<Texts> m_texts;
    std::vector<PlayerErrorAction> m_actions;
};

// The localised name of a media-server quality ("Medium (720p)").
QString mediaServerStreamQualityLabel(MediaServerStreamQuality quality, const AppLocalizations &texts);
// What a quality asks of the server ("~8 Mbps"; for original, its localised line).
QString mediaServerStreamQualitySubtitle(MediaServerStreamQuality quality, const AppLocalizations &texts);

namespace SlowLoadQualityPrompt {
// The quality the prompt offers: the next lower one while the session
// suggests it, else nothing (nothing is shown).
std::optional<MediaServerStreamQuality> offeredQuality(MediaServerStreamQuality current, bool suggested);
// "Taking a while… Try a lower quality? · Medium (720p)".
QString text(const AppLocalizations &texts, MediaServerStreamQuality lower);
} // namespace SlowLoadQualityPrompt

// Reads the engine's statistics at once, then once a second, while it lives.
class StreamStatsOverlayState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(bool hasLines READ hasLines NOTIFY linesChanged)

public:
    static constexpr int kRefreshMs = 1000;
    // One reading of the player; nothing when there is no player to read.
    using Reader = std::function<std::optional<PlayerStreamState>()>;

    explicit StreamStatsOverlayState(QObject *parent = nullptr);
    ~StreamStatsOverlayState() override;

    QObject *playback() const;
    // Reads the session's engine; a new engine is read at once.
    void setPlayback(QObject *playback);
    // Reads through `reader` from now on, at once.
    void setReader(Reader reader);
    QStringList lines() const { return m_lines; }
    bool hasLines() const { return !m_lines.isEmpty(); }
    const StreamStatsSnapshot &snapshot() const { return m_snapshot; }
    const QTimer &timer() const { return m_timer; }

    // One reading now.
    void refresh();
    // Stops the readings for good.
    void dispose();

signals:
    void playbackChanged();
    void linesChanged();

private:
    QPointer<PlaybackProvider> m_playback;
    int m_engineRevision = -1;
    Reader m_reader;
    QTimer m_timer;
    StreamStatsSnapshot m_snapshot;
    QStringList m_lines;
    bool m_disposed = false;
};

// Tells the user once when the sleep timer paused playback: after the
// frame, clears the session's flag and shows a snack bar when a messenger is
// given.
class SleepTimerFeedback : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *playback READ playback WRITE setPlayback NOTIFY inputsChanged)
    Q_PROPERTY(QObject *messenger READ messenger WRITE setMessenger NOTIFY inputsChanged)
    Q_PROPERTY(QObject *texts READ texts WRITE setTexts NOTIFY inputsChanged)

public:
    explicit SleepTimerFeedback(QObject *parent = nullptr);

    QObject *playback() const;
    void setPlayback(QObject *playback);
    QObject *messenger() const;
    void setMessenger(QObject *messenger);
    QObject *texts() const;
    void setTexts(QObject *texts);

signals:
    void inputsChanged();

private:
    void onPlaybackChanged();
    void deliver();

    QPointer<PlaybackProvider> m_playback;
    QPointer<AppScaffoldMessenger> m_messenger;
    QPointer<Texts> m_texts;
    bool m_scheduled = false;
};

} // namespace kivo
