#include "services/iptv/xtream/xtream_client.h"

#include "core/errors.h"
#include "services/iptv/xtream_urls.h"

#include "fake_xtream_panel.h"
#include "support/local_zone.h"
#include "support/run_task.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kUser = QStringLiteral("us er");
const QString kPassword = QStringLiteral("p/w?");

IptvSource panelSource(const QString &server, std::optional<QString> alternate = std::nullopt) {
    return xtreamSource(server, std::move(alternate), kUser, kPassword);
}

DateTime utc(const char *iso) {
    return *DateTime::parseIso(QString::fromLatin1(iso));
}

EpgProgram program(const char *start, const QString &title, bool archive = false,
                   std::optional<QString> description = std::nullopt,
                   std::optional<QString> image = std::nullopt) {
    EpgProgram p;
    p.channelId = QStringLiteral("c");
    p.title = title;
    p.start = utc(start);
    p.end = p.start.addMs(1'800'000);
    p.description = std::move(description);
    p.imageUrl = std::move(image);
    p.hasArchive = archive;
    return p;
}

} // namespace

TEST(XtreamGuideTextTest, DecodesBase64TitlesOfUtf8Text) {
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("  SGVsbG8gV29ybGQ=  "), QStringLiteral("Hello World")},
        {QStringLiteral("IE5ld3MgYXQgOSA="), QStringLiteral("News at 9")}, // decoded, then trimmed
        {QStringLiteral("w6nDqT8-"), QStringLiteral("éé?>")},              // URL-safe alphabet
        {QStringLiteral("w6nDqT8+"), QStringLiteral("éé?>")},              // standard alphabet
        {QStringLiteral("SGVsbG8"), QStringLiteral("SGVsbG8")},            // padding missing
        {QStringLiteral("News"), QStringLiteral("News")}, // decodes to bytes that are not UTF-8
        {QStringLiteral("/w=="), QStringLiteral("/w==")}, // 0xFF
        {QStringLiteral("  Late Show  "), QStringLiteral("Late Show")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XtreamClient::decodeXtreamText(c.input), c.expected) << c.input.toStdString();
}

TEST(XtreamGuideTextTest, ReadsEpochCountsAndWallTimesAsUtc) {
    const DateTime expected = utc("2024-01-15T20:30:00Z");
    const struct {
        Json value;
        std::optional<DateTime> expected;
    } cases[] = {
        {Json(1705350600), expected},
        {Json(1705350600000), expected},
        {Json("1705350600"), expected},
        {Json(" 1705350600000 "), expected},
        {Json(1705350600.9), expected},
        {Json("2024-01-15 20:30:00"), expected},
        {Json("2024-01-15T21:30:00+01:00"), expected},
        {Json(""), std::nullopt},
        {Json("soon"), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json(1e30), std::nullopt},
        {Json(std::uint64_t(18'000'000'000'000'000'000u)), std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<DateTime> parsed = XtreamClient::parseEpgTime(c.value);
        EXPECT_EQ(parsed, c.expected) << c.value.dump();
        if (parsed) {
            EXPECT_TRUE(parsed->isUtc());
        }
    }
    const Json null(" NULL "), blank("  "), number(7);
    EXPECT_EQ(XtreamClient::firstNonEmptyString({nullptr, &null, &blank, &number}), QStringLiteral("7"));
}

TEST(XtreamGuideMergeTest, KeepsOneProgrammePerStartAndTitleAndTheRicherOne) {
    const QList<EpgProgram> table{
        program("2024-01-15T20:00:00Z", QStringLiteral("News"), false, QStringLiteral("desc"),
                QStringLiteral("img")),
        program("2024-01-15T21:00:00Z", QStringLiteral("Film"), false, QStringLiteral("table")),
        program("2024-01-15T19:00:00Z", QStringLiteral("Early")),
    };
    const QList<EpgProgram> shortGuide{
        program("2024-01-15T20:00:00Z", QStringLiteral("NEWS"), true), // archive outweighs 2 + 1
        program("2024-01-15T21:00:00Z", QStringLiteral("Film"), false,
                QStringLiteral("short")), // tie: table stays
        program("2024-01-15T22:00:00Z", QStringLiteral("Late")),
    };
    const QList<EpgProgram> merged = XtreamClient::mergeEpgPrograms(shortGuide, table);
    ASSERT_EQ(merged.size(), 4);
    EXPECT_EQ(merged[0].title, QStringLiteral("Early"));
    EXPECT_EQ(merged[1].title, QStringLiteral("NEWS"));
    EXPECT_TRUE(merged[1].hasArchive);
    EXPECT_EQ(merged[2].description, QStringLiteral("table"));
    EXPECT_EQ(merged[3].title, QStringLiteral("Late"));
}

TEST(XtreamChannelGuideTest, ReadsTheShortGuideAndMergesTheTableForCatchUpChannels) {
    FakeXtreamPanel panel(kUser, kPassword);
    XtreamClient client;
    const IptvSource source = panelSource(panel.base());
    // Base64 titles; one entry by text seconds and one by a wall time; a
    // later programme listed first; entries without times and non-objects skipped.
    panel.onAction(QStringLiteral("get_short_epg"), R"({"epg_listings": [
        {"id": "9", "title": "TGF0ZQ==", "start": "2024-01-15 22:00:00", "end": "2024-01-15 23:00:00",
         "channel_id": " ch.one ", "description": "RGVzYw==", "stream_icon": "null", "image": " http://i/9.jpg "},
        {"title": "News", "start_timestamp": "1705350600", "stop_timestamp": 1705352400000},
        {"title": "No end", "start_timestamp": "1705350600"},
        42]})");
    panel.onAction(QStringLiteral("get_simple_data_table"), R"({"epg_listings": [
        {"title": "news", "start_timestamp": 1705350600, "stop_timestamp": 1705352400, "has_archive": "1"},
        {"title": "Early", "start_timestamp": 1705345200, "stop_timestamp": 1705348800, "has_archive": 0}]})");

    const QList<EpgProgram> plain = runTask(client.fetchChannelEpg(source, false, QStringLiteral("123")));
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_simple_data_table")).size(), 0)
        << "the table is loaded only for catch-up channels or an empty short guide";
    const RecordedRequest shortRequest = panel.requestsFor(QStringLiteral("get_short_epg")).value(0);
    EXPECT_EQ(panelParam(shortRequest, QStringLiteral("stream_id")), QStringLiteral("123"));
    EXPECT_EQ(panelParam(shortRequest, QStringLiteral("limit")), QStringLiteral("24"));
    EXPECT_EQ(plain[0].title, QStringLiteral("News"));
    EXPECT_EQ(plain[0].channelId, QStringLiteral("123"));
    EXPECT_EQ(plain[0].start, utc("2024-01-15T20:30:00Z"));
    EXPECT_EQ(plain[0].end, utc("2024-01-15T21:00:00Z"));
    EXPECT_EQ(plain[0].description, QString());
    EXPECT_FALSE(plain[0].imageUrl);
    EXPECT_FALSE(plain[0].catchupId);
    const EpgProgram &late = plain[1];
    EXPECT_EQ(late.title, QStringLiteral("Late"));
    EXPECT_EQ(late.description, QStringLiteral("Desc"));
    EXPECT_EQ(late.channelId, QStringLiteral("ch.one"));
    EXPECT_EQ(late.imageUrl, QStringLiteral("http://i/9.jpg"));
    EXPECT_EQ(late.catchupId, QStringLiteral("9"));
    EXPECT_EQ(late.start, utc("2024-01-15T22:00:00Z"));
    EXPECT_TRUE(late.start.isUtc());

    const QList<EpgProgram> merged = runTask(client.fetchChannelEpg(source, true, QStringLiteral("123")));
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].title, QStringLiteral("Early"));
    EXPECT_EQ(merged[1].title, QStringLiteral("news"))
        << "the table's archived entry outscores the short one";
    EXPECT_TRUE(merged[1].hasArchive);
    EXPECT_EQ(merged[2].title, QStringLiteral("Late"));

    // An empty short guide falls back to the table, also without catch-up.
    panel.onAction(QStringLiteral("get_short_epg"), R"({"epg_listings": []})");
    EXPECT_EQ(runTask(client.fetchChannelEpg(source, false, QStringLiteral("123"))).size(), 2);
}

TEST(XtreamChannelGuideTest, ErrorStatusesAndOtherShapesGiveNoProgrammesButBadJsonFails) {
    FakeXtreamPanel panel(kUser, kPassword);
    XtreamClient client;
    const IptvSource source = panelSource(panel.base());
    for (const FakeResponse &answer :
         {FakeResponse::withStatus(500), FakeResponse::json(R"({"epg_listings": {}})"),
          FakeResponse::json("[]")}) {
        panel.onAction(QStringLiteral("get_short_epg"), answer);
        panel.onAction(QStringLiteral("get_simple_data_table"), answer);
        EXPECT_TRUE(runTask(client.fetchChannelEpg(source, true, QStringLiteral("1"))).isEmpty());
    }
    panel.onAction(QStringLiteral("get_short_epg"), FakeResponse::json("{"));
    EXPECT_THROW(runTask(client.fetchChannelEpg(source, false, QStringLiteral("1"))), DecodeError);
}

TEST(XtreamPlayUrlTest, LiveAndEpisodeAddressesCarryEncodedCredentials) {
    const IptvSource source = panelSource(QStringLiteral("http://panel:8080//"));
    EXPECT_EQ(XtreamClient::liveStreamUrl(source, QStringLiteral("42")),
              QStringLiteral("http://panel:8080/live/us%20er/p%2Fw%3F/42.ts"));
    EXPECT_EQ(XtreamClient::seriesEpisodeUrl(QStringLiteral("7"), QStringLiteral(".mkv"), source),
              QStringLiteral("http://panel:8080/series/us%20er/p%2Fw%3F/7.mkv"));
    // What the library stores is the credential-free form and comes back whole.
    const QString live = XtreamClient::liveStreamUrl(source, QStringLiteral("42"));
    EXPECT_EQ(injectXtreamCredentials(stripXtreamCredentials(live), source), live);
}

TEST(XtreamCatchupTest, CandidatesUnderUtcHoldThreeStartFormsPerBase) {
    LocalZone zone("UTC");
    const IptvSource source = panelSource(QStringLiteral("http://a/"), QStringLiteral(" http://a// "));
    const QStringList urls = XtreamClient::catchupUrlCandidates(
        std::chrono::minutes(90), source, utc("2024-01-15T20:30:00Z"), QStringLiteral("123"));
    const QStringList expected{
        "http://a/timeshift/us%20er/p%2Fw%3F/90/2024-01-15%3A20-30/123.m3u8",
        "http://a/streaming/"
        "timeshift.php?username=us+er&password=p%2Fw%3F&stream=123&start=2024-01-15%3A20-30"
        "&duration=90",
        "http://a/timeshift/us%20er/p%2Fw%3F/90/2024-01-15%3A20-30/123.ts",
        "http://a/timeshift/us%20er/p%2Fw%3F/90/2024-01-15%3A20%3A30/123.m3u8",
        "http://a/streaming/"
        "timeshift.php?username=us+er&password=p%2Fw%3F&stream=123&start=2024-01-15%3A20%3A30"
        "&duration=90",
        "http://a/timeshift/us%20er/p%2Fw%3F/90/2024-01-15%3A20%3A30/123.ts",
        "http://a/timeshift/us%20er/p%2Fw%3F/90/2024-01-15%2020%3A30%3A00/123.m3u8",
        "http://a/streaming/timeshift.php?username=us+er&password=p%2Fw%3F&stream=123"
        "&start=2024-01-15+20%3A30%3A00&duration=90",
        "http://a/timeshift/us%20er/p%2Fw%3F/90/2024-01-15%2020%3A30%3A00/123.ts",
    };
    EXPECT_EQ(urls, expected) << "an alternate equal to the main base adds nothing";
    EXPECT_EQ(XtreamClient::catchupUrl(std::chrono::minutes(90), source, utc("2024-01-15T20:30:00Z"),
                                       QStringLiteral("123")),
              expected[1]);
}

TEST(XtreamCatchupTest, CandidatesUnderBerlinAddTheLocalStartFormsAndTheAlternateBase) {
    LocalZone zone("Europe/Berlin");
    const IptvSource source = panelSource(QStringLiteral("http://a"), QStringLiteral("http://b/"));
    const DateTime start = utc("2024-01-15T20:30:00Z");
    const QStringList urls =
        XtreamClient::catchupUrlCandidates(std::chrono::seconds(59), source, start, QStringLiteral("123"));
    ASSERT_EQ(urls.size(), 30);
    EXPECT_EQ(urls[0], QStringLiteral("http://a/timeshift/us%20er/p%2Fw%3F/1/2024-01-15%3A20-30/123.m3u8"));
    EXPECT_EQ(urls[9], QStringLiteral("http://a/timeshift/us%20er/p%2Fw%3F/1/2024-01-15%3A21-30/123.m3u8"));
    EXPECT_EQ(urls[13], QStringLiteral("http://a/streaming/timeshift.php?username=us+er&password=p%2Fw%3F"
                                       "&stream=123&start=2024-01-15+21%3A30%3A00&duration=1"));
    EXPECT_TRUE(urls[15].startsWith(QStringLiteral("http://b/timeshift/")));
    EXPECT_EQ(XtreamClient::catchupUrl(std::chrono::hours(5), source, start, QStringLiteral("123")),
              QStringLiteral("http://a/streaming/timeshift.php?username=us+er&password=p%2Fw%3F&stream=123"
                             "&start=2024-01-15%3A20-30&duration=240"));
    EXPECT_EQ(XtreamClient::formatStart(start.toLocal(), XtreamStartFormat::epgWall),
              QStringLiteral("2024-01-15 21:30:00"));
}

TEST(XtreamCatchupTest, TimeshiftAddressesLeadBackToTheLiveAddress) {
    const struct {
        const char *input;
        std::optional<QString> expected;
    } cases[] = {
        {"http://h:8080/timeshift/u/p/60/2024-01-15%3A20-30/123.m3u8",
         QStringLiteral("http://h:8080/live/u/p/123.m3u8")},
        {"http://h/x/timeshift/u/p/60/2024-01-15:20-30/123.ts?t=1#f",
         QStringLiteral("http://h/x/live/u/p/123.ts")},
        {"http://h:80/timeshift/60/2024-01-15%3A20-30/55.ts", QStringLiteral("http://h/live/55.ts")},
        {"https://h:8443/streaming/"
         "timeshift.php?username=us+er&password=p%2F&stream=+77+&start=x&duration=60",
         QStringLiteral("https://h:8443/live/us%20er/p%2F/77.ts")},
        {"http://u:pw@h/p/STREAMING/TimeShift.PHP?stream=77&username=us",
         QStringLiteral("http://h/p/live/77.ts")},
        {"http://h/streaming/timeshift.php?stream=", std::nullopt},
        {"http://h/timeshift/u/p/60/start/.ts", std::nullopt},
        {"http://h/timeshift/u/p", std::nullopt},
        {"http://h/live/u/p/1.ts", std::nullopt},
        {"not a url", std::nullopt},
        {"http://h:99999/timeshift/60/s/1.ts", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XtreamClient::liveUrlFromTimeshift(QString::fromLatin1(c.input)), c.expected) << c.input;
}
