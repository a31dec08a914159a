#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QRect>

#include <cmath>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

// A guide of two channels, each with the programme on now (from half an
// hour ago) and the one after it.
QByteArray guideOfTwo() {
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1800);
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMddHHmmss").toUtf8() + " +0000"; };
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                     "<channel id=\"alpha\"><display-name>Loopback Alpha</display-name></channel>\n"
                     "<channel id=\"beta\"><display-name>Loopback Beta</display-name></channel>\n";
    const struct {
        const char *channel;
        const char *now;
        const char *next;
    } shows[] = {{"alpha", "Alpha Morning News", "Alpha Quiz Hour"}, {"beta", "Beta Cartoons", "Beta Film"}};
    for (const auto &s : shows) {
        out += "<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start.addSecs(3600)) + "\" channel=\"" +
               s.channel + "\"><title>" + s.now + "</title><desc>Loopback programme.</desc></programme>\n";
        out += "<programme start=\"" + stamp(start.addSecs(3600)) + "\" stop=\"" + stamp(start.addSecs(7200)) +
               "\" channel=\"" + s.channel + "\"><title>" + s.next + "</title></programme>\n";
    }
    return out + "</tv>\n";
}

bool inside(const QRect &outer, const QRect &inner) { return outer.contains(inner); }

// Channels without a guide, so that the grid has more rows than a screen;
// they sort after the others.
QByteArray fillerChannels(int count) {
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += "#EXTINF:-1 group-title=\"Loopback\",Zulu Filler " + QByteArray::number(i) +
               "\nhttp://127.0.0.1:9/live/filler-" + QByteArray::number(i) + ".ts\n";
    return out;
}

// Where the grid's now line is drawn across the rows (scene x), or NaN.
double nowLineX(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("epgGuideNowLine"));
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("visible").toBool() && i.value("inView").toBool())
                return i.value("x").toDouble();
    return std::nan("");
}

} // namespace

// The Guide tab's list: three streams of one tvg-id make one group with
// three quality chips, the group opens on its programmes, and a programme
// opens its sheet, which Escape closes again. Grabs at 1280x720 and
// 1920x1080 stay in the build tree (test-artefacts/live-guide).
TEST(Program, GuideListGroupsStreamsByTvgIdAndOpensAProgrammesSheet) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    const QByteArray playlist = "#EXTM3U url-tvg=\"" + server.url("/guide/tv.xml").toUtf8() +
                                "\"\n"
                                "#EXTINF:-1 tvg-id=\"alpha\" catchup-days=\"2\" group-title=\"Loopback\",Alpha FHD\n"
                                "http://127.0.0.1:9/live/alpha-fhd.ts\n"
                                "#EXTINF:-1 tvg-id=\"alpha\" group-title=\"Loopback\",Alpha HD\n"
                                "http://127.0.0.1:9/live/alpha-hd.ts\n"
                                "#EXTINF:-1 tvg-id=\"alpha\" group-title=\"Loopback\",Alpha SD\n"
                                "http://127.0.0.1:9/live/alpha-sd.ts\n"
                                "#EXTINF:-1 tvg-id=\"beta\" group-title=\"Loopback\",Beta\n"
                                "http://127.0.0.1:9/live/beta.ts\n" +
                                fillerChannels(30);
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    server.route("GET", "/guide/tv.xml", FakeResponse::text(guideOfTwo(), 200, "application/xml"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/live-guide");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, server.url("/lists/tv.m3u"))) << p.dump();
    // The channels are in before the guide tab groups them; the guide, which
    // now comes as soon as the home settled, may already have named them.
    ASSERT_TRUE(p.click("tvTab:1") && p.waitForItem("tvChannelRow:", [](const QJsonObject &r) {
        return textsOf(r).contains("Beta") || textsOf(r).contains("Loopback Beta");
    })) << p.dump();

    // The guide opens on the grid: a programme's block opens its sheet.
    ASSERT_TRUE(p.click("tvTab:2")) << p.dump();
    const auto morningBlock = [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("epgGuideBlock:") &&
               textsOf(i).join(' ').contains("Alpha Morning News");
    };
    QJsonObject block;
    ASSERT_TRUE(p.waitForItem("epgGuideBlock:", morningBlock, &block)) << p.dump();
    ASSERT_TRUE(p.input().click(block));
    ASSERT_TRUE(p.waitForItem("epgProgramTime", named("epgProgramTime"))) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] { return !p.waitForItem("epgProgramTime", named("epgProgramTime"), nullptr, 200); }))
        << p.dump();

    // The keys: the block's click gave the grid the focus and put its cursor
    // on that block; Right moves it to the next programme, Return opens that.
    const double x0 = nowLineX(p);
    ASSERT_FALSE(std::isnan(x0)) << p.dump();
    const auto near = [](double a, double b) { return std::abs(a - b) <= 3; };
    ASSERT_EQ(firstGuideRowInView(p), 0) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Right"}));
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(p.waitForItem("epgProgramTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == u"epgProgramTitle" && i.value("text").toString() == u"Alpha Quiz Hour";
    })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] { return !p.waitForItem("epgProgramTime", named("epgProgramTime"), nullptr, 200); }))
        << p.dump();
    // The grid scrolls in time and in channels, by the keys and by the mouse.
    ASSERT_TRUE(p.input().run({"key", "Home"}));
    ASSERT_TRUE(pollUntil([&] { return near(nowLineX(p), x0); })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Next"}));
    ASSERT_TRUE(pollUntil([&] { return firstGuideRowInView(p) >= 3; })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Prior"}));
    ASSERT_TRUE(pollUntil([&] { return firstGuideRowInView(p) == 0; })) << p.dump();

    QJsonObject rowsView;
    ASSERT_TRUE(p.waitForItem("epgGuideRows", named("epgGuideRows"), &rowsView)) << p.dump();
    const QString overX = QString::number(rowsView.value("screenX").toInt());
    const QString overY = QString::number(rowsView.value("screenY").toInt());
    // The wheel: down and up through the channels, then sideways in time.
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", overX, overY, "click", "--repeat", "3", "5"}));
    ASSERT_TRUE(pollUntil([&] { return firstGuideRowInView(p) > 0; })) << p.dump();
    ASSERT_TRUE(p.input().run({"click", "--repeat", "6", "4"}));
    ASSERT_TRUE(pollUntil([&] { return firstGuideRowInView(p) == 0; })) << p.dump();
    ASSERT_TRUE(p.input().run({"click", "--repeat", "3", "6"}));
    ASSERT_TRUE(pollUntil([&] { return nowLineX(p) > x0 + 20; })) << p.dump();
    // Home goes back to now.
    ASSERT_TRUE(p.input().run({"key", "Home"}));
    ASSERT_TRUE(pollUntil([&] { return near(nowLineX(p), x0); })) << p.dump();
    // A drag up and to the right moves both ways at once: to later channels
    // and back in time. The grid follows the pointer only from the first move
    // past its threshold, and a busy program takes the moves that piled up
    // meanwhile as one: the pointer goes on in steps, the button held, until
    // the grid has moved both ways.
    const int dragX = rowsView.value("screenX").toInt();
    const int dragY = rowsView.value("screenY").toInt();
    ASSERT_TRUE(p.input().run(
        {"mousemove", "--sync", QString::number(dragX), QString::number(dragY), "mousedown", "1"}));
    int step = 0;
    const bool dragged = pollUntil([&] {
        if (nowLineX(p) > x0 + 150 && firstGuideRowInView(p) >= 3)
            return true;
        if (step < 10) {
            ++step;
            p.input().run({"mousemove", "--sync", QString::number(dragX + 50 * step),
                           QString::number(dragY - 40 * step)});
        }
        return false;
    });
    ASSERT_TRUE(p.input().run({"mouseup", "1"}));
    ASSERT_TRUE(dragged) << "after " << step << " moves\n" << p.dump();

    // Back to now and the first channels, for the grabs at both sizes.
    ASSERT_TRUE(p.input().run({"key", "Home", "mousemove", "--sync", overX, overY, "click", "--repeat", "8", "4"}));
    ASSERT_TRUE(pollUntil([&] { return near(nowLineX(p), x0) && firstGuideRowInView(p) == 0; })) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            QJsonObject rows;
            return p.waitForItem("epgGuideRows", named("epgGuideRows"), &rows) &&
                   rectOf(rows).right() > size.width() - 40;
        })) << p.dump();
        const QImage shown(p.grab());
        ASSERT_EQ(shown.size(), size);
        ASSERT_TRUE(shown.save(
            QDir(artefacts).filePath(QStringLiteral("guide-grid-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // Then List: the Alpha streams are one group.
    ASSERT_TRUE(p.click("tvGuideMode:list")) << p.dump();
    QJsonObject group;
    const auto alphaGroup = [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("tvGuideGroup:") &&
               textsOf(i).contains("alpha · 3 streams · 2d catchup · Loopback");
    };
    ASSERT_TRUE(p.waitForItem("tvGuideGroup:", alphaGroup, &group)) << p.dump();
    // "Catchup only" is on: Beta has no catch-up stream.
    EXPECT_FALSE(p.waitForItem("tvGuideGroup:", [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("tvGuideGroup:") && textsOf(i).join(' ').contains("beta");
    }, nullptr, 500));

    // Opening the group shows a chip per stream and the programmes from the guide.
    ASSERT_TRUE(p.input().click(group));
    for (const char *chip : {"tvGuideChip:0", "tvGuideChip:1", "tvGuideChip:2"})
        ASSERT_TRUE(p.waitForItem(chip, named(chip))) << chip << "\n" << p.dump();
    QJsonObject programme;
    ASSERT_TRUE(p.waitForItem("tvGuideProgramme:Alpha Morning News", named("tvGuideProgramme:Alpha Morning News"),
                              &programme))
        << p.dump();
    EXPECT_TRUE(textsOf(programme).join(' ').contains(" · Now")) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvGuideProgramme:Alpha Quiz Hour", named("tvGuideProgramme:Alpha Quiz Hour")))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("tvGuideDay", [](const QJsonObject &i) {
        return i.value("name").toString() == u"tvGuideDay" && i.value("text").toString().startsWith("Today · ");
    })) << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject rows;
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("tvGuideRows", named("tvGuideRows"), &rows) &&
                   rectOf(rows).right() > size.width() - 40;
        })) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvGuideGroup:", alphaGroup, &group)) << p.dump();
        QJsonObject live;
        ASSERT_TRUE(p.waitForItem("tvGuideGroupLive", named("tvGuideGroupLive"), &live)) << p.dump();
        EXPECT_TRUE(inside(rectOf(rows), rectOf(live))) << "the live action stays in the list";
        const QImage list(p.grab());
        ASSERT_EQ(list.size(), size);
        ASSERT_TRUE(list.save(
            QDir(artefacts).filePath(QStringLiteral("guide-list-%1x%2.png").arg(size.width()).arg(size.height()))));

        // The programme's sheet: its window and state, and the buttons of an airing programme.
        ASSERT_TRUE(p.click("tvGuideProgramme:Alpha Morning News")) << p.dump();
        QJsonObject time;
        ASSERT_TRUE(p.waitForItem("epgProgramTime", named("epgProgramTime"), &time)) << p.dump();
        // Near midnight the window starts yesterday or ends tomorrow; today is in it.
        EXPECT_TRUE(time.value("text").toString().contains("Today · ")) << p.dump();
        EXPECT_TRUE(time.value("text").toString().contains(" · Now")) << p.dump();
        ASSERT_TRUE(p.waitForItem("epgProgramButton:watchLive", named("epgProgramButton:watchLive"))) << p.dump();
        ASSERT_TRUE(p.waitForItem("epgProgramDescription", [](const QJsonObject &i) {
            return i.value("name").toString() == u"epgProgramDescription" &&
                   i.value("text").toString() == u"Loopback programme.";
        })) << p.dump();
        const QImage sheet(p.grab());
        ASSERT_TRUE(sheet.save(
            QDir(artefacts).filePath(QStringLiteral("guide-sheet-%1x%2.png").arg(size.width()).arg(size.height()))));
        // Escape is the way back to the list.
        ASSERT_TRUE(p.input().run({"key", "Escape"}));
        ASSERT_TRUE(pollUntil([&] { return !p.waitForItem("epgProgramTime", named("epgProgramTime"), nullptr,
                                                          200); }))
            << p.dump();
    }
    EXPECT_TRUE(p.running());
}

// A guide of 60 MB, past the sizes once refused, named by the playlist's
// url-tvg: the sync worker reads it as it downloads and the channel's now
// and next show as for a small one.
TEST(Program, AGuideOfSixtyMegabytesShowsNowAndNext) {
    FakeHttpServer server;
    QByteArray guide = guideOfTwo();
    guide.chop(QByteArray("</tv>\n").size());
    const QByteArray desc(700, 'd');
    for (int i = 0; guide.size() < 60'000'000; ++i) {
        const QByteArray start = QByteArray::number(20260101000000LL + qint64(i / 500) * 10000);
        guide += "<programme start=\"" + start + " +0000\" stop=\"" + start + " +0100\" channel=\"filler" +
                 QByteArray::number(i % 500) + "\"><title>Filler " + QByteArray::number(i) + "</title><desc>" + desc +
                 "</desc></programme>\n";
    }
    guide += "</tv>\n";
    const QByteArray playlist = "#EXTM3U url-tvg=\"" + server.url("/guide/tv.xml").toUtf8() +
                                "\"\n"
                                "#EXTINF:-1 tvg-id=\"alpha\" catchup-days=\"2\" group-title=\"Loopback\",Alpha\n"
                                "http://127.0.0.1:9/live/alpha.ts\n"
                                "#EXTINF:-1 tvg-id=\"beta\" group-title=\"Loopback\",Beta\n"
                                "http://127.0.0.1:9/live/beta.ts\n";
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    server.route("GET", "/guide/tv.xml", FakeResponse::text(guide, 200, "application/xml"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("tvTab:2")) << p.dump();
    ASSERT_TRUE(p.click("tvGuideMode:list")) << p.dump();
    QJsonObject group;
    ASSERT_TRUE(p.waitForItem("tvGuideGroup:", [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("tvGuideGroup:") && textsOf(i).join(' ').contains("alpha");
    }, &group)) << p.dump();
    ASSERT_TRUE(p.input().click(group));
    QJsonObject now;
    ASSERT_TRUE(p.waitForItem("tvGuideProgramme:Alpha Morning News", named("tvGuideProgramme:Alpha Morning News"),
                              &now))
        << p.dump();
    EXPECT_TRUE(textsOf(now).join(' ').contains(" · Now")) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvGuideProgramme:Alpha Quiz Hour", named("tvGuideProgramme:Alpha Quiz Hour")))
        << p.dump();
    EXPECT_TRUE(p.running());
}

} // namespace kivo::test
