#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "models/epg_program.h"
#include "services/media_server/media_server_client.h"
#include "services/media_server/media_server_live_ids.h"
#include "services/media_server/plex_web_services.h"
#include "services/network/http_client.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace kivo {

class KivoImageCache;

// The client of a Plex Media Server and of the Plex free live TV and cloud film
// service (the FAST provider). The token is read from the source at every use
// and travels only in the "X-Plex-Token" header: no address this client gives
// out holds it. A server's base is chosen by probing "/identity" without the
// token; when the server's machine identifier is known, only a candidate that
// answers with it is accepted. Without a client identifier of its own the
// client refuses to send anything. Stream addresses are the exception: the
// player fetches them as they are, so they carry the token in their query;
// they are made at play time only and never stored. A client owned by a
// shared pointer stays alive until its running operations end.
class PlexClient : public MediaServerClient, public std::enable_shared_from_this<PlexClient> {
public:
    using Query = QList<QPair<QString, QString>>;

    static constexpr std::chrono::milliseconds kIdentityProbeTimeout{4000};

    static constexpr std::chrono::milliseconds kFastTuneTimeout{3000};

    explicit PlexClient(std::shared_ptr<HttpClient> httpClient,
                        PlexWebServices services = PlexWebServices::fromEnvironment(),
                        Clock *clock = nullptr);
    ~PlexClient() override;

    // The profile's client identifier; blank refuses every request.
    void setClientIdentifier(const QString &identifier) { m_clientIdentifier = identifier.trimmed(); }
    const QString &clientIdentifier() const { return m_clientIdentifier; }
    const PlexWebServices &services() const { return m_services; }

    // The server's identifier as the account lists it or as the first sign-in
    // learned it; sign-in then accepts only a base that answers with it.
    void rememberMachineIdentifier(const QString &sourceId, const QString &machineIdentifier);
    std::optional<QString> machineIdentifier(const QString &sourceId) const;
    void rememberResolvedBase(const QString &sourceId, const QString &base);
    std::optional<QString> resolvedBase(const QString &sourceId) const;

    // Artwork of signed-in sources is fetched with the token header by this
    // cache (which must outlive the client), for the source's own origin only.
    void setImageCache(KivoImageCache *cache) { m_imageCache = cache; }
    // The source is gone: its remembered base, identifier and artwork header.
    void forgetSource(const QString &sourceId);

    // Shortened in tests.
    void setIdentityProbeTimeout(std::chrono::milliseconds timeout) { m_probeTimeout = timeout; }

    static bool isFastProvider(const IptvSource &source, const PlexWebServices &services);
    bool isFastProvider(const IptvSource &source) const { return isFastProvider(source, m_services); }
    static QStringList identityCandidates(const IptvSource &source,
                                          const std::optional<QString> &preferredBase);

    // Live and FAST item ids.
    static QString liveServerItemId(const QString &channel, const QString &dvrKey,
                                    std::optional<DateTime> startAt = {});
    static std::optional<PlexLiveServerItemId> parseLiveServerItemId(const QString &itemId);
    static QString fastServerItemId(const QString &channelId);
    static std::optional<QString> parseFastServerItemId(const QString &itemId);
    static std::optional<QString> normalizeFastChannelId(const QString &text);

    QCoro::Task<MediaServerSession> authenticate(IptvSource source,
                                                 std::optional<QString> preferredBase = {}) override;
    QCoro::Task<QList<MediaServerLibrary>> libraries(IptvSource source, MediaServerSession session) override;
    QCoro::Task<MediaServerPage> browse(IptvSource source, MediaServerSession session, int pageSize,
                                        std::optional<QString> libraryId,
                                        MediaServerBrowseOptions options = {}) override;
    QCoro::Task<std::optional<MediaDetails>> details(IptvSource source, MediaServerSession session,
                                                     QString itemId) override;
    QCoro::Task<QString> streamUrl(IptvSource source, MediaServerSession session, QString itemId,
                                   MediaServerStreamQuality quality) override;
    QCoro::Task<QList<MediaSegment>> mediaSegments(IptvSource source, MediaServerSession session,
                                                   QString itemId) override;
    QCoro::Task<> reportProgress(IptvSource source, MediaServerSession session, QString itemId,
                                 std::chrono::milliseconds position,
                                 std::optional<std::chrono::milliseconds> duration, bool paused,
                                 bool stopped) override;
    QCoro::Task<> setPlayed(IptvSource source, MediaServerSession session, QString itemId,
                            bool played) override;
    QCoro::Task<std::optional<double>> remoteProgress(IptvSource source, MediaServerSession session,
                                                      QString itemId) override;

    // Live TV. The channels of every DVR (a FAST source: its lineup), first
    // occurrence of an id winning; a DVR list that fails throws.
    QCoro::Task<QList<MediaItem>> liveChannels(IptvSource source, MediaServerSession session);
    // Recordings of every DVR, at most kMaxRecordings; none for a FAST source.
    QCoro::Task<QList<MediaItem>> dvrRecordings(IptvSource source, MediaServerSession session);
    // One channel's programmes for today and the next calendar date (local
    // dates), de-duplicated and sorted by start; an empty DVR key asks the
    // FAST guide. Never fails: an unreadable day gives no programmes.
    QCoro::Task<QList<EpgProgram>> liveGuide(IptvSource source, QString channelKey, QString dvrKey,
                                             WorkPriority priority = WorkPriority::background);
    static constexpr int kMaxRecordings = 200;
    // The guide provider paths of a DVR entry, in the order they are asked.
    static QStringList epgProviderPaths(const Json &dvr);
    // The id a channel entry is tuned by; empty when it has none.
    static QString liveTuneId(const Json &channel);

    // Live sessions of DVR channels. A keep-alive of one session key
    // ("playing", "paused" or "stopped"); failures are ignored.
    QCoro::Task<> pingLiveSession(IptvSource source, QString sessionKey, QString state);
    // Closes a session on this source's server; without a key, the session
    // this client tuned last, on the server it was tuned on. Failures are
    // ignored.
    QCoro::Task<> closeLiveSession(IptvSource source, std::optional<QString> sessionKey = {});
    // The session this client tuned last and has not closed, and its source.
    std::optional<QString> lastLiveSessionKey() const;
    std::optional<QString> lastLiveSessionSourceId() const;

    // Session uuids: from a "/livetv/sessions/<uuid>" path or a bare uuid, and
    // from a tune answer (its metadata, grab operations, then anywhere in it).
    static std::optional<QString> liveSessionUuidFromString(const QString &text);
    static std::optional<QString> extractLiveSessionUuid(const Json &answer);
    // Whether a listed session belongs to the wanted channel key (trimmed,
    // lower case); an empty key matches every session.
    static bool sessionMatchesChannel(const Json &session, const QString &wanted);

    // Request helpers shared by every Plex operation.
    // The trimmed password, else the user name; blank throws UserFacingError.
    static QString token(const IptvSource &source);
    HttpHeaders headers(const IptvSource &source) const;
    QString base(const IptvSource &source, const std::optional<MediaServerSession> &session = {});
    QString contentBase(const IptvSource &source, const std::optional<MediaServerSession> &session = {});
    // An address the image loader can fetch (never holding the token), or
    // nothing for an empty path; absolute addresses pass unchanged.
    std::optional<QString> absPath(const IptvSource &source, const std::optional<QString> &path,
                                   const std::optional<QString> &origin = {});
    // base + path, with the query (form-encoded) replacing any the text held.
    static QUrl address(const QString &base, const QString &path, const Query &query = {});
    // A key as one percent-encoded path segment.
    static QString segment(const QString &key);
    // The "MediaContainer" of a JSON answer (else the top level), or nothing
    // for a broken answer.
    static std::optional<Json> container(const HttpResult &result);

    // Catalogue mapping.
    std::optional<MediaItem> mapMeta(const Json &meta, const IptvSource &source);
    QList<MediaItem> mapList(const QList<Json> &entries, const IptvSource &source);
    static QList<Json> extractMetadataList(const Json &container);
    QList<MediaItem> collapseSearchResults(const QList<Json> &entries, int limit, const IptvSource &source);
    std::optional<MediaItem> showShellFromEpisode(const Json &meta, const IptvSource &source);

private:
    struct ProbeRace;
    struct LiveSession {
        QString key;
        IptvSource source;
    };
    QCoro::Task<QString> serverStreamUrl(IptvSource source, MediaServerSession session, QString itemId,
                                         MediaServerStreamQuality quality);
    QCoro::Task<QString> cloudStreamUrl(IptvSource source, QString movieId, MediaServerStreamQuality quality);
    QCoro::Task<QString> liveStreamUrl(IptvSource source, QString channel, QString dvr,
                                       MediaServerStreamQuality quality, std::optional<DateTime> startAt);
    QCoro::Task<QString> fastStreamUrl(IptvSource source, QString channelId);
    QCoro::Task<std::optional<QString>> resolveLiveSessionUuid(IptvSource source, QString channel);
    QCoro::Task<QList<Json>> listLiveSessions(IptvSource source);
    QCoro::Task<> closeSession(IptvSource source, QString key);
    QCoro::Task<> sleep(std::int64_t ms);
    QCoro::Task<QList<Json>> listDvrs(IptvSource source);
    QCoro::Task<QList<Json>> channelsForDvr(IptvSource source, Json dvr);
    QCoro::Task<QList<Json>> getChannelList(IptvSource source, QString path, Query query);
    QCoro::Task<QList<MediaItem>> fastLiveChannels(IptvSource source);
    QCoro::Task<QList<Json>> getRecordingMetadata(IptvSource source, QString path);
    QCoro::Task<QList<EpgProgram>> fetchGuideDay(IptvSource source, QString channelKey, QString date,
                                                 QString providerPath, WorkPriority priority);
    std::optional<MediaItem> mapLiveChannel(const Json &channel, const QString &dvrKey,
                                            const QString &dvrTitle, const IptvSource &source,
                                            const QString &serverBase);
    std::optional<MediaItem> mapFastChannel(const Json &channel, const IptvSource &source,
                                            const QString &serverBase);
    // "kivo-" and the time in epoch milliseconds in base 36.
    QString playbackSessionId() const;
    std::shared_ptr<PlexClient> keepAlive() { return weak_from_this().lock(); }
    QCoro::Task<QString> resolveReachableBase(IptvSource source, std::optional<QString> preferredBase);
    static QCoro::Task<> probeIdentity(std::shared_ptr<HttpClient> http, QString base, HttpHeaders headers,
                                       std::optional<QString> expectedId, std::chrono::milliseconds timeout,
                                       std::shared_ptr<ProbeRace> race);
    QCoro::Task<MediaServerSession> authenticateFast(IptvSource source);
    QCoro::Task<MediaServerPage> browseCloudSearch(IptvSource source, QString query);
    QCoro::Task<QList<SeriesSeasonDetails>> fetchShowSeasons(IptvSource source, QString ratingKey);
    QCoro::Task<QList<Json>> children(IptvSource source, QString key);
    void publishArtworkHeaders(const IptvSource &source, const QString &origin);
    StringMap itemHeaders(const IptvSource &source) const;

    std::shared_ptr<HttpClient> m_http;
    PlexWebServices m_services;
    Clock *m_clock;
    std::optional<LiveSession> m_lastLiveSession;
    QString m_clientIdentifier;
    QHash<QString, QString> m_resolvedBases;
    QHash<QString, QString> m_machineIds;
    KivoImageCache *m_imageCache = nullptr;
    std::chrono::milliseconds m_probeTimeout = kIdentityProbeTimeout;
};

} // namespace kivo
