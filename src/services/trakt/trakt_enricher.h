#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "models/tracker_credentials.h"
#include "services/metadata/metadata_enricher.h"

#include <functional>
#include <memory>
#include <vector>

namespace kivo {

class TraktClient;

// Details from Trakt: the entry found by a forced Trakt id, the item's TMDB
// or IMDb id, or a search of its cleaned title (shows first for series),
// fetched in full with its people. Keeps nothing between calls; reads the
// credentials afresh at every one. A client id is all it needs.
class TraktEnricher final : public MetadataEnricher {
public:
    using CredentialsFn = std::function<TraktCredentials()>;

    TraktEnricher(std::shared_ptr<TraktClient> client, CredentialsFn credentials,
                  const Clock &clock = Clock::system());

    bool isAvailable() const override;
    QCoro::Task<std::optional<MediaDetails>> enrich(MediaItem item, EnrichForce force = {}) override;
    // Films only.
    QCoro::Task<QList<MetadataSearchHit>> search(QString query) override;
    // One season's episodes of a show (Trakt id or slug); a transient
    // failure throws (isTransientNetworkError).
    QCoro::Task<QList<SeasonEpisodeArt>> fetchEpisodeArt(QString showId, int season);

    // A Trakt film or show object ("movie" or "show") as details.
    static MediaDetails mapDetails(const Json &media, const QString &type, const QString &mediaItemId,
                                   const Json *people = nullptr, const Clock &clock = Clock::system());
    static QList<SeasonEpisodeArt> mapEpisodes(const std::vector<Json> &entries, int season);
    // Crew (creators, then directors, at most 4 each, from order -20), then
    // at most 20 of the cast from order 0; one entry per name.
    static QList<CastMember> mapPeople(const Json *people);
    // The first image of the list under `key`, a text or an object's url,
    // full or thumb; "https://" put in front of an address without a scheme.
    static std::optional<QString> imageUrl(const Json *images, std::string_view key);
    static std::optional<QString> youtubeKey(const std::optional<QString> &url);
    // The film, show or episode object of a search result.
    static std::optional<Json> mediaObject(const Json &result);

private:
    std::shared_ptr<TraktClient> m_client;
    CredentialsFn m_credentials;
    const Clock *m_clock;
};

} // namespace kivo
