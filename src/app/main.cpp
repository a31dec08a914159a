/*
 * Starts the program and holds it together: main sorts the command line, branches off for the sync
 * worker, the help texts or a running instance, and then enters the event loop. startInteractive
 * reads the stores, fixes the layout and queues showApp, which builds a KivoApp root and, once its
 * window is ready, attaches the window service, tray, updates and the other helpers. They share
 * one Interactive object that lives in main. A profile switch discards the root and runs showApp
 * again, while the tray, update, Discord and gamepad services stay and follow the new root.
 */
#include "app/discord_presence_binding.h"
#include "app/gamepad_keys.h"
#include "app/frame_timings.h"
#include "app/kivo_app.h"
#include "app/kivo_router.h"
#include "app/startup.h"
#include "app/startup_preload.h"
#include "platform/layout_mode.h"
#include "screens/tv/gamepad_navigator.h"
#include "app/test_probe.h"
#include "compat/detach.h"
#include "compat/release_on_worker.h"
#include "core/errors.h"
#include "l10n/texts.h"
#include "models/proxy_settings.h"
#include "platform/path_provider.h"
#include "platform/reduced_motion.h"
#include "platform/session_end.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/library_network.h"
#include "providers/playback_provider.h"
#include "screens/app_screens.h"
#include "screens/library/library_dialogs.h"
#include "screens/settings/update_dialog.h"
#include "widgets/app_modal.h"
#include "services/database/db_connection.h"
#include "services/deep_links/launch_link.h"
#include "services/deep_links/link_channel.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/discord/discord_presence_service.h"
#include "services/input/gamepad_service.h"
#include "services/platform/desktop_tray_service.h"
#include "services/platform/qt_tray_io.h"
#include "services/platform/url_protocol_registration.h"
#include "services/update/update_channel.h"
#include "services/update/update_provider.h"
#include "services/playback/playback_engine_factory.h"
#include "services/storage/data_folder_access.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_store.h"
#include "services/ui/desktop_window_service.h"
#include "services/ui/window_geometry.h"
#include "sync_worker/sync_client.h"
#include "sync_worker/sync_worker_main.h"
#include "sync_worker/xtream_panel_dump.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QOpenGLContext>
#include <qcoro/qcorotimer.h>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <exception>
#include <vector>

// The QML module is linked in statically; without this reference the linker may drop the plugin
// and the engine would not find its types.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

namespace {

using namespace kivo;

const char *const kHelpText =
    "Usage: kivo [options] [link | file]\n"
    "\n"
    "Kivo, a media-centre player for your live TV, films and series.\n"
    "\n"
    "Options:\n"
    "  -h, --help    Show this help and exit.\n"
    "  --version     Show the version and exit.\n"
    "\n"
    "Arguments:\n"
    "  link          A kivo: link, or a magnet: or media address, to open at start.\n"
    "  file          A .torrent or media file to open at start.\n"
    "\n"
    "A second start with a link hands it to the running window.\n";

const QString kWindowGeometryKey = QStringLiteral("desktop_window_geometry");
// Where earlier versions kept it, as JSON; read once when the new key is empty.
const QString kEarlierWindowGeometryKey = QStringLiteral("kivo_window_geometry");

QtMessageHandler g_previousHandler = nullptr;
std::terminate_handler g_previousTerminate = nullptr;
// Set while this thread is writing a message to the journal. It is per thread, so one thread's
// logging does not mute another's.
thread_local bool g_inHandler = false;

void journalMessage(QtMsgType type, const QString &text) {
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        KivoLog::capture(text);
        break;
    case QtWarningMsg:
        KivoLog::w(QStringLiteral("qt"), text);
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        KivoLog::e(QStringLiteral("qt"), text);
        break;
    }
}

// Qt's messages go to the journal first, then to the previous handler.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // A message that the journal itself causes on this thread is not journalled again, which would
    // recurse without end. It still reaches the previous handler below.
    if (!g_inHandler && !message.isEmpty()) {
        g_inHandler = true;
        // Only the main thread writes to the journal directly. Other threads queue a copy of the
        // text, so their lines can appear a little later than they were raised.
        if (QThread::currentThread() == qApp->thread())
            journalMessage(type, message);
        else
            QMetaObject::invokeMethod(
                qApp, [type, message] { journalMessage(type, message); }, Qt::QueuedConnection);
        g_inHandler = false;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Errors nobody caught: journalled, then the platform's own reporting runs.
void terminateHandler() {
    QString text = QStringLiteral("terminate without an active exception");
    // Terminate can also be called with no exception in flight, for example by destroying a
    // joinable std::thread; the text above then stays.
    if (const std::exception_ptr error = std::current_exception())
        text = errorText(error);
    KivoLog::e(QStringLiteral("uncaught"), text);
    // The previous handler is not expected to return. Should it do so, the abort below still ends
    // the process, as a terminate handler must.
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

// The journal starts before the handlers that write to it are installed. The application version
// must already be set, or the session header says "unknown".
void startDiagnosticsLogging() {
    KivoLog::instance().start();
    g_previousHandler = qInstallMessageHandler(messageHandler);
    g_previousTerminate = std::set_terminate(terminateHandler);
    UiStallWatchdog::start();
    SessionHeader header;
    header.version = QCoreApplication::applicationVersion().isEmpty()
                         ? QStringLiteral("unknown")
                         : QCoreApplication::applicationVersion();
    header.hostLabel = QStringLiteral("Linux");
    header.distributionLabel = QStringLiteral("Linux");
    detach(KivoLog::instance().writeHeader(header), QStringLiteral("session"));
}

void installJankCallback(QQuickWindow *window, JankTracker &jank) {
    // The tracker is captured by reference and lives in Interactive, so its counts carry over from
    // one root's window to the next.
    new FrameTimingSource(window, [&jank](const FrameTiming &frame) {
        KivoLog &log = KivoLog::instance();
        const auto result =
            jank.onFrames({frame}, log.verboseHitch(), KivoLog::currentRoute(), UiStallWatchdog::phase());
        // A frame can be counted without being written, or the reverse, so the two results are
        // looked at separately.
        if (result.notedMs)
            log.noteJank(*result.notedMs);
        if (result.line) {
            if (result.line->warning)
                KivoLog::w(QStringLiteral("jank"), result.line->text);
            else
                KivoLog::i(QStringLiteral("jank"), result.line->text);
        }
    });
}

// A boot step that fails is journalled and the start-up goes on with its default.
template <typename T> QCoro::Task<T> guarded(QCoro::Task<T> task, T fallback, QString step) {
    // The task is taken by value, so it lives in this coroutine until it ends. The fallback is
    // returned after the handlers, and the caller sees no difference between a default and a value
    // that was read.
    try {
        co_return co_await task;
    } catch (const std::exception &error) {
        KivoLog::e(QStringLiteral("startup"), step + QStringLiteral(" failed; going on with defaults"),
                   errorText(error));
    } catch (...) {
        KivoLog::e(QStringLiteral("startup"), step + QStringLiteral(" failed; going on with defaults"));
    }
    co_return fallback;
}

// What tests and benchmarks read of a start-up (KIVO_STARTUP_PROBE names a
// folder): timings, the window's state and the rail's entries, and a grab.
struct StartupProbe {
    // Unset or empty means that the probe is off.
    QString folder = qEnvironmentVariable("KIVO_STARTUP_PROBE");
    bool quitAfter = qEnvironmentVariable("KIVO_STARTUP_PROBE_QUIT") == QLatin1String("1");
    QElapsedTimer sinceStart;
    // -1 stays in the report when the start-up did not get as far as the snapshot.
    qint64 snapshotDecodedMs = -1;
    qint64 snapshotDecodedEpochMs = -1;
    bool snapshotFound = false;

    bool enabled() const { return !folder.isEmpty(); }

    void write(QQuickWindow *window, qint64 firstFrameMs) const {
        QJsonArray rail;
        QList<QQuickItem *> items;
        // A lambda cannot name itself, so the recursion goes through a std::function. It gathers
        // all items below the content item, at any depth.
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                items << child;
                collect(child);
            }
        };
        collect(window->contentItem());
        // The item tree's order need not match the screen, so entries are sorted by their top edge
        // in the scene: items at 120, 40 and 80 are reported as 40, 80, 120.
        std::sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        for (QQuickItem *item : items) {
            const QString name = item->objectName();
            if (!name.startsWith(QLatin1String("railItem:")) && !name.startsWith(QLatin1String("railLink:")))
                continue;
            rail.append(QJsonObject{{QStringLiteral("id"), name},
                                    {QStringLiteral("label"), item->property("label").toString()},
                                    {QStringLiteral("selected"), item->property("selected").toBool()},
                                    {QStringLiteral("visible"), item->isVisible()},
                                    {QStringLiteral("width"), item->width()},
                                    {QStringLiteral("height"), item->height()}});
        }
        const QJsonObject report{
            {QStringLiteral("firstFrameMs"), firstFrameMs},
            {QStringLiteral("snapshotDecodedMs"), snapshotDecodedMs},
            {QStringLiteral("snapshotDecodedEpochMs"), snapshotDecodedEpochMs},
            {QStringLiteral("firstFrameEpochMs"), QDateTime::currentMSecsSinceEpoch()},
            {QStringLiteral("snapshotFound"), snapshotFound},
            {QStringLiteral("windowVisible"), window->isVisible()},
            {QStringLiteral("windowExposed"), window->isExposed()},
            {QStringLiteral("windowX"), window->x()},
            {QStringLiteral("windowY"), window->y()},
            {QStringLiteral("windowWidth"), window->width()},
            {QStringLiteral("windowHeight"), window->height()},
            {QStringLiteral("platform"), QGuiApplication::platformName()},
            {QStringLiteral("rail"), rail},
        };
        QDir().mkpath(folder);
        // The picture is saved before the report, so a reader that waits for startup.json finds
        // window.png already written.
        window->grabWindow().save(QDir(folder).filePath(QStringLiteral("window.png")));
        // Whole or not at all: readers poll for it.
        QSaveFile file(QDir(folder).filePath(QStringLiteral("startup.json")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QJsonDocument(report).toJson());
            file.commit();
        }
    }
};

// The tray's view of the app's playback session.
class PlaybackTray final : public TrayPlayback {
public:
    // Follows one root's playback. bootstrapTray makes a new one for each root, and the QPointer
    // keeps the answers valid when the provider goes first: no item, not playing.
    explicit PlaybackTray(PlaybackProvider *playback) : m_playback(playback) {
        connect(playback, &PlaybackProvider::changed, this, &TrayPlayback::changed);
    }
    bool hasItem() const override { return m_playback && m_playback->session().current.has_value(); }
    bool playing() const override { return m_playback && m_playback->playing(); }
    bool inMiniWindow() const override {
        // Looked up on each call, because the window service is replaced together with the root.
        const DesktopWindowService *window = DesktopWindowService::instance();
        return window && window->inMiniPlayer();
    }
    QCoro::Task<> togglePlayPause() override {
        // The pointer is copied into the coroutine, and nothing of this object is read after the
        // wait, so a profile switch may delete the tray's view in the meantime.
        if (QPointer<PlaybackProvider> playback = m_playback) {
            auto toggling = playback->controls().togglePlayPause();
            co_await toggling;
        }
    }
    QCoro::Task<> stop() override {
        if (QPointer<PlaybackProvider> playback = m_playback) {
            auto stopping = playback->stop();
            co_await stopping;
        }
    }
    QCoro::Task<> expand() override {
        if (QPointer<PlaybackProvider> playback = m_playback) {
            auto expanding = playback->expand();
            co_await expanding;
        }
    }

private:
    QPointer<PlaybackProvider> m_playback;
};

// Owns everything the interactive program keeps alive. Callbacks throughout capture it by
// reference and look up the current app, window or tray when they run, so it must stay in place
// until the event loop has ended. Services that take plain pointers come after what they point to,
// such as the window service after its manager and the tray after its io, so destruction in
// reverse order ends the user first.
struct Interactive {
    StartupProbe probe;
    JankTracker jank;
    std::unique_ptr<SingleInstanceLinkChannel> links;
    std::unique_ptr<KivoApp> app;
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<DesktopWindowService> windowService;
    std::unique_ptr<UrlProtocolRegistration> protocol;
    std::unique_ptr<QtTrayIo> trayIo;
    std::unique_ptr<DesktopTrayService> tray;
    std::unique_ptr<PlaybackTray> trayPlayback;
    std::unique_ptr<UpdateProvider> update;
    std::unique_ptr<DiscordPresenceService> discord;
    std::unique_ptr<GamepadService> gamepad;
    std::unique_ptr<GamepadKeyBridge> gamepadKeys;
    std::unique_ptr<GamepadNavigator> gamepadNavigator;
    QString profileId;
    std::optional<HomeShelfSnapshot> snapshot;
    // What a profile switch owes the next root.
    std::optional<KivoAppOptions::AfterSwitch> afterSwitch;
    bool tvLayout = false;
};

// The window opens where and as large as it was left.
void keepWindowGeometry(QQuickWindow *window) {
    PreferenceStore *prefs = PreferenceStore::existingInstance();
    // Without a preference store there is nowhere to read or write the place, so the window keeps
    // its default.
    if (!prefs)
        return;
    WindowGeometryKeeper::Options options;
    options.load = [prefs] {
        // The current key wins. Otherwise the earlier JSON is converted to the same text form, so
        // the keeper only has to know one; with neither, it gets nothing to restore.
        const std::optional<QString> stored = prefs->getString(kWindowGeometryKey);
        if (stored && !stored->isEmpty())
            return stored;
        const auto earlier =
            WindowGeometry::fromEarlierJson(prefs->getString(kEarlierWindowGeometryKey).value_or(QString()));
        return earlier ? std::optional<QString>(earlier->toText()) : std::optional<QString>();
    };
    options.save = [prefs](const QString &text) {
        detach(prefs->setString(kWindowGeometryKey, text), QStringLiteral("window"));
    };
    // Marks the mini player and cinema full screen as passing states, so their size is not taken
    // for the window's own.
    options.transient = [] {
        const DesktopWindowService *service = DesktopWindowService::instance();
        return service && (service->inMiniPlayer() || service->cinemaFullscreen());
    };
    options.noteEvent = [](const QString &event) { KivoLog::instance().noteDesktopEvent(event); };
    auto *keeper = new WindowGeometryKeeper(window, std::move(options));
    keeper->restore();
    // A window closed before it settled keeps its last place too.
    QObject::connect(window, &QWindow::visibleChanged, keeper, [keeper](bool visible) {
        if (!visible)
            keeper->saveNow();
    });
}

// The desktop window: the window service acts on it and follows its full-screen changes.
void bootstrapDesktop(Interactive &run, QQuickWindow *window, bool tvLayout) {
    // The manager comes first because the service keeps a plain pointer to it. The instance is
    // installed before the geometry keeper, whose transient test asks for it.
    run.windowManager = makeQtWindowManager(window);
    DesktopWindowService::Options options;
    options.tvLayout = tvLayout;
    options.afterNextFrame = [window](std::function<void()> action) {
        // The connection has to be cut from inside its own slot, but its handle exists only once
        // connect has returned. The shared pointer gives the slot a place to find it.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [once, action] {
                QObject::disconnect(*once);
                action();
            },
            Qt::QueuedConnection);
        // A window with nothing to draw swaps no frames, so without this request the action could
        // wait forever.
        window->requestUpdate();
    };
    options.noteEvent = [](const QString &event) { KivoLog::instance().noteDesktopEvent(event); };
    run.windowService = std::make_unique<DesktopWindowService>(run.windowManager.get(), std::move(options));
    DesktopWindowService::installInstance(run.windowService.get());
    run.windowService->registerWindowListener();
    keepWindowGeometry(window);
}

// The tray, once per process; each new root's window and session are handed to it.
void bootstrapTray(Interactive &run, QQuickWindow *window) {
    if (!run.tray) {
        // Created before the tray, which gets it as a plain pointer, and kept across profile
        // switches together with it.
        run.trayIo = std::make_unique<QtTrayIo>();
        DesktopTrayService::Options options;
        options.io = run.trayIo.get();
        options.channel = buildChannelName();
        options.loadCloseToTray = []() -> std::optional<bool> {
            PreferenceStore *prefs = PreferenceStore::existingInstance();
            // No store and no stored value look the same to the tray: it gets nothing and decides
            // for itself.
            return prefs ? prefs->getBool(DesktopTrayService::kCloseToTrayKey) : std::nullopt;
        };
        options.storeCloseToTray = [](bool on) -> QCoro::Task<> {
            if (PreferenceStore *prefs = PreferenceStore::existingInstance()) {
                auto storing = prefs->setBool(DesktopTrayService::kCloseToTrayKey, on);
                co_await storing;
            }
        };
        options.noteEvent = [](const QString &event) { KivoLog::instance().noteDesktopEvent(event); };
        options.flushJournal = [] { return KivoLog::instance().flush(); };
        options.reportError = [](const QString &text) { KivoLog::e(QStringLiteral("tray"), text); };
        run.tray = std::make_unique<DesktopTrayService>(std::move(options));
        run.trayIo->setWindow(window);
        // The library's writes and the pending profile sync go before the quit.
        detach(run.tray->start(
                   [&run]() -> QCoro::Task<> {
                       // The app is looked up when the user quits, not captured at start, so the
                       // flush reaches the root that is in front by then. Between two roots there
                       // is nothing to flush.
                       if (QPointer<KivoApp> app = run.app.get()) {
                           auto flushing = app->flushBeforeQuit();
                           co_await flushing;
                       }
                   },
                               [&run] {
                                   // The router too belongs to the current root and is missing
                                   // until that root has built it.
                                   if (run.app && run.app->router())
                                       run.app->router()->go(QStringLiteral("/settings/general"));
                               }),
               QStringLiteral("tray"));
    }
    run.trayIo->setWindow(window);
    run.app->setTray(run.tray.get());
    // Replacing this object deletes the previous root's view, which is why restartForProfile
    // unbinds it from the tray beforehand.
    run.trayPlayback = std::make_unique<PlaybackTray>(run.app->playback());
    run.tray->bindPlayback(run.trayPlayback.get());
    Texts *texts = run.app->texts();
    // The table is read again on each run, so a language change reaches the menu. The connection
    // below ends by itself when either the texts or the tray is destroyed, and each root adds its
    // own.
    const auto applyLabels = [&run, texts] {
        const AppLocalizations t = texts->table();
        detach(run.tray->setLabels({t.open(), t.pause(), t.resume(), t.navSettings(), t.trayQuit()}),
               QStringLiteral("tray"));
    };
    applyLabels();
    QObject::connect(texts, &Texts::currentChanged, run.tray.get(), applyLabels);
}

// The build number the release pipeline sets.
#ifndef KIVO_BUILD_NUMBER
#define KIVO_BUILD_NUMBER "0"
#endif

// Once per process, when the first root is up: the forced update check,
// unless the program was opened through a link.
// The start-up prompt: a forced check and, when it finds an update, the
// update dialog once onboarding is complete and nothing else is open over
// the window. Failures only skip the prompt.
void showUpdatePromptWhenReady(Interactive &run) {
    KivoApp *app = run.app.get();
    // Leaving here ends the attempt for good, since no connection is made for another one.
    if (!app || !app->library() || !app->modals() || !run.update || !run.update->available())
        return;
    // The prompt must not cover the onboarding or stack on another dialog, so both conditions have
    // to hold in the same moment.
    if (app->library()->lifecycle().onboardingCompleted() && app->modals()->rowCount() == 0) {
        detach(showUpdateDialog(*app->modals(), *run.update, *app->texts(), app->externalBrowser()),
               QStringLiteral("update"));
        return;
    }
    // Again at the library's or the modals' next change, on this root only.
    auto once = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    // Both connections are cut at the first change, so one change leads to one new attempt, which
    // connects again if it is still too early. The attempt is queued because it may open a dialog,
    // which should not happen while the library or the modals are still sending their signal.
    const auto retry = [&run, once] {
        QObject::disconnect(once->first);
        QObject::disconnect(once->second);
        QMetaObject::invokeMethod(qApp, [&run] { showUpdatePromptWhenReady(run); }, Qt::QueuedConnection);
    };
    once->first = QObject::connect(app->library(), &LibraryProvider::changed, app, retry);
    once->second = QObject::connect(app->modals(), &AppModalHost::countChanged, app, retry);
}

QCoro::Task<> promptForUpdate(Interactive &run) {
    std::optional<AppUpdateInfo> found;
    try {
        // A forced check does not settle for an earlier result. If it throws, the coroutine ends
        // quietly and the user sees no prompt.
        auto checking = run.update->check({.force = true});
        found = co_await checking;
    } catch (...) {
        co_return;
    }
    if (found)
        showUpdatePromptWhenReady(run);
}

void bootstrapUpdate(Interactive &run) {
    // The provider outlives the root, so an update that was already found or downloaded is still
    // there after a profile switch.
    if (run.update) {
        // A new window after a profile switch gets the title again.
        run.update->loadPackageInfo();
        run.app->setUpdates(run.update.get());
        return;
    }
    AppUpdateService::Options options;
    // Asked for when needed instead of stored, because the network settings belong to the current
    // root's library. Between two roots there is no client.
    options.client = [&run]() -> std::shared_ptr<HttpClient> {
        if (!run.app || !run.app->library())
            return nullptr;
        return run.app->library()->network().httpClientFor(ProxyTrafficScope::downloads);
    };
    options.prefs = PreferenceStore::existingInstance();
    options.baseUrl = updateBaseUrl();
    options.version = QCoreApplication::applicationVersion();
    options.buildNumber = QStringLiteral(KIVO_BUILD_NUMBER);
    options.packageName = QStringLiteral("app.kivo");
    options.installFolder = QCoreApplication::applicationDirPath();
    DesktopUpdateInstallerOptions install;
    // Taken from the same base address as the check, so the installer and the check agree on the
    // host.
    install.updateHost = QUrl(options.baseUrl).host();
    install.openWithSystem = [](const QString &path) {
        // openUrl only reports failure through its result; throwing turns it into an error the
        // update screen can show.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            throw UserFacingError(QStringLiteral("The update installer could not be opened (%1)").arg(path));
    };
    options.installer = makeHostUpdateInstaller(std::move(install));
    UpdateProvider::Hooks hooks;
    // The install quits as the tray's Quit does.
    hooks.quit = [&run]() -> QCoro::Task<> {
        // quitApp runs the flush that was handed to the tray at its start, so library writes are
        // not lost to the installation. The plain quit is for a run without a tray.
        if (run.tray) {
            auto quitting = run.tray->quitApp();
            co_await quitting;
        } else {
            QCoreApplication::quit();
        }
    };
    hooks.setWindowTitle = [&run](const QString &title) {
        QQuickWindow *window = run.app ? run.app->window() : nullptr;
        if (!window)
            throw UserFacingError(QStringLiteral("no window"));
        window->setTitle(title);
    };
    run.update = std::make_unique<UpdateProvider>(std::move(options), std::move(hooks));
    run.update->loadPackageInfo();
    run.app->setUpdates(run.update.get());
    // Reached once per process, since later roots return above. A start through a link skips the
    // prompt so that it does not cover what the user asked to open.
    if (!LaunchLink::hasInitialLink())
        detach(promptForUpdate(run), QStringLiteral("update"));
}

// Once per process: the Discord presence, which follows each new root's
// playback session and texts.
void bootstrapDiscord(Interactive &run) {
    // The layout is fixed for the whole run, so the service can keep the value it gets here across
    // roots. Only the binding below is made anew each time.
    if (!run.discord) {
        DiscordPresenceService::Options options;
        options.prefs = PreferenceStore::existingInstance();
        options.tvLayout = run.tvLayout;
        run.discord = std::make_unique<DiscordPresenceService>(std::move(options));
        DiscordPresenceService::installInstance(run.discord.get());
        detach(run.discord->start(), DiscordPresenceService::kTag);
    }
    bindDiscordPresence(*run.discord, *run.app);
}

// Once per process: controller polling; its actions reach the window of the
// root in front as keys.
void bootstrapGamepad(Interactive &run) {
    if (run.gamepad)
        return;
    // The bridge and the navigator take functions instead of pointers because the window and
    // router change with each profile switch. Both are in place before polling starts, so the
    // first button press already has a receiver.
    run.gamepad = std::make_unique<GamepadService>(GamepadService::Options{});
    run.gamepadKeys = std::make_unique<GamepadKeyBridge>(
        *run.gamepad, [&run]() -> QQuickWindow * { return run.app ? run.app->window() : nullptr; });
    // Outside the TV layout the pad moves focus by direction first.
    GamepadNavigator::Options navigation;
    navigation.service = run.gamepad.get();
    navigation.window = [&run]() -> QQuickWindow * { return run.app ? run.app->window() : nullptr; };
    navigation.router = [&run]() -> KivoRouter * { return run.app ? run.app->router() : nullptr; };
    navigation.tvLayout = run.tvLayout;
    run.gamepadNavigator = std::make_unique<GamepadNavigator>(std::move(navigation));
    run.gamepad->start();
    GamepadService::setProcessService(run.gamepad.get());
}

void showApp(Interactive &run);

// After a profile switch: the root is built again for the new active profile.
void restartForProfile(Interactive &run, const QString &profileId, const KivoAppOptions::AfterSwitch &after) {
    // Everything that points into the old root is detached before the root goes: first the tray's
    // playback and window, then the installed instance, then the window service and the manager it
    // uses. Only then is the app disposed and deleted. Another order would leave the tray or a
    // global lookup with a dangling pointer.
    if (run.tray)
        run.tray->bindPlayback(nullptr);
    run.trayPlayback.reset();
    if (run.trayIo)
        run.trayIo->setWindow(nullptr);
    DesktopWindowService::installInstance(nullptr);
    run.windowService.reset();
    run.windowManager.reset();
    if (run.app)
        run.app->dispose();
    run.app.reset();
    run.profileId = profileId;
    // A snapshot belongs to the profile it was read for, so the new root starts without one.
    run.snapshot.reset();
    run.afterSwitch = after;
    showApp(run);
}

void showApp(Interactive &run) {
    KivoAppOptions options;
    options.profileId = run.profileId;
    // Moved out because only the first root may use it; the same goes for the switch's leftovers
    // below, which the exchange empties as it hands them over.
    options.homeShelfSnapshot = std::move(run.snapshot);
    options.tvLayout = run.tvLayout;
    options.hasLaunchLink = LaunchLink::hasInitialLink();
    options.links = run.links.get();
    options.confirmRemoval = [](UiContext context, MediaItem item) {
        return confirmRemoveLibraryItem(std::move(context), std::move(item));
    };
    options.afterSwitch = std::exchange(run.afterSwitch, std::nullopt);
    // Tests on machines without a sound card: a null audio output that keeps
    // real time, where ALSA's null device would play many times too fast.
    if (qEnvironmentVariable("KIVO_TEST_NULL_AUDIO") == QLatin1String("1"))
        options.playbackEngines = defaultPlaybackEngineFactory({}, MpvOutputs::none);
    run.app = std::make_unique<KivoApp>(std::move(options));
    installAppScreens(*run.app);
    QObject::connect(run.app.get(), &KivoApp::windowFailed, qApp, [] { QCoreApplication::exit(1); });
    // The restart deletes the very object that sends this signal, so it has to wait until the
    // signal has returned. The id and the switch data are copied into the queued call, because the
    // references are gone by then.
    QObject::connect(run.app.get(), &KivoApp::profileSwitched, qApp,
                     [&run](const QString &profileId, const KivoAppOptions::AfterSwitch &after) {
                         // Once the switch has returned to its caller.
                         QMetaObject::invokeMethod(
                             qApp, [&run, profileId, after] { restartForProfile(run, profileId, after); },
                             Qt::QueuedConnection);
                     });
    // All connections are made before show is called, so the window cannot become ready unnoticed.
    // The order inside counts too: the tray is set up before the updates, whose quit hook uses it.
    QObject::connect(run.app.get(), &KivoApp::windowReady, qApp, [&run](QQuickWindow *window) {
        installJankCallback(window, run.jank);
        try {
            // A failure here costs window features, such as the remembered place, but the root
            // stays usable and the steps after it still run.
            bootstrapDesktop(run, window, run.tvLayout);
        } catch (const std::exception &error) {
            KivoLog::e(QStringLiteral("startup"), QStringLiteral("window setup failed; going on without it"),
                       errorText(error));
        }
        bootstrapTray(run, window);
        bootstrapUpdate(run);
        bootstrapDiscord(run);
        // In a turn of its own: starting SDL's controller support takes about 10 ms.
        QTimer::singleShot(1, qApp, [&run] { bootstrapGamepad(run); });
        if (run.probe.enabled()) {
            QObject::connect(run.app.get(), &KivoApp::firstFrameShown, window, [&run, window] {
                const qint64 firstFrame = run.probe.sinceStart.elapsed();
                // The time is taken before the report is written, since grabbing and saving the
                // window would otherwise be counted as start-up time.
                run.probe.write(window, firstFrame);
                if (run.probe.quitAfter)
                    QCoreApplication::quit();
            });
        }
    });
    // The window loads in a turn after the one that builds the providers.
    QTimer::singleShot(1, run.app.get(), [app = run.app.get()] { app->show(); });
}

QCoro::Task<> startInteractive(Interactive &run) {
    // The OpenGL driver and the fonts load on workers while the stores are read.
    const bool openGl = QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL;
    // A QCoro task runs as soon as it is called, up to its first wait. Both preloads are therefore
    // under way while the stores are read, and are only waited for further down.
    QCoro::Task<bool> driver =
        StartupPreload::glDriver(openGl ? StartupPreload::qtDisplayName() : QString());
    QCoro::Task<> fonts = StartupPreload::fontDatabase();
    // A failed store gives null and the steps below go on with it, so the program can start
    // without saved settings. The cast gives the fallback the pointer type that guarded expects.
    PreferenceStore *prefs = co_await guarded(
        PreferenceStore::obtain(), static_cast<PreferenceStore *>(nullptr), QStringLiteral("preferences"));
    const auto saved = co_await loadLayoutModePreference(prefs);
    // The layout for the whole run, fixed before the first frame.
    run.tvLayout = LayoutModeResolver::resolve(saved) == LayoutMode::tv;

    // Profiles: the active profile's id ("default" when none or unreadable).
    ProfileStore profiles(StoreHandles{prefs, nullptr, nullptr});
    // The profile must be known before the library store is opened, because the store is created
    // for that id.
    const QString profileId = co_await guarded(profiles.loadActiveProfileId(), QStringLiteral("default"),
                                               QStringLiteral("profiles"));

    std::optional<HomeShelfSnapshot> snapshot;
    try {
        LibraryStore store(profileId, prefs);
        snapshot = co_await store.loadHomeShelfSnapshot();
    } catch (...) {
        // The snapshot only lets the home page appear sooner, so an unreadable one counts as
        // absent and is not journalled.
        snapshot.reset();
    }
    run.probe.snapshotDecodedMs = run.probe.sinceStart.elapsed();
    run.probe.snapshotDecodedEpochMs = QDateTime::currentMSecsSinceEpoch();
    run.probe.snapshotFound = snapshot.has_value();

    // The window must not be built before both are done; otherwise it could load the driver or the
    // fonts itself, on the UI thread.
    co_await driver;
    co_await fonts;
    // Qt's own GL set-up, in a turn of its own, not in the one that builds
    // the window.
    if (openGl) {
        // Called for its side effect, the first-time set-up inside Qt; the answer is not used. The
        // short sleep then gives the event loop a turn before the window is built.
        QOpenGLContext::supportsThreadedOpenGL();
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }

    run.profileId = profileId;
    run.snapshot = std::move(snapshot);
    // The window and the providers belong to the UI thread, whatever thread
    // the last wait resumed on.
    QMetaObject::invokeMethod(
        qApp, [&run] { showApp(run); }, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char **argv) {
    // Started before anything else, so the probe's times include the work done before QApplication
    // exists.
    QElapsedTimer sinceStart;
    sinceStart.start();
    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);
    // A link the system hands over comes after the program's own switch: no
    // option parser, Qt's or ours, reads it.
    const kivo::LaunchCommandLine launch = kivo::splitLaunchCommandLine(commandLine);
    const QStringList args = launch.options;
    // Two lists on purpose: args holds only the program's own options and is used to look for
    // switches, so a link cannot pass for one. linkArgs also has the link in front, for the code
    // that looks for something to open.
    QStringList linkArgs = args;
    if (launch.link)
        linkArgs.prepend(*launch.link);
    // Qt gets only the leading options, in a list that ends with a null pointer as argv does.
    // QApplication keeps references to the count and the array and may change them, so both are
    // declared here, where they outlive it.
    int qtArgc = launch.optionCount;
    std::vector<char *> qtArgv(argv, argv + qtArgc);
    qtArgv.push_back(nullptr);
    kivo::configureProcessHeap();
    kivo::DbConnection::configureProcess();
    // Nothing the program writes is open to other users.
    kivo::restrictNewFileAccess();
    // The sync worker is headless: decided before any GUI object exists.
    if (kivo::isKivoSyncWorkerArgs(args)) {
        // Only the core application is created, so the worker needs no display. Its own arguments
        // are passed on without the program name.
        QCoreApplication worker(qtArgc, qtArgv.data());
        QCoreApplication::setApplicationName(QStringLiteral("Kivo"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));
        return kivo::runSyncWorkerMain(QCoreApplication::arguments().mid(1), kivo::xtreamPanelDumpFactory());
    }
    // Answered before QApplication exists, so help and version also work in a terminal without a
    // display.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        QTextStream(stdout) << kHelpText;
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        QTextStream(stdout) << "Kivo " << KIVO_VERSION << Qt::endl;
        return 0;
    }

    // The video item draws through libmpv's OpenGL render API.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QApplication app(qtArgc, qtArgv.data());
    // Name and version come before the lines that depend on them: the session header prints the
    // version, and the data folder, and with it the socket name below, is derived from the name.
    QCoreApplication::setApplicationName(QStringLiteral("Kivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));

    // Declared after the application object, so whatever it still owns at the end is destroyed
    // while that object exists.
    Interactive run;
    run.probe.sinceStart = sinceStart;
    startDiagnosticsLogging();
    // Files an older version left open to others.
    detach(restrictFolderAccessOnIoThread(PathProvider::current().applicationSupportPath()),
           QStringLiteral("data-access"));
    LaunchLink::captureLaunchArgs(linkArgs);

    // One instance per data folder: a later launch hands its link over and ends.
    const QString socketName = SingleInstanceLinkChannel::socketNameFor(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // A second start without a link sends an empty text and still ends here with code 0, so there
    // are no two processes on one data folder.
    if (SingleInstanceLinkChannel::forwardToRunningInstance(
            socketName, LaunchLink::fromArguments(linkArgs).value_or(QString()))) {
        KivoLog::i(QStringLiteral("startup"), QStringLiteral("handed over to the running instance"));
        return 0;
    }
    run.links = std::make_unique<SingleInstanceLinkChannel>(socketName);
    // Without the channel the program still runs; it only cannot receive links from later starts.
    if (!run.links->listen())
        KivoLog::w(QStringLiteral("startup"), QStringLiteral("link channel unavailable"), run.links->error());
    // kivo: links open this program, wherever it was started from last.
    run.protocol = makeUrlProtocolRegistration();
    detach(run.protocol->ensureRegistered(), QStringLiteral("protocol"));

    // A logout or `kill` quits as closing the window does, with the exit flush.
    SessionEndWatcher sessionEnd([&run](const QString &why) {
        KivoLog::i(QStringLiteral("startup"), QStringLiteral("%1: quitting").arg(why));
        // Each window is closed before the quit, so the work tied to closing, such as saving the
        // geometry when it is hidden, gets done.
        for (QWindow *window : QGuiApplication::topLevelWindows())
            window->close();
#if defined(Q_OS_WIN)
        // The session may end the process once the message returns: flush now.
        if (run.app)
            run.app->dispose();
        // Flushed after the app is disposed, so preferences written during the disposal are
        // included.
        if (PreferenceStore *prefs = PreferenceStore::existingInstance())
            prefs->flushSync();
#else
        Q_UNUSED(run);
#endif
        QCoreApplication::quit();
    });
    QString sessionEndError;
    if (!sessionEnd.install(&sessionEndError))
        KivoLog::w(QStringLiteral("startup"), QStringLiteral("session end not watched"), sessionEndError);

    // Off unless a test asks for it.
    const auto probe = TestProbe::fromEnvironment([&run] { return run.app.get(); });
    if (probe)
        probe->addState(QStringLiteral("tray"), [&run] {
            // A test may ask before the first window is ready, when there is no tray yet; it then
            // gets an empty object.
            if (!run.tray || !run.trayIo)
                return QJsonObject();
            const QRect icon = run.trayIo->iconGeometry();
            const QStringList texts = run.trayIo->menuTexts();
            const QList<QRect> rects = run.trayIo->menuEntryRects();
            QJsonArray entries;
            // The two lists come from separate calls, so the loop stops at the shorter one: five
            // texts with four rectangles give four entries, while "menu" still lists all five.
            for (qsizetype i = 0; i < rects.size() && i < texts.size(); ++i)
                entries.append(QJsonObject{{QStringLiteral("text"), texts[i]},
                                           {QStringLiteral("screenX"), rects[i].center().x()},
                                           {QStringLiteral("screenY"), rects[i].center().y()}});
            return QJsonObject{{QStringLiteral("shown"), run.trayIo->iconShown()},
                               {QStringLiteral("closeToTray"), run.tray->closeToTray()},
                               {QStringLiteral("tooltip"), run.tray->tooltip()},
                               {QStringLiteral("menu"), QJsonArray::fromStringList(texts)},
                               {QStringLiteral("menuOpen"), run.trayIo->menuOpen()},
                               {QStringLiteral("entries"), entries},
                               {QStringLiteral("x"), icon.x()},
                               {QStringLiteral("y"), icon.y()},
                               {QStringLiteral("width"), icon.width()},
                               {QStringLiteral("height"), icon.height()}};
        });
    if (probe)
        probe->addState(QStringLiteral("motion"), [] {
            return QJsonObject{{QStringLiteral("reduced"), ReducedMotion::instance().reduced()}};
        });
    if (probe)
        probe->addState(QStringLiteral("update"), [&run] {
            if (!run.update)
                return QJsonObject();
            const std::optional<AppUpdateInfo> &available = run.update->available();
            return QJsonObject{{QStringLiteral("status"), updateStatusText(run.update->status())},
                               {QStringLiteral("label"), run.update->currentLabel()},
                               {QStringLiteral("error"), run.update->errorText().value_or(QString())},
                               {QStringLiteral("progress"), run.update->progress()},
                               {QStringLiteral("downloadedFile"), run.update->downloadedFile().value_or(QString())},
                               {QStringLiteral("available"), available ? available->versionName : QString()}};
        });
    // The desktop's reduced motion, read once without holding the start-up.
    ReducedMotion::instance().start(portable::processEnvironment(), ReducedMotion::platformReader());
    // Runs up to its first wait and then continues inside the event loop started on the next line.
    // showApp is queued on that loop, so no window is built before it runs.
    detach(startInteractive(run), QStringLiteral("startup"));
    const int code = app.exec();
    // The bridge refers to the gamepad service, so it goes first.
    run.gamepadKeys.reset();
    if (run.gamepad)
        run.gamepad->dispose();
    run.gamepad.reset();
    if (run.discord)
        detach(run.discord->dispose(), DiscordPresenceService::kTag);
    run.discord.reset();
    if (run.update)
        run.update->dispose();
    run.update.reset();
    // The tray goes before the playback view and the io object it holds plain pointers to.
    run.tray.reset();
    run.trayPlayback.reset();
    run.trayIo.reset();
    // The installed instance is cleared before the service is deleted, so a late lookup gets null
    // and not a dangling pointer. The service then goes before the manager it acts on.
    DesktopWindowService::installInstance(nullptr);
    run.windowService.reset();
    run.windowManager.reset();
    // The root goes after the services that refer to it, and before the link channel it was given
    // as a plain pointer.
    run.app.reset();
    run.links.reset();
    return code;
}
