/*
 * Turns the state of the app's services into titles, subtitles and rows for the general settings
 * tab, and carries the user's actions back to them. Services arrive as one bundle at construction,
 * and any of them may be absent, so the methods check before use. Changes in texts, locale and
 * updates are forwarded as changed(), while library changes first pass a filter on the counts
 * shown. Actions that wait run as detached coroutines, which must confirm that the model still
 * exists before reading its members again.
 */
#include "screens/settings/settings_general_tab_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/texts.h"
#include "providers/library/history/library_history.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "platform/tv_platform.h"
#include "providers/locale_controller.h"
#include "screens/settings/update_dialog.h"
#include "services/diagnostics/kivo_log.h"
#include "services/platform/desktop_tray_service.h"
#include "services/platform/external_player.h"
#include "services/update/update_provider.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"

#include <QUrl>

namespace kivo {

namespace {

SettingsServicesSource &servicesSource() {
    static SettingsServicesSource source;
    return source;
}

// A list that was never set counts as empty.
template <typename T> std::size_t sizeOf(const std::shared_ptr<const std::vector<T>> &list) {
    return list ? list->size() : 0;
}

// The history as its readers see it: at most 200 entries.
constexpr std::size_t kRecentHistoryLimit = 200;

} // namespace

// Takes effect for bundles requested afterwards; models already built keep theirs.
void setSettingsServices(SettingsServicesSource source) {
    servicesSource() = std::move(source);
}

// Calls the source anew each time. Without a source the bundle is default-constructed, and a model
// built on it shows its fallbacks.
SettingsServices settingsServices() {
    return servicesSource() ? servicesSource()() : SettingsServices{};
}

// Fixes the order of the picker rows and also serves as the list of codes runLanguagePicker()
// accepts. A language added here appears in both pickers.
const QStringList &SettingsGeneralTabModel::languageOrder() {
    static const QStringList order{"en", "ar", "de", "es", "fr", "hi", "id", "it", "ja", "ko",
                                   "nl", "pl", "pt", "ru", "sv", "tr", "uk", "vi", "zh"};
    return order;
}

SettingsGeneralTabModel::SettingsGeneralTabModel(QObject *parent)
    : SettingsGeneralTabModel(settingsServices(), parent) {}

SettingsGeneralTabModel::SettingsGeneralTabModel(SettingsServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {
    // wire() connects no signal of the tray, so this copy moves through closeToTrayImmediate() and
    // runCloseToTray() instead.
    m_closeToTray = m_services.tray && m_services.tray->closeToTray();
    wire();
}

SettingsGeneralTabModel::~SettingsGeneralTabModel() {
    *m_alive = false;
}

void SettingsGeneralTabModel::wire() {
    if (m_services.texts)
        connect(m_services.texts, &Texts::currentChanged, this, &SettingsGeneralTabModel::changed);
    if (m_services.locale)
        connect(m_services.locale, &LocaleController::changed, this, &SettingsGeneralTabModel::changed);
    if (m_services.updates)
        connect(m_services.updates, &UpdateProvider::changed, this, &SettingsGeneralTabModel::changed);
    if (m_services.library) {
        // Taken before connecting, so the first library signal is compared with the present state
        // and not with an unset stamp.
        m_libraryStamp = libraryStamp();
        connect(m_services.library, &LibraryProvider::changed, this, &SettingsGeneralTabModel::onLibraryChanged);
    }
}

// Folds the counts behind the tab's library texts into one number, so that library signals which
// alter none of them can be ignored. A new text based on another count needs that count added
// here, or it won't refresh.
std::uint64_t SettingsGeneralTabModel::libraryStamp() const {
    LibraryProvider *library = m_services.library;
    // A disposed library must not be read; it gets the fixed stamp 0, as a missing one does.
    if (!library || library->isDisposed())
        return 0;
    const std::uint64_t counts[] = {sizeOf(library->watchlist),
                                    std::uint64_t(library->live().pins().favoriteChannels().size()),
                                    std::min(sizeOf(library->historyList), kRecentHistoryLimit),
                                    sizeOf(library->localMedia),
                                    sizeOf(library->catalog),
                                    sizeOf(library->sources().list())};
    std::uint64_t h = 1469598103934665603ull;
    // Each step multiplies after mixing in a count, so the position of a count matters as well as
    // its value. Local media and catalog are separate entries for that reason: a title moving from
    // one to the other alters the stamp although their sum stays put.
    for (std::uint64_t c : counts)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

void SettingsGeneralTabModel::onLibraryChanged() {
    const std::uint64_t stamp = libraryStamp();
    if (stamp == m_libraryStamp)
        return;
    // Stored before the signal, so a listener that causes another library change is compared with
    // the new state.
    m_libraryStamp = stamp;
    emit changed();
}

QString SettingsGeneralTabModel::appLanguageSubtitle() const {
    if (!m_services.texts)
        return {};
    // No value means the user has chosen no language and the system's is followed; a missing
    // locale service is treated the same way.
    const std::optional<QString> locale = m_services.locale ? m_services.locale->locale() : std::nullopt;
    if (!locale)
        return m_services.texts->table().systemDefault();
    return LocaleController::nativeName(*locale);
}

QString SettingsGeneralTabModel::contentLanguagesSubtitle() const {
    if (!m_services.texts)
        return {};
    const AppLocalizations t = m_services.texts->table();
    const QStringList codes =
        m_services.locale ? m_services.locale->preferredContentLocalesOverride() : QStringList();
    // An empty override means the device's languages apply. One code is shown by its own name, and
    // two or more only as a number.
    if (codes.isEmpty())
        return t.preferredContentLanguagesFollowDevice();
    if (codes.size() == 1)
        return LocaleController::nativeNameForCode(codes.first());
    return t.preferredContentLanguagesCount(int(codes.size()));
}

QObject *SettingsGeneralTabModel::textsObject() const {
    return m_services.texts.data();
}

bool SettingsGeneralTabModel::tvShell() const {
    return TvPlatform::isTvShell();
}

bool SettingsGeneralTabModel::contentFollowsDevice() const {
    // Without a locale service there can be no override, so the answer is true.
    return !m_services.locale || m_services.locale->preferredContentLocalesOverride().isEmpty();
}

QVariantList SettingsGeneralTabModel::uiLanguageRows() const {
    const std::optional<QString> locale = m_services.locale ? m_services.locale->locale() : std::nullopt;
    // Deprecated codes ("in", "iw") name their current language.
    const QString current = locale ? LocaleController::normalizeContentCodes({*locale}).value(0) : QString();
    QVariantList rows;
    // "system" is a marker rather than a language code; runLanguagePicker() turns it back into an
    // unset locale.
    rows << QVariantMap{{"code", "system"},
                        {"name", m_services.texts ? m_services.texts->table().systemDefault() : QString()},
                        {"selected", !locale}};
    for (const QString &code : languageOrder())
        rows << QVariantMap{{"code", code},
                            {"name", LocaleController::nativeNameForCode(code)},
                            {"selected", locale && current == code}};
    return rows;
}

// Several rows can be selected at once. With no override none is, and contentFollowsDevice() tells
// the view that the device decides.
QVariantList SettingsGeneralTabModel::contentLanguageRows() const {
    const QStringList chosen =
        m_services.locale ? m_services.locale->preferredContentLocalesOverride() : QStringList();
    QVariantList rows;
    for (const QString &code : languageOrder())
        rows << QVariantMap{{"code", code},
                            {"name", LocaleController::nativeNameForCode(code)},
                            {"selected", chosen.contains(code)}};
    return rows;
}

QString SettingsGeneralTabModel::myListTitle() const {
    // Without a library the title is empty, whereas historyTitle() and the library counts show
    // zero.
    if (!m_services.texts || !m_services.library || m_services.library->isDisposed())
        return {};
    return m_services.texts->table().myListCountFavorites(
        int(sizeOf(m_services.library->watchlist)), int(m_services.library->live().pins().favoriteChannels().size()));
}

QString SettingsGeneralTabModel::historyTitle() const {
    if (!m_services.texts)
        return {};
    // A history of 350 entries is reported as 200, and a missing or disposed library as 0.
    const std::size_t n = m_services.library && !m_services.library->isDisposed()
                              ? std::min(sizeOf(m_services.library->historyList), kRecentHistoryLimit)
                              : 0;
    return m_services.texts->table().watchedTitlesCount(int(n));
}

bool SettingsGeneralTabModel::historyEmpty() const {
    return !m_services.library || m_services.library->isDisposed() ||
           sizeOf(m_services.library->historyList) == 0;
}

QString SettingsGeneralTabModel::updateSummary() const {
    // Checked before the texts because this sentence is fixed and needs no translation table.
    if (m_services.updates && m_services.updates->channel() == UpdateChannel::dev)
        return QStringLiteral("The dev channel checks the dev manifest on updates.kivo.app; it does not "
                              "affect the stable channel.");
    return m_services.texts ? m_services.texts->table().windowsUpdateSummary() : QString();
}

QString SettingsGeneralTabModel::updateSubtitle() const {
    if (!m_services.texts)
        return {};
    const AppLocalizations t = m_services.texts->table();
    if (!m_services.updates)
        return t.tapToCheckForUpdates();
    UpdateProvider &u = *m_services.updates;
    // Has no default case, so compilers that check enum switches can point out a status added
    // later. The empty return below covers values outside the enum.
    switch (u.status()) {
    case UpdateStatus::idle:
        return t.tapToCheckForUpdates();
    case UpdateStatus::checking:
        return t.checkingForUpdates();
    case UpdateStatus::available:
        // The status and the update details are read separately, so missing details give an empty
        // version name instead of a dereference of nothing.
        return t.updateAvailableSubtitle(u.available() ? u.available()->versionName : QString());
    case UpdateStatus::upToDate:
        return t.onLatestBuild();
    case UpdateStatus::downloading:
        return t.downloadingEllipsis();
    case UpdateStatus::readyToInstall:
        return t.downloadReadyInstall();
    case UpdateStatus::installing:
        return t.installingEllipsis();
    case UpdateStatus::error:
        // The provider's own message wins; the general text is used only when it has none.
        return u.errorText().value_or(t.updateCheckFailed());
    }
    return {};
}

bool SettingsGeneralTabModel::updateChecking() const {
    return m_services.updates && m_services.updates->status() == UpdateStatus::checking;
}

QString SettingsGeneralTabModel::installLabel() const {
    // Empty unless an update is known, since the label needs its version name.
    if (!m_services.texts || !m_services.updates || !m_services.updates->available())
        return {};
    return m_services.texts->table().installVersion(m_services.updates->available()->versionName);
}

QString SettingsGeneralTabModel::versionTitle() const {
    if (!m_services.texts)
        return {};
    // The ellipsis stands in for the version when there is no update provider.
    return m_services.texts->table().versionLabel(m_services.updates ? m_services.updates->currentLabel()
                                                                     : QStringLiteral("…"));
}

QString SettingsGeneralTabModel::distributionSubtitle() const {
    if (!m_services.texts)
        return {};
    QString line = m_services.texts->table().distributionLabel(QStringLiteral("Windows"));
    if (m_services.updates && m_services.updates->channel() == UpdateChannel::dev)
        line += QStringLiteral(" · Dev");
    return line;
}

QString SettingsGeneralTabModel::websiteHost() const {
    return QUrl(kWebsite).host();
}

QString SettingsGeneralTabModel::libraryTitlesTitle() const {
    if (!m_services.texts)
        return {};
    const std::size_t n = m_services.library && !m_services.library->isDisposed()
                              ? sizeOf(m_services.library->localMedia) + sizeOf(m_services.library->catalog)
                              : 0;
    return m_services.texts->table().titlesInLibraryCount(int(n));
}

QString SettingsGeneralTabModel::sourcesSubtitle() const {
    if (!m_services.texts)
        return {};
    const std::size_t n = m_services.library && !m_services.library->isDisposed()
                              ? sizeOf(m_services.library->sources().list())
                              : 0;
    return m_services.texts->table().iptvSourcesCount(int(n));
}

// Emits nothing itself; the version title is refreshed through the provider's changed signal,
// connected in wire().
void SettingsGeneralTabModel::loadPackageInfo() {
    if (m_services.updates)
        m_services.updates->loadPackageInfo();
}

void SettingsGeneralTabModel::push(const QString &route) {
    if (m_services.router)
        m_services.router->push(route);
}

void SettingsGeneralTabModel::openLanguagePicker() {
    detach(runLanguagePicker(), QStringLiteral("settings"));
}

// Waits for the sheet, then applies the code it closed with. Closing without a result changes
// nothing.
QCoro::Task<> SettingsGeneralTabModel::runLanguagePicker() {
    if (!m_services.modals)
        co_return;
    // Expires when the model's m_alive is destroyed along with it, which lets the coroutine detect
    // this without touching `this`.
    std::weak_ptr<bool> alive = m_alive;
    AppModalOptions options;
    options.showDragHandle = true;
    auto shown = m_services.modals->show(QUrl(QStringLiteral("qrc:/qt/qml/Kivo/settings/LanguagePickerSheet.qml")),
                                         this, options);
    const std::optional<QVariant> result = co_await shown;
    // alive must come first: the short circuit keeps m_services from being read on a destroyed
    // model.
    if (alive.expired() || !result || !m_services.locale)
        co_return;
    const QString code = result->toString();
    if (code == QLatin1String("system")) {
        auto setting = m_services.locale->setLocale(std::nullopt);
        co_await setting;
    } else if (languageOrder().contains(code)) {
        auto setting = m_services.locale->setLocale(code);
        co_await setting;
    }
}

void SettingsGeneralTabModel::openContentLanguagePicker() {
    if (!m_services.modals)
        return;
    AppModalOptions options;
    options.showDragHandle = true;
    options.isScrollControlled = true;
    // The sheet's result isn't read, because toggleContentLanguage() and followDeviceLanguages()
    // write each choice straight to the locale service while it is open.
    detach(m_services.modals->show(
               QUrl(QStringLiteral("qrc:/qt/qml/Kivo/settings/ContentLanguagePickerSheet.qml")), this, options),
           QStringLiteral("settings"));
}

void SettingsGeneralTabModel::toggleContentLanguage(const QString &code) {
    if (m_services.locale)
        detach(m_services.locale->togglePreferredContentLocale(code), QStringLiteral("settings"));
}

void SettingsGeneralTabModel::followDeviceLanguages() {
    if (m_services.locale)
        detach(m_services.locale->setPreferredContentLocales({}), QStringLiteral("settings"));
}

void SettingsGeneralTabModel::confirmClearHistory() {
    detach(runClearHistory(), QStringLiteral("settings"));
}

QCoro::Task<> SettingsGeneralTabModel::runClearHistory() {
    if (!m_services.modals)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    auto shown = m_services.modals->show(
        QUrl(QStringLiteral("qrc:/qt/qml/Kivo/settings/ClearHistoryDialog.qml")), this, AppModalOptions{});
    const std::optional<QVariant> result = co_await shown;
    // Only a result that converts to true clears the history; dismissing the dialog or answering
    // false leaves it as it is.
    if (alive.expired() || !result || !result->toBool())
        co_return;
    // Looked up after the dialog closes, since the library may have been disposed or destroyed
    // while it was open.
    QPointer<LibraryProvider> library = m_services.library;
    if (!library || library->isDisposed())
        co_return;
    auto clearing = library->history().clearHistory();
    co_await clearing;
}

void SettingsGeneralTabModel::checkForUpdates() {
    detach(runUpdateCheck(), QStringLiteral("settings"));
}

// Ends in one of three ways: a message with the error, a message that the build is current, or the
// update dialog.
QCoro::Task<> SettingsGeneralTabModel::runUpdateCheck() {
    QPointer<UpdateProvider> updates = m_services.updates;
    if (!updates)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    std::optional<AppUpdateInfo> found;
    // Separate from found, which is empty both after a failure and when there is no update.
    std::optional<QString> failure;
    try {
        auto checking = updates->check({.ignoreSkipped = true, .manual = true});
        found = co_await checking;
    } catch (const std::exception &error) {
        failure = errorText(error);
    } catch (...) {
        // An exception of unknown type has no text to show, but the empty string still marks the
        // check as failed.
        failure = QString();
    }
    if (alive.expired() || !updates || !m_services.texts)
        co_return;
    const AppLocalizations t = m_services.texts->table();
    QPointer<AppScaffoldMessenger> messenger = m_services.messenger;
    // Must be tested before found, or a failed check would be announced as being on the latest
    // build.
    if (failure) {
        if (messenger) {
            // Removes messages still showing or queued, so the answer to this check appears
            // without waiting behind them.
            messenger->clearSnackBars();
            messenger->showText(t.updateCheckFailedWithError(*failure));
        }
        co_return;
    }
    if (!found) {
        if (messenger) {
            messenger->clearSnackBars();
            messenger->showText(t.onLatestKivoBuild());
        }
        co_return;
    }
    if (m_services.modals && m_services.texts) {
        auto dialog = showUpdateDialog(*m_services.modals, *updates, *m_services.texts, m_services.browser, true);
        co_await dialog;
    }
}

// Opens the same dialog that runUpdateCheck() ends with, but without running a check first.
void SettingsGeneralTabModel::openInstall() {
    if (!m_services.modals || !m_services.updates || !m_services.texts)
        return;
    detach(showUpdateDialog(*m_services.modals, *m_services.updates, *m_services.texts, m_services.browser, true),
           QStringLiteral("settings"));
}

// Changes only the displayed value, so the switch can move at once; commitCloseToTray() is what
// writes to the tray service.
void SettingsGeneralTabModel::closeToTrayImmediate(bool value) {
    if (m_closeToTray == value)
        return;
    m_closeToTray = value;
    emit changed();
}

void SettingsGeneralTabModel::commitCloseToTray(bool value) {
    detach(runCloseToTray(value), QStringLiteral("settings"));
}

// Writes the setting, then treats the tray's own value as the truth. If the switch was moved to
// true but the tray still reports false afterwards, the displayed value goes back to false and
// changed() is emitted. When both agree, no signal is sent.
QCoro::Task<> SettingsGeneralTabModel::runCloseToTray(bool value) {
    QPointer<DesktopTrayService> tray = m_services.tray;
    if (!tray)
        co_return;
    std::weak_ptr<bool> alive = m_alive;
    auto setting = tray->setCloseToTray(value);
    co_await setting;
    // The tray is checked through its own QPointer, since it can disappear during the wait
    // independently of the model.
    if (alive.expired() || !tray)
        co_return;
    if (tray->closeToTray() != m_closeToTray) {
        m_closeToTray = tray->closeToTray();
        emit changed();
    }
}

void SettingsGeneralTabModel::openAddress(const QString &address) {
    // The browser tries the system's way; nothing shows when it fails.
    if (m_services.browser)
        m_services.browser->open(address);
}

void SettingsGeneralTabModel::openWebsite() {
    openAddress(kWebsite);
}

void SettingsGeneralTabModel::openCommunity() {
    openAddress(kCommunity);
}

} // namespace kivo
