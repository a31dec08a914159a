/*
 * Drives the profile restore page in two steps: connect to a sync target, then pick one of the
 * profiles found there. m_remote decides the step, and the entered fields become one SyncSettings
 * in enteredSettings, which looking, restoring and continuing all use. The work runs in detached
 * coroutines that share m_busy, so one refuses to start while another holds it, and m_closed,
 * which blocks them once the page has asked to close. After a wait each checks a weak pointer to
 * m_alive before it touches the model again.
 */
#include "screens/onboarding/sync_restore_screen_model.h"

#include "compat/detach.h"
#include "core/clock.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/profiles_provider.h"
#include "screens/settings/google_drive_card_model.h"
#include "services/diagnostics/log_redactor.h"
#include "widgets/pin_entry_model.h"

#include <QVariantMap>

namespace kivo {

namespace {

const QString kRestoreTag = QStringLiteral("sync_restore");

// Error text from a server or library can repeat what was entered, so it passes the redactor,
// which learns the secrets in setDriveSettings and runLook.
QString restoreShownError(const QString &text) {
    return LogRedactor::instance().scrub(text);
}

// The pointer must hold an exception, as rethrowing a null one is undefined; callers test it
// first.
QString restoreFailureText(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

SyncSettings blankRestoreDrive() {
    SyncSettings s;
    s.backend = SyncBackend::googleDrive;
    return s;
}

} // namespace

// Units are cut, not rounded: 119 seconds is still "just now", 120 gives 2 minutes, 3599 gives 59
// minutes, 7200 gives 2 hours and 90000 gives 1 day. A time ahead of this device's clock gives a
// negative age and also reads as just now.
QString syncRestoreAgeText(const AppLocalizations &t, DateTime now, DateTime updatedAt) {
    const std::int64_t seconds = (now.toUtc().usSinceEpoch() - updatedAt.toUtc().usSinceEpoch()) / 1'000'000;
    if (seconds < 120)
        return t.justNow();
    if (seconds < 3600)
        return t.minutesAgo(QString::number(seconds / 60));
    if (seconds >= 86400)
        return t.daysAgo(QString::number(seconds / 86400));
    return t.hoursAgo(QString::number(seconds / 3600));
}

SyncRestoreScreenModel::SyncRestoreScreenModel(SyncRestoreServices services, bool importAlongside,
                                               QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_importAlongside(importAlongside),
      m_drive(blankRestoreDrive()) {
    // The preselection prefers Drive to WebDAV, unlike the order of the rows, where WebDAV stands
    // before Drive. WebDAV is the fallback because it is offered on every platform.
    if (m_services.folderOffered)
        m_backend = SyncBackend::folder;
    else if (m_services.driveOffered)
        m_backend = SyncBackend::googleDrive;
    else
        m_backend = SyncBackend::webdav;
    // The rows and headings are built from the text table on each read, so a language change only
    // has to announce a change.
    if (m_services.texts)
        connect(m_services.texts, &Texts::currentChanged, this, &SyncRestoreScreenModel::changed);
}

SyncRestoreScreenModel::~SyncRestoreScreenModel() {
    *m_alive = false;
}

AppLocalizations SyncRestoreScreenModel::table() const {
    return textTableOf(m_services.texts.data());
}

QObject *SyncRestoreScreenModel::textsObject() const {
    return m_services.texts.data();
}

bool SyncRestoreScreenModel::tvShell() const {
    return TvPlatform::isTvShell();
}

QString SyncRestoreScreenModel::title() const {
    return m_importAlongside ? table().addProfileFromOtherTarget() : table().restoreFromSync();
}

QList<SyncBackend> SyncRestoreScreenModel::offeredBackends() const {
    QList<SyncBackend> offered;
    if (m_services.folderOffered)
        offered << SyncBackend::folder;
    offered << SyncBackend::webdav;
    if (m_services.driveOffered)
        offered << SyncBackend::googleDrive;
    return offered;
}

QVariantList SyncRestoreScreenModel::backendRows() const {
    const AppLocalizations t = table();
    QVariantList rows;
    for (SyncBackend backend : offeredBackends()) {
        QVariantMap row;
        row[QStringLiteral("backend")] = SyncBackendX::name(backend);
        switch (backend) {
        case SyncBackend::folder:
            row[QStringLiteral("title")] = t.syncBackendFolder();
            row[QStringLiteral("subtitle")] = t.syncBackendFolderDesc();
            break;
        case SyncBackend::webdav:
            row[QStringLiteral("title")] = QStringLiteral("WebDAV");
            row[QStringLiteral("subtitle")] = t.syncBackendWebdavDesc();
            break;
        default:
            row[QStringLiteral("title")] = QStringLiteral("Google Drive");
            row[QStringLiteral("subtitle")] = t.syncBackendGoogleDriveDesc();
            break;
        }
        row[QStringLiteral("selected")] = backend == m_backend;
        rows << row;
    }
    return rows;
}

QString SyncRestoreScreenModel::folderTitle() const {
    return m_folderPath.isEmpty() ? table().chooseFolder() : m_folderPath;
}

void SyncRestoreScreenModel::setWebdavUrl(const QString &text) {
    if (m_webdavUrl == text)
        return;
    m_webdavUrl = text;
    emit fieldsChanged();
    emit changed();
}

void SyncRestoreScreenModel::setUsername(const QString &text) {
    if (m_username == text)
        return;
    m_username = text;
    emit fieldsChanged();
}

void SyncRestoreScreenModel::setPassword(const QString &text) {
    if (m_password == text)
        return;
    m_password = text;
    emit fieldsChanged();
}

void SyncRestoreScreenModel::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit changed();
}

// Emits even when the text is the same, so callers can clear m_busy directly just before and have
// one signal cover both.
void SyncRestoreScreenModel::setError(const QString &text) {
    m_error = text.isEmpty() ? QString() : restoreShownError(text);
    emit changed();
}

// A search that found nothing still sets m_remote, to an empty list, and so moves on to the pick
// step, where runContinue applies.
QString SyncRestoreScreenModel::step() const {
    return m_remote ? QStringLiteral("pick") : QStringLiteral("connect");
}

// Drive needs a connected account before there is anything to search; the other targets show the
// button at once and leave the field check to lookEnabled.
bool SyncRestoreScreenModel::lookShown() const {
    return m_backend != SyncBackend::googleDrive || m_drive.isConfigured();
}

bool SyncRestoreScreenModel::lookEnabled() const {
    return lookShown() && !m_busy && enteredSettings().isConfigured();
}

QString SyncRestoreScreenModel::pickHeading() const {
    if (!m_remote || m_remote->isEmpty())
        return {};
    return m_remote->size() == 1 ? table().foundOneProfile() : table().foundNProfiles(m_remote->size());
}

QVariantList SyncRestoreScreenModel::profileRows() const {
    QVariantList rows;
    if (!m_remote)
        return rows;
    const AppLocalizations t = table();
    const Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
    // One reading of the clock serves all rows, so their ages are comparable.
    const DateTime now = DateTime::fromUsSinceEpoch(clock.nowUs());
    for (const RemoteProfileEntry &entry : *m_remote) {
        QVariantMap row;
        row[QStringLiteral("id")] = entry.profileId;
        row[QStringLiteral("name")] = entry.profileName;
        row[QStringLiteral("subtitle")] = t.lastUpdatedAgo(syncRestoreAgeText(t, now, entry.updatedAt));
        rows << row;
    }
    return rows;
}

// Drive settings are copied whole because they carry what the card obtained. The others are built
// from the fields; address and username are trimmed, but the password is not, since spaces can
// belong to it.
SyncSettings SyncRestoreScreenModel::enteredSettings() const {
    if (m_backend == SyncBackend::googleDrive) {
        SyncSettings s = m_drive;
        s.backend = SyncBackend::googleDrive;
        return s;
    }
    SyncSettings s;
    s.backend = m_backend;
    s.folderPath = m_folderPath;
    s.webdavUrl = m_webdavUrl.trimmed();
    s.username = m_username.trimmed();
    s.password = m_password;
    s.syncOnOpen = true;
    s.showActivityStatusBar = false;
    return s;
}

void SyncRestoreScreenModel::chooseBackend(const QString &name) {
    const SyncBackend backend = SyncBackendX::fromName(name);
    // Only a backend in the offered list is accepted, whatever name the view passes.
    if (!offeredBackends().contains(backend) || backend == m_backend)
        return;
    m_backend = backend;
    emit changed();
}

void SyncRestoreScreenModel::setFolderPath(const QString &path) {
    m_folderPath = path;
    emit changed();
}

void SyncRestoreScreenModel::setDriveSettings(SyncSettings settings) {
    // The secrets are registered before the settings are stored, so later error text is already
    // covered.
    LogRedactor::instance().registerSecrets(settings.secretValues());
    m_drive = std::move(settings);
    m_drive.backend = SyncBackend::googleDrive;
    emit changed();
}

void SyncRestoreScreenModel::pickFolder() {
    detach(runPickFolder(), kRestoreTag);
}
void SyncRestoreScreenModel::lookForProfiles() {
    detach(runLook(), kRestoreTag);
}
void SyncRestoreScreenModel::restore(const QString &profileId) {
    detach(runRestore(profileId), kRestoreTag);
}
void SyncRestoreScreenModel::continueEmpty() {
    detach(runContinue(), kRestoreTag);
}

void SyncRestoreScreenModel::pickDifferentTarget() {
    if (m_busy || !m_remote)
        return;
    // Dropping the list alone returns to the connect step; the entered fields and Drive settings
    // stay for another try.
    m_remote.reset();
    emit changed();
}

// Links the Drive card to this page; an object of another type is ignored.
void SyncRestoreScreenModel::hostDriveCard(QObject *cardModel) {
    auto *card = qobject_cast<GoogleDriveCardModel *>(cardModel);
    if (!card)
        return;
    card->setShowDisconnect(false);
    card->setSettings(m_drive);
    std::weak_ptr<bool> alive = m_alive;
    QPointer<SyncRestoreScreenModel> self(this);
    // The tokens stay on this screen until a restore stores them.
    card->setSaveSettings([self, alive](SyncSettings settings) -> QCoro::Task<> {
        if (!alive.expired() && self)
            self->setDriveSettings(std::move(settings));
        co_return;
    });
    connect(card, &GoogleDriveCardModel::busyRequested, this, &SyncRestoreScreenModel::setBusy);
    // The settings must be stored before the search starts, because runLook reads them back
    // through enteredSettings. The card gets m_drive rather than its own copy, as that has the
    // backend set.
    connect(card, &GoogleDriveCardModel::connected, this, [this, card](const SyncSettings &settings) {
        setDriveSettings(settings);
        card->setSettings(m_drive);
        lookForProfiles();
    });
}

QCoro::Task<> SyncRestoreScreenModel::runPickFolder() {
    if (m_busy || !m_services.pickFolder)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    auto picking = m_services.pickFolder(table().pickSyncFolder());
    const std::optional<QString> folder = co_await picking;
    // No folder or an empty one leaves the earlier choice in place.
    if (alive.expired() || !folder || folder->isEmpty())
        co_return;
    setFolderPath(*folder);
}

QCoro::Task<> SyncRestoreScreenModel::runLook() {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (m_busy || m_closed || !profiles)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    // One copy serves both the connection test and the listing, so edits made during the wait
    // cannot split them across two targets.
    const SyncSettings settings = enteredSettings();
    if (!settings.isConfigured())
        co_return;
    LogRedactor::instance().registerSecrets(settings.secretValues());
    // Set before the first wait, so a second tap meets the guard above.
    m_busy = true;
    m_error.clear();
    emit changed();
    auto testing = profiles->testConnection(settings, false);
    const std::optional<QString> problem = co_await testing;
    if (alive.expired())
        co_return;
    // A text here means the test failed. The fallback text covers a provider that went away during
    // the wait.
    if (problem || !profiles) {
        m_busy = false;
        setError(problem.value_or(QStringLiteral("Sync is not configured yet.")));
        co_return;
    }
    std::exception_ptr failure;
    QList<RemoteProfileEntry> found;
    try {
        auto discovering = profiles->discoverRemoteProfiles(true, settings);
        found = co_await discovering;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    m_busy = false;
    if (failure) {
        setError(restoreFailureText(failure));
        co_return;
    }
    showProfiles(std::move(found));
}

void SyncRestoreScreenModel::showProfiles(QList<RemoteProfileEntry> found) {
    m_remote = std::move(found);
    emit changed();
}

// Adds the profile beside the present ones, or points the active profile at the target and
// replaces its content. An id that is not in the found list does nothing.
QCoro::Task<> SyncRestoreScreenModel::runRestore(QString profileId) {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (m_busy || m_closed || !m_remote || !profiles)
        co_return;
    std::optional<RemoteProfileEntry> entry;
    for (const RemoteProfileEntry &candidate : *m_remote) {
        if (candidate.profileId == profileId)
            entry = candidate;
    }
    if (!entry)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    const SyncSettings settings = enteredSettings();
    m_busy = true;
    m_error.clear();
    emit changed();
    std::exception_ptr failure;
    // A failed restore puts the active profile's own settings back.
    std::optional<SyncSettings> previous;
    try {
        if (m_importAlongside) {
            auto adopting = profiles->adoptRemoteProfile(*entry, settings);
            co_await adopting;
        } else {
            // Read before the new settings are stored, as they are what a failure puts back. The
            // alongside branch leaves this unset, so nothing is reverted there.
            previous = profiles->syncSettings();
            if (!m_services.restoreProfile)
                throw UserFacingError(QStringLiteral("Restore is not available"));
            // This device's active profile now syncs with the chosen target.
            auto storing = profiles->updateSyncSettings(settings);
            co_await storing;
            if (alive.expired())
                co_return;
            auto restoring = m_services.restoreProfile(*entry);
            co_await restoring;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The revert waits, which C++ forbids inside a catch block, so the failure is carried out
    // here. It comes before the check of m_alive and uses only locals, so it also runs when the
    // page has gone.
    if (failure && previous && profiles) {
        try {
            auto reverting = profiles->updateSyncSettings(*previous);
            // An error while reverting is dropped, so the user sees the one that stopped the
            // restore.
            co_await reverting;
        } catch (...) {
        }
    }
    if (alive.expired())
        co_return;
    if (failure) {
        m_busy = false;
        setError(restoreFailureText(failure));
        co_return;
    }
    // m_busy stays set on success, which keeps the page inert until it closes.
    m_closed = true;
    emit closeRequested(true);
}

// Leaves the page when the target holds no profiles; with a non-empty list it does nothing.
// Alongside mode stores no settings and just closes.
QCoro::Task<> SyncRestoreScreenModel::runContinue() {
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (m_busy || m_closed || !m_remote || !m_remote->isEmpty())
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    if (!m_importAlongside && profiles) {
        // An empty target: this device's profile starts filling it.
        m_busy = true;
        emit changed();
        std::exception_ptr failure;
        try {
            auto storing = profiles->updateSyncSettings(enteredSettings());
            co_await storing;
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired())
            co_return;
        m_busy = false;
        // A failed store keeps the page open with the error, and as m_busy is already cleared the
        // user can try again.
        if (failure) {
            setError(restoreFailureText(failure));
            co_return;
        }
    }
    m_closed = true;
    // The result is false because no profile was restored, even though the sync settings may have
    // been stored.
    emit closeRequested(false);
}

} // namespace kivo
