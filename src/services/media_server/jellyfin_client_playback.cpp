/*
 * Builds playback URLs and exchanges live TV, recording, segment and watch-state data with a
 * Jellyfin or Emby server. An item id is first tested for being a live channel: live ids go
 * through an open request on the server, while others become a URL composed from the base address,
 * id and token. The client remembers one opened live stream in m_openLiveStream, which has to be
 * closed before the next one is opened. A second piece of shared state, m_startedItems, decides
 * whether a playback report announces a start or continues one. Listing channels throws on a bad
 * answer, whereas guide, recordings and segments come back empty.
 */
#include "core/json_read.h"
#include "core/uri.h"
#include "services/media_server/jellyfin_client.h"
#include "services/media_server/media_server_json.h"
#include "services/parental/adult_flag.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

using media_json::field;
using media_json::intOf;
using media_json::isTrue;
using media_json::objectsOf;
using media_json::optTextOf;
using media_json::realOf;
using media_json::textOf;
using media_json::textsOf;

// A tick is 100 ns. The factor is used in both directions: ticksToMs divides by it, and
// reportProgress multiplies by it, so 90'000 ms are sent as 900'000'000 ticks.
constexpr qint64 kTicksPerMs = 10'000;

// MaxStreamingBitrate of a quality; nothing for a direct on-demand stream.
std::optional<qint64> onDemandBitrate(MediaServerStreamQuality quality) {
    switch (quality) {
    case MediaServerStreamQuality::original:
        return std::nullopt;
    case MediaServerStreamQuality::high:
        return 20'000'000;
    case MediaServerStreamQuality::medium:
        return 8'000'000;
    case MediaServerStreamQuality::low:
        return 3'000'000;
    case MediaServerStreamQuality::dataSaver:
        return 1'500'000;
    }
    // A value not listed above is treated like original, so it gets no bitrate cap.
    return std::nullopt;
}

// Live requests need a number in both the open body and the URLs, so original, which has none,
// falls back to 20'000'000, the same as high. For live streams these two qualities then differ
// only in EnableDirectPlay.
qint64 liveBitrate(MediaServerStreamQuality quality) {
    return onDemandBitrate(quality).value_or(20'000'000);
}

// Matching ignores case, so "Intro" and "INTRO" are the same. A type outside these names gives
// nothing, and mediaSegments then leaves the entry out.
std::optional<MediaSegmentType> segmentType(const QString &type) {
    const QString t = type.toLower();
    if (t == QLatin1String("intro") || t == QLatin1String("opening"))
        return MediaSegmentType::intro;
    if (t == QLatin1String("recap"))
        return MediaSegmentType::recap;
    if (t == QLatin1String("preview"))
        return MediaSegmentType::preview;
    if (t == QLatin1String("outro") || t == QLatin1String("credits") || t == QLatin1String("endcredits"))
        return MediaSegmentType::credits;
    return std::nullopt;
}

// Integer division drops the fraction of a millisecond: 15'009'999 ticks become 1500 ms.
std::chrono::milliseconds ticksToMs(qint64 ticks) {
    return std::chrono::milliseconds(ticks / kTicksPerMs);
}

} // namespace

// The source id is part of the key because two servers may use the same item id. The line break
// between them keeps pairs such as "a" + "bc" and "ab" + "c" apart.
QString JellyfinClient::startedKey(const IptvSource &source, const QString &itemId) const {
    return source.id + QLatin1Char('\n') + itemId;
}

// Answers from the stored stream without asking the server. There is nothing to return until an
// open has yielded a live stream id, or after closeLiveStream has dropped it.
std::optional<QString> JellyfinClient::openLiveStreamId() const {
    return m_openLiveStream ? std::optional<QString>(m_openLiveStream->id) : std::nullopt;
}

std::optional<QString> JellyfinClient::openLiveStreamSourceId() const {
    return m_openLiveStream ? std::optional<QString>(m_openLiveStream->source.id) : std::nullopt;
}

QCoro::Task<QString> JellyfinClient::streamUrl(IptvSource source, MediaServerSession session, QString itemId,
                                               MediaServerStreamQuality quality) {
    // Held in the coroutine frame so that the client survives while the task is suspended, even if
    // the caller lets go of it. liveStreamUrl takes no such hold itself and relies on this one.
    // The parameters are taken by value for the same reason: references could dangle after a
    // suspension.
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    // This test has to come first, since a live id packs a channel and an optional start time and
    // can't be used as a plain item id in a /Videos/ path.
    if (const std::optional<JellyfinLiveServerItemId> live = parseLiveServerItemId(itemId))
        co_return co_await liveStreamUrl(source, session, live->channel, quality, live->startAt);
    const QString serverBase = base(source);
    publishArtworkHeaders(source, session);
    // The URLs are joined as plain text, so reserved characters in the token must be encoded here
    // or they would break the query.
    const QString token = Uri::encodeComponent(session.token);
    const QString video = serverBase + QStringLiteral("/Videos/") + segment(itemId);
    // A capped quality yields an HLS playlist, for example low gives MaxStreamingBitrate=3000000.
    // Without a cap the static stream further down delivers the file as it is stored.
    if (const std::optional<qint64> bitrate = onDemandBitrate(quality))
        co_return video + QStringLiteral("/master.m3u8?MaxStreamingBitrate=") + QString::number(*bitrate) +
            QStringLiteral("&api_key=") + token;
    co_return video + QStringLiteral("/stream?static=true&api_key=") + token;
}

QCoro::Task<QString> JellyfinClient::liveStreamUrl(IptvSource source, MediaServerSession session,
                                                   QString channelId, MediaServerStreamQuality quality,
                                                   std::optional<DateTime> startAt) {
    const QString serverBase = base(source);
    publishArtworkHeaders(source, session);
    const qint64 bitrate = liveBitrate(quality);
    // Microseconds times ten gives 100 ns units counted from the Unix epoch, so one second after
    // the epoch is 10'000'000. Without a start time the field is left out of the request
    // altogether.
    const std::optional<qint64> startTicks =
        startAt ? std::optional<qint64>(startAt->usSinceEpoch() * 10) : std::nullopt;
    const QString token = Uri::encodeComponent(session.token);
    Json body{{"ItemId", json::toStd(channelId)},
              {"UserId", json::toStd(session.userId)},
              {"MaxStreamingBitrate", bitrate},
              {"EnableDirectPlay", quality == MediaServerStreamQuality::original},
              {"EnableDirectStream", true}};
    if (startTicks)
        body["StartTimeTicks"] = *startTicks;
    // Built outside the try and before the old stream is closed, so an exception here reaches the
    // caller and leaves the stored stream untouched.
    HttpRequest open = request("POST", address(serverBase, QStringLiteral("/LiveStreams/Open")), session,
                               media_json::bytesOf(body));

    // Must finish before the new stream is stored: the member has room for one, and overwriting it
    // would lose the id needed to close the old stream on the server.
    co_await closeLiveStream();
    try {
        const HttpResult result = co_await m_http->fetch(std::move(open));
        const std::optional<Json> answer = result.status < 400 ? media_json::parseBody(result) : std::nullopt;
        if (answer && answer->is_object()) {
            // The answer may carry one MediaSource object or a MediaSources list. The single
            // object wins, and otherwise the first list entry that is an object is taken. The
            // pointer refers into answer, so it is valid only while answer lives.
            const Json *mediaSource = field(*answer, "MediaSource");
            if (!mediaSource || !mediaSource->is_object()) {
                mediaSource = nullptr;
                if (const Json *sources = field(*answer, "MediaSources"); sources && sources->is_array())
                    for (const Json &candidate : *sources)
                        if (candidate.is_object()) {
                            mediaSource = &candidate;
                            break;
                        }
            }
            // Stands in when no media source was found, so the lookups below need no null check
            // and simply find nothing.
            const Json empty = Json::object();
            const Json &media = mediaSource ? *mediaSource : empty;
            // The id inside the media source takes precedence over the one at the top level of the
            // answer.
            const QString liveId =
                optTextOf(media, "LiveStreamId").value_or(textOf(*answer, "LiveStreamId")).trimmed();
            // Stored before any of the returns below, so closeLiveStream can release the stream
            // whichever URL is handed out. Source and session are kept with it because the close
            // request has to go to the server that opened it.
            if (!liveId.isEmpty())
                m_openLiveStream = OpenLiveStream{liveId, source, session};
            const QString transcoding = textOf(media, "TranscodingUrl").trimmed();
            // An absolute URL is returned unchanged, without adding the token.
            if (transcoding.startsWith(QLatin1String("http")))
                co_return transcoding;
            // A relative path gets the server address and the token. "/a.m3u8?x=1" is continued
            // with "&api_key=", while "/a.m3u8" is continued with "?api_key=".
            if (!transcoding.isEmpty())
                co_return serverBase + transcoding +
                    (transcoding.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
                    QStringLiteral("api_key=") + token;
            // With an id but no transcoding URL, the channel's playlist is tied to the opened
            // stream through LiveStreamId. With neither, control leaves the try block and reaches
            // the fallback.
            if (!liveId.isEmpty())
                co_return serverBase + QStringLiteral("/Videos/") + segment(channelId) +
                    QStringLiteral("/master.m3u8?LiveStreamId=") + Uri::encodeComponent(liveId) +
                    QStringLiteral("&MaxStreamingBitrate=") + QString::number(bitrate) +
                    QStringLiteral("&api_key=") + token;
        }
    } catch (...) {
        // The fallback below plays without a server-side session.
    }
    // Reached after an error status, an unreadable answer, an exception, or an answer with neither
    // URL nor id. The start time is added to this query because the open request that carried it
    // gave nothing usable.
    Query query{{QStringLiteral("MaxStreamingBitrate"), QString::number(bitrate)},
                {QStringLiteral("api_key"), session.token}};
    if (startTicks)
        query.append({QStringLiteral("StartTimeTicks"), QString::number(*startTicks)});
    co_return address(serverBase,
                      QStringLiteral("/Videos/") + segment(channelId) + QStringLiteral("/master.m3u8"), query)
        .toString(QUrl::FullyEncoded);
}

QCoro::Task<> JellyfinClient::closeLiveStream() {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    if (!m_openLiveStream)
        co_return;
    // A copy is needed because another open may replace or clear the member while the close
    // request is in flight.
    const OpenLiveStream open = *m_openLiveStream;
    const QString id = open.id.trimmed();
    if (id.isEmpty())
        co_return;
    HttpRequest close = request("POST",
                                address(base(open.source), QStringLiteral("/LiveStreams/Close"),
                                        {{QStringLiteral("LiveStreamId"), id}}),
                                open.session);
    // The status isn't examined and exceptions are swallowed, so the stored stream is forgotten
    // below whether or not the server confirmed the close.
    try {
        co_await m_http->fetch(std::move(close));
    } catch (...) {
        // The server ends idle streams on its own.
    }
    // A stream a newer open stored meanwhile stays.
    if (m_openLiveStream && m_openLiveStream->id == open.id && m_openLiveStream->source.id == open.source.id)
        m_openLiveStream.reset();
}

std::optional<MediaItem> JellyfinClient::mapLiveChannel(const Json &channel, const IptvSource &source) const {
    const std::optional<QString> id = optTextOf(channel, "Id");
    // ChannelName is consulted only when Name isn't found. A Name that is present but blank
    // doesn't fall back, and the channel is then dropped.
    const std::optional<QString> rawName =
        field(channel, "Name") ? optTextOf(channel, "Name") : optTextOf(channel, "ChannelName");
    const QString name = rawName.value_or(QString()).trimmed();
    if (!id || name.isEmpty())
        return std::nullopt;
    std::optional<QString> number = optTextOf(channel, "ChannelNumber");
    if (!number)
        number = optTextOf(channel, "Number");
    const QString channelNumber = number.value_or(QString()).trimmed();
    const Json *current = field(channel, "CurrentProgram");
    const bool hasCurrent = current && current->is_object();
    // A running programme proves that guide data exists, even if the server doesn't set
    // HasGuideData. The result becomes one catch-up day or none.
    const bool hasGuide = hasCurrent || isTrue(channel, "HasGuideData");
    // The parts form a subtitle such as "12 · Live TV · News". Number and programme are left out
    // when missing, so "Live TV" may stand alone.
    QStringList parts;
    if (!channelNumber.isEmpty())
        parts.append(channelNumber);
    parts.append(QStringLiteral("Live TV"));
    if (hasCurrent)
        if (const QString now = textOf(*current, "Name"); !now.isEmpty())
            parts.append(now);

    // The source id is part of the item id, which keeps channels with the same server id on two
    // sources distinct.
    MediaItem out(idPrefix() + QStringLiteral("-live-") + source.id + QLatin1Char('-') + *id, name, QString(),
                  MediaKind::live, m_isEmby ? MediaOrigin::emby : MediaOrigin::jellyfin);
    out.subtitle = parts.join(QStringLiteral(" · "));
    out.thumbnailUrl = primaryImageUrl(base(source), *id, channel);
    out.posterUrl = out.thumbnailUrl;
    out.group = QStringLiteral("Live TV");
    // This holds the visible channel number when there is one, for example "7", and is therefore
    // not a reliable key for server requests. streamId and epgChannelId keep the server's own id.
    out.channelId = channelNumber.isEmpty() ? *id : channelNumber;
    out.channelName = name;
    out.streamId = *id;
    out.epgChannelId = *id;
    out.catchupDays = hasGuide ? 1 : 0;
    out.progress = 0;
    out.sourceId = source.id;
    // Wrapped in the live form so that streamUrl can tell this channel from an on-demand item.
    out.serverItemId = liveServerItemId(*id);
    if (const std::optional<QString> rating = optTextOf(channel, "OfficialRating"))
        out.contentRating = rating->trimmed();
    // Has to follow the contentRating assignment, because the rating is one of the hints passed
    // in.
    out.isAdult = resolveIsAdult(adultFlag(channel), AdultHints{out.contentRating, textsOf(channel, "Genres"),
                                                                std::nullopt, textsOf(channel, "Tags")});
    return out;
}

QCoro::Task<QList<MediaItem>> JellyfinClient::liveChannels(IptvSource source, MediaServerSession session) {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    const QString serverBase = base(source);
    publishArtworkHeaders(source, session);
    // AddCurrentProgram asks for the CurrentProgram object that mapLiveChannel uses for the
    // subtitle and the guide check.
    const Query query{
        {QStringLiteral("UserId"), session.userId},
        {QStringLiteral("AddCurrentProgram"), QStringLiteral("true")},
        {QStringLiteral("EnableImages"), QStringLiteral("true")},
        {QStringLiteral("EnableUserData"), QStringLiteral("false")},
        {QStringLiteral("Fields"),
         QStringLiteral("PrimaryImageAspectRatio,ChannelNumber,ChannelName,OfficialRating,Tags,Genres")}};
    const HttpResult result = co_await m_http->fetch(
        request("GET", address(serverBase, QStringLiteral("/LiveTv/Channels"), query), session));
    // Failure is raised with the status in the message, so callers can tell a failed request from
    // a server without channels.
    if (result.status >= 400)
        throw UserFacingError(serviceWord() +
                              QStringLiteral(" Live TV channels failed (%1)").arg(result.status));
    const std::optional<Json> answer = media_json::parseBody(result);
    // An object without Items passes as an empty listing, but Items that isn't an array counts as
    // unreadable.
    const Json *items = answer && answer->is_object() ? field(*answer, "Items") : nullptr;
    if (!answer || !answer->is_object() || (items && !items->is_array()))
        throw unreadable("Live TV channels");
    QList<MediaItem> out;
    // A channel that can't be mapped, for lack of an id or name, is skipped without failing the
    // rest.
    for (const Json &channel : objectsOf(items))
        if (std::optional<MediaItem> item = mapLiveChannel(channel, source))
            out.append(std::move(*item));
    co_return out;
}

QCoro::Task<QList<EpgProgram>> JellyfinClient::liveGuide(IptvSource source, MediaServerSession session,
                                                         QString channelId, WorkPriority priority) {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    const QString channel = channelId.trimmed();
    if (channel.isEmpty())
        co_return QList<EpgProgram>{};
    const QString serverBase = base(source);
    // The window covers programmes starting from 6 hours ago to 36 hours ahead: at noon that is
    // 06:00 today until the midnight that ends tomorrow. With ascending order and the limit of 80,
    // the latest programmes are the ones cut off.
    const DateTime now = DateTime::nowUtc(*m_clock);
    const Query query{{QStringLiteral("UserId"), session.userId},
                      {QStringLiteral("ChannelIds"), channel},
                      {QStringLiteral("MinStartDate"), now.addMs(-6LL * 3600 * 1000).toIso()},
                      {QStringLiteral("MaxStartDate"), now.addMs(36LL * 3600 * 1000).toIso()},
                      {QStringLiteral("EnableImages"), QStringLiteral("true")},
                      {QStringLiteral("SortBy"), QStringLiteral("StartDate")},
                      {QStringLiteral("SortOrder"), QStringLiteral("Ascending")},
                      {QStringLiteral("Limit"), QStringLiteral("80")}};
    HttpRequest get = request("GET", address(serverBase, QStringLiteral("/LiveTv/Programs"), query), session);
    get.options.priority = priority;
    QList<EpgProgram> out;
    try {
        const HttpResult result = co_await m_http->fetch(std::move(get));
        const std::optional<Json> answer = result.status < 400 ? media_json::parseBody(result) : std::nullopt;
        if (!answer || !answer->is_object())
            co_return out;
        for (const Json &entry : objectsOf(field(*answer, "Items"))) {
            const QString title = textOf(entry, "Name").trimmed();
            const std::optional<QString> startText = optTextOf(entry, "StartDate");
            const std::optional<QString> endText = optTextOf(entry, "EndDate");
            if (title.isEmpty() || !startText || !endText)
                continue;
            const std::optional<DateTime> start = DateTime::parseIso(*startText);
            const std::optional<DateTime> end = DateTime::parseIso(*endText);
            // Requires the end to be strictly later than the start, so an entry running from 20:00
            // to 20:00 is skipped, as is one with an unparsable date.
            if (!start || !end || !(*start < *end))
                continue;
            EpgProgram program;
            // Takes the trimmed id that was asked for, not one from the entry, so the programmes
            // match the caller's channel.
            program.channelId = channel;
            program.title = title;
            program.start = start->toUtc();
            program.end = end->toUtc();
            if (const std::optional<QString> overview = optTextOf(entry, "Overview"))
                program.description = overview->trimmed();
            program.imageUrl = primaryImageUrl(serverBase, textOf(entry, "Id"), entry);
            program.hasArchive = isTrue(entry, "HasAired") || isTrue(entry, "IsRepeat");
            out.append(std::move(program));
        }
    } catch (...) {
        // Entries already gathered are discarded, so an exception halfway through never leaves a
        // partial guide.
        out.clear();
    }
    co_return out;
}

QCoro::Task<QList<MediaItem>> JellyfinClient::dvrRecordings(IptvSource source, MediaServerSession session) {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    const QString serverBase = base(source);
    publishArtworkHeaders(source, session);
    // Asks for finished recordings only, newest first, at most 200.
    const Query query{
        {QStringLiteral("UserId"), session.userId},
        {QStringLiteral("IsInProgress"), QStringLiteral("false")},
        {QStringLiteral("EnableImages"), QStringLiteral("true")},
        {QStringLiteral("Fields"),
         QStringLiteral("Overview,RunTimeTicks,Genres,Tags,OfficialRating,PrimaryImageAspectRatio")},
        {QStringLiteral("Limit"), QStringLiteral("200")},
        {QStringLiteral("SortBy"), QStringLiteral("DateCreated,SortName")},
        {QStringLiteral("SortOrder"), QStringLiteral("Descending")}};
    HttpRequest get =
        request("GET", address(serverBase, QStringLiteral("/LiveTv/Recordings"), query), session);
    QList<MediaItem> out;
    try {
        const HttpResult result = co_await m_http->fetch(std::move(get));
        const std::optional<Json> answer = result.status < 400 ? media_json::parseBody(result) : std::nullopt;
        if (!answer || !answer->is_object())
            co_return out;
        // Each entry is copied because its Type is rewritten before mapping. Everything except
        // "Series" becomes "Video", so mapItem sees just these two types whatever the server calls
        // a recording.
        for (Json entry : objectsOf(field(*answer, "Items"))) {
            entry["Type"] = textOf(entry, "Type") == QLatin1String("Series") ? "Series" : "Video";
            std::optional<MediaItem> item = mapItem(entry, source);
            if (!item)
                continue;
            // A mapped subtitle is kept behind the label: "2021" becomes "Recording · 2021", and
            // an empty one becomes just "Recording".
            const QString mapped = item->subtitle.value_or(QString());
            item->subtitle =
                mapped.isEmpty() ? QStringLiteral("Recording") : QStringLiteral("Recording · ") + mapped;
            item->group = QStringLiteral("DVR Recordings");
            out.append(std::move(*item));
        }
    } catch (...) {
        out.clear();
    }
    co_return out;
}

QCoro::Task<QList<MediaSegment>> JellyfinClient::mediaSegments(IptvSource source, MediaServerSession session,
                                                               QString itemId) {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    HttpRequest get =
        request("GET", address(base(source), QStringLiteral("/MediaSegments/") + segment(itemId)), session);
    const QString origin = m_isEmby ? QStringLiteral("emby") : QStringLiteral("jellyfin");
    QList<MediaSegment> out;
    try {
        const HttpResult result = co_await m_http->fetch(std::move(get));
        const std::optional<Json> answer = result.status < 400 ? media_json::parseBody(result) : std::nullopt;
        if (!answer)
            co_return out;
        // Accepts a bare array as well as an object with an Items list. Any other JSON value
        // leaves the list null.
        const Json *list = answer->is_array()    ? &*answer
                           : answer->is_object() ? field(*answer, "Items")
                                                 : nullptr;
        for (const Json &entry : objectsOf(list)) {
            const std::optional<MediaSegmentType> type = segmentType(textOf(entry, "Type"));
            if (!type)
                continue;
            // Inside this loop the variable hides the segment() helper used for the request path
            // above.
            MediaSegment segment;
            segment.type = *type;
            // A missing start counts as the beginning of the item, while a missing end leaves the
            // field at its default. 300'000'000 ticks become 30 seconds.
            segment.start = ticksToMs(intOf(entry, "StartTicks").value_or(0));
            if (const std::optional<qint64> end = intOf(entry, "EndTicks"))
                segment.end = ticksToMs(*end);
            segment.source = origin;
            out.append(std::move(segment));
        }
    } catch (...) {
        out.clear();
    }
    co_return out;
}

// The first report for an item goes to /Sessions/Playing, later ones to Progress, and a stop to
// Stopped. Callers just report the position and needn't track which call is the first.
QCoro::Task<> JellyfinClient::reportProgress(IptvSource source, MediaServerSession session, QString itemId,
                                             std::chrono::milliseconds position,
                                             std::optional<std::chrono::milliseconds> duration, bool paused,
                                             bool stopped) {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    const QString serverBase = base(source);
    Json body{{"ItemId", json::toStd(itemId)},
              {"PositionTicks", position.count() * kTicksPerMs},
              {"IsPaused", paused}};
    if (duration)
        body["RunTimeTicks"] = duration->count() * kTicksPerMs;
    const QString key = startedKey(source, itemId);
    QString path;
    // Forgetting the key on stop makes the next report for this item announce a new start.
    if (stopped) {
        m_startedItems.remove(key);
        path = QStringLiteral("/Sessions/Playing/Stopped");
    } else {
        // The key is inserted before the request is awaited, so a second report arriving while the
        // first is in flight is already sent as progress.
        const bool started = m_startedItems.contains(key);
        m_startedItems.insert(key);
        path = started ? QStringLiteral("/Sessions/Playing/Progress") : QStringLiteral("/Sessions/Playing");
    }
    HttpRequest post = request("POST", address(serverBase, path), session, media_json::bytesOf(body));
    try {
        co_await m_http->fetch(std::move(post));
    } catch (...) {
        // Progress reports are best effort.
    }
}

// Marking as played takes one request. Unmarking takes two, a DELETE and then a reset of the
// stored position.
QCoro::Task<> JellyfinClient::setPlayed(IptvSource source, MediaServerSession session, QString itemId,
                                        bool played) {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    const QString user = QStringLiteral("/Users/") + segment(session.userId);
    const QUrl playedItem = address(base(source), user + QStringLiteral("/PlayedItems/") + segment(itemId));
    // An exception here ends the task quietly, and the reset below is not attempted.
    try {
        co_await m_http->fetch(request(played ? "POST" : "DELETE", playedItem, session));
    } catch (...) {
        co_return;
    }
    if (played)
        co_return;
    // Clears the same three user data fields that remoteProgress reads, so that an old resume
    // position doesn't survive the unmarking.
    const Json reset{{"PlaybackPositionTicks", 0}, {"Played", false}, {"PlayedPercentage", 0}};
    HttpRequest post = request("POST",
                               address(base(source), user + QStringLiteral("/Items/") + segment(itemId) +
                                                         QStringLiteral("/UserData")),
                               session, media_json::bytesOf(reset));
    try {
        co_await m_http->fetch(std::move(post));
    } catch (...) {
    }
}

// Returns a fraction from 0 to 1. Nothing means the state couldn't be read, which callers must
// keep apart from 0.0 for an item without progress.
QCoro::Task<std::optional<double>>
JellyfinClient::remoteProgress(IptvSource source, MediaServerSession session, QString itemId) {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    HttpRequest get = request("GET",
                              address(base(source), QStringLiteral("/Users/") + segment(session.userId) +
                                                        QStringLiteral("/Items/") + segment(itemId)),
                              session);
    try {
        const HttpResult result = co_await m_http->fetch(std::move(get));
        const std::optional<Json> answer = result.status < 400 ? media_json::parseBody(result) : std::nullopt;
        if (!answer || !answer->is_object())
            co_return std::nullopt;
        const Json *data = field(*answer, "UserData");
        const Json empty = Json::object();
        const Json &userData = data && data->is_object() ? *data : empty;
        // The played flag is checked first, so a finished item gives 1.0 even if its position was
        // set back to the start.
        if (isTrue(userData, "Played"))
            co_return 1.0;
        // The server's percentage is preferred over computing one: 42.5 becomes 0.425, and values
        // outside 0 to 100 are clamped.
        if (const std::optional<double> percent = realOf(userData, "PlayedPercentage"))
            co_return std::clamp(*percent / 100.0, 0.0, 1.0);
        // The position comes from the user data but the runtime from the item itself. 900'000'000
        // of 3'600'000'000 ticks gives 0.25. Both must be positive, which also rules out a
        // division by zero.
        const qint64 position = intOf(userData, "PlaybackPositionTicks").value_or(0);
        const qint64 runtime = intOf(*answer, "RunTimeTicks").value_or(0);
        if (position > 0 && runtime > 0)
            co_return std::clamp(double(position) / double(runtime), 0.0, 1.0);
        co_return 0.0;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace kivo
