/*
 * Connects device pairing to this device's library and profiles through two thin adapters that
 * hold no data of their own. A call first goes through live(), which yields the provider or throws
 * a UserFacingError, and is then forwarded to the provider or its sources part. The forwarding
 * methods returning tasks are plain functions, not coroutines, so that error leaves the call
 * itself and not the later co_await. On the way, blank optional texts become nullopt, fixed
 * options are filled in and arguments are put into the order the target expects.
 */
#include "providers/library_pairing_host.h"

#include "core/errors.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "providers/profiles_provider.h"

namespace kivo {

namespace {

// Trimming serves only the test; the text is returned untouched. "   " gives nullopt, while " a "
// comes back with both spaces.
std::optional<QString> nonBlank(const QString &text) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

LibraryProviderPairingHost::LibraryProviderPairingHost(LibraryProvider &library) : m_library(&library) {}

// The null test has to come first, since the QPointer clears itself when the library is destroyed.
// The second test catches a library that still exists but has already released its parts through
// dispose().
LibraryProvider &LibraryProviderPairingHost::live() const {
    if (!m_library || m_library->isDisposed())
        throw UserFacingError(QStringLiteral("The library of this device is closed"));
    return *m_library;
}

QList<IptvSource> LibraryProviderPairingHost::sources() const {
    const auto &list = live().sources().list();
    // A null list means no sources and gives an empty result. Otherwise the entries are copied, so
    // the caller's list stays as it was when the library replaces its own.
    return list ? QList<IptvSource>(list->begin(), list->end()) : QList<IptvSource>();
}

QCoro::Task<> LibraryProviderPairingHost::addM3uSource(QString epgUrl, QString name, QString url) {
    AddM3uSourceOptions options;
    // The pairing side passes a missing guide address as blank text, while the options expect
    // nullopt for it.
    options.epgUrl = nonBlank(epgUrl);
    options.epgEnabled = true;
    options.acceptXtreamPlaylistExport = false;
    return live().sources().addM3uSource(std::move(name), std::move(url), std::move(options));
}

// The parameters are all QStrings and arrive in another order than the library takes them, so the
// compiler would not notice two of them being swapped. Check both signatures when changing this
// call.
QCoro::Task<> LibraryProviderPairingHost::addXtreamSource(QString alternateServerUrl, QString name,
                                                          QString password, QString serverUrl,
                                                          QString username) {
    AddXtreamSourceOptions options;
    options.epgEnabled = true;
    options.vodEnabled = true;
    return live().sources().addXtreamSource(std::move(name), std::move(serverUrl), std::move(username),
                                            std::move(password), nonBlank(alternateServerUrl), options);
}

// Only the serial may be left blank; the other three texts are passed on as received.
QCoro::Task<> LibraryProviderPairingHost::addStalkerSource(QString mac, QString name, QString portalUrl,
                                                           QString serial) {
    return live().sources().addStalkerSource(std::move(mac), std::move(name), std::move(portalUrl),
                                             nonBlank(serial));
}

QCoro::Task<> LibraryProviderPairingHost::addCustomCatalogSource(QString url, QString name) {
    return live().sources().addCustomCatalogSource(std::move(url), std::move(name));
}

QCoro::Task<> LibraryProviderPairingHost::addMediaServerSource(QString name, QString password,
                                                               QString serverUrl, IptvSourceType type,
                                                               QString username) {
    AddMediaServerSourceOptions options;
    // The user name travels in the options and is optional, unlike the password, which is handed
    // over even when empty.
    options.username = nonBlank(username);
    options.epgEnabled = true;
    return live().sources().addMediaServerSource(type, std::move(name), std::move(serverUrl),
                                                 std::move(password), std::move(options));
}

QCoro::Task<SourcesExportDocument>
LibraryProviderPairingHost::buildSourcesExport(std::optional<QSet<QString>> sourceIds,
                                               SourcesSecretsMode mode, std::optional<QString> passphrase) {
    // The passphrase and the mode change places here; importSourcesDocument does the same.
    return live().sources().buildSourcesExport(std::move(sourceIds), std::move(passphrase), mode);
}

QCoro::Task<int> LibraryProviderPairingHost::importSourcesDocument(SourcesExportDocument document,
                                                                   SourcesImportMode mode,
                                                                   std::optional<QString> passphrase) {
    return live().sources().importSourcesDocument(std::move(document), std::move(passphrase), mode);
}

ProfileProviderPairingProfiles::ProfileProviderPairingProfiles(ProfileProvider &profiles)
    : m_profiles(&profiles) {}

// Tests only for destruction; unlike the library's live(), it asks for no disposed state.
ProfileProvider &ProfileProviderPairingProfiles::live() const {
    if (!m_profiles)
        throw UserFacingError(QStringLiteral("The profiles of this device are closed"));
    return *m_profiles;
}

QString ProfileProviderPairingProfiles::activeProfileId() const {
    const auto &active = live().activeProfile();
    // With no active profile the default profile's id is returned, so callers get an id in either
    // case.
    return active ? active->id : QString::fromLatin1(Profile::kDefaultId);
}

SyncSettings ProfileProviderPairingProfiles::syncSettings() const {
    return live().syncSettings();
}

QCoro::Task<Profile> ProfileProviderPairingProfiles::createProfileWithSources(QString name,
                                                                              QList<IptvSource> sources) {
    return live().createProfileWithSources(std::move(name), std::move(sources));
}

QCoro::Task<> ProfileProviderPairingProfiles::updateSyncSettingsFor(QString profileId,
                                                                    SyncSettings settings) {
    return live().updateSyncSettingsFor(std::move(profileId), std::move(settings));
}

} // namespace kivo
