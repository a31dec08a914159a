#pragma once

#include "models/home_shelf_snapshot.h"
#include "providers/library_provider.h"
#include "services/deep_links/pair_link.h"
#include "services/playback/playback_engine.h"
#include "services/storage/store_handles.h"
#include "widgets/ui_context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QQmlApplicationEngine;
class QQuickWindow;

namespace kivo {

class AppModalHost;
class AppScaffoldMessenger;
class ExternalBrowser;
class ExternalPlayer;
class LocalNotifier;
class DownloadNotificationService;
class DownloadNotificationSync;
class ProcessLauncher;
class ShareService;
class UrlOpener;
class ItemActions;
class LocaleController;
class MultiViewProvider;
class DesktopTrayService;
class ExternalLinkDispatcher;
class UpdateProvider;
class KivoRouter;
class LinkChannel;
class ParentalLockProvider;
class PlaybackProvider;
class CaptionStyleProvider;
class ProfileProvider;
class RouterRefresh;
class ShellActions;
class SourceLinkHandler;
class SportsProvider;
class SyncRemoteFactory;
class ShellProfileSync;
class ShellLifecycle;
class MemoryPressureSource;
class SignalLatch;
struct RemoteProfileEntry;
struct Profile;
class Texts;

struct KivoAppOptions {
    // The active profile's id; "default" when there is none.
    QString profileId = QStringLiteral("default");
    std::optional<HomeShelfSnapshot> homeShelfSnapshot;
    bool tvLayout = false;
    // The route the platform was asked to open ("" on the desktop).
    QString platformDefaultRoute;
    // Whether a link was captured from the launch arguments.
    bool hasLaunchLink = false;
    LinkChannel *links = nullptr;
    // Asks before an item action removes an item from the device; without
    // it the item actions offer no removal.
    std::function<QCoro::Task<bool>(UiContext, MediaItem)> confirmRemoval;
    LibraryProviderOptions library;
    // The stores of the parental lock and of the profiles.
    StoreHandles parental;
    // A language code for the texts; the system's when empty.
    QString languageCode;
    // The engines of the playback session; the engine of the host when unset.
    PlaybackEngineFactory playbackEngines;
    // Set when the root is built for a profile switch: what the switch still owes.
    struct AfterSwitch {
        // A restore: onboarding completes after the sync.
        bool restored = false;
        // A profile to delete once the new root runs (the one switched away from).
        QString deleteProfileId;
        std::optional<QString> deletePin;
    };
    std::optional<AfterSwitch> afterSwitch;
    // The clock of the shell's sync and lifecycle timers; the library's when null.
    Clock *shellClock = nullptr;
    // Memory pressure; the system's trigger when null.
    std::function<std::unique_ptr<MemoryPressureSource>()> memoryPressure;
};

// The composition root of the interactive program: creates the providers in
// dependency order, wires them, builds the router, offers them to the QML
// window as a few root objects, and disposes of them in reverse order.
class KivoApp : public QObject {
    Q_OBJECT
public:
    static inline const QString kWindowUrl = QStringLiteral("qrc:/qt/qml/Kivo/KivoWindow.qml");

    explicit KivoApp(KivoAppOptions options, QObject *parent = nullptr);
    ~KivoApp() override;

    // Starts loading the window; windowReady or windowFailed follows.
    bool show();
    // Releases what the root created, in reverse order; safe to call twice.
    void dispose();

    KivoRouter *router() const { return m_router.get(); }
    LibraryProvider *library() const { return m_library.get(); }
    PlaybackProvider *playback() const { return m_playback.get(); }
    CaptionStyleProvider *captionStyle() const { return m_captionStyle.get(); }
    // The sports preferences and today's fixtures of the bound profile.
    SportsProvider *sports() const { return m_sports.get(); }
    // The multi-view state, attached to the playback session.
    MultiViewProvider *multiView() const { return m_multiView.get(); }
    ParentalLockProvider *parental() const { return m_parental.get(); }
    ProfileProvider *profiles() const { return m_profiles.get(); }
    // Builds the sync target of a profile's sync settings for each run.
    SyncRemoteFactory *syncRemotes() const { return m_syncRemotes.get(); }
    ShellActions *shellActions() const { return m_shellActions.get(); }
    Texts *texts() const { return m_texts.get(); }
    AppScaffoldMessenger *messenger() const { return m_messenger.get(); }
    AppModalHost *modals() const { return m_modals.get(); }
    ItemActions *itemActions() const { return m_itemActions.get(); }
    // Other programs: a player for an item, the browser for web pages.
    ExternalPlayer *externalPlayer() const { return m_externalPlayer.get(); }
    ExternalBrowser *externalBrowser() const { return m_externalBrowser.get(); }
    // Hands a file to the system (Linux: shows it in the file manager).
    ShareService *shareService() const { return m_share.get(); }
    // The system's default handler for an address.
    UrlOpener *urlOpener() const { return m_urlOpener.get(); }
    // The two language choices; the texts follow the UI language unless the
    // options fixed one.
    LocaleController *locale() const { return m_locale.get(); }
    // The process's update provider and tray, once the program has them.
    UpdateProvider *updates() const;
    void setUpdates(UpdateProvider *updates);
    DesktopTrayService *tray() const;
    void setTray(DesktopTrayService *tray);
    // The program's notifications (guide reminders, downloads).
    LocalNotifier *notifier() const { return m_notifier.get(); }
    DownloadNotificationService *downloadNotifications() const { return m_downloadNotifications.get(); }
    QQuickWindow *window() const;
    QQmlApplicationEngine *engine() const { return m_engine.get(); }
    bool openedViaExternalDeepLink() const { return m_openedViaExternalDeepLink; }
    bool handlingExternalLink() const;

    // Where external links go (links from the platform, the launch
    // argument, and the link routes of the router). Until a handler is set
    // the link is journalled and dropped.
    void setExternalLinkHandler(std::function<void(const QString &)> handler) {
        m_externalLinkHandler = std::move(handler);
    }
    void handleExternalDeepLink(const QString &link);
    // The entry of links and files from outside, with its repeat and busy guards.
    ExternalLinkDispatcher *linkDispatcher() const { return m_linkDispatcher.get(); }
    // The handling of add-source links.
    SourceLinkHandler *sourceLinks() const { return m_sourceLinks.get(); }
    // The device pairing client that a readable pair link opens.
    void setPairClientOpener(std::function<QCoro::Task<>(KivoPairRequest)> open) {
        m_openPairClient = std::move(open);
    }
    // The automatic profile sync and the app's lifecycle states.
    ShellProfileSync *profileSync() const { return m_profileSync.get(); }
    ShellLifecycle *shellLifecycle() const { return m_shellLifecycle.get(); }
    MemoryPressureSource *memoryPressure() const { return m_memoryPressure.get(); }
    // The manual sync: chained as the automatic ones are.
    QCoro::Task<> syncNow();
    // One at a time; a locked profile asks its PIN unless verified.
    QCoro::Task<> switchProfile(Profile profile, bool pinVerified = false, bool goHome = true);
    // Adopts the entry as a local profile and switches to it (or syncs it
    // when it is the current one).
    QCoro::Task<> restoreProfile(RemoteProfileEntry entry);
    // Deletes a profile; the active one is switched away from first.
    QCoro::Task<> deleteProfile(QString profileId, std::optional<QString> pin = std::nullopt);
    // The tray's step before the program ends (its Quit, or closing the
    // window): what the library owes is written whether or not the profile
    // syncs, then, with sync on, the pending sync (each wait at most 25 s).
    QCoro::Task<> flushBeforeQuit();
    // A tapped guide reminder: opens its channel once the library loaded.
    void openFromEpgReminder(const QString &payload);
    // A further root object of the window, by its property name; before show().
    void addRootObject(const QString &name, QObject *object) { m_extraRoots.insert(name, QVariant::fromValue(object)); }
    // The tracker link prompt of the screens (true: the soft set-up kind);
    // set by the screens, unset in a root without them.
    std::function<QCoro::Task<>(bool softSetup)> offerTrackerLink;

signals:
    void windowReady(QQuickWindow *window);
    // Journalled; the program cannot go on.
    void windowFailed();
    // The first frame of the window was shown.
    void firstFrameShown();
    // Another profile became the active one: the root is to be built again
    // for it, owing what `after` says.
    void profileSwitched(const QString &profileId, KivoAppOptions::AfterSwitch after);

private:
    // The QML files of the pages the router opens with: the root's and the
    // current branch's.
    std::vector<QUrl> startScreenUrls() const;
    // After start: the tracker link prompt when a wanted tracker is not
    // signed in, else the soft set-up once the profile has a source
    // (kivo_app_tracker_prompt.cpp).
    QCoro::Task<> maybePromptTrackerLink();
    QCoro::Task<> offerSoftTrackerSetupIfNeeded();
    void armSoftTrackerSetupOnFirstSource();
    QCoro::Task<bool> waitForLibraryOnboarded();
    bool m_softTrackerSetupArmed = false;
    // Links and files from outside (kivo_app_links.cpp).
    void setUpExternalLinks();
    void consumeInitialDeepLink();
    QCoro::Task<> handlePairLink(QString link);
    QCoro::Task<> waitForNavigatorReady();
    // The lifecycle, the automatic sync and their hooks on the library and player.
    void wireShellLifecycle();
    void attachWindowLifecycle(QQuickWindow *window);
    void disposeShellLifecycle();
    QCoro::Task<> runAfterStart();
    QCoro::Task<> switchProfileSerial(Profile profile, bool pinVerified, KivoAppOptions::AfterSwitch after);
    QCoro::Task<> switchProfileSteps(Profile profile, bool pinVerified, KivoAppOptions::AfterSwitch after);
    class ShellHost;
    // The torrent privacy tip, once: true when the torrent may go on.
    QCoro::Task<bool> promptTorrentPrivacyTip();

    KivoAppOptions m_options;
    std::unique_ptr<Texts> m_texts;
    std::unique_ptr<LocaleController> m_locale;
    QPointer<QObject> m_updates;
    QPointer<QObject> m_tray;
    std::unique_ptr<AppScaffoldMessenger> m_messenger;
    std::unique_ptr<AppModalHost> m_modals;
    std::unique_ptr<LocalNotifier> m_notifier;
    bool m_ownsReminderNotifier = false;
    // The notifications of the library's downloads, through m_notifier.
    std::unique_ptr<DownloadNotificationService> m_downloadNotifications;
    std::unique_ptr<DownloadNotificationSync> m_downloadNotificationSync;
    std::unique_ptr<ProcessLauncher> m_launcher;
    std::unique_ptr<UrlOpener> m_urlOpener;
    std::unique_ptr<ShareService> m_share;
    std::unique_ptr<ExternalPlayer> m_externalPlayer;
    std::unique_ptr<ExternalBrowser> m_externalBrowser;
    std::unique_ptr<LibraryProvider> m_library;
    std::unique_ptr<PlaybackProvider> m_playback;
    std::unique_ptr<CaptionStyleProvider> m_captionStyle;
    std::unique_ptr<SportsProvider> m_sports;
    std::unique_ptr<MultiViewProvider> m_multiView;
    std::unique_ptr<ParentalLockProvider> m_parental;
    std::unique_ptr<ProfileProvider> m_profiles;
    std::unique_ptr<SyncRemoteFactory> m_syncRemotes;
    std::unique_ptr<ShellActions> m_shellActions;
    std::unique_ptr<RouterRefresh> m_routerRefresh;
    std::unique_ptr<KivoRouter> m_router;
    std::unique_ptr<ItemActions> m_itemActions;
    std::unique_ptr<SourceLinkHandler> m_sourceLinks;
    std::unique_ptr<ExternalLinkDispatcher> m_linkDispatcher;
    QVariantMap m_extraRoots;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<LinkChannel> m_links;
    std::function<void(const QString &)> m_externalLinkHandler;
    std::function<QCoro::Task<>(KivoPairRequest)> m_openPairClient;
    bool m_openedViaExternalDeepLink = false;
    bool m_handlingExternalLink = false;
    std::unique_ptr<ShellHost> m_shellHost;
    std::unique_ptr<ShellProfileSync> m_profileSync;
    std::unique_ptr<ShellLifecycle> m_shellLifecycle;
    std::unique_ptr<MemoryPressureSource> m_memoryPressure;
    std::shared_ptr<SignalLatch> m_switchTail;
    bool m_disposed = false;
};

} // namespace kivo
