#include "core/errors.h"
#include "models/update_manifest.h"
#include "services/update/app_update_io.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

using namespace kivo;

// The update server's manifest of a release channel: read, written and
// read back (a manifest the program wrote is one it can read), its package
// picked for this host and its notes put together.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Json json = Json::parse(reinterpret_cast<const char *>(data),
                                  reinterpret_cast<const char *>(data) + size, nullptr, false);
    if (!json.is_object())
        return 0;
    std::optional<AppUpdateInfo> info;
    try {
        info = AppUpdateInfo::fromJson(json);
    } catch (const DecodeError &) {
        return 0;
    }
    try {
        AppUpdateInfo::fromJson(info->toJson());
    } catch (const DecodeError &) {
        __builtin_trap();
    }
    for (const std::int64_t installed : {std::int64_t(0), std::int64_t(100), info->versionCode}) {
        info->isNewerThan(installed);
        info->isRequiredFor(installed);
        info->changelogFor(installed, QStringLiteral("1.2.3"));
    }
    const QStringList keys{QStringLiteral("linux-x64"), QStringLiteral("windows-x64"),
                           QStringLiteral("linux")};
    if (const std::optional<AppUpdatePackage> package = info->resolvePackage(keys))
        updatePackageFileName(info->versionCode, updatePackageKindOf(*package));
    return 0;
}
