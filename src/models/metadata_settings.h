#pragma once

#include "core/json.h"

#include <QString>
#include <optional>

namespace kivo {

enum class MetadataProviderId { off, simkl, trakt, tmdb };

struct MetadataProviderIdX {
    static QString name(MetadataProviderId id);
    // "MetadataProviderId." and the name.
    static QString toString(MetadataProviderId id);
    // Exact names; anything else gives simkl.
    static MetadataProviderId fromName(const std::optional<QString> &text);
};

// A profile's metadata provider, tracker link wishes and scrobble switches.
struct MetadataSettings {
    MetadataProviderId provider = MetadataProviderId::simkl;
    bool enrichMediaServers = false;
    bool wantSimklLink = false;
    bool wantTraktLink = false;
    bool wantSerializdLink = false;
    bool wantBetaseriesLink = false;
    bool simklScrobbleEnabled = true;
    bool serializdScrobbleEnabled = true;

    struct Changes {
        std::optional<MetadataProviderId> provider;
        std::optional<bool> enrichMediaServers;
        std::optional<bool> wantSimklLink;
        std::optional<bool> wantTraktLink;
        std::optional<bool> wantSerializdLink;
        std::optional<bool> wantBetaseriesLink;
        std::optional<bool> simklScrobbleEnabled;
        std::optional<bool> serializdScrobbleEnabled;
    };

    // Throws DecodeError on a value of the wrong kind.
    static MetadataSettings fromJson(const Json &object);
    Json toJson() const;
    MetadataSettings copyWith(const Changes &changes) const;
};

} // namespace kivo
