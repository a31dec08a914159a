#include "services/iptv/stalker_client.h"

#include "core/errors.h"
#include "services/network/platform_http_client.h"

#include "fake_stalker_portal.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

IptvSource stalkerSource(const QString &portal) {
    IptvSource source(QStringLiteral("src"), QStringLiteral("My portal"), IptvSourceType::stalker,
                      DateTime());
    source.serverUrl = portal;
    source.username = QStringLiteral("00:1A:79:00:00:42");
    return source;
}

template <typename Task> QString failureOf(Task task) {
    try {
        runTask(std::move(task));
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

QByteArray pageOf(int first, int count, const Json &totals = Json::object()) {
    Json data = Json::array();
    for (int i = first; i < first + count; ++i)
        data.push_back({{"id", std::to_string(i)}, {"name", "Film " + std::to_string(i)}});
    Json js = totals;
    js["data"] = data;
    return QByteArray::fromStdString(Json{{"js", js}}.dump());
}

// Pages of `size` rows out of `rows`, with the totals a portal reports.
FakeStalkerPortal::ActionHandler pagedList(int rows, int size, const Json &totals) {
    return [=](const RecordedRequest &req) {
        const int page = portalParam(req, "p").toInt();
        const int first = (page - 1) * size + 1;
        const int count = std::max(0, std::min(size, rows - first + 1));
        return FakeResponse::json(pageOf(first, count, totals));
    };
}

class StalkerCatalogTest : public ::testing::Test {
protected:
    FakeStalkerPortal portal;
    ManualClock clock;
    StalkerClient client{createPlatformHttpClient(), clock};
    IptvSource source = stalkerSource(portal.portalUrl());
};

IptvCategory category(const QString &id, IptvCategoryKind kind, bool adult = false) {
    return IptvCategory{id, QStringLiteral("Drama"), kind, std::nullopt, QStringLiteral("src"), adult};
}

} // namespace

TEST_F(StalkerCatalogTest, SyncReadsGenresChannelsAndBothCategoryLists) {
    portal.onAction("get_genres", R"({"js":[
        {"id":"*","title":"All"},
        {"id":1,"title":"News"},
        {"id":"2","title":"","censored":1},
        {"title":"no id"}]})");
    portal.onAction("get_all_channels", R"({"js":{"data":[
        {"id":"10","name":" BBC ","cmd":" ffmpeg http://localhost/ch/10 ","tv_genre_id":"1",
         "logo":"null","logo_url":" http://img/bbc.png ","xmltv_id":"bbc.uk"},
        {"id":"11","tv_genre_id":"2","epg_id":"e11"},
        {"id":"12","name":"Loose","tv_genre_id":"99","is_adult":"yes"},
        {"name":"no id"}]}})");
    portal.onAction("get_categories", [](const RecordedRequest &req) {
        if (portalParam(req, "type") == "vod")
            return FakeResponse::json(
                R"({"js":[{"id":"*","title":"All"},{"id":"5","title":"Films"},{"id":"6"}]})");
        return FakeResponse::json(R"({"js":[{"id":"7","title":"Shows","adult":true}]})");
    });

    const StalkerSyncResult result = runTask(client.syncCatalog(source));

    QStringList actions;
    for (const RecordedRequest &req : portal.server.requests()) {
        const QString action = portalParam(req, "action");
        if (action != "handshake" && action != "get_profile")
            actions.append(portalParam(req, "type") + "/" + action);
    }
    EXPECT_EQ(actions, (QStringList{"itv/get_genres", "itv/get_all_channels", "vod/get_categories",
                                    "series/get_categories"}));

    ASSERT_EQ(result.liveCategories.size(), 2);
    EXPECT_EQ(result.liveCategories[0].id, "1");
    EXPECT_EQ(result.liveCategories[0].name, "News");
    EXPECT_EQ(result.liveCategories[0].kind, IptvCategoryKind::live);
    EXPECT_EQ(result.liveCategories[0].sourceId, QStringLiteral("src"));
    EXPECT_FALSE(result.liveCategories[0].isAdult);
    EXPECT_EQ(result.liveCategories[1].name, "Other");
    EXPECT_TRUE(result.liveCategories[1].isAdult);

    ASSERT_EQ(result.liveChannels.size(), 3);
    const MediaItem &bbc = result.liveChannels[0];
    EXPECT_EQ(bbc.id, "stalker-live-src-10");
    EXPECT_EQ(bbc.title, "BBC");
    EXPECT_EQ(bbc.playUrl, "ffmpeg http://localhost/ch/10");
    EXPECT_EQ(bbc.kind, MediaKind::live);
    EXPECT_EQ(bbc.origin, MediaOrigin::iptvStalker);
    EXPECT_EQ(bbc.group, QStringLiteral("News"));
    EXPECT_EQ(bbc.subtitle, QStringLiteral("News"));
    EXPECT_EQ(bbc.thumbnailUrl, QStringLiteral("http://img/bbc.png"));
    EXPECT_EQ(bbc.epgChannelId, QStringLiteral("bbc.uk"));
    EXPECT_EQ(bbc.channelId, QStringLiteral("10"));
    EXPECT_EQ(bbc.streamId, QStringLiteral("10"));
    EXPECT_EQ(bbc.sourceId, QStringLiteral("src"));
    EXPECT_FALSE(bbc.isAdult);

    const MediaItem &unnamed = result.liveChannels[1];
    EXPECT_EQ(unnamed.title, "Channel");
    EXPECT_EQ(unnamed.playUrl, "");
    EXPECT_EQ(unnamed.group, QStringLiteral("Other")); // the genre's own name defaulted
    EXPECT_EQ(unnamed.epgChannelId, QStringLiteral("e11"));
    EXPECT_FALSE(unnamed.thumbnailUrl);
    EXPECT_TRUE(unnamed.isAdult); // through its adult genre

    EXPECT_EQ(result.liveChannels[2].group, QStringLiteral("Other")); // genre 99 is unknown
    EXPECT_TRUE(result.liveChannels[2].isAdult);

    ASSERT_EQ(result.vodCategories.size(), 2);
    EXPECT_EQ(result.vodCategories[0].name, "Films");
    EXPECT_EQ(result.vodCategories[0].kind, IptvCategoryKind::vod);
    EXPECT_EQ(result.vodCategories[1].name, "Category");
    ASSERT_EQ(result.seriesCategories.size(), 1);
    EXPECT_EQ(result.seriesCategories[0].kind, IptvCategoryKind::series);
    EXPECT_TRUE(result.seriesCategories[0].isAdult);
}

TEST_F(StalkerCatalogTest, ChannelsAsPlainListOrUnderDataGiveTheSameItemsAndOtherShapesNone) {
    const struct {
        const char *answer;
        int channels;
    } cases[] = {
        {R"({"js":{"data":[{"id":"1","name":"A"},{"id":"2","name":"B"}]}})", 2},
        {R"({"js":[{"id":"1","name":"A"},{"id":"2","name":"B"}]})", 2},
        {R"({"js":{"data":{"id":"1"}}})", 0},
        {R"({"js":"none"})", 0},
        {R"({"other":[]})", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        portal.onAction("get_all_channels", QByteArray(c.answer));
        const StalkerSyncResult result = runTask(client.syncCatalog(source));
        ASSERT_EQ(result.liveChannels.size(), c.channels);
        if (c.channels) {
            EXPECT_EQ(result.liveChannels[1].id, "stalker-live-src-2");
            EXPECT_EQ(result.liveChannels[1].title, "B");
        }
        EXPECT_TRUE(result.liveCategories.isEmpty()); // "js": true is no list
    }
}

TEST_F(StalkerCatalogTest, AFailedRequestFailsTheSync) {
    portal.rejectGet("get_categories");
    portal.onAction("get_categories", [](const RecordedRequest &) { return FakeResponse::withStatus(500); });
    EXPECT_EQ(failureOf(client.syncCatalog(source)), "Stalker authorization failed for get_categories");
}

TEST_F(StalkerCatalogTest, PagedListsFollowTheReportedTotalsAndStopNearTwoThousandRows) {
    const struct {
        const char *name;
        int rows, size;
        Json totals;
        int expectedRows, expectedPages;
    } cases[] = {
        {"total items", 30, 14, {{"total_items", "30"}}, 30, 3},
        {"results num", 30, 14, {{"results_num", 30}}, 30, 3},
        {"total pages", 30, 14, {{"total_pages", 2}}, 28, 2},
        {"pages count", 30, 14, {{"pages_count", "2"}}, 28, 2},
        {"no totals until an empty page", 30, 14, Json::object(), 30, 4},
        {"row cap", 5000, 300, Json::object(), 2100, 7},
        {"totals zero", 30, 10, {{"total_items", 0}, {"total_pages", "x"}}, 30, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        portal.onAction("get_ordered_list", pagedList(c.rows, c.size, c.totals));
        portal.server.clearRequests();
        const QList<MediaItem> items =
            runTask(client.loadCategoryStreams(source, category("5", IptvCategoryKind::vod)));
        EXPECT_EQ(items.size(), c.expectedRows);
        const QList<RecordedRequest> pages = portal.requestsFor("get_ordered_list");
        ASSERT_EQ(pages.size(), c.expectedPages);
        EXPECT_EQ(
            pages.last().rawQuery,
            QStringLiteral("type=vod&action=get_ordered_list&category=5&page=%1&p=%1&JsHttpRequest=1-xml")
                .arg(c.expectedPages));
    }
}

TEST_F(StalkerCatalogTest, AFailedPageFailsTheListInsteadOfGivingPartOfIt) {
    portal.onAction("get_ordered_list", [](const RecordedRequest &req) {
        if (portalParam(req, "p") == "2")
            return FakeResponse::withStatus(503);
        return FakeResponse::json(pageOf(1, 10, {{"total_items", 30}}));
    });
    EXPECT_EQ(failureOf(client.loadCategoryStreams(source, category("5", IptvCategoryKind::vod))),
              "Stalker authorization failed for get_ordered_list");
}

TEST_F(StalkerCatalogTest, FilmAndSeriesRowsMapToItems) {
    portal.onAction("get_ordered_list", R"({"js":{"total_items":3,"data":[
        {"id":" 77 ","name":" Heat ","cmd":" /media/77.mpg ","screenshot_uri":"null","cover":"http://img/77.jpg",
         "rating_imdb":"","rating":"7.9","year":"1995"},
        {"id":"78","rating_imdb":"8.1","year":"n/a","censored":"1"},
        {"id":"","name":"no id"}]}})");
    const QList<MediaItem> films =
        runTask(client.loadCategoryStreams(source, category("5", IptvCategoryKind::vod)));
    ASSERT_EQ(films.size(), 2);
    const MediaItem &heat = films[0];
    EXPECT_EQ(heat.id, "stalker-vod-src-77");
    EXPECT_EQ(heat.title, "Heat");
    EXPECT_EQ(heat.playUrl, "/media/77.mpg");
    EXPECT_EQ(heat.kind, MediaKind::vod);
    EXPECT_EQ(heat.origin, MediaOrigin::iptvStalker);
    EXPECT_EQ(heat.subtitle, QStringLiteral("Drama"));
    EXPECT_EQ(heat.group, QStringLiteral("Drama"));
    EXPECT_EQ(heat.thumbnailUrl, QStringLiteral("http://img/77.jpg"));
    EXPECT_EQ(heat.posterUrl, QStringLiteral("http://img/77.jpg"));
    EXPECT_EQ(heat.streamId, QStringLiteral("77"));
    EXPECT_EQ(heat.rating, 7.9);
    EXPECT_EQ(heat.year, 1995);
    EXPECT_EQ(heat.sourceId, QStringLiteral("src"));
    EXPECT_FALSE(heat.isAdult);
    EXPECT_EQ(films[1].title, "Movie");
    EXPECT_EQ(films[1].rating, 8.1);
    EXPECT_FALSE(films[1].year);
    EXPECT_TRUE(films[1].isAdult);

    const QList<MediaItem> shows =
        runTask(client.loadCategoryStreams(source, category("9", IptvCategoryKind::series, true)));
    ASSERT_EQ(shows.size(), 2);
    EXPECT_EQ(shows[0].id, "stalker-series-src-77");
    EXPECT_EQ(shows[0].kind, MediaKind::series);
    EXPECT_EQ(shows[0].playUrl, "");
    EXPECT_EQ(shows[0].subtitle, QStringLiteral("Series · Drama"));
    EXPECT_EQ(shows[0].group, QStringLiteral("Drama"));
    EXPECT_TRUE(shows[0].isAdult); // the category is
    EXPECT_EQ(shows[1].title, "Series");
    EXPECT_EQ(portalParam(portal.requestsFor("get_ordered_list").last(), "type"), "series");

    portal.server.clearRequests();
    EXPECT_TRUE(runTask(client.loadCategoryStreams(source, category("1", IptvCategoryKind::live))).isEmpty());
    EXPECT_EQ(portal.server.requestCount(), 0);
}

TEST_F(StalkerCatalogTest, SeriesSeasonsComeFromTheFirstPageOfTheSeriesList) {
    portal.onAction("get_ordered_list", R"({"js":{"total_pages":5,"data":[
        {"id":"s1","name":"Season one","cmd":" /media/s1.mpg ","cover":"http://img/s1.jpg","series":[1,"2","word",0,2.5]},
        {"series":"1,2"},
        "junk"]}})");
    const SeriesInfo info = runTask(client.fetchSeriesInfo(source, QStringLiteral("4242:1:7")));

    const QList<RecordedRequest> requests = portal.requestsFor("get_ordered_list");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].rawQuery,
              "type=series&action=get_ordered_list&movie_id=4242&page=1&p=1&JsHttpRequest=1-xml");

    EXPECT_EQ(info.seriesId, "4242:1:7");
    EXPECT_EQ(info.name, "My portal");
    EXPECT_FALSE(info.plot);
    ASSERT_EQ(info.seasons.size(), 2);
    const SeriesSeason &first = info.seasons[0];
    EXPECT_EQ(first.seasonNumber, 1);
    EXPECT_EQ(first.name, "Season one");
    EXPECT_EQ(first.posterUrl, QStringLiteral("http://img/s1.jpg"));
    ASSERT_EQ(first.episodes.size(), 2);
    EXPECT_EQ(first.episodes[1].id, "s1:2");
    EXPECT_EQ(first.episodes[1].episodeNumber, 2);
    EXPECT_EQ(first.episodes[1].seasonNumber, 1);
    EXPECT_EQ(first.episodes[1].title, "Episode 2");
    EXPECT_EQ(first.episodes[1].extension, "ts");
    EXPECT_EQ(first.episodes[1].thumbnailUrl, QStringLiteral("http://img/s1.jpg"));
    EXPECT_EQ(first.episodes[1].playUrl, QStringLiteral("/media/s1.mpg"));
    EXPECT_TRUE(first.episodes[1].playVariants.isEmpty());

    const SeriesSeason &second = info.seasons[1];
    EXPECT_EQ(second.seasonNumber, 2);
    EXPECT_EQ(second.name, "Season 2");
    EXPECT_TRUE(second.episodes.isEmpty());
}

TEST_F(StalkerCatalogTest, CreateLinkAsksThePortalAndRewritesItsLoopbackHost) {
    portal.onAction("create_link", [](const RecordedRequest &req) {
        const QString cmd = portalParam(req, "cmd");
        return FakeResponse::json(QByteArray::fromStdString(
            Json{{"js", {{"cmd", " FFMPEG  http://localhost:8888/play/" + cmd.toStdString() + "?t=1 "}}}}
                .dump()));
    });
    const QString link = runTask(client.createLink(source, QStringLiteral(" ch 5 "), std::nullopt, true));
    EXPECT_EQ(link, "http://127.0.0.1/play/ch 5?t=1");
    EXPECT_EQ(portal.requestsFor("create_link").last().rawQuery,
              "type=itv&action=create_link&cmd=ch+5&series=0&forced_storage=0&disable_ad=0&download=0&"
              "force_ch_link_check=0&JsHttpRequest=1-xml");

    runTask(client.createLink(source, QStringLiteral("/media/s1.mpg"), 3, false));
    const RecordedRequest episode = portal.requestsFor("create_link").last();
    EXPECT_EQ(portalParam(episode, "type"), "vod");
    EXPECT_EQ(portalParam(episode, "series"), "3");
}

TEST(StalkerLinkTest, FinishedLinksDropTheFfmpegPrefixAndTakeThePortalHost) {
    const struct {
        const char *link;
        const char *portal;
        const char *expected; // nullptr: the non-HTTP failure
    } cases[] = {
        {"ffmpeg http://localhost:8080/live/1.ts", "http://portal.test:88/c/",
         "http://portal.test/live/1.ts"},
        {"ffmpeg\thttps://127.0.0.1:9000/a?b=localhost", "http://portal.test",
         "https://portal.test/a?b=portal.test"},
        {"http://cdn.test/x.m3u8", "http://portal.test", "http://cdn.test/x.m3u8"},
        {"http://localhost/x", "not a portal", "http://localhost/x"},
        {"http://localhost:81/x", "http://[::1]:8080", "http://[::1]/x"},
        {"ffmpegrtmp://host/x", "http://portal.test", nullptr},
        {"rtmp://localhost/x", "http://portal.test", nullptr},
        {"/media/1.mpg", "http://portal.test", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        try {
            const QString link =
                StalkerClient::finishLink(QString::fromUtf8(c.link), QString::fromUtf8(c.portal));
            EXPECT_EQ(link, QString::fromUtf8(c.expected ? c.expected : "<failure>"));
        } catch (const UserFacingError &e) {
            EXPECT_FALSE(c.expected);
            EXPECT_TRUE(e.message().startsWith("Portal returned a non-HTTP stream: "))
                << e.message().toStdString();
        }
    }
}

TEST_F(StalkerCatalogTest, CreateLinkFailsOnAnEmptyCommandOrAnswer) {
    EXPECT_EQ(failureOf(client.createLink(source, QStringLiteral("  "), std::nullopt, true)),
              "Stalker stream command is empty — re-sync the source");
    EXPECT_EQ(portal.server.requestCount(), 0);
    for (const char *answer : {R"({"js":{"cmd":"  "}})", R"({"js":[]})", R"({"js":{}})"}) {
        SCOPED_TRACE(answer);
        portal.onAction("create_link", QByteArray(answer));
        EXPECT_EQ(failureOf(client.createLink(source, QStringLiteral("ch"), std::nullopt, true)),
                  "No stream URL returned from portal");
    }
    portal.onAction("create_link", R"({"js":{"cmd":"ffmpeg rtsp://cam/1"}})");
    EXPECT_EQ(failureOf(client.createLink(source, QStringLiteral("ch"), std::nullopt, true)),
              "Portal returned a non-HTTP stream: rtsp://cam/1");
}
