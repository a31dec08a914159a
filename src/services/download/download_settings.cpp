/*
 * Turns the download settings into JSON and back, and derives changed copies. Reading goes through
 * member(), which makes an absent key look like a null one, so both end in the fallback given in
 * fromJson. fromJson and toJson must keep the same keys and units, or a saved value comes back as
 * its default or with another meaning.
 */
#include "services/download/download_settings.h"

#include "core/copy_with.h"
#include "core/json_read.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// Returns a reference, so the null for an absent key is static: a local one would be gone when the
// caller reads it.
const Json &member(const Json &object, const char *key) {
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

bool flagOr(const Json &object, const char *key, bool fallback) {
    return json::readOptBool(member(object, key), key).value_or(fallback);
}

std::int64_t intOr(const Json &object, const char *key, std::int64_t fallback) {
    return json::readInt(member(object, key), key, fallback);
}

} // namespace

// The fallbacks repeat the field defaults in the header; change both together, or an empty object
// would no longer equal a default DownloadSettings.
DownloadSettings DownloadSettings::fromJson(const Json &object) {
    json::requireObject(object, "DownloadSettings");
    DownloadSettings s;
    s.downloadAheadWhileWatching = flagOr(object, "downloadAheadWhileWatching", false);
    s.downloadAheadCount = int(intOr(object, "downloadAheadCount", 2));
    s.wifiOnly = flagOr(object, "wifiOnly", true);
    s.removeAfterWatch = flagOr(object, "removeAfterWatch", false);
    s.downloadNewOnUpdate = flagOr(object, "downloadNewOnUpdate", false);
    s.dvrPadBefore = std::chrono::minutes(intOr(object, "dvrPadBeforeMinutes", 5));
    s.dvrPadAfter = std::chrono::minutes(intOr(object, "dvrPadAfterMinutes", 10));
    return s;
}

Json DownloadSettings::toJson() const {
    Json j = Json::object();
    j["downloadAheadWhileWatching"] = downloadAheadWhileWatching;
    j["downloadAheadCount"] = downloadAheadCount;
    j["wifiOnly"] = wifiOnly;
    j["removeAfterWatch"] = removeAfterWatch;
    j["downloadNewOnUpdate"] = downloadNewOnUpdate;
    j["dvrPadBeforeMinutes"] = std::int64_t(dvrPadBefore.count());
    j["dvrPadAfterMinutes"] = std::int64_t(dvrPadAfter.count());
    return j;
}

// Presence, not value, decides: a given false or 0 still replaces the held value.
DownloadSettings DownloadSettings::copyWith(const DownloadSettingsChanges &changes) const {
    DownloadSettings s = *this;
    replaceIfGiven(s.downloadAheadCount, changes.downloadAheadCount);
    replaceIfGiven(s.downloadAheadWhileWatching, changes.downloadAheadWhileWatching);
    replaceIfGiven(s.downloadNewOnUpdate, changes.downloadNewOnUpdate);
    replaceIfGiven(s.dvrPadAfter, changes.dvrPadAfter);
    replaceIfGiven(s.dvrPadBefore, changes.dvrPadBefore);
    replaceIfGiven(s.removeAfterWatch, changes.removeAfterWatch);
    replaceIfGiven(s.wifiOnly, changes.wifiOnly);
    return s;
}

// The stored count may lie outside the range, since neither fromJson nor copyWith limits it: 0
// gives 1, 25 gives 10.
int DownloadSettings::aheadCountClamped() const {
    return std::clamp(downloadAheadCount, 1, 10);
}

} // namespace kivo
