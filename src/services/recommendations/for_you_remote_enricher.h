#pragma once

#include <QHash>
#include <QString>
#include <memory>

namespace kivo {

class SimklClient;
class TmdbClient;
class TraktClient;

// Turns what the metadata and tracker services recommend into boosts of
// local titles, keyed by LocalRecommender::tasteIdentityKey. Rebuilt on the
// library's current clients whenever they are replaced.
class ForYouRemoteEnricher {
public:
    ForYouRemoteEnricher() = default;
    ForYouRemoteEnricher(std::shared_ptr<TmdbClient> tmdb, std::shared_ptr<SimklClient> simkl,
                         std::shared_ptr<TraktClient> trakt)
        : m_tmdb(std::move(tmdb)), m_simkl(std::move(simkl)), m_trakt(std::move(trakt)) {}

    const std::shared_ptr<TmdbClient> &tmdbClient() const { return m_tmdb; }
    const std::shared_ptr<SimklClient> &simklClient() const { return m_simkl; }
    const std::shared_ptr<TraktClient> &traktClient() const { return m_trakt; }

    // Score per taste identity key; empty until boosts are collected.
    const QHash<QString, double> &boosts() const { return m_boosts; }

private:
    std::shared_ptr<TmdbClient> m_tmdb;
    std::shared_ptr<SimklClient> m_simkl;
    std::shared_ptr<TraktClient> m_trakt;
    QHash<QString, double> m_boosts;
};

} // namespace kivo
