#pragma once

#include "core/json.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace kivo {

// Readers of TMDB and IMDb ids from loose values and texts. Pure, never throw.
struct ExternalIds {
    // An integer above 0, a number truncated, a text read as an integer or a finite real,
    // or a map's "tmdb", "tmdbId", "tmdb_id" or "id" entry read the same way.
    static std::optional<qint64> parsePositiveInt(const Json &value);
    static std::optional<qint64> parsePositiveInt(QStringView text);
    // "tt" and 7 or 8 digits, lower-cased; from a map its "imdb", "imdbId", "imdb_id" or "id" entry.
    static std::optional<QString> parseImdb(const Json &value);
    static std::optional<QString> parseImdb(QStringView text);
    // The id of a TMDB movie or tv page address, else of a tag such as "{tmdb-123}".
    static std::optional<qint64> tmdbFromText(QStringView text);
};

} // namespace kivo
