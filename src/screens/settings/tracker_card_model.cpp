/*
 * Drives one settings card that can stand for SIMKL, Trakt or BetaSeries: editing app credentials,
 * signing in with a code, disconnecting, saving typed values and syncing. The editable fields are
 * copied from the library by loadFields, while answers such as linked and configured are read from
 * its state on each call. connectTask stores the app credentials, then signIn shows the code,
 * waits for the token and saves it. Each coroutine that touches members after a wait checks the
 * alive flag, and sign-ins also check an attempt number and a cancel mark.
 */
#include "screens/settings/tracker_card_model.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/device_sign_in.h"
#include "models/tracker_credentials.h"
#include "providers/library/library_state.h"
#include "providers/library/settings/profile_metadata_settings.h"
#include "providers/library/trackers/library_tracker_accounts.h"
#include "providers/library/trackers/library_tracker_betaseries.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_tracker_trakt.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_provider.h"
#include "screens/settings/settings_services.h"
#include "screens/settings/sync_phase_labels.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/proxy_errors.h"
#include "services/platform/external_player.h"
#include "services/trakt/trakt_client.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/assign_field.h"
#include "widgets/qr_code_image_provider.h"
#include "core/uri.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace kivo {

namespace {

const QString kTrackerCardTag = QStringLiteral("tracker-card");

// Turns a blank field into "no token" instead of an empty one, so clearing the field and saving
// removes the stored token. " abc " gives "abc", and three spaces give nullopt.
std::optional<QString> tokenOrNone(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

QString TrackerCardModel::siteOf(Service service) {
    switch (service) {
    case Service::simkl:
        return QStringLiteral("https://simkl.com");
    case Service::trakt:
        return QStringLiteral("https://trakt.tv");
    case Service::betaseries:
        return QStringLiteral("https://www.betaseries.com");
    }
    return {};
}

// Serves in two places: showCode uses it when the session brings no address, and openCodePage when
// the session's address cannot be opened.
QString TrackerCardModel::defaultCodePage(Service service) {
    switch (service) {
    case Service::simkl:
        return QString::fromLatin1(kSimklPinPage);
    case Service::trakt:
        return QString::fromLatin1(kTraktActivationPage);
    case Service::betaseries:
        return QString::fromLatin1(kBetaseriesDevicePage);
    }
    return {};
}

QString TrackerCardModel::developerPage(Service service) {
    switch (service) {
    case Service::simkl:
        return siteOf(service) + QStringLiteral("/settings/developer/");
    case Service::trakt:
        return siteOf(service) + QStringLiteral("/oauth/applications");
    case Service::betaseries:
        return siteOf(service) + QStringLiteral("/api/");
    }
    return {};
}

// The address needs a scheme: "trakt.tv/activate" alone gives false. Even with a good address the
// QR code is limited to the TV and desktop layouts.
bool TrackerCardModel::codeBoxShowsQr(const QString &scanUri, bool tvShell, bool desktopUi) {
    const std::optional<Uri> uri = Uri::parse(scanUri.trimmed());
    if (!uri || uri->scheme().isEmpty())
        return false;
    return tvShell || desktopUi;
}

TrackerCardModel::TrackerCardModel(QObject *parent)
    : QObject(parent), m_tvShell(TvPlatform::isTvShell()), m_desktopUi(DesktopUi::enabled()) {}

// Replaces the layout read in the constructor. It emits stateChanged because showQr and qrSource
// depend on both values.
void TrackerCardModel::setLayout(bool tvShell, bool desktopUi) {
    m_tvShell = tvShell;
    m_desktopUi = desktopUi;
    emit stateChanged();
}

// Tied to the code, so the QR code disappears as soon as m_code is reset by cancelling, connecting
// or a new attempt.
bool TrackerCardModel::showQr() const {
    return m_code && codeBoxShowsQr(scanUri(), m_tvShell, m_desktopUi);
}

QString TrackerCardModel::qrSource() const {
    if (!showQr())
        return {};
    return QStringLiteral("image://%1/").arg(QrCodeImageProvider::kName) +
           QString::fromLatin1(QUrl::toPercentEncoding(scanUri()));
}

TrackerCardModel::~TrackerCardModel() {
    // A running wait ends at its next poll.
    m_cancelled = true;
    *m_alive = false;
}

QObject *TrackerCardModel::libraryObject() const {
    return m_library.data();
}

void TrackerCardModel::setLibraryObject(QObject *library) {
    if (m_library)
        disconnect(&m_library->metadataSettings(), nullptr, this, nullptr);
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        connect(m_library.data(), &LibraryProvider::changed, this, &TrackerCardModel::libraryStateChanged);
        connect(&m_library->metadataSettings(), &ProfileMetadataSettings::simklScrobbleEnabledChanged, this,
                &TrackerCardModel::libraryStateChanged);
    }
    // Does nothing until a service has been chosen as well, so library and service can be set in
    // either order.
    loadFields();
    emit wiringChanged();
    emit libraryStateChanged();
}

QObject *TrackerCardModel::textsObject() const {
    return m_texts.data();
}

void TrackerCardModel::setTextsObject(QObject *texts) {
    if (rebindTo(m_texts, texts, this)) {
        // Status and check labels are worded from the table at the time of the call, so a language
        // change is announced as a library state change to have them read again.
        if (m_texts)
            connect(m_texts.data(), &Texts::currentChanged, this, &TrackerCardModel::libraryStateChanged);
        emit wiringChanged();
    }
}

QObject *TrackerCardModel::messengerObject() const {
    return m_messenger.data();
}

void TrackerCardModel::setMessengerObject(QObject *messenger) {
    if (rebindTo(m_messenger, messenger, this))
        emit wiringChanged();
}

// The names returned here are the ones setServiceName accepts, and trackerName uses them as the
// keys for asking whether a sync is in flight.
QString TrackerCardModel::serviceName() const {
    switch (m_service) {
    case Service::simkl:
        return QStringLiteral("simkl");
    case Service::trakt:
        return QStringLiteral("trakt");
    case Service::betaseries:
        return QStringLiteral("betaseries");
    }
    return {};
}

// Any name other than "trakt" and "betaseries", including an empty one, selects SIMKL.
void TrackerCardModel::setServiceName(const QString &name) {
    if (name == QLatin1String("trakt"))
        setService(Service::trakt);
    else if (name == QLatin1String("betaseries"))
        setService(Service::betaseries);
    else
        setService(Service::simkl);
}

void TrackerCardModel::setService(Service service) {
    // m_service has a value before anyone sets it, so m_serviceSet is needed to let the first call
    // through even when it names that same value.
    if (m_serviceSet && m_service == service)
        return;
    m_service = service;
    m_serviceSet = true;
    // The fields belong to the service: read them again.
    m_loaded = false;
    loadFields();
    emit wiringChanged();
    emit libraryStateChanged();
}

QString TrackerCardModel::title() const {
    switch (m_service) {
    case Service::simkl:
        return QStringLiteral("SIMKL");
    case Service::trakt:
        return QStringLiteral("Trakt");
    case Service::betaseries:
        return QStringLiteral("BetaSeries");
    }
    return {};
}

// Fills the fields once per service, and only when both a library and a service are present. Later
// library changes do not reach the fields, which protects text the user is typing; switching the
// service clears m_loaded and so discards unsaved text.
void TrackerCardModel::loadFields() {
    if (m_loaded || !m_library || m_library->isDisposed() || !m_serviceSet)
        return;
    m_loaded = true;
    const LibraryState &s = m_library->state();
    switch (m_service) {
    case Service::simkl:
        m_clientId = s.simklCredentials.clientId;
        // SIMKL credentials carry no secret here, so the field is emptied to keep the previous
        // service's secret from staying in it.
        m_clientSecret.clear();
        m_token = s.simklCredentials.accessToken.value_or(QString());
        break;
    case Service::trakt:
        m_clientId = s.traktCredentials.clientId;
        m_clientSecret = s.traktCredentials.clientSecret;
        m_token = s.traktCredentials.accessToken.value_or(QString());
        break;
    case Service::betaseries:
        // BetaSeries calls these values API key and API secret; the card keeps them in the same
        // two fields as the client id and secret of the others.
        m_clientId = s.betaseriesCredentials.apiKey;
        m_clientSecret = s.betaseriesCredentials.apiSecret;
        m_token = s.betaseriesCredentials.accessToken.value_or(QString());
        break;
    }
    emit fieldsChanged();
}

void TrackerCardModel::setClientId(const QString &text) {
    if (assignField(m_clientId, text))
        emit fieldsChanged();
}

void TrackerCardModel::setClientSecret(const QString &text) {
    if (assignField(m_clientSecret, text))
        emit fieldsChanged();
}

void TrackerCardModel::setToken(const QString &text) {
    if (assignField(m_token, text))
        emit fieldsChanged();
}

AppLocalizations TrackerCardModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

// Answers from the stored credentials, so a token typed into the field counts only after it has
// been saved.
bool TrackerCardModel::linked() const {
    if (!m_library || m_library->isDisposed())
        return false;
    const LibraryState &s = m_library->state();
    switch (m_service) {
    case Service::simkl:
        return s.simklCredentials.isAuthenticated();
    case Service::trakt:
        return s.traktCredentials.isAuthenticated();
    case Service::betaseries:
        return s.betaseriesCredentials.isAuthenticated();
    }
    return false;
}

// SIMKL counts as configured whenever a library is available, because it can work with a bundled
// client id. The other two need their own app credentials stored.
bool TrackerCardModel::configured() const {
    if (!m_library || m_library->isDisposed())
        return false;
    const LibraryState &s = m_library->state();
    switch (m_service) {
    case Service::simkl:
        return true;
    case Service::trakt:
        return s.traktCredentials.isConfigured();
    case Service::betaseries:
        return s.betaseriesCredentials.isConfigured();
    }
    return false;
}

// For SIMKL, configured() would be true from the start and say nothing, so the mark follows the
// link. For the others a stored app key is enough.
bool TrackerCardModel::checkOn() const {
    return m_service == Service::simkl ? linked() : configured();
}

// The strongest state wins: linked first, then a stored app key, then not set. SIMKL skips the
// middle step for the same reason as in checkOn.
QString TrackerCardModel::checkLabel() const {
    const AppLocalizations t = table();
    if (linked())
        return t.linked();
    if (m_service != Service::simkl && configured())
        return t.appKey();
    return t.notSet();
}

// For BetaSeries the stored credentials decide; a key that is only typed does not enable the
// button. Trakt and SIMKL are held back just by a running attempt.
bool TrackerCardModel::connectEnabled() const {
    return !m_busy && (m_service != Service::betaseries || configured());
}

bool TrackerCardModel::usesBuiltInClientId() const {
    return m_service == Service::simkl && m_library && !m_library->isDisposed() &&
           m_library->state().simklCredentials.usesBundledClientId();
}

bool TrackerCardModel::scrobble() const {
    return m_library && !m_library->isDisposed() && m_library->metadataSettings().value().simklScrobbleEnabled;
}

QString TrackerCardModel::trackerName() const {
    return serviceName();
}

bool TrackerCardModel::syncing() const {
    return m_library && !m_library->isDisposed() && m_library->trackers().frame().inFlight(trackerName());
}

QString TrackerCardModel::syncLabel() const {
    const AppLocalizations t = table();
    if (!syncing())
        return t.syncNow();
    // The library can be used without another check because syncing() has just confirmed that it
    // is present and not disposed.
    return trackerSyncPhaseLabel(t, m_library->trackers().syncPhase());
}

void TrackerCardModel::setStatus(std::optional<QString> status) {
    m_status = std::move(status);
    emit stateChanged();
}

QString TrackerCardModel::cancelledText() const {
    const AppLocalizations t = table();
    return m_service == Service::simkl ? t.pinCancelled() : t.cancelled();
}

// Sets the code, the address and the prompt before a single stateChanged, so a listener does not
// see a new code beside an old address. An empty address falls back to the service's default page.
void TrackerCardModel::showCode(const QString &userCode, const QString &scanUri) {
    m_code = userCode;
    m_scanUri = scanUri.isEmpty() ? defaultCodePage(m_service) : scanUri;
    const AppLocalizations t = table();
    switch (m_service) {
    case Service::simkl:
        m_status = t.enterPinOnSimkl();
        break;
    case Service::trakt:
        m_status = t.enterCodeOnTrakt();
        break;
    case Service::betaseries:
        m_status = t.enterCodeOnBetaseries();
        break;
    }
    emit stateChanged();
}

void TrackerCardModel::failed(const std::exception &error) {
    const AppLocalizations t = table();
    const QString text = LogRedactor::instance().redact(describeCaughtError(error, t.proxyHandshakeFailed()));
    m_busy = false;
    // A cancelled wait arrives as an ordinary exception, recognised only by its text: "Request
    // Cancelled" matches in any case and becomes the service's own cancelled text, while other
    // messages are shown redacted.
    m_status = text.contains(QLatin1String("cancelled"), Qt::CaseInsensitive) ? cancelledText() : text;
    emit stateChanged();
    emit libraryStateChanged();
}

void TrackerCardModel::connectAccount() {
    detach(connectTask(), kTrackerCardTag);
}

// Starts from the stored credentials and replaces only the id and secret, so an existing token
// survives if the sign-in is then given up. Nothing is written for SIMKL, whose client id goes
// straight to signIn.
QCoro::Task<> TrackerCardModel::storeAppCredentials() {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    LibraryTrackerAccounts &accounts = library->trackers().accounts();
    if (m_service == Service::trakt) {
        TraktCredentials c = library->state().traktCredentials;
        c.clientId = m_clientId.trimmed();
        c.clientSecret = m_clientSecret.trimmed();
        {
            auto running = accounts.saveTraktCredentials(std::move(c));
            co_await running;
        }
    } else if (m_service == Service::betaseries) {
        BetaseriesCredentials c = library->state().betaseriesCredentials;
        c.apiKey = m_clientId.trimmed();
        c.apiSecret = m_clientSecret.trimmed();
        {
            auto running = accounts.saveBetaseriesCredentials(std::move(c));
            co_await running;
        }
    }
}

QCoro::Task<> TrackerCardModel::connectTask() {
    // m_busy keeps a second attempt from starting beside a running one. Like the next check, this
    // returns before any state changes, so the card stays as it is.
    if (m_busy || !m_library || m_library->isDisposed())
        co_return;
    if (m_service == Service::betaseries && !configured() && m_clientId.trimmed().isEmpty())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // Copied before the first wait, so SIMKL's request, polling and final save use the same id
    // even if the field is edited meanwhile.
    const QString clientId = m_clientId.trimmed();
    // The cancel mark alone is not enough, because a new attempt sets it back to false. If attempt
    // 1 is cancelled and attempt 2 starts, attempt 1 still stops because its number no longer
    // matches.
    const int attempt = ++m_attempt;
    m_busy = true;
    m_cancelled = false;
    m_code.reset();
    m_scanUri.reset();
    const AppLocalizations t = table();
    m_status = m_service == Service::simkl ? t.requestingPin() : t.requestingDeviceCode();
    emit stateChanged();
    emit libraryStateChanged();
    try {
        {
            auto running = storeAppCredentials();
            co_await running;
        }
        // Leaves without touching the state: cancel() or the newer attempt has already set what
        // the card shows.
        if (!*alive || attempt != m_attempt || m_cancelled)
            co_return;
        {
            auto running = signIn(clientId);
            co_await running;
        }
    } catch (const std::exception &e) {
        // An error from a cancelled or overtaken attempt is dropped here, so it cannot replace the
        // newer status.
        if (!*alive || attempt != m_attempt || m_cancelled)
            co_return;
        failed(e);
    }
}

QCoro::Task<> TrackerCardModel::signIn(QString clientId) {
    const std::shared_ptr<bool> alive = m_alive;
    const int attempt = m_attempt;
    QPointer<LibraryProvider> library = m_library;
    // The alive flag must come first: when it is false the rest is not evaluated, and the rest
    // reads members of a destroyed object. The same order matters in the test handed to the
    // library.
    const auto gone = [this, alive, attempt] { return !*alive || attempt != m_attempt || m_cancelled; };
    // Asked by the library before every poll.
    const LibraryTrackerAccounts::CancelTest isCancelled = [this, alive, attempt] {
        return !*alive || attempt != m_attempt || m_cancelled;
    };
    LibraryTrackerAccounts &accounts = library->trackers().accounts();
    const AppLocalizations t = table();
    if (m_service == Service::simkl) {
        auto requesting = accounts.requestSimklPin(clientId);
        const SimklPinSession session = co_await requesting;
        if (gone())
            co_return;
        showCode(session.userCode, session.scanUri().toString());
        auto waiting = accounts.waitForSimklPinToken(clientId, isCancelled, session);
        const QString token = co_await waiting;
        // The user may take a long time to enter the code, so the library is checked again and its
        // accounts are fetched anew for the save instead of using the earlier reference.
        if (gone() || !library || library->isDisposed())
            co_return;
        // Puts the new token into the field as well. saveOverridesTask writes the field back, so
        // an outdated field would replace or remove the token just received.
        setToken(token);
        {
            auto running = library->trackers().accounts().saveSimklCredentials(SimklCredentials{clientId, token});
            co_await running;
        }
    } else if (m_service == Service::trakt) {
        auto requesting = accounts.requestTraktDeviceCode();
        const TraktDeviceSession session = co_await requesting;
        if (gone())
            co_return;
        showCode(session.userCode, session.scanUri().toString());
        auto waiting = accounts.waitForTraktDeviceToken(isCancelled, session);
        const TraktTokenResult result = co_await waiting;
        if (gone() || !library || library->isDisposed())
            co_return;
        setToken(result.accessToken);
        // Built from scratch, unlike in storeAppCredentials, so no refresh token or expiry of an
        // earlier sign-in is mixed with the new token.
        TraktCredentials c;
        c.clientId = m_clientId.trimmed();
        c.clientSecret = m_clientSecret.trimmed();
        c.accessToken = result.accessToken;
        c.refreshToken = result.refreshToken;
        // The lifetime is turned from seconds into microseconds and added to the library's clock:
        // 1000 seconds add 1,000,000,000. When the answer names no lifetime, expiresAt stays
        // unset.
        if (result.expiresIn)
            c.expiresAt = DateTime::nowLocal(library->clock()).addUs(*result.expiresIn * 1'000'000);
        {
            auto running = library->trackers().accounts().saveTraktCredentials(std::move(c));
            co_await running;
        }
    } else {
        auto requesting = accounts.requestBetaseriesDeviceCode();
        const BetaseriesDeviceSession session = co_await requesting;
        if (gone())
            co_return;
        showCode(session.userCode, session.scanUri().toString());
        auto waiting = accounts.waitForBetaseriesDeviceToken(isCancelled, session);
        const BetaseriesTokenResult result = co_await waiting;
        if (gone() || !library || library->isDisposed())
            co_return;
        setToken(result.accessToken);
        BetaseriesCredentials c;
        c.apiKey = m_clientId.trimmed();
        c.apiSecret = m_clientSecret.trimmed();
        c.accessToken = result.accessToken;
        // The login comes with the token and is stored beside it, so both change together.
        c.login = result.login;
        {
            auto running = library->trackers().accounts().saveBetaseriesCredentials(std::move(c));
            co_await running;
        }
    }
    if (!*alive)
        co_return;
    m_busy = false;
    // The code has served its purpose; resetting it with its address also takes the QR code off
    // the card.
    m_code.reset();
    m_scanUri.reset();
    m_status = t.connected();
    emit stateChanged();
    emit libraryStateChanged();
}

// Does not abort the running coroutine, which notices the mark at its next check or poll and then
// leaves quietly. Clearing m_busy here lets the user connect again without waiting for that.
void TrackerCardModel::cancel() {
    m_cancelled = true;
    m_busy = false;
    m_code.reset();
    m_scanUri.reset();
    setStatus(cancelledText());
    emit libraryStateChanged();
}

void TrackerCardModel::disconnectAccount() {
    detach(disconnectTask(), kTrackerCardTag);
}

// Removes the token but keeps the app credentials, taken from the fields, so the user can connect
// again without typing them anew.
QCoro::Task<> TrackerCardModel::disconnectTask() {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // The field is emptied first, so a later saveOverrides does not write the old token back.
    setToken(QString());
    LibraryTrackerAccounts &accounts = library->trackers().accounts();
    switch (m_service) {
    case Service::simkl:
        {
            auto running = accounts.saveSimklCredentials(SimklCredentials{m_clientId.trimmed(), std::nullopt});
            co_await running;
        }
        break;
    case Service::trakt: {
        // Copied before the save replaces the stored credentials, because revoking needs the token
        // that is being removed. The local token is dropped first, so disconnecting does not
        // depend on Trakt's answer.
        const TraktCredentials before = library->state().traktCredentials;
        TraktCredentials c;
        c.clientId = m_clientId.trimmed();
        c.clientSecret = m_clientSecret.trimmed();
        {
            auto running = accounts.saveTraktCredentials(std::move(c));
            co_await running;
        }
        // Trakt can forget the token itself; not waited for.
        if (library && !library->isDisposed() && before.accessToken)
            detach(library->trackers().accounts().revokeTraktToken(before), kTrackerCardTag);
        break;
    }
    case Service::betaseries: {
        // Fresh credentials leave both the token and the login unset.
        BetaseriesCredentials c;
        c.apiKey = m_clientId.trimmed();
        c.apiSecret = m_clientSecret.trimmed();
        {
            auto running = accounts.saveBetaseriesCredentials(std::move(c));
            co_await running;
        }
        break;
    }
    }
    if (*alive)
        setStatus(table().disconnected());
}

void TrackerCardModel::syncNow() {
    detach(syncNowTask(), kTrackerCardTag);
}

// Counts the entries of the service's lists in the library state. For SIMKL and BetaSeries two
// lists are added, so 12 watched and 30 planned give 42; Trakt has just its watchlist. Returns 0
// without a usable library.
int TrackerCardModel::shelfCount() const {
    if (!m_library || m_library->isDisposed())
        return 0;
    const LibraryState &s = m_library->state();
    switch (m_service) {
    case Service::simkl:
        return int(s.simklWatching.size() + s.simklPlanToWatch.size());
    case Service::trakt:
        return int(s.traktWatchlist.size());
    case Service::betaseries:
        return int(s.betaseriesWatching.size() + s.betaseriesPlan.size());
    }
    return 0;
}

QCoro::Task<> TrackerCardModel::syncNowTask() {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // Set before the sync starts, so the card answers the click at once instead of after the first
    // network reply.
    setStatus(table().syncing());
    switch (m_service) {
    case Service::simkl:
        {
            auto running = library->trackers().simkl().syncActivity(true);
            co_await running;
        }
        break;
    case Service::trakt:
        {
            auto running = library->trackers().trakt().syncWatchlist(true);
            co_await running;
        }
        break;
    case Service::betaseries:
        {
            auto running = library->trackers().betaSeries().syncLists(true);
            co_await running;
        }
        break;
    }
    if (!*alive)
        co_return;
    // Counted after the sync, so the number is the size of the lists now, not the number of
    // entries that changed.
    const int n = shelfCount();
    const AppLocalizations t = table();
    setStatus(n > 0 ? t.syncedNWatching(QString::number(n)) : t.syncedEmptyWatching());
    emit libraryStateChanged();
}

void TrackerCardModel::saveOverrides() {
    detach(saveOverridesTask(), kTrackerCardTag);
}

// Stores the fields exactly as typed, apart from trimming, without contacting the service to check
// them. This is how a token obtained elsewhere can be entered.
QCoro::Task<> TrackerCardModel::saveOverridesTask() {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    LibraryTrackerAccounts &accounts = library->trackers().accounts();
    switch (m_service) {
    case Service::simkl:
        {
            auto running = accounts.saveSimklCredentials(SimklCredentials{m_clientId.trimmed(), tokenOrNone(m_token)});
            co_await running;
        }
        break;
    case Service::trakt: {
        // Starting from the stored credentials keeps the values the card has no field for, such as
        // the refresh token and the expiry.
        TraktCredentials c = library->state().traktCredentials;
        c.clientId = m_clientId.trimmed();
        c.clientSecret = m_clientSecret.trimmed();
        c.accessToken = tokenOrNone(m_token);
        {
            auto running = accounts.saveTraktCredentials(std::move(c));
            co_await running;
        }
        break;
    }
    case Service::betaseries: {
        // Starts from the stored credentials for the same reason, which here keeps the login.
        BetaseriesCredentials c = library->state().betaseriesCredentials;
        c.apiKey = m_clientId.trimmed();
        c.apiSecret = m_clientSecret.trimmed();
        c.accessToken = tokenOrNone(m_token);
        {
            auto running = accounts.saveBetaseriesCredentials(std::move(c));
            co_await running;
        }
        break;
    }
    }
    if (*alive)
        setStatus(table().saved());
}

// Emits nothing itself. The card follows through simklScrobbleEnabledChanged, connected in
// setLibraryObject, so the switch shows the stored setting rather than the requested one.
void TrackerCardModel::setScrobble(bool on) {
    if (!m_library || m_library->isDisposed())
        return;
    // copyWith changes this one setting and carries the rest of the metadata settings over.
    detach(m_library->trackers().accounts().saveMetadataSettings(
               m_library->metadataSettings().value().copyWith({.simklScrobbleEnabled = on})),
           kTrackerCardTag);
}

// Does nothing once the code is gone. The message is optional: without a messenger the code is
// still copied.
void TrackerCardModel::copyCode() {
    if (!m_code)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(*m_code);
    if (m_messenger) {
        const AppLocalizations t = table();
        m_messenger->showText(m_service == Service::simkl ? t.pinCopied() : t.codeCopied());
    }
}

void TrackerCardModel::openCodePage() {
    // Only http and https addresses open; any other goes to the default page.
    const QString address = m_scanUri.value_or(QString());
    // The address comes from the service's answer, so it is tested before it is handed to the
    // browser.
    const QString page = ExternalBrowser::canOpen(address) ? address : defaultCodePage(m_service);
    if (ExternalBrowser *browser = settingsServices().browser)
        browser->open(page);
}

// Opens the page of the service currently chosen, and does nothing when no browser service is
// registered.
void TrackerCardModel::openDeveloperPage() {
    if (ExternalBrowser *browser = settingsServices().browser)
        browser->open(developerPage(m_service));
}

} // namespace kivo
