/*
 * Checks the playback side of the media server client against a fake HTTP server: stream
 * addresses, live channels and guide, recordings, skip segments, progress reports and played
 * marks. The fixture signs in first and runs its tests for both Emby and Jellyfin, with a manual
 * clock that keeps time windows predictable. The client carries state between calls, namely the
 * live stream it has open and which items have a started report, so the order of calls inside a
 * test matters. Separate tests cover two servers on one client, the format of live ids and the
 * client's lifetime during a request.
 */
#include "core/errors.h"
#include "core/uri.h"
#include "jellyfin_test_support.h"
#include "support/json_text.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

class JellyfinPlaybackTest : public ::testing::TestWithParam<bool> {
protected:
    JellyfinPlaybackTest() : jf(GetParam(), &clock) { jf.signIn(); }

    bool emby() const { return GetParam(); }
    QString base() const { return jf.server.baseUrl(); }
    // The token as it must appear in an address. The raw token holds characters that would
    // otherwise end or alter the query value.
    QString token() const { return Uri::encodeComponent(jf.session.token); }
    QString stream(const QString &itemId, MediaServerStreamQuality quality) {
        return runTask(jf.client->streamUrl(jf.source, jf.session, itemId, quality));
    }
    // Tests compare the dump of this JSON as text, which pins the order of the fields as well as
    // their values.
    Json lastBody(const QString &path) const {
        return Json::parse(jf.server.requestsTo(path).last().body.toStdString());
    }
    // Keeps the paths in order of arrival, so a test can check the sequence of start, progress and
    // stop reports.
    QStringList reportPaths() const {
        QStringList out;
        for (const RecordedRequest &req : jf.server.server.requests())
            if (req.path.startsWith(QLatin1String("/Sessions/")))
                out.append(req.path);
        return out;
    }

    // 2023-11-14T22:13:20Z
    ManualClock clock{1'700'000'000'000'000};
    // Declared after the clock on purpose. Members are built in this order and destroyed in
    // reverse, so the clock whose address is handed over exists for as long as this object uses
    // it.
    SignedInJellyfin jf;
};

} // namespace

TEST_P(JellyfinPlaybackTest, OnDemandStreamsCarryTheEncodedTokenAndPlay) {
    // Original quality asks for the untouched file with static=true, while the other levels ask
    // for an HLS playlist with a bitrate limit. The item id is encoded as one segment, so the
    // slash becomes %2F.
    const QString original = stream(QStringLiteral("a b/c"), MediaServerStreamQuality::original);
    EXPECT_EQ(original, base() + QStringLiteral("/Videos/a%20b%2Fc/stream?static=true&api_key=") + token());
    struct Case {
        MediaServerStreamQuality quality;
        const char *bitrate;
    };
    for (const Case &c :
         {Case{MediaServerStreamQuality::high, "20000000"}, Case{MediaServerStreamQuality::medium, "8000000"},
          Case{MediaServerStreamQuality::low, "3000000"},
          Case{MediaServerStreamQuality::dataSaver, "1500000"}})
        EXPECT_EQ(stream(QStringLiteral("m1"), c.quality),
                  base() + QStringLiteral("/Videos/m1/master.m3u8?MaxStreamingBitrate=") +
                      QLatin1String(c.bitrate) + QStringLiteral("&api_key=") + token());
    // Building an on-demand address does not fetch it. The request is left to the player.
    EXPECT_EQ(jf.server.server.requestCount(QStringLiteral("/Videos/m1/master.m3u8")), 0);

    // The token holds "+", "/", "=" and "&": the player's request still names it whole.
    auto http = createPlatformHttpClient();
    EXPECT_EQ(runTask(http->get(QUrl(original, QUrl::StrictMode))).status, 200);
    // Reads the value back after decoding. If the token were added unencoded, its "&" would cut it
    // short here.
    EXPECT_EQ(jf.server.server.lastRequest()->queryValue(QStringLiteral("api_key")), jf.session.token);
}

TEST_P(JellyfinPlaybackTest, LiveOpensTellTheServerTheQualityAndTheStart) {
    // The address in this answer already has a query, so the token is joined with "&". The second
    // answer below has none and gets "?".
    jf.server.setLiveOpenAnswer(
        parse(R"({"MediaSource": {"LiveStreamId": "ls1", "TranscodingUrl": "/videos/x/master.m3u8?a=1"}})"));
    const QString url = stream(QStringLiteral("live:ch 1"), MediaServerStreamQuality::original);
    EXPECT_EQ(url, base() + QStringLiteral("/videos/x/master.m3u8?a=1&api_key=") + token());
    // Original quality still sends a limit of 20,000,000 and allows direct play. Low quality,
    // further down, sends 3,000,000 and turns direct play off.
    EXPECT_EQ(lastBody(QStringLiteral("/LiveStreams/Open")).dump(),
              R"({"ItemId":"ch 1","UserId":"user/1 a","MaxStreamingBitrate":20000000,)"
              R"("EnableDirectPlay":true,"EnableDirectStream":true})");
    EXPECT_EQ(jf.client->openLiveStreamId(), "ls1");

    // The stream id may also stand at the top level, with blanks that are trimmed. The sources may
    // be a list, where the stray 7 is skipped in favour of the first object.
    jf.server.setLiveOpenAnswer(
        parse(R"({"LiveStreamId": " ls2 ", "MediaSources": [7, {"TranscodingUrl": "/v/m.m3u8"}]})"));
    const QString shifted = stream(QStringLiteral("live:ch 1@1700000000000"), MediaServerStreamQuality::low);
    EXPECT_EQ(shifted, base() + QStringLiteral("/v/m.m3u8?api_key=") + token());
    // The start after "@" is in milliseconds and is sent in ticks of 100 ns: 1,700,000,000,000
    // times 10,000 gives 17,000,000,000,000,000.
    EXPECT_EQ(lastBody(QStringLiteral("/LiveStreams/Open")).dump(),
              R"({"ItemId":"ch 1","UserId":"user/1 a","MaxStreamingBitrate":3000000,)"
              R"("EnableDirectPlay":false,"EnableDirectStream":true,"StartTimeTicks":17000000000000000})");
    // The client holds one live stream at a time, so opening ls2 has closed ls1.
    EXPECT_EQ(jf.server.closedLiveStreams(), QStringList{"ls1"});
    EXPECT_EQ(jf.client->openLiveStreamId(), "ls2");
    EXPECT_TRUE(jf.server.violations().isEmpty())
        << jf.server.violations().join(QLatin1Char('\n')).toStdString();
}

TEST_P(JellyfinPlaybackTest, LiveAnswersGiveTheirAddressOrTheFallback) {
    struct Case {
        const char *answer;
        int status;
        QString url;
        std::optional<QString> remembered;
    };
    const QString fallback =
        base() + QStringLiteral("/Videos/c%2F7/master.m3u8?MaxStreamingBitrate=8000000&api_key=") + token();
    // A full address on another host is used as it is, trimmed and without the token. An answer
    // with just a stream id leads to a playlist address naming that stream. An empty source, a
    // non-object or an error status gives the fallback, and the id in the failed answer is not
    // remembered.
    const std::vector<Case> cases{
        {R"({"MediaSource": {"TranscodingUrl": " https://cdn.test/x.m3u8 "}})", 200,
         QStringLiteral("https://cdn.test/x.m3u8"), std::nullopt},
        {R"({"MediaSource": {"LiveStreamId": "a&b"}})", 200,
         base() +
             QStringLiteral(
                 "/Videos/c%2F7/master.m3u8?LiveStreamId=a%26b&MaxStreamingBitrate=8000000&api_key=") +
             token(),
         QStringLiteral("a&b")},
        {R"({"MediaSource": {}})", 200, fallback, std::nullopt},
        {R"([1, 2])", 200, fallback, std::nullopt},
        {R"({"MediaSource": {"LiveStreamId": "x"}})", 500, fallback, std::nullopt},
    };
    // The cases share one client, so their order counts: the stream opened by the second case is
    // closed when the third one opens.
    for (const Case &c : cases) {
        jf.server.setLiveOpenAnswer(parse(c.answer), c.status);
        EXPECT_EQ(stream(QStringLiteral("live:c/7"), MediaServerStreamQuality::medium), c.url) << c.answer;
        EXPECT_EQ(jf.client->openLiveStreamId(), c.remembered) << c.answer;
    }
    EXPECT_EQ(jf.server.closedLiveStreams(), QStringList{"a&b"});

    // Nothing open: closing sends nothing.
    const int before = jf.server.server.requestCount();
    // The later cases left no stream open, so there is nothing to close and the request count must
    // not move.
    runTask(jf.client->closeLiveStream());
    EXPECT_EQ(jf.server.server.requestCount(), before);
}

TEST_P(JellyfinPlaybackTest, ChannelsMapToLiveItems) {
    // A Name that is present but blank drops the channel, even when ChannelName is filled: c8 is
    // gone, while c9, which has no Name, uses ChannelName. The entry without an id is dropped too,
    // leaving three of five.
    jf.server.setLiveChannels(parse(R"([
        {"Id": "c7", "Name": " News 24 ", "ChannelNumber": 7, "CurrentProgram": {"Name": "News"},
         "ImageTags": {"Primary": "logo"}, "OfficialRating": " TV-PG ", "Tags": ["adult"]},
        {"Id": "c8", "Name": "   ", "ChannelName": "Blank name"},
        {"Id": "c9", "ChannelName": "Music", "Number": " 9 "},
        {"Id": "c10", "Name": "Guide", "HasGuideData": true},
        {"Name": "No id"}])"));
    const QList<MediaItem> channels = runTask(jf.client->liveChannels(jf.source, jf.session));
    ASSERT_EQ(channels.size(), 3);
    const QString prefix = emby() ? QStringLiteral("emby") : QStringLiteral("jf");
    const MediaItem &news = channels[0];
    EXPECT_EQ(news.id, prefix + QStringLiteral("-live-src1-c7"));
    EXPECT_EQ(news.kind, MediaKind::live);
    EXPECT_EQ(news.origin, emby() ? MediaOrigin::emby : MediaOrigin::jellyfin);
    EXPECT_EQ(news.title, "News 24");
    EXPECT_EQ(news.subtitle, "7 · Live TV · News");
    // The channel number may be a JSON number or a string under either of two keys, and it becomes
    // text. Without one, as for c10, the server id takes its place and the subtitle omits the
    // number.
    EXPECT_EQ(news.channelId, "7");
    EXPECT_EQ(news.streamId, "c7");
    EXPECT_EQ(news.epgChannelId, "c7");
    EXPECT_EQ(news.serverItemId, "live:c7");
    EXPECT_EQ(news.group, "Live TV");
    // One day of catch-up follows from signs of guide data: a current programme for c7,
    // HasGuideData for c10. c9 has neither and gets 0.
    EXPECT_EQ(news.catchupDays, 1);
    EXPECT_EQ(news.contentRating, "TV-PG");
    // The "adult" tag sets the flag, yet the item's own tag list stays empty.
    EXPECT_TRUE(news.isAdult);
    EXPECT_TRUE(news.tags.isEmpty());
    EXPECT_EQ(news.posterUrl, base() + QStringLiteral("/Items/c7/Images/Primary?tag=logo"));
    EXPECT_EQ(channels[1].title, "Music");
    EXPECT_EQ(channels[1].subtitle, "9 · Live TV");
    EXPECT_EQ(channels[1].catchupDays, 0);
    EXPECT_EQ(channels[2].channelId, "c10");
    EXPECT_EQ(channels[2].subtitle, "Live TV");
    EXPECT_EQ(channels[2].catchupDays, 1);
    EXPECT_EQ(
        jf.server.requestsTo(QStringLiteral("/LiveTv/Channels")).last().rawQuery,
        "UserId=user%2F1%20a&AddCurrentProgram=true&EnableImages=true&EnableUserData=false&"
        "Fields=PrimaryImageAspectRatio%2CChannelNumber%2CChannelName%2COfficialRating%2CTags%2CGenres");

    jf.server.setLiveChannels(Json::array(), 503);
    try {
        runTask(jf.client->liveChannels(jf.source, jf.session));
        // Reached when no exception was thrown. Without it the test would pass although the error
        // had been lost.
        FAIL() << "no failure";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), (emby() ? QStringLiteral("Emby") : QStringLiteral("Jellyfin")) +
                                   QStringLiteral(" Live TV channels failed (503)"));
    }
}

TEST_P(JellyfinPlaybackTest, TheGuideAsksForSixHoursBackAndThirtySixAhead) {
    // Two of the five programmes survive. The others have equal start and end times, a blank name
    // or an unreadable start date. The last entry has no id and is kept, but without an image.
    jf.server.setPrograms(parse(R"([
        {"Id": "p1", "Name": " Morning ", "StartDate": "2023-11-14T20:00:00.0000000Z", "EndDate": "2023-11-14T21:00:00Z",
         "Overview": " Talk ", "ImageTags": {"Primary": "i"}, "IsRepeat": true},
        {"Id": "p2", "Name": "Zero", "StartDate": "2023-11-14T21:00:00Z", "EndDate": "2023-11-14T21:00:00Z"},
        {"Id": "p3", "Name": "  ", "StartDate": "2023-11-14T21:00:00Z", "EndDate": "2023-11-14T22:00:00Z"},
        {"Id": "p4", "Name": "Bad", "StartDate": "soon", "EndDate": "2023-11-14T22:00:00Z"},
        {"Name": "Late", "StartDate": "2023-11-14T22:00:00+01:00", "EndDate": "2023-11-14T23:30:00+01:00", "HasAired": false}])"));
    // The channel id is trimmed before it is sent and before it is stored in the programmes.
    const QList<EpgProgram> guide =
        runTask(jf.client->liveGuide(jf.source, jf.session, QStringLiteral(" c7 ")));
    ASSERT_EQ(guide.size(), 2);
    EXPECT_EQ(guide[0].channelId, "c7");
    EXPECT_EQ(guide[0].title, "Morning");
    EXPECT_EQ(guide[0].start.toIso(), "2023-11-14T20:00:00.000Z");
    EXPECT_TRUE(guide[0].start.isUtc());
    EXPECT_EQ(guide[0].description, "Talk");
    EXPECT_EQ(guide[0].imageUrl, base() + QStringLiteral("/Items/p1/Images/Primary?tag=i"));
    EXPECT_TRUE(guide[0].hasArchive);
    // 22:00 at an offset of +01:00 is 21:00 in UTC. Times are normalised, so programmes from
    // servers in other zones can be compared directly.
    EXPECT_EQ(guide[1].start.toIso(), "2023-11-14T21:00:00.000Z");
    EXPECT_FALSE(guide[1].imageUrl);
    EXPECT_FALSE(guide[1].hasArchive);
    // The clock stands at 22:13:20 on the 14th. Six hours earlier is 16:13:20 the same day, and 36
    // hours later is 10:13:20 on the 16th.
    EXPECT_EQ(jf.server.requestsTo(QStringLiteral("/LiveTv/Programs")).last().rawQuery,
              "UserId=user%2F1%20a&ChannelIds=c7&MinStartDate=2023-11-14T16%3A13%3A20.000Z&"
              "MaxStartDate=2023-11-16T10%3A13%3A20.000Z&EnableImages=true&SortBy=StartDate&SortOrder="
              "Ascending&Limit=80");

    const int before = jf.server.server.requestCount();
    // A blank channel id gives an empty guide without contacting the server. A failed request also
    // gives an empty guide, whereas the channel list throws.
    EXPECT_TRUE(runTask(jf.client->liveGuide(jf.source, jf.session, QStringLiteral("  "))).isEmpty());
    EXPECT_EQ(jf.server.server.requestCount(), before);
    jf.server.setPrograms(Json::array(), 500);
    EXPECT_TRUE(runTask(jf.client->liveGuide(jf.source, jf.session, QStringLiteral("c7"))).isEmpty());
}

TEST_P(JellyfinPlaybackTest, RecordingsBecomeOnDemandVideos) {
    // Recordings come in the same form as library items, but the episode loses its season, episode
    // and series links here, and its subtitle has no S2E4. A year and genres are still appended
    // after "Recording", and a series keeps its kind.
    jf.server.setRecordings(parse(R"([
        {"Id": "r1", "Name": "Match", "Type": "Episode", "IndexNumber": 4, "ParentIndexNumber": 2, "SeriesId": "s"},
        {"Id": "r2", "Name": "Film", "Type": "Movie", "ProductionYear": 2020, "Genres": ["Sport"]},
        {"Id": "r3", "Name": "Show", "Type": "Series"}])"));
    const QList<MediaItem> recordings = runTask(jf.client->dvrRecordings(jf.source, jf.session));
    ASSERT_EQ(recordings.size(), 3);
    EXPECT_EQ(recordings[0].kind, MediaKind::vod);
    EXPECT_FALSE(recordings[0].seasonNumber);
    EXPECT_FALSE(recordings[0].episodeNumber);
    EXPECT_FALSE(recordings[0].seriesId);
    EXPECT_EQ(recordings[0].subtitle, "Recording");
    EXPECT_EQ(recordings[0].group, "DVR Recordings");
    EXPECT_EQ(recordings[1].subtitle, "Recording · 2020 · Sport");
    EXPECT_EQ(recordings[2].kind, MediaKind::series);
    EXPECT_EQ(
        jf.server.requestsTo(QStringLiteral("/LiveTv/Recordings")).last().rawQuery,
        "UserId=user%2F1%20a&IsInProgress=false&EnableImages=true&"
        "Fields=Overview%2CRunTimeTicks%2CGenres%2CTags%2COfficialRating%2CPrimaryImageAspectRatio&Limit=200&"
        "SortBy=DateCreated%2CSortName&SortOrder=Descending");
    // A server error reads the same as having no recordings.
    jf.server.setRecordings(Json::array(), 500);
    EXPECT_TRUE(runTask(jf.client->dvrRecordings(jf.source, jf.session)).isEmpty());
}

TEST_P(JellyfinPlaybackTest, SegmentsKeepTheKnownTypes) {
    // Type names are matched without regard to case, and several names share one meaning: Opening
    // is an intro, while Outro, EndCredits and Credits are credits. The commercial, the entry
    // without a type and the bare 7 are dropped, so seven of ten remain.
    jf.server.setSegments(QStringLiteral("m/1"), parse(R"([
        {"Type": "Intro", "StartTicks": 100000, "EndTicks": 300000000},
        {"Type": "OPENING", "StartTicks": 0},
        {"Type": "Recap"}, {"Type": "preview", "StartTicks": 20000},
        {"Type": "Outro"}, {"Type": "EndCredits"}, {"Type": "credits"},
        {"Type": "Commercial"}, {"StartTicks": 5}, 7])"));
    const QList<MediaSegment> segments =
        runTask(jf.client->mediaSegments(jf.source, jf.session, QStringLiteral("m/1")));
    const std::vector<MediaSegmentType> types{MediaSegmentType::intro,   MediaSegmentType::intro,
                                              MediaSegmentType::recap,   MediaSegmentType::preview,
                                              MediaSegmentType::credits, MediaSegmentType::credits,
                                              MediaSegmentType::credits};
    ASSERT_EQ(segments.size(), qsizetype(types.size()));
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(segments[qsizetype(i)].type, types[i]) << i;
        EXPECT_EQ(segments[qsizetype(i)].source, emby() ? "emby" : "jellyfin");
    }
    // 100,000 ticks of 100 ns are 10 ms, and 300,000,000 are 30 s. A missing start counts as 0,
    // but a missing end stays unset.
    EXPECT_EQ(segments[0].start, 10ms);
    EXPECT_EQ(segments[0].end, 30s);
    EXPECT_FALSE(segments[1].end);
    EXPECT_EQ(segments[2].start, 0ms);
    EXPECT_TRUE(jf.server.server.requests().last().target.endsWith("/MediaSegments/m%2F1"));

    // The list may come bare or wrapped in Items. An object without Items gives no segments, and
    // neither does a 404.
    jf.server.setSegments(QStringLiteral("m2"), parse(R"({"Items": [{"Type": "Intro", "StartTicks": 0}]})"));
    EXPECT_EQ(runTask(jf.client->mediaSegments(jf.source, jf.session, QStringLiteral("m2"))).size(), 1);
    jf.server.setSegments(QStringLiteral("m3"), parse(R"({"Type": "Intro"})"));
    EXPECT_TRUE(runTask(jf.client->mediaSegments(jf.source, jf.session, QStringLiteral("m3"))).isEmpty());
    jf.server.setSegments(QStringLiteral("m4"), Json::array(), 404);
    EXPECT_TRUE(runTask(jf.client->mediaSegments(jf.source, jf.session, QStringLiteral("m4"))).isEmpty());
}

TEST_P(JellyfinPlaybackTest, ProgressReportsStartThenProgressThenStopPerSourceAndItem) {
    // Position and duration are fixed at 90 seconds and 2 hours, so the reports differ just in
    // source and in the paused and stopped flags.
    auto report = [&](const IptvSource &source, bool paused, bool stopped) {
        runTask(
            jf.client->reportProgress(source, jf.session, QStringLiteral("m1"), 90s, 2h, paused, stopped));
    };
    // The first report of an item goes out as a start, and the next as progress. A stop clears the
    // mark, which is why the fourth call is a start again.
    report(jf.source, false, false);
    report(jf.source, true, false);
    report(jf.source, false, true);
    report(jf.source, false, false);
    // Another source of the same server kind has marks of its own.
    IptvSource other = jf.source;
    // The marks are kept per source and item. The same item id under another source must begin
    // with a start of its own.
    other.id = QStringLiteral("src2");
    report(other, false, false);
    EXPECT_EQ(reportPaths(),
              (QStringList{"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped",
                           "/Sessions/Playing", "/Sessions/Playing"}));
    EXPECT_EQ(lastBody(QStringLiteral("/Sessions/Playing/Progress")).dump(),
              R"({"ItemId":"m1","PositionTicks":900000000,"IsPaused":true,"RunTimeTicks":72000000000})");
    // The start sent before the stop test's second source still stands for this item, so this is a
    // progress report. With no known duration the RunTimeTicks field is left out instead of being
    // sent as 0.
    runTask(jf.client->reportProgress(jf.source, jf.session, QStringLiteral("m1"), 0ms, std::nullopt, false,
                                      false));
    EXPECT_EQ(lastBody(QStringLiteral("/Sessions/Playing/Progress")).dump(),
              R"({"ItemId":"m1","PositionTicks":0,"IsPaused":false})");

    // A failing server is not the player's problem.
    jf.server.failEverythingWith(500);
    EXPECT_NO_THROW(report(jf.source, false, true));
    EXPECT_TRUE(jf.server.violations().isEmpty())
        << jf.server.violations().join(QLatin1Char('\n')).toStdString();
}

TEST_P(JellyfinPlaybackTest, PlayedMarksAndRemoteProgress) {
    // Marking as played takes one request. Unmarking takes two: a DELETE and then a POST that
    // resets the position, so no old resume point remains.
    runTask(jf.client->setPlayed(jf.source, jf.session, QStringLiteral("m 1"), true));
    runTask(jf.client->setPlayed(jf.source, jf.session, QStringLiteral("m 1"), false));
    QStringList calls;
    for (const RecordedRequest &req : jf.server.server.requests())
        if (req.path.contains(QLatin1String("/m 1")))
            calls.append(QString::fromLatin1(req.method) + QLatin1Char(' ') + req.path);
    EXPECT_EQ(calls,
              (QStringList{"POST /Users/user/1 a/PlayedItems/m 1", "DELETE /Users/user/1 a/PlayedItems/m 1",
                           "POST /Users/user/1 a/Items/m 1/UserData"}));
    EXPECT_EQ(lastBody(QStringLiteral("/Users/user/1 a/Items/m 1/UserData")).dump(),
              R"({"PlaybackPositionTicks":0,"Played":false,"PlayedPercentage":0})");

    struct Case {
        const char *item;
        std::optional<double> progress;
    };
    // Played wins over the percentage, so 40 still gives 1.0. The percentage comes next, clamped
    // at 100, then position divided by runtime, as in 25 / 100 = 0.25. An item without user data
    // counts as 0.0.
    const std::vector<Case> cases{
        {R"({"UserData": {"Played": true, "PlayedPercentage": 40}})", 1.0},
        {R"({"UserData": {"PlayedPercentage": 250}})", 1.0},
        {R"({"UserData": {"PlayedPercentage": 40}})", 0.4},
        {R"({"UserData": {"PlaybackPositionTicks": 25}, "RunTimeTicks": 100})", 0.25},
        {R"({"UserData": {"PlaybackPositionTicks": 0}, "RunTimeTicks": 100})", 0.0},
        {R"({"RunTimeTicks": 100})", 0.0},
    };
    for (const Case &c : cases) {
        jf.server.setItem(QStringLiteral("p"), parse(c.item));
        EXPECT_EQ(runTask(jf.client->remoteProgress(jf.source, jf.session, QStringLiteral("p"))), c.progress)
            << c.item;
    }
    // An item the server lacks gives no value, which a caller can tell apart from a progress of 0.
    EXPECT_EQ(runTask(jf.client->remoteProgress(jf.source, jf.session, QStringLiteral("missing"))),
              std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(BothModes, JellyfinPlaybackTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Emby" : "Jellyfin";
                         });

// The stream remembered from one server is closed on that server, not on the
// server of the next open.
TEST(JellyfinLiveStreams, ASecondOpenClosesTheFirstStreamOnItsOwnServer) {
    FakeJellyfinServer first;
    FakeJellyfinServer second;
    auto client = makeJellyfinClient();
    const IptvSource a = jellyfinSource(first.baseUrl(), false, QStringLiteral("a"));
    const IptvSource b = jellyfinSource(second.baseUrl(), false, QStringLiteral("b"));
    const MediaServerSession sa = runTask(client->authenticate(a));
    const MediaServerSession sb = runTask(client->authenticate(b));
    // The first answer has an id to remember and the second has none, so after both opens no
    // stream is left open.
    first.setLiveOpenAnswer(parse(R"({"MediaSource": {"LiveStreamId": "from-a"}})"));
    second.setLiveOpenAnswer(parse(R"({"MediaSource": {}})"));

    runTask(client->streamUrl(a, sa, QStringLiteral("live:c1"), MediaServerStreamQuality::high));
    EXPECT_EQ(client->openLiveStreamSourceId(), "a");
    runTask(client->streamUrl(b, sb, QStringLiteral("live:c2"), MediaServerStreamQuality::high));
    // The close must use the address and session of the source that opened the stream. Sent to the
    // second server, it would leave the first stream running.
    EXPECT_EQ(first.closedLiveStreams(), QStringList{"from-a"});
    EXPECT_TRUE(second.closedLiveStreams().isEmpty());
    EXPECT_FALSE(client->openLiveStreamId());
    EXPECT_TRUE(first.violations().isEmpty()) << first.violations().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(second.violations().isEmpty());
}

TEST(JellyfinLiveIds, ParseAndBuild) {
    struct Case {
        const char *id;
        std::optional<QString> channel;
        std::optional<qint64> startMs;
    };
    // The text is split at the last "@", so a@b@42 means channel a@b at 42 ms. An "@" at the start
    // belongs to the channel, and both parts are trimmed. A start that cannot be read or held is
    // dropped while the channel stays: 9223372036854776 fits 64 bits as milliseconds but not once
    // turned into microseconds. The prefix is case-sensitive.
    const std::vector<Case> cases{
        {"live:abc", QStringLiteral("abc"), std::nullopt},
        {"live:abc@1700000000123", QStringLiteral("abc"), 1700000000123},
        {"live: abc @ 5 ", QStringLiteral("abc"), 5},
        {"live:@77", QStringLiteral("@77"), std::nullopt},
        {"live:abc@xyz", QStringLiteral("abc"), std::nullopt},
        {"live:abc@", QStringLiteral("abc"), std::nullopt},
        {"live:a@b@42", QStringLiteral("a@b"), 42},
        {"live:abc@99999999999999999999", QStringLiteral("abc"), std::nullopt},
        {"live:abc@9223372036854776", QStringLiteral("abc"), std::nullopt},
        {"live:   ", std::nullopt, std::nullopt},
        {"live: @5", QStringLiteral("@5"), std::nullopt},
        {"LIVE:abc", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<JellyfinLiveServerItemId> parsed =
            JellyfinClient::parseLiveServerItemId(QString::fromLatin1(c.id));
        // An assertion rather than an expectation, because the lines below read the parsed value
        // and the expected channel.
        ASSERT_EQ(bool(parsed), bool(c.channel)) << c.id;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->channel, *c.channel) << c.id;
        EXPECT_EQ(parsed->startAt ? std::optional<qint64>(parsed->startAt->msSinceEpoch()) : std::nullopt,
                  c.startMs)
            << c.id;
    }
    EXPECT_EQ(JellyfinClient::liveServerItemId(QStringLiteral(" c7 ")), "live:c7");
    // Building and parsing have to agree to the millisecond, as the start time travels inside the
    // id string.
    const QString shifted =
        JellyfinClient::liveServerItemId(QStringLiteral("c7"), DateTime::fromMsSinceEpoch(1700000000123));
    EXPECT_EQ(shifted, "live:c7@1700000000123");
    const std::optional<JellyfinLiveServerItemId> back = JellyfinClient::parseLiveServerItemId(shifted);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channel, "c7");
    EXPECT_EQ(back->startAt->msSinceEpoch(), 1700000000123);
}

TEST(JellyfinLiveStreams, AClientLetGoOfDuringARequestLivesUntilItEnds) {
    FakeJellyfinServer server;
    auto client = makeJellyfinClient();
    const IptvSource source = jellyfinSource(server.baseUrl());
    const MediaServerSession session = runTask(client->authenticate(source));
    // A held answer keeps the request pending until it is released, which gives the test a moment
    // at which the call is known to be unfinished.
    FakeResponse held = FakeResponse::withStatus(204);
    held.held = true;
    server.server.route("POST", QStringLiteral("/Sessions/Playing"), held);

    QCoro::Task<> report =
        client->reportProgress(source, session, QStringLiteral("m1"), 1s, std::nullopt, false, false);
    // Observes the client without owning it. Once the local pointer is reset, just the running
    // call can keep the client alive.
    const std::weak_ptr<JellyfinClient> weak = client;
    client.reset();
    QElapsedTimer waited;
    waited.start();
    // The request needs the event loop to reach the server, so events are processed here, for at
    // most five seconds if it does not arrive.
    while (server.server.heldCount() == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(server.server.heldCount(), 1);
    // The pending call must hold its own reference. Otherwise it would resume on a destroyed
    // client after the answer arrives.
    EXPECT_FALSE(weak.expired());
    server.server.releaseHeld();
    runTask(std::move(report));
    // That reference has to end with the call, or the client would leak.
    EXPECT_TRUE(weak.expired());
}
