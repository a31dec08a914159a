#include "models/library_collection.h"
#include "models/media_item.h"
#include "program_support.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kivo::test {
namespace my_list_program {

// Twenty-four films in two groups, more than the film shelf shows at once.
QByteArray filmsPlaylist(const FakeHttpServer &server) {
    QByteArray out = "#EXTM3U\n";
    int n = 0;
    for (const char *word : {"Harbour", "Meadow", "Orbit", "Tigers", "Road", "Storm", "Signal", "Lantern",
                             "Canyon", "Echo", "Falcon", "Glacier"})
        for (const char *kind : {"Lights", "Days"}) {
            out += "#EXTINF:7200 group-title=\"" + QByteArray(n % 2 ? "Drama" : "Action") + "\"," +
                   QByteArray(word) + ' ' + kind + "\n" +
                   server.url(QStringLiteral("/films/%1.mp4").arg(n)).toUtf8() + "\n";
            ++n;
        }
    return out;
}

QString kivoFolder(const TempDir &home) {
    return QDir(home.filePath(QStringLiteral("xdg_data_home"))).filePath(QStringLiteral("Kivo"));
}

// The default profile's lists as stored; the program must not be running.
struct StoredLists {
    std::vector<MediaItem> watchlist;
    std::vector<LibraryPlaylist> playlists;
};
StoredLists storedLists(const TempDir &home) {
    PreferenceStore prefs(QDir(kivoFolder(home)).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    EncryptedFileSecureStore secure(kivoFolder(home));
    LibraryStore store(QStringLiteral("default"), &prefs, &secure, nullptr);
    return {runTask(store.loadWatchlist()), runTask(store.loadPlaylists())};
}

// A playlist of the default profile (no screen makes one yet); the program
// must not be running.
void seedPlaylist(const TempDir &home, const QString &id, const QString &name) {
    PreferenceStore prefs(QDir(kivoFolder(home)).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    EncryptedFileSecureStore secure(kivoFolder(home));
    LibraryStore store(QStringLiteral("default"), &prefs, &secure, nullptr);
    LibraryPlaylist playlist;
    playlist.id = id;
    playlist.name = name;
    runTask(store.savePlaylists({playlist}));
    runTask(prefs.flush());
}

// The home's journal says every tile of its shelves is built, so they stay put.
bool homeShowsAllTiles(const DrivenProgram &p) {
    QFile log(p.outputFile());
    if (!log.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : log.readAll().split('\n'))
        if (line.contains("home ui content") && line.contains(" tiles=18 ") && line.contains(" movies=18 "))
            return true;
    return false;
}

ItemMatch showing(const QString &text) {
    return [text](const QJsonObject &i) { return textsOf(i).contains(text); };
}

bool rightClick(DrivenProgram &p, const QString &prefix, const ItemMatch &match) {
    QJsonObject item;
    return p.waitForItemInView(prefix, match, &item) &&
           p.input().run({"mousemove", "--sync", QString::number(item.value("screenX").toInt()),
                          QString::number(item.value("screenY").toInt()), "click", "3"});
}

bool snackReads(DrivenProgram &p, const QString &text) {
    return p.waitForItem("snackBarText", [text](const QJsonObject &i) {
        return i.value("name").toString() == u"snackBarText" && i.value("text").toString() == text;
    });
}

bool menuClosed(DrivenProgram &p) {
    return pollUntil([&] {
        const auto rows = p.stateOf(QStringLiteral("actionRow"));
        return rows && itemsOf(*rows).isEmpty();
    });
}

void keep(DrivenProgram &p, const QString &folder, const QString &name, QSize size) {
    const QImage image(p.grab());
    ASSERT_EQ(image.size(), size) << p.dump();
    ASSERT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// A film tile's menu on the home puts the film on My List, which the home's
// My List shelf shows, also after a restart; the menu then says the film is
// on the list and adds it to a playlist, which is saved. Grabs of the menu
// at 1280x720 and 1920x1080 stay in the build tree (test-artefacts/my-list).
TEST(Program, AFilmTilesMenuPutsItOnMyListAndInAPlaylist) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    server.route("GET", "/lists/films.m3u",
                 FakeResponse::text(filmsPlaylist(server), 200, "audio/x-mpegurl"));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/my-list");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistFromWelcome(p, QStringLiteral("Loopback Films"), server.url("/lists/films.m3u")))
        << p.dump();
    ASSERT_TRUE(openHome(p)) << p.dump();

    // The first film of the shelf, once the shelf has all its tiles.
    QJsonObject tile;
    ASSERT_TRUE(pollUntil([&] { return homeShowsAllTiles(p); })) << p.dump();
    ASSERT_TRUE(p.waitForItem("homeTile:movies:0", named("homeTile:movies:0"), &tile)) << p.dump();
    QString film;
    for (const QString &text : textsOf(tile))
        if (text.contains(QLatin1Char(' ')) && (text.endsWith(u"Lights") || text.endsWith(u"Days")))
            film = text;
    ASSERT_FALSE(film.isEmpty()) << p.dump();

    // No playlist yet: the menu offers My List only.
    ASSERT_TRUE(rightClick(p, "homeTile:movies:", showing(film))) << p.dump();
    ASSERT_TRUE(p.waitForItem("actionRow", showing("My List"))) << p.dump();
    // The rows come from one list, built at once.
    const auto rows = p.stateOf(QStringLiteral("actionRow"));
    ASSERT_TRUE(rows) << p.dump();
    for (const QJsonObject &row : itemsOf(*rows))
        EXPECT_FALSE(textsOf(row).contains("Add to playlist")) << p.dump();
    ASSERT_NO_FATAL_FAILURE(keep(p, artefacts, "menu-no-playlist-1280x720", QSize(1280, 720)));
    ASSERT_TRUE(p.click("actionRow", showing("My List"))) << p.dump();
    ASSERT_TRUE(snackReads(p, "Added to My List")) << p.dump();
    ASSERT_TRUE(p.waitForItem("homeTile:myList:", showing(film), nullptr, 30'000)) << p.dump();
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();

    const StoredLists first = storedLists(home);
    ASSERT_EQ(first.watchlist.size(), 1u);
    EXPECT_EQ(first.watchlist.front().title, film);
    seedPlaylist(home, QStringLiteral("weekend-1"), QStringLiteral("Weekend"));

    // After a restart the shelf still holds the film, and the menu says so.
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(openHome(p)) << p.dump();
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(p.waitForItem("homeTile:myList:", showing(film), nullptr, 60'000)) << p.dump();
        ASSERT_TRUE(rightClick(p, "homeTile:movies:", showing(film))) << p.dump();
        ASSERT_TRUE(p.waitForItem("actionRow", showing("Remove from My List"))) << p.dump();
        ASSERT_TRUE(p.waitForItem("actionRow", showing("Add to playlist"))) << p.dump();
        ASSERT_NO_FATAL_FAILURE(
            keep(p, artefacts, QStringLiteral("menu-%1x%2").arg(size.width()).arg(size.height()), size));
        if (size.width() == 1920) {
            ASSERT_TRUE(p.input().run({"key", "Escape"}) && menuClosed(p)) << p.dump();
        }
    }
    ASSERT_TRUE(p.click("actionRow", showing("Add to playlist"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("pickRow0", showing("Weekend"))) << p.dump();
    ASSERT_TRUE(p.click("pickRow0", showing("Weekend"))) << p.dump();
    ASSERT_TRUE(snackReads(p, "Added to Weekend")) << p.dump();
    ASSERT_TRUE(menuClosed(p)) << p.dump();
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();

    const StoredLists second = storedLists(home);
    ASSERT_EQ(second.watchlist.size(), 1u);
    ASSERT_EQ(second.playlists.size(), 1u);
    EXPECT_EQ(second.playlists.front().name, QStringLiteral("Weekend"));
    EXPECT_EQ(second.playlists.front().mediaItemIds, QStringList{second.watchlist.front().id});
}

// A film put on My List from its home tile shows in the My List page, which
// the rail's link opens; its grid and the empty favourites tab keep their
// grabs at 1280x720 and 1920x1080 (test-artefacts/my-list-page), and a click
// on the film's poster plays it.
TEST(Program, TheRailsMyListLinkShowsTheSavedFilmAndItsPosterPlaysIt) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    server.route("GET", "/lists/films.m3u",
                 FakeResponse::text(filmsPlaylist(server), 200, "audio/x-mpegurl"));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/my-list-page");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistFromWelcome(p, QStringLiteral("Loopback Films"), server.url("/lists/films.m3u")))
        << p.dump();
    ASSERT_TRUE(openHome(p)) << p.dump();
    QJsonObject tile;
    ASSERT_TRUE(pollUntil([&] { return homeShowsAllTiles(p); })) << p.dump();
    ASSERT_TRUE(p.waitForItem("homeTile:movies:0", named("homeTile:movies:0"), &tile)) << p.dump();
    QString film;
    for (const QString &text : textsOf(tile))
        if (text.contains(QLatin1Char(' ')) && (text.endsWith(u"Lights") || text.endsWith(u"Days")))
            film = text;
    ASSERT_FALSE(film.isEmpty()) << p.dump();
    ASSERT_TRUE(rightClick(p, "homeTile:movies:", showing(film))) << p.dump();
    ASSERT_TRUE(p.click("actionRow", showing("My List"))) << p.dump();
    ASSERT_TRUE(snackReads(p, "Added to My List")) << p.dump();

    ASSERT_TRUE(p.click("railLink:/mylist")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/mylist")) << p.dump();
    ASSERT_TRUE(p.waitForItem("myListCell:", showing(film))) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] { return QImage(p.grab()).size() == size; })) << p.dump();
        QJsonObject cell;
        ASSERT_TRUE(p.waitForItemInView("myListCell:", showing(film), &cell)) << p.dump();
        ASSERT_NO_FATAL_FAILURE(
            keep(p, artefacts, QStringLiteral("my-list-%1x%2").arg(size.width()).arg(size.height()), size));
    }
    ASSERT_TRUE(p.click("myListTab:1")) << p.dump();
    ASSERT_TRUE(p.waitForItem("myListEmptyTitle", [](const QJsonObject &i) {
        return i.value("text").toString() == u"No channels in this list";
    })) << p.dump();
    ASSERT_NO_FATAL_FAILURE(keep(p, artefacts, "favorites-1920x1080", QSize(1920, 1080)));
    ASSERT_TRUE(p.click("myListTab:0")) << p.dump();
    ASSERT_TRUE(p.click("myListCell:", showing(film))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace my_list_program
} // namespace kivo::test
