// Playback side of the Plex client: stream addresses (direct, transcoded,
// cloud films, tuned DVR channels and FAST channels), live sessions, and the
// progress and watched marks sent to the server.
#include "core/errors.h"
#include "core/json_read.h"
#include "core/uri.h"
#include "services/background/completion.h"
#include "services/media_server/media_server_json.h"
#include "services/media_server/plex_client.h"

#include <QRegularExpression>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

using media_json::field;
using media_json::intOf;
using media_json::objectsOf;
using media_json::textOf;

// resolveLiveSessionUuid lists sessions this many times, waiting 200, 400 and 600 ms between
// tries, so a session that never shows up costs 1.2 s of waiting on top of the requests.
constexpr int kSessionListAttempts = 4;
// Shared by library items, cloud films and tuned channels; what gets transcoded is named by the
// `path` query parameter, not by this address.
const QString kTranscodePath = QStringLiteral("/video/:/transcode/universal/start.m3u8");

// Both values stay as text because they go straight into the `videoResolution` and
// `maxVideoBitrate` query parameters.
struct TranscodeSize {
    QString resolution;
    QString bitrate;
};

// `original` takes the high row where a transcode is made anyway.
TranscodeSize transcodeSize(MediaServerStreamQuality quality) {
    switch (quality) {
    case MediaServerStreamQuality::medium:
        return {QStringLiteral("1280x720"), QStringLiteral("8000")};
    case MediaServerStreamQuality::low:
        return {QStringLiteral("854x480"), QStringLiteral("3000")};
    case MediaServerStreamQuality::dataSaver:
        return {QStringLiteral("640x360"), QStringLiteral("1500")};
    case MediaServerStreamQuality::original:
    case MediaServerStreamQuality::high:
        // Leaves the switch for the 1920x1080 row below, which also catches a value outside the
        // listed cases.
        break;
    }
    return {QStringLiteral("1920x1080"), QStringLiteral("20000")};
}

// The objects of a list, or a single object as a list of one.
QList<Json> asList(const Json *value) {
    if (!value)
        return {};
    // Wrapping a lone object lets callers loop the same way whether the server sent one entry or
    // an array of them.
    if (value->is_object())
        return {*value};
    return objectsOf(value);
}

// A key that `field` doesn't find comes through as null and gives an empty list, so callers can
// loop without checking first.
QList<Json> asList(const Json &object, std::string_view key) {
    return asList(field(object, key));
}

// Goes through the Media entries in order and returns the first session id found. A `uuid` is
// taken as it stands, without a format check, unless it is blank or holds a slash; a slash means a
// path, so the entry's `key` is tried instead.
std::optional<QString> uuidFromMediaNode(const Json &node) {
    for (const Json &media : asList(node, "Media")) {
        const QString uuid = textOf(media, "uuid").trimmed();
        if (!uuid.isEmpty() && !uuid.contains(QLatin1Char('/')))
            return uuid;
        if (const std::optional<QString> fromKey =
                PlexClient::liveSessionUuidFromString(textOf(media, "key")))
            return fromKey;
    }
    return std::nullopt;
}

// Media entries are tried before the node's own fields. The node's `key` is read only when it has
// no `uuid` field at all: a `uuid` that is present but unusable ends the search with nothing. Both
// go through liveSessionUuidFromString, so a plain library key such as "/library/metadata/12" is
// not mistaken for a session.
std::optional<QString> uuidOfNode(const Json &node) {
    if (std::optional<QString> uuid = uuidFromMediaNode(node))
        return uuid;
    return PlexClient::liveSessionUuidFromString(field(node, "uuid") ? textOf(node, "uuid")
                                                                     : textOf(node, "key"));
}

// Searches the whole tree depth first, testing each object itself before its children and stopping
// at the first hit. Text, numbers and other scalars end a branch. It doesn't care where in the
// answer the id sits, so extractLiveSessionUuid uses it only after the known places have failed.
std::optional<QString> findMediaUuid(const Json &value) {
    if (value.is_object()) {
        if (std::optional<QString> uuid = uuidOfNode(value))
            return uuid;
        for (const auto &entry : value.items())
            if (std::optional<QString> uuid = findMediaUuid(entry.value()))
                return uuid;
        return std::nullopt;
    }
    if (value.is_array())
        for (const Json &element : value)
            if (std::optional<QString> uuid = findMediaUuid(element))
                return uuid;
    return std::nullopt;
}

// Channel ids carry these prefixes and don't name library items, so the progress and watched calls
// below use this test to leave before sending anything.
bool isLiveOrFastItem(const QString &itemId) {
    return itemId.startsWith(QLatin1String("live:")) || itemId.startsWith(QLatin1String("fast:"));
}

// Gives the form sessionMatchesChannel compares in; the wanted channel has to be trimmed and
// lower-cased the same way, as resolveLiveSessionUuid does.
QString lowerTrimmed(const Json &object, std::string_view key) {
    return textOf(object, key).trimmed().toLower();
}

} // namespace

// Accepts two forms: a text containing a session path, from which the segment after
// "/livetv/sessions/" is taken, or a bare id in the 8-4-4-4-12 hex layout.
// "/livetv/sessions/abc?x=1" gives "abc", while "abc" alone gives nothing because it lacks the
// full layout.
std::optional<QString> PlexClient::liveSessionUuidFromString(const QString &text) {
    // Not anchored, so the path is also found inside a full address; the capture stops at the next
    // slash, question mark or hash. Both patterns are static and so are built once.
    static const QRegularExpression sessionPath(QStringLiteral("/livetv/sessions/([^/?#]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bareUuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Once the path form matches, its result is final: a segment that is blank after decoding
    // returns nothing and the bare form isn't tried.
    if (const QRegularExpressionMatch m = sessionPath.match(trimmed); m.hasMatch()) {
        const QString uuid = Uri::decode(m.captured(1)).trimmed();
        return uuid.isEmpty() ? std::nullopt : std::optional<QString>(uuid);
    }
    if (bareUuid.match(trimmed).hasMatch())
        return trimmed;
    return std::nullopt;
}

// Looks in the likeliest places first and widens step by step: the Metadata entries, then the grab
// operations, then the entire answer. The order matters, because the first id found wins and the
// last step would accept an id from anywhere.
std::optional<QString> PlexClient::extractLiveSessionUuid(const Json &answer) {
    const Json *inner = field(answer, "MediaContainer");
    // An answer without a MediaContainer object is read as if it were the container itself.
    const Json &container = inner && inner->is_object() ? *inner : answer;
    for (const Json &meta : asList(container, "Metadata"))
        if (std::optional<QString> uuid = uuidOfNode(meta))
            return uuid;
    QList<Json> operations;
    for (const Json &subscription : asList(container, "MediaSubscription"))
        operations.append(asList(subscription, "MediaGrabOperation"));
    // Operations directly in the container are added after those inside subscriptions, so the
    // subscription ones are tried first.
    operations.append(asList(container, "MediaGrabOperation"));
    for (const Json &operation : operations) {
        for (const std::string_view key : {"Video", "Metadata", "Media"}) {
            const Json *value = field(operation, key);
            std::optional<QString> uuid;
            // A single object under any of the three keys is examined as a node. When Media isn't
            // an object, the operation itself is passed on, since uuidFromMediaNode reads its
            // Media list. Lists under Video or Metadata are passed over here and left to the full
            // search at the end.
            if (value && value->is_object())
                uuid = uuidOfNode(*value);
            else if (key == "Media")
                uuid = uuidFromMediaNode(operation);
            if (uuid)
                return uuid;
        }
    }
    return findMediaUuid(answer);
}

// Expects `wanted` already trimmed and lower-cased, because only the session's side is normalised
// here. An empty `wanted` matches any session.
bool PlexClient::sessionMatchesChannel(const Json &session, const QString &wanted) {
    if (wanted.isEmpty())
        return true;
    QStringList candidates;
    for (const std::string_view key :
         {"channelIdentifier", "channelID", "channelId", "sourceTitle", "title", "index"})
        candidates.append(lowerTrimmed(session, key));
    // The channel may be named on the session or on one of its Media entries, so the names from
    // both go into one list and a single match is enough.
    for (const Json &media : asList(session, "Media"))
        for (const std::string_view key :
             {"channelIdentifier", "channelID", "channelId", "deviceIdentifier", "vcn"})
            candidates.append(lowerTrimmed(media, key));
    return std::any_of(candidates.cbegin(), candidates.cend(), [&](const QString &c) {
        // One side may carry a prefix the other lacks, so either may be the tail of the other:
        // "abc-7.1" matches "7.1" both ways round. Empty candidates must be dropped first, since
        // every text ends with the empty text and a missing field would otherwise match any
        // channel.
        return !c.isEmpty() && (c == wanted || c.endsWith(wanted) || wanted.endsWith(c));
    });
}

// Empty until liveStreamUrl has tuned a channel, and again once closeSession has cleared that
// session. The value is the full path, "/livetv/sessions/" plus the id.
std::optional<QString> PlexClient::lastLiveSessionKey() const {
    return m_lastLiveSession ? std::optional<QString>(m_lastLiveSession->key) : std::nullopt;
}

// The source is stored together with the key, so a session can be closed on the server that opened
// it even after the user has moved to another source.
std::optional<QString> PlexClient::lastLiveSessionSourceId() const {
    return m_lastLiveSession ? std::optional<QString>(m_lastLiveSession->source.id) : std::nullopt;
}

// The clock's milliseconds in base 36: 1000 would give "kivo-rs". Two calls within the same
// millisecond give the same id, so call it once per stream and reuse the result, as liveStreamUrl
// does.
QString PlexClient::playbackSessionId() const {
    return QStringLiteral("kivo-") + QString::number(m_clock->nowMs(), 36);
}

// Turns the clock's callback timer into something a coroutine can await. The callback shares
// ownership of the completion, so it still has a valid object to complete if this coroutine is
// gone, and `timer` stays in the coroutine frame until the wait ends.
QCoro::Task<> PlexClient::sleep(std::int64_t ms) {
    auto done = std::make_shared<Completion>();
    Clock::Timer timer = m_clock->callAfter(ms, nullptr, [done] { done->complete(); });
    QCoro::Task<> waiting = done->wait();
    co_await waiting;
}

// Chooses the kind of stream from the id's prefix first and the source's type second. The
// arguments are taken by value because the coroutine can outlive the caller's own variables while
// it is suspended.
QCoro::Task<QString> PlexClient::streamUrl(IptvSource source, MediaServerSession session, QString itemId,
                                           MediaServerStreamQuality quality) {
    // Holds a reference to the client across the awaits, so `this` stays valid if the last outside
    // owner lets go meanwhile. The other public coroutines that wait on the network do the same.
    const std::shared_ptr<PlexClient> keep = keepAlive();
    // The prefix tests must come before the isFastProvider test, or a channel of such a source
    // would be handled as a cloud film.
    if (itemId.startsWith(QLatin1String("fast:"))) {
        // An id that can't be parsed becomes an empty one, which fastStreamUrl rejects with its
        // own message.
        QCoro::Task<QString> making =
            fastStreamUrl(source, parseFastServerItemId(itemId).value_or(QString()));
        co_return co_await making;
    }
    if (itemId.startsWith(QLatin1String("live:"))) {
        const std::optional<PlexLiveServerItemId> live = parseLiveServerItemId(itemId);
        if (!live)
            throw UserFacingError(QStringLiteral("Plex Live TV channel id required"));
        QCoro::Task<QString> making = liveStreamUrl(source, live->channel, live->dvr, quality, live->startAt);
        co_return co_await making;
    }
    if (isFastProvider(source)) {
        QCoro::Task<QString> making = cloudStreamUrl(source, itemId, quality);
        co_return co_await making;
    }
    QCoro::Task<QString> making = serverStreamUrl(source, session, itemId, quality);
    co_return co_await making;
}

// For a reduced quality the address is put together without any request, so an unknown item only
// fails when the player opens it. For `original` the item is looked up first to find the file's
// own path.
QCoro::Task<QString> PlexClient::serverStreamUrl(IptvSource source, MediaServerSession session,
                                                 QString itemId, MediaServerStreamQuality quality) {
    const QString serverBase = base(source, session);
    const QString tokenText = token(source);
    if (quality != MediaServerStreamQuality::original) {
        const TranscodeSize size = transcodeSize(quality);
        co_return address(serverBase, kTranscodePath,
                          {{QStringLiteral("path"), QStringLiteral("/library/metadata/") + itemId},
                           {QStringLiteral("mediaIndex"), QStringLiteral("0")},
                           {QStringLiteral("partIndex"), QStringLiteral("0")},
                           {QStringLiteral("protocol"), QStringLiteral("hls")},
                           {QStringLiteral("fastSeek"), QStringLiteral("1")},
                           {QStringLiteral("directPlay"), QStringLiteral("0")},
                           {QStringLiteral("directStream"), QStringLiteral("0")},
                           {QStringLiteral("videoQuality"), QStringLiteral("100")},
                           {QStringLiteral("videoResolution"), size.resolution},
                           {QStringLiteral("maxVideoBitrate"), size.bitrate},
                           {QStringLiteral("subtitleSize"), QStringLiteral("100")},
                           {QStringLiteral("audioBoost"), QStringLiteral("100")},
                           {QStringLiteral("X-Plex-Platform"), QStringLiteral("Android")},
                           {QStringLiteral("X-Plex-Client-Identifier"), clientIdentifier()},
                           {QStringLiteral("X-Plex-Product"), QStringLiteral("KIVO")},
                           {QStringLiteral("X-Plex-Device"), QStringLiteral("Android")},
                           {QStringLiteral("X-Plex-Token"), tokenText}})
            .toString(QUrl::FullyEncoded);
    }
    QCoro::Task<HttpResult> asking =
        m_http->get(address(serverBase, QStringLiteral("/library/metadata/") + segment(itemId)),
                    headers(source), HttpRequestOptions{WorkPriority::interactive});
    const HttpResult result = co_await asking;
    if (result.status > 399)
        throw UserFacingError(QStringLiteral("Could not resolve Plex stream"));
    const std::optional<Json> c = container(result);
    QString key;
    if (c) {
        // Follows the first entry at each level, Metadata, Media, then Part, which corresponds to
        // the mediaIndex 0 and partIndex 0 of the transcoded address. Each level is checked for
        // being empty before `first()` is called on it.
        const QList<Json> metadata = objectsOf(field(*c, "Metadata"));
        const QList<Json> media =
            metadata.isEmpty() ? QList<Json>() : objectsOf(field(metadata.first(), "Media"));
        const QList<Json> parts = media.isEmpty() ? QList<Json>() : objectsOf(field(media.first(), "Part"));
        if (!parts.isEmpty())
            key = textOf(parts.first(), "key");
    }
    // Covers an unreadable body, an empty list at any level and a part without a key alike, as all
    // of them leave `key` empty.
    if (key.isEmpty())
        throw UserFacingError(QStringLiteral("No Plex media part"));
    // The key is joined to the base without a separator, so "library/parts/1" must become
    // "/library/parts/1" or it would run into the host or port.
    if (!key.startsWith(QLatin1Char('/')))
        key.prepend(QLatin1Char('/'));
    co_return serverBase + key + QStringLiteral("?X-Plex-Token=") + Uri::encodeComponent(tokenText);
}

// Makes no request; the address alone starts the transcode when the player opens it. Unlike
// serverStreamUrl, there is no direct file here, so `original` also gets a transcode address, at
// 1920x1080 and 20000.
QCoro::Task<QString> PlexClient::cloudStreamUrl(IptvSource source, QString movieId,
                                                MediaServerStreamQuality quality) {
    const QString id = movieId.trimmed();
    if (id.isEmpty())
        throw UserFacingError(QStringLiteral("Plex movie id required"));
    const QString tokenText = token(source);
    // Checked before the address is built, so a missing identifier shows up as a clear message
    // rather than as a stream that fails in the player.
    if (m_clientIdentifier.isEmpty())
        throw UserFacingError(QStringLiteral("Plex client identifier required"));
    const TranscodeSize size = transcodeSize(quality);
    co_return address(contentBase(source), kTranscodePath,
                      {{QStringLiteral("path"), QStringLiteral("/library/metadata/") + id},
                       {QStringLiteral("mediaIndex"), QStringLiteral("0")},
                       {QStringLiteral("partIndex"), QStringLiteral("0")},
                       {QStringLiteral("protocol"), QStringLiteral("hls")},
                       {QStringLiteral("fastSeek"), QStringLiteral("1")},
                       {QStringLiteral("directPlay"), QStringLiteral("0")},
                       {QStringLiteral("directStream"), QStringLiteral("1")},
                       {QStringLiteral("videoQuality"), QStringLiteral("100")},
                       {QStringLiteral("videoResolution"), size.resolution},
                       {QStringLiteral("maxVideoBitrate"), size.bitrate},
                       {QStringLiteral("subtitleSize"), QStringLiteral("100")},
                       {QStringLiteral("audioBoost"), QStringLiteral("100")},
                       {QStringLiteral("X-Plex-Platform"), QStringLiteral("Chrome")},
                       {QStringLiteral("X-Plex-Client-Identifier"), clientIdentifier()},
                       {QStringLiteral("X-Plex-Product"), QStringLiteral("KIVO")},
                       {QStringLiteral("X-Plex-Device"), QStringLiteral("Chrome")},
                       {QStringLiteral("X-Plex-Token"), tokenText}})
        .toString(QUrl::FullyEncoded);
}

// The steps depend on each other: close the earlier session, tune, find the new session's id,
// remember it, and only then build an address around it. A failure before the id is known throws
// and leaves no new session remembered.
QCoro::Task<QString> PlexClient::liveStreamUrl(IptvSource source, QString channel, QString dvr,
                                               MediaServerStreamQuality quality,
                                               std::optional<DateTime> startAt) {
    const QString serverBase = base(source);
    const QString tokenText = token(source);
    const HttpHeaders requestHeaders = headers(source);

    // Has to happen before tuning, because the new session overwrites m_lastLiveSession and the
    // earlier key would be lost. Called without a key, it uses the remembered session's own
    // source, not the one passed here. Request errors are swallowed inside, so a failed close
    // doesn't stop the tune.
    QCoro::Task<> closing = closeLiveSession(source);
    co_await closing;

    HttpRequest tune = HttpRequest::post(address(serverBase, QStringLiteral("/livetv/dvrs/") + segment(dvr) +
                                                                 QStringLiteral("/channels/") +
                                                                 segment(channel) + QStringLiteral("/tune")),
                                         {}, requestHeaders);
    tune.options.priority = WorkPriority::interactive;
    QCoro::Task<HttpResult> tuning = m_http->fetch(std::move(tune));
    const HttpResult result = co_await tuning;
    if (result.status > 399)
        throw UserFacingError(QStringLiteral("Plex Live TV tune failed (%1)").arg(result.status));
    const std::optional<Json> answer = media_json::parseBody(result);
    if (!answer || !answer->is_object())
        throw UserFacingError(QStringLiteral("Plex Live TV tune returned invalid JSON"));

    // The tune answer doesn't always carry the id; in that case the server's session list is
    // polled for a session on this channel.
    std::optional<QString> uuid = extractLiveSessionUuid(*answer);
    if (!uuid) {
        QCoro::Task<std::optional<QString>> resolving = resolveLiveSessionUuid(source, channel);
        uuid = co_await resolving;
    }
    if (!uuid || uuid->isEmpty())
        throw UserFacingError(QStringLiteral("Plex Live TV tune did not return a session"));

    const QString sessionKey = QStringLiteral("/livetv/sessions/") + *uuid;
    // Stored before the address is returned, so the next tune or a call to closeLiveSession can
    // end this session even if the player never opens the stream.
    m_lastLiveSession = LiveSession{sessionKey, source};
    const QString playback = playbackSessionId();
    std::optional<qint64> offset;
    if (startAt) {
        // Whole seconds between the requested start and now: a start 90 s ago gives an offset of
        // 90. A start in the future, or less than a second ago, gives zero or below and no offset
        // is sent, so playback isn't asked to begin at a past point.
        const qint64 seconds = (m_clock->nowUs() - startAt->usSinceEpoch()) / 1'000'000;
        if (seconds > 0)
            offset = seconds;
    }
    const TranscodeSize size = transcodeSize(quality);
    // The same `playback` id fills both `session` and X-Plex-Session-Identifier. With `original`,
    // directStream is switched on, while the size and bitrate still come from the high row.
    Query query{{QStringLiteral("hasMDE"), QStringLiteral("1")},
                {QStringLiteral("path"), sessionKey},
                {QStringLiteral("mediaIndex"), QStringLiteral("0")},
                {QStringLiteral("partIndex"), QStringLiteral("0")},
                {QStringLiteral("protocol"), QStringLiteral("hls")},
                {QStringLiteral("fastSeek"), QStringLiteral("1")},
                {QStringLiteral("directPlay"), QStringLiteral("0")},
                {QStringLiteral("directStream"),
                 quality == MediaServerStreamQuality::original ? QStringLiteral("1") : QStringLiteral("0")},
                {QStringLiteral("videoQuality"), QStringLiteral("100")},
                {QStringLiteral("videoResolution"), size.resolution},
                {QStringLiteral("maxVideoBitrate"), size.bitrate},
                {QStringLiteral("mediaBufferSize"), QStringLiteral("102400")},
                {QStringLiteral("session"), playback},
                {QStringLiteral("X-Plex-Session-Identifier"), playback}};
    if (offset)
        query.append({QStringLiteral("offset"), QString::number(*offset)});
    query.append({{QStringLiteral("subtitleSize"), QStringLiteral("100")},
                  {QStringLiteral("audioBoost"), QStringLiteral("100")},
                  {QStringLiteral("X-Plex-Platform"), QStringLiteral("Android")},
                  {QStringLiteral("X-Plex-Client-Identifier"), clientIdentifier()},
                  {QStringLiteral("X-Plex-Product"), QStringLiteral("KIVO")},
                  {QStringLiteral("X-Plex-Device"), QStringLiteral("Android")},
                  {QStringLiteral("X-Plex-Token"), tokenText}});
    co_return address(serverBase, kTranscodePath, query).toString(QUrl::FullyEncoded);
}

// Polls the session list until one of its entries both yields an id and matches the channel. After
// the last try it returns nothing, and liveStreamUrl turns that into an error.
QCoro::Task<std::optional<QString>> PlexClient::resolveLiveSessionUuid(IptvSource source, QString channel) {
    const QString wanted = channel.trimmed().toLower();
    for (int attempt = 0; attempt < kSessionListAttempts; ++attempt) {
        if (attempt > 0) {
            // No wait before the first try, then a longer one each time, giving the server more
            // time to list the session.
            QCoro::Task<> waiting = sleep(200 * attempt);
            co_await waiting;
        }
        QCoro::Task<QList<Json>> listing = listLiveSessions(source);
        const QList<Json> sessions = co_await listing;
        // Only a session of the tuned channel: another one belongs to
        // another viewer, and this client closes the session it keeps.
        for (const Json &session : sessions)
            if (std::optional<QString> uuid = uuidOfNode(session);
                uuid && sessionMatchesChannel(session, wanted))
                co_return uuid;
    }
    co_return std::nullopt;
}

// Any failure, whether a thrown error, an error status or an unreadable body, becomes an empty
// list. The polling caller therefore treats it as "not there yet" and tries again.
QCoro::Task<QList<Json>> PlexClient::listLiveSessions(IptvSource source) {
    try {
        QCoro::Task<HttpResult> asking =
            m_http->get(address(base(source), QStringLiteral("/livetv/sessions")), headers(source),
                        HttpRequestOptions{WorkPriority::interactive});
        const HttpResult result = co_await asking;
        if (result.status > 399)
            co_return {};
        const std::optional<Json> c = container(result);
        co_return c ? asList(*c, "Metadata") : QList<Json>();
    } catch (...) {
        co_return {};
    }
}

// No session is kept for these channels, so there is nothing to close afterwards and
// m_lastLiveSession stays as it was.
QCoro::Task<QString> PlexClient::fastStreamUrl(IptvSource source, QString channelId) {
    const QString id = channelId.trimmed();
    if (id.isEmpty())
        throw UserFacingError(QStringLiteral("Plex Live TV channel id required"));
    const QString serverBase = base(source);
    const QString tokenText = token(source);
    HttpRequest tune = HttpRequest::post(
        address(serverBase, QStringLiteral("/channels/") + segment(id) + QStringLiteral("/tune")), {},
        headers(source));
    // The tune is waited for but isn't essential, so it gets its own time limit, which bounds how
    // long it can delay the playlist address.
    tune.options.timeout = kFastTuneTimeout;
    tune.options.priority = WorkPriority::interactive;
    try {
        QCoro::Task<HttpResult> tuning = m_http->fetch(std::move(tune));
        // The answer is dropped without looking at its status, so an error status is passed over
        // just like a thrown error.
        co_await tuning;
    } catch (...) {
        // The playlist plays without it on most channels.
    }
    co_return address(serverBase, QStringLiteral("/library/parts/") + id + QStringLiteral(".m3u8"),
                      {{QStringLiteral("includeAllStreams"), QStringLiteral("1")},
                       {QStringLiteral("X-Plex-Product"), QStringLiteral("KIVO")},
                       {QStringLiteral("X-Plex-Client-Identifier"), clientIdentifier()},
                       {QStringLiteral("X-Plex-Token"), tokenText}})
        .toString(QUrl::FullyEncoded);
}

// Sends a timeline report for a live session, with the times fixed at 0 because only the key and
// state matter here. `state` goes out as given, and a blank key sends nothing.
QCoro::Task<> PlexClient::pingLiveSession(IptvSource source, QString sessionKey, QString state) {
    const std::shared_ptr<PlexClient> keep = keepAlive();
    const QString key = sessionKey.trimmed();
    if (key.isEmpty())
        co_return;
    try {
        QCoro::Task<HttpResult> pinging =
            m_http->get(address(base(source), QStringLiteral("/:/timeline"),
                                {{QStringLiteral("key"), key},
                                 {QStringLiteral("playbackTime"), QStringLiteral("0")},
                                 {QStringLiteral("time"), QStringLiteral("0")},
                                 {QStringLiteral("duration"), QStringLiteral("0")},
                                 {QStringLiteral("state"), state}}),
                        headers(source));
        co_await pinging;
    } catch (...) {
        // A missed keep-alive is made good by the next one.
    }
}

// With a key, that session is closed on the given source. Without one, the remembered session is
// closed on the source stored with it and the `source` argument is ignored; if none is remembered,
// nothing is sent.
QCoro::Task<> PlexClient::closeLiveSession(IptvSource source, std::optional<QString> sessionKey) {
    const std::shared_ptr<PlexClient> keep = keepAlive();
    if (sessionKey) {
        QCoro::Task<> closing = closeSession(source, *sessionKey);
        co_await closing;
        co_return;
    }
    if (!m_lastLiveSession)
        co_return;
    const LiveSession last = *m_lastLiveSession;
    QCoro::Task<> closing = closeSession(last.source, last.key);
    co_await closing;
}

// Takes either a full session path or a bare id, as only the last piece is used:
// "/livetv/sessions/abc" and "abc" both delete "abc". A key made only of slashes has no pieces, so
// no request goes out.
QCoro::Task<> PlexClient::closeSession(IptvSource source, QString key) {
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        co_return;
    const QStringList pieces = trimmed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString part = pieces.isEmpty() ? QString() : pieces.last();
    if (!part.isEmpty()) {
        try {
            HttpRequest close;
            close.method = "DELETE";
            close.url = address(base(source), QStringLiteral("/livetv/sessions/") + segment(part));
            close.headers = headers(source);
            QCoro::Task<HttpResult> closing = m_http->fetch(std::move(close));
            co_await closing;
        } catch (...) {
            // The server ends an idle session on its own.
        }
    }
    // Runs even when the request failed, so a dead session isn't closed again before every tune.
    // The key is compared, by whole text or by ending, rather than cleared outright: closing some
    // other session must not forget the remembered one.
    if (m_lastLiveSession &&
        (m_lastLiveSession->key == trimmed || (!part.isEmpty() && m_lastLiveSession->key.endsWith(part))))
        m_lastLiveSession.reset();
}

QCoro::Task<QList<MediaSegment>> PlexClient::mediaSegments(IptvSource, MediaServerSession, QString) {
    co_return QList<MediaSegment>{};
}

QCoro::Task<> PlexClient::reportProgress(IptvSource source, MediaServerSession session, QString itemId,
                                         std::chrono::milliseconds position,
                                         std::optional<std::chrono::milliseconds> duration, bool paused,
                                         bool stopped) {
    const std::shared_ptr<PlexClient> keep = keepAlive();
    if (isLiveOrFastItem(itemId))
        co_return;
    // `stopped` outranks `paused`, so a report with both set ends playback on the server.
    const QString state = stopped  ? QStringLiteral("stopped")
                          : paused ? QStringLiteral("paused")
                                   : QStringLiteral("playing");
    const qint64 durationMs = duration ? qint64(duration->count()) : 0;
    qint64 time = position.count();
    // With a known duration the position is held within it: 95000 of 90000 ms is sent as 90000.
    // Without one, only negative positions are raised to 0, because std::clamp is undefined when
    // its upper bound lies below its lower one.
    time = durationMs >= 1 ? std::clamp<qint64>(time, 0, durationMs) : std::max<qint64>(time, 0);
    try {
        QCoro::Task<HttpResult> reporting =
            m_http->get(address(contentBase(source, session), QStringLiteral("/:/timeline"),
                                {{QStringLiteral("ratingKey"), itemId},
                                 {QStringLiteral("key"), QStringLiteral("/library/metadata/") + itemId},
                                 {QStringLiteral("state"), state},
                                 {QStringLiteral("time"), QString::number(time)},
                                 {QStringLiteral("duration"), QString::number(durationMs)}}),
                        headers(source));
        co_await reporting;
    } catch (...) {
        // Progress goes out again with the next report.
    }
}

QCoro::Task<> PlexClient::setPlayed(IptvSource source, MediaServerSession session, QString itemId,
                                    bool played) {
    const std::shared_ptr<PlexClient> keep = keepAlive();
    if (isLiveOrFastItem(itemId))
        co_return;
    // Both marks take the same parameters and differ only in the path. The status isn't examined,
    // so callers can't learn from this call whether the server accepted the mark.
    try {
        QCoro::Task<HttpResult> marking = m_http->get(
            address(contentBase(source, session),
                    played ? QStringLiteral("/:/scrobble") : QStringLiteral("/:/unscrobble"),
                    {{QStringLiteral("key"), itemId},
                     {QStringLiteral("identifier"), QStringLiteral("com.plexapp.plugins.library")}}),
            headers(source));
        co_await marking;
    } catch (...) {
        // The local mark stands; the next sync sends it again.
    }
}

// Returns the watched share from 0.0 to 1.0. An empty result means the state is unknown, through
// an error or missing data, and must be kept apart from 0.0, which means the server knows the item
// as unwatched.
QCoro::Task<std::optional<double>> PlexClient::remoteProgress(IptvSource source, MediaServerSession session,
                                                              QString itemId) {
    const std::shared_ptr<PlexClient> keep = keepAlive();
    if (isLiveOrFastItem(itemId))
        co_return std::nullopt;
    try {
        QCoro::Task<HttpResult> asking = m_http->get(
            address(contentBase(source, session), QStringLiteral("/library/metadata/") + segment(itemId)),
            headers(source));
        const HttpResult result = co_await asking;
        if (result.status > 399)
            co_return std::nullopt;
        const std::optional<Json> c = container(result);
        if (!c)
            co_return std::nullopt;
        const Json *metadata = field(*c, "Metadata");
        // The array and emptiness tests must come before `front()`, which is undefined on an empty
        // array.
        if (!metadata || !metadata->is_array() || metadata->empty() || !metadata->front().is_object())
            co_return std::nullopt;
        const Json &entry = metadata->front();
        const qint64 length = intOf(entry, "duration").value_or(0);
        const qint64 offset = intOf(entry, "viewOffset").value_or(0);
        const qint64 views = intOf(entry, "viewCount").value_or(0);
        // A resume point outranks the view count, so an item seen once and started again shows its
        // current place: offset 1500000 of 6000000 gives 0.25 even with viewCount 1. The clamp
        // covers an offset beyond the length.
        if (length > 0 && offset > 0)
            co_return std::clamp(double(offset) / double(length), 0.0, 1.0);
        // With a length but no resume point, the view count decides between fully watched and not
        // started.
        if (length > 0)
            co_return views >= 1 ? 1.0 : 0.0;
        // Without a length no share can be worked out, but a view still proves the item was
        // watched; with no views either, the answer stays unknown.
        if (views >= 1)
            co_return 1.0;
        co_return std::nullopt;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace kivo
