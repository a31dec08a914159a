#pragma once

#include "core/errors.h"
#include "models/iptv_source.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/media_segment.h"
#include "models/playback_preferences.h"

#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// A request the server refused as unauthorised (401): the session's token is
// no longer valid. Raised by reads that would otherwise give an empty result.
class MediaServerSessionRejected : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// What a sign-in gives; the caller keeps one per source id.
struct MediaServerSession {
    QString userId;
    QString token;
    QString serverName;
    // Plex servers: the reachable base chosen at sign-in, no trailing slash.
    std::optional<QString> base;
};

// One page of a listing or a search.
struct MediaServerPage {
    QList<MediaItem> items;
    // Entries of the whole listing as the server reports them.
    qint64 total = 0;
    qint64 startIndex = 0;
    // Raw entries of this page before mapping dropped any; 0 when not known,
    // and callers then advance by the number of items.
    qint64 count = 0;

    static MediaServerPage empty() { return {}; }
};

// A Plex section or a Jellyfin or Emby view.
struct MediaServerLibrary {
    QString id;
    QString title;
    std::optional<QString> type;
};

// The libraries a source sync browses: those without a type, or whose type
// (trimmed, lower case) is none of music, books, photos, playlists, livetv.
bool isBrowsedMediaServerLibrary(const MediaServerLibrary &library);

// The details every client takes from a mapped item: ids, title, plot,
// artwork, genres, rating, year, season and episode numbers and runtime.
MediaDetails mediaDetailsOfItem(const MediaItem &item);

struct MediaServerBrowseOptions {
    std::optional<QString> search;
    qint64 startIndex = 0;
};

// The one interface of Plex, Jellyfin and Emby clients. Every item argument is
// the item's server item id, never its own id. Optional reads give an empty
// result on an error status; writes ignore failed requests.
class MediaServerClient {
public:
    virtual ~MediaServerClient() = default;

    virtual QCoro::Task<MediaServerSession> authenticate(IptvSource source,
                                                         std::optional<QString> preferredBase = {}) = 0;
    virtual QCoro::Task<QList<MediaServerLibrary>> libraries(IptvSource source,
                                                             MediaServerSession session) = 0;
    virtual QCoro::Task<MediaServerPage> browse(IptvSource source, MediaServerSession session, int pageSize,
                                                std::optional<QString> libraryId,
                                                MediaServerBrowseOptions options = {}) = 0;
    virtual QCoro::Task<std::optional<MediaDetails>> details(IptvSource source, MediaServerSession session,
                                                             QString itemId) = 0;
    virtual QCoro::Task<QString> streamUrl(IptvSource source, MediaServerSession session, QString itemId,
                                           MediaServerStreamQuality quality) = 0;
    virtual QCoro::Task<QList<MediaSegment>> mediaSegments(IptvSource source, MediaServerSession session,
                                                           QString itemId) = 0;
    virtual QCoro::Task<> reportProgress(IptvSource source, MediaServerSession session, QString itemId,
                                         std::chrono::milliseconds position,
                                         std::optional<std::chrono::milliseconds> duration, bool paused,
                                         bool stopped) = 0;
    virtual QCoro::Task<> setPlayed(IptvSource source, MediaServerSession session, QString itemId,
                                    bool played) = 0;
    virtual QCoro::Task<std::optional<double>> remoteProgress(IptvSource source, MediaServerSession session,
                                                              QString itemId) = 0;
};

// The client of a media-server source type; any other type throws
// std::logic_error "Not a media server type: <type>".
MediaServerClient &mediaServerClientFor(IptvSourceType type, MediaServerClient &plex,
                                        MediaServerClient &jellyfin, MediaServerClient &emby);

} // namespace kivo
