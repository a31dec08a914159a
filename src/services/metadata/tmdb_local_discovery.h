#pragma once

#include <memory>

namespace kivo {

class TmdbClient;

// The source of the home screen's TMDB trending and popular shelves, limited
// to titles the local catalogue can play. Rebuilt on the library's current
// TMDB client whenever the clients are replaced.
class TmdbLocalDiscovery {
public:
    TmdbLocalDiscovery() = default;
    explicit TmdbLocalDiscovery(std::shared_ptr<TmdbClient> tmdb) : m_tmdb(std::move(tmdb)) {}

    const std::shared_ptr<TmdbClient> &tmdbClient() const { return m_tmdb; }

private:
    std::shared_ptr<TmdbClient> m_tmdb;
};

} // namespace kivo
