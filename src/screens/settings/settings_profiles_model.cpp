/*
 * Backs the profile list of the settings: it builds the rows and their menu from the profile
 * provider, and turns a tap or a menu choice into a coroutine that asks, checks and then changes
 * the profile. A public slot detaches a run method; the run method gathers what it needs through
 * dialogs, then hands the change to guarded, which counts the model as busy and shows failures.
 * Services are held weakly and the model itself can be destroyed while a dialog is open, so both
 * are tested again after a wait before they are used. The dialog title, dialog text and menu rows
 * are shared fields, filled just before the dialog or menu that is given this model opens.
 */
#include "screens/settings/settings_profiles_model.h"

#include "compat/detach.h"
#include "l10n/texts.h"
#include "models/record_labels.h"
#include "models/sync_settings.h"
#include "platform/tv_platform.h"
#include "providers/profiles_provider.h"
#include "screens/sources/local_file_picker.h"
#include "services/diagnostics/kivo_log.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/pin_dialogs.h"
#include "widgets/shell_actions.h"

#include <QFile>
#include <QPointer>
#include <QSizeF>
#include <QUrl>

namespace kivo {

namespace {

const QString kProfilesTabTag = QStringLiteral("settings");
const QString kProfileSubtitleSeparator = QStringLiteral(" · ");

// Takes a bare file name: "ProfileRowMenu.qml" becomes
// "qrc:/qt/qml/Kivo/settings/ProfileRowMenu.qml". The name is read as Latin-1, so it must stay
// plain ASCII.
QUrl profilesDialogUrl(const char *file) {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/settings/") + QLatin1String(file));
}

// A photo larger than this is no profile picture.
constexpr qint64 kMaxPhotoBytes = 64 * 1024 * 1024;

} // namespace

SettingsProfilesModel::SettingsProfilesModel(QObject *parent)
    : SettingsProfilesModel(settingsServices(), parent) {}

SettingsProfilesModel::SettingsProfilesModel(SettingsServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {
    // A new text table changes labels and subtitles that rows() builds on demand, so it is
    // announced with the same signal as a change of the profiles.
    if (m_services.texts)
        connect(m_services.texts, &Texts::currentChanged, this, &SettingsProfilesModel::changed);
    if (m_services.profiles)
        connect(m_services.profiles, &ProfileProvider::changed, this, &SettingsProfilesModel::changed);
}

SettingsProfilesModel::~SettingsProfilesModel() {
    *m_alive = false;
}

AppLocalizations SettingsProfilesModel::table() const {
    return textTableOf(m_services.texts);
}

// Without a messenger the text is dropped, so callers need not test for one.
void SettingsProfilesModel::showText(const QString &text) {
    if (m_services.messenger)
        m_services.messenger->showText(text);
}

bool SettingsProfilesModel::loaded() const {
    return m_services.profiles && m_services.profiles->loaded();
}

// Falls back to the default profile's id while there is no provider or no active profile, so
// isActive() then marks the default profile instead of none.
QString SettingsProfilesModel::activeId() const {
    if (!m_services.profiles || !m_services.profiles->activeProfile())
        return QString::fromLatin1(Profile::kDefaultId);
    return m_services.profiles->activeProfile()->id;
}

bool SettingsProfilesModel::isActive(const QString &profileId) const {
    return profileId == activeId();
}

// Builds the list afresh on each call and keeps no cache, which is why changed() has to be emitted
// whenever something shown here moves. Without a provider the list is empty.
QVariantList SettingsProfilesModel::rows() const {
    QVariantList out;
    ProfileProvider *profiles = m_services.profiles;
    if (!profiles)
        return out;
    const AppLocalizations t = table();
    RecordLabels labels;
    labels.off = t.off();
    labels.syncBackendFolder = t.syncBackendFolder();
    for (const Profile &p : profiles->profiles()) {
        const bool active = isActive(p.id);
        const bool locked = profiles->isProfileLocked(p.id);
        // Being active wins over being locked: an active profile with a PIN reads as active, and
        // the unlock hint appears just for a locked profile that is not in use.
        QString subtitle = active ? t.activeOnThisDevice() : locked ? t.tapToUnlock() : t.tapToSwitch();
        const SyncBackend backend = profiles->syncSettingsFor(p.id).backend;
        // A profile without sync gets no suffix. With a folder backend, a locked inactive row
        // reads as the unlock hint, then " · ", then the backend's label.
        if (backend != SyncBackend::none)
            subtitle += kProfileSubtitleSeparator + SyncBackendX::label(backend, labels);
        out << QVariantMap{{QStringLiteral("id"), p.id},
                           {QStringLiteral("name"), p.name},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("active"), active},
                           {QStringLiteral("locked"), locked},
                           {QStringLiteral("hasPhoto"), !p.avatarToken.value_or(QString()).isEmpty()}};
    }
    return out;
}

// Decides which actions a profile offers, in menu order. It is also the permission check of
// runChoice, so a rule changed here changes both. An active, locked, non-default profile with a
// photo gets photo, remove_photo, rename, pin, unpin, delete; an inactive default profile without
// one gets photo, rename. An unknown id gets an empty list.
QStringList SettingsProfilesModel::menuValues(const QString &profileId) const {
    QStringList values;
    ProfileProvider *profiles = m_services.profiles;
    const std::optional<Profile> p = profiles ? profiles->profileById(profileId) : std::nullopt;
    if (!p)
        return values;
    const bool active = isActive(p->id);
    const bool locked = profiles->isProfileLocked(p->id);
    values << QStringLiteral("photo");
    // A missing token and an empty one both count as having no photo, as in rows().
    if (!p->avatarToken.value_or(QString()).isEmpty())
        values << QStringLiteral("remove_photo");
    values << QStringLiteral("rename");
    // The PIN entries belong to the active profile alone, and removing a PIN further needs one to
    // be set.
    if (active)
        values << QStringLiteral("pin");
    if (active && locked)
        values << QStringLiteral("unpin");
    if (p->id != QLatin1String(Profile::kDefaultId))
        values << QStringLiteral("delete");
    return values;
}

QObject *SettingsProfilesModel::profilesObject() const {
    return m_services.profiles.data();
}

bool SettingsProfilesModel::tvShell() const {
    return TvPlatform::isTvShell();
}

QObject *SettingsProfilesModel::textsObject() const {
    return m_services.texts.data();
}

// Wraps a provider change so that the page sees it as busy and a thrown error ends up as a log
// entry and a message. The error is not passed on: a caller that must know the outcome has to
// carry it out through a shared flag, as runSetOrChangePin does. QCoro tasks start eagerly, so the
// work may have begun before this body runs; an exception thrown that early is kept in the task
// and rethrown at the co_await.
QCoro::Task<> SettingsProfilesModel::guarded(QCoro::Task<> task) {
    std::weak_ptr<bool> alive = m_alive;
    std::optional<QString> failure;
    // A count, not a flag, so that overlapping runs each take back just their own step.
    ++m_busy;
    emit changed();
    try {
        co_await task;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // The model may have been destroyed during the wait. This test has to come before m_busy, the
    // signal and the messenger, which are all reached through the model.
    if (alive.expired())
        co_return;
    --m_busy;
    emit changed();
    if (failure) {
        KivoLog::w(kProfilesTabTag, QStringLiteral("profile change failed"), *failure);
        showText(*failure);
    }
}

// ---- switching and adding -------------------------------------------------------

void SettingsProfilesModel::activate(const QString &profileId) {
    detach(runActivate(profileId), kProfilesTabTag);
}

// Does nothing for the profile already in use or while another change runs. The plain provider
// pointer is enough here because it is not used after the first suspension.
QCoro::Task<> SettingsProfilesModel::runActivate(QString profileId) {
    ProfileProvider *profiles = m_services.profiles;
    if (!profiles || isActive(profileId) || !m_services.shell || busy())
        co_return;
    const std::optional<Profile> profile = profiles->profileById(profileId);
    if (!profile)
        co_return;
    auto switching = guarded(m_services.shell->switchProfile(*profile, false));
    co_await switching;
}

void SettingsProfilesModel::addProfile() {
    detach(runAdd(), kProfilesTabTag);
}

void SettingsProfilesModel::addFromOtherTarget() {
    detach(runAddFromOtherTarget(), kProfilesTabTag);
}

QCoro::Task<> SettingsProfilesModel::runAddFromOtherTarget() {
    if (!m_services.openSyncRestore || busy())
        co_return;
    // Copied into the coroutine's frame, so the callable stays alive for the whole run even if the
    // model and its services go away. Nothing of the model is touched after the wait.
    auto open = m_services.openSyncRestore;
    auto opening = open(true);
    co_await opening;
}

// Asks for a name first, then creates the profile and switches to it within one guarded run, so
// the page stays busy across both steps and an error from either is shown once.
QCoro::Task<> SettingsProfilesModel::runAdd() {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles || busy())
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    auto naming = promptForName(table().newProfile(), QString());
    const std::optional<QString> name = co_await naming;
    if (alive.expired() || !name || !profiles)
        co_return;
    QPointer<ShellActions> shell = m_services.shell;
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would live in this temporary closure and be gone
    // when the coroutine resumes.
    auto adding = guarded([](QPointer<ProfileProvider> profiles, QPointer<ShellActions> shell,
                             QString name) -> QCoro::Task<> {
        auto creating = profiles->createProfile(name);
        const Profile created = co_await creating;
        // The profile exists by now; if the shell went away meanwhile, it is kept and merely not
        // switched to.
        if (!shell)
            co_return;
        auto switching = shell->switchProfile(created, false);
        co_await switching;
    }(profiles, shell, *name));
    co_await adding;
}

// ---- the row menu ---------------------------------------------------------------

void SettingsProfilesModel::openMenu(const QString &profileId, double x, double y, double width, double height) {
    if (!m_services.modals || busy())
        return;
    const AppLocalizations t = table();
    const bool locked = m_services.profiles && m_services.profiles->isProfileLocked(profileId);
    QVariantList entries;
    // Labels are attached to the values of menuValues(), so the order and the selection come from
    // there. A value added there needs a branch here, or its entry has an empty label.
    for (const QString &value : menuValues(profileId)) {
        QString label;
        if (value == u"photo")
            label = t.changeProfilePhoto();
        else if (value == u"remove_photo")
            label = t.removeProfilePhoto();
        else if (value == u"rename")
            label = t.rename();
        else if (value == u"pin")
            label = locked ? t.parentalChangePin() : t.parentalSetPin();
        else if (value == u"unpin")
            label = t.parentalRemovePin();
        else if (value == u"delete")
            label = t.delete_();
        entries << QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
    }
    // Stored and announced before the menu is shown, because the menu is handed this model and not
    // the entries.
    m_menuRows = entries;
    emit changed();
    std::weak_ptr<bool> alive = m_alive;
    QPointer<SettingsProfilesModel> self(this);
    detach([](QPointer<SettingsProfilesModel> self, QPointer<AppModalHost> modals, QString id, QPointF anchor,
              QSizeF screen) -> QCoro::Task<> {
        auto showing = modals->showAnchoredMenu(profilesDialogUrl("ProfileRowMenu.qml"), self.data(), anchor, screen);
        const std::optional<QVariant> chosen = co_await showing;
        // Covers the model being destroyed while the menu was open, as well as a menu closed
        // without a choice, which arrives as no value or an invalid one.
        if (!self || !chosen || !chosen->isValid())
            co_return;
        auto running = self->runChoice(id, chosen->toString());
        co_await running;
    }(self, m_services.modals, profileId, QPointF(x, y), QSizeF(width, height)),
           kProfilesTabTag);
}

void SettingsProfilesModel::choose(const QString &profileId, const QString &value) {
    detach(runChoice(profileId, value), kProfilesTabTag);
}

// Runs one menu action, whether it came from the menu or from choose(). The value is checked
// against menuValues() again, since the profile may have changed while the menu was open: "pin" is
// ignored if the profile is no longer the active one.
QCoro::Task<> SettingsProfilesModel::runChoice(QString profileId, QString value) {
    ProfileProvider *profiles = m_services.profiles;
    if (!profiles || busy() || !menuValues(profileId).contains(value))
        co_return;
    // Dereferencing is sound here: menuValues() returns an empty list for an unknown id, so a
    // value found in it proves that the profile exists.
    const Profile profile = *profiles->profileById(profileId);
    if (value == u"photo") {
        auto step = runPickPhoto(profile);
        co_await step;
    } else if (value == u"remove_photo") {
        auto step = runRemovePhoto(profile);
        co_await step;
    } else if (value == u"rename") {
        auto step = runRename(profile);
        co_await step;
    } else if (value == u"pin") {
        auto step = runSetOrChangePin(profile);
        co_await step;
    } else if (value == u"unpin") {
        auto step = runRemovePin(profile);
        co_await step;
    } else if (value == u"delete") {
        auto step = runDelete(profile);
        co_await step;
    }
}

// Gate in front of renaming, photo changes and deletion. An unlocked profile is granted at once
// without a PIN; a locked one is granted after the dialog has verified a PIN, which is returned so
// that the caller can pass it on to the provider. No provider, no modal host or a dismissed dialog
// means not granted.
QCoro::Task<SettingsProfilesModel::Access> SettingsProfilesModel::askAccess(Profile profile) {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles)
        co_return Access{};
    if (!profiles->isProfileLocked(profile.id))
        co_return Access{true, std::nullopt};
    if (!m_services.modals)
        co_return Access{};
    // Shared between this coroutine and the dialog's check, which stores the PIN here once it is
    // verified. The dialog itself reports just success or failure.
    auto entered = std::make_shared<std::optional<QString>>();
    const QString id = profile.id;
    auto unlocking = showProfileUnlockDialog(
        *m_services.modals, table(), profile.name, [profiles, id, entered](QString pin) -> QCoro::Task<bool> {
            if (!profiles)
                co_return false;
            auto checking = profiles->verifyLockPin(id, pin);
            const bool ok = co_await checking;
            if (ok)
                *entered = pin;
            co_return ok;
        });
    const bool ok = co_await unlocking;
    // Both are required: a success without a recorded PIN would leave the provider call without
    // its proof.
    if (!ok || !*entered)
        co_return Access{};
    co_return Access{true, *entered};
}

// Shows the name dialog for adding and renaming. The answer is trimmed, so "  Kids " gives "Kids",
// and a name of spaces alone gives no value, just like a cancelled dialog; callers therefore never
// receive an empty name.
QCoro::Task<std::optional<QString>> SettingsProfilesModel::promptForName(QString title, QString initial) {
    if (!m_services.modals)
        co_return std::nullopt;
    std::weak_ptr<bool> alive = m_alive;
    m_dialogTitle = title;
    m_dialogText = initial;
    emit changed();
    auto asking = m_services.modals->show(profilesDialogUrl("ProfileNameDialog.qml"), this, AppModalOptions{});
    const std::optional<QVariant> result = co_await asking;
    if (alive.expired() || !result || !result->isValid())
        co_return std::nullopt;
    const QString name = result->toString().trimmed();
    if (name.isEmpty())
        co_return std::nullopt;
    co_return name;
}

// Uses the same title and text fields as the name dialog. Anything but an explicit true counts as
// a refusal, including a dismissed dialog or a model destroyed in the meantime.
QCoro::Task<bool> SettingsProfilesModel::confirmDelete(QString name) {
    if (!m_services.modals)
        co_return false;
    std::weak_ptr<bool> alive = m_alive;
    const AppLocalizations t = table();
    m_dialogTitle = t.deleteProfileTitle(name);
    m_dialogText = t.deleteProfileBody();
    emit changed();
    auto asking = m_services.modals->show(profilesDialogUrl("DeleteProfileDialog.qml"), this, AppModalOptions{});
    const std::optional<QVariant> result = co_await asking;
    co_return !alive.expired() && result && result->toBool();
}

QCoro::Task<> SettingsProfilesModel::runRename(Profile profile) {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    std::weak_ptr<bool> alive = m_alive;
    auto asking = askAccess(profile);
    const Access access = co_await asking;
    if (alive.expired() || !access.granted)
        co_return;
    auto naming = promptForName(table().renameProfile(), profile.name);
    const std::optional<QString> name = co_await naming;
    // The provider is tested after the last dialog and directly before its use, because it can
    // disappear during either wait.
    if (alive.expired() || !name || !profiles)
        co_return;
    auto renaming = guarded(profiles->renameProfile(profile.id, *name, access.pin));
    co_await renaming;
}

QCoro::Task<> SettingsProfilesModel::runPickPhoto(Profile profile) {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    std::weak_ptr<bool> alive = m_alive;
    auto asking = askAccess(profile);
    const Access access = co_await asking;
    if (alive.expired() || !access.granted)
        co_return;
    // A picker that is already set is kept; the dialog picker is created on first use and then
    // reused.
    if (!m_picker)
        m_picker = std::make_shared<DialogFilePicker>();
    // This second owner keeps the picker alive until its dialog returns, even if the model is
    // destroyed while the dialog is open.
    std::shared_ptr<LocalFilePicker> picker = m_picker;
    auto picking = picker->pickFile({QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                     QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("gif")});
    const std::optional<PickedFile> picked = co_await picking;
    if (alive.expired() || !picked || picked->path.isEmpty() || !profiles)
        co_return;
    QFile file(picked->path);
    if (!file.open(QIODevice::ReadOnly))
        co_return;
    // Checked before reading, so an oversized file is never loaded into memory. The limit is
    // 67,108,864 bytes, and a file of exactly that size still passes.
    if (file.size() > kMaxPhotoBytes) {
        showText(table().profilePhotoInvalid());
        co_return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // Catches an empty file as well as a failed read, since readAll() returns an empty array for
    // both.
    if (bytes.isEmpty()) {
        showText(table().profilePhotoInvalid());
        co_return;
    }
    // Starts as true so that an exception, which guarded already reports, does not bring up the
    // invalid-photo text too. That text is for a photo the provider turned down by returning
    // false.
    auto accepted = std::make_shared<bool>(true);
    auto setting = guarded([](QPointer<ProfileProvider> profiles, QString id, QByteArray bytes,
                              std::optional<QString> pin, std::shared_ptr<bool> accepted) -> QCoro::Task<> {
        auto step = profiles->setProfilePhoto(id, bytes, pin);
        *accepted = co_await step;
    }(profiles, profile.id, bytes, access.pin, accepted));
    co_await setting;
    if (!alive.expired() && !*accepted)
        showText(table().profilePhotoInvalid());
}

QCoro::Task<> SettingsProfilesModel::runRemovePhoto(Profile profile) {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    std::weak_ptr<bool> alive = m_alive;
    auto asking = askAccess(profile);
    const Access access = co_await asking;
    if (alive.expired() || !access.granted || !profiles)
        co_return;
    auto clearing = guarded(profiles->clearProfilePhoto(profile.id, access.pin));
    co_await clearing;
}

// Sets a first PIN or replaces one, with the same editor. It does not go through askAccess: for a
// locked profile the editor is given a check for the current PIN.
QCoro::Task<> SettingsProfilesModel::runSetOrChangePin(Profile profile) {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles || !m_services.modals)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    const AppLocalizations t = table();
    const bool locked = profiles->isProfileLocked(profile.id);
    // Stays without a value for an unlocked profile; otherwise the check below stores the verified
    // current PIN, which setLockPin receives beside the new one.
    auto current = std::make_shared<std::optional<QString>>();
    PinCheck verify;
    if (locked) {
        const QString id = profile.id;
        verify = [profiles, id, current](QString pin) -> QCoro::Task<bool> {
            if (!profiles)
                co_return false;
            auto checking = profiles->verifyLockPin(id, pin);
            const bool ok = co_await checking;
            if (ok)
                *current = pin;
            co_return ok;
        };
    }
    auto editing = showProfilePinEditorDialog(*m_services.modals, t, locked ? t.parentalChangePin() : t.parentalSetPin(),
                                              t.profilePinHelp(), verify);
    const std::optional<QString> pin = co_await editing;
    if (alive.expired() || !pin || !profiles)
        co_return;
    // Cleared after setLockPin has finished without throwing. guarded swallows the exception, so
    // without this flag the saved message would follow a failed change.
    auto failed = std::make_shared<bool>(true);
    auto setting = guarded([](QPointer<ProfileProvider> profiles, QString id, QString pin,
                              std::optional<QString> current, std::shared_ptr<bool> failed) -> QCoro::Task<> {
        auto step = profiles->setLockPin(id, pin, current);
        co_await step;
        *failed = false;
    }(profiles, profile.id, *pin, *current, failed));
    co_await setting;
    if (!alive.expired() && !*failed)
        showText(t.parentalPinSaved());
}

// Asks for the PIN in a plain prompt that does no checking; the result of clearLockPin then
// decides between the removed and the incorrect text.
QCoro::Task<> SettingsProfilesModel::runRemovePin(Profile profile) {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles || !m_services.modals)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    const AppLocalizations t = table();
    auto asking = showProfilePinPromptDialog(*m_services.modals, t, t.parentalRemovePin(), t.profilePinHelp());
    const std::optional<QString> pin = co_await asking;
    if (alive.expired() || !pin || !profiles)
        co_return;
    auto removed = std::make_shared<bool>(false);
    auto clearing = guarded([](QPointer<ProfileProvider> profiles, QString id, QString pin,
                               std::shared_ptr<bool> removed) -> QCoro::Task<> {
        auto step = profiles->clearLockPin(id, pin);
        *removed = co_await step;
    }(profiles, profile.id, *pin, removed));
    co_await clearing;
    if (!alive.expired())
        showText(*removed ? t.parentalPinRemoved() : t.parentalPinIncorrect());
}

// Order matters: access, confirmation, leaving the profile if it is in use, and deletion last. The
// default profile is refused here as well as left out of the menu.
QCoro::Task<> SettingsProfilesModel::runDelete(Profile profile) {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles || profile.id == QLatin1String(Profile::kDefaultId))
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    auto asking = askAccess(profile);
    const Access access = co_await asking;
    if (alive.expired() || !access.granted)
        co_return;
    auto confirming = confirmDelete(profile.name);
    const bool confirmed = co_await confirming;
    if (alive.expired() || !confirmed || !profiles)
        co_return;
    QPointer<ShellActions> shell = m_services.shell;
    // Read after the dialogs, since the active profile may have changed while they were open.
    const bool wasActive = isActive(profile.id);
    auto deleting = guarded([](QPointer<ProfileProvider> profiles, QPointer<ShellActions> shell, Profile profile,
                               bool wasActive, std::optional<QString> pin) -> QCoro::Task<> {
        if (wasActive) {
            // The library must not stay on the data about to go: switch first.
            std::optional<Profile> next;
            // Takes the first other profile in the provider's order: with A, B, C, deleting A
            // moves to B, and deleting B moves to A.
            for (const Profile &p : profiles->profiles()) {
                if (p.id != profile.id) {
                    next = p;
                    break;
                }
            }
            // With nowhere to go, or nothing to switch with, the deletion is given up and the
            // profile stays.
            if (!next || !shell)
                co_return;
            auto switching = shell->switchProfile(*next, false);
            co_await switching;
            // A switch can end without an exception and still not have taken place, so the active
            // id is compared again before anything is deleted.
            if (!profiles || profiles->activeProfileId() == profile.id)
                co_return;
        }
        auto step = profiles->deleteProfile(profile.id, pin);
        co_await step;
    }(profiles, shell, profile, wasActive, access.pin));
    co_await deleting;
}

} // namespace kivo
