/*
 * Converts a profile's metadata settings to and from JSON and makes changed copies of them. The
 * provider travels as its name through one table, the switches as plain booleans. Reading fills in
 * a default for each absent key, while writing puts out all the keys, so a record that was read
 * and written again is complete.
 */
#include "models/metadata_settings.h"

#include "core/enum_names.h"
#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {
// Names are matched to values by position, so they must follow the order of MetadataProviderId.
// They are also the stored form: renaming one makes existing records fall back to simkl.
constexpr EnumNames<MetadataProviderId, 4> kProviderNames{"MetadataProviderId",
                                                          {"off", "simkl", "trakt", "tmdb"}};
}

QString MetadataProviderIdX::name(MetadataProviderId id) {
    return kProviderNames.name(id);
}

QString MetadataProviderIdX::toString(MetadataProviderId id) {
    return QStringLiteral("MetadataProviderId.") + name(id);
}

MetadataProviderId MetadataProviderIdX::fromName(const std::optional<QString> &text) {
    // Missing text is looked up as an empty name, which matches no provider and so takes the
    // fallback.
    return kProviderNames.fromName(text.value_or(QString()), MetadataProviderId::simkl);
}

MetadataSettings MetadataSettings::fromJson(const Json &object) {
    json::requireObject(object, "metadata settings");
    using record_json::flag;
    MetadataSettings s;
    s.provider = MetadataProviderIdX::fromName(record_json::text(object, "provider"));
    // The fallbacks here repeat the member defaults in the header; change both together, or a
    // fresh object and an empty record will differ.
    s.enrichMediaServers = flag(object, "enrichMediaServers").value_or(false);
    s.wantSimklLink = flag(object, "wantSimklLink").value_or(false);
    s.wantTraktLink = flag(object, "wantTraktLink").value_or(false);
    s.wantSerializdLink = flag(object, "wantSerializdLink").value_or(false);
    s.wantBetaseriesLink = flag(object, "wantBetaseriesLink").value_or(false);
    // Unlike the link wishes, the scrobble switches count as on when their key is absent.
    s.simklScrobbleEnabled = flag(object, "simklScrobbleEnabled").value_or(true);
    s.serializdScrobbleEnabled = flag(object, "serializdScrobbleEnabled").value_or(true);
    return s;
}

Json MetadataSettings::toJson() const {
    Json j = Json::object();
    j["provider"] = json::text(MetadataProviderIdX::name(provider));
    j["enrichMediaServers"] = enrichMediaServers;
    j["wantSimklLink"] = wantSimklLink;
    j["wantTraktLink"] = wantTraktLink;
    j["wantSerializdLink"] = wantSerializdLink;
    j["wantBetaseriesLink"] = wantBetaseriesLink;
    j["simklScrobbleEnabled"] = simklScrobbleEnabled;
    j["serializdScrobbleEnabled"] = serializdScrobbleEnabled;
    return j;
}

MetadataSettings MetadataSettings::copyWith(const Changes &c) const {
    // A change counts when it is set, even to false: enrichMediaServers holding false turns the
    // switch off, while an empty one keeps the old value.
    MetadataSettings s = *this;
    s.provider = c.provider.value_or(provider);
    s.enrichMediaServers = c.enrichMediaServers.value_or(enrichMediaServers);
    s.wantSimklLink = c.wantSimklLink.value_or(wantSimklLink);
    s.wantTraktLink = c.wantTraktLink.value_or(wantTraktLink);
    s.wantSerializdLink = c.wantSerializdLink.value_or(wantSerializdLink);
    s.wantBetaseriesLink = c.wantBetaseriesLink.value_or(wantBetaseriesLink);
    s.simklScrobbleEnabled = c.simklScrobbleEnabled.value_or(simklScrobbleEnabled);
    s.serializdScrobbleEnabled = c.serializdScrobbleEnabled.value_or(serializdScrobbleEnabled);
    return s;
}

} // namespace kivo
