/*
 * Lets the user edit, store and test one API key held by the library, and shows a status line
 * about the outcome. The field text is separate from the stored key: keySet looks only at the
 * stored one, and both save and test write the trimmed field through store. The two share a
 * generation counter, checked after each wait together with the alive flag, so only the latest
 * action reports its outcome.
 */
#include "screens/settings/tmdb_card_model.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/library_state.h"
#include "providers/library/trackers/library_tracker_accounts.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_provider.h"
#include "screens/settings/settings_services.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/proxy_errors.h"
#include "services/platform/external_player.h"
#include "widgets/app_modal.h"
#include "widgets/assign_field.h"
#include "widgets/message_dialog.h"

namespace kivo {

namespace {

const QString kTmdbCardTag = QStringLiteral("tmdb");

} // namespace

const QString &TmdbCardModel::apiSettingsAddress() {
    static const QString address = QStringLiteral("https://www.themoviedb.org/settings/api");
    return address;
}

TmdbCardModel::TmdbCardModel(QObject *parent) : QObject(parent) {}

TmdbCardModel::~TmdbCardModel() {
    *m_alive = false;
}

QObject *TmdbCardModel::libraryObject() const {
    return m_library.data();
}

void TmdbCardModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        // Changed can fire without the key being touched, so the answer is compared with the
        // cached one and keySetChanged goes out only when it flips.
        connect(m_library.data(), &LibraryProvider::changed, this, [this] {
            if (assignField(m_keySet, keySet()))
                emit keySetChanged();
        });
        // The field is filled once, from the key stored when the card opens.
        if (!m_loaded) {
            // Stays true when another library is bound later, so text typed by the user is not
            // overwritten.
            m_loaded = true;
            m_key = m_library->state().tmdbCredentials.apiKey;
            emit keyChanged();
        }
    }
    // Refreshed by hand because a newly bound library need not have emitted changed yet.
    m_keySet = keySet();
    emit wiringChanged();
    emit keySetChanged();
}

QObject *TmdbCardModel::textsObject() const {
    return m_texts.data();
}

void TmdbCardModel::setTextsObject(QObject *texts) {
    if (rebindTo(m_texts, texts, this))
        emit wiringChanged();
}

QObject *TmdbCardModel::modalsObject() const {
    return m_modals.data();
}

void TmdbCardModel::setModalsObject(QObject *modals) {
    if (rebindTo(m_modals, modals, this))
        emit wiringChanged();
}

AppLocalizations TmdbCardModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

void TmdbCardModel::setKey(const QString &key) {
    if (assignField(m_key, key))
        emit keyChanged();
}

// Reads the library's stored key, not the field, so a typed but unsaved key does not count, nor
// does one made only of spaces.
bool TmdbCardModel::keySet() const {
    return m_library && !m_library->isDisposed() &&
           !m_library->state().tmdbCredentials.apiKey.trimmed().isEmpty();
}

void TmdbCardModel::setStatus(std::optional<QString> status) {
    m_status = std::move(status);
    emit statusChanged();
}

// The key comes by value so that it stays valid while the coroutine is suspended.
QCoro::Task<> TmdbCardModel::store(QString key) {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    TmdbCredentials credentials;
    credentials.apiKey = std::move(key);
    co_await library->trackers().accounts().saveTmdbCredentials(std::move(credentials));
}

void TmdbCardModel::save() {
    detach(saveTask(), kTmdbCardTag);
}

QCoro::Task<> TmdbCardModel::saveTask() {
    // A test still running reports on a key that is no longer stored.
    const int generation = ++m_generation;
    const std::shared_ptr<bool> alive = m_alive;
    // The overtaken test leaves at its generation check without clearing this mark, so it has to
    // be cleared here.
    if (m_testing) {
        m_testing = false;
        emit statusChanged();
    }
    co_await store(m_key.trimmed());
    if (!*alive || generation != m_generation)
        co_return;
    setStatus(table().saved());
}

void TmdbCardModel::test() {
    detach(testTask(), kTmdbCardTag);
}

// testTmdb takes no key, so the field is stored first and the stored key is what gets tested.
QCoro::Task<> TmdbCardModel::testTask() {
    const int generation = ++m_generation;
    const std::shared_ptr<bool> alive = m_alive;
    // Fetched before the first wait, so the outcome is worded in the language in use when the test
    // started.
    const AppLocalizations t = table();
    m_testing = true;
    // Emits statusChanged, which also announces testing; the mark is therefore set before this
    // call.
    setStatus(std::nullopt);
    std::optional<QString> outcome;
    try {
        co_await store(m_key.trimmed());
        if (!*alive || generation != m_generation)
            co_return;
        QPointer<LibraryProvider> library = m_library;
        if (!library || library->isDisposed())
            co_return;
        const bool accepted = co_await library->trackers().accounts().testTmdb();
        outcome = accepted ? t.connectionOk() : t.couldNotValidateKey();
    } catch (const std::exception &e) {
        // Storing sits inside the try as well, so a failed write ends here too. The reason follows
        // the general text after a colon and is redacted because it is shown on the card.
        outcome = t.couldNotValidateKey() + QStringLiteral(": ") +
                  LogRedactor::instance().redact(describeCaughtError(e, t.proxyHandshakeFailed()));
    }
    if (!*alive || generation != m_generation)
        co_return;
    m_testing = false;
    setStatus(outcome);
}

void TmdbCardModel::showHelp() {
    if (!m_modals)
        return;
    const AppLocalizations t = table();
    detach(showMessageDialog(*m_modals, t.tmdbHelpTitle(), t.tmdbHelpBody(), t.close()), kTmdbCardTag);
}

void TmdbCardModel::openApiSettings() {
    if (ExternalBrowser *browser = settingsServices().browser)
        browser->open(apiSettingsAddress());
}

} // namespace kivo
