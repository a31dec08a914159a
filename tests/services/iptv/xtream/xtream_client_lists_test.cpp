#include "services/iptv/xtream/xtream_client.h"

#include "core/errors.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/xtream_urls.h"

#include "fake_xtream_panel.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kListsUser = QStringLiteral("list user");
const QString kListsPassword = QStringLiteral("s3cr3t&pw");

IptvSource listsPanelSource(const QString &server, std::optional<QString> alternate = std::nullopt) {
    return xtreamSource(server, std::move(alternate), kListsUser, kListsPassword);
}

QString failureOf(QCoro::Task<QList<IptvCategory>> task) {
    try {
        runTask(std::move(task));
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

class XtreamListTest : public ::testing::Test {
protected:
    FakeXtreamPanel panel{kListsUser, kListsPassword};
    XtreamClient client;
    IptvSource source = listsPanelSource(panel.base() + QStringLiteral("/"));
};

} // namespace

TEST_F(XtreamListTest, CategoriesOfEachKindComeFromTheirActionInPanelOrder) {
    const struct {
        IptvCategoryKind kind;
        const char *action;
    } kinds[] = {{IptvCategoryKind::live, "get_live_categories"},
                 {IptvCategoryKind::vod, "get_vod_categories"},
                 {IptvCategoryKind::series, "get_series_categories"}};
    for (const auto &k : kinds) {
        panel.onAction(QString::fromLatin1(k.action), R"([
            {"category_id": 0, "category_name": "Zero", "parent_id": 0},
            {"category_name": "no id"}, {"category_id": "", "category_name": "empty id"},
            {"category_id": "5", "is_adult": "1"}, 7, "x"])");
        const QList<IptvCategory> categories = runTask(client.getCategories(source, k.kind));
        ASSERT_EQ(categories.size(), 2) << k.action;
        EXPECT_EQ(categories[0].id, QStringLiteral("0"));
        EXPECT_EQ(categories[0].name, QStringLiteral("Zero"));
        EXPECT_EQ(categories[0].parentId, QStringLiteral("0"));
        EXPECT_EQ(categories[0].kind, k.kind);
        EXPECT_EQ(categories[0].sourceId, QStringLiteral("src1"));
        EXPECT_FALSE(categories[0].isAdult);
        EXPECT_EQ(categories[1].name, QStringLiteral("Category"));
        EXPECT_FALSE(categories[1].parentId);
        EXPECT_TRUE(categories[1].isAdult);
    }
    EXPECT_EQ(panel.server.lastRequest()->path, QStringLiteral("/player_api.php"));
}

TEST_F(XtreamListTest, ListsAreReadInTheirCharsetAndFailOnAnErrorStatus) {
    FakeResponse cyrillic;
    cyrillic.body =
        QByteArray(R"([{"category_id": 1, "category_name": ")") + "\xcd\xee\xe2\xee\xf1\xf2\xe8" + R"("}])";
    cyrillic.header("Content-Type", "application/json; charset=windows-1251");
    panel.onAction(QStringLiteral("get_live_categories"), cyrillic);
    EXPECT_EQ(runTask(client.getCategories(source, IptvCategoryKind::live)).value(0).name,
              QStringLiteral("Новости"));

    panel.onAction(QStringLiteral("get_vod_categories"), FakeResponse::withStatus(500));
    EXPECT_EQ(failureOf(client.getCategories(source, IptvCategoryKind::vod)),
              QStringLiteral("Xtream get_vod_categories failed (500)"));
    panel.onAction(QStringLiteral("get_series_categories"), FakeResponse::json(R"({"categories": []})"));
    EXPECT_TRUE(runTask(client.getCategories(source, IptvCategoryKind::series)).isEmpty())
        << "an answer that is not a list holds no categories";
}

TEST_F(XtreamListTest, StreamsAskForOneCategoryOnlyWhenGivenOne) {
    panel.onAction(QStringLiteral("get_series"), R"([{"series_id": 1}, {"series_id": 2}])");
    EXPECT_EQ(runTask(client.getStreams(source, QStringLiteral("9 x"), IptvCategoryKind::series)).size(), 2u);
    EXPECT_EQ(runTask(client.getStreams(source, QString(), IptvCategoryKind::series)).size(), 2u);
    const QList<RecordedRequest> requests = panel.requestsFor(QStringLiteral("get_series"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].rawQuery.endsWith(QStringLiteral("&action=get_series&category_id=9+x")));
    EXPECT_FALSE(requests[1].rawQuery.contains(QStringLiteral("category_id")));
}

TEST_F(XtreamListTest, OneCategoryMapsToItemsWithoutCredentials) {
    panel.onAction(QStringLiteral("get_live_streams"), R"([
        {"stream_id": 42, "name": "One", "category_id": "3", "tv_archive": "1", "tv_archive_duration": "0",
         "epg_channel_id": "  ", "stream_icon": "http://i/1.png"},
        {"stream_id": "43", "category_id": "3", "tv_archive": 0, "tv_archive_duration": "3",
         "epg_channel_id": " one.de ", "container_extension": "m3u8"},
        {"name": "no id"}])");
    const IptvCategory news{QStringLiteral("3"), QStringLiteral("News"), IptvCategoryKind::live,
                            std::nullopt,        QStringLiteral("src1"), true};
    const QList<MediaItem> items = runTask(client.loadCategoryStreams(source, news));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id, QStringLiteral("xtream-live-src1-42"));
    EXPECT_EQ(items[0].playUrl, panel.base() + QStringLiteral("/live/42.ts"));
    EXPECT_EQ(items[0].group, QStringLiteral("News"));
    EXPECT_EQ(items[0].catchupDays, 1);
    EXPECT_FALSE(items[0].epgChannelId);
    EXPECT_TRUE(items[0].isAdult) << "the category is adult";
    EXPECT_EQ(items[1].title, QStringLiteral("Channel"));
    EXPECT_EQ(items[1].catchupDays, 3);
    EXPECT_EQ(items[1].epgChannelId, QStringLiteral("one.de"));
    EXPECT_EQ(items[1].playUrl, panel.base() + QStringLiteral("/live/43.m3u8"));
    EXPECT_EQ(panelParam(panel.requestsFor(QStringLiteral("get_live_streams")).value(0),
                         QStringLiteral("category_id")),
              QStringLiteral("3"));

    panel.onAction(QStringLiteral("get_vod_streams"),
                   R"([{"stream_id": 7, "name": "Film", "category_id": "4"}])");
    panel.onAction(QStringLiteral("get_series"), R"([{"series_id": 8, "name": "Show", "category_id": "5"}])");
    const QList<MediaItem> films = runTask(client.loadCategoryStreams(
        source, IptvCategory{QStringLiteral("4"), QStringLiteral("Films"), IptvCategoryKind::vod}));
    const QList<MediaItem> shows = runTask(client.loadCategoryStreams(
        source, IptvCategory{QStringLiteral("5"), QStringLiteral("Shows"), IptvCategoryKind::series}));
    ASSERT_EQ(films.size(), 1);
    ASSERT_EQ(shows.size(), 1);
    EXPECT_EQ(films[0].group, QStringLiteral("Films"));
    EXPECT_EQ(films[0].kind, MediaKind::vod);
    EXPECT_EQ(shows[0].kind, MediaKind::series);
    for (const MediaItem &item : items + films + shows) {
        EXPECT_FALSE(item.playUrl.contains(kListsPassword)) << item.playUrl.toStdString();
        EXPECT_FALSE(item.playUrl.contains(QStringLiteral("list"))) << item.playUrl.toStdString();
    }
}

TEST_F(XtreamListTest, OneLiveCategoryPacksRowsInPanelOrder) {
    panel.onAction(
        QStringLiteral("get_live_streams"),
        R"([{"stream_id": 2, "name": "B", "category_id": "6"}, {"name": "no id"}, {"stream_id": 1, "name": "A"}])");
    const IptvCategory adult{QStringLiteral("6"), QStringLiteral("Late"), IptvCategoryKind::live,
                             std::nullopt,        QStringLiteral("src1"), true};
    const PackedRows rows = runTask(client.loadCategoryLivePacked(source, adult));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text(LiveColumns::id), QStringLiteral("xtream-live-src1-2"));
    EXPECT_EQ(rows[1].text(LiveColumns::id), QStringLiteral("xtream-live-src1-1"));
    EXPECT_EQ(rows[0].text(LiveColumns::playUrl), panel.base() + QStringLiteral("/live/2.ts"));
    EXPECT_EQ(rows[0].text(LiveColumns::groupName), QStringLiteral("Late"));
    EXPECT_EQ(rows[0].integer(LiveColumns::isAdult), 1) << "an entry of the adult category";
}

TEST_F(XtreamListTest, SummarySyncUsesTheBaseThatAnsweredAndStoresNoCredentials) {
    FakeXtreamPanel rejecting(kListsUser, QStringLiteral("old"));
    panel.onAction(QStringLiteral("get_live_categories"), R"([{"category_id": 1, "category_name": "L"}])");
    panel.onAction(QStringLiteral("get_vod_categories"), R"([{"category_id": 2}, {"category_id": 3}])");
    panel.onAction(QStringLiteral("get_series_categories"), R"([])");

    const XtreamSyncResult result = runTask(
        client.syncCatalog(listsPanelSource(rejecting.base(), QStringLiteral(" ") + panel.base() + "/ ")));
    EXPECT_EQ(result.serverUrl, panel.base());
    EXPECT_EQ(result.liveCategories.size(), 1);
    EXPECT_EQ(result.vodCategories.size(), 2);
    EXPECT_TRUE(result.seriesCategories.isEmpty());
    EXPECT_EQ(result.epgUrl, panel.base() + QStringLiteral("/xmltv.php"));
    EXPECT_EQ(rejecting.server.requestCount(), 1) << "only the login went to the main base";
    EXPECT_EQ(injectXtreamCredentials(result.epgUrl, listsPanelSource(panel.base())),
              XtreamClient::xmltvUrl(listsPanelSource(panel.base())));

    panel.onAction(QStringLiteral("get_vod_categories"), FakeResponse::withStatus(502));
    EXPECT_THROW(runTask(client.syncCatalog(listsPanelSource(panel.base()))), UserFacingError);
}
