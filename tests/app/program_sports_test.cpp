/*
 * Runs the program on its own display against two local servers, one for the playlist and its
 * stream, one for the fixtures, and checks each step through the item tree, the program's reported
 * state and the number of requests the fixture server has received. The helpers build event JSON
 * and read an item's text. The steps form one long session: the source added at the start supplies
 * the channel that the fixture is later matched to, and the request counts rely on the fixture
 * server being held before the refresh is clicked.
 */
#include "program_support.h"
#include "support/fake_sportsdb_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Builds one event object. `more` is pasted in just before the closing brace, so it must start
// with its own comma, as in `,"intHomeScore":"2"`; left empty, the event has no score fields.
// Nothing is escaped, so names must not contain quotes or backslashes. The id fills %1 first, then
// the five strings fill %2 to %6 in one pass.
QByteArray sportsEvent(const QString &day, int id, const char *home, const char *away, const char *time,
                       const char *more = "") {
    return QStringLiteral(R"({"idEvent":"%1","strHomeTeam":"%2","strAwayTeam":"%3","idLeague":"4328",)"
                          R"("strLeague":"English Premier League","dateEvent":"%4","strTime":"%5"%6})")
        .arg(id)
        .arg(QLatin1String(home), QLatin1String(away), day, QLatin1String(time), QLatin1String(more))
        .toUtf8();
}

// Gives a null string when the item never appears, so a comparison with the expected text fails
// instead of blocking.
QString textOf(DrivenProgram &p, const QString &name) {
    QJsonObject item;
    return p.waitForItem(name, named(name), &item) ? item.value("text").toString() : QString();
}

} // namespace

// The sports page from the live screen's action: the follow prompt above the
// day's empty text, then today's fixtures from TheSportsDB (a loopback
// stand-in) with their lines and the matched channel's button, a refresh
// button that waits for a running refresh while a pull on the list still
// forces one, and the button that plays the channel. Grabs stay in the
// build tree (test-artefacts/sports).
TEST(Program, ListsTodaysFixturesAndPlaysTheMatchedChannel) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    // Two minutes of tiny video with a tone: quick to encode, yet long enough that playback does
    // not run out while the position is checked.
    ASSERT_TRUE(media.make(QStringLiteral("live/arsenal"),
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                            "sine=frequency=440", "-t", "120", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                            "aac", "-f", "matroska"}))
        << media.error.toStdString();
    media.serve();
    // Both channels point to the same stream, so the player's title, not the picture, tells which
    // one was opened.
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"ars\" group-title=\"Sport\",Arsenal TV\n" +
                                media.server.url("/live/arsenal").toUtf8() +
                                "\n#EXTINF:-1 tvg-id=\"news\" group-title=\"News\",News 24\n" +
                                media.server.url("/live/arsenal").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    FakeSportsDbServer sportsDb;
    // Set before the launch so that the program starts with them, and removed right after it so
    // that they do not stay in the test process. With TZ at UTC, a fixture given as 07:05:00 is
    // expected on screen as 07:05, and `today` is taken in UTC to match.
    qputenv("KIVO_THESPORTSDB_API_BASE", sportsDb.apiBase().toUtf8());
    qputenv("TZ", "UTC");
    const QString today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/sports");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    qunsetenv("KIVO_THESPORTSDB_API_BASE");
    qunsetenv("TZ");

    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource")) && p.waitForWindow() &&
                p.input().resizeWindow(p.windowId(), 1280, 720) && p.click("welcomeAddSource") &&
                p.click("typeTile:m3u") && p.typeInto("nameField", "Loopback TV") &&
                p.typeInto("playlistField:input", media.server.url("/lists/tv.m3u")) &&
                p.click("saveButton") && clickRailItem(p, QStringLiteral("TV")) && p.waitForRoute("/tv") &&
                p.click("tvTab:1") &&
                p.waitForItem("tvChannelRow:",
                              [](const QJsonObject &r) { return textsOf(r).contains("Arsenal TV"); }))
        << p.dump();

    // Nothing followed, nothing today: the prompt above the empty day.
    ASSERT_TRUE(p.click("tvAction:sports")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/sports")) << p.dump();
    QJsonObject prompt, empty;
    ASSERT_TRUE(p.waitForItem("sportsFollowPrompt", named("sportsFollowPrompt"), &prompt)) << p.dump();
    ASSERT_TRUE(p.waitForItem("sportsEmptyDay", named("sportsEmptyDay"), &empty)) << p.dump();
    // Screen y grows downwards, so the prompt's bottom edge must not lie below the top of the
    // empty text.
    EXPECT_LE(rectOf(prompt).bottom(), rectOf(empty).top());
    EXPECT_EQ(empty.value("text").toString(), u"No fixtures for today with your current follows");

    // Today's fixtures after a refresh.
    sportsDb.setEvents(today, "[" +
                                  sportsEvent(today, 1, "Arsenal", "Chelsea", "07:05:00",
                                              R"(,"intHomeScore":"2","intAwayScore":"1")") +
                                  "," + sportsEvent(today, 2, "Lyon", "Nice", "20:00:00", R"(,"strStatus":"")") + "]");
    ASSERT_TRUE(p.click("sportsRefresh")) << p.dump();
    // Rows count from 0, so waiting for row 1 means that the second fixture has arrived before the
    // lines are read.
    ASSERT_TRUE(p.waitForItem("sportsFixture:1", named("sportsFixture:1"))) << p.dump();
    EXPECT_EQ(textOf(p, "sportsFixtureLine:0"), QStringLiteral("07:05 \u00b7 2\u20131"));
    // No score was sent for this event, so its line is the time alone.
    EXPECT_EQ(textOf(p, "sportsFixtureLine:1"), u"20:00");
    QJsonObject watch;
    ASSERT_TRUE(p.waitForItem("sportsWatch:0", named("sportsWatch:0"), &watch)) << p.dump();
    EXPECT_TRUE(textsOf(watch).contains("Watch on Arsenal TV")) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        // The resize takes effect later, so the reported width is polled before the grab is taken.
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            return s && s->value("window").toObject().value("width").toInt() == size.width();
        }));
        ASSERT_TRUE(p.waitForItem("sportsFixture:1", named("sportsFixture:1"))) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("sports-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));

    // A held answer: the button waits, a pull forces another request.
    sportsDb.setHeld(true);
    const int before = sportsDb.count("eventsday.php");
    ASSERT_TRUE(p.click("sportsRefresh")) << p.dump();
    ASSERT_TRUE(p.waitForItem("sportsRefresh", [](const QJsonObject &i) {
        return i.value("name").toString() == u"sportsRefresh" && !i.value("enabled").toBool();
    })) << p.dump();
    // The button's request must be counted before the pull starts; otherwise the step to `before +
    // 2` could not be put down to the pull.
    ASSERT_TRUE(pollUntil([&] { return sportsDb.count("eventsday.php") == before + 1; }));
    // Fixtures already shown stay during the refresh.
    ASSERT_TRUE(p.waitForItem("sportsFixture:0", named("sportsFixture:0"))) << p.dump();
    QJsonObject list;
    ASSERT_TRUE(p.waitForItem("sportsList", named("sportsList"), &list)) << p.dump();
    const QString x = QString::number(list.value("screenX").toInt());
    // Takes screenY as the list's centre, so this is 40 px below its top edge: with screenY 400
    // and height 600, 400 - 300 + 40 = 140.
    const int top = list.value("screenY").toInt() - list.value("height").toInt() / 2 + 40;
    QStringList drag{"mousemove", "--sync", x, QString::number(top), "mousedown", "1"};
    // Fifteen moves of 20 px with short pauses, 300 px in all, so that the list sees a gradual
    // drag and not one jump.
    for (int dy = 20; dy <= 300; dy += 20)
        drag << "mousemove" << "--sync" << x << QString::number(top + dy) << "sleep" << "0.02";
    drag << "mouseup" << "1";
    ASSERT_TRUE(p.input().run(drag));
    ASSERT_TRUE(pollUntil([&] { return sportsDb.count("eventsday.php") == before + 2; })) << p.dump();
    // Holding is switched off before the waiting answers are released, so a later request is not
    // held in turn.
    sportsDb.setHeld(false);
    sportsDb.server.releaseHeld();
    ASSERT_TRUE(p.waitForItem("sportsRefresh", [](const QJsonObject &i) {
        return i.value("name").toString() == u"sportsRefresh" && i.value("enabled").toBool();
    })) << p.dump();

    // Watch: the matched channel plays.
    ASSERT_TRUE(p.click("sportsWatch:0")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    // The route can change before anything plays, so the title and a position past 300 ms are
    // needed as well. A missing state reads as an empty object and the poll goes on.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        const QJsonObject playback = s ? s->value("playback").toObject() : QJsonObject();
        return playback.value("title").toString() == u"Arsenal TV" &&
               playback.value("engine").toObject().value("positionMs").toDouble() > 300;
    })) << p.dump();
    EXPECT_TRUE(p.running()) << "the program ended";
}
