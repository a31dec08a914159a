#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QJsonObject>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

QJsonObject recentsEngine(DrivenProgram &p) {
    const auto s = p.stateOf("playerChrome");
    return s ? s->value("playback").toObject().value("engine").toObject() : QJsonObject();
}

ItemMatch rowShowing(const QString &title) {
    return [title](const QJsonObject &r) { return textsOf(r).contains(title); };
}

// Plays the channel of the list's row until the picture moves, then leaves the player.
bool playAndLeave(DrivenProgram &p, const QString &title) {
    QJsonObject row;
    return pollUntil(
               [&] {
                   return p.waitForItem("tvChannelRow:", rowShowing(title), &row, 2000) &&
                          p.input().click(row) && p.waitForRoute("/player", 5000);
               },
               60'000) &&
           pollUntil([&] { return recentsEngine(p).value("positionMs").toDouble() > 500; }) &&
           p.input().run({"key", "Escape"}) && p.waitForRoute("/tv");
}

// The titles of the visible channel rows, top to bottom.
QStringList channelRowTitles(DrivenProgram &p, const QStringList &known) {
    const auto s = p.stateOf(QStringLiteral("tvChannelRow:"));
    QList<QJsonObject> rows;
    if (s)
        for (const QJsonObject &r : itemsOf(*s))
            if (r.value("visible").toBool())
                rows.append(r);
    std::sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value("y").toDouble() < b.value("y").toDouble();
    });
    QStringList out;
    for (const QJsonObject &r : rows)
        for (const QString &title : known)
            if (textsOf(r).contains(title))
                out.append(title);
    return out;
}

bool showRecents(DrivenProgram &p) {
    return p.click("toolbarFilters") && p.click("liveFilterChip:2") && pollUntil([&] {
               const auto chip = p.stateOf(QStringLiteral("liveFilterChip:2"));
               return chip && !itemsOf(*chip).isEmpty();
           }) &&
           p.input().run({"key", "Escape"}) && pollUntil([&] {
               return !p.waitForItem("liveFiltersSheet", named("liveFiltersSheet"), nullptr, 200);
           });
}

} // namespace

// Two channels played, one after the other, are the Recents list, the last
// one first, and stay so after a restart.
TEST(Program, ChannelsPlayedFillRecentsNewestFirstAcrossARestart) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    // Live windows of one-second segments over clips that do not start over
    // while the test runs.
    for (const char *name : {"alpha", "beta", "gamma"})
        ASSERT_TRUE(media.makeVideoHls(QStringLiteral("live/%1/index.m3u8").arg(name), 600, 1))
            << media.error.toStdString();
    media.serve();
    QByteArray playlist = "#EXTM3U\n";
    for (const char *name : {"alpha", "beta", "gamma"}) {
        const QString live = QStringLiteral("/live/%1/live.m3u8").arg(name);
        ASSERT_TRUE(media.serveLiveWindow(live, QStringLiteral("live/%1/index.m3u8").arg(name)))
            << media.error.toStdString();
        const QByteArray title = "Loopback " + QByteArray(name).left(1).toUpper() + QByteArray(name).mid(1);
        playlist += "#EXTINF:-1 tvg-id=\"" + QByteArray(name) + "\" group-title=\"Loopback\"," + title +
                    "\n" + media.server.url(live).toUtf8() + "\n";
    }
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    const QStringList titles{"Loopback Alpha", "Loopback Beta", "Loopback Gamma"};

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u")) && p.click("tvTab:1")) << p.dump();
    ASSERT_TRUE(playAndLeave(p, "Loopback Beta")) << p.dump();
    ASSERT_TRUE(playAndLeave(p, "Loopback Alpha")) << p.dump();

    ASSERT_TRUE(showRecents(p)) << p.dump();
    const QStringList expected{"Loopback Alpha", "Loopback Beta"};
    ASSERT_TRUE(pollUntil([&] { return channelRowTitles(p, titles) == expected; }))
        << channelRowTitles(p, titles).join(", ").toStdString() << "\n"
        << p.dump();
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();

    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(
        p.click("railItem:", [](const QJsonObject &i) { return i.value("label").toString() == u"TV"; }) &&
        p.waitForRoute("/tv") && p.click("tvTab:1"))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", rowShowing("Loopback Gamma"))) << p.dump();
    ASSERT_TRUE(showRecents(p)) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return channelRowTitles(p, titles) == expected; }))
        << channelRowTitles(p, titles).join(", ").toStdString() << "\n"
        << p.dump();
}

// A playlist channel that declares days of archive but has no archive address
// the program can build: Start Over, on its row and in the guide's sheet of the
// programme airing now, says that it is not available and plays nothing.
TEST(Program, StartOverOfAPlaylistChannelWithoutAnArchiveAddressSaysSo) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1800);
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMddHHmmss").toUtf8() + " +0000"; };
    const QByteArray guide = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                             "<channel id=\"arch\"><display-name>Loopback Archive</display-name></channel>\n"
                             "<programme start=\"" +
                             stamp(start) + "\" stop=\"" + stamp(start.addSecs(3600)) +
                             "\" channel=\"arch\"><title>Archive Morning</title></programme>\n</tv>\n";
    const QByteArray playlist =
        "#EXTM3U url-tvg=\"" + server.url("/guide/tv.xml").toUtf8() +
        "\"\n#EXTINF:-1 tvg-id=\"arch\" catchup=\"default\" catchup-days=\"3\" catchup-source=\"" +
        server.url("/archive/arch.ts").toUtf8() + "?utc={utc}\" group-title=\"Loopback\",Loopback Archive\n" +
        server.url("/live/arch.ts").toUtf8() + "\n";
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    server.route("GET", "/guide/tv.xml", FakeResponse::text(guide, 200, "application/xml"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, server.url("/lists/tv.m3u")) && p.click("tvTab:1")) << p.dump();
    const auto snack = [&](const QString &text) {
        return p.waitForItem("snackBarText", [text](const QJsonObject &i) {
            return i.value("name").toString() == u"snackBarText" && i.value("text").toString() == text;
        });
    };
    const auto archiveAsked = [&] {
        for (const RecordedRequest &req : server.requests())
            if (req.path.startsWith(QLatin1String("/archive/")))
                return true;
        return false;
    };

    // The row's Start Over.
    QJsonObject restart;
    ASSERT_TRUE(p.waitForItem(
        "tvRestart",
        [](const QJsonObject &i) {
            return i.value("name").toString() == u"tvRestart" && i.value("visible").toBool();
        },
        &restart))
        << p.dump();
    ASSERT_TRUE(p.input().click(restart));
    ASSERT_TRUE(snack(QStringLiteral("Start Over isn\u2019t available for this programme."))) << p.dump();

    // The guide's sheet of the programme airing now.
    ASSERT_TRUE(p.click("tvTab:2")) << p.dump();
    QJsonObject block;
    ASSERT_TRUE(p.waitForItem(
        "epgGuideBlock:",
        [](const QJsonObject &i) {
            return i.value("name").toString().startsWith("epgGuideBlock:") &&
                   textsOf(i).join(' ').contains("Archive Morning");
        },
        &block))
        << p.dump();
    ASSERT_TRUE(p.input().click(block));
    ASSERT_TRUE(p.click("epgProgramButton:startOver")) << p.dump();
    ASSERT_TRUE(snack(QStringLiteral("Catchup requires archive metadata on this channel."))) << p.dump();
    EXPECT_TRUE(p.waitForRoute("/tv")) << p.dump();
    EXPECT_FALSE(archiveAsked()) << "an archive address was asked";
}

} // namespace kivo::test
