#include "services/sync/profile_snapshot.h"
#include "services/sync/sync_secrets.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

using namespace kivo;

// A profile snapshot as another device left it in the sync target: decoded,
// its hidden secrets filled from the local snapshot, merged with it in each
// mode, and written for the wire and read back (a snapshot the program
// wrote is one it can read).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    std::optional<ProfileSnapshot> theirs = ProfileSnapshot::decode(text);
    if (!theirs)
        return 0;
    const Json document = Json::parse(bytes, nullptr, false);

    ProfileSnapshot local;
    local.profileId = theirs->profileId;
    local.profileName = QStringLiteral("Local");
    local.deviceId = QStringLiteral("this-device");
    SyncSecretSealer sealer(std::nullopt);
    sealer.open(*theirs, document, local);

    for (const auto &[name, section] : theirs->sections) {
        SyncSecretSealer::holdsClearSecret(section.value(), name);
        if (name == QLatin1String("history"))
            HistorySyncData::parse(section.value()).slimmed().toWire();
    }
    for (const MergeMode mode : {MergeMode::adopt, MergeMode::seed, MergeMode::merge}) {
        ProfileSnapshot::merge(mode, local, *theirs);
        ProfileSnapshot::merge(mode, *theirs, *theirs);
    }
    const ProfileSnapshot wire = theirs->forWire();
    sealer.sealedDocument(wire);
    if (!ProfileSnapshot::decode(wire.encodeWire()))
        __builtin_trap();
    return 0;
}
