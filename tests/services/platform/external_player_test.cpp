/*
 * Covers handing media to another program and web addresses to the browser. Static helpers for
 * addresses, playlists and command lines are tested as plain tables. The launch tests then follow
 * open() through its choice: a local file goes to the chooser by path, a stream goes through a
 * temporary playlist, and the system handler steps in when either way fails. Recorders stand in
 * for starting programs and opening URLs, and a manual clock drives the removal of playlists.
 */
#include "services/platform/external_player.h"

#include "models/media_item.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kivo {
namespace {

using test::TempDir;

// Starts no process; the answer it gives decides whether the player has to try something else.
struct RecordingLauncher final : ProcessLauncher {
    QList<QStringList> commands;
    // How many commands fail before one starts; negative: all fail.
    int failFirst = 0;
    // The program becomes element 0 and its arguments follow. Failed attempts are recorded too.
    bool startDetached(const QString &program, const QStringList &arguments) override {
        commands << (QStringList{program} + arguments);
        if (failFirst < 0)
            return false;
        // With failFirst = 1 the first call fails and lowers it to 0, and the second succeeds.
        if (failFirst > 0) {
            --failFirst;
            return false;
        }
        return true;
    }
};

struct RecordingOpener final : UrlOpener {
    QList<QUrl> urls;
    // False plays a system without a handler; the URL is still recorded.
    bool accepts = true;
    bool openUrl(const QUrl &url) override {
        urls << url;
        return accepts;
    }
};

TEST(ExternalPlayer, CanOpenUrlTakesKnownSchemesAndBareAddresses) {
    const QList<QPair<std::optional<QString>, bool>> cases{
        {QStringLiteral("http://a/b"), true},
        {QStringLiteral("HTTPS://a/b"), true},
        {QStringLiteral("file:///x.mkv"), true},
        {QStringLiteral("content://x/y"), true},
        {QStringLiteral("rtsp://cam/feed"), true},
        {QStringLiteral("rtsps://cam/feed"), true},
        {QStringLiteral("udp://@239.0.0.1:1234"), true},
        {QStringLiteral("rtp://239.0.0.1:5004"), true},
        {QStringLiteral("\\\\server\\share\\film.mkv"), true},
        {QStringLiteral("C:\\Videos\\a.mkv"), true},
        {QStringLiteral("/home/me/a.mkv"), true},
        {QStringLiteral("just-a-name"), true},
        {QStringLiteral("  http://a/b  "), true},
        {QStringLiteral("magnet:?xt=urn:btih:abc"), false},
        {QStringLiteral("ftp://a/b"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QStringLiteral("   "), false},
        {QString(), false},
        {std::nullopt, false},
        {QStringLiteral("http://[::1"), false},
        // A broken escape spoils an address, not a path.
        {QStringLiteral("http://h/%zz"), false},
        {QStringLiteral("/media/50% off.mkv"), true},
        {QStringLiteral("file:///media/50%25%20off.mkv"), true},
    };
    for (const auto &[address, expected] : cases)
        EXPECT_EQ(ExternalPlayer::canOpenUrl(address), expected) << address.value_or("<none>").toStdString();
    // An item is judged by its play address alone; the other fields stay at their defaults.
    MediaItem item;
    item.playUrl = QStringLiteral("rtp://239.0.0.1:5004");
    EXPECT_TRUE(ExternalPlayer::canOpenItem(item));
    item.playUrl = QStringLiteral("magnet:?xt=urn:btih:abc");
    EXPECT_FALSE(ExternalPlayer::canOpenItem(item));
}

// A comma ends the duration in an EXTINF line and a line break would start a new entry, so neither
// may stay in a title. In "News, Live\r\nHD" the comma becomes a space beside the existing one,
// and the break becomes a single space: "News  Live HD". A title with nothing left becomes
// "Stream".
TEST(ExternalPlayer, PlaylistTextHasThreeLines) {
    const QList<std::tuple<QString, QString, QString>> cases{
        {"News, Live\r\nHD", "http://a/live.ts", "#EXTM3U\n#EXTINF:-1,News  Live HD\nhttp://a/live.ts\n"},
        {"  ", "http://a/b", "#EXTM3U\n#EXTINF:-1,Stream\nhttp://a/b\n"},
        {",\n,", "http://a/b", "#EXTM3U\n#EXTINF:-1,Stream\nhttp://a/b\n"},
        {"Film", "http://u:p@a/b", "#EXTM3U\n#EXTINF:-1,Film\nhttp://u:p@a/b\n"},
        {"A\n\n\nB", "rtsp://c", "#EXTM3U\n#EXTINF:-1,A B\nrtsp://c\n"},
    };
    for (const auto &[title, address, expected] : cases)
        EXPECT_EQ(ExternalPlayer::playlistM3u(title, address), expected) << title.toStdString();
}

TEST(ExternalPlayer, OpenWithCommandLines) {
    const QString target = QStringLiteral("C:\\Videos\\a b.mkv");
    // Each argument is its own list element, so the space in "a b.mkv" needs no quotes. The
    // rundll32 entry point, comma included, is a single argument.
    const QList<QStringList> windows{
        {"OpenWith.exe", target},
        {"C:\\Windows\\System32\\OpenWith.exe", target},
        {"rundll32", "shell32.dll,OpenAs_RunDLL", target},
    };
    // Builds lists without starting anything, so the Windows commands are checked on other systems
    // too.
    EXPECT_EQ(ExternalPlayer::windowsOpenWithCommands(target), windows);
#if !defined(Q_OS_WIN)
    ExternalPlayer player({});
    EXPECT_EQ(player.openWithCommands("/tmp/a b.mkv"), (QList<QStringList>{{"xdg-open", "/tmp/a b.mkv"}}));
    // A configured program replaces xdg-open; it is not tried in addition to it.
    ExternalPlayer chosen({.openWithProgram = "/opt/chooser"});
    EXPECT_EQ(chosen.openWithCommands("/tmp/x"), (QList<QStringList>{{"/opt/chooser", "/tmp/x"}}));
#endif
}

// A file URL is decoded once and, for Windows, gets backslashes, while a path that is already
// local keeps its slashes, as in "c:/Videos/a.mkv". A bare name or a drive without a path is no
// local path on either system.
TEST(ExternalPlayer, LocalPathsOfBothSystems) {
    using P = std::optional<QString>;
    const QList<std::tuple<QString, P, P>> cases{
        // address, Windows path, POSIX path
        {"C:\\Videos\\a.mkv", QStringLiteral("C:\\Videos\\a.mkv"), std::nullopt},
        {"c:/Videos/a.mkv", QStringLiteral("c:/Videos/a.mkv"), std::nullopt},
        {"\\\\server\\share\\a.mkv", QStringLiteral("\\\\server\\share\\a.mkv"), std::nullopt},
        {"file:///C:/Videos/Show%20One.mkv", QStringLiteral("C:\\Videos\\Show One.mkv"), std::nullopt},
        {"file:///home/me/50%25%20off.mkv", QStringLiteral("\\home\\me\\50% off.mkv"),
         QStringLiteral("/home/me/50% off.mkv")},
        {"/home/me/a.mkv", std::nullopt, QStringLiteral("/home/me/a.mkv")},
        {"http://a/b.mkv", std::nullopt, std::nullopt},
        {"name.mkv", std::nullopt, std::nullopt},
        {"C:", std::nullopt, std::nullopt},
    };
    for (const auto &[address, windows, posix] : cases) {
        EXPECT_EQ(ExternalPlayer::windowsLocalPath(address), windows) << address.toStdString();
        EXPECT_EQ(ExternalPlayer::posixLocalPath(address), posix) << address.toStdString();
    }
}

#if !defined(Q_OS_WIN)

// The player comes last, so it is built after the folder and recorders it points at and destroyed
// before them.
struct Launching : ::testing::Test {
    TempDir dir;
    ManualClock clock;
    RecordingLauncher launcher;
    RecordingOpener opener;
    // Filled by position: launcher, opener, clock, playlist folder, chooser, and the time in
    // milliseconds that a playlist is kept.
    std::unique_ptr<ExternalPlayer> player = std::make_unique<ExternalPlayer>(ExternalPlayer::Options{
        &launcher, &opener, &clock, dir.mkdir("tmp"), QStringLiteral("/usr/bin/chooser"), 60'000});

    QStringList playlistFiles() const {
        return QDir(dir.filePath("tmp")).entryList({"*.m3u"}, QDir::Files);
    }
};

// The chooser gets a decoded path without surrounding spaces: "Show%20One.mkv" arrives as "Show
// One.mkv".
TEST_F(Launching, ALocalFileGoesToTheChooserByItsPath) {
    EXPECT_EQ(player->open("file:///home/me/Show%20One.mkv", "Show One"), ExternalPlayerLaunch::opened);
    EXPECT_EQ(player->open("  /home/me/b.mkv ", "B"), ExternalPlayerLaunch::opened);
    EXPECT_EQ(launcher.commands, (QList<QStringList>{{"/usr/bin/chooser", "/home/me/Show One.mkv"},
                                                     {"/usr/bin/chooser", "/home/me/b.mkv"}}));
    EXPECT_TRUE(playlistFiles().isEmpty());
    EXPECT_TRUE(opener.urls.isEmpty());
}

TEST_F(Launching, AStreamGoesThroughItsOwnOwnerOnlyPlaylistRemovedAfterTheGrace) {
    const QString address = QStringLiteral("http://panel.example:8080/live/user/secret/12.ts");
    // Stops on failure, since the recorded commands are indexed below.
    ASSERT_EQ(player->open(address, "News, HD"), ExternalPlayerLaunch::opened);
    ASSERT_EQ(player->open("rtsp://cam.local/feed", "Cam"), ExternalPlayerLaunch::opened);
    ASSERT_EQ(launcher.commands.size(), 2);
    // Element 0 is the chooser, so element 1 is the path of the playlist.
    const QString first = launcher.commands[0].value(1);
    const QString second = launcher.commands[1].value(1);
    EXPECT_EQ(launcher.commands[0].first(), QStringLiteral("/usr/bin/chooser"));
    // Two launches need two files; a shared name would change the list while the first program may
    // still be reading it.
    EXPECT_NE(first, second);
    for (const QString &path : {first, second}) {
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith("kivo-external-")) << path.toStdString();
        EXPECT_TRUE(path.endsWith(".m3u"));
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir.filePath("tmp")).absolutePath());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // A stream address can carry a login in its path, as this one does, so only the owner may
        // read the file.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path.toStdString();
    }
    // "News, HD" ends up with two spaces: one replaces the comma, one was there already.
    EXPECT_EQ(test::readFileBytes(first), QByteArray("#EXTM3U\n#EXTINF:-1,News  HD\n") + address.toUtf8() + "\n");
    EXPECT_EQ(player->playlists().size(), 2);

    // Both files were written at the same clock time. At 59,999 ms they are still kept, and 1 ms
    // later, at 60,000, both are gone.
    clock.advanceMs(59'999);
    EXPECT_TRUE(QFile::exists(first));
    clock.advanceMs(1);
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_TRUE(player->playlists().isEmpty());
}

TEST_F(Launching, PlaylistsStillKeptGoAtQuit) {
    ASSERT_EQ(player->open("http://a.example/x.ts", "X"), ExternalPlayerLaunch::opened);
    const QString path = launcher.commands.value(0).value(1);
    ASSERT_TRUE(QFile::exists(path));
    // Destroying the player removes its playlists without waiting for the clock.
    player.reset();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(playlistFiles().isEmpty());
    // A timer left behind does nothing.
    clock.advanceMs(120'000);
}

// A leading dash would be read as an option by the started program, and a line break would add an
// entry of its own to the playlist. Such addresses end as `unavailable`, before any launch is
// tried, while `failed` means that the attempts did not work.
TEST_F(Launching, RefusedAddressesStartNothing) {
    for (const QString &address :
         {QStringLiteral("magnet:?xt=urn:btih:abc"), QStringLiteral("ftp://a/b"), QStringLiteral("  "),
          QStringLiteral("--help"), QStringLiteral("-o/etc/passwd"), QStringLiteral("relative/film.mkv"),
          QStringLiteral("http://a/b\n#EXTINF:-1,x\nfile:///etc/passwd"), QStringLiteral("javascript:x")}) {
        EXPECT_EQ(player->open(address, "T"), ExternalPlayerLaunch::unavailable) << address.toStdString();
    }
    EXPECT_TRUE(launcher.commands.isEmpty());
    EXPECT_TRUE(opener.urls.isEmpty());
    EXPECT_TRUE(playlistFiles().isEmpty());
}

TEST_F(Launching, WhenTheChooserFailsTheSystemHandlerTakesTheAddress) {
    // Negative, so the chooser fails for every launch in this test.
    launcher.failFirst = -1;
    EXPECT_EQ(player->open("http://a.example/live.ts", "Live"), ExternalPlayerLaunch::opened);
    ASSERT_EQ(opener.urls.size(), 1);
    // The handler gets the stream's own address, not the path of the playlist made for the
    // chooser.
    EXPECT_EQ(opener.urls[0], QUrl("http://a.example/live.ts"));
    EXPECT_EQ(player->open("/home/me/a b.mkv", "A"), ExternalPlayerLaunch::opened);
    // A bare path has to become a file URL, which also takes care of its space.
    EXPECT_EQ(opener.urls.value(1), QUrl::fromLocalFile("/home/me/a b.mkv"));
    opener.accepts = false;
    // With the chooser and the handler both refusing, nothing is left to try.
    EXPECT_EQ(player->open("http://a.example/live.ts", "Live"), ExternalPlayerLaunch::failed);
}

TEST_F(Launching, AnUnwritablePlaylistFolderGivesWayToTheSystemHandler) {
    // The parent folder does not exist, so no playlist can be written. The chooser is then
    // skipped, as it would have no file to open.
    ExternalPlayer stuck({&launcher, &opener, &clock, dir.filePath("missing/folder"), "/usr/bin/chooser"});
    EXPECT_EQ(stuck.open("http://a.example/live.ts", "Live"), ExternalPlayerLaunch::opened);
    EXPECT_TRUE(launcher.commands.isEmpty());
    EXPECT_EQ(opener.urls.size(), 1);
}

#endif

TEST(ExternalBrowser, OpensOnlyWebAddresses) {
    RecordingOpener opener;
    ExternalBrowser browser(opener);
    const QList<QPair<QString, bool>> cases{
        {"https://example.com/sign-in?code=1", true},
        {"HTTP://example.com", true},
        {"  https://example.com/a  ", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"kivo://add?x=1", false},
        {"https:///nohost", false},
        {"mailto:a@b.c", false},
        {"", false},
        {"/usr/bin/x", false},
    };
    for (const auto &[address, expected] : cases)
        EXPECT_EQ(browser.open(address), expected) << address.toStdString();
    // Matches the three accepted rows, so no refused address reached the opener.
    EXPECT_EQ(opener.urls.size(), 3);
    opener.accepts = false;
    // A valid address still reports false when the system declines it.
    EXPECT_FALSE(browser.open("https://example.com"));
}

} // namespace
} // namespace kivo
