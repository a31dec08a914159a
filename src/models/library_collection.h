#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kivo {

// A named set of library items (by MediaItem id) with its own artwork.
struct LibraryCollection {
    QString id;
    QString name;
    std::optional<QString> overview;
    std::optional<QString> posterUrl;
    std::optional<QString> backdropUrl;
    std::optional<std::int64_t> tmdbCollectionId;
    QStringList mediaItemIds;
    std::optional<DateTime> createdAt;

    struct Changes {
        std::optional<QString> name;
        std::optional<QString> overview;
        std::optional<QString> posterUrl;
        std::optional<QString> backdropUrl;
        std::optional<QStringList> mediaItemIds;
    };

    // Throws DecodeError without a text "id" or on a value of the wrong kind;
    // date text that does not parse reads as none.
    static LibraryCollection fromJson(const Json &object);
    Json toJson() const;
    LibraryCollection copyWith(const Changes &changes) const;
};

// A named, ordered list of library items the user makes.
struct LibraryPlaylist {
    QString id;
    QString name;
    QStringList mediaItemIds;
    std::optional<DateTime> createdAt;
    std::optional<DateTime> updatedAt;

    static LibraryPlaylist fromJson(const Json &object);
    Json toJson() const;
};

} // namespace kivo
