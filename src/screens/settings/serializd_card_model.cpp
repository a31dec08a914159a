/*
 * Signs a library in to and out of Serializd, starts its sync and turns the results into text for
 * a settings card. Reads such as the link state, the user name and the sync label come straight
 * from the bound library, while the typed fields, the busy flag and the status line live here. The
 * four account actions detach a coroutine that takes a guarded library pointer, waits for the
 * tracker code, and then writes its outcome through setStatus. Because the card can be destroyed
 * during such a wait, the coroutines share a life flag with it and check that flag before touching
 * members again.
 */
#include "screens/settings/serializd_card_model.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/tracker_credentials.h"
#include "providers/library/library_state.h"
#include "providers/library/settings/profile_metadata_settings.h"
#include "providers/library/trackers/library_tracker_accounts.h"
#include "providers/library/trackers/library_tracker_serializd.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_provider.h"
#include "screens/settings/settings_services.h"
#include "screens/settings/sync_phase_labels.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/proxy_errors.h"
#include "services/platform/external_player.h"
#include "widgets/assign_field.h"

namespace kivo {

namespace {

const QString kSerializdCardTag = QStringLiteral("serializd-card");

} // namespace

QString SerializdCardModel::siteAddress() {
    return QStringLiteral("https://www.serializd.com");
}

SerializdCardModel::SerializdCardModel(QObject *parent) : QObject(parent) {}

// Suspended tasks hold their own reference to this flag, so it outlives the card and tells them on
// resuming that the members are gone.
SerializdCardModel::~SerializdCardModel() {
    *m_alive = false;
}

QObject *SerializdCardModel::libraryObject() const {
    return m_library.data();
}

void SerializdCardModel::setLibraryObject(QObject *library) {
    if (m_library)
        disconnect(&m_library->metadataSettings(), nullptr, this, nullptr);
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        connect(m_library.data(), &LibraryProvider::changed, this, &SerializdCardModel::libraryStateChanged);
        connect(&m_library->metadataSettings(), &ProfileMetadataSettings::serializdScrobbleEnabledChanged, this,
                &SerializdCardModel::libraryStateChanged);
        // The stored token fills the field once, from the first usable library. A later library
        // leaves the field alone, so text the user has typed is not overwritten.
        if (!m_loaded && !m_library->isDisposed()) {
            m_loaded = true;
            m_token = m_library->state().serializdCredentials.accessToken.value_or(QString());
            emit fieldsChanged();
        }
    }
    emit wiringChanged();
    emit libraryStateChanged();
}

QObject *SerializdCardModel::textsObject() const {
    return m_texts.data();
}

void SerializdCardModel::setTextsObject(QObject *texts) {
    if (rebindTo(m_texts, texts, this)) {
        // A language change re-reads the translated labels through this signal. The status line is
        // stored as finished text and keeps the language it was written in.
        if (m_texts)
            connect(m_texts.data(), &Texts::currentChanged, this, &SerializdCardModel::libraryStateChanged);
        emit wiringChanged();
    }
}

// Returns English texts until a text source is bound, so the labels and tasks can call it at any
// time.
AppLocalizations SerializdCardModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

void SerializdCardModel::setEmail(const QString &text) {
    if (assignField(m_email, text))
        emit fieldsChanged();
}

void SerializdCardModel::setPassword(const QString &text) {
    if (assignField(m_password, text))
        emit fieldsChanged();
}

void SerializdCardModel::setToken(const QString &text) {
    if (assignField(m_token, text))
        emit fieldsChanged();
}

bool SerializdCardModel::linked() const {
    return m_library && !m_library->isDisposed() && m_library->state().serializdCredentials.isAuthenticated();
}

QString SerializdCardModel::username() const {
    if (!linked())
        return {};
    return m_library->state().serializdCredentials.username.value_or(QString()).trimmed();
}

QString SerializdCardModel::checkLabel() const {
    const AppLocalizations t = table();
    return linked() ? t.linked() : t.notSet();
}

bool SerializdCardModel::scrobble() const {
    return m_library && !m_library->isDisposed() &&
           m_library->metadataSettings().value().serializdScrobbleEnabled;
}

// Asks the tracker frame about this source alone, so another tracker's running sync does not show
// here.
bool SerializdCardModel::syncing() const {
    return m_library && !m_library->isDisposed() &&
           m_library->trackers().frame().inFlight(LibraryTrackerSerializd::kSource);
}

QString SerializdCardModel::syncLabel() const {
    const AppLocalizations t = table();
    if (!syncing())
        return t.syncNow();
    return trackerSyncPhaseLabel(t, m_library->trackers().syncPhase());
}

QString SerializdCardModel::siteLabel() const {
    return QStringLiteral("serializd.com");
}

// Notifies even when the text is the same, because busy shares this signal. Change m_busy before
// calling this, or the view reads the old value.
void SerializdCardModel::setStatus(std::optional<QString> status) {
    m_status = std::move(status);
    emit stateChanged();
}

void SerializdCardModel::connectAccount() {
    detach(connectTask(), kSerializdCardTag);
}

// Holds the busy flag for the whole sign-in, so a second call returns at once. The table is copied
// before the wait, which lets both outcomes be worded from locals. A blank e-mail or an empty
// password ends the task before busy is set, so that exit has nothing to reset.
QCoro::Task<> SerializdCardModel::connectTask() {
    QPointer<LibraryProvider> library = m_library;
    if (m_busy || !library || library->isDisposed())
        co_return;
    const AppLocalizations t = table();
    const QString email = m_email.trimmed();
    // The password goes exactly as typed.
    const QString password = m_password;
    if (email.isEmpty() || password.isEmpty()) {
        setStatus(t.serializdNeedEmailPassword());
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    m_busy = true;
    setStatus(t.signingIn());
    try {
        auto login = library->trackers().accounts().loginSerializd(email, password);
        const SerializdCredentials credentials = co_await login;
        if (!*alive)
            co_return;
        // Only a success clears the password. After a failure it stays in the field for another
        // try.
        setPassword(QString());
        setToken(credentials.accessToken.value_or(QString()));
        m_busy = false;
        setStatus(t.connected());
    } catch (const std::exception &e) {
        if (!*alive)
            co_return;
        m_busy = false;
        // The error text goes through the log redactor before it is shown, since this status is
        // visible on screen.
        setStatus(LogRedactor::instance().redact(describeCaughtError(e, t.proxyHandshakeFailed())));
    }
}

void SerializdCardModel::disconnectAccount() {
    detach(disconnectTask(), kSerializdCardTag);
}

// Signing out means saving default-constructed credentials over the stored ones. Both secret
// fields are emptied before the wait, so they are blank while the save is still running.
QCoro::Task<> SerializdCardModel::disconnectTask() {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    setToken(QString());
    setPassword(QString());
    {
        auto running = library->trackers().accounts().saveSerializdCredentials(SerializdCredentials{});
        co_await running;
    }
    if (*alive)
        setStatus(table().disconnected());
}

void SerializdCardModel::syncNow() {
    detach(syncNowTask(), kSerializdCardTag);
}

QCoro::Task<> SerializdCardModel::syncNowTask() {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    setStatus(table().syncing());
    {
        auto running = library->trackers().serializd().syncActivity(true);
        co_await running;
    }
    // The wait may outlast the card, the library or both, so each is checked again before the
    // state is read.
    if (!*alive || !library || library->isDisposed())
        co_return;
    const LibraryState &s = library->state();
    // The count joins both lists: 3 watched shows and 2 on the watchlist give "5" in the message,
    // and only a total of 0 picks the empty text.
    const int n = int(s.serializdWatching.size() + s.serializdWatchlist.size());
    const AppLocalizations t = table();
    setStatus(n > 0 ? t.syncedNWatching(QString::number(n)) : t.syncedEmptyWatching());
    emit libraryStateChanged();
}

void SerializdCardModel::saveOverrides() {
    detach(saveOverridesTask(), kSerializdCardTag);
}

// Builds fresh credentials from the token field and the stored user name. A token of spaces trims
// to empty and leaves accessToken unset, so saving a blank field removes the stored token.
QCoro::Task<> SerializdCardModel::saveOverridesTask() {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    SerializdCredentials c;
    const QString token = m_token.trimmed();
    if (!token.isEmpty())
        c.accessToken = token;
    c.username = library->state().serializdCredentials.username;
    {
        auto running = library->trackers().accounts().saveSerializdCredentials(std::move(c));
        co_await running;
    }
    if (*alive)
        setStatus(table().saved());
}

void SerializdCardModel::setScrobble(bool on) {
    if (!m_library || m_library->isDisposed())
        return;
    // Starts from the current metadata settings and replaces just this switch. The card's own
    // value follows when the library reports the change.
    detach(m_library->trackers().accounts().saveMetadataSettings(
               m_library->metadataSettings().value().copyWith({.serializdScrobbleEnabled = on})),
           kSerializdCardTag);
}

void SerializdCardModel::openSite() {
    if (ExternalBrowser *browser = settingsServices().browser)
        browser->open(siteAddress());
}

} // namespace kivo
