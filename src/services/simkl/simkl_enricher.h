#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "models/tracker_credentials.h"
#include "services/metadata/metadata_enricher.h"

#include <functional>
#include <memory>
#include <vector>

namespace kivo {

class SimklClient;

// Details from SIMKL for films, series and anime: the entry found by a
// forced or stored SIMKL id, the item's TMDB, IMDb or TVDB id, or a search of
// its cleaned title, fetched in the system's language. Keeps nothing between
// calls; reads the credentials afresh at every one. A client id (the
// built-in one will do) is all it needs.
class SimklEnricher final : public MetadataEnricher {
public:
    using CredentialsFn = std::function<SimklCredentials()>;
    using LanguageFn = std::function<QString()>;

    // `language` defaults to MetadataMatch::languageCode.
    SimklEnricher(std::shared_ptr<SimklClient> client, CredentialsFn credentials, LanguageFn language = {},
                  const Clock &clock = Clock::system());

    bool isAvailable() const override;
    QCoro::Task<std::optional<MediaDetails>> enrich(MediaItem item, EnrichForce force = {}) override;
    // Films only.
    QCoro::Task<QList<MetadataSearchHit>> search(QString query) override;
    // Every season's episodes of a show or anime; a transient failure
    // throws (isTransientNetworkError).
    QCoro::Task<QList<SeasonEpisodeArt>> fetchEpisodeArt(QString simklId, bool anime);

    // A SIMKL detail object of kind "movie", "tv" or "anime" as details;
    // `images` builds the picture addresses.
    static MediaDetails mapDetails(const Json &object, const QString &kind, const QString &mediaItemId,
                                   const SimklClient &images, const Clock &clock = Clock::system());
    // Specials dropped; no season number counts as season 1.
    static QList<SeasonEpisodeArt> mapEpisodes(const std::vector<Json> &entries, const SimklClient &images);
    // The director, then `people` (else `cast`) from order 0, then `crew`
    // from order -10; one entry per name.
    static QList<CastMember> mapCast(const Json &object, const SimklClient &images);
    // A bare key, or the key of a watch, short or embed address.
    static std::optional<QString> youtubeKey(const std::optional<QString> &text);
    static std::optional<QString> simklIdFrom(const Json *object);

private:
    std::shared_ptr<SimklClient> m_client;
    CredentialsFn m_credentials;
    LanguageFn m_language;
    const Clock *m_clock;
};

} // namespace kivo
