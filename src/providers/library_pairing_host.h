/*
 * Declares the two adapters that let pairing work against the abstract PairingHost and
 * PairingProfiles instead of the providers themselves. Both keep a non-owning QPointer and resolve
 * it through a private live() on each call, so an adapter may outlive its provider.
 */
#pragma once

#include "services/pairing/pairing_host.h"

#include <QPointer>

namespace kivo {

// Forward declarations are enough because this header uses only references and QPointers to these
// types; the source file includes the full definitions.
class LibraryProvider;
class ProfileProvider;

// The pairing server's way into the active profile's library. Calls fail
// with a clear error once the library is gone.
class LibraryProviderPairingHost final : public PairingHost {
public:
    explicit LibraryProviderPairingHost(LibraryProvider &library);

    // Returns a copy taken at the time of the call; later changes in the library do not reach it.
    QList<IptvSource> sources() const override;
    QCoro::Task<> addM3uSource(QString epgUrl, QString name, QString url) override;
    // The argument order is that of the PairingHost interface, not that of the library's own
    // method.
    QCoro::Task<> addXtreamSource(QString alternateServerUrl, QString name, QString password,
                                  QString serverUrl, QString username) override;
    QCoro::Task<> addStalkerSource(QString mac, QString name, QString portalUrl, QString serial) override;
    QCoro::Task<> addCustomCatalogSource(QString url, QString name) override;
    QCoro::Task<> addMediaServerSource(QString name, QString password, QString serverUrl, IptvSourceType type,
                                       QString username) override;
    QCoro::Task<SourcesExportDocument> buildSourcesExport(std::optional<QSet<QString>> sourceIds,
                                                          SourcesSecretsMode mode,
                                                          std::optional<QString> passphrase) override;
    QCoro::Task<int> importSourcesDocument(SourcesExportDocument document, SourcesImportMode mode,
                                           std::optional<QString> passphrase) override;

private:
    // Call it anew for each operation and do not store the reference, because the library can be
    // disposed between two calls.
    LibraryProvider &live() const;

    QPointer<LibraryProvider> m_library;
};

// The pairing code's way to the profiles.
class ProfileProviderPairingProfiles final : public PairingProfiles {
public:
    explicit ProfileProviderPairingProfiles(ProfileProvider &profiles);

    QString activeProfileId() const override;
    SyncSettings syncSettings() const override;
    QCoro::Task<Profile> createProfileWithSources(QString name, QList<IptvSource> sources) override;
    QCoro::Task<> updateSyncSettingsFor(QString profileId, SyncSettings settings) override;

private:
    ProfileProvider &live() const;

    // Not owned; becomes null by itself when the provider is destroyed, which live() relies on.
    QPointer<ProfileProvider> m_profiles;
};

} // namespace kivo
