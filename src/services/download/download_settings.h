#pragma once

#include "core/json.h"

#include <chrono>

namespace kivo {

// What the download manager does on its own and how it pads recordings.
struct DownloadSettings {
    bool downloadAheadWhileWatching = false;
    int downloadAheadCount = 2;
    bool wifiOnly = true;
    bool removeAfterWatch = false;
    bool downloadNewOnUpdate = false;
    std::chrono::minutes dvrPadBefore{5};
    std::chrono::minutes dvrPadAfter{10};

    // Missing or null members take their defaults; a member of the wrong kind
    // throws DecodeError.
    static DownloadSettings fromJson(const Json &object);
    // The paddings are written as whole minutes.
    Json toJson() const;

    bool operator==(const DownloadSettings &) const = default;
};

} // namespace kivo
