#include <QScopeGuard>
#include "program_support.h"
#include "discord_on_thread.h"
#include "support/generated_media.h"

#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// Only the newest activity counts, so an earlier match that was since replaced or cleared to null
// gives false. A missing field reads as empty text instead of throwing.
bool showsActivity(DiscordOnThread &discord, const std::string &details, const std::string &state) {
    const auto activities = discord.activities();
    return !activities.empty() && !activities.back().is_null() &&
           activities.back().value("details", "") == details && activities.back().value("state", "") == state;
}

} // namespace

// The Discord desktop client's endpoint in the runtime folder: the program
// connects, shows "Browsing library" on the profile, then the channel the
// user plays.
TEST(Program, DiscordProfileShowsBrowsingThenTheChannelPlayingUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls("one/index.m3u8", 30)) << media.error.toStdString();
    media.serve();
    // The name after the comma is looked for twice later: in the channel row and as the activity's
    // details.
    const QByteArray playlist = "#EXTM3U\n"
                                "#EXTINF:-1 tvg-id=\"one\" group-title=\"Loopback\",Loopback One\n" +
                                media.server.url("/one/index.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir dir;
    const QString runtime = dir.filePath("xdg_runtime_dir");
    ASSERT_TRUE(QDir().mkpath(runtime));
    DiscordOnThread discord(QDir(runtime).filePath("discord-ipc-0"));
    QString why;
    ASSERT_TRUE(discord.listening(&why)) << why.toStdString();

    // The program's Discord application is a setting.
    qputenv("KIVO_DISCORD_APP_ID", "1234567890123456789");
    // Failed assertions and the skip below return early, and the guard still unsets the variable
    // then, so later tests in this process do not inherit it.
    const auto restore = qScopeGuard([] { qunsetenv("KIVO_DISCORD_APP_ID"); });
    DrivenProgram p(dir);
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return showsActivity(discord, "Browsing library", "KIVO"); }))
        << "activities seen: " << discord.activities().size() << "\n"
        << p.dump();
    // Checked again after playback starts: a count still at one means the activity changed over
    // the same connection, without a reconnect.
    EXPECT_EQ(discord.handshakes(), 1);

    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:m3u")) << p.dump();
    ASSERT_TRUE(p.typeInto("nameField", "Loopback TV")) << p.dump();
    ASSERT_TRUE(p.typeInto("playlistField:input", media.server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("TV"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    ASSERT_TRUE(p.waitForItem(
        "tvChannelRow:", [](const QJsonObject &r) { return textsOf(r).contains("Loopback One"); }, &row))
        << p.dump();
    ASSERT_TRUE(p.input().click(row));
    ASSERT_TRUE(pollUntil([&] { return showsActivity(discord, "Loopback One", "Live"); }))
        << (discord.activities().empty() ? std::string() : discord.activities().back().dump()) << "\n"
        << p.dump();
    const auto shown = discord.activities().back();
    EXPECT_EQ(shown["type"], 3);
    EXPECT_TRUE(shown["timestamps"].contains("start"));
    // A live channel has a start but no known finish, so an end time would be wrong here.
    EXPECT_FALSE(shown["timestamps"].contains("end"));
    EXPECT_EQ(discord.handshakes(), 1);
}

} // namespace kivo::test
