/*
 * Collects what the restore page needs from the app, shows it as a model page and suspends until
 * that page ends. A page that ends without a result counts as false.
 */
#include "screens/onboarding/sync_restore_screen.h"

#include "app/kivo_app.h"
#include "platform/kivo_host.h"
#include "providers/profiles_provider.h"
#include "screens/model_page.h"
#include "screens/onboarding/sync_restore_screen_model.h"
#include "screens/settings/sync_file_dialogs.h"
#include "widgets/shell_actions.h"

namespace kivo {

QCoro::Task<bool> showSyncRestoreScreen(QPointer<KivoApp> app, bool importAlongside) {
    if (!app)
        co_return false;
    SyncRestoreServices services;
    services.profiles = app->profiles();
    services.texts = app->texts();
    // Without a shell restoreProfile stays unset, and the model then refuses a replacing restore
    // with an error. The guarded pointer is tested again at call time, since the shell may be gone
    // by then.
    if (QPointer<ShellActions> shell = app->shellActions()) {
        services.restoreProfile = [shell](RemoteProfileEntry entry) -> QCoro::Task<> {
            if (!shell)
                co_return;
            co_await shell->restoreProfile(std::move(entry));
        };
    }
    services.pickFolder = [](QString title) { return pickFolderDialog(std::move(title)); };
    services.folderOffered = KivoHost::isAndroid();
    services.driveOffered = AppCapabilities::googleDriveSync();
    auto *model = new SyncRestoreScreenModel(std::move(services), importAlongside);
    auto page = showModelPage(app->router(), SyncRestoreScreen::kRoute, model);
    const std::optional<bool> result = co_await page;
    co_return result.value_or(false);
}

} // namespace kivo
