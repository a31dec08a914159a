#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kivo::test {
namespace {

QJsonObject bannerItem(DrivenProgram &p, const QString &name) {
    const auto s = p.stateOf(name);
    QJsonObject out;
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("name").toString() == name)
                out = i;
    return out;
}

} // namespace

// A playlist channel with a guide plays live from a loopback HLS window: with
// the browse panel folded away, the banner above the bottom bar names the
// programme airing now, with its badge and times. A click on it opens the
// nearby programmes: the airing one and the one before; the one after tells
// when it starts. The top bar's title block opens them again; Escape closes
// them and the player stays.
TEST(Program, TheNowPlayingBannerNamesTheProgrammeAiringOnALiveChannel) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls(QStringLiteral("live/news/index.m3u8"), 600, 1)) << media.error.toStdString();
    media.serve();
    ASSERT_TRUE(media.serveLiveWindow("/live/news/live.m3u8", "live/news/index.m3u8")) << media.error.toStdString();
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-600);
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMddHHmmss").toUtf8() + " +0000"; };
    const QByteArray guide = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                             "<channel id=\"news\"><display-name>Loopback News</display-name></channel>\n"
                             "<programme start=\"" +
                             stamp(start) + "\" stop=\"" + stamp(start.addSecs(3600)) +
                             "\" channel=\"news\"><title>Loopback Evening Bulletin</title>"
                             "<desc>Headlines from the loopback.</desc></programme>\n"
                             "<programme start=\"" +
                             stamp(start.addSecs(-3600)) + "\" stop=\"" + stamp(start) +
                             "\" channel=\"news\"><title>Loopback Afternoon Show</title></programme>\n"
                             "<programme start=\"" +
                             stamp(start.addSecs(3600)) + "\" stop=\"" + stamp(start.addSecs(7200)) +
                             "\" channel=\"news\"><title>Loopback Late Film</title></programme>\n</tv>\n";
    const QByteArray playlist = "#EXTM3U url-tvg=\"" + media.server.url("/guide/tv.xml").toUtf8() +
                                "\"\n#EXTINF:-1 tvg-id=\"news\" group-title=\"Loopback\",Loopback News\n" +
                                media.server.url("/live/news/live.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    media.server.route("GET", "/guide/tv.xml", FakeResponse::text(guide, 200, "application/xml"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1280x720x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u")) && p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    ASSERT_TRUE(pollUntil(
        [&] {
            return p.waitForItem(
                       "tvChannelRow:",
                       [](const QJsonObject &r) { return textsOf(r).contains(QStringLiteral("Loopback News")); },
                       &row, 2000) &&
                   p.input().click(row) && p.waitForRoute("/player", 5000);
        },
        60'000))
        << p.dump();
    // The browse panel shows beside the picture at first; folded, the banner comes.
    int moves = 0;
    // A hover at a new place wakes the chrome.
    const auto wake = [&] {
        const int x = 600 + 20 * (++moves % 2);
        return p.input().run({"mousemove", "--sync", QString::number(x), "300"});
    };
    ASSERT_TRUE(pollUntil([&] { return wake() && p.click("playerBrowseToggle"); })) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        wake();
        const QJsonObject title = bannerItem(p, QStringLiteral("nowPlayingTitle"));
        return title.value("visible").toBool() &&
               title.value("text").toString() == u"Loopback Evening Bulletin";
    }))
        << p.dump();
    const QString line = bannerItem(p, QStringLiteral("nowPlayingTimeLine")).value("text").toString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("m left \u00B7 Guide"))) << line.toStdString();
    EXPECT_TRUE(bannerItem(p, QStringLiteral("nowPlayingExpand")).value("visible").toBool()) << p.dump();

    // The nearby programmes: the banner's click opens them.
    const auto sheetShown = [&] {
        return p.waitForItem("nearbyProgrammesSheet", named("nearbyProgrammesSheet"), nullptr, 1500);
    };
    const auto sheetGone = [&] {
        return pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("nearbyProgrammesSheet"));
            return s && itemsOf(*s).isEmpty();
        });
    };
    ASSERT_TRUE(pollUntil([&] { return wake() && p.click("nowPlayingTimeLine") && sheetShown(); })) << p.dump();
    const auto titled = [](const QString &title) {
        return [title](const QJsonObject &i) {
            return i.value("name").toString().startsWith(u"nearbyTitle:") && i.value("text").toString() == title;
        };
    };
    QJsonObject airing;
    ASSERT_TRUE(p.waitForItem("nearbyTitle:", titled(QStringLiteral("Loopback Evening Bulletin")), &airing))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("nearbyTitle:", titled(QStringLiteral("Loopback Afternoon Show")))) << p.dump();
    QJsonObject later;
    ASSERT_TRUE(p.waitForItem("nearbyTitle:", titled(QStringLiteral("Loopback Late Film")), &later)) << p.dump();
    // A later programme cannot play yet: the sheet closes and says when it starts.
    ASSERT_TRUE(p.click(QStringLiteral("nearbyRow:") + later.value("name").toString().section(u':', 1)))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("snackBarText", [](const QJsonObject &i) {
        return i.value("name").toString() == u"snackBarText" && i.value("text").toString().startsWith(u"Starts at ");
    })) << p.dump();
    EXPECT_TRUE(sheetGone()) << p.dump();

    // The title block opens them too; Escape closes them and the player stays
    // (once the bar has left: Escape sends a bar on screen away first).
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("snackBarText"));
        if (!s)
            return false;
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("visible").toBool())
                return false;
        return true;
    })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return wake() && p.click("playerTitleBlockTap") && sheetShown(); })) << p.dump();
    ASSERT_TRUE(p.input().key("Escape"));
    ASSERT_TRUE(sheetGone()) << p.dump();
    EXPECT_TRUE(p.waitForRoute("/player", 2000)) << p.dump();
}

} // namespace kivo::test
