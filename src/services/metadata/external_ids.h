#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace kivo {

// Readers of TMDB and IMDb ids from loose values, maps and texts. Pure, never
// throw. IMDb ids come back lower-cased ("tt" and digits), TMDB ids as
// integers (a tag or address whose digits are all zeros gives 0).
struct ExternalIds {
    // What a map may tell besides its own entries, searched in this order.
    struct ImdbHints {
        std::optional<QString> id;
        QStringList tags;
    };
    struct TmdbHints {
        std::optional<QString> id;
        std::optional<QString> title;
        QStringList tags;
        std::optional<QString> posterUrl;
        // Searched only when it holds a TMDB address.
        std::optional<QString> playUrl;
    };

    // The first "tt" and 7 or 8 digits anywhere in the text.
    static std::optional<QString> imdbFromText(QStringView text);
    // The id of a TMDB movie or tv page address, else of a tag such as "{tmdb-123}".
    static std::optional<qint64> tmdbFromText(QStringView text);

    // A map's "imdb", "imdbId", "imdb_id" or "id" entry (the first present);
    // any other value by its text form: an id inside it, or the whole text
    // when it is "tt" and digits.
    static std::optional<QString> parseImdb(const Json &value);
    static std::optional<QString> parseImdb(QStringView text);
    // An integer above 0, a finite number truncated, a text read as an integer
    // or a finite real, or a map's "tmdb", "tmdbId", "tmdb_id" or "id" entry
    // (the first present) read the same way.
    static std::optional<qint64> parsePositiveInt(const Json &value);
    static std::optional<qint64> parsePositiveInt(QStringView text);

    // The id of a catalogue entry: its id entries, then its nested id maps,
    // then the hints' texts.
    static std::optional<QString> imdbFromMap(const Json &map, const std::optional<QString> &title,
                                              const ImdbHints &hints = {});
    // The same for TMDB, with TMDB addresses among the map's URL entries
    // between the nested maps and the texts.
    static std::optional<qint64> tmdbFromMap(const Json &map, const TmdbHints &hints = {});

    // A stored id is trusted (lower-cased, or the id found inside it);
    // otherwise one found in the title, original title, item id or tags.
    static std::optional<QString> resolvedImdbId(const QString &id, const std::optional<QString> &imdbId,
                                                 const std::optional<QString> &originalTitle,
                                                 const std::optional<QString> &title,
                                                 const QStringList &tags = {});
    // A stored id above 0, else one found in the title, original title, item
    // id or tags.
    static std::optional<qint64> resolvedTmdbId(const QString &id,
                                                const std::optional<QString> &originalTitle,
                                                const std::optional<QString> &title,
                                                std::optional<qint64> tmdbId, const QStringList &tags = {});
};

} // namespace kivo
