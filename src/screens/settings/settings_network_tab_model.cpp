/*
 * Holds an editable copy of the proxy settings, derives the labels, hints and preset selection
 * from it, and saves and probes it on request. load() fills the form from the first live library;
 * the setters then change local fields and emit formChanged. saveTask() checks the form, stores it
 * and tests the connection, reporting each stage through setStatus(). While no such status is set,
 * the status line follows the library's runtime failure. The save is a coroutine that can outlast
 * the tab, so it checks a shared alive flag after each wait before touching a member.
 */
#include "screens/settings/settings_network_tab_model.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library_provider.h"
#include "screens/settings/settings_services.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/proxy_errors.h"
#include "services/network/proxy_probe.h"
#include "services/platform/external_player.h"
#include "widgets/assign_field.h"

namespace kivo {

namespace {

const QString kNetworkTabTag = QStringLiteral("settings");

// These keys connect the QML rows, routes() and routeFlag(). A new key needs a branch in
// routeFlag() and a text pair in routeRows().
const QString kNetworkTabRouteIptv = QStringLiteral("routeIptv");
const QString kNetworkTabRouteCatalogs = QStringLiteral("routeCatalogs");
const QString kNetworkTabRouteMetadata = QStringLiteral("routeMetadata");
const QString kNetworkTabRouteMediaServers = QStringLiteral("routeMediaServers");
const QString kNetworkTabRouteTorrents = QStringLiteral("routeTorrents");
const QString kNetworkTabRouteDownloads = QStringLiteral("routeDownloads");
const QString kNetworkTabDirectFallback = QStringLiteral("allowDirectFallback");

// The usual port of each proxy type: shown as the port hint, swapped when the type changes, and
// used on save when the port field holds no number.
constexpr int kNetworkTabSocksPort = 1080;
constexpr int kNetworkTabHttpPort = 8080;

int networkTabDefaultPort(ProxyType type) {
    return type == ProxyType::socks5 ? kNetworkTabSocksPort : kNetworkTabHttpPort;
}

// The trimmed field as a whole number, or none.
std::optional<int> networkTabWholeNumber(const QString &text) {
    // toInt() accepts the text only as a whole: " 8080 " gives 8080, while "80a" and an empty
    // field give none.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

QString networkTabPresetTitle(const ProxyPreset &preset, const AppLocalizations &t) {
    return preset.id == ProxyPresetId::custom ? t.proxyPresetCustom() : preset.label;
}

// A service preset shows the SOCKS5 label and its host, in line with applyPreset(), which sets
// services to SOCKS5.
QString networkTabPresetSubtitle(const ProxyPreset &preset, const AppLocalizations &t) {
    return preset.id == ProxyPresetId::custom
               ? t.proxyPresetCustomHelp()
               : t.proxyTypeSocks5() + QStringLiteral(" \u00b7 ") + preset.host;
}

} // namespace

// The order is that of the rows on the page, and routeRows() pairs its texts with it by position.
const QStringList &SettingsNetworkTabModel::routeKeys() {
    static const QStringList keys{kNetworkTabRouteIptv,     kNetworkTabRouteCatalogs,
                                  kNetworkTabRouteMetadata, kNetworkTabRouteMediaServers,
                                  kNetworkTabRouteTorrents, kNetworkTabRouteDownloads,
                                  kNetworkTabDirectFallback};
    return keys;
}

SettingsNetworkTabModel::SettingsNetworkTabModel(QObject *parent) : QObject(parent) {}

// The flag lives on the heap and is shared with a running saveTask(), so that task can still read
// it after this object is gone.
SettingsNetworkTabModel::~SettingsNetworkTabModel() {
    *m_alive = false;
}

QObject *SettingsNetworkTabModel::libraryObject() const {
    return m_library.data();
}

void SettingsNetworkTabModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        // The runtime failure shows while the page has no status of its own.
        connect(m_library.data(), &LibraryProvider::changed, this, &SettingsNetworkTabModel::statusChanged);
        // Filling the form comes before the signals below, so QML reads the loaded values when it
        // reacts to the new library.
        load();
    }
    emit wiringChanged();
    emit statusChanged();
}

QObject *SettingsNetworkTabModel::textsObject() const {
    return m_texts.data();
}

void SettingsNetworkTabModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            // The rows, the form labels and the runtime failure text are all translated, and each
            // group has its own notify signal.
            emit textsChanged();
            emit formChanged();
            emit statusChanged();
        });
    emit wiringChanged();
    emit textsChanged();
    emit formChanged();
    emit statusChanged();
}

AppLocalizations SettingsNetworkTabModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

bool SettingsNetworkTabModel::tvShell() {
    return TvPlatform::isTvShell();
}

// The form takes the library's settings once, when the page first shows.
void SettingsNetworkTabModel::load() {
    // The flag is set only once a live library was there to read. After that, binding another
    // library does not overwrite what the user typed.
    if (m_loaded || !m_library || m_library->isDisposed())
        return;
    m_loaded = true;
    const ProxySettings &s = m_library->networkSettings().proxy();
    m_enabled = s.enabled;
    m_type = s.type;
    m_host = s.host;
    m_port = QString::number(s.port);
    m_username = s.username;
    m_password = s.password;
    // Keeps the complete settings, not just the route flags, because currentSettings() starts from
    // them.
    m_routes = s;
    // The preset is worked out from the host; the form does not read one from the settings.
    m_preset = ProxyPreset::matchHost(m_host).id;
    emit formChanged();
}

void SettingsNetworkTabModel::setEnabled(bool on) {
    if (assignField(m_enabled, on))
        emit formChanged();
}

void SettingsNetworkTabModel::setTypeIndex(int index) {
    // Index 1 is SOCKS5 and every other index counts as HTTP.
    const ProxyType type = index == 1 ? ProxyType::socks5 : ProxyType::http;
    m_type = type;
    // Choosing a type by hand leaves the service preset, even when the host still belongs to it;
    // the next edit of the host matches it again.
    m_preset = ProxyPresetId::custom;
    const std::optional<int> port = networkTabWholeNumber(m_port);
    // The port follows the type only when it is unreadable or still the other type's default.
    // Going to SOCKS5 turns 8080 into 1080, while a custom 3128 stays.
    if (type == ProxyType::socks5 && (!port || *port == kNetworkTabHttpPort))
        m_port = QString::number(kNetworkTabSocksPort);
    else if (type == ProxyType::http && (!port || *port == kNetworkTabSocksPort))
        m_port = QString::number(kNetworkTabHttpPort);
    emit formChanged();
}

void SettingsNetworkTabModel::setHost(const QString &host) {
    if (host == m_host)
        return;
    m_host = host;
    m_preset = ProxyPreset::matchHost(host).id;
    emit formChanged();
}

void SettingsNetworkTabModel::setPort(const QString &port) {
    if (assignField(m_port, port))
        emit formChanged();
}

void SettingsNetworkTabModel::setUsername(const QString &username) {
    if (assignField(m_username, username))
        emit formChanged();
}

void SettingsNetworkTabModel::setPassword(const QString &password) {
    if (assignField(m_password, password))
        emit formChanged();
}

// Returns a pointer into the given settings, valid as long as they live, or null for an unknown
// key.
bool *SettingsNetworkTabModel::routeFlag(ProxySettings &routes, const QString &key) {
    if (key == kNetworkTabRouteIptv)
        return &routes.routeIptv;
    if (key == kNetworkTabRouteCatalogs)
        return &routes.routeCatalogs;
    if (key == kNetworkTabRouteMetadata)
        return &routes.routeMetadata;
    if (key == kNetworkTabRouteMediaServers)
        return &routes.routeMediaServers;
    if (key == kNetworkTabRouteTorrents)
        return &routes.routeTorrents;
    if (key == kNetworkTabRouteDownloads)
        return &routes.routeDownloads;
    if (key == kNetworkTabDirectFallback)
        return &routes.allowDirectFallback;
    return nullptr;
}

void SettingsNetworkTabModel::setRoute(const QString &key, bool on) {
    // An unknown key from QML is ignored without a signal.
    bool *flag = routeFlag(m_routes, key);
    if (flag && assignField(*flag, on))
        emit formChanged();
}

QVariantMap SettingsNetworkTabModel::routes() const {
    // routeFlag() needs settings it may change, so this const getter works on a copy.
    ProxySettings routes = m_routes;
    QVariantMap out;
    // The pointer is used without a null check, which holds as long as routeFlag() knows each key
    // in routeKeys().
    for (const QString &key : routeKeys())
        out.insert(key, *routeFlag(routes, key));
    return out;
}

QVariantList SettingsNetworkTabModel::routeRows() const {
    const AppLocalizations t = table();
    // One pair per entry of routeKeys(), in the same order. The loop below indexes both lists, so
    // a missing pair would read past the end and a swapped one would label the wrong switch.
    const QList<std::pair<QString, QString>> texts{
        {t.proxyRouteIptv(), t.proxyRouteIptvSubtitle()},
        {t.proxyRouteCatalogs(), t.proxyRouteCatalogsSubtitle()},
        {t.proxyRouteMetadata(), t.proxyRouteMetadataSubtitle()},
        {t.proxyRouteMediaServers(), t.proxyRouteMediaServersSubtitle()},
        {t.proxyRouteTorrents(), t.proxyRouteTorrentsSubtitle()},
        {t.proxyRouteDownloads(), t.proxyRouteDownloadsSubtitle()},
        {t.proxyAllowDirectFallback(), t.proxyAllowDirectFallbackSubtitle()},
    };
    QVariantList out;
    for (int i = 0; i < routeKeys().size(); ++i)
        out.append(QVariantMap{{QStringLiteral("key"), routeKeys().at(i)},
                               {QStringLiteral("title"), texts.at(i).first},
                               {QStringLiteral("subtitle"), texts.at(i).second}});
    return out;
}

// Finds the row by id in the list that presetRows() also walks, so the index fits those rows. An
// id that is not found selects row 0.
int SettingsNetworkTabModel::selectedPreset() const {
    const QList<ProxyPreset> &all = ProxyPreset::all();
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i).id == m_preset)
            return i;
    return 0;
}

QVariantList SettingsNetworkTabModel::presetRows() const {
    const AppLocalizations t = table();
    QVariantList out;
    for (const ProxyPreset &p : ProxyPreset::all())
        out.append(QVariantMap{{QStringLiteral("title"), networkTabPresetTitle(p, t)},
                               {QStringLiteral("subtitle"), networkTabPresetSubtitle(p, t)},
                               {QStringLiteral("expandable"), p.credentialsUrl.has_value()}});
    return out;
}

// A service preset has its own hint whatever the type. A custom proxy has one for SOCKS5 only and
// an empty string for HTTP.
QString SettingsNetworkTabModel::credentialsHint() const {
    const AppLocalizations t = table();
    switch (m_preset) {
    case ProxyPresetId::custom:
        return m_type == ProxyType::socks5 ? t.proxyServiceCredentialsHint() : QString();
    case ProxyPresetId::nordVpn:
        return t.proxyPresetNordVpnCredentials();
    case ProxyPresetId::pia:
        return t.proxyPresetPiaCredentials();
    case ProxyPresetId::torGuard:
        return t.proxyPresetTorGuardCredentials();
    case ProxyPresetId::privateVpn:
        return t.proxyPresetPrivateVpnCredentials();
    }
    return {};
}

QString SettingsNetworkTabModel::enabledSubtitle() const {
    const AppLocalizations t = table();
    if (!m_enabled)
        return t.off();
    // A host of blanks counts as missing, so the summary asks for a host instead of showing an
    // empty name.
    const QString host = m_host.trimmed();
    return t.proxyEnabledSummary(m_type == ProxyType::socks5 ? t.proxyTypeSocks5() : t.proxyTypeHttp(),
                                 host.isEmpty() ? t.setHost() : host);
}

QString SettingsNetworkTabModel::hostHint() const {
    // With a service selected the hint is that service's own host; otherwise it is a sample name
    // for the type.
    if (m_preset != ProxyPresetId::custom)
        return ProxyPreset::byId(m_preset).host;
    return m_type == ProxyType::socks5 ? QStringLiteral("socks-host") : QStringLiteral("proxy-host");
}

QString SettingsNetworkTabModel::portHint() const {
    return QString::number(networkTabDefaultPort(m_type));
}

QString SettingsNetworkTabModel::usernameLabel() const {
    const AppLocalizations t = table();
    return m_type == ProxyType::socks5 ? t.username() : t.usernameOptional();
}

QString SettingsNetworkTabModel::passwordLabel() const {
    const AppLocalizations t = table();
    return m_type == ProxyType::socks5 ? t.password() : t.passwordOptional();
}

// Picks the most specific message: a refused login needs no detail, a known host is named, and the
// rest shows the detail alone.
std::optional<QString> SettingsNetworkTabModel::runtimeProxyStatus(const std::optional<QString> &detail,
                                                                   const QString &host, bool isAuth,
                                                                   const AppLocalizations &t) {
    if (!detail)
        return std::nullopt;
    if (isAuth)
        return t.proxyTestAuthFailed();
    // The detail is raw failure text, so it passes the log redactor before it reaches the screen.
    const QString shown = LogRedactor::instance().redact(*detail);
    const QString trimmed = host.trimmed();
    if (!trimmed.isEmpty())
        return t.proxyRuntimeFailed(trimmed, shown);
    return t.proxyTestFailed(shown);
}

QString SettingsNetworkTabModel::statusText() const {
    // The page's own status wins over the runtime failure, even when it reports success.
    if (m_status)
        return *m_status;
    if (!m_library || m_library->isDisposed())
        return {};
    const LibrarySettingsState &state = m_library->settings().state();
    return runtimeProxyStatus(state.proxyFailureMessage, state.proxyFailureHost.value_or(QString()),
                              state.proxyFailureIsAuth, table())
        .value_or(QString());
}

bool SettingsNetworkTabModel::statusError() const {
    // A runtime failure has no flag of its own: any text from it counts as an error.
    return m_status ? m_statusError : !statusText().isEmpty();
}

// Passing no text hands the status line back to the library's runtime failure. The signal also
// announces saving, so m_saving has to be set before this call.
void SettingsNetworkTabModel::setStatus(std::optional<QString> text, bool error) {
    m_status = std::move(text);
    m_statusError = error;
    emit statusChanged();
}

void SettingsNetworkTabModel::applyPreset(int index) {
    const QList<ProxyPreset> &all = ProxyPreset::all();
    if (index < 0 || index >= all.size())
        return;
    const ProxyPreset &preset = all.at(index);
    m_preset = preset.id;
    // The custom preset only moves the selection and leaves type, host and port as they are.
    if (preset.id != ProxyPresetId::custom) {
        m_type = ProxyType::socks5;
        m_host = preset.host;
        m_port = QString::number(preset.port);
        // The host edit finds the same preset again.
        m_preset = ProxyPreset::matchHost(m_host).id;
    }
    emit formChanged();
}

void SettingsNetworkTabModel::openCredentials(int index) {
    const QList<ProxyPreset> &all = ProxyPreset::all();
    if (index < 0 || index >= all.size() || !all.at(index).credentialsUrl)
        return;
    const QString address = *all.at(index).credentialsUrl;
    // An address the browser helper cannot open is dropped before either opener sees it.
    if (!ExternalBrowser::canOpen(address))
        return;
    if (m_openUrl) {
        m_openUrl(address);
        return;
    }
    // The services may have no browser, in which case nothing opens.
    if (ExternalBrowser *browser = settingsServices().browser)
        browser->open(address);
}

// Starts from the loaded settings, so the route flags and any field the form does not show are
// kept. Host and username are trimmed; the password is taken as typed, since blanks may belong to
// it.
ProxySettings SettingsNetworkTabModel::currentSettings(int port) const {
    ProxySettings s = m_routes;
    s.enabled = m_enabled;
    s.type = m_type;
    s.host = m_host.trimmed();
    s.port = port;
    s.username = m_username.trimmed();
    s.password = m_password;
    return s;
}

void SettingsNetworkTabModel::save() {
    detach(saveTask(), kNetworkTabTag);
}

QCoro::Task<> SettingsNetworkTabModel::saveTask() {
    // A second Save during a running one is ignored, so two saves from this page do not overlap.
    if (m_saving)
        co_return;
    const AppLocalizations t = table();
    const std::optional<int> typed = networkTabWholeNumber(m_port);
    // A port that is not a number becomes the type's default: an empty field with SOCKS5 saves
    // 1080. A number such as 70000 is kept and refused by the range check below.
    const ProxySettings settings = currentSettings(typed.value_or(networkTabDefaultPort(m_type)));
    // Both checks apply to an enabled proxy only, so a half-filled form can still be saved while
    // switched off.
    if (settings.enabled && ProxySettings::isPlaceholderHost(settings.host)) {
        setStatus(t.proxySaveFailed(QStringLiteral(
                      "Use a real proxy host \u2014 example.com is only a hint, not a server")),
                  true);
        co_return;
    }
    // An enabled proxy without a host or with a port out of range would be
    // stored inactive while traffic goes direct: refuse it instead.
    if (settings.enabled && (settings.host.isEmpty() || settings.port < 1 || settings.port > 65535)) {
        setStatus(t.proxySaveFailed(t.proxyNeedsHostAndPort()), true);
        co_return;
    }
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    // A local copy keeps the flag alive in the coroutine, where m_alive itself would be gone with
    // the model.
    const std::shared_ptr<bool> alive = m_alive;
    // Set before setStatus(), whose signal makes QML read saving again.
    m_saving = true;
    setStatus(t.proxyTesting(), false);
    std::optional<QString> failure;
    try {
        co_await library->settings().saveProxySettings(settings);
        // This comes first after the wait: with the tab gone, even clearing m_saving would write
        // to a destroyed object.
        if (!*alive)
            co_return;
        // The library can go away during the wait while the tab stays. Saving then ends and the
        // testing text is cleared.
        if (!library || library->isDisposed()) {
            m_saving = false;
            setStatus(std::nullopt, false);
            co_return;
        }
        // Settings that are not active have nothing to probe, so the save ends here with the label
        // of what the library now holds.
        if (!settings.isActive()) {
            m_saving = false;
            setStatus(t.proxySavedStatus(library->networkSettings().proxy().displayLabel()), false);
            co_return;
        }
        setStatus(t.proxyTesting(), false);
        // The settings are already stored at this point, so a failed test reports an error but
        // does not undo the save.
        const ProxyProbeResult result = co_await library->settings().testProxyConnection(settings);
        if (!*alive)
            co_return;
        m_saving = false;
        // A refused login is checked before the general failure, because it has its own text and
        // needs no detail.
        if (result.passed())
            setStatus(t.proxyTestOk(settings.displayLabel()), false);
        else if (result.authFailure)
            setStatus(t.proxyTestAuthFailed(), true);
        else
            setStatus(t.proxyTestFailed(LogRedactor::instance().redact(result.message.value_or(QString()))),
                      true);
        co_return;
    } catch (const std::exception &e) {
        // Only the text is kept here; the status is set below, after the alive check both handlers
        // share.
        failure = LogRedactor::instance().redact(describeProxyError(e));
    } catch (...) {
        // Something other than a std::exception carries no message to read, so the detail stays
        // empty.
        failure = QString();
    }
    // An exception can arrive after the tab closed as well, so this path needs the same check as
    // the normal ones.
    if (!*alive)
        co_return;
    m_saving = false;
    setStatus(t.proxySaveFailed(failure.value_or(QString())), true);
}

} // namespace kivo
