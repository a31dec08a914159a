#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace kivo {

// Reads a loose adult flag: null is false, a boolean is itself, a number is true when not 0,
// a text is true for "1", "true", "yes" or "adult" (trimmed, any case) and false otherwise.
bool truthyAdultFlag(const Json &value);
bool truthyAdultFlag(QStringView text);

// Adult content ratings: the codes "xxx", "xx", "x", "ao", "adultsonly", "r18", "r18+", "18+",
// "+18", "18", "18rated", "nc17" (compared without blanks, "_" and "-"), or a rating that
// contains "adults only", the word "xxx" or a word starting "18" followed by "+".
bool isAdultContentRating(const std::optional<QString> &rating);

// A genre, label or tag that names adult content: one of "adult", "adults", "xxx", "porn",
// "pornography", "erotica", "erotic", "nsfw", "18+", "+18", alone or as a token between
// blanks, "|", "/", "_", "," or "-". "Young adult" (a readership, not a rating) is not adult.
bool isAdultLabelToken(const QString &label);
bool anyAdultLabel(const std::optional<QStringList> &labels);

// What a media-server or catalogue item carries besides its flag.
struct AdultHints {
    std::optional<QString> contentRating;
    std::optional<QStringList> genres;
    std::optional<QStringList> labels;
    std::optional<QStringList> tags;
};

// The flag, then the rating, the labels, the genres and the tags; false when none says adult.
bool resolveIsAdult(const Json &flag, const AdultHints &hints = {});

} // namespace kivo
