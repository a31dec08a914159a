/*
 * Runs the client's live side against local fake servers: channel lists, DVR recordings, the FAST
 * lineup and the programme guide. Tests route canned answers, run a client call to its end, then
 * compare the mapped items and, where the path matters, the requests that were sent. DVR channels,
 * recordings and guide days go through fallback chains, so the order of requests is checked as
 * closely as the result. An answer that is empty or failing usually moves the search on to the
 * next address, but a failing DVR list ends the call with an error.
 */
#include "core/clock.h"
#include "plex_test_support.h"
#include "support/local_zone.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

QByteArray text(const Json &value) {
    return QByteArray::fromStdString(value.dump());
}

// The client reads its data from inside a MediaContainer object, so canned lists are put in one
// here.
FakeResponse wrapped(const Json &inner) {
    return FakeResponse::json(text(Json{{"MediaContainer", inner}}));
}

// Carries the fake server's own token and address, which lets tests compare the token header of a
// request with kToken.
MediaServerSession sessionAt(const FakePlexServer &server) {
    return MediaServerSession{QStringLiteral("plex"), QString::fromLatin1(FakePlexServer::kToken),
                              QStringLiteral("Den"), server.baseUrl()};
}

QStringList idsOf(const QList<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &item : items)
        out.append(item.id);
    return out;
}

// The paths (with their query) asked of a server, in order.
QStringList asked(const FakeHttpServer &server) {
    QStringList out;
    // The query is percent-decoded so that the expected addresses can be written as plain text.
    for (const RecordedRequest &req : server.requests())
        out.append(req.rawQuery.isEmpty()
                       ? req.path
                       : req.path + QLatin1Char('?') + QUrl::fromPercentEncoding(req.rawQuery.toUtf8()));
    return out;
}

// The key is 1000 + i, so an item id tells which entry it came from: recording(149) has key 1149.
Json recording(int i) {
    return Json{{"ratingKey", std::to_string(1000 + i)},
                {"title", "Rec " + std::to_string(i)},
                {"type", "movie"},
                {"year", 2020}};
}

// Covers from up to from + count - 1, so recordings(149, 100) ends with number 248.
std::vector<Json> recordings(int from, int count) {
    std::vector<Json> out;
    for (int i = from; i < from + count; ++i)
        out.push_back(recording(i));
    return out;
}

} // namespace

TEST(PlexLive, TuneIdsSkipPathsAndLongDashedKeys) {
    // Each row shows one choice. deviceIdentifier is trimmed and beats vcn, and key beats id. A
    // key holding a path is passed over, and so is a long dashed id, while the short 5-1 is kept
    // and a long dashed gridKey is still taken. The number 42 becomes text, and a channel with
    // nothing usable gives an empty id.
    const struct {
        Json channel;
        const char *tune;
    } rows[] = {
        {Json{{"deviceIdentifier", " 7.1 "}, {"vcn", "9"}}, "7.1"},
        {Json{{"key", "/livetv/channels/3"}, {"gridKey", "0123abcd-4567-89ef-0123-456789abcdef"}},
         "0123abcd-4567-89ef-0123-456789abcdef"},
        {Json{{"id", "5-1"}}, "5-1"},
        {Json{{"id", "abcdefghij-klmnopqrst"}, {"channelKey", "ck"}}, "ck"},
        {Json{{"key", "k9"}, {"id", "x"}}, "k9"},
        {Json{{"identifier", 42}}, "42"},
        {Json{{"key", "/a/b"}}, ""},
        {Json::object(), ""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(PlexClient::liveTuneId(row.channel), row.tune) << row.channel.dump();

    // The provider named in the lineup address comes first, then the cloud and XMLTV ones. The
    // order matters because the channel fetch tries the paths in turn. The DVR key is trimmed, so
    // " 12 " ends up as 12 in the paths.
    EXPECT_EQ(PlexClient::epgProviderPaths(
                  Json{{"key", " 12 "}, {"lineup", "lineup://tv.plex.providers.epg.onconnect-x_1/y"}}),
              (QStringList{"/tv.plex.providers.epg.onconnect-x_1:12", "/tv.plex.providers.epg.cloud:12",
                           "/tv.plex.providers.epg.xmltv:12"}));
    EXPECT_EQ(PlexClient::epgProviderPaths(Json{{"key", "4"}}),
              (QStringList{"/tv.plex.providers.epg.cloud:4", "/tv.plex.providers.epg.xmltv:4"}));
    // Without a DVR key no path can be formed, so the list is empty instead of holding paths that
    // end in a colon.
    EXPECT_TRUE(PlexClient::epgProviderPaths(Json{{"key", " "}}).isEmpty());
}

TEST(PlexLive, ChannelsOfEveryCountingDvrThroughTheFallbackChain) {
    FakePlexServer server;
    auto client = makePlexClient();
    const IptvSource source = plexSource(server.baseUrl());
    server.server.route(
        "GET", QStringLiteral("/livetv/dvrs"),
        wrapped(Json{{"Dvr", Json::array({
                                 {{"key", "12"},
                                  {"title", " Antenna "},
                                  {"lineup", "lineup://tv.plex.providers.epg.onconnect-ab/x"}},
                                 {{"key", "13"}, {"protocol", "LiveTV"}, {"uuid", "device://tuner/1"}},
                                 {{"key", "16"},
                                  {"protocol", "livetv"},
                                  {"uuid", "other://tuner/1"},
                                  {"lineup", "lineup-16"}},
                                 {{"title", "no key"}},
                                 {{"key", "14"}},
                                 "not an object",
                             })}}));
    // DVR 12: its own list is empty, the first provider fails, the cloud one answers.
    server.server.route("GET", QStringLiteral("/livetv/dvrs/12/channels"),
                        wrapped(Json{{"Channel", Json::array()}}));
    // A failing provider does not end the search; the next path in the list is asked.
    server.server.route("GET", QStringLiteral("/tv.plex.providers.epg.onconnect-ab:12/lineups/dvr/channels"),
                        FakeResponse::withStatus(500));
    // This entry is used twice for DVR 12 and once for DVR 14. The spaces in its title and rating
    // check trimming, and the empty label tag together with TV-14 must not mark it as adult.
    const Json news{{"vcn", "5.1"},
                    {"title", " News "},
                    {"gridKey", "grid-news"},
                    {"thumb", "/photo/news.png"},
                    {"contentRating", " TV-14 "},
                    {"Label", Json::array({{{"tag", ""}}})}};
    // Four entries become two items: the repeated one is dropped, and the one whose key is a path
    // has no tune id. The KXYZ entry has no title, so its call sign takes that place.
    server.server.route(
        "GET", QStringLiteral("/tv.plex.providers.epg.cloud:12/lineups/dvr/channels"),
        wrapped(Json{
            {"Metadata",
             Json::array({news, news, {{"callSign", "KXYZ"}, {"vcn", "7"}}, {{"key", "/only/a/path"}}})}}));
    // DVR 16 ends at the lineup query; DVR 14 answers itself, with the same channel as DVR 12.
    server.server.route("GET", QStringLiteral("/livetv/epg/channels"),
                        wrapped(Json{{"Channel", Json::array({{{"id", "5-1"}, {"title", "Sixteen"}}})}}));
    // The second entry carries an explicit adult flag, which should reach the item's isAdult.
    server.server.route(
        "GET", QStringLiteral("/livetv/dvrs/14/channels"),
        wrapped(Json{{"Channel", Json::array({news, {{"vcn", "8"}, {"title", "Adult"}, {"adult", true}}})}}));

    const QList<MediaItem> items = runTask(client->liveChannels(source, sessionAt(server)));
    // Ids are made of the source id, the DVR key and the grid key or, without one, the tune id.
    // Since the DVR key is part of the id, the same channel on DVRs 12 and 14 stays as two items,
    // while the repeat within DVR 12 is gone. Items follow the order of the DVR list.
    EXPECT_EQ(idsOf(items),
              (QStringList{"plex-live-s1-12-grid-news", "plex-live-s1-12-7", "plex-live-s1-16-5-1",
                           "plex-live-s1-14-grid-news", "plex-live-s1-14-8"}));
    ASSERT_EQ(items.size(), 5);
    const MediaItem &first = items.first();
    EXPECT_EQ(first.title, "News");
    EXPECT_EQ(first.channelName, "News");
    EXPECT_EQ(first.kind, MediaKind::live);
    EXPECT_EQ(first.origin, MediaOrigin::plex);
    // A channel has no address yet. Its serverItemId holds the DVR and channel that streamUrl
    // needs to tune it.
    EXPECT_TRUE(first.playUrl.isEmpty());
    EXPECT_EQ(first.subtitle, QStringLiteral("5.1 \u00b7 Antenna"));
    EXPECT_EQ(first.group, "Antenna");
    // A thumbnail given as a server path gets the server's address in front, and the poster reuses
    // it.
    EXPECT_EQ(first.thumbnailUrl, server.baseUrl() + "/photo/news.png");
    EXPECT_EQ(first.posterUrl, first.thumbnailUrl);
    // The channel number serves for display and tuning, while the guide is looked up by the grid
    // key, so the two fields differ.
    EXPECT_EQ(first.channelId, "5.1");
    EXPECT_EQ(first.streamId, "5.1");
    EXPECT_EQ(first.epgChannelId, "grid-news");
    EXPECT_EQ(first.catchupDays, 1);
    EXPECT_EQ(first.sourceId, "s1");
    EXPECT_EQ(first.serverItemId, "live:12:5.1");
    EXPECT_EQ(first.contentRating, "TV-14");
    EXPECT_FALSE(first.isAdult);
    EXPECT_EQ(items[1].title, "KXYZ");
    EXPECT_EQ(items[1].subtitle, QStringLiteral("7 \u00b7 Antenna"));
    EXPECT_FALSE(items[1].thumbnailUrl);
    EXPECT_EQ(items[2].title, "Sixteen");
    // DVR 16 has no title, so the group and subtitle fall back to Live TV. With no channel number,
    // the subtitle shows the tune id 5-1.
    EXPECT_EQ(items[2].group, "Live TV");
    EXPECT_EQ(items[2].subtitle, QStringLiteral("5-1 \u00b7 Live TV"));
    EXPECT_TRUE(items[4].isAdult);

    // Filtering on "channels" drops the request for the DVR list itself and leaves the search
    // steps.
    QStringList chain;
    for (const QString &path : asked(server.server))
        if (path.contains(QLatin1String("channels")))
            chain.append(path);
    EXPECT_EQ(chain,
              (QStringList{"/livetv/dvrs/12/channels",
                           "/tv.plex.providers.epg.onconnect-ab:12/lineups/dvr/channels",
                           "/tv.plex.providers.epg.cloud:12/lineups/dvr/channels", "/livetv/dvrs/16/channels",
                           "/tv.plex.providers.epg.cloud:16/lineups/dvr/channels",
                           "/tv.plex.providers.epg.xmltv:16/lineups/dvr/channels",
                           "/livetv/epg/channels?lineup=lineup-16", "/livetv/dvrs/14/channels"}));
    for (const RecordedRequest &req : server.server.requests())
        EXPECT_EQ(req.header("X-Plex-Token"), FakePlexServer::kToken) << req.path.toStdString();
}

TEST(PlexLive, AFailingDvrListFailsTheFetch) {
    FakePlexServer server;
    auto client = makePlexClient();
    const IptvSource source = plexSource(server.baseUrl());
    // The message tells a bad status apart from a body that cannot be read as JSON, although both
    // end the fetch.
    const struct {
        FakeResponse answer;
        const char *message;
    } rows[] = {
        {FakeResponse::withStatus(500), "Plex Live TV DVR list failed (500)"},
        {FakeResponse::text("<MediaContainer/>"), "Plex Live TV DVR list failed (unreadable answer)"}};
    for (const auto &row : rows) {
        server.server.route("GET", QStringLiteral("/livetv/dvrs"), row.answer);
        // Both calls are started before the loop body runs, so they are in progress together, and
        // both must end with the same error because they begin with the same DVR list.
        for (auto run : {start(client->liveChannels(source, sessionAt(server))),
                         start(client->dvrRecordings(source, sessionAt(server)))}) {
            ASSERT_TRUE(runUntil([&] { return run->done; }));
            EXPECT_EQ(messageOf(run->error), row.message);
        }
    }
    // A readable answer without a Dvr list means there are no DVRs: the result is empty and there
    // is no error.
    server.server.route("GET", QStringLiteral("/livetv/dvrs"), wrapped(Json{{"size", 0}}));
    EXPECT_TRUE(runTask(client->liveChannels(source, sessionAt(server))).isEmpty());
}

TEST(PlexLive, RecordingsTakeTheFirstListThatAnswersAndStopAt200) {
    FakePlexServer server;
    auto client = makePlexClient();
    const IptvSource source = plexSource(server.baseUrl());
    server.server.route(
        "GET", QStringLiteral("/livetv/dvrs"),
        wrapped(Json{{"Dvr", Json::array({{{"key", "12"}}, {{"key", "14"}}, {{"key", "15"}}})}}));
    // Takes the entries by value so that they can be moved into the array. The key can be changed
    // because servers may list recordings under Video as well as Metadata.
    const auto list = [](std::vector<Json> entries, const char *key = "Metadata") {
        Json array = Json::array();
        for (Json &e : entries)
            array.push_back(std::move(e));
        return wrapped(Json{{key, array}});
    };
    // The history of DVR 12 answers with 150 entries, so its recordings address, which holds other
    // keys, must stay unasked.
    server.server.route("GET", QStringLiteral("/livetv/dvrs/12/history"), list(recordings(0, 150)));
    server.server.route("GET", QStringLiteral("/livetv/dvrs/12/recordings"), list(recordings(500, 100)));
    // A failing history sends the search on to the recordings address of the same DVR.
    server.server.route("GET", QStringLiteral("/livetv/dvrs/14/history"), FakeResponse::withStatus(404));
    std::vector<Json> second = recordings(149, 100); // the first one repeats DVR 12's last
    // An entry without a ratingKey cannot be given an id, so it must not turn into an item.
    second.push_back(Json{{"title", "no key"}});
    server.server.route("GET", QStringLiteral("/livetv/dvrs/14/recordings"), list(second, "Video"));

    const QList<MediaItem> items = runTask(client->dvrRecordings(source, sessionAt(server)));
    // DVR 12 gives 150 items. DVR 14 offers keys 1149 to 1248, of which 1149 is a repeat, so 99
    // are new. That would make 249, and the limit cuts the list at 200: index 150 holds key 1150
    // and the last one holds 1199.
    ASSERT_EQ(items.size(), 200);
    EXPECT_EQ(items.first().id, "plex-s1-1000");
    EXPECT_EQ(items[150].id, "plex-s1-1150");
    EXPECT_EQ(items.last().id, "plex-s1-1199");
    EXPECT_EQ(items.first().subtitle, QStringLiteral("Recording \u00b7 2020"));
    EXPECT_EQ(items.first().group, "DVR Recordings");
    EXPECT_EQ(server.server.requestCount(QStringLiteral("/livetv/dvrs/12/recordings")), 0);
    // The limit is reached within DVR 14, so DVR 15 is not asked for its history.
    EXPECT_EQ(server.server.requestCount(QStringLiteral("/livetv/dvrs/15/history")), 0);
    // The page size asked for matches the limit of 200.
    EXPECT_EQ(server.server.lastRequest(QStringLiteral("/livetv/dvrs/14/recordings"))
                  ->queryValue("X-Plex-Container-Size"),
              "200");
}

TEST(PlexLive, TheFastLineupMapsItsChannels) {
    FakePlexCloud cloud;
    auto client = makePlexClient(servicesOf(cloud));
    const IptvSource source = fastSource(cloud);
    // Two 24-digit ids joined by a dash. The second half equals the id of the Movies channel
    // below, which is the form that normalizeFastChannelId reduces to its second half.
    const std::string grid = "5e20b730f2f8d5003d739db7-5eea605674085f0040ddc7a6";
    // The second entry shares the grid key of the first and is dropped as a repeat. The third has
    // no title or grid key, so its trimmed slug and its id stand in. The last has nothing to tune
    // and gives no item.
    cloud.epg.route("GET", QStringLiteral("/lineups/plex/channels"),
                    wrapped(Json{{"Channel", Json::array({
                                                 {{"id", "5eea605674085f0040ddc7a6"},
                                                  {"gridKey", grid},
                                                  {"title", "Movies"},
                                                  {"vcn", "1001"},
                                                  {"thumb", "https://img/m.png"},
                                                  {"summary", " Films all day "}},
                                                 {{"gridKey", grid}, {"slug", "dup-of-movies"}},
                                                 {{"id", "abc"}, {"slug", " kids "}},
                                                 {{"title", "nothing to tune"}},
                                             })}}));
    // An empty session is enough here, since a FAST source does not play through a media server of
    // the user's own.
    const QList<MediaItem> items = runTask(client->liveChannels(source, MediaServerSession{}));
    EXPECT_EQ(idsOf(items),
              (QStringList{"plex-fast-fast1-" + QString::fromStdString(grid), "plex-fast-fast1-abc"}));
    ASSERT_EQ(items.size(), 2);
    const MediaItem &movies = items.first();
    EXPECT_EQ(movies.title, "Movies");
    EXPECT_EQ(movies.subtitle, QStringLiteral("1001 \u00b7 Plex Live TV"));
    EXPECT_EQ(movies.group, "Plex Live TV");
    EXPECT_EQ(movies.channelId, "1001");
    // Tuning uses the short channel id, while the item id and the guide keep the whole grid key.
    EXPECT_EQ(movies.streamId, "5eea605674085f0040ddc7a6");
    EXPECT_EQ(movies.epgChannelId, QString::fromStdString(grid));
    EXPECT_EQ(movies.serverItemId, "fast:5eea605674085f0040ddc7a6");
    EXPECT_EQ(movies.plot, "Films all day");
    EXPECT_EQ(movies.thumbnailUrl, "https://img/m.png");
    // FAST channels offer no catch-up, unlike the DVR channels above with their one day.
    EXPECT_EQ(movies.catchupDays, 0);
    // The web origin and referer travel with the item, so that a player can send them when it
    // loads the stream.
    EXPECT_EQ(movies.httpHeaders,
              (StringMap{{"Origin", "http://web.plex.test"}, {"Referer", "http://web.plex.test/"}}));
    EXPECT_EQ(items[1].title, "kids");
    EXPECT_EQ(items[1].epgChannelId, "abc");
    // Without a channel number the id fills channelId, but it is not shown in the subtitle, which
    // is the group name alone.
    EXPECT_EQ(items[1].channelId, "abc");
    EXPECT_EQ(items[1].subtitle, "Plex Live TV");
    // A FAST source has no DVR, so its recordings are an empty list and no error.
    EXPECT_TRUE(runTask(client->dvrRecordings(source, MediaServerSession{})).isEmpty());
}

TEST(PlexLive, TheGuideAsksTwoDatesOnTheDaySummerTimeEnds) {
    // This day has 25 hours in Paris. Midnight plus 24 hours would be 23:00 on the same date, so a
    // step of fixed length from midnight could ask for the 25th twice. The second request must
    // carry the 26th.
    LocalZone paris("Europe/Paris");
    // 25 October 2026, 09:30 in Paris (08:30 UTC, after the clocks went back).
    ManualClock clock(DateTime::parseIso(u"2026-10-25T08:30:00Z")->usSinceEpoch());
    FakePlexServer server;
    auto client = makePlexClient(PlexWebServices::defaults(), &clock);
    const IptvSource source = plexSource(server.baseUrl());
    // Programme times are in seconds since the epoch; the expected values below turn them into
    // milliseconds.
    const qint64 base = 1'793'000'000;
    const auto show = [&](qint64 start, qint64 end, const char *title) {
        return Json{{"title", title}, {"beginsAt", start}, {"endsAt", end}};
    };
    // Day one: the cloud provider has nothing, the XMLTV one answers.
    server.server.route(
        "GET", QStringLiteral("/tv.plex.providers.epg.cloud:12/grid"), [&](const RecordedRequest &req) {
            // The first date gets an empty list, which sends the client on to the XMLTV provider.
            // The second date is answered here, deliberately out of time order.
            if (req.queryValue(QStringLiteral("date")) == QLatin1String("2026-10-25"))
                return wrapped(Json{{"Metadata", Json::array()}});
            return wrapped(Json{{"Metadata", Json::array({show(base + 3600, base + 7200, "Late"),
                                                          show(base, base + 3600, "Early")})}});
        });
    // Inner has its times and picture inside Media, and the 0.7 second must be dropped. Empty
    // starts and ends at the same moment and the next entry has a blank title, so both are left
    // out. Pictured has an empty first image address, so the second one is used.
    server.server.route(
        "GET", QStringLiteral("/tv.plex.providers.epg.xmltv:12/grid"),
        wrapped(Json{
            {"Metadata",
             Json::array({show(base, base + 3600, "Early"),
                          {{"title", " Inner "},
                           {"summary", " About "},
                           {"Media", Json::array({{{"beginsAt", base - 3600 + 0.7},
                                                   {"endsAt", base},
                                                   {"channelThumb", "/photo/ch.png"}}})}},
                          show(base + 10, base + 10, "Empty"),
                          show(base + 20, base + 30, "  "),
                          {{"title", "Pictured"},
                           {"beginsAt", base + 7200},
                           {"endsAt", base + 9000},
                           {"Image", Json::array({{{"url", ""}}, {{"url", "https://img/p.jpg"}}})}}})}}));

    const QList<EpgProgram> guide =
        runTask(client->liveGuide(source, QStringLiteral(" grid-news "), QStringLiteral("12")));
    QStringList titles;
    for (const EpgProgram &p : guide)
        titles.append(p.title);
    // The two days are merged and sorted by start: Inner at base - 3600, Early at base, Late at
    // base + 3600, Pictured at base + 7200. Early came with both dates but appears once.
    EXPECT_EQ(titles, (QStringList{"Inner", "Early", "Late", "Pictured"}));
    // The fallback is decided for each date on its own: the 26th goes back to the cloud provider
    // first and, having an answer, needs no XMLTV request.
    EXPECT_EQ(asked(server.server),
              (QStringList{"/tv.plex.providers.epg.cloud:12/grid?channelGridKey=grid-news&date=2026-10-25",
                           "/tv.plex.providers.epg.xmltv:12/grid?channelGridKey=grid-news&date=2026-10-25",
                           "/tv.plex.providers.epg.cloud:12/grid?channelGridKey=grid-news&date=2026-10-26"}));
    ASSERT_EQ(guide.size(), 4);
    EXPECT_EQ(guide[0].channelId, "grid-news");
    EXPECT_EQ(guide[0].start, DateTime::fromMsSinceEpoch((base - 3600) * 1000));
    EXPECT_EQ(guide[0].description, "About");
    EXPECT_EQ(guide[0].imageUrl, server.baseUrl() + "/photo/ch.png");
    EXPECT_FALSE(guide[0].hasArchive);
    EXPECT_FALSE(guide[0].catchupId);
    // Early had no picture in either answer, so the field stays unset.
    EXPECT_FALSE(guide[1].imageUrl);
    EXPECT_EQ(guide[3].imageUrl, "https://img/p.jpg");

    // A FAST channel asks the provider's own grid; failures give nothing.
    FakePlexCloud cloud;
    auto fastClient = makePlexClient(servicesOf(cloud), &clock);
    cloud.epg.route("GET", QStringLiteral("/grid"),
                    wrapped(Json{{"Metadata", Json::array({show(base, base + 60, "Fast")})}}));
    // The same programme comes back for both dates, so two requests still give one entry.
    EXPECT_EQ(runTask(fastClient->liveGuide(fastSource(cloud), QStringLiteral("g1"), QString())).size(), 1);
    EXPECT_EQ(cloud.epg.requestCount(QStringLiteral("/grid")), 2);
    cloud.epg.route("GET", QStringLiteral("/grid"), FakeResponse::withStatus(502));
    EXPECT_TRUE(runTask(fastClient->liveGuide(fastSource(cloud), QStringLiteral("g1"), QString())).isEmpty());
    // A blank grid key gives an empty guide.
    EXPECT_TRUE(runTask(fastClient->liveGuide(fastSource(cloud), QStringLiteral("  "), QString())).isEmpty());
}
