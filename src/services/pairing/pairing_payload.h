#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "models/iptv_source.h"
#include "models/sync_settings.h"
#include "services/pairing/pairing_host.h"
#include "services/storage/sources_import.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// A pairing request that cannot be used as sent; printed as
// "Invalid argument(s): " and the message.
class PairingArgumentError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The user of this device said no to what a phone asked.
class PairingRefusedError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The text a pairing answer carries for a failure.
QString printedPairingError(const std::exception &error);

// One source read from an add body.
struct ParsedPairingPayload {
    IptvSourceType type = IptvSourceType::m3u;
    // Never empty: a default per type.
    QString name;
    QString url;
    std::optional<QString> epgUrl;
    QString serverUrl;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> alternateServerUrl;
};

struct SourcePairingAdded {
    QString name;
    IptvSourceType type = IptvSourceType::m3u;
};

struct PairingSyncApplyResult {
    bool syncApplied = false;
    bool syncNeedsFolder = false;
    SyncBackend syncBackend = SyncBackend::none;

    static PairingSyncApplyResult noneApplied() { return {}; }
    static PairingSyncApplyResult folderNeeded() { return {false, true, SyncBackend::folder}; }
    bool operator==(const PairingSyncApplyResult &) const = default;
};

struct SourcePairingImported {
    // Sources the document brought (not the library's total).
    int count = 0;
    SourcesImportMode mode = SourcesImportMode::merge;
    std::optional<PairingSyncApplyResult> sync;
    std::optional<QString> profileName;
    // The sources are in, but storing the sync settings failed.
    std::optional<QString> syncError;
};

// Throws PairingArgumentError (or DecodeError for a value of the wrong kind).
ParsedPairingPayload parsePairingPayload(const Json &body);
QCoro::Task<SourcePairingAdded> applyPairingPayload(PairingHost &host, Json body);

struct PairingImportOptions {
    // Asked before a replace and before pushed sync settings are stored;
    // null refuses both.
    PairingConfirmer *confirmer = nullptr;
    QString clientAddress;
    // Opens sealed secrets when the body gives no passphrase.
    std::optional<QString> sessionSecret;
};
QCoro::Task<SourcePairingImported> applyPairingImport(PairingHost &host, Json body, PairingProfiles &profiles,
                                                      PairingImportOptions options);

// Settings without the Google client secret and tokens: what pairing may
// hand to or take from another device.
SyncSettings pairingTransferableSyncSettings(const SyncSettings &settings);
// Stores WebDAV and Google Drive settings for the profile (the active one,
// else "default"); a folder belongs to the device that chose it.
QCoro::Task<PairingSyncApplyResult> applyPairingSyncSettings(SyncSettings settings, PairingProfiles &profiles,
                                                             std::optional<QString> profileId = std::nullopt);
// {"syncBackend", "syncConfigured"}.
Json pairingSyncSessionSummary(const SyncSettings &settings);

} // namespace kivo
