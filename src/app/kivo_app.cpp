/*
 * Builds and owns the objects behind one running app: texts, library, parental lock, playback,
 * sports, router, actions and link handling, joined by callbacks. The constructor goes in order of
 * dependency and starts the loads without waiting for them. show() then hands the finished objects
 * to QML and brings the window up in stages, an empty frame first and the content after it.
 * dispose() takes everything apart in a fixed order, callers before the objects they call; many
 * callbacks hold guarded pointers because they can be called after that.
 */
#include "app/kivo_app.h"
#include "providers/locale_controller.h"
#include "services/platform/desktop_tray_service.h"
#include "services/update/update_provider.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/network/library_network.h"

#include "app/external_player_actions.h"
#include "app/kivo_router.h"
#include "app/library_clients.h"
#include "app/library_list_actions.h"
#include "app/route_table.h"
#include "app/source_link_handler.h"
#include "app/external_links.h"
#include "compat/detach.h"
#include "core/uri.h"
#include "l10n/texts.h"
#include "platform/display_capability.h"
#include "providers/caption_style_provider.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/multi_view_provider.h"
#include "providers/playback/library_episode_seams.h"
#include "providers/playback/library_history_seams.h"
#include "providers/playback_provider.h"
#include "providers/profiles_provider.h"
#include "providers/sports_provider.h"
#include "services/cast/cast_service.h"
#include "services/deep_links/deep_link_kinds.h"
#include "services/deep_links/link_channel.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/download_notification_service.h"
#include "services/images/kivo_image_provider.h"
#include "services/images/kivo_memory.h"
#include "services/network/app_http_client.h"
#include "services/notifications/epg_reminder_service.h"
#include "services/notifications/local_notifier.h"
#include "widgets/qr_code_image_provider.h"
#include "services/parental/parental_lock_provider.h"
#include "services/platform/external_player.h"
#include "services/platform/share_service.h"
#include "services/playback/playback_engine_factory.h"
#include "services/storage/preference_store.h"
#include "services/sync/sync_remote.h"
#include "services/ui/desktop_window_service.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/controls_theme.h"
#include "widgets/download_controls.h"
#include "widgets/item_actions.h"
#include "widgets/media_action_services.h"
#include "widgets/pin_dialogs.h"
#include "widgets/shell_actions.h"
#include "widgets/torrent_privacy_tip.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace kivo {

namespace {

const QString kKivoAppTag = QStringLiteral("app");

} // namespace

KivoApp::KivoApp(KivoAppOptions options, QObject *parent) : QObject(parent), m_options(std::move(options)) {
    const QString profileId = m_options.profileId.isEmpty() ? QStringLiteral("default") : m_options.profileId;

    m_texts = std::make_unique<Texts>();
    // Without a language in the options, the system locale's name serves until the locale
    // controller reports a change.
    m_texts->setLanguageCode(m_options.languageCode.isEmpty() ? QLocale::system().name()
                                                              : m_options.languageCode);
    m_locale = std::make_unique<LocaleController>();
    // A language given in the options is left alone when the locale controller changes. Otherwise
    // the texts follow it, and the comparison skips changes that leave the language as it was.
    if (m_options.languageCode.isEmpty()) {
        connect(m_locale.get(), &LocaleController::changed, m_texts.get(), [texts = m_texts.get(), locale = m_locale.get()] {
            if (texts->languageCode() != locale->effectiveLanguageCode())
                texts->setLanguageCode(locale->effectiveLanguageCode());
        });
    }
    m_messenger = std::make_unique<AppScaffoldMessenger>();
    m_modals = std::make_unique<AppModalHost>();

    // The desktop's notifications, else the app's own messages with an Open action.
    QPointer<AppScaffoldMessenger> messenger(m_messenger.get());
    m_notifier = makeLocalNotifier(
        [messenger](const QString &text, const QString &actionLabel, std::function<void()> onAction) {
            if (messenger)
                messenger->showSnackBar(SnackBar{text, actionLabel, std::move(onAction), 8000});
        });
    // The cast gives null when the notifier is not the in-app one. The label is read once here, in
    // the language set at this point.
    if (auto *inApp = qobject_cast<InAppLocalNotifier *>(m_notifier.get()))
        inApp->setOpenLabel(m_texts->table().open());
    // The process's reminder service shows through it (before the library
    // reschedules its reminders).
    if (!m_options.library.reminders) {
        Clock &clock = m_options.library.clock ? *m_options.library.clock : Clock::system();
        EpgReminderService::instance().setNotifier(std::make_unique<LocalReminderNotifier>(*m_notifier, clock),
                                                   &clock);
        // The process-wide service now holds a notifier built on this app's m_notifier. The flag
        // makes dispose() replace it, and stays false when the options brought a reminder service
        // of their own.
        m_ownsReminderNotifier = true;
    }

    // A copy, because it is moved into the library below while m_options.library is still read
    // later for the preferences, the secure store and the clock.
    LibraryProviderOptions libraryOptions = m_options.library;
    libraryOptions.tvLayout = m_options.tvLayout;
    libraryOptions.clients =
        appLibraryClients(std::move(libraryOptions.clients), libraryOptions.clock, libraryOptions.imageCache);
    m_library =
        std::make_unique<LibraryProvider>(m_options.homeShelfSnapshot, profileId, std::move(libraryOptions));
    // A QCoro task starts at once and runs to its first suspension, then goes on through the event
    // loop. The code below must therefore not take the library as loaded.
    detach(m_library->lifecycle().bootstrap(), QStringLiteral("library bootstrap"));
    // One system notification per download, in step with the queue.
    m_downloadNotifications = std::make_unique<DownloadNotificationService>(*m_notifier, m_library->reminders());
    // The texts come through a function, so that a notification made after a language change can
    // use the new table.
    m_downloadNotificationSync = std::make_unique<DownloadNotificationSync>(
        *m_downloadNotifications, m_library->downloads().manager(), [texts = m_texts.get()] { return texts->table(); },
        m_library->clock());
    m_parental = std::make_unique<ParentalLockProvider>(profileId, m_options.parental);
    // A lock change changes what the library's lists show.
    connect(m_parental.get(), &ParentalLockProvider::changed, m_library.get(), [library = m_library.get()] {
        // The caches are dropped before the listeners are told; in the other order they could
        // rebuild their lists from entries made under the old lock state.
        library->live().invalidateParentalLiveCaches();
        library->notifyListeners();
    });
    detach(m_parental->load(), QStringLiteral("parental load"));

    m_profiles = std::make_unique<ProfileProvider>(ProfileProvider::Options{m_options.parental, {}});
    detach(m_profiles->bootstrap(), QStringLiteral("profiles bootstrap"));
    m_syncRemotes = std::make_unique<DefaultSyncRemoteFactory>();
    m_shellActions = std::make_unique<ShellActions>();
    // This function and the next capture the app itself, so dispose() empties both.
    m_shellActions->setSwitchProfile(
        [this](Profile profile, bool pinVerified) { return switchProfile(std::move(profile), pinVerified); });
    m_shellActions->setRestoreProfile([this](RemoteProfileEntry entry) { return restoreProfile(std::move(entry)); });

    Texts *texts = m_texts.get();
    // The language is read at each call and not stored, so a later change is picked up without
    // setting this again.
    m_library->locale().readCatalogLocale = [texts]() -> std::optional<QString> {
        return texts->languageCode();
    };
    // The content languages the user chose; nothing while they follow the device.
    m_library->locale().readPreferredContentLocales =
        [locale = QPointer<LocaleController>(m_locale.get())]() -> std::optional<QStringList> {
        // No value, as opposed to an empty list, says that the user has chosen nothing.
        if (!locale || locale->preferredContentLocalesOverride().isEmpty())
            return std::nullopt;
        return locale->preferredContentLocalesOverride();
    };
    // A plain pointer to an object owned here; dispose() clears it before it disposes the library.
    m_library->parentalLock = m_parental.get();
    m_library->live().displaySupportsUhd = [] { return DisplayCapability::supportsUhd(); };
    // Streams re-served to cast receivers go out as the user's IPTV traffic does.
    m_library->castService().setStreamClientSource(
        [library = m_library.get()] { return library->network().httpClientFor(ProxyTrafficScope::iptv); },
        [library = m_library.get()] {
            return !library->networkSettings().proxy().isActiveFor(ProxyTrafficScope::iptv);
        });

    // The profile's one playback session.
    PlaybackProviderOptions playbackOptions;
    // The session reads the same clock as the library, so times taken by the two can be compared,
    // also when the options bring a clock.
    playbackOptions.clock = &m_library->clock();
    playbackOptions.prefs =
        m_options.library.prefs ? m_options.library.prefs : PreferenceStore::existingInstance();
    playbackOptions.engineFactory =
        m_options.playbackEngines ? m_options.playbackEngines : defaultPlaybackEngineFactory();
    // Picture-in-picture is the desktop mini window outside the TV layout.
    playbackOptions.pip.tvLayout = m_options.tvLayout;
    // Media-server items get their stream address from their server at play time.
    if (!playbackOptions.seams.resolveServerStreamUrl)
        playbackOptions.seams.resolveServerStreamUrl = [library = m_library.get()](MediaItem item,
                                                                                  MediaServerStreamQuality quality) {
            return library->sources().mediaServers().resolveServerStreamUrl(std::move(item), quality);
        };
    // The session hands over to the profile's cast session while one is active.
    if (!playbackOptions.seams.isCasting)
        playbackOptions.seams.isCasting = [library = QPointer<LibraryProvider>(m_library.get())] {
            // A library that is gone or disposed counts as not casting, so the session has nothing
            // to hand over to.
            return library && !library->isDisposed() && library->castService().isCasting();
        };
    // Media-server live sessions are kept alive and closed on the server that opened them.
    if (!playbackOptions.seams.pingPlexLiveSession)
        playbackOptions.seams.pingPlexLiveSession = [library = QPointer<LibraryProvider>(m_library.get())](
                                                        const MediaItem &item, const QString &path, bool paused,
                                                        bool stopped) {
            // The ping runs detached, so the session does not wait for the server's answer.
            if (library && !library->isDisposed())
                detach(library->live().pingPlexLiveSession(item, paused, path, stopped),
                       QStringLiteral("plex live ping"));
        };
    if (!playbackOptions.seams.closeMediaServerLiveSession)
        playbackOptions.seams.closeMediaServerLiveSession = [library = QPointer<LibraryProvider>(m_library.get())](
                                                                const MediaItem &item) {
            if (library && !library->isDisposed())
                detach(library->live().closeMediaServerLiveSession(item), QStringLiteral("live session close"));
        };
    // Adjacent episodes, incomplete episodes and offline copies come from the library.
    fillLibraryEpisodeSeams(playbackOptions.seams, *m_library);
    // Progress, watches, resume points and media-server progress go through the watch history.
    useLibraryHistorySeams(playbackOptions.seams, *m_library);
    // Ad tags and tracking pings go through the user's proxy as catalogue traffic does.
    playbackOptions.vast.http = [library = QPointer<LibraryProvider>(m_library.get())] {
        // Once the library has gone this gives an empty pointer, so the user of the function must
        // be ready for null.
        return library && !library->isDisposed() ? library->network().httpClientFor(ProxyTrafficScope::catalogs)
                                                 : std::shared_ptr<HttpClient>();
    };
    // Ad pages open in the system browser.
    playbackOptions.openInBrowser = [this](const QString &url) {
        // The browser object is made further down in this constructor. A call that finds none
        // returns false and does not fail.
        return m_externalBrowser && m_externalBrowser->open(url);
    };
    m_playback = std::make_unique<PlaybackProvider>(*m_library, std::move(playbackOptions));
    // The desktop window is full screen while the session is in cinema mode,
    // however the mode ends (a key, the fullscreen button, leaving the player).
    connect(m_playback.get(), &PlaybackProvider::changed, this,
            [playback = m_playback.get(), fullscreen = std::make_shared<bool>(false)] {
                // The session reports many kinds of change, so the shared flag keeps the last mode
                // applied and lets only a switch through. It starts as false: a session outside
                // cinema mode sends nothing, the first change to cinema mode sends true once, and
                // further changes within that mode send nothing.
                const bool cinema = playback->session().cinemaMode;
                if (cinema == *fullscreen)
                    return;
                *fullscreen = cinema;
                if (DesktopWindowService *window = DesktopWindowService::instance())
                    window->setCinemaFullscreen(cinema);
            });

    // The profile's caption look; its fonts are previewed through the UI's font database.
    CaptionStyleProvider::Options captionOptions;
    captionOptions.prefs = m_options.library.prefs;
    captionOptions.clock = &m_library->clock();
    captionOptions.onSyncableChange = [library = QPointer<LibraryProvider>(m_library.get())] {
        if (library && !library->isDisposed())
            library->noteSyncableChange();
    };
    captionOptions.registerFont = [](const QString &, const QByteArray &bytes) {
        // Qt returns a font id of 0 or more on success and -1 when the bytes cannot be loaded.
        return QFontDatabase::addApplicationFontFromData(bytes) >= 0;
    };
    m_captionStyle = std::make_unique<CaptionStyleProvider>(profileId, std::move(captionOptions));
    connect(this, &KivoApp::profileSwitched, m_captionStyle.get(),
            [captions = m_captionStyle.get()](const QString &id) {
                // The captions begin with the profile the app was opened with, so they have to be
                // bound again at each switch. Sports is rebound in the same way below.
                detach(captions->bindProfile(id), QStringLiteral("captions"));
            });

    // Sports follows and fixtures: the TheSportsDB key is the installation's,
    // the follows the bound profile's; a change asks for a profile sync.
    SportsProvider::Options sportsOptions;
    sportsOptions.stores = StoreHandles{m_options.library.prefs, m_options.library.secure, m_options.library.clock};
    sportsOptions.clock = m_options.library.clock;
    // Each call gets its own client, through the proxy when it covers metadata.
    sportsOptions.openHttp = [library = QPointer<LibraryProvider>(m_library.get())] {
        // The defaults stand when the library has gone. The proxy also keeps its default when it
        // does not cover metadata, while the network settings are taken either way.
        ProxySettings proxy;
        NetworkSettings network;
        if (library && !library->isDisposed()) {
            if (library->networkSettings().proxy().isActiveFor(ProxyTrafficScope::metadata))
                proxy = library->networkSettings().proxy();
            network = library->network().settings();
        }
        return createAppHttpClient(proxy, network);
    };
    m_sports = std::make_unique<SportsProvider>(
        m_library->store(),
        [library = QPointer<LibraryProvider>(m_library.get())] {
            if (library && !library->isDisposed())
                library->noteSyncableChange();
        },
        std::move(sportsOptions));
    detach(m_sports->bootstrap(), QStringLiteral("sports"));
    connect(this, &KivoApp::profileSwitched, m_sports.get(), [sports = m_sports.get()](const QString &id) {
        detach(sports->bindProfile(id), QStringLiteral("sports"));
    });
    connect(m_library.get(), &LibraryProvider::syncedSectionsReloaded, m_sports.get(),
            [sports = m_sports.get()](const QStringList &sections) {
                // The signal names the sections that were reloaded; when the follows are not among
                // them, what the provider holds is still current.
                if (sections.contains(QStringLiteral("sportsFollows")))
                    detach(sports->reloadFromStore(), QStringLiteral("sports"));
            });

    m_multiView = std::make_unique<MultiViewProvider>();
    m_multiView->attachPlayback(m_playback.get());

    // Made before the router, whose options carry a pointer to it.
    m_routerRefresh = std::make_unique<RouterRefresh>(m_library.get());

    // Either a default route that is itself a link or a separate launch link sets this. It decides
    // where the router starts, so it must be known before start() is called.
    m_openedViaExternalDeepLink =
        isExternalDeepLink(m_options.platformDefaultRoute) || m_options.hasLaunchLink;
    RouterOptions routerOptions;
    routerOptions.openedViaExternalDeepLink = m_openedViaExternalDeepLink;
    // Given as a function because the answer changes as links come in and are finished.
    routerOptions.handlingExternalLink = [this] { return handlingExternalLink(); };
    routerOptions.handleExternalLink = [this](const QString &location) {
        // Not waited for: the router goes on with its redirect.
        QTimer::singleShot(0, this, [this, location] { handleExternalDeepLink(location); });
    };
    routerOptions.parental = m_parental.get();
    routerOptions.refresh = m_routerRefresh.get();
    m_router = std::make_unique<KivoRouter>(routerOptions);
    m_router->start(routerStartLocation(m_openedViaExternalDeepLink, m_options.platformDefaultRoute));

    UiContext actionContext;
    actionContext.library = m_library.get();
    actionContext.modals = m_modals.get();
    actionContext.messenger = m_messenger.get();
    actionContext.playback = m_playback.get();
    // Guarded, because the item actions and the link handler keep copies of the functions below.
    // Once the router has gone those functions do nothing, and the location is empty.
    QPointer<KivoRouter> router(m_router.get());
    auto extraOf = [](const std::optional<MediaItem> &item) -> RouteExtra {
        if (item)
            return *item;
        return std::monostate{};
    };
    actionContext.navigator.push = [router, extraOf](const QString &location, const std::optional<MediaItem> &item) {
        if (router)
            router->push(location, extraOf(item));
    };
    actionContext.navigator.go = [router, extraOf](const QString &location, const std::optional<MediaItem> &item) {
        if (router)
            router->go(location, extraOf(item));
    };
    actionContext.navigator.location = [router] { return router ? router->location() : QString(); };
    m_itemActions = std::make_unique<ItemActions>(std::move(actionContext), m_texts.get());

    // Other programs get argument lists; KIVO_OPEN_WITH names the chooser
    // program in place of xdg-open.
    m_launcher = makeSystemProcessLauncher();
    m_urlOpener = makeSystemUrlOpener();
    // The launcher and the opener are owned here and lent as plain pointers or references to the
    // share service, the external player and the browser, so both must outlive these three.
    m_share = makeSystemShareService({m_launcher.get(), m_urlOpener.get()});
    ExternalPlayer::Options playerOptions;
    playerOptions.launcher = m_launcher.get();
    playerOptions.opener = m_urlOpener.get();
    playerOptions.clock = &m_library->clock();
    playerOptions.openWithProgram = qEnvironmentVariable("KIVO_OPEN_WITH");
    m_externalPlayer = std::make_unique<ExternalPlayer>(std::move(playerOptions));
    m_externalBrowser = std::make_unique<ExternalBrowser>(*m_urlOpener);
    auto services = std::make_shared<MediaActionServices>();
    // A player that has gone is passed on as null, and openCurrentInExternalPlayer() then shows
    // its failure message.
    services->openInExternalPlayer = [player = QPointer<ExternalPlayer>(m_externalPlayer.get())](
                                         UiContext context, MediaItem item) {
        return openCurrentInExternalPlayer(std::move(context), player, std::move(item));
    };
    services->openPlayingInExternalPlayer = [player = QPointer<ExternalPlayer>(m_externalPlayer.get())](
                                                UiContext context, MediaItem opened) {
        // The opened item is passed on only when the session has no current one. With nothing
        // passed, openCurrentInExternalPlayer() takes the session's item and prefers the address
        // playing now; a passed item would bring its own stored address instead.
        std::optional<MediaItem> item;
        if (!context.playback || !context.playback->session().current)
            item = std::move(opened);
        return openCurrentInExternalPlayer(std::move(context), player, std::move(item));
    };
    setLibraryListActions(*services, *m_library);
    installDownloadActionServices(*services, m_library.get(), m_texts.get());
    services->confirmRemoval = m_options.confirmRemoval;
    // Handed over once all the functions are filled in; the local pointer is empty after the move.
    m_itemActions->setServices(std::move(services));

    SourceLinkHandlerDeps linkDeps;
    linkDeps.library = m_library.get();
    linkDeps.parental = m_parental.get();
    linkDeps.modals = m_modals.get();
    linkDeps.messenger = m_messenger.get();
    linkDeps.texts = m_texts.get();
    linkDeps.go = [router](const QString &location) {
        if (router)
            router->go(location);
    };
    linkDeps.push = [router](const QString &location) {
        if (router)
            router->push(location);
    };
    m_sourceLinks = std::make_unique<SourceLinkHandler>(std::move(linkDeps));
    // The library keeps this function, which captures the app, so dispose() takes it away again.
    m_library->torrentVpnTipPrompt = [this] { return promptTorrentPrivacyTip(); };

    // These two come last, when the objects made above all exist.
    setUpExternalLinks();
    wireShellLifecycle();
}

// dispose() returns at once if it has already run, so an earlier explicit call does no harm.
KivoApp::~KivoApp() {
    dispose();
}

// Starts the loading and returns true without waiting for the window. The outcome arrives as a
// signal: windowFailed when no window could be made, else windowReady before the window is shown
// and firstFrameShown once its content has been drawn.
bool KivoApp::show() {
    applyControlsTheme();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    KivoMemory::configureImageCache(m_options.tvLayout);
    m_engine->addImageProvider(QStringLiteral("kivo"),
                               createKivoImageProvider(m_library->imageCache(), DecodedImageCache::instance()));
    // The engine takes ownership of the image providers added to it, so nothing here has to delete
    // them.
    m_engine->addImageProvider(QrCodeImageProvider::kName, new QrCodeImageProvider);
    connect(m_engine.get(), &QQmlEngine::warnings, this, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            KivoLog::w(QStringLiteral("qml"), warning.toString());
    });
    // Starts from the extra roots. Where a name occurs in both maps, the entry inserted below
    // replaces the extra one, so an extra root called router would not displace the real one.
    QVariantMap roots = m_extraRoots;
    roots.insert({
        {QStringLiteral("router"), QVariant::fromValue<QObject *>(m_router.get())},
        {QStringLiteral("library"), QVariant::fromValue<QObject *>(m_library.get())},
        {QStringLiteral("playback"), QVariant::fromValue<QObject *>(m_playback.get())},
        {QStringLiteral("captionStyle"), QVariant::fromValue<QObject *>(m_captionStyle.get())},
        {QStringLiteral("sports"), QVariant::fromValue<QObject *>(m_sports.get())},
        {QStringLiteral("multiView"), QVariant::fromValue<QObject *>(m_multiView.get())},
        {QStringLiteral("texts"), QVariant::fromValue<QObject *>(m_texts.get())},
        {QStringLiteral("messenger"), QVariant::fromValue<QObject *>(m_messenger.get())},
        {QStringLiteral("modals"), QVariant::fromValue<QObject *>(m_modals.get())},
        {QStringLiteral("profiles"), QVariant::fromValue<QObject *>(m_profiles.get())},
        {QStringLiteral("parental"), QVariant::fromValue<QObject *>(m_parental.get())},
        {QStringLiteral("shellActions"), QVariant::fromValue<QObject *>(m_shellActions.get())},
        {QStringLiteral("itemActions"), QVariant::fromValue<QObject *>(m_itemActions.get())},
    });
    // Has to come before the load, because these values are applied while the root object is being
    // created.
    m_engine->setInitialProperties(roots);
    // The window may be created after load() returns (imports are resolved
    // on the loader thread): it is taken up when it arrives.
    connect(m_engine.get(), &QQmlApplicationEngine::objectCreated, this,
            [this](QObject *object, const QUrl &) {
                auto *created = qobject_cast<QQuickWindow *>(object);
                // The engine reports a failed load with a null object; a root that is not a window
                // ends here as well.
                if (!created) {
                    KivoLog::e(kKivoAppTag, QStringLiteral("the window could not be created"));
                    emit windowFailed();
                    return;
                }
                applyControlsPalette(created);
                // Asynchronous loaders (the live list's rows) are built between this window's frames.
                if (!m_engine->incubationController())
                    m_engine->setIncubationController(created->incubationController());
                // The first frame, drawn empty, lets the content be built; the
                // first frame synchronised after that shows it. Both are told
                // apart on the render thread, where frames are drawn in order.
                struct FirstFrames {
                    // The flags are set in this order: the first swap, the content released on
                    // this object's thread, a synchronising that has picked it up, and the swap
                    // that shows it. They are atomic because contentBuilt is set by a timer on
                    // this object's thread and read in the render signals.
                    std::atomic<bool> emptyShown = false;
                    std::atomic<bool> contentBuilt = false;
                    std::atomic<bool> contentSynced = false;
                    std::atomic<bool> contentShown = false;
                };
                // Shared between the two connections and the timer, so the flags live as long as
                // any of them can still run.
                auto frames = std::make_shared<FirstFrames>();
                const QPointer<QQuickWindow> window(created);
                connect(
                    created, &QQuickWindow::afterSynchronizing, this,
                    [frames] {
                        // A swap alone does not prove that the content is visible. If the content
                        // is built after frame 3 was synchronised, the swap of frame 3 still shows
                        // the old scene; frame 4 sets this flag when it synchronises, and its swap
                        // is the one that counts.
                        if (frames->contentBuilt)
                            frames->contentSynced = true;
                    },
                    Qt::DirectConnection);
                connect(
                    created, &QQuickWindow::frameSwapped, this,
                    [this, frames, window] {
                        // exchange() returns the previous value, so the first swap alone takes
                        // this branch.
                        if (!frames->emptyShown.exchange(true)) {
                            // The content is built in a later turn than the one that
                            // waited for this frame.
                            QMetaObject::invokeMethod(
                                this,
                                [this, frames, window] {
                                    QTimer::singleShot(1, this, [frames, window] {
                                        if (!window)
                                            return;
                                        // The property changes before the flag is set, so a
                                        // synchronising that finds contentBuilt true comes after
                                        // the content was released.
                                        window->setProperty("contentHeld", false);
                                        frames->contentBuilt = true;
                                        // Asks for one more frame. Without a frame after
                                        // contentBuilt is set, contentSynced would stay false and
                                        // firstFrameShown would not be sent.
                                        window->update();
                                    });
                                },
                                Qt::QueuedConnection);
                            return;
                        }
                        // Swaps before the content is synchronised are passed over without
                        // touching contentShown. The first one after it goes on, and later ones
                        // find contentShown already true, so the signal is sent once per window.
                        if (!frames->contentSynced || frames->contentShown.exchange(true))
                            return;
                        // Queued, because the signal has to be emitted on this object's thread and
                        // not on the one that swaps the frames.
                        QMetaObject::invokeMethod(
                            this,
                            [this, window] {
                                emit firstFrameShown();
                                // Held back until the content is on screen; slots connected
                                // directly to firstFrameShown have run by now.
                                consumeInitialDeepLink();
                                // What may come a frame later is built in a turn of its own.
                                QTimer::singleShot(1, this, [window] {
                                    if (window)
                                        window->setProperty("laterContentHeld", false);
                                });
                            },
                            Qt::QueuedConnection);
                    },
                    Qt::DirectConnection);
                // Comes before windowReady and before the queued show, so it is in place when the
                // window first becomes visible.
                attachWindowLifecycle(created);
                emit windowReady(created);
                // Shown in a turn of its own: making the native window and drawing
                // its first frame are not added to the building of it.
                QMetaObject::invokeMethod(
                    created,
                    [created] {
                        created->setVisible(true);
                    },
                    Qt::QueuedConnection);
            });
    // The window's QML types load on the loader thread while this thread
    // goes on; the window is built in a later turn, once they are in.
    QQmlApplicationEngine *engine = m_engine.get();
    // This component is not used to create anything. Loading it brings the window's types into the
    // engine, so that the real load further down finds them there. The engine is its parent and
    // deletes it.
    auto *windowTypes = new QQmlComponent(engine, QUrl(kWindowUrl), QQmlComponent::Asynchronous, engine);
    // Those of the pages it opens with load next, while the window is shown
    // and its first frame drawn, so that building the content does not wait
    // for them.
    for (const QUrl &screen : startScreenUrls())
        new QQmlComponent(engine, screen, QQmlComponent::Asynchronous, engine);
    // Loading ends in ready or in errors, which the engine's load reports.
    auto load = [engine] { engine->load(QUrl(kWindowUrl)); };
    // The state is tested first because statusChanged would not come for a component that has
    // already finished, and the window would then not be loaded. The single-shot connection keeps
    // a further change of state from loading a second window.
    if (windowTypes->isLoading())
        connect(windowTypes, &QQmlComponent::statusChanged, this, load, Qt::SingleShotConnection);
    else
        load();
    return true;
}

// Gathers the QML files of the router's root pages and then of the pages in its current branch, in
// order of first appearance and each address once, so that no file gets two preloading components.
std::vector<QUrl> KivoApp::startScreenUrls() const {
    std::vector<QUrl> urls;
    auto add = [&urls](const QVariantList &pages) {
        for (const QVariant &page : pages) {
            const QString file = page.toMap().value(QStringLiteral("qml")).toString();
            // Page files are given relative to the window's own address: with the window at
            // qrc:/ui/Main.qml, pages/Home.qml becomes qrc:/ui/pages/Home.qml.
            const QUrl url = QUrl(kWindowUrl).resolved(QUrl(file));
            if (std::find(urls.begin(), urls.end(), url) == urls.end())
                urls.push_back(url);
        }
    };
    add(m_router->rootPages());
    add(m_router->branchPages(m_router->currentBranch()));
    return urls;
}

// Gives null while no provider has been set, since the cast passes null through.
UpdateProvider *KivoApp::updates() const {
    return qobject_cast<UpdateProvider *>(m_updates.data());
}

void KivoApp::setUpdates(UpdateProvider *updates) {
    m_updates = updates;
}

// Null without a tray, in the same way as updates().
DesktopTrayService *KivoApp::tray() const {
    return qobject_cast<DesktopTrayService *>(m_tray.data());
}

void KivoApp::setTray(DesktopTrayService *tray) {
    m_tray = tray;
}

// Null before show(), and for a while after it too, because the window is created asynchronously.
// Callers that need the window should wait for windowReady.
QQuickWindow *KivoApp::window() const {
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
}

// Shows the tip and gives false only when the user chose to open the settings. An app that is
// disposed, or goes away during one of the waits, gives true, so the library's request still gets
// an answer.
QCoro::Task<bool> KivoApp::promptTorrentPrivacyTip() {
    QPointer<KivoApp> self(this);
    if (m_disposed)
        co_return true;
    auto asking = showTorrentPrivacyTipDialog(*m_modals, m_texts->table());
    const TorrentPrivacyTipResult result = co_await asking;
    // The app may have been destroyed while the dialog was open, so from here on its members are
    // reached through the guarded pointer and not through this.
    if (!self || self->m_disposed)
        co_return true;
    // Marked as seen whichever answer was given, and before the router moves, so a visit to the
    // settings counts as well.
    auto marking = self->m_library->settings().markTorrentVpnTipSeen();
    co_await marking;
    if (!self || self->m_disposed)
        co_return true;
    if (result == TorrentPrivacyTipResult::openSettings) {
        self->m_router->go(QStringLiteral("/settings/network"));
        co_return false;
    }
    co_return true;
}

// Works from the outside inwards: first whatever can still call into the app, such as the shell,
// the QML engine and the link handlers, then playback, and then the library that playback writes
// to. A step moved past the object it depends on would leave a callback or pointer to something
// already disposed.
void KivoApp::dispose() {
    if (m_disposed)
        return;
    // Set before anything is taken down, so a nested call returns at once and a suspended prompt
    // stops at its next check.
    m_disposed = true;
    disposeShellLifecycle();
    if (m_shellActions) {
        // The shell actions object itself is not destroyed here, so the functions that capture the
        // app are taken out of it.
        m_shellActions->setSwitchProfile({});
        m_shellActions->setRestoreProfile({});
    }
    // The engine goes while the router, the library and the playback still exist, because its QML
    // objects were given pointers to them. The window is destroyed with it.
    m_engine.reset();
    m_linkDispatcher.reset();
    m_sourceLinks.reset();
    if (m_library)
        m_library->torrentVpnTipPrompt = nullptr;
    // The link channel itself is not destroyed at this point, so its handler is emptied.
    if (m_links)
        m_links->setHandler({});
    // Without this, a late change of the lock would make a library that is about to be disposed
    // notify its listeners.
    if (m_parental)
        disconnect(m_parental.get(), nullptr, m_library.get(), nullptr);
    if (m_routerRefresh)
        m_routerRefresh->dispose();
    // Goes before the playback session it was attached to in the constructor.
    if (m_multiView)
        m_multiView->dispose();
    // The session goes before its library: its last progress is written there.
    if (m_playback)
        m_playback->dispose();
    // It was built on the library's download manager and clock, so it has to go before the library
    // is disposed.
    m_downloadNotificationSync.reset();
    if (m_library) {
        // Both are cleared first, so that the library's own teardown can neither consult the lock
        // nor report a change to be synced.
        m_library->parentalLock = nullptr;
        m_library->onSyncableChange = nullptr;
        m_library->dispose();
    }
    if (m_ownsReminderNotifier) {
        // The reminder service belongs to the process and outlives this app. It gets a new in-app
        // notifier and the system clock, because the notifier set in the constructor uses
        // m_notifier and the clock may have come from the options.
        EpgReminderService::instance().setNotifier(std::make_unique<InAppReminderNotifier>(), &Clock::system());
        m_ownsReminderNotifier = false;
    }
    // Playlists handed to other players go at quit.
    m_externalPlayer.reset();
}

} // namespace kivo
