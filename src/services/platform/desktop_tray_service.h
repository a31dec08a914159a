#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// One entry of the tray menu.
struct TrayMenuItem {
    QString key;
    std::optional<QString> label;
    bool disabled = false;
    bool separator = false;

    bool operator==(const TrayMenuItem &) const = default;
};

struct TrayLabels {
    QString open = QStringLiteral("Open");
    QString pause = QStringLiteral("Pause");
    QString resume = QStringLiteral("Resume");
    QString settings = QStringLiteral("Settings");
    QString quit = QStringLiteral("Quit");

    // The five labels joined with U+0001.
    QString key() const;
};

// Open, Pause while playing (else Resume, disabled without an item),
// Settings, a separator, Quit.
std::vector<TrayMenuItem> trayMenuItems(bool hasItem, bool playing, const TrayLabels &labels);

// What the tray follows of the playback session.
class TrayPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool hasItem() const = 0;
    virtual bool playing() const = 0;
    virtual QCoro::Task<> togglePlayPause() = 0;
    virtual QCoro::Task<> stop() = 0;
    // The player shows in the desktop mini window; expand() brings it back.
    virtual bool inMiniWindow() const = 0;
    virtual QCoro::Task<> expand() = 0;

signals:
    void changed();
};

// The system tray icon and the main window, as the tray service uses them.
// Calls throw when the platform refuses.
class TrayIo {
public:
    struct Handlers {
        std::function<void(const QString &key)> onMenuItemClick;
        std::function<void()> onLeftClick;
        std::function<void()> onRightClick;
        std::function<void()> onWindowClose;
    };

    virtual ~TrayIo() = default;
    // Keeps the handlers, turns prevent-close on, and shows the icon. When
    // it throws, the handlers may have been kept and prevent-close turned on.
    virtual void initTray(const QString &icon, const QString &tooltip, Handlers handlers) = 0;
    virtual void setTrayMenu(const std::vector<TrayMenuItem> &items) = 0;
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual void popUpContextMenu() = 0;
    // While on, the window's close request reaches onWindowClose instead of closing it.
    virtual void setPreventClose(bool prevent) = 0;
    virtual void destroyTray() = 0;
    virtual void removeTrayListeners() = 0;
    // Ends the program with exit code 0.
    virtual void exitApp() = 0;
};

// The program's icon in the system tray with its menu (Open, Pause or
// Resume, Settings, Quit), what closing the window does (hide to the tray or
// quit), and the one orderly quit.
class DesktopTrayService : public QObject {
    Q_OBJECT
public:
    static inline const QString kCloseToTrayKey = QStringLiteral("desktop_close_to_tray");

    struct Options {
        TrayIo *io = nullptr;
        // The build's channel name: "dev" gets the dev icon and tooltip.
        QString channel = QStringLiteral("dev");
        // The stored close-to-tray switch; nothing when absent or unreadable.
        std::function<std::optional<bool>()> loadCloseToTray;
        std::function<QCoro::Task<>(bool)> storeCloseToTray;
        // Journals a desktop event ("tray-show", "tray-hide", "quit").
        std::function<void(const QString &)> noteEvent;
        std::function<QCoro::Task<>()> flushJournal;
        // Journals the start failure.
        std::function<void(const QString &)> reportError;
    };

    explicit DesktopTrayService(Options options, QObject *parent = nullptr);
    ~DesktopTrayService() override;

    // Once: shows the icon and its menu. onBeforeQuit runs during the quit
    // (waited for); onOpenSettings after Settings has shown the window.
    QCoro::Task<> start(std::function<QCoro::Task<>()> onBeforeQuit, std::function<void()> onOpenSettings);
    // Follows another session (nothing when it is the one followed).
    void bindPlayback(TrayPlayback *playback);
    QCoro::Task<> setLabels(TrayLabels labels);
    QCoro::Task<> setCloseToTray(bool enabled);
    void showApp();
    // Stops playback, runs onBeforeQuit, removes the icon, flushes the journal
    // and ends the program; runs once, whatever fails.
    QCoro::Task<> quitApp();
    void dispose();

    // The icon of the build's channel.
    QString trayIconAsset() const;
    QString tooltip() const;

    bool started() const { return m_started; }
    bool disposed() const { return m_disposed; }
    bool closeToTray() const { return m_closeToTray; }
    bool quitting() const { return m_quitting; }
    const TrayLabels &labels() const { return m_labels; }
    int menuGeneration() const { return m_menuGeneration; }

private:
    void rebuildMenu(bool force);
    void onPlaybackChanged();
    void onMenuItemClick(const QString &key);
    void handleWindowClose();
    void unbindPlayback();
    bool hasItem() const;
    bool playing() const;

    Options m_options;
    bool m_started = false;
    bool m_disposed = false;
    bool m_closeToTray = false;
    bool m_quitting = false;
    // The icon is shown.
    bool m_trayUp = false;
    QPointer<TrayPlayback> m_playback;
    QMetaObject::Connection m_playbackConnection;
    std::function<QCoro::Task<>()> m_onBeforeQuit;
    std::function<void()> m_onOpenSettings;
    TrayLabels m_labels;
    std::optional<bool> m_lastHasItem;
    std::optional<bool> m_lastPlaying;
    std::optional<QString> m_lastLabelsKey;
    int m_menuGeneration = 0;
};

} // namespace kivo
