#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

QByteArray categoriesPlaylist(const FakeHttpServer &server) {
    QByteArray out = "#EXTM3U\n";
    const struct {
        const char *name;
        const char *group;
    } channels[] = {{"News One", "News"}, {"News Two", "News"}, {"Arena Sport", "Sport"},
                    {"Cinema Max", "Movies"}, {"Kids Fun", "Kids"}};
    int i = 0;
    for (const auto &c : channels) {
        out += QStringLiteral("#EXTINF:-1 tvg-id=\"c%1\" group-title=\"%2\",%3\n")
                   .arg(i)
                   .arg(QLatin1String(c.group), QLatin1String(c.name))
                   .toUtf8();
        out += server.url(QStringLiteral("/live/%1.ts").arg(i++)).toUtf8() + "\n";
    }
    return out;
}

auto tileWith(const QString &text) {
    return [text](const QJsonObject &i) {
        return i.value("name").toString().startsWith("tvCategoryTile:") && textsOf(i).contains(text);
    };
}

} // namespace

// A loopback playlist of four groups: the Categories tab shows them as tiles
// with their counts, filters them as the user types, and opens one on the
// Channels tab. The desktop keys open the search and the settings and go
// back. Grabs stay in the build tree (test-artefacts/live-categories).
TEST(Program, LiveCategoriesTabListsThePlaylistsGroupsUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    server.route("GET", "/lists/tv.m3u",
                 FakeResponse::text(categoriesPlaylist(server), 200, "audio/x-mpegurl"));
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/live-categories");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());

    ASSERT_TRUE(addPlaylistAndOpenTv(p, server.url("/lists/tv.m3u")) && p.click("tvTab:0"))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("tvCategoryTile:", tileWith("News · 2"))) << p.dump();
    QJsonObject title;
    ASSERT_TRUE(p.waitForItem("tvCategoriesTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == u"tvCategoriesTitle" &&
               i.value("text").toString() == u"4 categories · 5 channels";
    }, &title)) << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject search, tile, lastTile;
        ASSERT_TRUE(p.waitForItem("tvCategorySearch", [&](const QJsonObject &i) {
            return i.value("name").toString() == u"tvCategorySearch" &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        }, &search)) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvCategoryTile:0", named("tvCategoryTile:0"), &tile)) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvCategoryTile:3", named("tvCategoryTile:3"), &lastTile)) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvCategoriesTitle", named("tvCategoriesTitle"), &title)) << p.dump();
        // Title, field and tiles one below the other, all inside the window.
        EXPECT_LE(rectOf(title).bottom(), rectOf(search).top());
        EXPECT_LE(rectOf(search).bottom(), rectOf(tile).top());
        EXPECT_FALSE(rectOf(tile).intersects(rectOf(lastTile)));
        EXPECT_LE(rectOf(lastTile).right(), size.width());
        EXPECT_GE(tile.value("height").toDouble(), 36);
        const QString file = p.grab();
        ASSERT_FALSE(file.isEmpty()) << p.dump();
        const QImage image(file);
        ASSERT_EQ(image.size(), size);
        image.save(QDir(artefacts).filePath(
            QStringLiteral("categories-%1x%2.png").arg(size.width()).arg(size.height())));
    }

    // Typing filters the tiles; a text that names no group lists the channels.
    ASSERT_TRUE(p.typeInto("tvCategorySearch", "spo")) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvCategoriesTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == u"tvCategoriesTitle" &&
               i.value("text").toString() == u"1 categories · 1 channels";
    })) << p.dump();
    ASSERT_TRUE(p.input().type("rtzz")) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvCategoriesEmpty", named("tvCategoriesEmpty"))) << p.dump();
    ASSERT_TRUE(p.click("searchBarClear")) << p.dump();
    ASSERT_TRUE(p.input().type("max")) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", [](const QJsonObject &r) {
        return textsOf(r).contains("Cinema Max");
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvCategoriesTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == u"tvCategoriesTitle" &&
               i.value("text").toString() == u"No categories · 1 channels";
    })) << p.dump();
    const QString fallback = p.grab();
    ASSERT_FALSE(fallback.isEmpty()) << p.dump();
    QImage(fallback).save(QDir(artefacts).filePath(QStringLiteral("channels-1920x1080.png")));
    ASSERT_TRUE(p.click("searchBarClear")) << p.dump();

    // A tile opens its group on the Channels tab.
    ASSERT_TRUE(p.click("tvCategoryTile:", tileWith("News · 2"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", [](const QJsonObject &r) {
        return textsOf(r).contains("News Two");
    })) << p.dump();
    const auto s = p.stateOf(QStringLiteral("tvChannelRow:"));
    ASSERT_TRUE(s);
    for (const QJsonObject &row : itemsOf(*s)) {
        if (row.value("visible").toBool()) {
            EXPECT_FALSE(textsOf(row).contains("Arena Sport")) << "only the News group";
        }
    }

    // The desktop keys: Ctrl+K opens the search, Escape comes back, Ctrl+comma
    // goes to the settings.
    ASSERT_TRUE(p.input().run({"key", "ctrl+k"}));
    ASSERT_TRUE(p.waitForRoute("/search")) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "ctrl+comma"}));
    ASSERT_TRUE(p.waitForRoute("/settings")) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
