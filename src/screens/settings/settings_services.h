#pragma once

#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;
class AppScaffoldMessenger;
class DesktopTrayService;
class ExternalBrowser;
class KivoRouter;
class LibraryProvider;
class LocaleController;
class ParentalLockProvider;
class ProfileProvider;
class ShellActions;
class Texts;
class UpdateProvider;

// What the settings tabs read and call, handed over by the app (or a test).
struct SettingsServices {
    QPointer<KivoRouter> router;
    QPointer<Texts> texts;
    QPointer<LibraryProvider> library;
    QPointer<UpdateProvider> updates;
    QPointer<LocaleController> locale;
    QPointer<DesktopTrayService> tray;
    QPointer<AppScaffoldMessenger> messenger;
    QPointer<AppModalHost> modals;
    ExternalBrowser *browser = nullptr;
    QPointer<ParentalLockProvider> parental;
    QPointer<ProfileProvider> profiles;
    QPointer<ShellActions> shell;
    // The profile restore screen (alongside: beside the existing profiles);
    // true once a profile was added. Unset: the entry is hidden.
    std::function<QCoro::Task<bool>(bool importAlongside)> openSyncRestore;
};

using SettingsServicesSource = std::function<SettingsServices()>;

// The services of tabs created from QML; empty until the app sets them.
void setSettingsServices(SettingsServicesSource source);
SettingsServices settingsServices();

} // namespace kivo
