/*
 * Keeps the tray menu in step with the playback session and turns clicks and window closes into
 * showing, hiding or quitting. start() has to come first: it hands TrayIo the callbacks and raises
 * the two flags without which rebuildMenu does nothing. From then on session changes, new labels
 * and rebinding go through rebuildMenu, which sends a whole menu and remembers the last one
 * accepted. The Quit entry and a window close that neither expands nor hides both end in quitApp,
 * where m_quitting blocks a second run and further menu updates.
 */
#include "services/platform/desktop_tray_service.h"

#include "compat/detach.h"

#include <QDebug>

namespace kivo {

namespace {

const QString kTrayTag = QStringLiteral("tray");

QString describe(const std::exception &error) {
    return QString::fromUtf8(error.what());
}

} // namespace

QString TrayLabels::key() const {
    // The separator keeps neighbouring labels apart: "ab" with "c" and "a" with "bc" would
    // otherwise give the same key, and a label change could go unnoticed.
    const QChar sep(0x0001);
    return open + sep + pause + sep + resume + sep + settings + sep + quit;
}

std::vector<TrayMenuItem> trayMenuItems(bool hasItem, bool playing, const TrayLabels &labels) {
    // The keys are what onMenuItemClick compares against, so both places must change together. The
    // separator's key matches no branch there.
    return {
        {QStringLiteral("open"), labels.open, false, false},
        {QStringLiteral("pause_resume"), playing ? labels.pause : labels.resume, !hasItem, false},
        {QStringLiteral("settings"), labels.settings, false, false},
        {QStringLiteral("__separator__"), std::nullopt, false, true},
        {QStringLiteral("quit"), labels.quit, false, false},
    };
}

DesktopTrayService::DesktopTrayService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {}

DesktopTrayService::~DesktopTrayService() {
    dispose();
}

QString DesktopTrayService::trayIconAsset() const {
    return m_options.channel == QLatin1String("dev") ? QStringLiteral("assets/branding/kivo_tray_dev.ico")
                                                     : QStringLiteral("assets/branding/kivo_tray.ico");
}

QString DesktopTrayService::tooltip() const {
    return m_options.channel == QLatin1String("dev") ? QStringLiteral("KIVO Dev") : QStringLiteral("KIVO");
}

QCoro::Task<> DesktopTrayService::start(std::function<QCoro::Task<>()> onBeforeQuit,
                                        std::function<void()> onOpenSettings) {
    // A second call would replace the callbacks and set up the tray again.
    if (m_started || m_disposed)
        co_return;
    m_started = true;
    m_onBeforeQuit = std::move(onBeforeQuit);
    m_onOpenSettings = std::move(onOpenSettings);
    try {
        // A missing loader, an absent value and a throwing loader all come out as false, so
        // closing the window then quits.
        m_closeToTray = m_options.loadCloseToTray ? m_options.loadCloseToTray().value_or(false) : false;
    } catch (...) {
        m_closeToTray = false;
    }
    try {
        TrayIo::Handlers handlers;
        handlers.onMenuItemClick = [this](const QString &key) { onMenuItemClick(key); };
        handlers.onLeftClick = [this] { showApp(); };
        handlers.onRightClick = [this] {
            try {
                m_options.io->popUpContextMenu();
            } catch (const std::exception &error) {
                qDebug().noquote() << QStringLiteral("Tray menu failed: ") + describe(error);
            }
        };
        handlers.onWindowClose = [this] { handleWindowClose(); };
        m_options.io->initTray(trayIconAsset(), tooltip(), std::move(handlers));
        // Must be set before rebuildMenu, which returns early while it is false. A failing menu is
        // caught inside rebuildMenu, so the icon still counts as shown.
        m_trayUp = true;
        rebuildMenu(true);
    } catch (const std::exception &error) {
        // m_started stays true, so quitApp and dispose still remove whatever initTray had set up
        // before it threw.
        m_trayUp = false;
        if (m_options.reportError)
            m_options.reportError(QStringLiteral("Failed to start system tray: ") + describe(error));
    }
    co_return;
}

void DesktopTrayService::bindPlayback(TrayPlayback *playback) {
    if (playback == m_playback)
        return;
    // The old connection goes first, so the earlier session can no longer trigger menu updates.
    // Binding null just stops following and leaves Resume disabled.
    unbindPlayback();
    m_playback = playback;
    if (playback)
        m_playbackConnection =
            connect(playback, &TrayPlayback::changed, this, &DesktopTrayService::onPlaybackChanged);
    rebuildMenu(true);
}

void DesktopTrayService::unbindPlayback() {
    QObject::disconnect(m_playbackConnection);
    m_playback = nullptr;
}

QCoro::Task<> DesktopTrayService::setLabels(TrayLabels labels) {
    m_labels = std::move(labels);
    // Before start() this does nothing; the labels are kept and the first menu uses them.
    rebuildMenu(true);
    co_return;
}

QCoro::Task<> DesktopTrayService::setCloseToTray(bool enabled) {
    m_closeToTray = enabled;
    if (m_started) {
        try {
            // On even when the switch is off: the close request has to reach handleWindowClose,
            // which then chooses between hiding and the orderly quit.
            m_options.io->setPreventClose(true);
        } catch (...) {
        }
    }
    if (m_options.storeCloseToTray) {
        auto storing = m_options.storeCloseToTray(enabled);
        co_await storing;
    }
}

bool DesktopTrayService::hasItem() const {
    return m_playback && m_playback->hasItem();
}

bool DesktopTrayService::playing() const {
    return m_playback && m_playback->playing();
}

void DesktopTrayService::rebuildMenu(bool force) {
    if (!m_started || !m_trayUp || m_disposed || m_quitting)
        return;
    const bool item = hasItem();
    const bool play = playing();
    const QString labelsKey = m_labels.key();
    // The remembered values start out empty, so the first comparison always differs.
    if (!force && m_lastHasItem == item && m_lastPlaying == play && m_lastLabelsKey == labelsKey)
        return;
    const int generation = ++m_menuGeneration;
    try {
        m_options.io->setTrayMenu(trayMenuItems(item, play, m_labels));
        // Remembered only after setTrayMenu returns: if a change to playing fails, m_lastPlaying
        // keeps the old value and the next changed signal tries again. The generation test keeps
        // an older call from overwriting what a newer, nested one stored.
        if (generation == m_menuGeneration && !m_disposed && !m_quitting) {
            m_lastHasItem = item;
            m_lastPlaying = play;
            m_lastLabelsKey = labelsKey;
        }
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Tray menu rebuild failed: ") + describe(error);
    }
}

void DesktopTrayService::onPlaybackChanged() {
    if (m_lastHasItem != hasItem() || m_lastPlaying != playing())
        rebuildMenu(false);
}

void DesktopTrayService::onMenuItemClick(const QString &key) {
    if (key == QLatin1String("open")) {
        showApp();
    } else if (key == QLatin1String("pause_resume")) {
        // Asked again at the click, as the session may have lost its item or gone since the menu
        // was built; it also guarantees that m_playback is not null.
        if (hasItem())
            detach(m_playback->togglePlayPause(), kTrayTag);
    } else if (key == QLatin1String("settings")) {
        // The window is shown before the callback, so the settings open in a visible window.
        showApp();
        if (m_onOpenSettings)
            m_onOpenSettings();
    } else if (key == QLatin1String("quit")) {
        detach(quitApp(), kTrayTag);
    }
}

void DesktopTrayService::showApp() {
    if (m_options.noteEvent)
        m_options.noteEvent(QStringLiteral("tray-show"));
    try {
        m_options.io->showWindow();
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Tray show failed: ") + describe(error);
    }
}

void DesktopTrayService::handleWindowClose() {
    if (m_quitting || m_disposed)
        return;
    // Tested before the tray switch: closing the mini window brings the player back and neither
    // hides nor quits.
    if (m_playback && m_playback->inMiniWindow()) {
        detach(m_playback->expand(), kTrayTag);
        return;
    }
    // Without an icon to bring it back, a hidden window would be lost.
    if (m_closeToTray && m_trayUp) {
        if (m_options.noteEvent)
            m_options.noteEvent(QStringLiteral("tray-hide"));
        try {
            m_options.io->hideWindow();
        } catch (const std::exception &error) {
            qDebug().noquote() << QStringLiteral("Tray hide failed: ") + describe(error);
        }
        return;
    }
    detach(quitApp(), kTrayTag);
}

QCoro::Task<> DesktopTrayService::quitApp() {
    if (m_quitting)
        co_return;
    // Set before the first wait, so a second Quit or window close during the shutdown returns at
    // once.
    m_quitting = true;
    // The service may be destroyed while a wait below is pending; self is tested after each one
    // before members are touched again.
    QPointer<DesktopTrayService> self(this);
    if (m_options.noteEvent)
        m_options.noteEvent(QStringLiteral("quit"));
    if (QPointer<TrayPlayback> playback = m_playback) {
        try {
            auto stopping = playback->stop();
            co_await stopping;
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    if (m_onBeforeQuit) {
        try {
            auto flushing = m_onBeforeQuit();
            co_await flushing;
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    unbindPlayback();
    // Tests m_started, not m_trayUp, because a failed initTray may have left handlers and
    // prevent-close behind. Each step has its own try, so one refusal does not skip the next.
    if (m_started) {
        try {
            m_options.io->removeTrayListeners();
        } catch (...) {
        }
        try {
            m_options.io->destroyTray();
        } catch (...) {
        }
        try {
            m_options.io->setPreventClose(false);
        } catch (...) {
        }
        m_trayUp = false;
    }
    if (m_options.flushJournal) {
        try {
            auto flushing = m_options.flushJournal();
            co_await flushing;
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    // Comes last, since the journal flush above has to finish while the program still runs.
    m_options.io->exitApp();
}

void DesktopTrayService::dispose() {
    if (m_disposed)
        return;
    // Set first, so rebuildMenu and handleWindowClose do nothing from here on. The destructor
    // calls dispose() again, which then returns at once.
    m_disposed = true;
    unbindPlayback();
    m_onBeforeQuit = nullptr;
    m_onOpenSettings = nullptr;
    if (m_quitting || !m_started)
        return;
    try {
        m_options.io->removeTrayListeners();
        m_options.io->destroyTray();
    } catch (...) {
    }
    m_trayUp = false;
}

} // namespace kivo
