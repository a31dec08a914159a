/*
 * Connects the screens to the running app by handing them callbacks and service tables.
 * installAppScreens() fills the welcome actions, builds the welcome model from them, and registers
 * providers for settings, sync, sources, trailers and diagnostics. Those providers run later and
 * read the app's members at that time, through a guarded pointer that turns null when the app is
 * destroyed. The helpers above it are coroutines that take this pointer by value and test it
 * before opening a form. File pickers only convert what the dialog returns into the type the
 * library wants.
 */
#include "screens/app_screens.h"
#include "screens/settings/tracker_link_prompt.h"

#include "app/kivo_app.h"
#include "app/kivo_router.h"
#include "app/source_link_handler.h"
#include "compat/frame_scheduler.h"
#include "compat/signal_latch.h"
#include "l10n/texts.h"
#include "core/errors.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/downloads/library_local_media.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_letterboxd_import.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_provider.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "platform/tv_platform.h"
#include "services/platform/external_launch.h"
#include "screens/settings/settings_diagnostics_model.h"
#include "providers/locale_controller.h"
#include "screens/settings/settings_services.h"
#include "providers/profiles_provider.h"
#include "services/parental/parental_lock_provider.h"
#include "widgets/shell_actions.h"
#include "services/platform/desktop_tray_service.h"
#include "services/update/update_provider.h"
#include "screens/detail/title_detail_view_model.h"
#include "screens/sources/local_file_picker.h"
#include "screens/sources/source_sheets.h"
#include "screens/sources/sources_screen_model.h"
#include "screens/tv/tv_pairing_screen_model.h"
#include "screens/welcome/welcome_screen_model.h"
#include "screens/onboarding/sync_restore_screen.h"
#include "screens/pairing/device_pair_screens.h"
#include "screens/settings/profile_sync_services.h"
#include "providers/profiles_provider.h"
#include "screens/settings/sync_file_dialogs.h"
#include "platform/kivo_host.h"
#include "platform/layout_mode.h"

#include <QPointer>
#include <chrono>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

// The end of the current frame; at once without a frame scheduler, and at
// most a quarter second when no frame comes.
QCoro::Task<> endOfFrame() {
    FrameScheduler *frames = FrameScheduler::instance();
    if (!frames)
        co_return;
    // Shared with the callback, which may still run after the wait below has timed out and this
    // coroutine has ended.
    auto latch = std::make_shared<SignalLatch>();
    frames->addPostFrameCallback([latch] { latch->open(); });
    // Asks for a frame, as an idle window might not draw one by itself and the callback would then
    // not run.
    frames->scheduleFrame();
    // If the callback has already run, its signal is past, and waiting for it would cost the full
    // 250 ms.
    if (!latch->isOpen())
        co_await qCoro(latch.get(), &SignalLatch::opened, std::chrono::milliseconds(250));
}

// The source form on the app as it is when the form opens (its library is
// built again for another profile); false once the app has gone.
QCoro::Task<bool> openAddForm(QPointer<KivoApp> app, std::optional<KivoSourceAddRequest> prefill) {
    if (!app)
        co_return false;
    auto sheet = showAddSourceSheet(sourceSheetContext(*app), std::move(prefill));
    co_return co_await sheet;
}

// The source is taken by value, so the coroutine has its own copy for as long as the sheet is
// open.
QCoro::Task<bool> openEditForm(QPointer<KivoApp> app, IptvSource source) {
    if (!app)
        co_return false;
    auto sheet = showEditSourceSheet(sourceSheetContext(*app), std::move(source));
    co_return co_await sheet;
}

QCoro::Task<> openTvAdd(QPointer<KivoApp> app) {
    if (!app)
        co_return;
    auto action = tvAddSourceAction(sourceSheetContext(*app));
    co_await action;
}

// The desktop's open dialog for video files, several at once.
QCoro::Task<std::optional<std::vector<PickedMediaFile>>> pickVideoFiles() {
    DialogFilePicker picker;
    const QStringList extensions =
        QStringLiteral("mp4 mkv avi mov webm m4v ts m2ts mpg mpeg wmv flv").split(u' ');
    const std::optional<std::vector<PickedFile>> picked = co_await picker.pickFiles(extensions);
    // No selection is passed on as nullopt and not as an empty list, so the caller can tell the
    // two apart.
    if (!picked)
        co_return std::nullopt;
    std::vector<PickedMediaFile> files;
    for (const PickedFile &file : *picked)
        files.push_back(PickedMediaFile{file.path, file.name});
    co_return files;
}

// The desktop's open dialog for a Letterboxd export; the import reads the file.
QCoro::Task<std::optional<LetterboxdPickedFile>> pickLetterboxdExport(QStringList extensions) {
    DialogFilePicker picker;
    const std::optional<PickedFile> picked = co_await picker.pickFile(std::move(extensions));
    if (!picked)
        co_return std::nullopt;
    co_return LetterboxdPickedFile{picked->name, std::nullopt, picked->path};
}

// The demo catalogue shipped with the program, added and synced.
QCoro::Task<> loadDemo(QPointer<LibraryProvider> library) {
    // Throws where the form helpers return quietly, so the caller that awaits the task gets a
    // message it can show. The test also covers a library that still exists but has been disposed.
    if (!library || library->isDisposed())
        throw UserFacingError(QStringLiteral("The library is closed"));
    co_await library->sources().loadDemoCatalog();
}

} // namespace

// Call this once the app has its router, library, messenger and texts: the welcome actions take
// those pointers right here, and the library's pickers are set only if a library exists. The
// reference itself is used only during the call; what runs later holds a QPointer.
void installAppScreens(KivoApp &app) {
    QPointer<KivoRouter> router = app.router();
    // Once the router has gone, a request to navigate is dropped.
    const auto go = [router](const QString &route) {
        if (router)
            router->go(route);
    };

    // Filled in pieces down to the creation of the model, which takes it by move. An action set
    // after that point would not reach the welcome screen.
    WelcomeActions welcome;
    welcome.library = app.library();
    welcome.messenger = app.messenger();
    welcome.texts = app.texts();
    welcome.go = go;
    welcome.endOfFrame = [] { return endOfFrame(); };
    QPointer<KivoApp> self(&app);
    welcome.openAddSourceForm = [self] { return openAddForm(self, std::nullopt); };
    welcome.openSyncRestore = [self] { return showSyncRestoreScreen(self, false); };
    welcome.openPairing = [router] { return TvPairingEntry::openPage(router); };
    // The pairing screen's sync offer, and the client a pair link opens.
    TvPairingScreenModel::setDefaultSyncSetupOpener([self] { return showSyncRestoreScreen(self, false); });
    app.setPairClientOpener([self](KivoPairRequest request) { return openDevicePairClient(self, std::move(request)); });
    if (QPointer<LibraryProvider> library = app.library()) {
        // This lambda is no coroutine itself: it returns the task of loadDemo(), whose parameter
        // holds its own copy of the pointer. The closure therefore need not outlive the call.
        welcome.loadDemoCatalog = [library]() -> QCoro::Task<> { return loadDemo(library); };
        library->downloads().localMedia().pickVideoFiles = [] { return pickVideoFiles(); };
        library->trackers().letterboxdImport().picker = [](QStringList extensions) {
            return pickLetterboxdExport(std::move(extensions));
        };
    }
    // The tracker link prompt, on the root's router and modals.
    const auto promptContext = [self]() {
        // Built anew for each prompt, so it names the library the app has at that moment. With the
        // app gone it is returned with its default values.
        TrackerLinkPromptContext context;
        if (!self)
            return context;
        context.library = self->library();
        context.modals = self->modals();
        context.texts = self->texts();
        // The callback guards the router by itself, since it may be called after the context was
        // built and the router destroyed.
        QPointer<KivoRouter> rootRouter = self->router();
        context.go = [rootRouter](const QString &route) {
            if (rootRouter)
                rootRouter->go(route);
        };
        // The prompt belongs to the root and not to one page, so it counts as shown for as long as
        // the app object exists.
        context.shown = [self] { return !self.isNull(); };
        return context;
    };
    welcome.needsTrackerDeviceLink = [self] {
        // Looked up on each call, so the answer concerns the app's present library. A missing or
        // disposed one gives false, and its trackers are not asked.
        LibraryProvider *library = self ? self->library() : nullptr;
        return library && !library->isDisposed() && library->trackers().needsTrackerDeviceLink();
    };
    welcome.offerTrackerLink = [promptContext]() -> QCoro::Task<> {
        // Unlike the lambda for the demo, this one is itself a coroutine, and its captures live in
        // the closure. It uses promptContext only to build the argument, and nothing captured
        // after the wait.
        co_await offerTrackerLinkFlow(promptContext(), TrackerLinkPromptKind::linkOnDevice, false);
    };
    app.offerTrackerLink = [promptContext](bool softSetup) -> QCoro::Task<> {
        // The app's own entry point serves both kinds: true asks for the soft setup, false for
        // linking on the device. It leaves the last argument of the flow at its default, where the
        // welcome action passes false.
        co_await offerTrackerLinkFlow(promptContext(), softSetup ? TrackerLinkPromptKind::softSetup
                                                                 : TrackerLinkPromptKind::linkOnDevice);
    };
    auto *model = new WelcomeScreenModel(std::move(welcome), TvPlatform::isTvShell(), &app);
    app.addRootObject(QStringLiteral("welcome"), model);

    // Without a link handler nothing is installed. With one, a link opens the same form as the
    // welcome screen, but filled in from the request.
    if (SourceLinkHandler *links = app.sourceLinks())
        links->setOpenAddForm([self](KivoSourceAddRequest prefill) { return openAddForm(self, std::move(prefill)); });
    // The settings tabs read the app as it is when a tab opens.
    setSettingsServices([self] {
        SettingsServices services;
        // The table keeps its default values once the app has gone, so no member of a destroyed
        // app is read.
        if (!self)
            return services;
        services.router = self->router();
        services.texts = self->texts();
        services.library = self->library();
        services.updates = self->updates();
        services.locale = self->locale();
        services.tray = self->tray();
        services.messenger = self->messenger();
        services.modals = self->modals();
        services.browser = self->externalBrowser();
        services.parental = self->parental();
        services.profiles = self->profiles();
        services.shell = self->shellActions();
        // Tests nothing here, as the guarded pointer is handed on. The caller picks the alongside
        // value, which the welcome and pairing screens fix at false.
        services.openSyncRestore = [self](bool alongside) { return showSyncRestoreScreen(self, alongside); };
        return services;
    });
    // The profile sync and sources transfer sections, the Drive card and the banner.
    setProfileSyncServices([self] {
        ProfileSyncServices services;
        if (!self)
            return services;
        services.profiles = self->profiles();
        services.library = self->library();
        services.texts = self->texts();
        services.messenger = self->messenger();
        services.modals = self->modals();
        // Tests the app again, because the table can be kept and its callback run long after the
        // check above. The task then ends without syncing.
        services.syncNow = [self]() -> QCoro::Task<> {
            if (self)
                co_await self->syncNow();
        };
        // The three dialogs need nothing from the app, so they capture nothing and work without
        // the guard.
        services.pickFolder = [](QString title) { return pickFolderDialog(std::move(title)); };
        services.pickOpenFile = [](QString title, QStringList extensions) {
            return pickOpenFileDialog(std::move(title), std::move(extensions));
        };
        services.pickSaveFile = [](QString title, QString name, QStringList extensions) {
            return pickSaveFileDialog(std::move(title), std::move(name), std::move(extensions));
        };
        services.openPairManual = [self] { return openDevicePairManual(self); };
        // The two targets depend on the platform: Android offers both, a desktop with DesktopUi
        // enabled offers only Drive, and anything else offers neither.
        services.folderTargetOffered = KivoHost::isAndroid();
        services.driveTargetOffered = KivoHost::isAndroid() || DesktopUi::enabled();
        return services;
    });
    // The model passed in is not used, so each sources screen gets the same three sheets. Their
    // helpers test the app again when a sheet is opened.
    SourcesScreenModel::setDefaultSheets([self](SourcesScreenModel &) {
        SourcesScreenSheets sheets;
        if (!self)
            return sheets;
        sheets.addSource = [self] { return openAddForm(self, std::nullopt); };
        sheets.editSource = [self](IptvSource source) { return openEditForm(self, std::move(source)); };
        sheets.tvAddSource = [self] { return openTvAdd(self); };
        return sheets;
    });
    // A trailer's web page opens in the system's browser.
    TitleDetailViewModel::setDefaultUrlOpener([self](const QUrl &url) {
        // Returns false when the app or its opener is missing, so the caller learns that no page
        // was opened.
        UrlOpener *opener = self ? self->urlOpener() : nullptr;
        return opener && opener->openUrl(url);
    });
    SettingsDiagnosticsModel::setDefaultServices([self] {
        DiagnosticsServices services;
        if (!self)
            return services;
        // Sharing and opening links are filled in separately, each only if the app has the
        // service. A missing one leaves its entry at the default without affecting the other.
        if (ShareService *share = self->shareService())
            services.share = [share](ShareRequest request) { return share->shareFile(std::move(request)); };
        if (UrlOpener *opener = self->urlOpener())
            services.openUrl = [opener](const QUrl &url) { return opener->openUrl(url); };
        return services;
    });
}

} // namespace kivo
