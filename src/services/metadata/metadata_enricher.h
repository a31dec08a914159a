#pragma once

#include "core/date_time.h"
#include "models/media_details.h"
#include "models/media_item.h"

#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// One result of a metadata search, as the match dialog lists it.
struct MetadataSearchHit {
    // The service's own id (for TMDB the decimal TMDB id).
    QString id;
    QString title;
    // "tv" or "movie"; SIMKL also "anime".
    QString type;
    std::optional<int> year;
    // A complete image URL.
    std::optional<QString> posterUrl;
};

// One episode's art and texts as a metadata service knows them.
struct SeasonEpisodeArt {
    int episodeNumber = 0;
    int seasonNumber = 0;
    std::optional<QString> title;
    std::optional<QString> overview;
    std::optional<QString> stillUrl;
    std::optional<std::chrono::microseconds> runtime;
    // A calendar date, held as local midnight.
    std::optional<DateTime> airDate;
};

// A manual match: the id and kind the user picked among the search hits.
struct EnrichForce {
    std::optional<QString> externalId;
    std::optional<QString> type;
};

// The details service the metadata setting selects (TMDB, Trakt or SIMKL).
// Implementations read their credentials afresh at every call and keep no
// state between calls. Callers ask isAvailable() first and treat a thrown
// error like no result.
class MetadataEnricher {
public:
    virtual ~MetadataEnricher() = default;

    // The service's credentials are configured.
    virtual bool isAvailable() const = 0;
    // Details whose id is the service-prefixed details id and whose
    // mediaItemId is the item's id; none for no match.
    virtual QCoro::Task<std::optional<MediaDetails>> enrich(MediaItem item, EnrichForce force = {}) = 0;
    virtual QCoro::Task<QList<MetadataSearchHit>> search(QString query) = 0;
};

} // namespace kivo
