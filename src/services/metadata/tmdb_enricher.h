#pragma once

#include "models/tmdb_credentials.h"
#include "services/metadata/metadata_enricher.h"
#include "services/metadata/tmdb_client.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace kivo {

// Finds an item's TMDB entry (forced id, stored id, IMDb or TVDB id, then a
// search of the cleaned title with year and type fallbacks) and returns its
// TMDB details. Every request carries the language tag read at that call.
class TmdbEnricher final : public MetadataEnricher {
public:
    using CredentialsFn = std::function<TmdbCredentials()>;
    using LanguageFn = std::function<QString()>;

    // `language` defaults to MetadataMatch::languageTag.
    TmdbEnricher(std::shared_ptr<TmdbClient> client, CredentialsFn credentials, LanguageFn language = {});

    bool isAvailable() const override;
    QCoro::Task<std::optional<MediaDetails>> enrich(MediaItem item, EnrichForce force = {}) override;
    QCoro::Task<QList<MetadataSearchHit>> search(QString query) override;

    // The hit whose folded title equals a folded wanted title (in the order
    // wanted), else the first; a single hit always.
    static const TmdbSearchHit &bestHit(const QList<TmdbSearchHit> &hits, const QStringList &wantedTitles);
    // Lower-cased, with everything but a-z, 0-9, kana and CJK ideographs removed.
    static QString foldTitle(const QString &title);

private:
    std::shared_ptr<TmdbClient> m_client;
    CredentialsFn m_credentials;
    LanguageFn m_language;
};

} // namespace kivo
