#pragma once

#include "core/json.h"

#include <chrono>
#include <optional>

namespace kivo {

struct DownloadSettingsChanges;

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
    // Each given field replaces the held one.
    DownloadSettings copyWith(const DownloadSettingsChanges &changes) const;
    // downloadAheadCount held within 1 and 10.
    int aheadCountClamped() const;

    bool operator==(const DownloadSettings &) const = default;
};

struct DownloadSettingsChanges {
    std::optional<int> downloadAheadCount;
    std::optional<bool> downloadAheadWhileWatching;
    std::optional<bool> downloadNewOnUpdate;
    std::optional<std::chrono::minutes> dvrPadAfter;
    std::optional<std::chrono::minutes> dvrPadBefore;
    std::optional<bool> removeAfterWatch;
    std::optional<bool> wifiOnly;
};

} // namespace kivo
