#pragma once

#include "core/json.h"

#include <QString>

namespace kivo {

// The user's TMDB API key. Its JSON holds the key in clear text and is kept
// only in the secure store.
struct TmdbCredentials {
    QString apiKey;

    // Throws DecodeError when "apiKey" is neither text nor null.
    static TmdbCredentials fromJson(const Json &object);
    Json toJson() const;
    bool isConfigured() const { return !apiKey.trimmed().isEmpty(); }
};

} // namespace kivo
