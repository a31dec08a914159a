/*
 * Converts the TMDB key record to and from JSON; a missing or null key becomes empty text, which
 * counts as not configured.
 */
#include "models/tmdb_credentials.h"

#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

TmdbCredentials TmdbCredentials::fromJson(const Json &object) {
    json::requireObject(object, "TMDB credentials");
    return TmdbCredentials{record_json::text(object, "apiKey").value_or(QString())};
}

Json TmdbCredentials::toJson() const {
    Json j = Json::object();
    j["apiKey"] = json::text(apiKey);
    return j;
}

} // namespace kivo
