#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "models/epg_program.h"
#include "services/media_server/media_server_client.h"
#include "services/media_server/media_server_live_ids.h"
#include "services/network/http_client.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace kivo {

class KivoImageCache;

// The client of a Jellyfin server and, in Emby mode, of an Emby server: both
// speak one web API, the mode changes only ids, origins and wording. Every
// request is signed with the profile's device id; without one the client
// refuses to send anything. Artwork addresses hold no token (the image cache
// sends it as a header to the server's own origin); stream addresses carry it
// as "api_key" and are made at play time only, never to be stored. A client
// owned by a shared pointer stays alive until its running operations end.
class JellyfinClient : public MediaServerClient, public std::enable_shared_from_this<JellyfinClient> {
public:
    using Query = QList<QPair<QString, QString>>;

    explicit JellyfinClient(std::shared_ptr<HttpClient> httpClient, bool isEmby = false,
                            Clock *clock = nullptr);
    ~JellyfinClient() override;

    bool isEmby() const { return m_isEmby; }
    // "Jellyfin" or "Emby".
    QString serviceWord() const;
    // "jf" or "emby".
    QString idPrefix() const;

    // The profile's device id; blank refuses every request.
    void setDeviceId(const QString &deviceId) { m_deviceId = deviceId.trimmed(); }
    const QString &deviceId() const { return m_deviceId; }

    // Artwork of signed-in sources is fetched with the token header by this
    // cache (which must outlive the client), for the source's own origin only.
    void setImageCache(KivoImageCache *cache) { m_imageCache = cache; }
    // The source is gone: its artwork header.
    void forgetSource(const QString &sourceId);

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

    // Live TV, guide and recordings; not part of the common interface.
    QCoro::Task<QList<MediaItem>> liveChannels(IptvSource source, MediaServerSession session);
    QCoro::Task<QList<EpgProgram>> liveGuide(IptvSource source, MediaServerSession session,
                                             QString channelId,
                                             WorkPriority priority = WorkPriority::background);
    QCoro::Task<QList<MediaItem>> dvrRecordings(IptvSource source, MediaServerSession session);
    // Closes the live stream this client opened last, on the server it was
    // opened on; nothing is sent when none is open.
    QCoro::Task<> closeLiveStream();
    // The live stream opened last and not closed yet, and its source id.
    std::optional<QString> openLiveStreamId() const;
    std::optional<QString> openLiveStreamSourceId() const;

    static QString liveServerItemId(const QString &channelId, std::optional<DateTime> startAt = {});
    static std::optional<JellyfinLiveServerItemId> parseLiveServerItemId(const QString &itemId);

    // Request helpers.
    // The trimmed server URL without one trailing "/"; blank throws
    // UserFacingError "Server URL required".
    static QString base(const IptvSource &source);
    HttpHeaders headers(const std::optional<MediaServerSession> &session = {}) const;
    // base + path, then the query with keys and values component-encoded.
    static QUrl address(const QString &base, const QString &path, const Query &query = {});
    // An id as one percent-encoded path segment.
    static QString segment(const QString &id);
    // The primary image of an item, no token in it; nothing without a tag.
    static std::optional<QString> primaryImageUrl(const QString &base, const QString &itemId,
                                                  const Json &item);
    // Ticks of 100 ns.
    static std::chrono::microseconds ticksToDuration(qint64 ticks) {
        return std::chrono::microseconds(ticks / 10);
    }

    // Mapping of one server item; nothing for an entry without id or name or
    // of a type that is no film, episode, video or series.
    std::optional<MediaItem> mapItem(const Json &item, const IptvSource &source) const;
    std::optional<MediaItem> mapLiveChannel(const Json &channel, const IptvSource &source) const;

private:
    struct OpenLiveStream {
        QString id;
        IptvSource source;
        MediaServerSession session;
    };

    QCoro::Task<QString> liveStreamUrl(IptvSource source, MediaServerSession session, QString channelId,
                                       MediaServerStreamQuality quality, std::optional<DateTime> startAt);
    QCoro::Task<QList<SeriesSeasonDetails>> fetchShowSeasons(IptvSource source, MediaServerSession session,
                                                             QString seriesId);
    QCoro::Task<QList<Json>> children(IptvSource source, MediaServerSession session, QString parentId);
    // GET or POST with the full headers; the answer's JSON, or nothing for
    // an error status. 401 throws MediaServerSessionRejected, a broken answer
    // UserFacingError.
    QCoro::Task<std::optional<Json>> fetchJson(HttpRequest request, const char *step);
    HttpRequest request(const QByteArray &method, const QUrl &url, const MediaServerSession &session,
                        QByteArray body = {}) const;
    UserFacingError unreadable(const char *step) const;
    void publishArtworkHeaders(const IptvSource &source, const MediaServerSession &session);
    QString startedKey(const IptvSource &source, const QString &itemId) const;
    // Held by every operation across its waits; empty for a client that no
    // shared pointer owns.
    std::shared_ptr<JellyfinClient> keepAlive() { return weak_from_this().lock(); }
    // "IsAdult", else "Adult", else null.
    static Json adultFlag(const Json &item);

    std::shared_ptr<HttpClient> m_http;
    bool m_isEmby = false;
    Clock *m_clock;
    QString m_deviceId;
    KivoImageCache *m_imageCache = nullptr;
    // Playback starts reported, by source and item.
    QSet<QString> m_startedItems;
    std::optional<OpenLiveStream> m_openLiveStream;
};

} // namespace kivo
