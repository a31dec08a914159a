/*
 * Feeds the settings list to QML and turns a chosen row into a route push. QML hands in the router
 * and the texts as plain objects, which the setters cast and keep in guarded pointers that turn
 * null when the object dies. destinations() builds its rows anew from the current texts on each
 * read, and a change of texts reaches QML as destinationsChanged. Until the texts are set the list
 * is empty, and until the router is set open() does nothing.
 */
#include "screens/settings/settings_screen_model.h"

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "theme/adaptive_layout.h"

namespace kivo {

QList<SettingsDestination> settingsDestinations(const AppLocalizations &t) {
    // The fields are positional: icon, path, subtitle, then title. Both texts are strings, so
    // swapping them would still compile.
    return {
        {QStringLiteral("tune"), QStringLiteral("/settings/general"), t.settingsGeneralSubtitle(),
         t.settingsGeneral()},
        {QStringLiteral("palette"), QStringLiteral("/settings/appearance"), t.settingsAppearanceSubtitle(),
         t.settingsAppearance()},
        {QStringLiteral("shield"), QStringLiteral("/settings/parental"), t.settingsParentalSubtitle(),
         t.parentalControls()},
        {QStringLiteral("group"), QStringLiteral("/settings/profiles"), t.settingsProfilesSubtitle(),
         t.settingsProfiles()},
        {QStringLiteral("hub"), QStringLiteral("/settings/integrations"), t.settingsIntegrationsSubtitle(),
         t.settingsIntegrations()},
        {QStringLiteral("play_circle"), QStringLiteral("/settings/playback"), t.settingsPlaybackSubtitle(),
         t.settingsPlayback()},
        {QStringLiteral("lan"), QStringLiteral("/settings/network"), t.settingsNetworkSubtitle(),
         t.settingsNetwork()},
        {QStringLiteral("sports_soccer"), QStringLiteral("/settings/sports"), t.sportsSettingsSubtitle(),
         t.sportsSettingsTitle()},
        {QStringLiteral("bug_report"), QStringLiteral("/settings/diagnostics"), t.settingsDiagnosticsSubtitle(),
         t.settingsDiagnostics()},
    };
}

SettingsScreenModel::SettingsScreenModel(QObject *parent) : QObject(parent) {}

QObject *SettingsScreenModel::routerObject() const {
    return m_router.data();
}

void SettingsScreenModel::setRouterObject(QObject *router) {
    // An object of another type becomes null here, which open() treats like no router.
    m_router = qobject_cast<KivoRouter *>(router);
    emit wiringChanged();
}

QObject *SettingsScreenModel::textsObject() const {
    return m_texts.data();
}

void SettingsScreenModel::setTextsObject(QObject *texts) {
    // The old link goes first: a replaced texts object would otherwise keep triggering rebuilds,
    // and setting the same one twice would signal twice per change.
    if (m_textsConnection)
        disconnect(m_textsConnection);
    m_texts = qobject_cast<Texts *>(texts);
    if (m_texts)
        m_textsConnection =
            connect(m_texts, &Texts::currentChanged, this, &SettingsScreenModel::destinationsChanged);
    emit wiringChanged();
    // Sent even when the cast gave null, so that rows already shown are cleared.
    emit destinationsChanged();
}

QVariantList SettingsScreenModel::destinations() const {
    QVariantList out;
    if (!m_texts)
        return out;
    const auto list = settingsDestinations(m_texts->table());
    // The index decides the autofocus: only row 0, the general settings, gets true.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const SettingsDestination &d = list[i];
        out << QVariantMap{{QStringLiteral("icon"), d.icon},
                           {QStringLiteral("path"), d.path},
                           {QStringLiteral("title"), d.title},
                           {QStringLiteral("subtitle"), d.subtitle},
                           {QStringLiteral("autofocus"), i == 0}};
    }
    return out;
}

bool SettingsScreenModel::tvShell() const {
    return TvPlatform::isTvShell();
}

QVariantMap SettingsScreenModel::pagePadding() const {
    const EdgeInsets p = AppLayout::pagePadding();
    return {{QStringLiteral("left"), p.left},
            {QStringLiteral("top"), p.top},
            {QStringLiteral("right"), p.right},
            {QStringLiteral("bottom"), p.bottom}};
}

void SettingsScreenModel::open(const QString &path) {
    if (m_router)
        m_router->push(path);
}

} // namespace kivo
