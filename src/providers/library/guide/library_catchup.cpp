// Catch-up, DVR and timeshift items of live channels: windows of a channel's
// archive as playable items, the timeshift addresses to try, and the way
// back from a catch-up item to its channel and programme. Xtream addresses
// of stored items never carry the account's credentials.
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"

#include "providers/library/library_helpers.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"

#include "models/epg_program.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "models/playback_preferences.h"
#include "providers/library/library_state.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/iptv/xtream_urls.h"
#include "services/media_server/media_server_live_ids.h"

#include <QRegularExpression>
#include <algorithm>

namespace kivo {

namespace {

using std::chrono::milliseconds;

// Turns a channel and a start time into a catch-up item, and later reads such items back. Going
// forward, archiveBaseOf picks the channel and source that hold the archive, the requested window
// is fitted to the archive and the library's clock, and the result becomes a media item whose id
// ends with the window's start in milliseconds. Going back, catchupStartOf parses that id, and
// liveChannelForCatchup matches the stream and source ids, so availability, titles, programme
// lookup and downloads need nothing stored beyond the item. The id format is therefore a contract
// between both halves.
constexpr std::int64_t kSecondMs = 1000;
constexpr std::int64_t kDayMs = 86'400'000;
// Streamed windows stop at three hours and offline copies at four. kShortestMs replaces a length
// too short to play, such as that of a programme with no duration.
constexpr std::int64_t kMaxDvrMs = 3 * 3'600'000;
constexpr std::int64_t kMaxDownloadMs = 4 * 3'600'000;
constexpr std::int64_t kShortestMs = 60 * kSecondMs;
// A catch-up item's programme is looked up this far into it.
constexpr std::int64_t kProgrammeProbeMs = 30 * kSecondMs;

// Treats missing, empty and whitespace-only text alike, so callers can test for usable text once;
// the value returned is trimmed.
std::optional<QString> presentText(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

// Days the archive reaches back: the catch-up days up to 14, else one.
std::int64_t archiveDays(const MediaItem &base) {
    // A channel admitted without catch-up days still gets one day, so the archive start always
    // lies before now and clampStart has a real range to work with.
    return base.catchupDays >= 1 ? std::min<std::int64_t>(base.catchupDays, LibraryGuide::kCatchupMaxDays)
                                 : 1;
}

// Moves a start into the range from archiveStart to now. With a 7-day archive, a start 9 days ago
// becomes 7 days ago, and one in the future becomes now.
DateTime clampStart(const DateTime &start, const DateTime &now, const DateTime &archiveStart) {
    if (start > now)
        return now;
    if (start < archiveStart)
        return archiveStart;
    return start;
}

// The start a catch-up item's id ends with, as local time; none for other items.
std::optional<DateTime> catchupStartOf(const MediaItem &item) {
    // The greedy middle part leaves only the digits after the last hyphen to the capture, so
    // stream ids that contain hyphens still parse. Both "dvr-55-1700000000000" and the download
    // form "dvr-dl-55-60-120-1700000000000" yield 1700000000000.
    static const QRegularExpression pattern(QStringLiteral("^dvr-.+-(\\d+)$"));
    if (item.kind != MediaKind::catchup)
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(item.id);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern accepts any number of digits, so a value too large for 64 bits is caught here
    // and gives no start.
    bool ok = false;
    const qint64 ms = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return DateTime::fromMsSinceEpoch(ms, false);
}

// "YYYY-MM-DD HH:MM" in local time.
QString formatCatchupAirDate(const DateTime &time) {
    const DateTime::Fields f = time.toLocal().fields();
    // Zero padding keeps the width fixed: 7 March 2024 at 9:05 becomes "2024-03-07 09:05".
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(f.year, 4, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'));
}

// The channel an archive window is cut from (the catch-up channel, or the
// channel itself when allowed) with its source; none without an archive.
struct ArchiveBase {
    // The channel is a copy, while the source is a pointer this struct does not own. Callers use
    // it at once and don't keep it in the items they build.
    MediaItem channel;
    const IptvSource *source = nullptr;
};

// Callers dereference the channel's streamId and the source without checking them again, so both
// tests here must stay. With allowWithoutCatchup, the given channel stands in when no catch-up
// channel is found, and its number of catch-up days no longer matters.
std::optional<ArchiveBase> archiveBaseOf(LibraryProvider &library, const MediaItem &channel,
                                         bool allowWithoutCatchup) {
    std::optional<MediaItem> found = library.live().resolveCatchupChannel(channel);
    if (!found && allowWithoutCatchup)
        found = channel;
    if (!found || !hasStreamId(*found) || (found->catchupDays < 1 && !allowWithoutCatchup))
        return std::nullopt;
    const IptvSource *source = library.sources().sourceById(found->sourceId.value_or(QString()));
    if (!source)
        return std::nullopt;
    return ArchiveBase{*found, source};
}

// The result of downloadWindow: where the copy begins, and its length in milliseconds with the
// padding included.
struct DownloadWindow {
    DateTime start;
    std::int64_t lengthMs = 0;
};

// The padded window of an offline copy, kept inside the archive and before now.
DownloadWindow downloadWindow(const DateTime &archiveStart, const DateTime &now, std::int64_t padAfterMs,
                              std::int64_t padBeforeMs, std::int64_t durationMs, const DateTime &start) {
    // The padding before moves the start back first, and only then is the start limited, so
    // padding can't reach beyond the archive's beginning.
    DateTime windowStart = start.addMs(-padBeforeMs);
    if (windowStart < archiveStart)
        windowStart = archiveStart;
    if (windowStart > now)
        windowStart = now;
    // Both paddings count towards the length. A 60-minute programme at 20:00 with 5 minutes before
    // and 10 after gives a window from 19:55 lasting 75 minutes; asked for at 20:30, it is cut to
    // the 35 minutes that have aired.
    std::int64_t length = std::max(durationMs + padBeforeMs + padAfterMs, kShortestMs);
    const std::int64_t toNow = (now.usSinceEpoch() - windowStart.usSinceEpoch()) / 1000;
    // Less than a second of aired time does not shorten the window, since that would leave nothing
    // to fetch.
    if (toNow >= kSecondMs && toNow < length)
        length = toNow;
    length = std::min(length, kMaxDownloadMs);
    if (length < kSecondMs)
        length = kShortestMs;
    return {windowStart, length};
}

} // namespace

// The awaiting counterpart of the live part's resolveCatchupChannel. A channel with its own
// archive is returned without suspending; otherwise its quality variants are searched for a
// sibling that has one. The channel is taken by value because the coroutine may outlive the
// caller's object.
QCoro::Task<std::optional<MediaItem>> LibraryGuide::resolveCatchupChannelAsync(MediaItem channel) {
    if (channel.catchupDays >= 1 && hasStreamId(channel))
        co_return channel;
    // The library can be destroyed while the search is awaited. The guarded pointer shows this
    // afterwards, and the coroutine then ends without touching any member.
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<std::vector<MediaItem>> finding = m_library.live().qualityVariantsForAsync(channel);
    const std::vector<MediaItem> variants = co_await finding;
    if (gone(self))
        co_return std::nullopt;
    if (const MediaItem *sibling = ChannelQuality::pickCatchupSibling(variants))
        co_return *sibling;
    co_return std::nullopt;
}

// Media servers get the start time inside the item id instead of in a play address. The start is
// converted to UTC first, so the id does not depend on the device's time zone. Other origins, and
// ids that can't be built, give none.
std::optional<QString> LibraryGuide::mediaServerTimeshiftServerItemId(const MediaItem &base,
                                                                      DateTime start) const {
    const QString serverItemId = base.serverItemId.value_or(QString()).trimmed();
    if (serverItemId.isEmpty())
        return std::nullopt;
    const DateTime at = start.toUtc();
    if (base.origin == MediaOrigin::plex) {
        // Plex ids are parsed and only their start is replaced, so the other parts carry over. An
        // id that doesn't parse as a live one gives none.
        std::optional<PlexLiveServerItemId> live = PlexLiveServerItemId::parse(serverItemId);
        if (!live)
            return std::nullopt;
        live->startAt = at;
        return live->toString();
    }
    if (base.origin == MediaOrigin::jellyfin || base.origin == MediaOrigin::emby) {
        // The channel comes from the parsed live id if possible, then from the stream id, then
        // from the guide channel id. The first one that isn't empty wins.
        QString channel;
        if (const std::optional<JellyfinLiveServerItemId> live =
                JellyfinLiveServerItemId::parse(serverItemId))
            channel = live->channel;
        if (channel.isEmpty())
            channel = base.streamId.value_or(QString()).trimmed();
        if (channel.isEmpty())
            channel = base.epgChannelId.value_or(QString()).trimmed();
        if (channel.isEmpty())
            return std::nullopt;
        return JellyfinLiveServerItemId{channel, at}.toString();
    }
    return std::nullopt;
}

// Builds the item for streaming a window of the archive. Without a duration the window runs from
// the start to now, so a start two hours ago gives two hours and one five hours ago gives the
// three-hour cap. None is returned when there is no archive or the source type has no timeshift.
std::optional<MediaItem> LibraryGuide::liveDvrItem(const MediaItem &channel, DateTime start,
                                                   const QString &title, std::optional<milliseconds> duration,
                                                   bool allowWithoutCatchup, bool clampToLive) {
    const std::optional<ArchiveBase> archive = archiveBaseOf(m_library, channel, allowWithoutCatchup);
    if (!archive)
        return std::nullopt;
    const MediaItem &base = archive->channel;
    const IptvSource *source = archive->source;

    const DateTime now = DateTime::nowUtc(m_library.clock());
    const DateTime clamped = clampStart(start.toUtc(), now, now.addMs(-archiveDays(base) * kDayMs));
    // Measured from the clamped start, so it is never negative. A start in the future is clamped
    // to now, which gives zero here and, without a duration, the one-minute fallback below.
    const std::int64_t toNowMs = (now.usSinceEpoch() - clamped.usSinceEpoch()) / 1000;
    std::int64_t lengthMs = duration ? std::int64_t(duration->count()) : toNowMs;
    if (lengthMs < kSecondMs)
        lengthMs = kShortestMs;
    lengthMs = std::min(lengthMs, kMaxDvrMs);
    // For a programme still on air this keeps the window from running past now: 90 minutes that
    // began 30 minutes ago become 30 minutes.
    if (clampToLive && toNowMs >= kSecondMs && toNowMs < lengthMs)
        lengthMs = toNowMs;

    MediaItem item;
    // The id holds the clamped start, not the requested one. catchupStartOf reads it back, so the
    // prefix and the final number must change together with its pattern.
    item.id =
        QStringLiteral("dvr-") + *base.streamId + QLatin1Char('-') + QString::number(clamped.msSinceEpoch());
    item.title = title;
    item.kind = MediaKind::catchup;
    // The channel's name is kept as the subtitle because liveChannelForCatchup uses it as the
    // title when the channel is no longer listed.
    item.subtitle = channel.title;
    item.thumbnailUrl = channel.thumbnailUrl ? channel.thumbnailUrl : base.thumbnailUrl;
    item.group = channel.group ? channel.group : base.group;
    item.duration = milliseconds(lengthMs);
    // The identifying ids come from the channel that owns the archive, while the picture, group
    // and guide id prefer the channel the user chose.
    item.channelId = base.channelId;
    item.streamId = base.streamId;
    item.catchupDays = base.catchupDays;
    item.sourceId = base.sourceId;
    item.epgChannelId = channel.epgChannelId ? channel.epgChannelId : base.epgChannelId;
    item.progress = 0;

    // No play address is set for media servers; the server item id with its start stands for the
    // window.
    if (isMediaServer(source->type)) {
        const std::optional<QString> serverItemId = mediaServerTimeshiftServerItemId(base, clamped);
        if (!serverItemId)
            return std::nullopt;
        item.origin = base.origin;
        item.serverItemId = serverItemId;
        item.resolution =
            MediaServerStreamQualityX::name(m_library.playbackSettings().mediaServerStreamQuality());
        return item;
    }
    if (source->type == IptvSourceType::xtream) {
        item.origin = MediaOrigin::iptvXtream;
        // The address is built from the source, which holds the account, and then stripped,
        // because the item may be stored.
        item.playUrl = stripXtreamCredentials(
            XtreamClient::catchupUrl(milliseconds(lengthMs), *source, clamped, *base.streamId));
        return item;
    }
    return std::nullopt;
}

// Unlike liveDvrItem, this neither clamps the start nor asks for catch-up days; a channel without
// a catch-up sibling is tried as it is. An empty list means that no timeshift is possible.
QStringList LibraryGuide::timeshiftUrlsFor(const MediaItem &channel, milliseconds duration, DateTime start) {
    const MediaItem base = m_library.live().resolveCatchupChannel(channel).value_or(channel);
    const IptvSource *source = m_library.sources().sourceById(base.sourceId.value_or(QString()));
    if (!source || !hasStreamId(base))
        return {};
    if (source->type == IptvSourceType::xtream)
        return XtreamClient::catchupUrlCandidates(duration, *source, start, *base.streamId);
    // This is a fixed marker rather than an address: it tells the caller that the media server
    // handles the timeshift.
    if (isMediaServer(source->type) && presentText(base.serverItemId))
        return {QStringLiteral("media-server-timeshift")};
    return {};
}

// The programme's own archive flag can stand in for missing catch-up days, so it is passed on as
// allowWithoutCatchup. When a catch-up sibling is found it replaces the channel entirely, so the
// item's subtitle and picture are the sibling's.
std::optional<MediaItem> LibraryGuide::catchupItem(const MediaItem &channel, const EpgProgram &programme) {
    const std::optional<MediaItem> base = m_library.live().resolveCatchupChannel(channel);
    if (!base && !programme.hasArchive)
        return std::nullopt;
    return liveDvrItem(base.value_or(channel), programme.start,
                       programme.title + QStringLiteral(" (Catchup)"),
                       std::chrono::duration_cast<milliseconds>(programme.duration()), programme.hasArchive);
}

QCoro::Task<std::optional<MediaItem>> LibraryGuide::catchupItemAsync(MediaItem channel,
                                                                     EpgProgram programme) {
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<std::optional<MediaItem>> resolving = resolveCatchupChannelAsync(channel);
    const std::optional<MediaItem> base = co_await resolving;
    // The test for a destroyed library must come first, since liveDvrItem below uses it.
    if (gone(self) || (!base && !programme.hasArchive))
        co_return std::nullopt;
    co_return liveDvrItem(
        base.value_or(channel), programme.start, programme.title + QStringLiteral(" (Catchup)"),
        std::chrono::duration_cast<milliseconds>(programme.duration()), programme.hasArchive);
}

// Rebuilds a watched item from its start and progress. A programme found in the guide gives a
// catch-up item; if there is none, or it yields no item, the window from the start to now is
// offered as a DVR item.
std::optional<MediaItem> LibraryGuide::catchupHistoryItem(DateTime start, const MediaItem &channel,
                                                          double progress) {
    const double fraction = std::clamp(progress, 0.0, 1.0);
    if (const std::optional<EpgProgram> programme = programAt(channel, start)) {
        if (std::optional<MediaItem> item = catchupItem(channel, *programme)) {
            item->progress = fraction;
            // liveDvrItem caps the length at three hours. Restoring the programme's full length
            // makes the stored fraction refer to the whole programme, for example four hours
            // instead of three.
            const auto length = std::chrono::duration_cast<milliseconds>(programme->duration());
            if (length >= milliseconds(1))
                item->duration = length;
            if (programme->imageUrl)
                item->thumbnailUrl = programme->imageUrl;
            return item;
        }
    }
    std::optional<MediaItem> item =
        liveDvrItem(channel, start, m_library.live().officialLiveTitle(channel) + QStringLiteral(" (DVR)"));
    if (item)
        item->progress = fraction;
    return item;
}

// Items of other kinds are always available. A catch-up item is available while its start lies
// within its catch-up days, so with 7 days it expires 604,800,000 ms after the start; an id
// without a readable start counts as expired.
bool LibraryGuide::isCatchupAvailable(const MediaItem &item) const {
    if (item.kind != MediaKind::catchup)
        return true;
    const std::optional<DateTime> start = catchupStartOf(item);
    if (!start)
        return false;
    const std::int64_t days = std::clamp<std::int64_t>(item.catchupDays, 0, kCatchupMaxDays);
    // Zero days means no archive here, whereas archiveDays counts it as one day when an item is
    // built.
    if (days == 0)
        return false;
    return start->msSinceEpoch() >= m_library.clock().nowMs() - days * kDayMs;
}

QString LibraryGuide::liveOrCatchupDisplayTitle(const MediaItem &item) {
    // A catch-up item is first mapped to its channel, because the official title is looked up for
    // a live channel.
    const MediaItem live =
        item.kind == MediaKind::catchup ? liveChannelForCatchup(item).value_or(item) : item;
    const QString official = m_library.live().officialLiveTitle(m_library.live().resolvedLiveForDisplay(live));
    if (item.kind == MediaKind::live)
        return official;
    static const QRegularExpression catchupEnd(QStringLiteral("\\(Catchup\\)\\s*$"));
    static const QRegularExpression dvrEnd(QStringLiteral("\\(DVR\\)\\s*$"));
    const QString title = item.title.trimmed();
    // Catch-up titles already name the programme and are kept. DVR titles only name the channel,
    // so they are rebuilt from its current official name; titles with neither ending show that
    // name alone.
    if (catchupEnd.match(title).hasMatch())
        return title;
    if (dvrEnd.match(title).hasMatch())
        return official + QStringLiteral(" (DVR)");
    return official;
}

// Finds the channel again by its stream id and source id together, since two sources may use the
// same stream id. Items without both ids give none.
std::optional<MediaItem> LibraryGuide::liveChannelForCatchup(const MediaItem &item) {
    if (item.kind != MediaKind::catchup || !presentText(item.streamId) || !presentText(item.sourceId))
        return std::nullopt;
    for (const MediaItem &c : *m_library.live().liveChannels())
        if (c.streamId == item.streamId && c.sourceId == item.sourceId)
            return c;
    MediaItem live;
    live.id = QStringLiteral("live-") + *item.sourceId + QLatin1Char('-') + *item.streamId;
    live.title = presentText(item.subtitle).value_or(item.title);
    live.playUrl = item.playUrl;
    live.kind = MediaKind::live;
    live.origin = item.origin;
    live.subtitle = item.group;
    live.group = item.group;
    live.thumbnailUrl = item.thumbnailUrl;
    live.channelId = item.channelId;
    live.streamId = item.streamId;
    live.epgChannelId = item.epgChannelId;
    live.catchupDays = item.catchupDays;
    live.sourceId = item.sourceId;
    live.progress = 0;
    return live;
}

std::optional<EpgProgram> LibraryGuide::programForCatchup(const MediaItem &item) {
    const std::optional<MediaItem> live = liveChannelForCatchup(item);
    const std::optional<DateTime> start = catchupStartOf(item);
    if (!live || !start)
        return std::nullopt;
    // Looking 30 seconds past the start avoids the boundary between two programmes: an item
    // starting at 20:00:00 is looked up at 20:00:30, inside the later one.
    return programAt(*live, start->addMs(kProgrammeProbeMs));
}

// The offline counterpart of liveDvrItem, for Xtream sources only. It adds padding around the
// programme and allows four hours instead of three. The air date shown is the requested start,
// while the id and address use the padded one.
std::optional<MediaItem>
LibraryGuide::liveDvrItemForDownloadAt(const MediaItem &channel, milliseconds duration, DateTime start,
                                       const QString &title, bool allowWithoutCatchup,
                                       std::chrono::seconds padBefore, std::chrono::seconds padAfter,
                                       std::optional<QString> thumbnailUrl) {
    const std::optional<ArchiveBase> archive = archiveBaseOf(m_library, channel, allowWithoutCatchup);
    if (!archive || archive->source->type != IptvSourceType::xtream)
        return std::nullopt;
    const MediaItem &base = archive->channel;
    const IptvSource *source = archive->source;

    const DateTime now = DateTime::nowUtc(m_library.clock());
    // Negative padding counts as zero, so it can't shorten the programme.
    const std::int64_t padBeforeMs = std::max<std::int64_t>(0, padBefore.count()) * kSecondMs;
    const std::int64_t padAfterMs = std::max<std::int64_t>(0, padAfter.count()) * kSecondMs;
    const DownloadWindow window =
        downloadWindow(now.addMs(-archiveDays(base) * kDayMs), now, padAfterMs, padBeforeMs,
                       std::max<std::int64_t>(0, duration.count()), start.toUtc());
    const QString airDate = formatCatchupAirDate(start);

    MediaItem item;
    // Both paddings, in seconds, are part of the id, so copies of one programme with different
    // padding stay separate items. The start remains last, where catchupStartOf expects it.
    item.id = QStringLiteral("dvr-dl-%1-%2-%3-%4")
                  .arg(*base.streamId)
                  .arg(padBeforeMs / kSecondMs)
                  .arg(padAfterMs / kSecondMs)
                  .arg(window.start.msSinceEpoch());
    item.title = (title.trimmed().isEmpty() ? channel.title : title.trimmed()) + QStringLiteral(" (Offline)");
    item.playUrl = stripXtreamCredentials(
        XtreamClient::catchupUrl(milliseconds(window.lengthMs), *source, window.start, *base.streamId));
    item.kind = MediaKind::catchup;
    item.origin = MediaOrigin::iptvXtream;
    item.subtitle = channel.title + QStringLiteral(" · ") + airDate;
    item.releaseDate = airDate;
    // A picture passed in, usually the programme's, comes before the channel's, and the archive
    // channel's is the last choice.
    item.thumbnailUrl = presentText(thumbnailUrl) ? thumbnailUrl
                        : channel.thumbnailUrl ? channel.thumbnailUrl
                                               : base.thumbnailUrl;
    item.group = channel.group ? channel.group : base.group;
    item.epgChannelId = channel.epgChannelId ? channel.epgChannelId : base.epgChannelId;
    item.duration = milliseconds(window.lengthMs);
    item.channelId = base.channelId;
    item.streamId = base.streamId;
    item.catchupDays = base.catchupDays;
    item.sourceId = base.sourceId;
    return item;
}

// Takes the window, title and picture from the programme, and lets its archive flag stand in for
// missing catch-up days.
std::optional<MediaItem> LibraryGuide::liveDvrItemForDownload(const MediaItem &channel,
                                                              const EpgProgram &programme,
                                                              std::chrono::seconds padBefore,
                                                              std::chrono::seconds padAfter) {
    return liveDvrItemForDownloadAt(channel, std::chrono::duration_cast<milliseconds>(programme.duration()),
                                    programme.start, programme.title, programme.hasArchive, padBefore,
                                    padAfter, programme.imageUrl);
}

// Queues a window given by time alone, named after the channel when the title is blank. False
// means that no offline item could be built, or is the queue's own answer.
QCoro::Task<bool> LibraryGuide::enqueueCatchupDownloadAt(MediaItem channel, milliseconds duration,
                                                         DateTime start, std::optional<QString> title) {
    const QString name = title && !title->trimmed().isEmpty() ? *title : channel.title;
    const std::optional<MediaItem> item = liveDvrItemForDownloadAt(channel, duration, start, name);
    if (!item)
        co_return false;
    QCoro::Task<bool> queueing = m_library.downloads().enqueueDownload(*item);
    co_return co_await queueing;
}

// Turns a catch-up item into a download, using the best information left: the guide's programme if
// it is still known, else the item's own start and duration, else the item unchanged.
QCoro::Task<bool> LibraryGuide::enqueueCatchupDownloadForClip(MediaItem item) {
    if (item.kind != MediaKind::catchup)
        co_return false;
    const std::optional<MediaItem> channel = liveChannelForCatchup(item);
    if (!channel)
        co_return false;
    LibraryDownloads &downloads = m_library.downloads();
    // The programme is preferred because its start and end come from the guide, while the item's
    // length may have been capped or cut at the live edge.
    if (const std::optional<EpgProgram> programme = programForCatchup(item)) {
        QCoro::Task<bool> queueing = downloads.enqueueCatchupDownload(*channel, *programme);
        co_return co_await queueing;
    }
    MediaItem target = item;
    const std::optional<DateTime> start = catchupStartOf(item);
    // Without a programme, the window is built again so that the user's padding applies. Catch-up
    // days are not required, as the item itself came from an archive.
    if (start && item.duration && *item.duration >= std::chrono::seconds(1)) {
        const DownloadSettings &settings = downloads.settings();
        const std::optional<MediaItem> window = liveDvrItemForDownloadAt(
            *channel, duration_cast<milliseconds>(*item.duration), *start, item.title, true,
            settings.dvrPadBefore, settings.dvrPadAfter, item.thumbnailUrl);
        // A refused window, such as one from a source that isn't Xtream, ends here; the unpadded
        // item is not queued in its place.
        if (!window)
            co_return false;
        target = *window;
    }
    QCoro::Task<bool> queueing = downloads.enqueueDownload(std::move(target));
    co_return co_await queueing;
}

} // namespace kivo
