/*
 * Runs the card's import and clear actions through the library's Letterboxd import object and
 * turns their outcome into a status text. The invokable methods pass a coroutine to detach;
 * importTask and clearTask keep their own handles on the library and on m_alive, since either
 * object can go away while they wait. Import flags and counts are read live from the library, so
 * libraryStateChanged is what makes bindings read them again.
 */
#include "screens/settings/letterboxd_card_model.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/library_state.h"
#include "providers/library/trackers/library_letterboxd_import.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_provider.h"
#include "screens/settings/settings_services.h"
#include "services/platform/external_player.h"
#include "widgets/assign_field.h"

namespace kivo {

namespace {

const QString kLetterboxdCardTag = QStringLiteral("letterboxd-card");
const QString kLetterboxdSite = QStringLiteral("https://letterboxd.com");

} // namespace

QString LetterboxdCardModel::exportPage() {
    return kLetterboxdSite + QStringLiteral("/user/exportdata/");
}

QString LetterboxdCardModel::apiPage() {
    return kLetterboxdSite + QStringLiteral("/api-beta/");
}

LetterboxdCardModel::LetterboxdCardModel(QObject *parent) : QObject(parent) {}

// Coroutines still waiting hold a copy of this flag; false tells them to stop before they touch a
// member.
LetterboxdCardModel::~LetterboxdCardModel() {
    *m_alive = false;
}

QObject *LetterboxdCardModel::libraryObject() const {
    return m_library.data();
}

void LetterboxdCardModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library)
        connect(m_library.data(), &LibraryProvider::changed, this, &LetterboxdCardModel::libraryStateChanged);
    emit wiringChanged();
    // Import flags and watchlist count come from the library, so swapping it must announce them
    // along with the wiring.
    emit libraryStateChanged();
}

QObject *LetterboxdCardModel::textsObject() const {
    return m_texts.data();
}

void LetterboxdCardModel::setTextsObject(QObject *texts) {
    if (rebindTo(m_texts, texts, this))
        emit wiringChanged();
}

// Falls back to the English table while no texts object is set.
AppLocalizations LetterboxdCardModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

// A disposed library reads the same as none; importing() and watchlistCount() follow the same
// rule.
bool LetterboxdCardModel::hasImport() const {
    return m_library && !m_library->isDisposed() && m_library->trackers().letterboxdImport().hasImport();
}

bool LetterboxdCardModel::importing() const {
    return m_library && !m_library->isDisposed() && m_library->trackers().letterboxdImport().inFlight();
}

int LetterboxdCardModel::watchlistCount() const {
    if (!m_library || m_library->isDisposed())
        return 0;
    return int(m_library->state().letterboxdWatchlist.size());
}

QString LetterboxdCardModel::watchlistCountText() const {
    return table().letterboxdWatchlistCount(QString::number(watchlistCount()));
}

void LetterboxdCardModel::setStatus(std::optional<QString> status) {
    m_status = std::move(status);
    emit statusChanged();
}

void LetterboxdCardModel::importExport() {
    detach(importTask(), kLetterboxdCardTag);
}

QCoro::Task<> LetterboxdCardModel::importTask() {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    // Copied before the wait: the flag must outlive this model for the check after it to be valid.
    const std::shared_ptr<bool> alive = m_alive;
    setStatus(table().importing());
    auto importing = library->trackers().letterboxdImport().importExport();
    const LetterboxdImportResult result = co_await importing;
    if (!*alive)
        co_return;
    // Fetched again because the language may have changed during the wait.
    const AppLocalizations t = table();
    // Cancelling is tested first, so it shows neither a summary nor a failure. With no error, 12
    // watchlist and 340 watched entries fill the summary as "12" and "340".
    if (result.cancelled)
        setStatus(t.cancelled());
    else if (!result.error)
        setStatus(t.letterboxdImportSummary(QString::number(result.watchlistCount), QString::number(result.watchedCount)));
    else
        setStatus(t.letterboxdImportFailed());
    emit libraryStateChanged();
}

void LetterboxdCardModel::clearImport() {
    detach(clearTask(), kLetterboxdCardTag);
}

QCoro::Task<> LetterboxdCardModel::clearTask() {
    // Clearing is refused while an import is in flight, and the status stays as it was.
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed() || importing())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    {
        auto running = library->trackers().letterboxdImport().clearImport();
        co_await running;
    }
    if (!*alive)
        co_return;
    setStatus(table().letterboxdCleared());
    emit libraryStateChanged();
}

// Does nothing when the settings services supply no browser; openApiPage() behaves alike.
void LetterboxdCardModel::openExportPage() {
    if (ExternalBrowser *browser = settingsServices().browser)
        browser->open(exportPage());
}

void LetterboxdCardModel::openApiPage() {
    if (ExternalBrowser *browser = settingsServices().browser)
        browser->open(apiPage());
}

} // namespace kivo
