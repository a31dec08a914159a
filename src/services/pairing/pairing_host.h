#pragma once

#include "models/iptv_source.h"
#include "models/profile.h"
#include "models/sync_settings.h"
#include "services/storage/sources_export.h"
#include "services/storage/sources_import.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// What pairing needs of this device's library. Failures of the library's
// operations pass through unchanged.
class PairingHost {
public:
    virtual ~PairingHost() = default;

    // In library order.
    virtual QList<IptvSource> sources() const = 0;
    virtual QCoro::Task<> addM3uSource(QString epgUrl, QString name, QString url) = 0;
    virtual QCoro::Task<> addXtreamSource(QString alternateServerUrl, QString name, QString password,
                                          QString serverUrl, QString username) = 0;
    virtual QCoro::Task<> addStalkerSource(QString mac, QString name, QString portalUrl, QString serial) = 0;
    virtual QCoro::Task<> addCustomCatalogSource(QString url, QString name) = 0;
    // jellyfin, emby or plex; for plex the password is the X-Plex-Token.
    virtual QCoro::Task<> addMediaServerSource(QString name, QString password, QString serverUrl,
                                               IptvSourceType type, QString username) = 0;
    // All sources, or those whose id is in the set.
    virtual QCoro::Task<SourcesExportDocument> buildSourcesExport(std::optional<QSet<QString>> sourceIds,
                                                                  SourcesSecretsMode mode,
                                                                  std::optional<QString> passphrase) = 0;
    // Gives the number of sources the library holds afterwards.
    virtual QCoro::Task<int> importSourcesDocument(SourcesExportDocument document, SourcesImportMode mode,
                                                   std::optional<QString> passphrase) = 0;
};

// What pairing needs of the profiles.
class PairingProfiles {
public:
    virtual ~PairingProfiles() = default;

    // "default" when none is active.
    virtual QString activeProfileId() const = 0;
    // The active profile's.
    virtual SyncSettings syncSettings() const = 0;
    // A new profile holding these sources; the active one does not change.
    virtual QCoro::Task<Profile> createProfileWithSources(QString name, QList<IptvSource> sources) = 0;
    // Completes once stored.
    virtual QCoro::Task<> updateSyncSettingsFor(QString profileId, SyncSettings settings) = 0;
};

// A question put to the user of this device before a paired phone may do
// something that cannot be taken back or that hands data out.
struct PairingQuestion {
    enum class Kind { exportSources, replaceSources, applySyncSettings };
    Kind kind = Kind::exportSources;
    // Sources exported, or sources the import brings.
    int sourceCount = 0;
    // The sync backend's stored name for applySyncSettings; a new
    // profile's name when the settings are for it.
    QString detail;
    // The asking phone's address.
    QString clientAddress;
};

// Answers pairing questions on this device (the pairing screen asks the
// user); false refuses.
class PairingConfirmer {
public:
    virtual ~PairingConfirmer() = default;
    virtual QCoro::Task<bool> confirm(PairingQuestion question) = 0;
};

} // namespace kivo
