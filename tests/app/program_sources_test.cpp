#include "program_support.h"
#include "services/iptv/fake_stalker_portal.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "support/fake_catalog_server.h"
#include "support/fake_jellyfin_server.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QProcess>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

// One channel of a guide: its id and name, the programme on now and the one after.
struct GuideChannel {
    QString id;
    QString name;
    QString now;
    QString next;
};

// Now runs from half an hour ago to half an hour ahead, next for an hour after.
struct GuideTimes {
    QDateTime nowStart = QDateTime::currentDateTimeUtc().addSecs(-1800);
    QDateTime nowEnd = nowStart.addSecs(3600);
    QDateTime nextEnd = nowEnd.addSecs(3600);
};

QByteArray xmltvGuide(const QList<GuideChannel> &channels, const GuideTimes &t = {}) {
    const auto stamp = [](const QDateTime &time) {
        return time.toString("yyyyMMddHHmmss").toUtf8() + " +0000";
    };
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    for (const GuideChannel &c : channels)
        out += "<channel id=\"" + c.id.toUtf8() + "\"><display-name>" + c.name.toUtf8() +
               "</display-name></channel>\n";
    for (const GuideChannel &c : channels) {
        out += "<programme start=\"" + stamp(t.nowStart) + "\" stop=\"" + stamp(t.nowEnd) + "\" channel=\"" +
               c.id.toUtf8() + "\"><title>" + c.now.toUtf8() + "</title></programme>\n";
        out += "<programme start=\"" + stamp(t.nowEnd) + "\" stop=\"" + stamp(t.nextEnd) + "\" channel=\"" +
               c.id.toUtf8() + "\"><title>" + c.next.toUtf8() + "</title></programme>\n";
    }
    return out + "</tv>\n";
}

// Copies a grab where KIVO_TEST_GRABS points, for a look by eye.
void keepGrab(DrivenProgram &p, const QString &name) {
    const QString folder = qEnvironmentVariable("KIVO_TEST_GRABS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString file = p.grab();
    QFile::remove(QDir(folder).filePath(name + ".png"));
    QFile::copy(file, QDir(folder).filePath(name + ".png"));
}

// The first run's road: the welcome screen's add-source action and the type tile.
void openTheFormFor(DrivenProgram &p, const QString &kind) {
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource"))) << p.dump();
    EXPECT_EQ(p.last.value("route").toString(), u"/welcome");
    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:", named("typeTile:" + kind))) << p.dump();
}

// Saves the form; the welcome screen hands over to the shell.
void saveTheForm(DrivenProgram &p) {
    ASSERT_TRUE(p.click("saveButton")) << p.dump();
    const bool saved =
        p.waitForItem("railItem:", [](const QJsonObject &i) { return i.value("label").toString() == u"TV"; });
    if (!saved) {
        keepGrab(p, "save-failed");
        p.stateOf("saveButton");
    }
    ASSERT_TRUE(saved) << p.dump();
}

// The TV rail entry and the Channels tab.
void openTheChannels(DrivenProgram &p) {
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("TV"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
}

// The visible channel row showing `title`, once every wanted text is on a row of it.
// The star button names its action: favour the channel, or remove it.
const QString kNotFavourite = QStringLiteral("Favorite channel");
const QString kFavourite = QStringLiteral("Remove favorite");

struct ChannelRow {
    QJsonObject row;
    QJsonObject star;
    QJsonObject restart;
};

bool rowTextsContain(const QJsonObject &row, const QString &piece) {
    for (const QString &text : textsOf(row))
        if (text.contains(piece))
            return true;
    return false;
}

// Waits until each title's row shows the title and its piece of text (a
// programme title, or "" for any), and gives the rows with their buttons.
bool waitForRows(DrivenProgram &p, const QList<QPair<QString, QString>> &wanted, QList<ChannelRow> *rows) {
    return pollUntil([&] {
        const auto s = p.stateOf("tv");
        if (!s)
            return false;
        const QList<QJsonObject> items = itemsOf(*s);
        QList<ChannelRow> found;
        for (const auto &[title, piece] : wanted) {
            ChannelRow match;
            for (const QJsonObject &item : items) {
                if (!item.value("name").toString().startsWith("tvChannelRow:") ||
                    !item.value("visible").toBool())
                    continue;
                if (textsOf(item).contains(title) && (piece.isEmpty() || rowTextsContain(item, piece)))
                    match.row = item;
            }
            if (match.row.isEmpty())
                return false;
            // The row's buttons: the items of that name inside it (rows may
            // stand side by side in a grid).
            const QRectF rect(match.row.value("x").toDouble(), match.row.value("y").toDouble(),
                              match.row.value("width").toDouble(), match.row.value("height").toDouble());
            for (const QJsonObject &item : items) {
                const QPointF middle(item.value("x").toDouble() + item.value("width").toDouble() / 2,
                                     item.value("y").toDouble() + item.value("height").toDouble() / 2);
                if (!rect.contains(middle))
                    continue;
                if (item.value("name").toString() == u"tvStar")
                    match.star = item;
                if (item.value("name").toString() == u"tvRestart")
                    match.restart = item;
            }
            found << match;
        }
        *rows = found;
        return true;
    });
}

// Chooses the row and waits for libmpv's first picture of it in the player.
void playAndSeeThePicture(DrivenProgram &p, const QJsonObject &row, const QString &title) {
    // The row as it lies once the list has settled (in view, taking presses,
    // the same place on two reads in a row), where a user would press it.
    const auto place = [](const QJsonObject &item) {
        return QRectF(item.value("x").toDouble(), item.value("y").toDouble(), item.value("width").toDouble(),
                      item.value("height").toDouble());
    };
    // The list may be built again with other sections above the row, so the
    // row is the one of that kind showing the title: the same one if it still
    // does, else the first.
    const QString name = row.value("name").toString();
    const QString kind = name.section(u':', 0, 0) + u':';
    QJsonObject target;
    QJsonObject before;
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("tv");
        if (!s)
            return false;
        QJsonObject now;
        for (const QJsonObject &item : itemsOf(*s)) {
            const QString itemName = item.value("name").toString();
            if (!itemName.startsWith(kind) || !textsOf(item).contains(title) || !item.value("inView").toBool() ||
                !item.value("enabled").toBool() || item.value("busy").toBool())
                continue;
            if (now.isEmpty() || itemName == name)
                now = item;
        }
        const bool settled = !now.isEmpty() && !before.isEmpty() && place(now) == place(before);
        before = now;
        if (settled)
            target = now;
        return settled;
    })) << p.dump();
    ASSERT_TRUE(p.input().click(target));
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    QJsonObject playback;
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("playerVideoSurface");
        if (!s)
            return false;
        playback = s->value("playback").toObject();
        const QJsonObject engine = playback.value("engine").toObject();
        return !playback.value("error").toString().isEmpty() ||
               (playback.value("title").toString() == title && engine.value("positionMs").toDouble() > 0 &&
                engine.value("videoWidth").toInt() == 160);
    })) << p.dump();
    ASSERT_EQ(playback.value("error").toString(), QString()) << p.dump();

    // The video surface's area of a window grab is not black.
    QJsonObject surface;
    ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << p.dump();
    AreaLook seen;
    EXPECT_TRUE(pictureIsDrawn(p, rectOf(surface), &seen))
        << "video area: mean brightness " << seen.brightness << ", " << seen.colours << " colours";
    const auto after = p.stateOf("playerVideoSurface");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->value("playback").toObject().value("error").toString(), QString());
}

// Serves the HLS clip of `folder` under a path prefix ending in "/": the
// playlist for any name ending in .m3u8 or .ts, its segments by their names.
FakeResponse clipFile(const GeneratedMedia &media, const QString &folder, const QString &name,
                      const RecordedRequest &req) {
    const bool playlist = !name.startsWith(QLatin1String("seg"));
    QFile file(media.dir.filePath(folder + (playlist ? QStringLiteral("/index.m3u8") : "/" + name)));
    if (name.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly))
        return FakeResponse::withStatus(404);
    return FakeResponse::bytesWithRange(req, file.readAll(),
                                        playlist ? "application/vnd.apple.mpegurl" : "video/mp2t");
}

// A playlist of `count` channels: eight channels per number, one of each
// word ("News 0", "Sport 0", … "Comedy 0", "News 1", …), in 120 groups.
QByteArray largePlaylist(int count) {
    static const char *const words[] = {"News",  "Sport", "Cinema", "Kids",
                                        "Music", "Docs",  "Series", "Comedy"};
    QByteArray out = "#EXTM3U\n";
    out.reserve(count * 90);
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "#EXTINF:-1 tvg-id=\"ch" + n + "\" group-title=\"Group " + QByteArray::number(i % 120) +
               "\"," + words[i % 8] + ' ' + QByteArray::number(i / 8) + "\nhttp://127.0.0.1:9/live/" + n +
               ".ts\n";
    }
    return out;
}

// Milliseconds on the system's monotonic clock, the one the probe reports.
qint64 monotonicNowMs() {
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

// Whether the first row of the list shows `title`.
bool firstRowShows(DrivenProgram &p, const QString &title) {
    return p.waitForItem("tvChannelRow:0", [&](const QJsonObject &i) {
        return i.value("name").toString() == u"tvChannelRow:0" && textsOf(i).contains(title);
    });
}

} // namespace

// A user's first run with an M3U playlist whose header names its guide: the
// form, the sync, the live TV list with now and next from that guide, a
// channel played, a favourite; after a quit and a new start the source, its
// channels, the favourite and the guide are there without a new download.
TEST(Program, PlaylistWithItsGuidePlaysAndIsThereAfterANewStart) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls("one/index.m3u8", 30)) << media.error.toStdString();
    ASSERT_TRUE(media.makeVideoHls("two/index.m3u8", 30)) << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U url-tvg=\"" + media.server.url("/guide/tv.xml").toUtf8() +
                                "\"\n"
                                "#EXTINF:-1 tvg-id=\"one\" group-title=\"Loopback\",Loopback One\n" +
                                media.server.url("/one/index.m3u8").toUtf8() +
                                "\n"
                                "#EXTINF:-1 tvg-id=\"two\" group-title=\"Loopback\",Loopback Two\n" +
                                media.server.url("/two/index.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    media.server.route(
        "GET", "/guide/tv.xml",
        FakeResponse::text(xmltvGuide({{"one", "Loopback One", "Loopback Breakfast", "Loopback Lunch"},
                                       {"two", "Loopback Two", "Loopback Quiz", "Loopback Film Night"}}),
                           200, "application/xml"));
    // The token in the address is a credential: the probe never reports it.
    const QString secret = QStringLiteral("loopbacksecret42");
    const QString playlistUrl = media.server.url("/lists/tv.m3u?token=" + secret);

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();

    // The probe answers bad requests with an error and goes on.
    const QByteArray bad = p.probe().askRaw("not json\n");
    EXPECT_TRUE(QJsonDocument::fromJson(bad).object().contains("error")) << bad.toStdString();
    const auto unknown = p.probe().ask({{"ask", "quit"}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->value("error").toString(), u"unknown request");

    ASSERT_NO_FATAL_FAILURE(openTheFormFor(p, "m3u"));
    ASSERT_TRUE(p.typeInto("nameField", "Loopback TV")) << p.dump();
    // What the field shows comes back with the credential masked.
    ASSERT_TRUE(p.typeInto("playlistField:input", playlistUrl, media.server.url("/lists/tv.m3u?token=***")))
        << p.dump();
    ASSERT_NO_FATAL_FAILURE(saveTheForm(p));
    EXPECT_GE(media.server.requestCount("/lists/tv.m3u"), 1);
    ASSERT_NO_FATAL_FAILURE(openTheChannels(p));

    // Both channels, each with its programme on now from the playlist's guide.
    QList<ChannelRow> rows;
    ASSERT_TRUE(
        waitForRows(p, {{"Loopback One", "Loopback Breakfast"}, {"Loopback Two", "Loopback Quiz"}}, &rows))
        << p.dump();
    EXPECT_GE(media.server.requestCount("/guide/tv.xml"), 1);
    keepGrab(p, "m3u-channels-1280");

    // The second channel becomes a favourite.
    ASSERT_FALSE(rows[1].star.isEmpty()) << p.dump();
    EXPECT_EQ(rows[1].star.value("text").toString(), kNotFavourite);
    ASSERT_TRUE(p.input().click(rows[1].star));
    ASSERT_TRUE(pollUntil([&] {
        return waitForRows(p, {{"Loopback Two", ""}}, &rows) &&
               rows[0].star.value("text").toString() == kFavourite;
    })) << p.dump();

    // For you now leads with the favourites: the whole list has the other channel.
    ASSERT_TRUE(p.click("filterChip:", [](const QJsonObject &i) { return textsOf(i).contains("All"); }))
        << p.dump();
    ASSERT_TRUE(waitForRows(p, {{"Loopback One", "Loopback Breakfast"}}, &rows)) << p.dump();
    ASSERT_NO_FATAL_FAILURE(playAndSeeThePicture(p, rows[0].row, "Loopback One"));
    keepGrab(p, "m3u-player-1280");
    // Nothing the probe reported carried the playlist's credential.
    EXPECT_FALSE(p.probe().seen().contains(secret.toUtf8()));

    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
    const int playlistDownloads = media.server.requestCount("/lists/tv.m3u");
    const int guideDownloads = media.server.requestCount("/guide/tv.xml");

    // A new start: the shell, not the welcome screen, and everything kept.
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_NO_FATAL_FAILURE(openTheChannels(p));
    ASSERT_TRUE(p.click("filterChip:", [](const QJsonObject &i) { return textsOf(i).contains("All"); }))
        << p.dump();
    ASSERT_TRUE(
        waitForRows(p, {{"Loopback One", "Loopback Breakfast"}, {"Loopback Two", "Loopback Quiz"}}, &rows))
        << p.dump();
    keepGrab(p, "m3u-after-restart-1280");
    EXPECT_EQ(rows[1].star.value("text").toString(), kFavourite) << "the favourite is kept\n" << p.dump();
    EXPECT_EQ(rows[0].star.value("text").toString(), kNotFavourite) << p.dump();
    EXPECT_EQ(media.server.requestCount("/lists/tv.m3u"), playlistDownloads)
        << "the playlist was downloaded again";
    EXPECT_EQ(media.server.requestCount("/guide/tv.xml"), guideDownloads) << "the guide was downloaded again";
    EXPECT_FALSE(p.probe().seen().contains(secret.toUtf8()));
    EXPECT_TRUE(p.running()) << "the program ended";
}

// The panel's answers: a News category of two channels (the first with three
// days of archive), a film, a series, each channel's short guide and the XMLTV
// guide; its live streams are the clip in `media`'s folder "one".
void answerAsAPanel(FakeXtreamPanel &panel, const GeneratedMedia &media) {
    panel.onAction("get_live_categories", R"([{"category_id":"1","category_name":"News"}])");
    panel.onAction("get_live_streams", R"([
        {"num":1,"name":"Panel One","stream_type":"live","stream_id":501,"epg_channel_id":"one.panel",
         "category_id":"1","tv_archive":1,"tv_archive_duration":3,"container_extension":"m3u8"},
        {"num":2,"name":"Panel Two","stream_type":"live","stream_id":502,"epg_channel_id":"two.panel",
         "category_id":"1","tv_archive":0,"container_extension":"m3u8"}])");
    panel.onAction("get_vod_categories", R"([{"category_id":"3","category_name":"Films"}])");
    panel.onAction("get_vod_streams", R"([{"num":1,"name":"Panel Film","stream_type":"movie","stream_id":701,
        "category_id":"3","container_extension":"mp4"}])");
    panel.onAction("get_series_categories", R"([{"category_id":"4","category_name":"Shows"}])");
    panel.onAction("get_series", R"([{"num":1,"name":"Panel Show","series_id":801,"category_id":"4"}])");
    const GuideTimes times;
    const QList<GuideChannel> guide{{"one.panel", "Panel One", "Panel Headlines", "Panel Weather"},
                                    {"two.panel", "Panel Two", "Panel Match", "Panel Review"}};
    // The short guide of each stream, as panels give it (titles in base64).
    const FakeHandler shortGuide = [times, guide](const RecordedRequest &req) {
        const GuideChannel &c = panelParam(req, "stream_id") == u"501" ? guide[0] : guide[1];
        QJsonArray listings;
        const auto entry = [&](const QString &title, const QDateTime &start, const QDateTime &end, bool now) {
            listings.append(QJsonObject{{"id", QString::number(start.toSecsSinceEpoch())},
                                        {"epg_id", c.id},
                                        {"channel_id", c.id},
                                        {"title", QString::fromLatin1(title.toUtf8().toBase64())},
                                        {"start_timestamp", QString::number(start.toSecsSinceEpoch())},
                                        {"stop_timestamp", QString::number(end.toSecsSinceEpoch())},
                                        {"now_playing", now ? 1 : 0},
                                        {"has_archive", c.id == u"one.panel" ? 1 : 0}});
        };
        entry(c.now, times.nowStart, times.nowEnd, true);
        entry(c.next, times.nowEnd, times.nextEnd, false);
        return FakeResponse::json(QJsonDocument(QJsonObject{{"epg_listings", listings}}).toJson());
    };
    panel.onAction("get_short_epg", shortGuide);
    panel.onAction("get_simple_data_table", shortGuide);
    // The panel's XMLTV guide and its live streams.
    panel.server.route("*", "/xmltv.php",
                       FakeResponse::text(xmltvGuide(guide, times), 200, "application/xml"));
    panel.server.route("GET", "/live/*", [&media](const RecordedRequest &req) {
        return clipFile(media, "one", req.path.section('/', -1), req);
    });
}

// An Xtream Codes panel with live, film and series categories, a guide and
// catch-up: added through the form, synced, its channels with now and next
// from the panel's guide, one played.
TEST(Program, XtreamPanelSyncsShowsItsGuideAndPlaysAChannel) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls("one/index.m3u8", 30)) << media.error.toStdString();

    const QString password = QStringLiteral("panelsecret77");
    FakeXtreamPanel panel(QStringLiteral("viewer"), password);
    answerAsAPanel(panel, media);

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_NO_FATAL_FAILURE(openTheFormFor(p, "xtream"));
    ASSERT_TRUE(p.typeInto("nameField", "Loopback Panel")) << p.dump();
    ASSERT_TRUE(p.typeInto("serverField:input", panel.base())) << p.dump();
    ASSERT_TRUE(p.typeInto("usernameField:input", "viewer")) << p.dump();
    ASSERT_TRUE(p.typeInto("passwordField:input", password)) << p.dump();
    keepGrab(p, "xtream-form-1280");
    ASSERT_NO_FATAL_FAILURE(saveTheForm(p));
    ASSERT_NO_FATAL_FAILURE(openTheChannels(p));

    QList<ChannelRow> rows;
    ASSERT_TRUE(waitForRows(p, {{"Panel One", "Panel Headlines"}, {"Panel Two", "Panel Match"}}, &rows))
        << p.dump();
    keepGrab(p, "xtream-channels-1280");
    // The panel was asked for its categories of every kind.
    QStringList asked;
    for (const RecordedRequest &req : panel.server.requests())
        asked << req.path + QLatin1Char(' ') + panelParam(req, "action");
    // The source's sync, which runs once the start-up settles, takes every
    // kind of category and probes the panel's XMLTV guide.
    for (const char *action : {"get_live_categories", "get_vod_categories", "get_series_categories"})
        EXPECT_TRUE(pollUntil([&] { return !panel.requestsFor(action).isEmpty(); }))
            << action << " in " << asked.join(", ").toStdString();
    EXPECT_TRUE(pollUntil([&] { return panel.server.requestCount("/xmltv.php") > 0; }));
    // Catch-up: the channel with an archive offers Start Over, the other does not.
    EXPECT_TRUE(rows[0].restart.value("visible").toBool()) << p.dump();
    EXPECT_FALSE(rows[1].restart.value("visible").toBool()) << p.dump();

    // The same screens in a full HD window.
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1920, 1080));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && s->value("window").toObject().value("width").toInt() == 1920;
    })) << p.dump();
    ASSERT_TRUE(waitForRows(p, {{"Panel One", "Panel Headlines"}}, &rows)) << p.dump();
    keepGrab(p, "xtream-channels-1920");

    ASSERT_NO_FATAL_FAILURE(playAndSeeThePicture(p, rows[0].row, "Panel One"));
    keepGrab(p, "xtream-player-1920");
    EXPECT_FALSE(panel.server.requests().isEmpty());
    EXPECT_FALSE(p.probe().seen().contains(password.toUtf8())) << "the probe reported the panel's password";
    EXPECT_TRUE(p.running()) << "the program ended";
}

// Start Over on the row of the channel that plays opens the programme airing
// now from the panel's archive, not the live session again.
TEST(Program, StartOverOfThePlayingChannelOpensTheProgrammeFromTheArchive) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls("one/index.m3u8", 30)) << media.error.toStdString();
    FakeXtreamPanel panel(QStringLiteral("viewer"), QStringLiteral("panelsecret77"));
    answerAsAPanel(panel, media);
    for (const char *archive : {"/timeshift/*", "/streaming/*"})
        panel.server.route("GET", archive, [&media](const RecordedRequest &req) {
            return clipFile(media, "one", req.path.section('/', -1), req);
        });

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_NO_FATAL_FAILURE(openTheFormFor(p, "xtream"));
    ASSERT_TRUE(p.typeInto("nameField", "Loopback Panel")) << p.dump();
    ASSERT_TRUE(p.typeInto("serverField:input", panel.base())) << p.dump();
    ASSERT_TRUE(p.typeInto("usernameField:input", "viewer")) << p.dump();
    ASSERT_TRUE(p.typeInto("passwordField:input", "panelsecret77")) << p.dump();
    ASSERT_NO_FATAL_FAILURE(saveTheForm(p));
    ASSERT_NO_FATAL_FAILURE(openTheChannels(p));
    QList<ChannelRow> rows;
    ASSERT_TRUE(waitForRows(p, {{"Panel One", "Panel Headlines"}}, &rows)) << p.dump();
    ASSERT_NO_FATAL_FAILURE(playAndSeeThePicture(p, rows[0].row, "Panel One"));
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();

    const auto archiveAsked = [&] {
        for (const RecordedRequest &req : panel.server.requests())
            if (req.path.contains(QLatin1String("timeshift")))
                return true;
        return false;
    };
    ASSERT_FALSE(archiveAsked());
    // Start Over needs the programme from the panel's guide, which the
    // guide job brings in after the sync: until then it says it cannot.
    // The button is pressed once it lies in the same place on two reads in a
    // row: the row lays its buttons out again when the button appears.
    QRectF lastPlace;
    ASSERT_TRUE(pollUntil([&] {
        if (!waitForRows(p, {{"Panel One", "Panel Headlines"}}, &rows) ||
            !rows[0].restart.value("visible").toBool()) {
            lastPlace = {};
            return false;
        }
        const QJsonObject &button = rows[0].restart;
        const QRectF place(button.value("x").toDouble(), button.value("y").toDouble(),
                           button.value("width").toDouble(), button.value("height").toDouble());
        const bool settled = !place.isEmpty() && place == lastPlace;
        lastPlace = place;
        return settled && p.input().click(button) && p.waitForRoute("/player", 5000);
    })) << p.dump();
    QJsonObject playback;
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("playerVideoSurface");
        if (!s)
            return false;
        playback = s->value("playback").toObject();
        return playback.value("title").toString() == u"Panel Headlines (Catchup)" &&
               playback.value("engine").toObject().value("positionMs").toDouble() > 0;
    })) << p.dump();
    EXPECT_EQ(playback.value("error").toString(), QString());
    EXPECT_TRUE(archiveAsked()) << "the panel's archive was not asked";
}

// A Stalker portal (handshake, profile, channels, links made on play) with
// its guide given as an XMLTV address in the form.
TEST(Program, StalkerPortalSyncsShowsItsGuideAndPlaysAChannel) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls("one/index.m3u8", 30)) << media.error.toStdString();
    media.serve();
    media.server.route(
        "GET", "/guide/portal.xml",
        FakeResponse::text(xmltvGuide({{"bbc.portal", "Portal BBC", "Portal Morning", "Portal Noon"},
                                       {"cnn.portal", "Portal CNN", "Portal Desk", "Portal Talk"}}),
                           200, "application/xml"));

    FakeStalkerPortal portal;
    portal.onAction("get_genres", QByteArray(R"({"js":[{"id":"*","title":"All"},{"id":1,"title":"News"}]})"));
    // Links naming the portal's own loopback host take the portal's host
    // without a port: the clip is addressed by another spelling of loopback.
    const QByteArray clip = "http://127.1:" + QByteArray::number(media.server.port()) + "/one/index.m3u8";
    portal.onAction("get_all_channels",
                    QByteArray(R"({"js":{"data":[
        {"id":"10","name":"Portal BBC","cmd":"ffmpeg )" +
                               clip + R"(","tv_genre_id":"1","xmltv_id":"bbc.portal"},
        {"id":"11","name":"Portal CNN","cmd":"ffmpeg )" +
                               clip + R"(","tv_genre_id":"1","xmltv_id":"cnn.portal"}]}})"));
    portal.onAction("get_categories", QByteArray(R"({"js":[{"id":"5","title":"Films"}]})"));
    portal.onAction("create_link", [clip](const RecordedRequest &) {
        return FakeResponse::json(R"({"js":{"cmd":"ffmpeg )" + clip + R"("}})");
    });

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_NO_FATAL_FAILURE(openTheFormFor(p, "stalker"));
    ASSERT_TRUE(p.typeInto("nameField", "Loopback Portal")) << p.dump();
    ASSERT_TRUE(p.typeInto("serverField:input", portal.portalUrl())) << p.dump();
    ASSERT_TRUE(p.typeInto("usernameField:input", "00:1A:79:00:00:42")) << p.dump();
    // The guide: an address, chosen in the guide drop-down.
    ASSERT_TRUE(p.click("liveEpgSourceDropdown")) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Down", "Return"}));
    ASSERT_TRUE(p.typeInto("epgField:input", media.server.url("/guide/portal.xml"))) << p.dump();
    keepGrab(p, "stalker-form-1280");
    ASSERT_NO_FATAL_FAILURE(saveTheForm(p));
    ASSERT_NO_FATAL_FAILURE(openTheChannels(p));

    QList<ChannelRow> rows;
    ASSERT_TRUE(waitForRows(p, {{"Portal BBC", "Portal Morning"}, {"Portal CNN", "Portal Desk"}}, &rows))
        << p.dump();
    EXPECT_FALSE(portal.requestsFor("handshake").isEmpty());
    EXPECT_FALSE(portal.requestsFor("get_profile").isEmpty());
    ASSERT_NO_FATAL_FAILURE(playAndSeeThePicture(p, rows[0].row, "Portal BBC"));
    EXPECT_FALSE(portal.requestsFor("create_link").isEmpty()) << "the play address came from the portal";
    EXPECT_TRUE(p.running()) << "the program ended";
}

// A new user's playlist of 41 000 channels: from the last keystroke of a
// search on the live TV screen to its filtered rows on screen takes less than
// 300 ms, the 140 ms pause after typing included (the middle of five tries,
// each timed from the X server's stamp of the key to the frame on screen).
TEST(Program, SearchOnALargePlaylistShowsItsRowsSoonAfterTheLastKeystroke) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    constexpr int kChannels = 41'000;
    FakeHttpServer server;
    server.route("GET", "/lists/large.m3u",
                 FakeResponse::text(largePlaylist(kChannels), 200, "audio/x-mpegurl"));

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_NO_FATAL_FAILURE(openTheFormFor(p, "m3u"));
    ASSERT_TRUE(p.typeInto("nameField", "Large List")) << p.dump();
    ASSERT_TRUE(p.typeInto("playlistField:input", server.url("/lists/large.m3u"))) << p.dump();
    ASSERT_NO_FATAL_FAILURE(saveTheForm(p));
    ASSERT_NO_FATAL_FAILURE(openTheChannels(p));
    // The whole list in playlist order, once the sync has ended.
    ASSERT_TRUE(p.click("filterChip:", [](const QJsonObject &i) { return textsOf(i).contains("All"); }))
        << p.dump();
    ASSERT_TRUE(firstRowShows(p, "News 0")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("tvSyncStrip");
        const QList<QJsonObject> items = s ? itemsOf(*s) : QList<QJsonObject>{};
        return !items.isEmpty() && !items.first().value("visible").toBool();
    })) << p.dump();

    struct Try {
        QString typed;
        QString last;
    };
    const QList<Try> tries{
        {"Sport 512", "3"}, {"News 407", "1"}, {"Kids 295", "0"}, {"Music 188", "8"}, {"Docs 330", "3"}};
    QList<qint64> latencies;
    QStringList report;
    for (const Try &t : tries) {
        // The search but its last key, and its list on screen.
        QJsonObject field;
        ASSERT_TRUE(p.waitForItem("toolbarSearch", named("toolbarSearch"), &field)) << p.dump();
        ASSERT_TRUE(p.input().click(field));
        ASSERT_TRUE(p.input().run({"key", "ctrl+a"}));
        ASSERT_TRUE(p.input().type(t.typed));
        ASSERT_TRUE(firstRowShows(p, t.typed)) << p.dump();
        keepGrab(p, "large-search-1280");

        const QString wanted = t.typed + t.last;
        const auto armed = p.probe().ask({{"ask", "watch"}, {"items", "tvChannelRow:0"}, {"text", wanted}});
        ASSERT_TRUE(armed && armed->value("armed").toBool()) << p.dump();
        const qint64 sent = monotonicNowMs();
        ASSERT_TRUE(p.input().run({"key", t.last}));
        QJsonObject watched;
        ASSERT_TRUE(pollUntil([&] {
            const auto w = p.probe().ask({{"ask", "watched"}});
            if (w)
                watched = *w;
            return w && w->value("seen").toBool();
        })) << wanted.toStdString()
            << "\n"
            << p.dump();
        // From the moment the X server took the key; the start of xdotool
        // before it is the test's own cost.
        const qint64 shown = qint64(watched.value("shownMs").toDouble());
        const qint64 struck = qint64(watched.value("keyStruckMs").toDouble(double(sent)));
        EXPECT_GE(struck, sent - 5) << "the key's time stamp is from before it was sent";
        latencies << shown - struck;
        report << QStringLiteral(
                      "%1: %2 ms (%3 ms after xdotool started, the program took the key after %4 ms)")
                      .arg(wanted)
                      .arg(shown - struck)
                      .arg(shown - sent)
                      .arg(qint64(watched.value("keyMs").toDouble()) - struck);
        ASSERT_TRUE(firstRowShows(p, wanted)) << p.dump();
    }
    std::sort(latencies.begin(), latencies.end());
    const qint64 middle = latencies[latencies.size() / 2];
    std::cout << "keystroke to filtered rows, " << kChannels << " channels:\n  "
              << report.join("\n  ").toStdString() << std::endl;
    EXPECT_LT(middle, 300) << report.join("\n").toStdString();
    EXPECT_TRUE(p.running()) << "the program ended";
}

// What the sqlite3 program finds in the first file of that name under `home`.
static QString sqliteUnder(const TempDir &home, const QString &fileName, const QString &query) {
    QDirIterator it(home.path(), {fileName}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return QStringLiteral("<no %1>").arg(fileName);
    QProcess tool;
    tool.start(findProgram(QStringLiteral("sqlite3")), {it.next(), query});
    if (!tool.waitForFinished(20'000) || tool.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(tool.readAllStandardError()));
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// A playlist of `channels` live channels and `films` films, every title
// ending in " v<version>".
static QByteArray versionedPlaylist(int channels, int films, int version) {
    const QByteArray v = " v" + QByteArray::number(version);
    QByteArray out = "#EXTM3U\n";
    out.reserve(qsizetype(channels + films) * 100);
    for (int i = 0; i < channels; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "#EXTINF:-1 tvg-id=\"ch" + n + "\" group-title=\"Group " + QByteArray::number(i % 50) +
               "\",Channel " + n + v + "\nhttp://127.0.0.1:9/live/" + n + ".ts\n";
    }
    for (int i = 0; i < films; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "#EXTINF:7200 group-title=\"Films " + QByteArray::number(i % 20) + "\",Film " + n + v +
               "\nhttp://127.0.0.1:9/movie/" + n + ".mp4\n";
    }
    return out;
}

// "<live versions>|<live rows>/<film versions>|<film rows>" of the stored
// channels and films, read in one go from both databases ("1|200/1|100":
// all of version 1).
static QString storedVersions(const TempDir &home) {
    QString live;
    QString vod;
    for (QDirIterator it(home.path(), {"live_channels.db", "vod_catalog.db"}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        (path.endsWith(u"live_channels.db") ? live : vod) = path;
    }
    if (live.isEmpty() || vod.isEmpty())
        return QStringLiteral("<no databases>");
    const auto versions = [](const QString &table) {
        return QStringLiteral(
                   "ifnull((SELECT group_concat(v) FROM (SELECT DISTINCT substr(title, instr(title, ' v') "
                   "+ 2) AS v FROM %1 ORDER BY 1)), '-') || '|' || (SELECT COUNT(*) FROM %1)")
            .arg(table);
    };
    const QString query =
        QStringLiteral("ATTACH '%1' AS l; SELECT %2 || '/' || %3;")
            .arg(live, versions(QStringLiteral("l.live_channels")), versions(QStringLiteral("vod_items")));
    QProcess tool;
    tool.start(findProgram(QStringLiteral("sqlite3")), {"-cmd", ".timeout 5000", vod, query});
    if (!tool.waitForFinished(20'000) || tool.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed: %1>").arg(QString::fromUtf8(tool.readAllStandardError()));
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Whether the stored preferences still mark a sync as unfinished.
static bool unfinishedSyncMarked(const TempDir &home) {
    for (QDirIterator it(home.path(), {"preferences.json"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            return true;
        const QJsonObject prefs = QJsonDocument::fromJson(file.readAll()).object();
        for (auto entry = prefs.constBegin(); entry != prefs.constEnd(); ++entry)
            if (entry.key().endsWith(u"unfinished_playlist_syncs") && !entry.value().toArray().isEmpty())
                return true;
    }
    return false;
}

// The steps of a playlist sync the program's output names, in their usual order.
enum SyncStep {
    kSyncStarted,
    kFilmsOpen,
    kChannelsBegun,
    kFilmsWritten,
    kChannelsWritten,
    kSyncDone,
    kSyncSteps
};
using SyncMoments = std::array<qint64, kSyncSteps>;

const char *const kSyncStepNames[kSyncSteps] = {"the sync's start",           "the films write's start",
                                                "the channels write's start", "the films' commit",
                                                "the channels' commit",       "the sync's end"};

// When (ms since the epoch, from the output's time stamps) the last sync of
// `reason` the program began reached each step; -1 for a step not reached.
// An empty reason takes the last sync of any reason.
static SyncMoments syncMoments(const QString &outputFile, const QString &reason = {}) {
    SyncMoments at;
    at.fill(-1);
    QFile file(outputFile);
    if (!file.open(QIODevice::ReadOnly))
        return at;
    const QByteArray started =
        reason.isEmpty() ? QByteArray(" type=m3u reason=") : " type=m3u reason=" + reason.toUtf8() + ' ';
    const QList<std::pair<SyncStep, QByteArray>> marks = {
        {kFilmsOpen, "I/vod: streamed replace open source="},
        {kChannelsBegun, "I/source: playlist channels write start id="},
        {kFilmsWritten, "I/vod: streamed replace done source="},
        {kChannelsWritten, "I/live: replaceSource packed "},
        {kSyncDone, "I/source: sync end id="},
    };
    for (const QByteArray &line : file.readAll().split('\n')) {
        const auto stamp = [&] {
            return QDateTime::fromString(QString::fromLatin1(line.left(24)), Qt::ISODateWithMs)
                .toMSecsSinceEpoch();
        };
        if (line.contains("I/source: sync start id=") && line.contains(started)) {
            at.fill(-1);
            at[kSyncStarted] = stamp();
            continue;
        }
        if (at[kSyncStarted] < 0)
            continue;
        for (const auto &[step, mark] : marks)
            if (at[step] < 0 && line.contains(mark))
                at[step] = stamp();
    }
    return at;
}

// How many lines of the program's output hold `text`.
static int linesWith(const QString &outputFile, const QByteArray &text) {
    QFile file(outputFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        count += line.contains(text) ? 1 : 0;
    return count;
}

// When a kill falls: a step of the sync to wait for, then a time after it
// (within the phase up to the next step, as the timed sync took it).
struct KillMoment {
    int step = kSyncStarted;
    qint64 afterMs = 0;
};

// `rounds` kills spread evenly over the length of the timed sync `timed`
// (from its start to its end), each after the step that begins the phase it
// falls in, and at least one in each phase while there are kills enough.
static QList<KillMoment> spreadKills(const SyncMoments &timed, int rounds) {
    const qint64 length = timed[kSyncDone] - timed[kSyncStarted];
    const auto phaseOf = [&](qint64 at) {
        int step = kSyncStarted;
        for (int next = kSyncStarted + 1; next < kSyncDone; ++next)
            if (timed[next] - timed[kSyncStarted] <= at && timed[next] >= timed[step])
                step = next;
        return step;
    };
    const auto phaseEnd = [&](int step) {
        qint64 end = timed[kSyncDone];
        for (int next = kSyncStarted + 1; next <= kSyncDone; ++next)
            if (timed[next] > timed[step] && timed[next] < end)
                end = timed[next];
        return end;
    };
    QList<KillMoment> kills;
    QList<int> inPhase(kSyncSteps, 0);
    for (int round = 1; round <= rounds; ++round) {
        const qint64 at = length * (2 * round - 1) / (2 * rounds);
        const int step = phaseOf(at);
        kills << KillMoment{step, std::max<qint64>(0, at - (timed[step] - timed[kSyncStarted]))};
        ++inPhase[step];
    }
    // A phase shorter than the gap between two kills still gets one, taken
    // from the fullest phase.
    for (int step = kSyncStarted; step < kSyncDone && rounds >= kSyncDone; ++step) {
        if (inPhase[step] > 0 || phaseEnd(step) <= timed[step])
            continue;
        const int fullest = int(std::max_element(inPhase.begin(), inPhase.end()) - inPhase.begin());
        for (qsizetype i = kills.size() - 1; i >= 0; --i) {
            if (kills[i].step != fullest)
                continue;
            kills[i] = KillMoment{step, (phaseEnd(step) - timed[step]) / 2};
            --inPhase[fullest];
            ++inPhase[step];
            break;
        }
    }
    std::sort(kills.begin(), kills.end(), [&](const KillMoment &a, const KillMoment &b) {
        return timed[a.step] + a.afterMs < timed[b.step] + b.afterMs;
    });
    return kills;
}

// Where in the sync a kill fell, from the stores as the kill left them (the
// commits) and the program's output until then (the writes begun).
static QString whereTheKillFell(const SyncMoments &reached, const QString &atKill, const QString &before,
                                const QString &after, bool marked) {
    const QStringList stores = atKill.split(u'/');
    const QStringList old = before.split(u'/');
    const QStringList fresh = after.split(u'/');
    if (stores.size() != 2)
        return QStringLiteral("with the stores unreadable");
    const bool channelsNew = stores[0] == fresh[0];
    const bool filmsNew = stores[1] == fresh[1];
    if ((!channelsNew && stores[0] != old[0]) || (!filmsNew && stores[1] != old[1]))
        return QStringLiteral("with a store of mixed versions");
    if (channelsNew && filmsNew)
        return reached[kSyncDone] >= 0 ? QStringLiteral("after the sync's end")
               : marked                ? QStringLiteral("after both writes, the source still marked")
                                       : QStringLiteral("after both writes");
    if (filmsNew)
        return QStringLiteral("between the writes: films committed, channels being written");
    if (channelsNew)
        return QStringLiteral("between the writes: channels committed, films being written");
    if (reached[kChannelsBegun] >= 0)
        return QStringLiteral("during both writes, neither committed");
    if (reached[kFilmsOpen] >= 0)
        return QStringLiteral("during the films write, the playlist being read");
    return marked ? QStringLiteral("before the first write, the source marked")
                  : QStringLiteral("before the first write, the playlist being fetched");
}

static int fromEnvironment(const char *name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The peak and the present resident memory of process `pid`, in MB.
static std::pair<double, double> residentMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    double peak = 0;
    double now = 0;
    if (!status.open(QIODevice::ReadOnly))
        return {peak, now};
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "VmHWM:")
            peak = parts[1].toDouble() / 1024.0;
        else if (parts.size() >= 2 && parts[0] == "VmRSS:")
            now = parts[1].toDouble() / 1024.0;
    }
    return {peak, now};
}

// Asks the program's probe for its swapped-frame count every few
// milliseconds, on a thread and a connection of its own. The probe answers
// on the UI loop, so the longest wait for an answer is the longest turn of
// that loop.
class ProbeLoopWatch {
public:
    explicit ProbeLoopWatch(QString socketPath)
        : m_thread([this, path = std::move(socketPath)] { run(path); }) {}
    ~ProbeLoopWatch() {
        m_stop = true;
        m_thread.join();
    }
    ProbeLoopWatch(const ProbeLoopWatch &) = delete;
    ProbeLoopWatch &operator=(const ProbeLoopWatch &) = delete;

    // The longest wait for an answer to an ask sent in [fromMs, toMs], and
    // when that ask was sent.
    std::pair<qint64, qint64> longestMs(qint64 fromMs, qint64 toMs) const {
        const std::lock_guard<std::mutex> held(m_lock);
        std::pair<qint64, qint64> longest{0, fromMs};
        for (const Sample &s : m_samples)
            if (s.sentMs >= fromMs && s.sentMs <= toMs && s.answeredMs - s.sentMs > longest.first)
                longest = {s.answeredMs - s.sentMs, s.sentMs};
        return longest;
    }
    // The frames swapped between the first answers after `fromMs` and `toMs`,
    // or -1 before an answer after `toMs` came.
    double framesBetween(qint64 fromMs, qint64 toMs) const {
        const std::lock_guard<std::mutex> held(m_lock);
        const auto after = [&](qint64 at) {
            return std::find_if(m_samples.begin(), m_samples.end(),
                                [at](const Sample &s) { return s.sentMs >= at; });
        };
        const auto from = after(fromMs);
        const auto to = after(toMs);
        return from == m_samples.end() || to == m_samples.end() ? -1 : to->frames - from->frames;
    }
    qint64 lastAnsweredMs() const {
        const std::lock_guard<std::mutex> held(m_lock);
        return m_samples.empty() ? 0 : m_samples.back().answeredMs;
    }

private:
    struct Sample {
        qint64 sentMs = 0;
        qint64 answeredMs = 0;
        double frames = 0;
    };
    void run(const QString &path) {
        ProgramProbe probe(path);
        while (!m_stop) {
            const qint64 sent = monotonicNowMs();
            const std::optional<QJsonObject> answer = probe.ask({{"ask", "frames"}});
            const qint64 answered = monotonicNowMs();
            if (answer && answer->contains("frames")) {
                const std::lock_guard<std::mutex> held(m_lock);
                m_samples.push_back({sent, answered, answer->value("frames").toDouble()});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(answer ? 4 : 50));
        }
    }
    mutable std::mutex m_lock;
    std::vector<Sample> m_samples;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A generated playlist of 300 000 entries (KIVO_LARGE_PLAYLIST_ENTRIES), three
// in five live channels and the rest films, served on loopback and added
// through the form: its channels show in playlist order. Reported: the time
// from Save to the shell and to the first rows, and the program's peak and
// final resident memory (bench/source_sync/large_playlist_program.sh runs it
// against a Release build).
TEST(Program, AThreeHundredThousandEntryPlaylistAddedThroughTheFormShowsItsChannels) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    const int entries = fromEnvironment("KIVO_LARGE_PLAYLIST_ENTRIES", 300'000);
    QByteArray playlist = "#EXTM3U\n";
    playlist.reserve(qsizetype(entries) * 110);
    int lastLive = -1;
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i % 5 < 2) {
            playlist += "#EXTINF:5400 group-title=\"Films\",Film " + n + " (" + QByteArray::number(1970 + i % 50) +
                        ")\nhttp://127.0.0.1:9/movie/" + n + ".mkv\n";
        } else {
            playlist += "#EXTINF:-1 tvg-id=\"ch" + n + "\" group-title=\"Group " + QByteArray::number(i % 50) +
                        "\",Channel " + n + "\nhttp://127.0.0.1:9/live/" + n + ".ts\n";
            lastLive = i;
        }
    }
    FakeHttpServer server;
    server.route("GET", "/lists/huge.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    const qsizetype playlistBytes = playlist.size();
    playlist = QByteArray();

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_NO_FATAL_FAILURE(openTheFormFor(p, "m3u"));
    ProbeLoopWatch loop(QDir(home.filePath("probe")).filePath("probe.socket"));
    ASSERT_TRUE(p.typeInto("nameField", "Huge List")) << p.dump();
    ASSERT_TRUE(p.typeInto("playlistField:input", server.url("/lists/huge.m3u"))) << p.dump();
    const double before = residentMb(p.programPid()).second;
    const qint64 saved = monotonicNowMs();
    // The wall time of Save, to line the steps of the program's output up with it.
    const QDateTime savedAt = QDateTime::currentDateTimeUtc();
    ASSERT_NO_FATAL_FAILURE(saveTheForm(p));
    const qint64 shell = monotonicNowMs();
    ASSERT_NO_FATAL_FAILURE(openTheChannels(p));
    ASSERT_TRUE(p.click("filterChip:", [](const QJsonObject &i) { return textsOf(i).contains("All"); }))
        << p.dump();
    ASSERT_TRUE(pollUntil([&] { return firstRowShows(p, "Channel 2"); }, 300'000)) << p.dump();
    const qint64 firstRows = monotonicNowMs();
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto s = p.stateOf("tvSyncStrip");
            const QList<QJsonObject> items = s ? itemsOf(*s) : QList<QJsonObject>{};
            return !items.isEmpty() && !items.first().value("visible").toBool();
        },
        300'000))
        << p.dump();
    const qint64 synced = monotonicNowMs();
    const auto [peak, now] = residentMb(p.programPid());
    // A second after the sync for the rows to settle, then two of stillness.
    const qint64 stillFrom = synced + 1'000;
    const qint64 stillTo = stillFrom + 2'000;
    ASSERT_TRUE(pollUntil([&] { return loop.lastAnsweredMs() > stillTo; }, 60'000));
    const auto [longestSync, longestSyncAt] = loop.longestMs(shell, firstRows);
    const auto [longestEnd, longestEndAt] = loop.longestMs(firstRows - 3'000, stillFrom);
    const double stillFrames = loop.framesBetween(stillFrom, stillTo);
    const double syncFrames = loop.framesBetween(saved, synced);
    keepGrab(p, "huge-playlist-1280");
    EXPECT_EQ(sqliteUnder(home, QStringLiteral("live_channels.db"),
                          QStringLiteral("SELECT COUNT(*), MAX(title = 'Channel %1') FROM live_channels;").arg(lastLive)),
              QStringLiteral("%1|1").arg(entries - (entries / 5 * 2 + std::min(entries % 5, 2))));
    std::cout << "playlist of " << entries << " entries (" << playlistBytes / 1e6 << " MB): Save to the shell "
              << shell - saved << " ms, to the first rows " << firstRows - saved << " ms, to the end of the sync "
              << synced - saved << " ms; peak resident " << peak << " MB, " << before << " MB before it and " << now
              << " MB after it; longest UI turn "
              << longestSync << " ms during the sync (at " << longestSyncAt - saved << " ms), " << longestEnd
              << " ms as it ends and the rows build (at " << longestEndAt - saved << " ms); " << stillFrames
              << " frames swapped in the 2 s of stillness after it (" << syncFrames << " during the sync); Save at "
              << savedAt.toString(Qt::ISODateWithMs).toStdString() << std::endl;
    // The steps of the sync from the program's output, in ms after Save.
    const SyncMoments steps = syncMoments(p.outputFile());
    std::cout << "after Save (ms):";
    for (int step = kSyncStarted; step < kSyncSteps; ++step)
        std::cout << ' ' << kSyncStepNames[step] << ' '
                  << (steps[step] < 0 ? -1 : steps[step] - savedAt.toMSecsSinceEpoch()) << ';';
    std::cout << " the first rows " << firstRows - saved << std::endl;
    EXPECT_TRUE(p.running()) << "the program ended";
}

// The program is killed while a playlist sync writes its channels and films
// (by default once, when one store holds the new version and the other the
// old one). At the next start every source is one version, or its sync runs
// again and leaves it at one. KIVO_PLAYLIST_KILLS, KIVO_PLAYLIST_CHANNELS and
// KIVO_PLAYLIST_FILMS set the rounds and the size (bench/sync/playlist_kills.sh);
// with more than one round the kills are spread over the length of a timed
// sync, each one after the step of the sync it is meant to follow. Every kill
// is reported with where it fell and the versions at the kill and after the
// next start.
TEST(Program, APlaylistSyncKilledWhileItWritesIsOneVersionAtTheNextStart) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("sqlite3");
    const int channels = fromEnvironment("KIVO_PLAYLIST_CHANNELS", 40'000);
    const int films = fromEnvironment("KIVO_PLAYLIST_FILMS", 20'000);
    const int rounds = fromEnvironment("KIVO_PLAYLIST_KILLS", 1);
    constexpr int kSyncMs = 600'000;
    FakeHttpServer server;
    const auto serve = [&](int version) {
        server.route("GET", "/lists/versions.m3u",
                     FakeResponse::text(versionedPlaylist(channels, films, version), 200, "audio/x-mpegurl"));
    };
    const auto whole = [&](int version) {
        return QStringLiteral("%1|%2/%1|%3").arg(version).arg(channels).arg(films);
    };
    serve(1);

    TempDir home;
    auto p = std::make_unique<DrivenProgram>(home);
    QString why;
    if (!p->startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p->launch());
    ASSERT_NO_FATAL_FAILURE(openTheFormFor(*p, "m3u"));
    ASSERT_TRUE(p->typeInto("nameField", "Versions")) << p->dump();
    ASSERT_TRUE(p->typeInto("playlistField:input", server.url("/lists/versions.m3u"))) << p->dump();
    QElapsedTimer firstSync;
    firstSync.start();
    ASSERT_NO_FATAL_FAILURE(saveTheForm(*p));
    ASSERT_TRUE(
        pollUntil([&] { return storedVersions(home) == whole(1) && !unfinishedSyncMarked(home); }, kSyncMs))
        << storedVersions(home).toStdString() << p->dump();
    qint64 syncMs = firstSync.elapsed();
    int version = 1;
    const QString manual = QStringLiteral("manual");
    // Sync from the source's menu once no other sync of it runs; returns
    // once the program's output shows the manual sync started.
    const auto syncFromTheSourcesScreen = [&] {
        ASSERT_TRUE(p->waitForWindow()) << p->dump();
        const auto shown = p->stateOf(QStringLiteral("-"));
        if (!shown || !shown->value("route").toString().startsWith(u"/sources")) {
            ASSERT_TRUE(p->click("railLink:/sources")) << p->dump();
        }
        ASSERT_TRUE(p->waitForRoute("/sources")) << p->dump();
        const QByteArray startLine = "I/source: sync start id=";
        const QByteArray skipLine = "sync skip already-running id=";
        ASSERT_TRUE(pollUntil(
            [&] {
                const SyncMoments any = syncMoments(p->outputFile());
                return any[kSyncStarted] < 0 || any[kSyncDone] >= 0;
            },
            kSyncMs))
            << "a sync still runs\n"
            << p->dump();
        const int starts = linesWith(p->outputFile(), startLine);
        const int skips = linesWith(p->outputFile(), skipLine);
        ASSERT_TRUE(p->click("sourceMenuButton")) << p->dump();
        ASSERT_TRUE(p->click("sourceMenuSync")) << p->dump();
        ASSERT_TRUE(pollUntil([&] {
            return linesWith(p->outputFile(), startLine) > starts ||
                   linesWith(p->outputFile(), skipLine) > skips;
        })) << p->dump();
        ASSERT_GE(syncMoments(p->outputFile(), manual)[kSyncStarted], 0) << "the sync was refused\n"
                                                                         << p->dump();
    };
    QList<KillMoment> kills;
    SyncMoments timed;
    timed.fill(-1);
    if (rounds > 1) {
        // A timed sync of the stored source gives the steps the kills follow.
        serve(version + 1);
        ASSERT_NO_FATAL_FAILURE(syncFromTheSourcesScreen());
        ASSERT_TRUE(pollUntil(
            [&] { return storedVersions(home) == whole(version + 1) && !unfinishedSyncMarked(home); },
            kSyncMs))
            << storedVersions(home).toStdString() << p->dump();
        ASSERT_TRUE(pollUntil([&] { return syncMoments(p->outputFile(), manual)[kSyncDone] >= 0; }, kSyncMs))
            << p->dump();
        timed = syncMoments(p->outputFile(), manual);
        for (int step = kSyncStarted; step < kSyncSteps; ++step)
            ASSERT_GE(timed[step], 0) << kSyncStepNames[step] << " is not in the output\n" << p->dump();
        syncMs = timed[kSyncDone] - timed[kSyncStarted];
        kills = spreadKills(timed, rounds);
        ++version;
    }

    int mixedAtKill = 0;
    int oneVersion = 0;
    int resumed = 0;
    QStringList report;
    for (int round = 1; round <= rounds; ++round) {
        serve(version + 1);
        ASSERT_NO_FATAL_FAILURE(syncFromTheSourcesScreen());
        const QString before = whole(version);
        const QString after = whole(version + 1);
        if (rounds == 1) {
            // Until one store has moved on (read as often as sqlite3 allows).
            QElapsedTimer clicked;
            clicked.start();
            while (storedVersions(home) == before)
                ASSERT_LT(clicked.elapsed(), kSyncMs) << p->dump();
        } else {
            // The time it is given after the step it follows.
            const KillMoment kill = kills[round - 1];
            SyncMoments reached;
            ASSERT_TRUE(pollUntil(
                [&] {
                    reached = syncMoments(p->outputFile(), manual);
                    return reached[kill.step] >= 0 || reached[kSyncDone] >= 0;
                },
                kSyncMs))
                << kSyncStepNames[kill.step] << " never came\n"
                << p->dump();
            const qint64 killAt = std::max(reached[kill.step], reached[kSyncStarted]) + kill.afterMs;
            while (QDateTime::currentMSecsSinceEpoch() < killAt)
                QThread::msleep(5);
        }
        const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(p->killAbruptly());
        const SyncMoments reached = syncMoments(p->outputFile(), manual);
        const QString atKill = storedVersions(home);
        const bool markedAtKill = unfinishedSyncMarked(home);
        const bool mixed = atKill != before && atKill != after;
        mixedAtKill += mixed ? 1 : 0;
        const QString where = whereTheKillFell(reached, atKill, before, after, markedAtKill);

        // A new X server too: one whose client was killed may no longer let
        // the next one in.
        p = std::make_unique<DrivenProgram>(home);
        ASSERT_TRUE(p->startDisplay(&why)) << why.toStdString();
        ASSERT_TRUE(p->launch());
        ASSERT_TRUE(p->waitForWindow()) << p->dump();
        QString settled;
        const bool one = pollUntil(
            [&] {
                settled = storedVersions(home);
                return (settled == before || settled == after) && !unfinishedSyncMarked(home);
            },
            kSyncMs);
        oneVersion += one ? 1 : 0;
        const bool resumedSync =
            syncMoments(p->outputFile(), QStringLiteral("resume-unfinished"))[kSyncStarted] >= 0;
        resumed += resumedSync ? 1 : 0;
        report << QStringLiteral(
                      "kill %1 at %2 ms of the sync, %3: at the kill %4%5, after the next start %6%7")
                      .arg(round)
                      .arg(killedAt - reached[kSyncStarted])
                      .arg(where, atKill, markedAtKill ? QStringLiteral(" (marked unfinished)") : QString(),
                           settled, resumedSync ? QStringLiteral(" (synced again)") : QString());
        EXPECT_TRUE(one) << report.last().toStdString() << "\n" << p->dump();
        if (!one)
            break;
        // A store of the new version at the kill: the next start brought the other one up to it.
        if (atKill.contains(QStringLiteral("%1|").arg(version + 1))) {
            EXPECT_EQ(settled, after) << report.last().toStdString();
        }
        if (settled == after)
            ++version;
    }
    QStringList steps;
    for (int step = kSyncStarted + 1; step < kSyncSteps && timed[kSyncStarted] >= 0; ++step)
        steps << QStringLiteral("%1 at %2 ms")
                     .arg(QString::fromLatin1(kSyncStepNames[step]))
                     .arg(timed[step] - timed[kSyncStarted]);
    std::cout << "playlist of " << channels << " channels and " << films << " films, sync " << syncMs << " ms"
              << (steps.isEmpty() ? QString() : QStringLiteral(" (") + steps.join(u", ") + u')').toStdString()
              << "; " << rounds << " kills, " << mixedAtKill << " with the stores at two versions, "
              << resumed << " synced again at the next start, " << oneVersion << " of " << rounds
              << " at one version after the next start:\n  " << report.join("\n  ").toStdString()
              << std::endl;
    EXPECT_EQ(oneVersion, rounds);
    EXPECT_TRUE(p->running()) << "the program ended";
}

// A playlist added and synced, then removed from the sources screen with its
// menu and the confirmation: the screen shows no source and the live
// database keeps none of its channels.
TEST(Program, ASourceRemovedFromTheSourcesScreenLeavesNoChannelBehind) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("sqlite3");
    FakeHttpServer server;
    const QByteArray playlist = "#EXTM3U\n"
                                "#EXTINF:-1 group-title=\"Loopback\",Removal One\nhttp://127.0.0.1:9/one.ts\n"
                                "#EXTINF:-1 group-title=\"Loopback\",Removal Two\nhttp://127.0.0.1:9/two.ts\n";
    server.route("GET", "/lists/removal.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_NO_FATAL_FAILURE(openTheFormFor(p, "m3u"));
    ASSERT_TRUE(p.typeInto("nameField", "Removal List")) << p.dump();
    ASSERT_TRUE(p.typeInto("playlistField:input", server.url("/lists/removal.m3u"))) << p.dump();
    ASSERT_NO_FATAL_FAILURE(saveTheForm(p));
    ASSERT_NO_FATAL_FAILURE(openTheChannels(p));
    QList<ChannelRow> rows;
    ASSERT_TRUE(waitForRows(p, {{"Removal One", ""}, {"Removal Two", ""}}, &rows)) << p.dump();
    const QString count = QStringLiteral("SELECT COUNT(*) FROM live_channels;");
    ASSERT_TRUE(pollUntil([&] { return sqliteUnder(home, "live_channels.db", count) == u"2"; }))
        << sqliteUnder(home, "live_channels.db", count).toStdString();

    ASSERT_TRUE(p.click("railLink:/sources")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/sources")) << p.dump();
    ASSERT_TRUE(p.waitForItem("sourceCard:", [](const QJsonObject &i) { return textsOf(i).contains("Removal List"); }))
        << p.dump();
    keepGrab(p, "sources-before-remove-1280");
    ASSERT_TRUE(p.click("sourceMenuButton")) << p.dump();
    ASSERT_TRUE(p.click("sourceMenuRemove")) << p.dump();
    ASSERT_TRUE(p.waitForItem("sourceDialogConfirm", named("sourceDialogConfirm"))) << p.dump();
    keepGrab(p, "sources-remove-dialog-1280");
    ASSERT_TRUE(p.click("sourceDialogConfirm")) << p.dump();
    ASSERT_TRUE(p.waitForItem("noSourcesYet", named("noSourcesYet"))) << p.dump();
    keepGrab(p, "sources-after-remove-1280");
    EXPECT_TRUE(pollUntil([&] { return sqliteUnder(home, "live_channels.db", count) == u"0"; }))
        << sqliteUnder(home, "live_channels.db", count).toStdString();

    // The empty screen in a full HD window.
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1920, 1080));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && s->value("window").toObject().value("width").toInt() == 1920;
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("noSourcesYet", named("noSourcesYet"))) << p.dump();
    keepGrab(p, "sources-after-remove-1920");
    EXPECT_TRUE(p.running()) << "the program ended";
}

// A panel's films and series come after its live channels: Sync on the
// sources screen fetches its whole on-demand catalogue into the library.
TEST(Program, SyncOnTheSourcesScreenBringsAPanelsFilmsAndSeries) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("sqlite3");
    const QString password = QStringLiteral("panelsecret78");
    FakeXtreamPanel panel(QStringLiteral("viewer"), password);
    panel.onAction("get_live_categories", R"([{"category_id":"1","category_name":"News"}])");
    panel.onAction("get_live_streams", R"([{"num":1,"name":"Panel One","stream_type":"live","stream_id":501,
        "category_id":"1","container_extension":"m3u8"}])");
    panel.onAction("get_vod_categories", R"([{"category_id":"3","category_name":"Films"}])");
    panel.onAction("get_vod_streams", R"([
        {"num":1,"name":"Panel Film","stream_type":"movie","stream_id":701,"category_id":"3","container_extension":"mp4"},
        {"num":2,"name":"Other Film","stream_type":"movie","stream_id":702,"category_id":"3","container_extension":"mp4"}])");
    panel.onAction("get_series_categories", R"([{"category_id":"4","category_name":"Shows"}])");
    panel.onAction("get_series", R"([{"num":1,"name":"Panel Show","series_id":801,"category_id":"4"}])");

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_NO_FATAL_FAILURE(openTheFormFor(p, "xtream"));
    ASSERT_TRUE(p.typeInto("nameField", "Film Panel")) << p.dump();
    ASSERT_TRUE(p.typeInto("serverField:input", panel.base())) << p.dump();
    ASSERT_TRUE(p.typeInto("usernameField:input", "viewer")) << p.dump();
    ASSERT_TRUE(p.typeInto("passwordField:input", password)) << p.dump();
    ASSERT_NO_FATAL_FAILURE(saveTheForm(p));
    ASSERT_NO_FATAL_FAILURE(openTheChannels(p));
    QList<ChannelRow> rows;
    ASSERT_TRUE(waitForRows(p, {{"Panel One", ""}}, &rows)) << p.dump();

    ASSERT_TRUE(p.click("railLink:/sources")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/sources")) << p.dump();
    ASSERT_TRUE(p.waitForItem("sourceCard:", [](const QJsonObject &i) { return textsOf(i).contains("Film Panel"); }))
        << p.dump();
    const qsizetype dumpsBefore = panel.requestsFor("get_vod_streams").size();
    ASSERT_TRUE(p.click("sourceMenuButton")) << p.dump();
    ASSERT_TRUE(p.click("sourceMenuSync")) << p.dump();
    keepGrab(p, "sources-vod-sync-1280");

    // The worker writes the panel's films and series; the count the library
    // keeps is the database's.
    const QString count = QStringLiteral("SELECT COUNT(*) FROM vod_items;");
    EXPECT_TRUE(pollUntil([&] { return sqliteUnder(home, "vod_catalog.db", count) == u"3"; }, 60'000))
        << sqliteUnder(home, "vod_catalog.db", count).toStdString() << p.dump();
    EXPECT_GT(panel.requestsFor("get_vod_streams").size(), dumpsBefore);
    const QString stored = QStringLiteral("SELECT value FROM vod_meta WHERE key = 'item_count';");
    EXPECT_TRUE(pollUntil([&] { return sqliteUnder(home, "vod_catalog.db", stored) == u"3"; }))
        << sqliteUnder(home, "vod_catalog.db", stored).toStdString();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1920, 1080));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && s->value("window").toObject().value("width").toInt() == 1920;
    })) << p.dump();
    keepGrab(p, "sources-vod-sync-1920");
    EXPECT_FALSE(p.probe().seen().contains(password.toUtf8())) << "the probe reported the panel's password";
    EXPECT_TRUE(p.running()) << "the program ended";
}

// A newcomer tries the demo from the welcome screen: the open media catalogue
// shipped with the program becomes a source whose films are in the library.
TEST(Program, TheWelcomeDemoBringsInTheOpenMediaCatalogue) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("sqlite3");
    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForItem("welcomeTryDemo", named("welcomeTryDemo"))) << p.dump();
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    keepGrab(p, "welcome-demo-1280");
    ASSERT_TRUE(p.click("welcomeTryDemo")) << p.dump();

    const QString films = QStringLiteral("SELECT COUNT(*) FROM vod_items WHERE source_id = 'demo-open-movies';");
    ASSERT_TRUE(pollUntil([&] { return sqliteUnder(home, "vod_catalog.db", films) == u"3"; }))
        << sqliteUnder(home, "vod_catalog.db", films).toStdString() << p.dump();
    ASSERT_TRUE(p.click("railLink:/sources")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/sources")) << p.dump();
    const auto demoCard = [](const QJsonObject &i) { return textsOf(i).contains("Demo — open media"); };
    ASSERT_TRUE(p.waitForItem("sourceCard:demo-open-movies", demoCard)) << p.dump();
    keepGrab(p, "sources-demo-1280");
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1920, 1080));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && s->value("window").toObject().value("width").toInt() == 1920;
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("sourceCard:demo-open-movies", demoCard)) << p.dump();
    keepGrab(p, "sources-demo-1920");
    EXPECT_TRUE(p.running()) << "the program ended";
}

// Replaces what a text field holds: a click, select all, the new text.
static bool retype(DrivenProgram &p, const QString &field, const QString &text) {
    QJsonObject item;
    return p.waitForItemInView(field, named(field), &item) && p.input().click(item) &&
           p.waitForItem(field,
                         [&](const QJsonObject &i) {
                             return i.value("name").toString() == field && i.value("activeFocus").toBool();
                         }) &&
           p.input().run({"key", "ctrl+a"}) && p.input().type(text) &&
           p.waitForItem(field, [&](const QJsonObject &i) {
               return i.value("name").toString() == field && i.value("text").toString() == text;
           });
}

// The sources screen's card whose texts include `text`.
static auto cardShowing(const QString &text) {
    return [text](const QJsonObject &i) {
        return i.value("name").toString().startsWith(u"sourceCard:") && textsOf(i).contains(text);
    };
}

// A Jellyfin server and an Emby server, each with a films library, and a
// hosted catalogue behind a token: each added through the form, synced into
// the library, and the first renamed through the source's edit form.
TEST(Program, MediaServersAndACatalogueAreAddedAndEditedThroughTheForm) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("sqlite3");
    const auto films = [](const char *prefix, int n) {
        std::vector<Json> out;
        for (int i = 0; i < n; ++i) {
            const std::string id = prefix + std::to_string(i);
            out.push_back(Json{{"Id", id}, {"Name", "Film " + id}, {"Type", "Movie"}});
        }
        return out;
    };
    FakeJellyfinServer jellyfin;
    jellyfin.setServerName(QString());
    jellyfin.setViews(Json::array({Json{{"Id", "films"}, {"Name", "Films"}, {"CollectionType", "movies"}}}));
    jellyfin.setLibraryItems(QStringLiteral("films"), films("jfx", 3));
    // One live channel, whose guide the server gives.
    jellyfin.setLiveChannels(Json::array({Json{{"Id", "jch1"}, {"Name", "Jellyfin News"}, {"Type", "TvChannel"}}}));
    const GuideTimes times;
    const auto iso = [](const QDateTime &t) { return t.toString(Qt::ISODate).toStdString(); };
    jellyfin.setPrograms(Json::array(
        {Json{{"Id", "pg1"}, {"Name", "Jellyfin Headlines"}, {"StartDate", iso(times.nowStart)}, {"EndDate", iso(times.nowEnd)}},
         Json{{"Id", "pg2"}, {"Name", "Jellyfin Weather"}, {"StartDate", iso(times.nowEnd)}, {"EndDate", iso(times.nextEnd)}}}));
    FakeJellyfinServer emby(true);
    emby.setServerName(QString());
    emby.setViews(Json::array({Json{{"Id", "films"}, {"Name", "Films"}, {"CollectionType", "movies"}}}));
    emby.setLibraryItems(QStringLiteral("films"), films("emx", 2));
    FakeCatalogServer catalog;
    Json items = Json::array();
    for (int i = 0; i < 4; ++i)
        items.push_back(Json{{"id", "catx" + std::to_string(i)},
                             {"title", "Catalogue film " + std::to_string(i)},
                             {"kind", "vod"},
                             {"url", "https://v.test/" + std::to_string(i) + ".mp4"}});
    catalog.setRoot(Json{{"name", "Loopback Films"}, {"version", 1}, {"items", items}});
    const QString token = QStringLiteral("catalogtoken31");
    catalog.requireToken(token);

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    const auto filmsOf = [&](const QString &type) {
        return sqliteUnder(home, "vod_catalog.db",
                           QStringLiteral("SELECT COUNT(*) FROM vod_items WHERE id LIKE '%%1%';").arg(type));
    };

    // Jellyfin, from the welcome screen.
    ASSERT_NO_FATAL_FAILURE(openTheFormFor(p, "jellyfin"));
    ASSERT_TRUE(p.typeInto("nameField", "Loopback Jellyfin")) << p.dump();
    ASSERT_TRUE(p.typeInto("serverField:input", jellyfin.baseUrl())) << p.dump();
    ASSERT_TRUE(p.typeInto("usernameField:input", FakeJellyfinServer::kUser)) << p.dump();
    ASSERT_TRUE(p.typeInto("passwordField:input", FakeJellyfinServer::kPassword)) << p.dump();
    keepGrab(p, "jellyfin-form-1280");
    ASSERT_NO_FATAL_FAILURE(saveTheForm(p));
    ASSERT_TRUE(pollUntil([&] { return filmsOf("jfx") == u"3"; })) << filmsOf("jfx").toStdString() << p.dump();
    // Its channel shows what is on now from the server's own guide.
    ASSERT_NO_FATAL_FAILURE(openTheChannels(p));
    QList<ChannelRow> rows;
    ASSERT_TRUE(waitForRows(p, {{"Jellyfin News", "Jellyfin Headlines"}}, &rows)) << p.dump();
    EXPECT_FALSE(jellyfin.requestsTo(QStringLiteral("/LiveTv/Programs")).isEmpty());
    keepGrab(p, "jellyfin-channels-1280");

    // Renamed through its edit form; the password left blank is kept.
    ASSERT_TRUE(p.click("railLink:/sources")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/sources")) << p.dump();
    ASSERT_TRUE(p.waitForItem("sourceCard:", cardShowing("Loopback Jellyfin"))) << p.dump();
    ASSERT_TRUE(p.click("sourceMenuButton")) << p.dump();
    ASSERT_TRUE(p.click("sourceMenuEdit")) << p.dump();
    ASSERT_TRUE(p.waitForItem("nameField", [](const QJsonObject &i) {
        return i.value("name").toString() == u"nameField" && i.value("text").toString() == u"Loopback Jellyfin";
    })) << p.dump();
    keepGrab(p, "jellyfin-edit-1280");
    const int signInsBefore = int(jellyfin.requestsTo(QStringLiteral("/Users/AuthenticateByName")).size());
    ASSERT_TRUE(retype(p, "nameField", "Attic Jellyfin")) << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();
    ASSERT_TRUE(p.waitForItem("sourceCard:", cardShowing("Attic Jellyfin"))) << p.dump();
    EXPECT_GT(int(jellyfin.requestsTo(QStringLiteral("/Users/AuthenticateByName")).size()), signInsBefore)
        << "the edit signed in with the kept password";

    // Emby and the catalogue, from the sources screen.
    ASSERT_TRUE(p.click("sourcesAdd")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:", named("typeTile:emby"))) << p.dump();
    ASSERT_TRUE(p.typeInto("nameField", "Loopback Emby")) << p.dump();
    ASSERT_TRUE(p.typeInto("serverField:input", emby.baseUrl())) << p.dump();
    ASSERT_TRUE(p.typeInto("usernameField:input", FakeJellyfinServer::kUser)) << p.dump();
    ASSERT_TRUE(p.typeInto("passwordField:input", FakeJellyfinServer::kPassword)) << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();
    ASSERT_TRUE(p.waitForItem("sourceCard:", cardShowing("Loopback Emby"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return filmsOf("emx") == u"2"; })) << filmsOf("emx").toStdString();

    ASSERT_TRUE(p.click("sourcesAdd")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:", named("typeTile:custom"))) << p.dump();
    ASSERT_TRUE(p.typeInto("catalogField:input", catalog.rootUrl())) << p.dump();
    ASSERT_TRUE(p.click("tokenSectionHeader")) << p.dump();
    ASSERT_TRUE(p.typeInto("tokenField:input", token)) << p.dump();
    keepGrab(p, "catalog-form-1280");
    ASSERT_TRUE(p.click("saveButton")) << p.dump();
    // A source left without a name takes the catalogue's.
    ASSERT_TRUE(p.waitForItem("sourceCard:", cardShowing("Loopback Films"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return filmsOf("catx") == u"4"; })) << filmsOf("catx").toStdString();
    // The sync's requests carry the device's identity (the add's probe is a plain peek).
    EXPECT_FALSE(catalog.requestsTo(QStringLiteral("catalog")).last().header("X-KIVO-Version").isEmpty());
    EXPECT_TRUE(jellyfin.violations().isEmpty()) << jellyfin.violations().join(", ").toStdString();
    EXPECT_TRUE(emby.violations().isEmpty()) << emby.violations().join(", ").toStdString();
    keepGrab(p, "sources-servers-1280");

    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1920, 1080));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && s->value("window").toObject().value("width").toInt() == 1920;
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("sourceCard:", cardShowing("Attic Jellyfin"))) << p.dump();
    keepGrab(p, "sources-servers-1920");
    EXPECT_FALSE(p.probe().seen().contains(token.toUtf8())) << "the probe reported the catalogue's token";
    EXPECT_FALSE(p.probe().seen().contains(QByteArray(FakeJellyfinServer::kPassword)));
    EXPECT_TRUE(p.running()) << "the program ended";
}

} // namespace kivo::test
