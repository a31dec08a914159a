// Live side of the Plex client: the channels of every live-TV DVR of a
// server and of the FAST lineup, a channel's guide for today and tomorrow,
// and the DVR's recordings.
#include "core/errors.h"
#include "core/json_read.h"
#include "services/media_server/media_server_json.h"
#include "services/media_server/plex_client.h"
#include "services/parental/adult_flag.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

using media_json::field;
using media_json::intOf;
using media_json::objectsOf;
using media_json::textOf;

// Used as the group of each FAST channel and also as the closing part of its subtitle.
const QString kFastGroup = QStringLiteral("Plex Live TV");
const QString kRecordingWord = QStringLiteral("Recording");
const QString kRecordingsGroup = QStringLiteral("DVR Recordings");
const QString kDot = QStringLiteral(" \u00b7 ");

// The trimmed text of a key when it is a non-blank text.
std::optional<QString> nonBlankText(const Json &object, std::string_view key) {
    const Json *v = field(object, key);
    // A value of another type, such as a number, counts as missing here, so a title falls through
    // to the next candidate.
    if (!v || !v->is_string())
        return std::nullopt;
    const QString text = json::toQString(v->get<std::string>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The trimmed text of the first present key, else `fallback`.
QString firstPresent(const Json &object, std::initializer_list<std::string_view> keys,
                     const QString &fallback) {
    // Presence decides, not content: a key that exists but is blank ends the search with an empty
    // text. Callers therefore still check the result for emptiness, even when their fallback isn't
    // empty.
    for (const std::string_view key : keys)
        if (field(object, key))
            return textOf(object, key).trimmed();
    return fallback;
}

// Follows the same rule of presence: an existing thumb is used even when it is empty, and art is
// then not looked at.
std::optional<QString> imageOf(const Json &object) {
    if (field(object, "thumb"))
        return textOf(object, "thumb");
    if (field(object, "art"))
        return textOf(object, "art");
    return std::nullopt;
}

// Gathers the label tags of a channel, which serve as hints for the adult check.
QStringList labelsOf(const Json &object) {
    QStringList out;
    for (const Json &label : objectsOf(field(object, "Label")))
        if (const QString tag = textOf(label, "tag"); !tag.isEmpty())
            out.append(tag);
    return out;
}

// Channels are judged by their adult flag, content rating and labels; no genres are passed. A
// missing flag goes in as JSON null.
bool adultOf(const Json &entry, const std::optional<QString> &rating) {
    const Json *adult = json::find(entry, "adult");
    return resolveIsAdult(adult ? *adult : Json(),
                          AdultHints{rating, std::nullopt, labelsOf(entry), std::nullopt});
}

// Keeps a missing rating (no value) apart from one that is present but blank (an empty text).
std::optional<QString> contentRatingOf(const Json &entry) {
    if (!field(entry, "contentRating"))
        return std::nullopt;
    return textOf(entry, "contentRating").trimmed();
}

// Leaves the number out when it equals the title, as happens when both fell back to the tune id.
// Number "5.1", title "News" and tail "Home" give "5.1 · Home"; with the title "5.1" only "Home"
// is left.
QString joinedSubtitle(const QString &number, const QString &title, const QString &tail) {
    QStringList parts;
    if (!number.isEmpty() && number != title)
        parts.append(number);
    if (!tail.isEmpty())
        parts.append(tail);
    return parts.join(kDot);
}

// The DVRs that count: a key, and not a tuner device's own live-TV entry.
bool dvrCounts(const Json &dvr) {
    if (textOf(dvr, "key").trimmed().isEmpty())
        return false;
    const QString protocol = textOf(dvr, "protocol").toLower();
    // Both signs are needed to rule an entry out: a livetv protocol with some other kind of uuid
    // still counts as a DVR.
    return !(protocol == QLatin1String("livetv") &&
             textOf(dvr, "uuid").startsWith(QLatin1String("device://")));
}

// Pads with zeros to the year-month-day form the guide request uses, so month 3 is written 03.
QString dayText(const QDate &date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace

// Lists the guide provider paths to try for a DVR, best guess first: the provider named in its
// lineup, then cloud, then xmltv. For key 7 the cloud path is "/tv.plex.providers.epg.cloud:7". A
// lineup that itself names cloud puts that path in twice. Without a key there are no paths.
QStringList PlexClient::epgProviderPaths(const Json &dvr) {
    static const QRegularExpression provider(
        QStringLiteral("tv\\.plex\\.providers\\.epg\\.([a-zA-Z0-9_-]+)"));
    const QString key = textOf(dvr, "key").trimmed();
    if (key.isEmpty())
        return {};
    QStringList out;
    if (const QRegularExpressionMatch m = provider.match(textOf(dvr, "lineup")); m.hasMatch())
        out.append(QStringLiteral("/tv.plex.providers.epg.") + m.captured(1) + QLatin1Char(':') + key);
    out.append(QStringLiteral("/tv.plex.providers.epg.cloud:") + key);
    out.append(QStringLiteral("/tv.plex.providers.epg.xmltv:") + key);
    return out;
}

// Picks the id used to tune a channel. The first pass goes through the keys in order of preference
// and skips values of the wrong shape; the second accepts some of those after all. An empty result
// makes mapLiveChannel drop the channel.
QString PlexClient::liveTuneId(const Json &channel) {
    for (const std::string_view key : {"deviceIdentifier", "vcn", "channelIdentifier", "identifier", "key",
                                       "id", "channelKey", "gridKey"}) {
        const QString value = textOf(channel, key).trimmed();
        if (value.isEmpty())
            continue;
        // A value with a slash under "key" is a path, not a channel id.
        if (key == "key" && value.contains(QLatin1Char('/')))
            continue;
        // Hyphenated values of 21 characters or more under these three keys are put off, so a
        // shorter id further along the list can win. "abc-12" is accepted at once, whereas a
        // 36-character hyphenated id has to wait for the second pass.
        if ((key == "channelKey" || key == "gridKey" || key == "id") && value.contains(QLatin1Char('-')) &&
            value.size() >= 21)
            continue;
        return value;
    }
    // Nothing shorter was found, so the long values are taken now, without the shape check and
    // with channelKey ahead of gridKey and id.
    for (const std::string_view key : {"channelKey", "gridKey", "id"})
        if (const QString value = textOf(channel, key).trimmed(); !value.isEmpty())
            return value;
    return {};
}

// Throws on an error status or an unreadable body, unlike the channel and recording readers below.
// Both liveChannels and dvrRecordings start here, so a server that can't list its DVRs is reported
// as a failure and not shown as having none.
QCoro::Task<QList<Json>> PlexClient::listDvrs(IptvSource source) {
    QCoro::Task<HttpResult> asking =
        m_http->get(address(base(source), QStringLiteral("/livetv/dvrs")), headers(source));
    const HttpResult result = co_await asking;
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Plex Live TV DVR list failed (%1)").arg(result.status));
    const std::optional<Json> payload = container(result);
    if (!payload)
        throw UserFacingError(QStringLiteral("Plex Live TV DVR list failed (unreadable answer)"));
    co_return objectsOf(field(*payload, "Dvr"));
}

// Reads a channel list from one path and turns every failure into an empty list. That lets
// channelsForDvr move on to the next path, but it also means an empty list doesn't say whether the
// request failed.
QCoro::Task<QList<Json>> PlexClient::getChannelList(IptvSource source, QString path, Query query) {
    try {
        QCoro::Task<HttpResult> asking = m_http->get(address(base(source), path, query), headers(source));
        const HttpResult result = co_await asking;
        if (result.status >= 400)
            co_return {};
        const std::optional<Json> payload = container(result);
        if (!payload)
            co_return {};
        // Channels may sit under Channel or Metadata. Metadata is read only when Channel is
        // absent, not when it is merely empty.
        co_return objectsOf(field(*payload, "Channel") ? field(*payload, "Channel")
                                                       : field(*payload, "Metadata"));
    } catch (...) {
        co_return {};
    }
}

// Looks for a DVR's channels in three places and stops at the first that has some: the DVR's own
// list, each guide provider's lineup, then a lookup by lineup name. Results from different places
// are never mixed.
QCoro::Task<QList<Json>> PlexClient::channelsForDvr(IptvSource source, Json dvr) {
    const QString key = textOf(dvr, "key").trimmed();
    if (key.isEmpty())
        co_return {};
    QCoro::Task<QList<Json>> own = getChannelList(
        source, QStringLiteral("/livetv/dvrs/") + segment(key) + QStringLiteral("/channels"), {});
    QList<Json> channels = co_await own;
    if (!channels.isEmpty())
        co_return channels;
    // Each candidate path costs a request, so the order set by epgProviderPaths matters for speed
    // as well as for the result.
    for (const QString &path : epgProviderPaths(dvr)) {
        QCoro::Task<QList<Json>> fromProvider =
            getChannelList(source, path + QStringLiteral("/lineups/dvr/channels"), {});
        channels = co_await fromProvider;
        if (!channels.isEmpty())
            co_return channels;
    }
    // The last attempt needs the lineup's name; without one the DVR simply has no channels.
    const QString lineup = textOf(dvr, "lineup").trimmed();
    if (lineup.isEmpty())
        co_return {};
    QCoro::Task<QList<Json>> byLineup =
        getChannelList(source, QStringLiteral("/livetv/epg/channels"), {{QStringLiteral("lineup"), lineup}});
    co_return co_await byLineup;
}

// Maps one DVR channel to a live item, or to nothing if it has no usable tune id. Three values are
// kept apart: the tune id for playing, the number for display and the guide key for programme
// lookups.
std::optional<MediaItem> PlexClient::mapLiveChannel(const Json &channel, const QString &dvrKey,
                                                    const QString &dvrTitle, const IptvSource &source,
                                                    const QString &serverBase) {
    const QString tune = liveTuneId(channel);
    if (tune.isEmpty())
        return std::nullopt;
    const QString title =
        nonBlankText(channel, "title").value_or(nonBlankText(channel, "callSign").value_or(tune));
    const QString number = firstPresent(channel, {"vcn", "channelNumber", "identifier"}, tune);
    // The tune id stands in only when none of the keys exists. If the first one present is blank,
    // the guide key is empty: the item id then uses the tune id, and the channel gets no guide id
    // and no catch-up.
    const QString guideKey = firstPresent(channel, {"gridKey", "id", "channelKey"}, tune);
    // The DVR key is part of the id, so the same channel received by two DVRs stays two separate
    // items.
    MediaItem item(QStringLiteral("plex-live-") + source.id + QLatin1Char('-') + dvrKey + QLatin1Char('-') +
                       (guideKey.isEmpty() ? tune : guideKey),
                   title, QString(), MediaKind::live, MediaOrigin::plex);
    item.channelName = title;
    if (const QString subtitle = joinedSubtitle(number, title, dvrTitle); !subtitle.isEmpty())
        item.subtitle = subtitle;
    item.thumbnailUrl = absPath(source, imageOf(channel), serverBase);
    item.posterUrl = item.thumbnailUrl;
    item.group = dvrTitle;
    item.channelId = number.isEmpty() ? tune : number;
    item.streamId = tune;
    if (!guideKey.isEmpty())
        item.epgChannelId = guideKey;
    // One day of catch-up is offered only where there is a guide key to find past programmes with.
    item.catchupDays = guideKey.isEmpty() ? 0 : 1;
    item.sourceId = source.id;
    // Carries the tune id and the DVR key together, since the same tune id can occur on more than
    // one DVR.
    item.serverItemId = liveServerItemId(tune, dvrKey);
    item.contentRating = contentRatingOf(channel);
    item.isAdult = adultOf(channel, item.contentRating);
    return item;
}

// Maps one FAST channel. Its id and its gridKey can each be derived from the other through
// normalizeFastChannelId, so one of them may be missing; if no channel id results, the channel is
// dropped.
std::optional<MediaItem> PlexClient::mapFastChannel(const Json &channel, const IptvSource &source,
                                                    const QString &serverBase) {
    const QString id = textOf(channel, "id").trimmed();
    const QString grid = textOf(channel, "gridKey").trimmed();
    const QString channelId = id.isEmpty() ? normalizeFastChannelId(grid).value_or(QString()) : id;
    if (channelId.isEmpty())
        return std::nullopt;
    // With no gridKey, the normalised id is used for the guide, and if it can't be normalised, the
    // channel id as it is.
    const QString guideKey = grid.isEmpty() ? normalizeFastChannelId(id).value_or(channelId) : grid;
    const QString title =
        nonBlankText(channel, "title")
            .value_or(
                nonBlankText(channel, "callSign").value_or(nonBlankText(channel, "slug").value_or(guideKey)));
    // The fallback is empty here, unlike for DVR channels. A channel without a number shows just
    // the group in its subtitle and uses its guide key as channelId.
    const QString number = firstPresent(channel, {"vcn", "channelNumber"}, QString());
    MediaItem item(QStringLiteral("plex-fast-") + source.id + QLatin1Char('-') + guideKey, title, QString(),
                   MediaKind::live, MediaOrigin::plex);
    item.channelName = title;
    item.subtitle = joinedSubtitle(number, title, kFastGroup);
    item.thumbnailUrl = absPath(source, imageOf(channel), serverBase);
    item.posterUrl = item.thumbnailUrl;
    item.group = kFastGroup;
    item.channelId = number.isEmpty() ? guideKey : number;
    item.streamId = channelId;
    item.epgChannelId = guideKey;
    item.sourceId = source.id;
    if (field(channel, "summary"))
        item.plot = textOf(channel, "summary").trimmed();
    item.serverItemId = fastServerItemId(channelId);
    item.httpHeaders = itemHeaders(source);
    item.contentRating = contentRatingOf(channel);
    item.isAdult = adultOf(channel, item.contentRating);
    return item;
}

// Lists the FAST lineup, keeping the first of any channels that share an item id. Since
// getChannelList hides failures, a failed request looks like an empty lineup.
QCoro::Task<QList<MediaItem>> PlexClient::fastLiveChannels(IptvSource source) {
    QCoro::Task<QList<Json>> listing = getChannelList(source, QStringLiteral("/lineups/plex/channels"), {});
    const QList<Json> entries = co_await listing;
    const QString serverBase = base(source);
    QList<MediaItem> out;
    QSet<QString> seen;
    for (const Json &entry : entries) {
        std::optional<MediaItem> item = mapFastChannel(entry, source, serverBase);
        if (!item || seen.contains(item->id))
            continue;
        seen.insert(item->id);
        out.append(std::move(*item));
    }
    co_return out;
}

// Lists the channels of a FAST source, or those of each DVR that counts on a server. DVRs are
// asked one after another, so the result follows the server's order of DVRs and channels.
QCoro::Task<QList<MediaItem>> PlexClient::liveChannels(IptvSource source, MediaServerSession session) {
    // Holds a shared owner of the client for as long as this coroutine runs. Without it the client
    // could be destroyed during one of the awaits, and the code after that would use a dead
    // object.
    const std::shared_ptr<PlexClient> keep = keepAlive();
    if (isFastProvider(source)) {
        QCoro::Task<QList<MediaItem>> lineup = fastLiveChannels(source);
        co_return co_await lineup;
    }
    // Has to come before listDvrs, which asks for the base without a session and relies on the one
    // recorded here. The result also serves to complete the channels' image addresses.
    const QString serverBase = base(source, session);
    QCoro::Task<QList<Json>> listing = listDvrs(source);
    const QList<Json> dvrs = co_await listing;
    QList<MediaItem> out;
    // Shared by all DVRs, but because item ids contain the DVR key it mainly catches a channel
    // repeated within one DVR's list.
    QSet<QString> seen;
    for (const Json &dvr : dvrs) {
        if (!dvrCounts(dvr))
            continue;
        const QString key = textOf(dvr, "key").trimmed();
        QString title = textOf(dvr, "title").trimmed();
        if (title.isEmpty())
            title = QStringLiteral("Live TV");
        QCoro::Task<QList<Json>> channelling = channelsForDvr(source, dvr);
        const QList<Json> channels = co_await channelling;
        for (const Json &channel : channels) {
            std::optional<MediaItem> item = mapLiveChannel(channel, key, title, source, serverBase);
            if (!item || seen.contains(item->id))
                continue;
            seen.insert(item->id);
            out.append(std::move(*item));
        }
    }
    co_return out;
}

// Reads recordings from one path, asking for no more than kMaxRecordings. As with getChannelList,
// each failure becomes an empty list, so the caller goes on to its next path.
QCoro::Task<QList<Json>> PlexClient::getRecordingMetadata(IptvSource source, QString path) {
    try {
        QCoro::Task<HttpResult> asking =
            m_http->get(address(base(source), path,
                                {{QStringLiteral("X-Plex-Container-Size"), QString::number(kMaxRecordings)}}),
                        headers(source));
        const HttpResult result = co_await asking;
        if (result.status >= 400)
            co_return {};
        const std::optional<Json> payload = container(result);
        if (!payload)
            co_return {};
        // Entries are taken from Video only when there is no Metadata key at all.
        co_return objectsOf(field(*payload, "Metadata") ? field(*payload, "Metadata")
                                                        : field(*payload, "Video"));
    } catch (...) {
        co_return {};
    }
}

// Gathers recordings from the DVRs that count and maps them with mapMeta, like library entries.
// FAST sources have no DVR and return at once. A failing DVR list throws, while a failing
// recordings path is just skipped.
QCoro::Task<QList<MediaItem>> PlexClient::dvrRecordings(IptvSource source, MediaServerSession session) {
    const std::shared_ptr<PlexClient> keep = keepAlive();
    if (isFastProvider(source))
        co_return {};
    base(source, session); // records the sign-in's base for the requests below
    QCoro::Task<QList<Json>> listing = listDvrs(source);
    const QList<Json> dvrs = co_await listing;
    QList<MediaItem> out;
    QSet<QString> seen;
    for (const Json &dvr : dvrs) {
        if (!dvrCounts(dvr))
            continue;
        const QString key = segment(textOf(dvr, "key").trimmed());
        QList<Json> entries;
        // The second path is tried only when history yields nothing; entries from the two are not
        // merged.
        for (const QString &tail : {QStringLiteral("/history"), QStringLiteral("/recordings")}) {
            QCoro::Task<QList<Json>> reading =
                getRecordingMetadata(source, QStringLiteral("/livetv/dvrs/") + key + tail);
            entries = co_await reading;
            if (!entries.isEmpty())
                break;
        }
        for (const Json &entry : entries) {
            // These ids hold no DVR key, unlike those of live channels, so a recording reported by
            // two DVRs appears once.
            std::optional<MediaItem> item = mapMeta(entry, source);
            if (!item || seen.contains(item->id))
                continue;
            seen.insert(item->id);
            // Puts the word in front of the subtitle mapMeta made, so "2019 · S1E3" becomes
            // "Recording · 2019 · S1E3". An item without a subtitle gets the word alone.
            item->subtitle = item->subtitle && !item->subtitle->isEmpty()
                                 ? kRecordingWord + kDot + *item->subtitle
                                 : kRecordingWord;
            item->group = kRecordingsGroup;
            out.append(std::move(*item));
        }
        // Checked after a whole DVR has been added, so the list may overshoot; the cut at the end
        // brings it back to the limit. Stopping here saves the requests to the remaining DVRs.
        if (out.size() >= kMaxRecordings)
            break;
    }
    co_return out.mid(0, kMaxRecordings);
}

// Fetches one channel's programmes for one date from one guide provider. An empty provider path
// asks for "/grid" directly under the base. Failures give an empty list, which liveGuide takes as
// a sign to try the next provider.
QCoro::Task<QList<EpgProgram>> PlexClient::fetchGuideDay(IptvSource source, QString channelKey, QString date,
                                                         QString providerPath, WorkPriority priority) {
    QList<EpgProgram> out;
    try {
        QCoro::Task<HttpResult> asking = m_http->get(
            address(base(source), providerPath + QStringLiteral("/grid"),
                    {{QStringLiteral("channelGridKey"), channelKey}, {QStringLiteral("date"), date}}),
            headers(source), HttpRequestOptions{priority});
        const HttpResult result = co_await asking;
        if (result.status >= 400)
            co_return out;
        const std::optional<Json> payload = container(result);
        if (!payload)
            co_return out;
        const QString content = contentBase(source);
        for (const Json &entry : objectsOf(field(*payload, "Metadata"))) {
            const QList<Json> media = objectsOf(field(entry, "Media"));
            // Gives the reference below something to refer to when an entry has no Media; it must
            // therefore outlive m. Its lookups find nothing, so the times are read from the entry
            // itself. Where there are several media, only the first is used.
            const Json none = Json::object();
            const Json &m = media.isEmpty() ? none : media.first();
            const std::optional<qint64> begin =
                field(m, "beginsAt") ? intOf(m, "beginsAt") : intOf(entry, "beginsAt");
            const std::optional<qint64> end =
                field(m, "endsAt") ? intOf(m, "endsAt") : intOf(entry, "endsAt");
            // Drops programmes without both times and those that end at or before their start, so
            // each one returned has a positive length.
            if (!begin || !end || *begin >= *end)
                continue;
            const QString title = textOf(entry, "title").trimmed();
            if (title.isEmpty())
                continue;
            QString image = field(entry, "thumb") ? textOf(entry, "thumb") : textOf(m, "channelThumb");
            // The Image list is searched only when neither thumbnail key exists, and its first
            // entry with a url is taken. A thumbnail that is present but blank leaves the
            // programme without a picture.
            if (!field(entry, "thumb") && !field(m, "channelThumb")) {
                for (const Json &picture : objectsOf(field(entry, "Image")))
                    if (const QString url = textOf(picture, "url"); !url.isEmpty()) {
                        image = url;
                        break;
                    }
            }
            image = image.trimmed();
            EpgProgram programme;
            programme.channelId = channelKey;
            programme.title = title;
            // The server gives times in seconds and DateTime takes milliseconds: 3600 becomes
            // 3600000. The values are 64-bit, so present-day times don't overflow.
            programme.start = DateTime::fromMsSinceEpoch(*begin * 1000);
            programme.end = DateTime::fromMsSinceEpoch(*end * 1000);
            if (field(entry, "summary"))
                programme.description = textOf(entry, "summary").trimmed();
            programme.imageUrl =
                absPath(source, image.isEmpty() ? std::nullopt : std::optional<QString>(image), content);
            out.append(std::move(programme));
        }
    } catch (...) {
        // Throws away programmes already read when an error comes part-way. A partial list would
        // look like success and stop liveGuide from asking the next provider.
        out.clear();
    }
    co_return out;
}

// Builds a channel's guide for two days, sorted by start time and free of repeats. A blank channel
// key gives an empty guide without a request.
QCoro::Task<QList<EpgProgram>> PlexClient::liveGuide(IptvSource source, QString channelKey, QString dvrKey,
                                                     WorkPriority priority) {
    const std::shared_ptr<PlexClient> keep = keepAlive();
    const QString channel = channelKey.trimmed();
    const QString dvr = dvrKey.trimmed();
    if (channel.isEmpty())
        co_return {};
    // A FAST source, or a call without a DVR key, uses the single empty path. Otherwise only the
    // DVR's key is known and not its lineup, so epgProviderPaths offers just the cloud and xmltv
    // paths.
    QStringList paths;
    if (isFastProvider(source) || dvr.isEmpty())
        paths.append(QString());
    else
        paths = epgProviderPaths(Json{{"key", json::toStd(dvr)}});
    // Today and the next calendar date: a day of 25 local hours still gives two.
    const DateTime::Fields now = DateTime::nowLocal(*m_clock).fields();
    const QDate today(now.year, now.month, now.day);
    QList<EpgProgram> out;
    QSet<QString> seen;
    for (const QDate &day : {today, today.addDays(1)}) {
        // Providers are tried afresh for each day, and the first with any programmes supplies that
        // day. Today may thus come from cloud and tomorrow from xmltv.
        for (const QString &path : paths) {
            QCoro::Task<QList<EpgProgram>> fetching =
                fetchGuideDay(source, channel, dayText(day), path, priority);
            const QList<EpgProgram> programmes = co_await fetching;
            if (programmes.isEmpty())
                continue;
            for (const EpgProgram &p : programmes) {
                // A programme running past midnight can be listed under both dates. Start, title
                // and end together identify it, so the second copy is dropped, while a repeat of
                // the same title at another time is kept.
                const QString key = QString::number(p.start.msSinceEpoch()) + QLatin1Char('|') + p.title +
                                    QLatin1Char('|') + QString::number(p.end.msSinceEpoch());
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                out.append(p);
            }
            break;
        }
    }
    // Days are appended one after the other and a provider's own order isn't relied on, so the
    // whole list is sorted here. Programmes with the same start keep the order in which they
    // arrived.
    std::stable_sort(out.begin(), out.end(),
                     [](const EpgProgram &a, const EpgProgram &b) { return a.start < b.start; });
    co_return out;
}

} // namespace kivo
