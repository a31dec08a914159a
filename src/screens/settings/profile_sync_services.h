#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppModalHost;
class AppScaffoldMessenger;
class GoogleDriveAuth;
class LibraryProvider;
class ProfileProvider;
class Texts;

// What the profile sync section, the Drive card, the sync banner and the
// sources transfer section use, handed over by the app (or a test).
struct ProfileSyncServices {
    QPointer<ProfileProvider> profiles;
    QPointer<LibraryProvider> library;
    QPointer<Texts> texts;
    QPointer<AppScaffoldMessenger> messenger;
    QPointer<AppModalHost> modals;
    // The shell's single-flight sync; the profile holder's own when empty.
    std::function<QCoro::Task<>()> syncNow;
    // The folder picker with its title; nothing when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString title)> pickFolder;
    // The picker of one file to open (title, endings); nothing when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString title, QStringList extensions)> pickOpenFile;
    // The save dialog (title, suggested name, endings); the chosen path.
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString fileName,
                                                      QStringList extensions)>
        pickSaveFile;
    // A new Google sign-in service for one Drive card.
    std::function<std::unique_ptr<GoogleDriveAuth>()> makeDriveAuth;
    // The manual pairing screen ("Connect with PIN"); unset: the row is hidden.
    std::function<QCoro::Task<>()> openPairManual;
    // The host offers the synced-folder and the Google Drive targets.
    bool folderTargetOffered = true;
    bool driveTargetOffered = true;
};

using ProfileSyncServicesSource = std::function<ProfileSyncServices()>;

// The services of sections created from QML; empty until the app sets them.
void setProfileSyncServices(ProfileSyncServicesSource source);
ProfileSyncServices profileSyncServices();

} // namespace kivo
