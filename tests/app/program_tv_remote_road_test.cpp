#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

// A guide of the three channels: a programme on now (from half an hour ago)
// and the one after it.
QByteArray guideOfThree() {
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1800);
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMddHHmmss").toUtf8() + " +0000"; };
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    const struct {
        const char *channel;
        const char *name;
        const char *now;
        const char *next;
    } shows[] = {{"one", "Loopback One", "One Morning News", "One Quiz Hour"},
                 {"two", "Loopback Two", "Two Cartoons", "Two Film"},
                 {"three", "Loopback Three", "Three Weather", "Three Match"}};
    for (const auto &s : shows)
        out += QByteArray("<channel id=\"") + s.channel + "\"><display-name>" + s.name +
               "</display-name></channel>\n";
    for (const auto &s : shows) {
        out += "<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start.addSecs(3600)) + "\" channel=\"" +
               s.channel + "\"><title>" + s.now + "</title><desc>Loopback programme.</desc></programme>\n";
        out += "<programme start=\"" + stamp(start.addSecs(3600)) + "\" stop=\"" + stamp(start.addSecs(7200)) +
               "\" channel=\"" + s.channel + "\"><title>" + s.next + "</title></programme>\n";
    }
    return out + "</tv>\n";
}

// The remote's driver: one key at a time, each step checked through the
// probe's route and the item that takes the keys, and its grab kept.
class Remote {
public:
    Remote(DrivenProgram &p, QString artefacts) : m_p(p), m_artefacts(std::move(artefacts)) {}

    bool press(const QString &key) { return m_p.input().key(key); }
    bool type(const QString &text) { return m_p.input().type(text); }

    QJsonObject focus() {
        const auto s = m_p.stateOf(QStringLiteral("-"));
        return s ? s->value("window").toObject().value("focus").toObject() : QJsonObject();
    }
    // Waits until the route starts with `route` and the focused item's name
    // starts with `name`.
    bool waitFor(const QString &route, const QString &name, int deadlineMs = kProgramStepMs) {
        return pollUntil(
            [&] {
                const auto s = m_p.stateOf(QStringLiteral("-"));
                if (!s || !s->value("route").toString().startsWith(route))
                    return false;
                return s->value("window").toObject().value("focus").toObject().value("name").toString().startsWith(
                    name);
            },
            deadlineMs);
    }
    // Presses `key` until the focus is on an item of `name` (a row shows its
    // tile only once built), at most `times` presses.
    bool pressUntil(const QString &key, const QString &route, const QString &name, int times) {
        for (int i = 0; i < times; ++i) {
            if (waitFor(route, name, 1500))
                return true;
            if (!press(key))
                return false;
        }
        return waitFor(route, name);
    }
    // The named item of the state whose rect holds the focused item's centre.
    QJsonObject focusedIn(const QString &prefix) {
        const QJsonObject f = focus();
        const QPointF centre(f.value("x").toDouble() + f.value("width").toDouble() / 2,
                             f.value("y").toDouble() + f.value("height").toDouble() / 2);
        const auto s = m_p.stateOf(prefix);
        if (!s)
            return {};
        for (const QJsonObject &item : itemsOf(*s))
            if (item.value("visible").toBool() && item.value("name").toString().startsWith(prefix) &&
                QRectF(rectOf(item)).contains(centre))
                return item;
        return {};
    }
    void keep(const QString &step) {
        QImage shot(m_p.grab());
        EXPECT_EQ(shot.size(), QSize(1920, 1080)) << step.toStdString();
        shot.save(QDir(m_artefacts).filePath(step + QStringLiteral("-1920x1080.png")));
    }

private:
    DrivenProgram &m_p;
    QString m_artefacts;
};

QString playingTitle(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("playback").toObject().value("title").toString() : QString();
}

} // namespace

// A new user with a remote alone (arrows, OK, Back, the channel keys and
// digits; no Tab, no mouse) in the TV layout at 1920x1080: the welcome
// screen, an M3U playlist with its guide through the add-source sheet, the
// Live rows, the second channel in the full-screen live page with its info
// bar, zapping by Channel Up and digits, the Guide tab and a programme's
// sheet, and back to Home. The grabs of the steps stay in the build tree
// (test-artefacts/tv-remote-road).
TEST(Program, TvRemoteAloneFromFirstStartToZappingUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    QByteArray playlist = "#EXTM3U url-tvg=\"" + media.server.url("/guide/tv.xml").toUtf8() + "\"\n";
    const QStringList names{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    for (const QString &name : names) {
        ASSERT_TRUE(media.make(name + "/live.m3u8",
                               {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=10", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=44100", "-t", "120", "-c:v", "libx264", "-preset",
                                "ultrafast", "-g", "10", "-c:a", "aac", "-f", "hls", "-hls_flags", "omit_endlist",
                                "-hls_time", "2", "-hls_list_size", "60", "-hls_segment_filename",
                                media.dir.filePath(name) + "/seg%d.ts"}))
            << media.error.toStdString();
        QString title = name;
        title[0] = title[0].toUpper();
        playlist += "#EXTINF:-1 tvg-id=\"" + name.toUtf8() + "\" group-title=\"Loopback\",Loopback " +
                    title.toUtf8() + "\n" + media.server.url("/" + name + "/live.m3u8").toUtf8() + "\n";
    }
    media.serve();
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    media.server.route("GET", "/guide/tv.xml", FakeResponse::text(guideOfThree(), 200, "application/xml"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/tv-remote-road");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    p.extraEnvironment.insert(QStringLiteral("KIVO_UI"), QStringLiteral("tv"));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(pollUntil([&] { return p.waitForWindow(); }, 60'000)) << p.dump();
    // The TV fills the screen.
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1920, 1080));
    ASSERT_TRUE(p.input().run({"windowmove", p.windowId(), "0", "0"}));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && s->value("window").toObject().value("width").toInt() == 1920;
    })) << p.dump();
    Remote remote(p, artefacts);

    // The welcome screen opens on its first action.
    ASSERT_TRUE(remote.waitFor("/welcome", "welcomePair")) << p.dump();
    remote.keep(QStringLiteral("01-welcome"));
    ASSERT_TRUE(remote.press("Down"));
    ASSERT_TRUE(remote.waitFor("/welcome", "welcomeManual")) << p.dump();

    // The add-source sheet opens on its first type; Down walks to M3U.
    ASSERT_TRUE(remote.press("Return"));
    ASSERT_TRUE(remote.waitFor("/welcome", "typeTile:")) << p.dump();
    remote.keep(QStringLiteral("02-add-source"));
    ASSERT_TRUE(remote.pressUntil("Down", "/welcome", "typeTile:m3u", 8)) << p.dump();
    ASSERT_TRUE(remote.press("Return"));
    // The form starts at the name: OK edits it, Down goes on to the address.
    ASSERT_TRUE(remote.waitFor("/welcome", "nameField")) << p.dump();
    ASSERT_TRUE(remote.press("Return"));
    ASSERT_TRUE(remote.type(QStringLiteral("Loopback TV")));
    ASSERT_TRUE(p.waitForItem("nameField", [](const QJsonObject &i) {
        return i.value("name").toString() == u"nameField" && i.value("text").toString() == u"Loopback TV";
    })) << p.dump();
    // Down passes the URL/File toggle (Right reaches File) on its way to the address.
    ASSERT_TRUE(remote.press("Down"));
    ASSERT_TRUE(remote.waitFor("/welcome", "mode:playlist:url")) << p.dump();
    ASSERT_TRUE(remote.press("Right"));
    ASSERT_TRUE(remote.waitFor("/welcome", "mode:playlist:file")) << p.dump();
    ASSERT_TRUE(remote.press("Left"));
    ASSERT_TRUE(remote.waitFor("/welcome", "mode:playlist:url")) << p.dump();
    ASSERT_TRUE(remote.press("Down"));
    ASSERT_TRUE(remote.waitFor("/welcome", "playlistField")) << p.dump();
    ASSERT_TRUE(remote.press("Return"));
    const QString address = media.server.url("/lists/tv.m3u");
    ASSERT_TRUE(remote.type(address));
    ASSERT_TRUE(p.waitForItem("playlistField:input", [&](const QJsonObject &i) {
        return i.value("name").toString() == u"playlistField:input" && i.value("text").toString() == address;
    })) << p.dump();
    // The guide comes from the playlist (the drop-down's default); Down passes it to Save.
    ASSERT_TRUE(remote.press("Down"));
    ASSERT_TRUE(remote.waitFor("/welcome", "liveEpgSourceDropdown")) << p.dump();
    ASSERT_TRUE(remote.press("Down"));
    ASSERT_TRUE(remote.waitFor("/welcome", "appActionButtonTv")) << p.dump();
    remote.keep(QStringLiteral("03-m3u-form"));
    ASSERT_TRUE(remote.press("Return"));

    // Home, with the focus on the rail; Down and OK open Live.
    ASSERT_TRUE(remote.waitFor("/home", "tvRailItem0", 60'000)) << p.dump();
    remote.keep(QStringLiteral("04-home"));
    ASSERT_TRUE(remote.press("Down"));
    ASSERT_TRUE(remote.waitFor("/home", "tvRailItem1")) << p.dump();
    ASSERT_TRUE(remote.press("Return"));
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", [](const QJsonObject &r) {
        return textsOf(r).contains("Loopback Two");
    })) << p.dump();
    // Right enters the page; Down reaches the rows, the second one is Two.
    ASSERT_TRUE(remote.press("Right"));
    ASSERT_TRUE(pollUntil([&] { return !remote.focus().value("name").toString().startsWith("tvRailItem"); }))
        << p.dump();
    ASSERT_TRUE(remote.pressUntil("Down", "/tv", "tvTileFocus", 6)) << p.dump();
    ASSERT_TRUE(textsOf(remote.focusedIn("tvChannelRow:")).contains("Loopback One")) << p.dump();
    ASSERT_TRUE(remote.press("Down"));
    ASSERT_TRUE(pollUntil([&] { return textsOf(remote.focusedIn("tvChannelRow:")).contains("Loopback Two"); }))
        << p.dump();
    // The focused row, scaled, stays inside its list.
    QJsonObject list;
    ASSERT_TRUE(p.waitForItem("tvShelves", named("tvShelves"), &list, 2000) ||
                p.waitForItem("tvChannelList", named("tvChannelList"), &list))
        << p.dump();
    const QJsonObject tile = remote.focus();
    EXPECT_GE(tile.value("x").toDouble(), list.value("x").toDouble()) << p.dump();
    EXPECT_LE(tile.value("x").toDouble() + tile.value("width").toDouble(),
              list.value("x").toDouble() + list.value("width").toDouble())
        << p.dump();
    remote.keep(QStringLiteral("05-live-second-row"));

    // OK plays it full screen; OK shows the info bar with its actions.
    ASSERT_TRUE(remote.press("Return"));
    ASSERT_TRUE(p.waitForRoute("/tv/watch")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return playingTitle(p) == u"Loopback Two"; }, 60'000)) << p.dump();
    // The focused Play shows with its row (a bar flashed by the tune closes the row
    // and takes the focus back; OK opens it again).
    const auto playShown = [&] {
        const auto s = p.stateOf(QStringLiteral("tvLiveActionRow"));
        for (const QJsonObject &i : s ? itemsOf(*s) : QList<QJsonObject>())
            if (i.value("name").toString() == u"tvLiveActionRow" && i.value("visible").toBool())
                return remote.waitFor("/tv/watch", "tvLiveInfoPlay", 500);
        return false;
    };
    ASSERT_TRUE(pollUntil([&] {
        remote.press("Return");
        return remote.waitFor("/tv/watch", "tvLiveInfoPlay", 2000) && pollUntil(playShown, 1000);
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvLiveChannelTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == u"tvLiveChannelTitle" && i.value("text").toString() == u"Loopback Two";
    })) << p.dump();
    remote.keep(QStringLiteral("06-watch-info-bar"));

    // Channel Up zaps to the third channel, the digit 1 tunes the first. The
    // bar names the channel at once; a key a busy window missed is pressed again.
    const auto zap = [&](const QString &key, const QString &title) {
        return pollUntil(
            [&] {
                remote.press(key);
                return pollUntil(
                    [&] {
                        if (playingTitle(p) == title)
                            return true;
                        const auto s = p.stateOf(QStringLiteral("tvLiveChannelTitle"));
                        for (const QJsonObject &i : s ? itemsOf(*s) : QList<QJsonObject>())
                            if (i.value("visible").toBool() && i.value("text").toString() == title)
                                return true;
                        return false;
                    },
                    4000);
            },
            30'000);
    };
    ASSERT_TRUE(zap(QStringLiteral("XF86ChannelUp"), QStringLiteral("Loopback Three"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return playingTitle(p) == u"Loopback Three"; }, 60'000)) << p.dump();
    ASSERT_TRUE(zap(QStringLiteral("1"), QStringLiteral("Loopback One"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return playingTitle(p) == u"Loopback One"; }, 60'000)) << p.dump();
    remote.keep(QStringLiteral("07-zapped"));

    // Back leaves the live page (each Back undoes one layer) for the Live tab.
    ASSERT_TRUE(pollUntil(
        [&] {
            remote.press("Escape");
            return p.waitForRoute("/tv", 1500) && !p.waitForRoute("/tv/watch", 200);
        },
        60'000))
        << p.dump();
    // Up climbs to the tabs; Right and OK open the Guide.
    ASSERT_TRUE(remote.pressUntil("Up", "/tv", "tvTab:", 8)) << p.dump();
    ASSERT_TRUE(remote.pressUntil("Right", "/tv", "tvTab:2", 3)) << p.dump();
    ASSERT_TRUE(remote.press("Return"));
    ASSERT_TRUE(p.waitForItem("epgGuideBlock:", [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("epgGuideBlock:");
    })) << p.dump();
    ASSERT_TRUE(remote.pressUntil("Down", "/tv", "epgGuideBlock:", 4)) << p.dump();
    remote.keep(QStringLiteral("08-guide"));
    // OK on a programme opens its sheet, focused on its first action.
    ASSERT_TRUE(remote.press("Return"));
    ASSERT_TRUE(p.waitForItem("epgProgramTitle", named("epgProgramTitle"))) << p.dump();
    ASSERT_TRUE(remote.waitFor("/tv", "appActionButtonTv")) << p.dump();
    remote.keep(QStringLiteral("09-programme-sheet"));
    // Back closes it, with the focus back on the guide.
    ASSERT_TRUE(remote.press("Escape"));
    ASSERT_TRUE(pollUntil([&] { return !p.waitForItem("epgProgramTitle", named("epgProgramTitle"), nullptr, 200); }))
        << p.dump();
    ASSERT_TRUE(remote.waitFor("/tv", "epgGuideBlock:")) << p.dump();

    // Left reaches the rail; Up and OK go Home.
    ASSERT_TRUE(remote.pressUntil("Left", "/tv", "tvRailItem", 12)) << p.dump();
    ASSERT_TRUE(remote.pressUntil("Up", "/", "tvRailItem0", 4)) << p.dump();
    ASSERT_TRUE(remote.press("Return"));
    ASSERT_TRUE(remote.waitFor("/home", "tvRailItem0")) << p.dump();
    remote.keep(QStringLiteral("10-home-again"));
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

} // namespace kivo::test
