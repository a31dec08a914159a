/*
 * Presents the library's metadata settings to QML as chip labels, a selected index, help text and
 * warnings, and sends each choice back through the library's tracker accounts. Reads go through
 * settings(), which yields defaults while there is no live library, so the getters work before
 * wiring. A write copies the current settings with one field changed and emits nothing itself; the
 * page refreshes through the signals connected in setLibraryObject(). wiringChanged covers the
 * bound objects and the layout, pageChanged the values shown from them.
 */
#include "screens/settings/settings_integrations_tab_model.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "providers/library/library_state.h"
#include "providers/library/trackers/library_tracker_accounts.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_provider.h"
#include "widgets/assign_field.h"

#include <array>

namespace kivo {

namespace {

const QString kIntegrationsTabTag = QStringLiteral("settings");

// Maps a chip index to its provider, so index 2 is Trakt both here and in providerOptions(). The
// two lists and kOptionCount have to change together.
constexpr std::array kIntegrationsTabProviders{MetadataProviderId::off, MetadataProviderId::simkl,
                                               MetadataProviderId::trakt, MetadataProviderId::tmdb};

} // namespace

SettingsIntegrationsTabModel::SettingsIntegrationsTabModel(QObject *parent) : QObject(parent) {}

QObject *SettingsIntegrationsTabModel::libraryObject() const {
    return m_library.data();
}

void SettingsIntegrationsTabModel::setLibraryObject(QObject *library) {
    if (m_library)
        disconnect(&m_library->metadataSettings(), nullptr, this, nullptr);
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        // The TMDB key and the Trakt credentials notify through the library.
        connect(m_library.data(), &LibraryProvider::changed, this,
                &SettingsIntegrationsTabModel::pageChanged);
        // The metadata settings are a sender of their own, so their two signals are connected
        // besides the library's.
        const ProfileMetadataSettings *metadata = &m_library->metadataSettings();
        connect(metadata, &ProfileMetadataSettings::providerChanged, this,
                &SettingsIntegrationsTabModel::pageChanged);
        connect(metadata, &ProfileMetadataSettings::enrichMediaServersChanged, this,
                &SettingsIntegrationsTabModel::pageChanged);
    }
    // Both signals also go out when the library is cleared, which makes the page fall back to the
    // default settings.
    emit wiringChanged();
    emit pageChanged();
}

QObject *SettingsIntegrationsTabModel::textsObject() const {
    return m_texts.data();
}

void SettingsIntegrationsTabModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // Labels are built on each read, so a language change only has to make QML read them again.
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &SettingsIntegrationsTabModel::pageChanged);
    emit wiringChanged();
    emit pageChanged();
}

void SettingsIntegrationsTabModel::setDesktopUi(bool desktop) {
    m_desktopUi = desktop;
    emit wiringChanged();
}

AppLocalizations SettingsIntegrationsTabModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

// Returns a copy, so callers can derive changed settings from it without touching the library's
// own.
MetadataSettings SettingsIntegrationsTabModel::settings() const {
    return m_library && !m_library->isDisposed() ? m_library->metadataSettings().value() : MetadataSettings{};
}

QVariantList SettingsIntegrationsTabModel::providerOptions() const {
    const AppLocalizations t = table();
    return {QVariantMap{{QStringLiteral("label"), t.off()}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("SIMKL")}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("Trakt")}},
            QVariantMap{{QStringLiteral("label"), QStringLiteral("TMDB")}}};
}

// Trakt gives 2, for example. A provider that is not in the list selects the first chip, off.
int SettingsIntegrationsTabModel::providerIndex() const {
    const MetadataProviderId provider = settings().provider;
    for (int i = 0; i < kOptionCount; ++i)
        if (kIntegrationsTabProviders.at(std::size_t(i)) == provider)
            return i;
    return 0;
}

QString SettingsIntegrationsTabModel::providerHelp() const {
    const AppLocalizations t = table();
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added provider here.
    switch (settings().provider) {
    case MetadataProviderId::off:
        return t.useCatalogServerMetadataOnly();
    case MetadataProviderId::simkl:
        return t.simklMetadataHelp();
    case MetadataProviderId::trakt:
        return t.traktMetadataHelp();
    case MetadataProviderId::tmdb:
        return t.tmdbMetadataHelp();
    }
    return {};
}

bool SettingsIntegrationsTabModel::enrichMediaServers() const {
    return settings().enrichMediaServers;
}

// Takes plain values, so the rule can be checked without a library.
bool SettingsIntegrationsTabModel::tmdbWarningFor(MetadataProviderId provider, const QString &tmdbKey) {
    return provider == MetadataProviderId::tmdb && tmdbKey.trimmed().isEmpty();
}

bool SettingsIntegrationsTabModel::traktWarningFor(MetadataProviderId provider, bool traktConfigured) {
    return provider == MetadataProviderId::trakt && !traktConfigured;
}

bool SettingsIntegrationsTabModel::showTmdbWarning() const {
    // settings() copes with a missing library, but state() is read straight from it, so this check
    // has to come first.
    if (!m_library || m_library->isDisposed())
        return false;
    return tmdbWarningFor(settings().provider, m_library->state().tmdbCredentials.apiKey);
}

bool SettingsIntegrationsTabModel::showTraktWarning() const {
    if (!m_library || m_library->isDisposed())
        return false;
    return traktWarningFor(settings().provider, m_library->state().traktCredentials.isConfigured());
}

bool SettingsIntegrationsTabModel::desktopUi() const {
    // The process's layout is looked up even when an override is set, because value_or() evaluates
    // its argument first.
    return m_desktopUi.value_or(DesktopUi::enabled());
}

// QML does not wait for the save, so the task runs detached under the tab's tag.
void SettingsIntegrationsTabModel::chooseProvider(int index) {
    detach(chooseProviderTask(index), kIntegrationsTabTag);
}

QCoro::Task<> SettingsIntegrationsTabModel::chooseProviderTask(int index) {
    QPointer<LibraryProvider> library = m_library;
    // The range check keeps at() below from throwing on an index outside 0 to 3.
    if (!library || library->isDisposed() || index < 0 || index >= kOptionCount)
        co_return;
    // Only the provider is set in the changes, so choosing index 2 with enrichment on saves Trakt
    // and keeps enrichment on.
    MetadataSettings::Changes changes;
    changes.provider = kIntegrationsTabProviders.at(std::size_t(index));
    co_await library->trackers().accounts().saveMetadataSettings(settings().copyWith(changes));
}

void SettingsIntegrationsTabModel::setEnrich(bool on) {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        return;
    // The mirror of chooseProviderTask(): the switch changes and the chosen provider is carried
    // over.
    MetadataSettings::Changes changes;
    changes.enrichMediaServers = on;
    detach(library->trackers().accounts().saveMetadataSettings(settings().copyWith(changes)),
           kIntegrationsTabTag);
}

} // namespace kivo
