#pragma once

#include "core/json.h"
#include "support/fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace kivo::test {

// A loopback Plex Media Server. "/identity" answers without a token, with the
// server's machine identifier; every other path wants the "X-Plex-Token"
// header (401 otherwise). Sections list under "/library/sections", a section's
// entries page under "/library/sections/<id>/all" with "totalSize", the hubs
// of "/hubs/search" are set as a whole, and "/library/metadata/<key>" and
// ".../children" answer the entries stored by key. Artwork under "/photo/"
// and "/library/metadata/<key>/thumb" answers PNG bytes to the token header.
class FakePlexServer {
public:
    static constexpr const char *kToken = "plex-token-0123456789";
    static constexpr const char *kMachineId = "machine-0001";

    FakePlexServer();

    void setMachineIdentifier(const QString &id);
    // The token the server accepts (kToken by default).
    void setToken(const QByteArray &token);
    // Statuses answered by "/identity" (200 by default) and whether it stalls.
    void setIdentityStatus(int status);
    void setIdentityStalls(bool stall);
    // Directory objects of "/library/sections".
    void setSections(const Json &directories);
    void setSectionsStatus(int status);
    // The entries of one section; `reportTotal` off leaves out "totalSize".
    void setSectionEntries(const QString &sectionId, std::vector<Json> entries, bool reportTotal = true);
    // The whole answer container of "/hubs/search".
    void setSearchContainer(const Json &container);
    // A metadata object, answered at "/library/metadata/<key>".
    void setMetadata(const QString &key, const Json &meta);
    void setChildren(const QString &key, std::vector<Json> children);
    // Answers any path under the server with this status.
    void failEverythingWith(int status);

    QString baseUrl() const { return server.baseUrl(); }
    // Every recorded request that carried the token in its address.
    int requestsWithTokenInAddress() const;

    static QByteArray pngBytes();

    FakeHttpServer server;

private:
    struct State {
        QMutex mutex;
        QByteArray token = kToken;
        QString machineId = QString::fromLatin1(kMachineId);
        int identityStatus = 200;
        bool identityStalls = false;
        Json sections = Json::array();
        int sectionsStatus = 200;
        QHash<QString, std::vector<Json>> entries;
        QHash<QString, bool> reportTotal;
        Json search = Json::object();
        QHash<QString, Json> metadata;
        QHash<QString, std::vector<Json>> children;
        int failStatus = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The Plex free live TV and cloud film services: the EPG provider (sign-in
// at "/lineups/plex/channels"), the cloud VOD service (a FakePlexServer, its
// content base) and the discover service ("/library/search").
class FakePlexCloud {
public:
    static constexpr const char *kToken = "plex-fast-token-42";

    FakePlexCloud();

    void setSignInStatus(int status);
    // The container answered by the discover search.
    void setDiscoverContainer(const Json &container, int status = 200);
    // The account watchlist ("/library/sections/watchlist/all", for kToken),
    // paged as asked; an empty one answers its size without entries.
    void setWatchlist(std::vector<Json> entries, int status = 200);
    // Answers the watchlist with this body as it is.
    void setWatchlistAnswer(const Json &body);

    QString epgBase() const { return epg.baseUrl(); }
    QString vodBase() const { return vod.baseUrl(); }
    QString discoverBase() const { return discover.baseUrl(); }
    QString webBase() const { return QStringLiteral("http://web.plex.test"); }

    FakeHttpServer epg;
    FakePlexServer vod;
    FakeHttpServer discover;

private:
    struct State {
        QMutex mutex;
        int signInStatus = 200;
        Json discover = Json::object();
        int discoverStatus = 200;
        std::vector<Json> watchlist;
        int watchlistStatus = 200;
        std::optional<Json> watchlistAnswer;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kivo::test
