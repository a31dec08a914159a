#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

QJsonObject engineState(DrivenProgram &p) {
    const auto s = p.stateOf("playerChrome");
    return s ? s->value("playback").toObject().value("engine").toObject() : QJsonObject();
}

} // namespace

// A channel whose stream carries Japanese sound first and English and French
// subtitles: the player shows the English subtitles by itself (the profile's
// "auto" setting on an English interface) in the profile's caption look.
TEST(Program, PlaysAStreamWithTheSubtitlesTheProfileAsksFor) {
    GeneratedMedia media;
    media.writeText(QStringLiteral("en.srt"), "1\n00:00:00,000 --> 00:10:00,000\nHello there\n");
    media.writeText(QStringLiteral("fr.srt"), "1\n00:00:00,000 --> 00:10:00,000\nBonjour\n");
    const QString dir = media.dir.path();
    ASSERT_TRUE(media.make(
        QStringLiteral("live/subs"),
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i", "sine=frequency=440",
         "-f", "lavfi", "-i", "sine=frequency=660", "-i", dir + "/en.srt", "-i", dir + "/fr.srt", "-t", "120",
         "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s", "-map", "4:s", "-c:v", "libx264", "-preset",
         "ultrafast", "-c:a", "aac", "-c:s", "srt", "-metadata:s:a:0", "language=jpn", "-metadata:s:a:1",
         "language=eng", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1", "language=fre",
         "-disposition:s:0", "0", "-disposition:s:1", "0", "-f", "matroska"}))
        << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"subs\" group-title=\"Loopback\",Loopback Subs\n" +
                                media.server.url("/live/subs").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource"))) << p.dump();
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));

    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:m3u")) << p.dump();
    ASSERT_TRUE(p.typeInto("nameField", "Loopback TV")) << p.dump();
    ASSERT_TRUE(p.typeInto("playlistField:input", media.server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();
    ASSERT_TRUE(
        p.click("railItem:", [](const QJsonObject &i) { return i.value("label").toString() == u"TV"; }))
        << p.dump();
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    ASSERT_TRUE(p.waitForRoute("/tv") &&
                p.waitForItem(
                    "tvChannelRow:", [](const QJsonObject &r) { return textsOf(r).contains("Loopback Subs"); },
                    &row))
        << p.dump();
    ASSERT_TRUE(p.input().click(row));

    // Japanese sound plays; the English subtitle track is on, styled in the
    // profile's look (the default look's font).
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject engine = engineState(p);
        return engine.value("subtitleTrack").toString() == u"1" &&
               engine.value("captions").toObject().value("sub-ass-override").toString() == u"force";
    })) << p.dump();
    const QJsonObject engine = engineState(p);
    EXPECT_EQ(engine.value("audioTrack").toString(), u"1");
    EXPECT_EQ(engine.value("captions").toObject().value("sub-font").toString(), u"Trebuchet MS");
}
