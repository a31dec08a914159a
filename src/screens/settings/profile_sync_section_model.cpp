/*
 * Backs the profile sync section: it presents the active profile's sync settings and runs the
 * actions that change, test or use them. Stored values are read from the provider on demand, while
 * the WebDAV fields are an editable copy that reaches the provider only through runSaveWebdav. The
 * invokable methods detach coroutines, which after a wait check that the model and the provider
 * still exist before using them. New folder and WebDAV settings are tested first and stored only
 * if the test reports no failure. Errors are shown through the log redactor.
 */
#include "screens/settings/profile_sync_section_model.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "providers/profiles_provider.h"
#include "screens/settings/settings_choice_sheet.h"
#include "screens/settings/sync_phase_labels.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/closable_modal.h"

#include <QDateTime>
#include <QPointer>
#include <QTimeZone>

namespace kivo {

namespace {

const QString kSyncSectionTag = QStringLiteral("settings");

// Held in a function so that it is constructed on first use, whatever the order in which other
// statics are initialised.
ProfileSyncServicesSource &profileSyncServicesSource() {
    static ProfileSyncServicesSource source;
    return source;
}

// Error texts can quote settings, so they are scrubbed of secrets before they reach the screen.
QString shownError(const QString &text) {
    return LogRedactor::instance().scrub(text);
}

} // namespace

void setProfileSyncServices(ProfileSyncServicesSource source) {
    profileSyncServicesSource() = std::move(source);
}

// With no source installed the services are default-made; the methods below therefore check for a
// provider, texts, messenger and the rest before use.
ProfileSyncServices profileSyncServices() {
    return profileSyncServicesSource() ? profileSyncServicesSource()() : ProfileSyncServices{};
}

ProfileSyncSectionModel::ProfileSyncSectionModel(QObject *parent)
    : ProfileSyncSectionModel(profileSyncServices(), parent) {}

ProfileSyncSectionModel::ProfileSyncSectionModel(ProfileSyncServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {
    if (m_services.profiles)
        connect(m_services.profiles, &ProfileProvider::changed, this,
                &ProfileSyncSectionModel::onProfilesChanged);
    if (m_services.texts)
        connect(m_services.texts, &Texts::currentChanged, this, &ProfileSyncSectionModel::changed);
    // Fills the fields for the profile that is already active, without waiting for its first
    // change.
    onProfilesChanged();
}

// Waiting coroutines hold a weak pointer to this flag, which expires when the member is destroyed
// along with the model.
ProfileSyncSectionModel::~ProfileSyncSectionModel() {
    *m_alive = false;
}

void ProfileSyncSectionModel::onProfilesChanged() {
    if (m_services.profiles) {
        const QString id = m_services.profiles->activeProfileId().isEmpty()
                               ? QStringLiteral("default")
                               : m_services.profiles->activeProfileId();
        // Typing survives rebuilds; another profile brings its own values.
        if (m_filledFor != id) {
            m_filledFor = id;
            const SyncSettings &s = m_services.profiles->syncSettings();
            m_webdavUrl = s.webdavUrl;
            m_username = s.username;
            m_password = s.password;
            emit fieldsChanged();
        }
    }
    emit changed();
}

// Returns default settings when there is no provider, which spares the getters built on it a null
// check.
SyncSettings ProfileSyncSectionModel::current() const {
    return m_services.profiles ? m_services.profiles->syncSettings() : SyncSettings{};
}

QString ProfileSyncSectionModel::title() const {
    if (!m_services.texts)
        return {};
    const AppLocalizations t = m_services.texts->table();
    // With no active profile to name, the word for sync takes the name's place in the title.
    if (!m_services.profiles || !m_services.profiles->activeProfile())
        return t.syncForProfile(t.sync());
    return t.syncForProfile(m_services.profiles->activeProfile()->name);
}

// Off and WebDAV are always listed; folder and Drive depend on what the services offer. If the
// stored target is one not offered here, no row is marked as selected.
QVariantList ProfileSyncSectionModel::targetRows() const {
    QVariantList rows;
    if (!m_services.texts)
        return rows;
    const AppLocalizations t = m_services.texts->table();
    const SyncBackend selected = current().backend;
    const auto row = [&](SyncBackend backend, const QString &title, const QString &subtitle) {
        rows.append(QVariantMap{{QStringLiteral("backend"), SyncBackendX::name(backend)},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("subtitle"), subtitle},
                                {QStringLiteral("selected"), backend == selected}});
    };
    row(SyncBackend::none, t.off(), t.syncBackendOffDesc());
    if (m_services.folderTargetOffered)
        row(SyncBackend::folder, t.syncBackendFolder(), t.syncBackendFolderDesc());
    row(SyncBackend::webdav, QStringLiteral("WebDAV"), t.syncBackendWebdavDesc());
    if (m_services.driveTargetOffered)
        row(SyncBackend::googleDrive, QStringLiteral("Google Drive"), t.syncBackendGoogleDriveDesc());
    return rows;
}

QString ProfileSyncSectionModel::backend() const {
    return SyncBackendX::name(current().backend);
}

QString ProfileSyncSectionModel::folderTitle() const {
    const QString path = current().folderPath;
    // A chosen path is shown as it is; the prompt to choose one needs texts, and without them the
    // title stays empty.
    if (!path.isEmpty() || !m_services.texts)
        return path;
    return m_services.texts->table().chooseFolder();
}

void ProfileSyncSectionModel::setWebdavUrl(const QString &value) {
    if (value == m_webdavUrl)
        return;
    m_webdavUrl = value;
    emit fieldsChanged();
}

void ProfileSyncSectionModel::setUsername(const QString &value) {
    if (value == m_username)
        return;
    m_username = value;
    emit fieldsChanged();
}

void ProfileSyncSectionModel::setPassword(const QString &value) {
    if (value == m_password)
        return;
    m_password = value;
    emit fieldsChanged();
}

// While this is set, runSaveWebdav, runSyncNow and runFindProfiles return at once, so these
// actions do not overlap.
void ProfileSyncSectionModel::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

bool ProfileSyncSectionModel::configured() const {
    return current().isConfigured();
}

bool ProfileSyncSectionModel::syncRunning() const {
    return m_services.profiles && m_services.profiles->syncStatus() == ProfileSyncStatus::running;
}

QString ProfileSyncSectionModel::syncNowLabel() const {
    if (!m_services.texts)
        return {};
    const AppLocalizations t = m_services.texts->table();
    return syncRunning() ? t.syncing() : t.syncNow();
}

// The current state comes before the history: a running sync shows its phase and a failed one its
// error, even if an earlier sync succeeded. The time of the last sync appears only when idle or
// ok.
QString ProfileSyncSectionModel::statusLine() const {
    if (!m_services.texts || !m_services.profiles)
        return {};
    const AppLocalizations t = m_services.texts->table();
    const ProfileProvider &p = *m_services.profiles;
    switch (p.syncStatus()) {
    case ProfileSyncStatus::running:
        return syncPhaseLabel(t, p.syncPhase());
    case ProfileSyncStatus::failed:
        return p.lastSyncError() ? shownError(*p.lastSyncError()) : t.syncFailed();
    case ProfileSyncStatus::idle:
    case ProfileSyncStatus::ok:
        break;
    }
    if (!p.lastSyncedAt())
        return t.notSyncedYet();
    // The stamp is in microseconds and Qt takes milliseconds: 3,600,000,000 / 1000 gives 3,600,000
    // ms, which is 01:00 UTC and shows as 02:00 in a zone one hour ahead.
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(p.lastSyncedAt()->usSinceEpoch() / 1000, QTimeZone::utc())
            .toLocalTime();
    return t.lastSyncedAt(local.toString(QStringLiteral("HH:mm")));
}

bool ProfileSyncSectionModel::syncOnOpen() const {
    return current().syncOnOpen;
}

bool ProfileSyncSectionModel::showActivityStatusBar() const {
    return current().showActivityStatusBar;
}

QObject *ProfileSyncSectionModel::profilesObject() const {
    return m_services.profiles.data();
}

// Every toast of this section passes through here, so success texts are scrubbed along with
// errors. Empty text shows nothing.
void ProfileSyncSectionModel::toast(const QString &text) {
    if (m_services.messenger && !text.isEmpty())
        m_services.messenger->showText(shownError(text));
}

// Takes the backend names that targetRows() puts in its rows.
void ProfileSyncSectionModel::chooseTarget(const QString &backend) {
    detach(runChooseTarget(SyncBackendX::fromName(backend)), kSyncSectionTag);
}

void ProfileSyncSectionModel::pickFolder() {
    detach(runPickFolder(), kSyncSectionTag);
}

void ProfileSyncSectionModel::saveWebdav() {
    detach(runSaveWebdav(), kSyncSectionTag);
}

void ProfileSyncSectionModel::syncNow() {
    detach(runSyncNow(), kSyncSectionTag);
}

void ProfileSyncSectionModel::findProfiles() {
    detach(runFindProfiles(), kSyncSectionTag);
}

void ProfileSyncSectionModel::setAutomaticSync(bool on) {
    SyncSettings::Changes c;
    c.syncOnOpen = on;
    detach(runUpdate(c), kSyncSectionTag);
}

void ProfileSyncSectionModel::setActivityStatusBar(bool on) {
    SyncSettings::Changes c;
    c.showActivityStatusBar = on;
    detach(runUpdate(c), kSyncSectionTag);
}

// Starts from the settings stored at this moment and alters just the fields set in the changes, so
// switching one option keeps the others.
QCoro::Task<> ProfileSyncSectionModel::runUpdate(SyncSettings::Changes changes) {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles)
        co_return;
    auto storing = profiles->updateSyncSettings(profiles->syncSettings().copyWith(changes));
    co_await storing;
}

// Stores the choice without a connection test, so a target can be selected before its details are
// filled in. Folder path and login are left alone, ready for a return to that target.
QCoro::Task<> ProfileSyncSectionModel::runChooseTarget(SyncBackend backend) {
    SyncSettings::Changes c;
    c.backend = backend;
    auto storing = runUpdate(c);
    co_await storing;
}

QCoro::Task<> ProfileSyncSectionModel::runPickFolder() {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles || !m_services.pickFolder || !m_services.texts)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    auto picking = m_services.pickFolder(m_services.texts->table().pickSyncFolder());
    const std::optional<QString> folder = co_await picking;
    // Closing the picker without a choice ends quietly, with the old folder kept.
    if (alive.expired() || !profiles || !folder || folder->isEmpty())
        co_return;
    SyncSettings::Changes c;
    c.folderPath = *folder;
    // Built after the picker closes, so it includes settings changed while the dialog was open.
    const SyncSettings candidate = profiles->syncSettings().copyWith(c);
    auto testing = profiles->testConnection(candidate);
    const std::optional<QString> failure = co_await testing;
    if (alive.expired() || !profiles)
        co_return;
    // The candidate has not been stored yet, so a failed test leaves the previous folder in force.
    if (failure) {
        toast(*failure);
        co_return;
    }
    auto storing = profiles->updateSyncSettings(candidate);
    co_await storing;
}

QCoro::Task<> ProfileSyncSectionModel::runSaveWebdav() {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles || m_busy)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    setBusy(true);
    SyncSettings::Changes c;
    // Spaces around the address and user name are dropped, so " me " is stored as "me". The edit
    // fields keep what was typed.
    c.webdavUrl = m_webdavUrl.trimmed();
    c.username = m_username.trimmed();
    // A password is taken exactly as typed.
    c.password = m_password;
    const SyncSettings candidate = profiles->syncSettings().copyWith(c);
    auto testing = profiles->testConnection(candidate);
    const std::optional<QString> failure = co_await testing;
    // Must come before setBusy, which would touch a destroyed model.
    if (alive.expired())
        co_return;
    // Cleared before the provider is checked, so losing the provider cannot leave the section
    // busy.
    setBusy(false);
    if (!profiles)
        co_return;
    if (failure) {
        toast(*failure);
        co_return;
    }
    // Registered before storing, so the redactor already knows the new secrets when storing logs
    // or reports something.
    LogRedactor::instance().registerSecrets(candidate.secretValues());
    auto storing = profiles->updateSyncSettings(candidate);
    co_await storing;
    if (alive.expired() || !m_services.texts)
        co_return;
    toast(m_services.texts->table().connectedPeriod());
}

QCoro::Task<> ProfileSyncSectionModel::runSyncNow() {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles || m_busy)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    setBusy(true);
    try {
        // A sync function from the services takes precedence over the provider's own.
        if (m_services.syncNow) {
            auto syncing = m_services.syncNow();
            co_await syncing;
        } else {
            auto syncing = profiles->syncNow();
            co_await syncing;
        }
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return;
        setBusy(false);
        toast(errorText(e));
        co_return;
    }
    if (alive.expired())
        co_return;
    setBusy(false);
    if (!profiles || !m_services.texts)
        co_return;
    const std::optional<QString> &error = profiles->lastSyncError();
    toast(error ? *error : m_services.texts->table().syncedPeriod());
}

QCoro::Task<> ProfileSyncSectionModel::runFindProfiles() {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles || m_busy || !m_services.texts)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    setBusy(true);
    QList<RemoteProfileEntry> entries;
    // The error is kept until after the try block, so success and failure share the same liveness
    // check and busy reset.
    std::optional<QString> failure;
    try {
        auto finding = profiles->discoverRemoteProfiles();
        entries = co_await finding;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (alive.expired())
        co_return;
    // A failed listing ends the busy state with its error.
    setBusy(false);
    // Checked again because the listing was awaited and either object may have gone meanwhile.
    if (!profiles || !m_services.texts)
        co_return;
    const AppLocalizations t = m_services.texts->table();
    if (failure) {
        toast(*failure);
        co_return;
    }
    if (entries.isEmpty()) {
        toast(t.noOtherProfilesInFolder());
        co_return;
    }
    if (!m_services.modals)
        co_return;
    std::vector<SettingsChoiceSheet::Row> rows;
    // Rows keep the order of the entries, since the sheet's answer is used as an index into that
    // list. An entry without a name shows its id.
    for (const RemoteProfileEntry &entry : std::as_const(entries))
        rows.push_back({entry.profileName.isEmpty() ? entry.profileId : entry.profileName, {}, false, false});
    // The sheet is owned by this coroutine and so stays alive while it is shown and awaited.
    auto sheet = makeModalModel<SettingsChoiceSheet>(t.addProfileFromFolder(), std::move(rows));
    auto shown = showClosable(*m_services.modals, SettingsChoiceSheet::contentUrl(), sheet.get());
    const std::optional<QVariant> result = co_await shown;
    // No result means the sheet was closed without a choice.
    if (alive.expired() || !profiles || !result)
        co_return;
    bool ok = false;
    const int index = result->toInt(&ok);
    // With three entries 0 to 2 are accepted; 3, a negative number or a value that is no integer
    // ends the task without adopting anything.
    if (!ok || index < 0 || index >= entries.size())
        co_return;
    const RemoteProfileEntry entry = entries.at(index);
    try {
        // The settings are read now, not when the listing began, so changes made while the sheet
        // was open count.
        auto adopting = profiles->adoptRemoteProfile(entry, profiles->syncSettings());
        const Profile adopted = co_await adopting;
        if (alive.expired() || !m_services.texts)
            co_return;
        toast(m_services.texts->table().profileAddedSwitchToSync(adopted.name));
    } catch (const std::exception &e) {
        // The model may have gone while adopting failed, and toast() needs it.
        if (!alive.expired())
            toast(errorText(e));
    }
}

} // namespace kivo
