// The library's side of Plex, Jellyfin and Emby sources: the client of a
// source, one signed-in session per source, the profile's Plex client
// identifier, the Plex account's servers and the repair of moved Plex
// servers, the library fetch of a sync and its deep pass, the one-server
// search and the stream address of an item. Part of sources.
#pragma once

#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/sources/library_sources_context.h"
#include "services/media_server/media_server_client.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class SourceLibraryFacts;
class SourceLibraryLists;
class SourceNotices;
class LibrarySources;
class SourceShellGate;
class SourceVodRows;
class PlexAuthWake;
struct PlexPinRequest;
struct PlexServerResource;

// How a Plex server chosen from an account is stored in a source.
struct PlexStoredConnections {
    QString serverUrl;
    std::optional<QString> alternateServerUrl;
    QStringList extraServerUrls;

    // The reachable address first (else the best ranked one), the preferred
    // remote address unless it is that one, then every other address in rank order.
    static PlexStoredConnections fromResource(const PlexServerResource &resource,
                                              const std::optional<QString> &reachable);
};

// What the library fetch of a sync gives: titles, then live channels, then
// recordings; and whether live TV answered (none when it was not tried).
struct MediaServerLibraryFetch {
    std::vector<MediaItem> items;
    std::optional<bool> liveFetchOk;
};

// The guide choice of a media-server source added from a Plex account.
struct PlexGuideChoice {
    bool epgEnabled = true;
    std::optional<QString> epgSourceId;
    std::optional<QString> epgUrl;
};

class LibraryMediaServers {
public:
    static constexpr int kPageSize = 200;
    static constexpr int kSearchPageSize = 40;
    static constexpr int kDeepMaxPerLibrary = 12'000;
    static constexpr int kDeepMaxFetched = 30'000;
    static constexpr int kDeepBatch = 600;
    static constexpr std::int64_t kDeepPauseMs = 150;

    // Part of `sources`, which owns it.
    LibraryMediaServers(LibrarySources &sources, SourceShellGate &shell, SourceVodRows &vodRows);
    LibraryMediaServers(const LibraryMediaServers &) = delete;
    LibraryMediaServers &operator=(const LibraryMediaServers &) = delete;

    // ---- Clients and sessions.
    // The client of a media-server type; any other type throws
    // std::logic_error "Not a media server type: IptvSourceType.<name>".
    std::shared_ptr<MediaServerClient> clientFor(IptvSourceType type) const;
    // The same, with the profile's Plex client identifier or media-server
    // device id set on it.
    QCoro::Task<std::shared_ptr<MediaServerClient>> preparedClientFor(IptvSourceType type);
    // The session kept for the source, else a new sign-in kept from then on.
    // A Plex sign-in that fails repairs the source's addresses from its
    // account once and signs in again.
    QCoro::Task<MediaServerSession> sessionFor(IptvSource source);
    // Runs `op` with the source as stored now (a Plex repair may have moved
    // it) and its session; when a kept session is refused (401) it is
    // dropped, the source signs in again and `op` runs once more.
    template <typename T>
    QCoro::Task<T> withSession(IptvSource source,
                               std::function<QCoro::Task<T>(IptvSource, MediaServerSession)> op);
    // The source as the list holds it now, else the one given.
    IptvSource current(const IptvSource &source) const;
    // A sign-in that keeps nothing (adding or editing a source).
    QCoro::Task<MediaServerSession> signInFresh(IptvSource source);
    // Remembers the session of a source and, for Plex, the base that answered.
    QCoro::Task<> keepSession(IptvSource source, MediaServerSession session);
    void forgetSession(const QString &sourceId) { m_sessions.remove(sourceId); }
    void forgetAllSessions() { m_sessions.clear(); }
    bool hasSession(const QString &sourceId) const { return m_sessions.contains(sourceId); }
    // The name a source takes from its session: Plex keeps its own, Jellyfin
    // and Emby take the server's reported name when there is one.
    static QString nameFromSession(const IptvSource &source, const MediaServerSession &session);

    // ---- Plex accounts.
    // Made once per profile (a random UUID) and kept.
    QCoro::Task<QString> plexClientIdentifier();
    QCoro::Task<QList<PlexServerResource>> listPlexServers(QString accountToken);
    QCoro::Task<PlexPinRequest> beginPlexSignIn();
    QCoro::Task<QString> completePlexSignIn(PlexPinRequest request, std::function<bool()> cancelled,
                                            std::shared_ptr<PlexAuthWake> wake);
    QCoro::Task<> addPlexServerFromAccount(PlexGuideChoice guide, QString name, QString accountToken,
                                           PlexServerResource server);
    QCoro::Task<> updatePlexServerFromAccount(PlexGuideChoice guide, QString name, QString accountToken,
                                              PlexServerResource server, QString sourceId);
    QCoro::Task<> addPlexFastLiveFromAccount(QString accountToken, PlexGuideChoice guide, QString name);
    // The server address a source of the account's free channels keeps.
    QString plexFastLiveServerUrl() const;
    // The source with the addresses and token its account lists now (saved
    // when it is still a source); none when it cannot be repaired.
    QCoro::Task<std::optional<IptvSource>> refreshPlexConnections(IptvSource source);

    // ---- Sync and deep pass.
    QCoro::Task<MediaServerLibraryFetch> syncMediaServerLibraries(IptvSource source);
    QCoro::Task<> deepSyncMediaServer(IptvSource source);
    // Episodes with a group keep it; other items take the library's title.
    static void relabelGroup(MediaItem &item, const QString &libraryTitle);

    // ---- Search, playback and quality.
    // A search of one server (40 results); an empty page for an unknown source.
    QCoro::Task<MediaServerPage> browseMediaServer(QString query, QString sourceId);
    // The server's stream address of an item at its chosen quality (else the
    // library's); the item's own address, or none, for other items.
    QCoro::Task<std::optional<QString>>
    resolveServerStreamUrl(MediaItem item,
                           std::optional<MediaServerStreamQuality> fallbackQuality = std::nullopt);
    QCoro::Task<> saveMediaServerStreamQuality(MediaServerStreamQuality quality);
    static bool isMediaServerItem(const MediaItem &item);

private:
    QCoro::Task<MediaServerSession> plexSignIn(IptvSource source, bool keep);
    QCoro::Task<MediaServerSession> plexSignInOnce(IptvSource source, bool keep);
    QCoro::Task<QList<MediaServerLibrary>> videoLibraries(IptvSource source);

    SourceLibraryLists &m_lists;
    SourceNotices &m_notices;
    SourceLibraryFacts &m_facts;
    LibrarySourcesContext m_ctx;
    LibrarySources &m_sources;
    SourceShellGate &m_shell;
    SourceVodRows &m_vodRows;
    QHash<QString, MediaServerSession> m_sessions;
};

} // namespace kivo
