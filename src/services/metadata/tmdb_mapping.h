#pragma once

// Readers of TMDB answers into the program's records; used by TmdbClient.

#include "core/clock.h"
#include "core/json.h"
#include "models/media_details.h"
#include "services/metadata/tmdb_client.h"

#include <QString>
#include <optional>
#include <string_view>

namespace kivo::tmdb {

// Entries of an object by kind: a missing or null entry gives nothing, an
// entry of another kind throws DecodeError.
std::optional<QString> text(const Json &object, std::string_view key);
std::optional<qint64> integer(const Json &object, std::string_view key);
const Json *array(const Json &object, std::string_view key);
const Json *object(const Json &object, std::string_view key);

// The first four characters read as a year, when the date has that many.
std::optional<int> yearOf(const std::optional<QString> &date);

// A search or list entry; nothing for a non-object, a person, an entry
// without a title or without a positive numeric id.
std::optional<TmdbSearchHit> readHit(const Json &entry, const std::optional<QString> &fallbackType,
                                     const QString &imageBase);

// The preferred country of a language tag: its upper-cased second part, else "US".
QString preferredCountry(const QString &languageTag);

struct DetailsContext {
    qint64 requestedId = 0;
    std::optional<QString> mediaItemId;
    QString language;
    QString imageBase;
    const Clock *clock = nullptr;
};

MediaDetails mapMovie(const Json &answer, const DetailsContext &context);
MediaDetails mapTv(const Json &answer, const DetailsContext &context);

} // namespace kivo::tmdb
