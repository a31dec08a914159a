#pragma once

#include "core/json.h"

#include <optional>

namespace kivo {

// Which segment kinds playback skips without asking; previews never are.
struct SkipSegmentSettings {
    bool autoSkipIntro = false;
    bool autoSkipRecap = false;
    bool autoSkipCredits = false;

    struct Changes {
        std::optional<bool> autoSkipIntro;
        std::optional<bool> autoSkipRecap;
        std::optional<bool> autoSkipCredits;
    };

    // Missing or null members read false; any other kind throws DecodeError.
    static SkipSegmentSettings fromJson(const Json &object);
    // All three members, always.
    Json toJson() const;
    SkipSegmentSettings copyWith(const Changes &changes) const;

    bool operator==(const SkipSegmentSettings &) const = default;
};

} // namespace kivo
