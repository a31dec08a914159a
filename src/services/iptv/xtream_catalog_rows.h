#pragma once

#include "core/json.h"
#include "models/media_item.h"
#include "models/packed_row.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

namespace kivo {

struct IptvSource;

// Category id to category name, and the ids of adult categories.
using XtreamCategoryNames = QHash<QString, QString>;
using XtreamAdultCategories = QSet<QString>;

// Mapping of Xtream list entries ("get_live_streams", "get_vod_streams",
// "get_series") onto live channel rows and on-demand items. Values are read
// leniently (numbers and booleans as their text); play addresses are the
// stored form, without credentials. Only the source's id and server address
// are read. Pure, any thread.
struct XtreamRows {
    // A live entry as a live channel item; nothing without "stream_id".
    static std::optional<MediaItem> mapLive(const IptvSource &source, const Json &entry,
                                            const XtreamCategoryNames &names,
                                            const XtreamAdultCategories &adult);
    // The same entry as a packed live_channels row.
    static std::optional<PackedRow> packLiveSqlRow(const IptvSource &source, const Json &entry,
                                                   const XtreamCategoryNames &names,
                                                   const XtreamAdultCategories &adult);
    // A film entry; nothing without "stream_id".
    static std::optional<MediaItem> mapVod(const IptvSource &source, const Json &entry,
                                           const XtreamCategoryNames &names,
                                           const XtreamAdultCategories &adult);
    // A series entry; nothing without "series_id".
    static std::optional<MediaItem> mapSeries(const IptvSource &source, const Json &entry,
                                              const XtreamCategoryNames &names,
                                              const XtreamAdultCategories &adult);

    // The first non-blank "o_name", "original_name", "original_title" or
    // "originalTitle" text, trimmed, looking into nested "info" objects.
    static std::optional<QString> originalTitleFromRow(const Json &entry);
    // A TMDB id of the entry, else of its "info" (or "movie_data") object.
    static std::optional<qint64> tmdbIdFromRow(const Json &entry, const std::optional<QString> &title);
    // The integer in the first four characters of the value's text.
    static std::optional<qint64> yearFromRow(const Json &value);
    // A boolean itself, a number when not 0, a text "1", "true" or "yes".
    static bool truthy(const Json &value);
    // The value's text form, or nothing when it is missing or null.
    static std::optional<QString> text(const Json &entry, const char *key);
};

} // namespace kivo
