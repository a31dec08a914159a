#include "models/skip_segment_settings.h"

#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

SkipSegmentSettings SkipSegmentSettings::fromJson(const Json &object) {
    json::requireObject(object, "SkipSegmentSettings");
    SkipSegmentSettings s;
    s.autoSkipIntro = record_json::flag(object, "autoSkipIntro").value_or(false);
    s.autoSkipRecap = record_json::flag(object, "autoSkipRecap").value_or(false);
    s.autoSkipCredits = record_json::flag(object, "autoSkipCredits").value_or(false);
    return s;
}

Json SkipSegmentSettings::toJson() const {
    Json j = Json::object();
    j["autoSkipIntro"] = autoSkipIntro;
    j["autoSkipRecap"] = autoSkipRecap;
    j["autoSkipCredits"] = autoSkipCredits;
    return j;
}

SkipSegmentSettings SkipSegmentSettings::copyWith(const Changes &changes) const {
    SkipSegmentSettings s = *this;
    s.autoSkipIntro = changes.autoSkipIntro.value_or(autoSkipIntro);
    s.autoSkipRecap = changes.autoSkipRecap.value_or(autoSkipRecap);
    s.autoSkipCredits = changes.autoSkipCredits.value_or(autoSkipCredits);
    return s;
}

} // namespace kivo
