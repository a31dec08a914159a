/*
 * Checks how the library's guide turns a live channel and a past time into something playable or
 * downloadable, and how it finds the channel and programme again from such an item. The fixture
 * stops the clock at noon UTC and sets one source of each type, so expected starts, lengths and
 * ids can be written as offsets from now. The computed start is part of an item's id, which ties
 * the tests together: the windows decide it, and the availability check reads it back. Tests that
 * involve local time run in two zones.
 */
#include "library_fixture.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"
#include "services/download/download_manager.h"

#include "models/epg_program.h"
#include "support/local_zone.h"

using namespace kivo;
using namespace kivo::test;

namespace {

using std::chrono::milliseconds;

// All times in these tests are milliseconds. Case tables give a start as an offset from now, so a
// negative value lies in the past.
constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

class CatchupTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // A fixed noon keeps written-out times true: two hours back is always 2026-03-01 10:00
        // UTC. It is set after the base set-up so that nothing done there can replace it.
        clock.setNowUs(DateTime::parseIso(u"2026-03-01T12:00:00Z")->usSinceEpoch());
    }
    qint64 now() const { return clock.nowMs(); }
    static DateTime at(qint64 ms) { return DateTime::fromMsSinceEpoch(ms); }

    // Each type gets a server and a login, also those that must refuse catch-up. An empty result
    // for an M3U source thus comes from its type and not from missing credentials. The odd words
    // "user" and "secret" are easy to search for in addresses.
    static IptvSource typed(const QString &id, IptvSourceType type) {
        IptvSource s(id, id, type, DateTime());
        s.serverUrl = QStringLiteral("http://panel.invalid:8080");
        s.username = QStringLiteral("user");
        s.password = QStringLiteral("secret");
        return s;
    }
    // The source ids x, m, st, p and j are what the channels below refer to. `live` becomes the
    // library's channel list, which matters only to tests that look a channel up again; the others
    // can leave it empty.
    LibraryProvider &catchupLibrary(std::vector<MediaItem> live = {}) {
        LibraryProvider &library = makeLibrary();
        library.sources().setList(
            makeSharedList<IptvSource>({typed(QStringLiteral("x"), IptvSourceType::xtream),
                                        typed(QStringLiteral("m"), IptvSourceType::m3u),
                                        typed(QStringLiteral("st"), IptvSourceType::stalker),
                                        typed(QStringLiteral("p"), IptvSourceType::plex),
                                        typed(QStringLiteral("j"), IptvSourceType::jellyfin)}));
        library.catalog = makeSharedList(std::move(live));
        return library;
    }
    // Stream id 77 returns in the ids of the items made from this channel, and the guide id
    // "sport.hd" matches the one programme() uses. `catchupDays` is the length of the archive,
    // with 0 for none.
    static MediaItem live(const QString &sourceId, MediaOrigin origin, std::int64_t catchupDays,
                          const QString &streamId = QStringLiteral("77")) {
        MediaItem m = item(QStringLiteral("ch-") + sourceId, sourceId, MediaKind::live, origin);
        m.title = QStringLiteral("Sport One");
        m.streamId = streamId;
        m.catchupDays = catchupDays;
        m.group = QStringLiteral("Sport");
        m.epgChannelId = QStringLiteral("sport.hd");
        m.thumbnailUrl = QStringLiteral("http://img.invalid/sport.png");
        m.playUrl = QStringLiteral("http://panel.invalid:8080/live/77.ts");
        return m;
    }
    // The default of 30 days is above the 14 that the guide accepts, so the upper limit is in play
    // unless a test passes fewer days.
    static MediaItem xtreamChannel(std::int64_t catchupDays = 30) {
        return live(QStringLiteral("x"), MediaOrigin::iptvXtream, catchupDays);
    }
    // `startOffset` counts from now, so programme(-3 * kHour, kHour) ran from 09:00 to 10:00 UTC.
    // `archive` marks the programme itself as recorded, whatever the channel says.
    EpgProgram programme(qint64 startOffset, qint64 length, bool archive = false) const {
        EpgProgram p;
        p.channelId = QStringLiteral("sport.hd");
        p.title = QStringLiteral("Match");
        p.start = at(now() + startOffset);
        p.end = at(now() + startOffset + length);
        p.hasArchive = archive;
        p.imageUrl = QStringLiteral("http://img.invalid/match.jpg");
        return p;
    }
};

// Runs each TEST_P once per zone. Kolkata is five and a half hours ahead of UTC all year, so
// mixing up local time and UTC shifts a result by an amount that can't be missed.
class CatchupZones : public CatchupTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(CatchupZones, DvrWindowsAreClampedToTheArchiveAndToNow) {
    const LocalZone zone(GetParam());
    LibraryProvider &library = catchupLibrary();
    const MediaItem ch = xtreamChannel();
    // The start is first moved into the last 14 days and not past now, then the length is fitted.
    // Three hours is the most a window gets here: it caps the four-hour programme as well as the
    // case without a duration, which otherwise runs up to now. Anything under a second, including
    // the nothing left after a future start, becomes one minute. With clampToLive off, 30 minutes
    // back plus 2 hours may end 90 minutes ahead.
    const struct {
        const char *name;
        qint64 start;
        std::optional<qint64> duration;
        bool clampToLive;
        qint64 expectedStart;
        qint64 expectedDuration;
    } cases[] = {
        {"20 days back with 30 days of archive starts 14 days back", -20 * kDay, std::nullopt, true,
         -14 * kDay, 3 * kHour},
        {"a future start becomes now and lasts a minute", kHour, std::nullopt, true, 0, kMinute},
        {"a 4-hour programme that ended an hour ago", -5 * kHour, 4 * kHour, true, -5 * kHour, 3 * kHour},
        {"without a duration: up to now", -2 * kHour, std::nullopt, true, -2 * kHour, 2 * kHour},
        {"a duration past now is cut at now", -30 * kMinute, 2 * kHour, true, -30 * kMinute, 30 * kMinute},
        {"unless the window may pass now", -30 * kMinute, 2 * kHour, false, -30 * kMinute, 2 * kHour},
        {"below a second becomes a minute", -10 * kMinute, 500, true, -10 * kMinute, kMinute},
    };
    for (const auto &c : cases) {
        const std::optional<milliseconds> duration =
            c.duration ? std::optional<milliseconds>(milliseconds(*c.duration)) : std::nullopt;
        const std::optional<MediaItem> dvr = library.guide().liveDvrItem(
            ch, at(now() + c.start), QStringLiteral("Clip"), duration, false, c.clampToLive);
        ASSERT_TRUE(dvr) << c.name;
        // The id carries the start after clamping and not the one asked for, so two requests
        // beyond the archive end in the same id.
        EXPECT_EQ(dvr->id, QStringLiteral("dvr-77-") + QString::number(now() + c.expectedStart)) << c.name;
        EXPECT_EQ(dvr->duration, milliseconds(c.expectedDuration)) << c.name;
        // The item's address must not hold the login, because items are kept and passed around.
        // The stream address resolver adds it when the item is to be played, as the last check
        // shows.
        EXPECT_FALSE(dvr->playUrl.contains(QStringLiteral("secret")))
            << c.name << " " << dvr->playUrl.toStdString();
        EXPECT_FALSE(dvr->playUrl.contains(QStringLiteral("user"))) << c.name;
        EXPECT_TRUE(library.sources().streamUrls().resolveXtreamStreamUrl(*dvr).contains(QStringLiteral("password=secret")))
            << c.name;
    }
}

TEST_P(CatchupZones, TimeshiftCandidatesSpellTheStartInUtcAndInLocalTime) {
    const LocalZone zone(GetParam());
    LibraryProvider &library = catchupLibrary();
    const bool utc = QByteArray(GetParam()) == "UTC";
    const QStringList urls =
        library.guide().timeshiftUrlsFor(xtreamChannel(), milliseconds(2 * kHour), at(now() - 2 * kHour));
    // Where local time equals UTC the local spellings would repeat the others, so they are left
    // out: 9 addresses in UTC, 6 more in Kolkata.
    EXPECT_EQ(urls.size(), utc ? 9 : 15) << "local spellings only where they differ";
    ASSERT_FALSE(urls.isEmpty());
    // The UTC spelling comes first. The path holds the length in minutes, 120 for two hours, and
    // the start with its colon encoded as %3A.
    EXPECT_EQ(
        urls.front(),
        QStringLiteral("http://panel.invalid:8080/timeshift/user/secret/120/2026-03-01%3A10-00/77.m3u8"));
    // 10:00 UTC is 15:30 in Kolkata, so this spelling may appear only in that run.
    EXPECT_EQ(urls.join(' ').contains(QStringLiteral("2026-03-01%3A15-30")), !utc);
    // These channels have 7 days of archive, so it is the source type that rules them out, and all
    // three ways to ask for catch-up must agree.
    for (const QString &source : {QStringLiteral("m"), QStringLiteral("st")}) {
        const MediaItem other = live(source, MediaOrigin::iptvM3u, 7);
        EXPECT_TRUE(
            library.guide().timeshiftUrlsFor(other, milliseconds(kHour), at(now() - kHour)).isEmpty());
        EXPECT_FALSE(library.guide().liveDvrItem(other, at(now() - kHour), QStringLiteral("Clip")));
        EXPECT_FALSE(library.guide().liveDvrItemForDownloadAt(other, milliseconds(kHour), at(now() - kHour),
                                                              QStringLiteral("Clip")));
    }
}

TEST_P(CatchupZones, DownloadItemsPadTheWindowAndNameTheLocalAirTime) {
    const LocalZone zone(GetParam());
    LibraryProvider &library = catchupLibrary();
    const bool utc = QByteArray(GetParam()) == "UTC";
    const MediaItem ch = xtreamChannel();
    // The paddings are 5 minutes before and 10 after. One hour becomes 75 minutes; a start 10
    // minutes ago moves to 15 minutes ago and is cut at now; six hours are cut to four, the limit
    // for downloads. A start beyond the archive moves to 14 days ago and keeps its full 75
    // minutes.
    const struct {
        const char *name;
        qint64 start;
        qint64 duration;
        qint64 expectedWindowStart;
        qint64 expectedLength;
    } cases[] = {
        {"padded both ways", -2 * kHour, kHour, -2 * kHour - 5 * kMinute, kHour + 15 * kMinute},
        {"cut at now", -10 * kMinute, kHour, -15 * kMinute, 15 * kMinute},
        {"at most four hours", -10 * kHour, 6 * kHour, -10 * kHour - 5 * kMinute, 4 * kHour},
        {"kept inside the archive", -15 * kDay, kHour, -14 * kDay, kHour + 15 * kMinute},
    };
    for (const auto &c : cases) {
        const std::optional<MediaItem> copy = library.guide().liveDvrItemForDownloadAt(
            ch, milliseconds(c.duration), at(now() + c.start), QStringLiteral("  Final  "), false,
            std::chrono::seconds(300), std::chrono::seconds(600));
        ASSERT_TRUE(copy) << c.name;
        // Both paddings in seconds and the padded start are part of the id, so the same programme
        // with other paddings counts as another download.
        EXPECT_EQ(copy->id,
                  QStringLiteral("dvr-dl-77-300-600-") + QString::number(now() + c.expectedWindowStart))
            << c.name;
        EXPECT_EQ(copy->duration, milliseconds(c.expectedLength)) << c.name;
        EXPECT_EQ(copy->title, QStringLiteral("Final (Offline)")) << c.name;
        EXPECT_FALSE(copy->playUrl.contains(QStringLiteral("secret"))) << c.name;
        EXPECT_EQ(copy->kind, MediaKind::catchup);
    }
    // With no padding the id holds the programme's own start. The air date shown to the user is in
    // local time, while the id stays the same in every zone.
    const std::optional<MediaItem> copy = library.guide().liveDvrItemForDownload(
        ch, programme(-2 * kHour, kHour), std::chrono::seconds(0), std::chrono::seconds(0));
    ASSERT_TRUE(copy);
    const QString airDate = utc ? QStringLiteral("2026-03-01 10:00") : QStringLiteral("2026-03-01 15:30");
    EXPECT_EQ(copy->releaseDate, airDate);
    EXPECT_EQ(copy->subtitle, QStringLiteral("Sport One · ") + airDate);
    EXPECT_EQ(copy->title, QStringLiteral("Match (Offline)"));
    EXPECT_EQ(copy->thumbnailUrl, QStringLiteral("http://img.invalid/match.jpg"));
    EXPECT_EQ(copy->id, QStringLiteral("dvr-dl-77-0-0-") + QString::number(now() - 2 * kHour));
}

// GoogleTest allows only letters, digits and underscores in these names, and the slash in
// "Asia/Kolkata" is none of them, hence the mapping.
INSTANTIATE_TEST_SUITE_P(Zones, CatchupZones, ::testing::Values("UTC", "Asia/Kolkata"), [](const auto &info) {
    return std::string(info.param) == "UTC" ? "utc" : "kolkata";
});

// A channel with 0 days gives no item unless the programme carries the archive flag. The flag
// grants one day only, so a programme from three days ago starts at exactly one day back in the
// id.
TEST_F(CatchupTest, ProgrammeItemsNeedCatchUpOrAnArchiveFlag) {
    LibraryProvider &library = catchupLibrary();
    const MediaItem plain = xtreamChannel(0);
    EXPECT_FALSE(library.guide().catchupItem(plain, programme(-3 * kDay, kHour)));
    const std::optional<MediaItem> archived =
        library.guide().catchupItem(plain, programme(-3 * kDay, kHour, true));
    ASSERT_TRUE(archived) << "the archive flag allows it, with a one-day window";
    EXPECT_EQ(archived->id, QStringLiteral("dvr-77-") + QString::number(now() - kDay));
    EXPECT_EQ(archived->title, QStringLiteral("Match (Catchup)"));

    const std::optional<MediaItem> item =
        library.guide().catchupItem(xtreamChannel(), programme(-3 * kHour, kHour));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->duration, milliseconds(kHour));
    EXPECT_EQ(item->subtitle, QStringLiteral("Sport One"));
    EXPECT_EQ(item->origin, MediaOrigin::iptvXtream);
    EXPECT_EQ(item->catchupDays, 30);
    EXPECT_EQ(item->epgChannelId, QStringLiteral("sport.hd"));
    // The asynchronous form must reach the same item as the direct one, which comparing the ids
    // shows.
    EXPECT_EQ(runTask(library.guide().catchupItemAsync(xtreamChannel(), programme(-3 * kHour, kHour)))->id,
              item->id);
    EXPECT_FALSE(library.guide().catchupItem(live(QStringLiteral("m"), MediaOrigin::iptvM3u, 7),
                                             programme(-kHour, kHour)));
}

TEST_F(CatchupTest, MediaServerChannelsShiftTheirServerItemId) {
    LibraryProvider &library = catchupLibrary();
    const qint64 start = now() - kHour;
    // The start is added to the server's live id after "@". Plex needs an id that already begins
    // with "live:", while Jellyfin can build one from the stream id, so "xyz" becomes "live:77@"
    // and the start. `marker` says whether timeshiftUrlsFor gives its placeholder, which depends
    // on having a server item id at all: the Plex library id gives no item but still gets the
    // marker.
    const struct {
        const char *name;
        QString sourceId;
        MediaOrigin origin;
        std::optional<QString> serverItemId;
        std::optional<QString> expected;
        bool marker;
    } cases[] = {
        {"plex live id", "p", MediaOrigin::plex, "live:5:ch%201", "live:5:ch%201@" + QString::number(start),
         true},
        {"plex id that is not live", "p", MediaOrigin::plex, "library/123", std::nullopt, true},
        {"jellyfin live id", "j", MediaOrigin::jellyfin, "live:abc", "live:abc@" + QString::number(start),
         true},
        {"jellyfin item id falls back to the stream id", "j", MediaOrigin::jellyfin, "xyz",
         "live:77@" + QString::number(start), true},
        {"no server item id", "j", MediaOrigin::jellyfin, std::nullopt, std::nullopt, false},
    };
    for (const auto &c : cases) {
        MediaItem ch = live(c.sourceId, c.origin, 1);
        ch.serverItemId = c.serverItemId;
        const std::optional<MediaItem> dvr =
            library.guide().liveDvrItem(ch, at(start), QStringLiteral("Clip"));
        // Ends the test if only one side has a value, so the checks that follow can rely on both
        // being present.
        ASSERT_EQ(dvr.has_value(), c.expected.has_value()) << c.name;
        if (dvr) {
            EXPECT_EQ(dvr->serverItemId, c.expected) << c.name;
            EXPECT_EQ(dvr->origin, c.origin) << c.name;
            EXPECT_TRUE(dvr->playUrl.isEmpty()) << c.name;
            EXPECT_EQ(dvr->resolution, QStringLiteral("original")) << c.name;
        }
        const QStringList urls = library.guide().timeshiftUrlsFor(ch, milliseconds(kHour), at(start));
        EXPECT_EQ(urls, c.marker ? QStringList{"media-server-timeshift"} : QStringList{}) << c.name;
    }
}

TEST_F(CatchupTest, CatchUpItemsLeadBackToTheirChannelAndProgramme) {
    MediaItem listed = xtreamChannel();
    LibraryProvider &library = catchupLibrary({listed});
    const EpgProgram match = programme(-2 * kHour, kHour);
    // The guide is filled by hand under the stream id, because that is the key a programme is
    // looked up by when starting from a catch-up item.
    library.guide().state().guideByChannel.insert(QStringLiteral("77"), {match});
    const std::optional<MediaItem> item = library.guide().catchupItem(listed, match);
    ASSERT_TRUE(item);
    EXPECT_EQ(library.guide().liveChannelForCatchup(*item)->id, listed.id);
    ASSERT_TRUE(library.guide().programForCatchup(*item));
    EXPECT_EQ(library.guide().programForCatchup(*item)->title, QStringLiteral("Match"));
    EXPECT_EQ(library.guide().liveOrCatchupDisplayTitle(*item), QStringLiteral("Match (Catchup)"));

    // A channel gone from the list is rebuilt from the item.
    library.catalog = makeSharedList<MediaItem>();
    // With the list empty, the channel is put together from what the item kept: the source id and
    // stream id form "live-x-77", and the channel's title and group come back as well.
    const std::optional<MediaItem> rebuilt = library.guide().liveChannelForCatchup(*item);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->id, QStringLiteral("live-x-77"));
    EXPECT_EQ(rebuilt->kind, MediaKind::live);
    EXPECT_EQ(rebuilt->title, QStringLiteral("Sport One"));
    EXPECT_EQ(rebuilt->group, QStringLiteral("Sport"));
    EXPECT_FALSE(library.guide().liveChannelForCatchup(listed)) << "a live item is no catch-up item";

    MediaItem dvr = *item;
    // The trailing space is deliberate: the "(DVR)" ending must still be recognised. The words
    // before it are replaced by the channel's title, and without the ending only that title is
    // left.
    dvr.title = QStringLiteral("Whatever (DVR) ");
    EXPECT_EQ(library.guide().liveOrCatchupDisplayTitle(dvr), QStringLiteral("Sport One (DVR)"));
    dvr.title = QStringLiteral("Whatever");
    EXPECT_EQ(library.guide().liveOrCatchupDisplayTitle(dvr), QStringLiteral("Sport One"));

    // History: the programme's item with its length and image, else a DVR window.
    const std::optional<MediaItem> history = library.guide().catchupHistoryItem(match.start, listed, 1.7);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->progress, 1.0);
    EXPECT_EQ(history->thumbnailUrl, QStringLiteral("http://img.invalid/match.jpg"));
    EXPECT_EQ(history->duration, milliseconds(kHour));
    // No programme in the guide starts five hours ago, so a plain window named after the channel
    // takes its place.
    const std::optional<MediaItem> window =
        library.guide().catchupHistoryItem(at(now() - 5 * kHour), listed, -1);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->progress, 0.0);
    EXPECT_EQ(window->title, QStringLiteral("Sport One (DVR)"));
}

TEST_F(CatchupTest, CatchUpStaysAvailableWhileTheArchiveReaches) {
    LibraryProvider &library = catchupLibrary();
    // Only the id and the number of days vary, as these two decide the result for a catch-up item.
    const auto catchup = [&](const QString &id, std::int64_t days) {
        MediaItem m = item(id, QStringLiteral("x"), MediaKind::catchup);
        m.catchupDays = days;
        return m;
    };
    const QString threeDaysAgo = QString::number(now() - 3 * kDay);
    // The start is read from the end of the id. Three days ago with three days of archive is
    // exactly on the edge and still counts as available; with two days it is gone. An id without a
    // number can't be placed in time and is unavailable, while an item that is not catch-up is
    // outside the rule and always passes.
    const struct {
        const char *name;
        MediaItem item;
        bool available;
    } cases[] = {
        {"not a catch-up item", item(QStringLiteral("dvr-x"), QStringLiteral("x"), MediaKind::live), true},
        {"no start in the id", catchup(QStringLiteral("dvr-77-abc"), 7), false},
        {"no catch-up days", catchup(QStringLiteral("dvr-77-") + threeDaysAgo, 0), false},
        {"inside the archive", catchup(QStringLiteral("dvr-77-") + threeDaysAgo, 3), true},
        {"past the archive", catchup(QStringLiteral("dvr-77-") + threeDaysAgo, 2), false},
        {"days above 14 count as 14",
         catchup(QStringLiteral("dvr-77-") + QString::number(now() - 15 * kDay), 30), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(library.guide().isCatchupAvailable(c.item), c.available) << c.name;
}

} // namespace

TEST_F(CatchupTest, CatchupWindowsAndClipsAreQueuedAsDownloads) {
    LibraryProvider &library = catchupLibrary({xtreamChannel()});
    DownloadManager &manager = library.downloads().manager();
    // Queued tasks stay queued: Wi-Fi only on a metered network.
    manager.setWifiOnly(true);
    // Reporting a metered network while only Wi-Fi is allowed holds the tasks back, so they can be
    // inspected and nothing is fetched from the invalid host.
    manager.isUnmeteredNetwork = []() -> QCoro::Task<bool> { co_return false; };
    const MediaItem ch = xtreamChannel();

    // A window without padding, named after the channel when no title is given.
    ASSERT_TRUE(
        runTask(library.guide().enqueueCatchupDownloadAt(ch, milliseconds(kHour), at(now() - 3 * kHour))));
    // Called without paddings, so the id has 0-0 and the exact start.
    const std::optional<DownloadTask> window =
        manager.taskForItemId(QStringLiteral("dvr-dl-77-0-0-") + QString::number(now() - 3 * kHour));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->item.title, QStringLiteral("Sport One (Offline)"));
    EXPECT_FALSE(window->remoteUrl.contains(QStringLiteral("secret")));

    // A clip without a known programme: its own start and length with the settings' paddings.
    const std::optional<MediaItem> clip = library.guide().catchupItem(ch, programme(-5 * kHour, kHour, true));
    ASSERT_TRUE(clip);
    ASSERT_TRUE(runTask(library.guide().enqueueCatchupDownloadForClip(*clip)));
    EXPECT_TRUE(manager.taskForItemId(QStringLiteral("dvr-dl-77-300-600-") +
                                      QString::number(now() - 5 * kHour - 5 * kMinute)));
    EXPECT_EQ(manager.tasks().size(), 2u);

    // Only catch-up clips of a known channel.
    EXPECT_FALSE(runTask(library.guide().enqueueCatchupDownloadForClip(ch)));
    // Without a source id the clip can't be led back to a channel, so it is refused, as is the
    // live channel above. The task count of 2 shows that neither call left anything in the queue.
    MediaItem orphan = *clip;
    orphan.sourceId.reset();
    EXPECT_FALSE(runTask(library.guide().enqueueCatchupDownloadForClip(orphan)));
    EXPECT_EQ(manager.tasks().size(), 2u);
}
