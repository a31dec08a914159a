/*
 * Drives Google Drive sign-in and disconnect for the profile sync settings. Signing in obtains
 * tokens, builds candidate settings, tests the connection with them and stores them after the test
 * reports no problem; disconnecting revokes a token and then clears the stored ones. Both flows
 * are detached coroutines that may outlive the card, so they check a weak reference to m_alive
 * after their awaits. They also share the m_cancelled flag, through which a disconnect or the
 * destructor stops a sign-in that is still waiting.
 */
#include "screens/settings/google_drive_card_model.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "providers/profiles_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/sync/google_drive_auth.h"

#include <QPointer>

namespace kivo {

namespace {

const QString kDriveCardTag = QStringLiteral("sync");

} // namespace

GoogleDriveCardModel::GoogleDriveCardModel(QObject *parent)
    : GoogleDriveCardModel(profileSyncServices(), parent) {}

GoogleDriveCardModel::GoogleDriveCardModel(ProfileSyncServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {
    // Labels and the signed-in state are computed on demand from the profiles and texts, so a
    // change in either is passed on as this model's own signal.
    if (m_services.profiles)
        connect(m_services.profiles, &ProfileProvider::changed, this, &GoogleDriveCardModel::changed);
    if (m_services.texts)
        connect(m_services.texts, &Texts::currentChanged, this, &GoogleDriveCardModel::changed);
}

// The cancel flag is raised before the auth object is closed, so a waiting sign-in already sees
// the cancellation. Destroying m_alive afterwards expires the coroutines' weak references.
GoogleDriveCardModel::~GoogleDriveCardModel() {
    *m_cancelled = true;
    *m_alive = false;
    if (m_auth)
        m_auth->close();
}

GoogleDriveAuth &GoogleDriveCardModel::auth() {
    // Created on first use, through the injected factory if there is one, then reused by sign-in
    // and disconnect. The destructor closes it if it was ever made.
    if (!m_auth)
        m_auth = m_services.makeDriveAuth ? m_services.makeDriveAuth() : std::make_unique<GoogleDriveAuth>();
    return *m_auth;
}

void GoogleDriveCardModel::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

void GoogleDriveCardModel::setShowDisconnect(bool on) {
    if (on == m_showDisconnect)
        return;
    m_showDisconnect = on;
    emit changed();
}

// Settings given here take precedence over the profile's own; passing nullopt returns to the
// profile's.
void GoogleDriveCardModel::setSettings(std::optional<SyncSettings> settings) {
    m_settings = std::move(settings);
    emit changed();
}

SyncSettings GoogleDriveCardModel::settings() const {
    if (m_settings)
        return *m_settings;
    return m_services.profiles ? m_services.profiles->syncSettings() : SyncSettings{};
}

bool GoogleDriveCardModel::signedIn() const {
    const SyncSettings s = settings();
    // One token of either kind counts, so a stored refresh token is enough even when the access
    // token is empty.
    return !s.googleAccessToken.isEmpty() || !s.googleRefreshToken.isEmpty();
}

QString GoogleDriveCardModel::blurb() const {
    if (!m_services.texts)
        return {};
    const AppLocalizations t = m_services.texts->table();
    return signedIn() ? t.googleDriveSignedInBlurb() : t.googleDriveDesktopBlurb();
}

QString GoogleDriveCardModel::buttonLabel() const {
    if (!m_services.texts)
        return {};
    const AppLocalizations t = m_services.texts->table();
    // The order decides the label: disconnect wins over a running sign-in, and that wins over the
    // signed-in state.
    if (disconnectShown())
        return t.disconnectGoogle();
    if (m_busy)
        return t.signingIn();
    return signedIn() ? t.signInAgain() : t.signInWithGoogle();
}

void GoogleDriveCardModel::setMessage(const QString &message) {
    // Scrubbed before it is compared and stored, so m_message holds the redacted text that QML and
    // the toasts show.
    const QString shown = LogRedactor::instance().scrub(message);
    if (shown == m_message)
        return;
    m_message = shown;
    emit changed();
}

void GoogleDriveCardModel::signIn() {
    detach(runSignIn(), kDriveCardTag);
}

void GoogleDriveCardModel::disconnect() {
    detach(runDisconnect(), kDriveCardTag);
}

QCoro::Task<> GoogleDriveCardModel::store(SyncSettings settings) {
    if (m_save) {
        // The copy sits in the coroutine frame, so the callable stays alive through the await even
        // if the model and its m_save are destroyed.
        SaveSettings save = m_save;
        auto saving = save(std::move(settings));
        co_await saving;
        co_return;
    }
    QPointer<ProfileProvider> profiles = m_services.profiles;
    if (!profiles)
        co_return;
    auto saving = profiles->updateSyncSettings(std::move(settings));
    co_await saving;
}

QCoro::Task<> GoogleDriveCardModel::runSignIn() {
    // Nothing suspends between this check and setBusy(true), so a second tap cannot start a
    // parallel sign-in.
    if (m_busy || !m_services.texts)
        co_return;
    const AppLocalizations t = m_services.texts->table();
    const QString clientId = GoogleDriveAuth::effectiveDesktopClientId();
    if (clientId.isEmpty()) {
        setMessage(t.googleClientIdMissing());
        co_return;
    }
    std::weak_ptr<bool> alive = m_alive;
    emit busyRequested(true);
    setBusy(true);
    *m_cancelled = false;
    setMessage(t.openingGoogleSignIn());
    // A shared copy lets the callback read the flag after the model is gone.
    std::shared_ptr<bool> cancelled = m_cancelled;
    std::optional<GoogleOAuthTokens> tokens;
    QString failure;
    try {
        auto signingIn =
            auth().signInWithLoopbackPkce([cancelled, alive] { return *cancelled || alive.expired(); });
        tokens = co_await signingIn;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // Must come before any member is touched, since the model may have been destroyed during the
    // await.
    if (alive.expired())
        co_return;
    // Tested before the tokens, so tokens that arrive after a disconnect are dropped instead of
    // stored.
    if (*cancelled) {
        setBusy(false);
        emit busyRequested(false);
        co_return;
    }
    if (!tokens) {
        // Strips the 12-character prefix, so "StateError: timed out" is shown as "timed out".
        if (failure.startsWith(QLatin1String("StateError: ")))
            failure = failure.mid(12);
        setMessage(failure);
        setBusy(false);
        emit busyRequested(false);
        co_return;
    }
    // Registered before the connection test, so that a problem text quoting a token can be
    // scrubbed by setMessage.
    LogRedactor::instance().registerSecrets({tokens->accessToken, tokens->refreshToken});
    SyncSettings::Changes c;
    c.backend = SyncBackend::googleDrive;
    c.googleClientId = clientId;
    c.googleClientSecret = QString();
    c.googleAccessToken = tokens->accessToken;
    c.googleRefreshToken = tokens->refreshToken;
    c.googleTokenExpiresAt = tokens->expiresAt;
    // Built from the settings as they are now, after the sign-in wait, with the changes above laid
    // over them.
    const SyncSettings candidate = settings().copyWith(c);
    std::optional<QString> problem;
    if (QPointer<ProfileProvider> profiles = m_services.profiles) {
        auto testing = profiles->testConnection(candidate);
        problem = co_await testing;
    }
    if (alive.expired())
        co_return;
    // A failed test ends here, before store, so the previous settings stay in place. The toast
    // carries m_message, the scrubbed form, not the raw problem.
    if (problem) {
        setMessage(*problem);
        setBusy(false);
        emit busyRequested(false);
        emit toastRequested(m_message);
        co_return;
    }
    auto storing = store(candidate);
    co_await storing;
    if (alive.expired())
        co_return;
    setMessage(QString());
    setBusy(false);
    emit busyRequested(false);
    // Looked up again rather than reusing the earlier table, so the toast follows a language
    // change made during the sign-in.
    if (m_services.texts)
        emit toastRequested(m_services.texts->table().googleDriveConnected());
    emit connected(candidate);
}

// Not blocked by m_busy: raising the flag first is what lets a disconnect end a running sign-in.
QCoro::Task<> GoogleDriveCardModel::runDisconnect() {
    *m_cancelled = true;
    std::weak_ptr<bool> alive = m_alive;
    const SyncSettings before = settings();
    // A refresh token ends its access tokens with it; either is revoked once.
    const QString token =
        !before.googleRefreshToken.isEmpty() ? before.googleRefreshToken : before.googleAccessToken;
    // A failed revocation is logged and does not stop the flow; the local tokens are cleared
    // either way.
    try {
        auto revoking = auth().revokeToken(token);
        co_await revoking;
    } catch (const std::exception &e) {
        if (!alive.expired())
            KivoLog::w(kDriveCardTag, QStringLiteral("Google token not revoked"), errorText(e));
    }
    if (alive.expired())
        co_return;
    SyncSettings::Changes c;
    c.googleClientId = GoogleDriveAuth::effectiveClientId();
    c.googleClientSecret = QString();
    c.clearGoogleTokens = true;
    // Reads settings() afresh instead of using the copy taken before the revocation, so edits made
    // during that await are not overwritten.
    auto storing = store(settings().copyWith(c));
    co_await storing;
    if (alive.expired())
        co_return;
    setMessage(QString());
}

} // namespace kivo
