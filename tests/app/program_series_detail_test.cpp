#include "program_support.h"
#include "support/fake_catalog_server.h"
#include "support/generated_media.h"
#include "support/image_data.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

// The visible items whose names start with `prefix`.
QList<QJsonObject> seriesPageItems(DrivenProgram &p, const QString &prefix) {
    QList<QJsonObject> out;
    if (const auto s = p.stateOf(prefix))
        for (const QJsonObject &item : itemsOf(*s))
            if (item.value("visible").toBool() && item.value("width").toDouble() > 0 &&
                item.value("name").toString().startsWith(prefix))
                out.push_back(item);
    return out;
}

// A hosted catalogue of four films and "Loopback Show", whose first season
// lists six episodes without addresses; each resolves to the served mp4.
void serveLoopbackShow(GeneratedMedia &media, FakeCatalogServer &catalog) {
    media.server.route("GET", "/art/poster.png",
                       FakeResponse::text(pngData(120, 180, QColor(40, 90, 160)), 200, "image/png"));
    const std::string poster = media.server.url(QStringLiteral("/art/poster.png")).toStdString();
    Json items = Json::array();
    for (int i = 0; i < 4; ++i)
        items.push_back(Json{{"id", "film" + std::to_string(i)},
                             {"title", "Loopback Film " + std::to_string(i)},
                             {"kind", "vod"},
                             {"group", "Drama"},
                             {"poster", poster},
                             {"url", "https://v.test/" + std::to_string(i) + ".mp4"}});
    items.push_back(Json{{"id", "show"}, {"title", "Loopback Show"}, {"kind", "series"}, {"group", "Drama"},
                         {"poster", poster}});
    catalog.setRoot(Json{{"name", "Loopback Series"}, {"version", 1}, {"items", items}});
    Json episodes = Json::array();
    for (int e = 1; e <= 6; ++e)
        episodes.push_back(Json{{"id", "show-e" + std::to_string(e)},
                                {"season", 1},
                                {"episode", e},
                                {"title", "Chapter " + std::to_string(e)},
                                {"plot", "The loopback story goes on."}});
    catalog.setItem(QStringLiteral("show"),
                    Json{{"item", Json{{"id", "show"},
                                       {"title", "Loopback Show"},
                                       {"kind", "series"},
                                       {"genre", "Drama, Mystery"},
                                       {"plot", "A series served from loopback."},
                                       {"poster", poster},
                                       {"seasons", Json::array({Json{{"season", 1}, {"episodes", episodes}},
                                                                Json{{"season", 2},
                                                                     {"episodes", Json::array()}}})}}}});
    for (int e = 1; e <= 6; ++e)
        catalog.setItem(QStringLiteral("show-e%1").arg(e),
                        Json{{"item", Json{{"id", "show-e" + std::to_string(e)},
                                           {"title", "Chapter " + std::to_string(e)},
                                           {"url", media.server.url(QStringLiteral("/episodes/one.mp4"))
                                                       .toStdString()}}}});
}

// Home, then the series' tile on its series shelf, onto the series page.
bool openTheShowFromHome(DrivenProgram &p) {
    const auto showsTheSeries = [](const QJsonObject &i) { return textsOf(i).contains("Loopback Show"); };
    return openHome(p) && p.waitForItem("homeTile:series:", showsTheSeries, nullptr, 60'000) &&
           p.click("homeTile:series:", showsTheSeries) && p.waitForRoute("/series");
}

} // namespace

// A series of a hosted catalogue opens from the home's series shelf on its page: the
// header, the actions, the season chips and the episode cards. An episode
// the catalogue lists without an address is resolved when it is played and
// starts in the player, and the next episode follows it. At 1280x720 and 1920x1080 the parts lie apart.
// Grabs stay in the build tree (test-artefacts/series).
TEST(Program, ACatalogueSeriesOpensAndAnEpisodeWithoutAnAddressResolvesAndPlays) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    ASSERT_TRUE(media.make(QStringLiteral("episodes/one.mp4"),
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100", "-t", "8", "-c:v", "libx264", "-preset",
                            "ultrafast", "-c:a", "aac"}))
        << media.error.toStdString();
    media.serve();

    FakeCatalogServer catalog;
    serveLoopbackShow(media, catalog);
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/series");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addCatalogFromWelcome(p, catalog.rootUrl())) << p.dump();
    // The series' tile on the home's series shelf opens its page.
    ASSERT_TRUE(openTheShowFromHome(p)) << p.dump();
    ASSERT_TRUE(p.waitForItem("seriesTitle", [](const QJsonObject &i) {
        return textsOf(i).contains("Loopback Show");
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("seasonChip:1", named("seasonChip:1"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("seasonChip:2", named("seasonChip:2"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("episodeCard:0", named("episodeCard:0"))) << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject title, actions, chips, first;
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("seriesActions", named("seriesActions"), &actions) &&
                   p.waitForItem("seriesTitle", named("seriesTitle"), &title) &&
                   p.waitForItem("seriesSeasonChips", named("seriesSeasonChips"), &chips) &&
                   p.waitForItem("episodeCard:0", named("episodeCard:0"), &first) &&
                   std::abs(chips.value("width").toDouble() + 2 * chips.value("x").toDouble() - size.width()) <
                       80;
        })) << p.dump();
        EXPECT_LE(rectOf(title).bottom(), rectOf(actions).top());
        EXPECT_LE(rectOf(actions).bottom(), rectOf(chips).top());
        EXPECT_LE(rectOf(chips).bottom(), rectOf(first).top());
        const QList<QJsonObject> cards = seriesPageItems(p, "episodeCard:");
        ASSERT_GE(cards.size(), 2);
        for (int i = 0; i < cards.size(); ++i)
            for (int j = i + 1; j < cards.size(); ++j)
                EXPECT_FALSE(rectOf(cards.at(i)).intersects(rectOf(cards.at(j))))
                    << cards.at(i).value("name").toString().toStdString() << " "
                    << cards.at(j).value("name").toString().toStdString();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("series-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // The catalogue lists the episodes without addresses: the page resolves
    // the one played (the season's fill may already have begun it), then the
    // player starts it.
    ASSERT_TRUE(p.click("episodeCard:0")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("playerChrome");
        return s &&
               s->value("playback").toObject().value("engine").toObject().value("positionMs").toDouble() > 1000;
    })) << p.dump();
    EXPECT_FALSE(catalog.requestsTo(QStringLiteral("items/show-e1")).isEmpty());
    const auto playing = [&]() -> QJsonObject {
        const auto s = p.stateOf("playerChrome");
        return s ? s->value("playback").toObject() : QJsonObject();
    };
    const QString firstTitle = playing().value("title").toString();
    ASSERT_FALSE(firstTitle.isEmpty()) << p.dump();

    // At its end the next episode follows: resolved in turn, then playing.
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject now = playing();
        return now.value("title").toString() != firstTitle && !now.value("title").toString().isEmpty() &&
               now.value("engine").toObject().value("positionMs").toDouble() > 1000;
    })) << p.dump();
    EXPECT_FALSE(catalog.requestsTo(QStringLiteral("items/show-e2")).isEmpty());
    EXPECT_TRUE(playing().value("title").toString().contains("2")) << playing().value("title").toString().toStdString();
    for (const RecordedRequest &r : catalog.requestsTo(QStringLiteral("items/show-e1")))
        EXPECT_TRUE(r.hasHeader("X-KIVO-Version")) << r.target.toStdString();
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && p.waitForRoute("/series")) << p.dump();
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

// A season saved from the series page puts the series on the home's
// "Downloaded series" shelf; its "See all" opens the downloaded series page,
// whose cell opens the series again. Grabs stay in the build tree
// (test-artefacts/series).
TEST(Program, ADownloadedSeasonShowsOnTheDownloadedSeriesPage) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    // The download queue refuses 127.0.0.1 itself.
    GeneratedMedia media(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(media.make(QStringLiteral("episodes/one.mp4"),
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "libx264", "-preset",
                            "ultrafast", "-c:a", "aac"}))
        << media.error.toStdString();
    media.serve();
    FakeCatalogServer catalog;
    serveLoopbackShow(media, catalog);
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/series");
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addCatalogFromWelcome(p, catalog.rootUrl())) << p.dump();
    ASSERT_TRUE(openTheShowFromHome(p)) << p.dump();
    const auto showsTheSeries = [](const QJsonObject &i) { return textsOf(i).contains("Loopback Show"); };

    // Download, then the season's row of the sheet.
    ASSERT_TRUE(p.waitForItem("episodeCard:0", named("episodeCard:0"))) << p.dump();
    ASSERT_TRUE(p.click("seriesDownload")) << p.dump();
    ASSERT_TRUE(p.click("downloadSheetRow:season", named("downloadSheetRow:season"))) << p.dump();

    // The season's episodes are resolved through the catalogue, then saved.
    ASSERT_TRUE(pollUntil([&] { return !catalog.requestsTo(QStringLiteral("items/show-e6")).isEmpty(); }, 60'000))
        << p.dump();
    ASSERT_TRUE(p.click("seriesBack") && p.waitForRoute("/home")) << p.dump();
    ASSERT_TRUE(p.waitForItem("homeTile:downloadedSeries:0", showsTheSeries, nullptr, 90'000)) << p.dump();
    ASSERT_TRUE(p.click("homeShelfAction:downloadedSeries")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/downloaded-series")) << p.dump();
    ASSERT_TRUE(p.waitForItem("downloadedSeriesName:0", showsTheSeries)) << p.dump();
    ASSERT_TRUE(p.waitForItem("downloadedSeriesCount:0", named("downloadedSeriesCount:0"))) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject cell, bar;
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("downloadedSeriesCell:0", named("downloadedSeriesCell:0"), &cell) &&
                   p.waitForItem("downloadedSeriesBar", named("downloadedSeriesBar"), &bar) &&
                   std::abs(bar.value("width").toDouble() - size.width()) < 2;
        })) << p.dump();
        EXPECT_LE(rectOf(bar).bottom(), rectOf(cell).top());
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("downloaded-series-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(p.click("downloadedSeriesCell:0")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/series")) << p.dump();
    ASSERT_TRUE(p.waitForItem("seriesTitle", showsTheSeries)) << p.dump();
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace kivo::test
