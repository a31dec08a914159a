#pragma once

#include "core/date_time.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// One film of a Letterboxd export file.
struct LetterboxdFilmRow {
    QString name; // never empty
    std::optional<std::int64_t> year;
    std::optional<QString> letterboxdUri;
    std::optional<std::int64_t> tmdbId; // none below 1
    std::optional<QString> imdbId;
    std::optional<DateTime> date;
    std::optional<DateTime> watchedDate;
    std::optional<double> rating;

    // The Letterboxd address, else "tmdb:<id>", else the IMDb id, else
    // "title:<name lower-cased>|<year or 0>".
    QString stableKey() const;
};

using LetterboxdCsvRow = QHash<QString, QString>;

// Letterboxd's CSV dialect: one byte-order mark dropped, quotes anywhere in a
// cell, CR, LF or CR LF line ends, blank rows dropped. The first row names
// the columns (normalised); every later row with a value becomes a map.
std::vector<LetterboxdCsvRow> parseLetterboxdCsv(const QString &text);
// Trimmed, lower case, white space, "_" and "-" removed, then the known
// aliases ("Watched Date" -> "watchedDate", "Letterboxd URI" -> "letterboxdUri").
QString normalizeLetterboxdHeader(const QString &cell);
// The rows with a name; a file of watched films takes "Date" for a missing
// "Watched Date".
std::vector<LetterboxdFilmRow> letterboxdRowsFromCsv(const QString &text, bool watched);

} // namespace kivo
