#include "program_support.h"
#include "support/fake_catalog_server.h"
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

const char *const kCatalogGroups[] = {"Action", "Drama", "Comedy", "Documentary"};

QString shelfOf(const char *group) {
    return QStringLiteral("catalogShelf:shelf-vod-catalog-group:vod:") + QLatin1String(group);
}

// The visible items whose names start with `prefix`.
QList<QJsonObject> visibleItems(DrivenProgram &p, const QString &prefix) {
    QList<QJsonObject> out;
    if (const auto s = p.stateOf(prefix))
        for (const QJsonObject &item : itemsOf(*s))
            if (item.value("visible").toBool() && item.value("width").toDouble() > 0 &&
                item.value("name").toString().startsWith(prefix))
                out.push_back(item);
    return out;
}

} // namespace

// A profile synced from a hosted catalogue opens the catalogue from the rail:
// one shelf per group under the tabs and the browse bar; a shelf's "See all"
// opens its category's grid page and a tile its title page; at 1280x720 and
// 1920x1080 the bars and shelves lie apart. Grabs stay in the build tree
// (test-artefacts/catalog).
TEST(Program, TheCatalogueShowsAShelfPerGroupAndOpensCategoriesAndTitles) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeCatalogServer catalog;
    catalog.server.route("GET", "/art/poster.png",
                         FakeResponse::text(pngData(120, 180, QColor(40, 90, 160)), 200, "image/png"));
    Json items = Json::array();
    for (int i = 0; i < 24; ++i)
        items.push_back(Json{{"id", "cat" + std::to_string(i)},
                             {"title", "Loopback Feature " + std::to_string(i)},
                             {"kind", "vod"},
                             {"group", kCatalogGroups[i % 4]},
                             {"poster", catalog.server.url(QStringLiteral("/art/poster.png")).toStdString()},
                             {"url", "https://v.test/" + std::to_string(i) + ".mp4"}});
    catalog.setRoot(Json{{"name", "Loopback Films"}, {"version", 1}, {"items", items}});
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/catalog");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addCatalogFromWelcome(p, catalog.rootUrl())) << p.dump();
    ASSERT_TRUE(p.waitForItem("railItem:", [](const QJsonObject &i) {
        return i.value("label").toString() == u"Catalog";
    })) << p.dump();

    // The catalogue from the rail: a shelf per group with its titles.
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("Catalog"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/catalog")) << p.dump();
    const QString action = shelfOf("Action");
    const QString actionKey = action.mid(QStringLiteral("catalogShelf:").size());
    ASSERT_TRUE(p.waitForItem("catalogTile:" + actionKey + ":0", named("catalogTile:" + actionKey + ":0"),
                              nullptr, 60'000))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("catalogShelfHeader:" + actionKey, named("catalogShelfHeader:" + actionKey)))
        << p.dump();

    // "See all" opens the category's grid page; back returns.
    ASSERT_TRUE(p.click("catalogSeeAll:" + actionKey)) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/catalog/category")) << p.dump();
    const auto backOnTheCatalogue = [&] {
        return pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            return s && s->value("route").toString() == u"/catalog";
        });
    };
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && backOnTheCatalogue()) << p.dump();

    // A title opens its page.
    ASSERT_TRUE(p.click("catalogTile:" + actionKey + ":0")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/title")) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && backOnTheCatalogue()) << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject bar, tabs, browse;
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("catalogAppBar", named("catalogAppBar"), &bar) &&
                   std::abs(bar.value("width").toDouble() + bar.value("x").toDouble() - size.width()) < 1;
        })) << p.dump();
        ASSERT_TRUE(p.waitForItem("catalogTabs", named("catalogTabs"), &tabs)) << p.dump();
        ASSERT_TRUE(p.waitForItem("catalogBrowseBar", named("catalogBrowseBar"), &browse)) << p.dump();
        EXPECT_LE(rectOf(bar).bottom(), rectOf(tabs).top());
        EXPECT_LE(rectOf(tabs).bottom(), rectOf(browse).top());
        QList<QJsonObject> shelves;
        // Laid out once the list settled at this size: nothing over the bars
        // or another shelf, each header over its row.
        const auto laidOut = [&] {
            shelves = visibleItems(p, "catalogShelf:");
            if (shelves.size() < 2)
                return false;
            for (int i = 0; i < shelves.size(); ++i) {
                const QRect shelf = rectOf(shelves.at(i));
                if (shelf.top() < rectOf(browse).bottom() && shelf.bottom() > rectOf(browse).bottom())
                    continue; // scrolled under the bars, clipped by the list
                for (int j = i + 1; j < shelves.size(); ++j)
                    if (shelf.intersects(rectOf(shelves.at(j))))
                        return false;
            }
            return true;
        };
        ASSERT_TRUE(pollUntil(laidOut)) << QJsonDocument(p.last).toJson().toStdString();
        for (const QJsonObject &s : shelves) {
            const QString key = s.value("name").toString().mid(QStringLiteral("catalogShelf:").size());
            QJsonObject header, row;
            ASSERT_TRUE(
                p.waitForItem("catalogShelfHeader:" + key, named("catalogShelfHeader:" + key), &header));
            ASSERT_TRUE(p.waitForItem("catalogShelfRow:" + key, named("catalogShelfRow:" + key), &row));
            EXPECT_LE(rectOf(header).bottom(), rectOf(row).top()) << key.toStdString();
            EXPECT_GT(rectOf(row).height(), 100) << key.toStdString();
            EXPECT_TRUE(rectOf(s).contains(rectOf(header)) && rectOf(s).contains(rectOf(row)))
                << key.toStdString();
        }
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(
            QStringLiteral("catalog-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace kivo::test
