#pragma once

#include "models/media_item.h"
#include "models/playback_preferences.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QtQml/qqml.h>
#include <chrono>
#include <optional>

namespace kivo {

class AppLocalizations;
class KivoRouter;
class LibraryProvider;
class PlaybackProvider;
class Texts;

// Where the mini player shows and what it gives the pages around it.
namespace MiniPlayerRules {

inline constexpr double kBarHeight = 66;
inline constexpr double kStripHeight = 2;
inline constexpr double kRowHeight = 64;
inline constexpr double kDesktopScrollInset = 88;
inline constexpr double kTvScrollInset = 280;

inline const QString kPlayerPath = QStringLiteral("/player");
inline const QString kTvWatchPath = QStringLiteral("/tv/watch");
inline const QString kCastPath = QStringLiteral("/cast");

// "/home", "/tv", "/catalog", "/music", "/library", "/settings" and every
// path under "/settings/".
bool isShellTabPath(const QString &path);
// The pages that show a session their own way: the players, the cast
// remote and the shell's tab pages (the shell places its own bar).
bool overlayExcluded(const QString &path);
// The persistent dock shows over the page at `path`.
bool shouldHostDock(bool minimized, const QString &path);
// The pages above the dock get the room below them taken away.
bool shouldInflateInsets(bool session, bool minimized, const QString &path, bool tvShell);

// The room a page has at the bottom of the window.
struct ViewInsets {
    QSizeF size;
    double bottomPadding = 0;
    double bottomViewPadding = 0;
    // The keyboard's height over the page.
    double bottomViewInset = 0;
    bool operator==(const ViewInsets &) const = default;
};
// What a page of `size` above a dock of `dockHeight` sees: no bottom
// padding, and the keyboard reduced by the dock, not below 0.
ViewInsets insetsAboveDock(QSizeF size, const ViewInsets &window, double dockHeight);

// The room scrolling lists leave at their end: 280 on the TV shell while a
// session is minimised, else 88.
double scrollBottomInset(bool tvShell, bool minimized);

// Where restoring the minimised session goes.
enum class RestoreTarget { nothing, castRemote, player, tvWatch };
RestoreTarget restoreTarget(bool hasItem, bool casting, bool tvShell, bool liveSession);

// The strip along the bar's top, 0..1: full at the live edge, the place in
// the DVR window when the channel can go back, else position over duration.
double progress(bool atLiveEdge, bool canLiveDvr, double dvrProgress, std::chrono::milliseconds position,
                std::chrono::milliseconds duration);

struct LabelInput {
    // The live channel of the session, else its current item.
    MediaItem item;
    // The item plays live or as catch-up.
    bool liveOrCatchup = false;
    // The live title as the guide names the channel.
    QString liveTitle;
    // The guide's programme at the playhead.
    std::optional<QString> programmeTitle;
    // The title of the episode's series as the library knows it.
    std::optional<QString> seriesTitle;
    bool audioOnly = false;
};
struct Labels {
    QString title;
    QString subtitle;
    bool operator==(const Labels &) const = default;
};
// The two lines of the bar.
Labels labels(const LabelInput &in, const AppLocalizations &texts);

} // namespace MiniPlayerRules

// Opens the cast remote: nothing while it shows, in place of the full
// player, else above the current page.
void pushCastRemote(KivoRouter *router);
// Brings the minimised session back to full view: the cast remote while
// casting, the TV watch screen for a live session on the TV shell, else the
// player with the session's item.
void pushMiniPlayerRestore(KivoRouter *router, PlaybackProvider *playback, bool tvShell);
// The mini player may show the session's picture: not casting, an engine
// was made, the full player does not hold the picture and it is minimised.
bool miniPlayerShouldHostVideo(const PlaybackProvider &playback);

// The mini player bar: the minimised session's picture, two lines, a
// progress strip, play/pause and close; a press elsewhere restores the
// player. Each shown value changes its own signal, so the playhead reaches
// the strip alone.
class MiniPlayerBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // "shell": the shell's bar under its tab pages; "dock": the persistent
    // dock over other pages. Each takes the picture only where it shows.
    Q_PROPERTY(QString placement READ placement WRITE setPlacement NOTIFY wiringChanged)
    // A session is minimised: the bar shows.
    Q_PROPERTY(bool shown READ shown NOTIFY stateChanged)
    // The bar's height: 66 while a session is loaded (the room stays while
    // the full player shows), 0 without one.
    Q_PROPERTY(double barHeight READ barHeight NOTIFY stateChanged)
    Q_PROPERTY(double stripHeight READ stripHeight CONSTANT)
    Q_PROPERTY(double rowHeight READ rowHeight CONSTANT)
    // The picture covers the thumbnail (the zoom aspect mode).
    Q_PROPERTY(int aspectLock READ aspectLock CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY labelsChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY labelsChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool casting READ casting NOTIFY stateChanged)
    Q_PROPERTY(bool hostVideo READ hostVideo NOTIFY stateChanged)
    Q_PROPERTY(QString artUrl READ artUrl NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    // Green while the channel plays behind its live edge.
    Q_PROPERTY(bool progressLive READ progressLive NOTIFY progressChanged)

public:
    explicit MiniPlayerBarModel(QObject *parent = nullptr);
    MiniPlayerBarModel(bool tvShell, QObject *parent);

    void setPlayback(PlaybackProvider *playback);
    void setRouter(KivoRouter *router);
    void setTexts(Texts *texts);
    QString placement() const { return m_placement; }
    void setPlacement(const QString &placement);

    bool shown() const { return m_state.shown; }
    double barHeight() const { return m_state.barHeight; }
    static double stripHeight() { return MiniPlayerRules::kStripHeight; }
    static double rowHeight() { return MiniPlayerRules::kRowHeight; }
    static int aspectLock() { return int(VideoAspectMode::zoom); }
    QString title() const { return m_labels.title; }
    QString subtitle() const { return m_labels.subtitle; }
    bool playing() const { return m_state.playing; }
    bool casting() const { return m_state.casting; }
    bool hostVideo() const { return m_state.hostVideo; }
    QString artUrl() const { return m_state.artUrl; }
    double progress() const { return m_progress.value; }
    bool progressLive() const { return m_progress.live; }

    Q_INVOKABLE void togglePlayPause();
    // The close button: playback stops.
    Q_INVOKABLE void close();
    // A press on the bar: the full player comes back.
    Q_INVOKABLE void restore();

signals:
    void wiringChanged();
    void stateChanged();
    void labelsChanged();
    void progressChanged();

private:
    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    bool alive() const;
    void refresh();
    MiniPlayerRules::Labels currentLabels() const;
    bool placementShowsNow() const;

    struct State {
        bool shown = false;
        double barHeight = 0;
        bool playing = false;
        bool casting = false;
        bool hostVideo = false;
        QString artUrl;
        bool operator==(const State &) const = default;
    };
    struct Progress {
        double value = 0;
        bool live = false;
        bool operator==(const Progress &) const = default;
    };

    // What the texts were last made of.
    struct LabelKey {
        QString itemId, liveId, programme, castTarget, language;
        bool casting = false;
        bool audioOnly = false;
        bool operator==(const LabelKey &) const = default;
    };

    bool m_tvShell = false;
    QPointer<PlaybackProvider> m_playback;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QString m_placement = QStringLiteral("shell");
    State m_state;
    MiniPlayerRules::Labels m_labels;
    std::optional<LabelKey> m_labelKey;
    MiniPlayerRules::Labels m_cachedLabels;
    Progress m_progress;
};

// The scroll room of a list's end (MiniPlayerScrollClearance): follows the
// session's minimised flag on the TV shell.
class MiniPlayerScrollInset : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *playback READ playbackObject WRITE setPlaybackObject NOTIFY valueChanged)
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    explicit MiniPlayerScrollInset(QObject *parent = nullptr);
    MiniPlayerScrollInset(bool tvShell, QObject *parent);
    void setPlayback(PlaybackProvider *playback);
    double value() const { return m_value; }

signals:
    void valueChanged();

private:
    QObject *playbackObject() const;
    void setPlaybackObject(QObject *playback);
    void refresh();

    bool m_tvShell = false;
    QPointer<PlaybackProvider> m_playback;
    double m_value = MiniPlayerRules::kDesktopScrollInset;
};

} // namespace kivo
