/*
 * Runs the real program on a virtual display and works the TV section's Categories tab through
 * mouse, keyboard and screen grabs. Both tests serve one small playlist from a loopback server,
 * add it through the interface, then alternate input with waits on the item state that the program
 * reports, so a check reads a screen that has caught up. The second test also stops the program,
 * writes a PIN into its data folder and starts it again on the same home, where the playlist is
 * still present. The counts expected in titles and tiles follow from the playlist's channel table.
 */
#include "program_support.h"
#include "services/storage/parental_controls_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Five channels in four groups, with News holding two. The expected texts depend on this table: "4
// categories · 5 channels", "News · 2", "Kids · 1", and "3 categories · 4 channels" once Sport and
// its single channel are hidden. Adding or renaming a row means changing them too.
QByteArray categoriesPlaylist(const FakeHttpServer &server) {
    QByteArray out = "#EXTM3U\n";
    const struct {
        const char *name;
        const char *group;
    } channels[] = {{"News One", "News"}, {"News Two", "News"}, {"Arena Sport", "Sport"},
                    {"Cinema Max", "Movies"}, {"Kids Fun", "Kids"}};
    int i = 0;
    for (const auto &c : channels) {
        // The first arg() fills %1, and the two-argument call then fills %2 and %3 in a single
        // pass, so a percent sign in a group name could not be taken for the name's marker.
        out += QStringLiteral("#EXTINF:-1 tvg-id=\"c%1\" group-title=\"%2\",%3\n")
                   .arg(i)
                   .arg(QLatin1String(c.group), QLatin1String(c.name))
                   .toUtf8();
        // The index advances here, after its second use, so a channel's id and its address carry
        // the same number: News Two is c1 and /live/1.ts.
        out += server.url(QStringLiteral("/live/%1.ts").arg(i++)).toUtf8() + "\n";
    }
    return out;
}

// Matches a tile by one whole entry of its texts, so the count belongs in `text`: "News · 2"
// matches where "News" alone would not. The text is captured by value because the matcher is used
// after the caller's argument may be gone.
auto tileWith(const QString &text) {
    return [text](const QJsonObject &i) {
        return i.value("name").toString().startsWith("tvCategoryTile:") && textsOf(i).contains(text);
    };
}

// Right-clicks the item, as a desktop user opens a tile's actions.
bool rightClick(DrivenProgram &p, const QString &prefix, const ItemMatch &match) {
    QJsonObject item;
    // The click is sent only when the wait has filled `item`; without it the coordinates would
    // read as 0,0. --sync holds the button press back until the pointer has arrived, and 3 is the
    // right button.
    return p.waitForItemInView(prefix, match, &item) &&
           p.input().run({"mousemove", "--sync", QString::number(item.value("screenX").toInt()),
                          QString::number(item.value("screenY").toInt()), "click", "3"});
}

bool snackReads(DrivenProgram &p, const QString &text) {
    // Items are looked up by the start of their name, so the matcher asks for the full name as
    // well as the exact text.
    return p.waitForItem("snackBarText", [text](const QJsonObject &i) {
        return i.value("name").toString() == u"snackBarText" && i.value("text").toString() == text;
    });
}

// Compares the whole title, so a wrong category count and a wrong channel count both make it time
// out.
bool titleReads(DrivenProgram &p, const QString &text) {
    return p.waitForItem("tvCategoriesTitle", [text](const QJsonObject &i) {
        return i.value("name").toString() == u"tvCategoriesTitle" && i.value("text").toString() == text;
    });
}

// Returns void because gtest's ASSERT macros leave the function with a plain return. A failure
// here therefore ends only this helper, and callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
// test as well.
void keep(DrivenProgram &p, const QString &folder, const QString &name) {
    const QString file = p.grab();
    ASSERT_FALSE(file.isEmpty()) << p.dump();
    ASSERT_TRUE(QImage(file).save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// The parental PIN of the default profile, written where the program keeps
// it on a machine without a keyring (the settings section that sets it is
// not built yet). The program must not be running.
void seedParentalPin(const TempDir &home, const QString &pin) {
    const QString folder = QDir(home.filePath(QStringLiteral("xdg_data_home"))).filePath(QStringLiteral("Kivo"));
    PreferenceStore prefs(QDir(folder).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    EncryptedFileSecureStore secure(folder);
    ParentalControlsStore store(QStringLiteral("default"), StoreHandles{&prefs, &secure, nullptr});
    runTask(store.setPin(pin));
    // Flushed before returning, since the test launches the program straight afterwards and it has
    // to find the PIN on disk.
    runTask(prefs.flush());
}

} // namespace

// A loopback playlist of four groups: the Categories tab shows them as tiles
// with their counts, filters them as the user types, and opens one on the
// Channels tab. The desktop keys open the search and the settings and go
// back. Grabs stay in the build tree (test-artefacts/live-categories).
TEST(Program, LiveCategoriesTabListsThePlaylistsGroupsUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    // The playlist holds the server's own addresses, so the server has to exist before the text is
    // built.
    server.route("GET", "/lists/tv.m3u",
                 FakeResponse::text(categoriesPlaylist(server), 200, "audio/x-mpegurl"));
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/live-categories");
    // Emptied first, so that a grab left by an earlier run cannot pass for one of this run.
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());

    // Tab 0 is Categories; tab 1, used further down, is the channel list.
    ASSERT_TRUE(addPlaylistAndOpenTv(p, server.url("/lists/tv.m3u")) && p.click("tvTab:0"))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("tvCategoryTile:", tileWith("News · 2"))) << p.dump();
    QJsonObject title;
    ASSERT_TRUE(p.waitForItem("tvCategoriesTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == u"tvCategoriesTitle" &&
               i.value("text").toString() == u"4 categories · 5 channels";
    }, &title)) << p.dump();

    // The larger size comes last on purpose: the steps after the loop go on in that window, and
    // their grab is named channels-1920x1080.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject search, tile, lastTile;
        // Also checks the window width in the latest reported state, so that a position from
        // before the resize is not accepted. The lookups after it then read the new layout.
        ASSERT_TRUE(p.waitForItem("tvCategorySearch", [&](const QJsonObject &i) {
            return i.value("name").toString() == u"tvCategorySearch" &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        }, &search)) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvCategoryTile:0", named("tvCategoryTile:0"), &tile)) << p.dump();
        // Four groups give tiles 0 to 3, so this is the last one; it moves if the playlist gains a
        // group.
        ASSERT_TRUE(p.waitForItem("tvCategoryTile:3", named("tvCategoryTile:3"), &lastTile)) << p.dump();
        ASSERT_TRUE(p.waitForItem("tvCategoriesTitle", named("tvCategoriesTitle"), &title)) << p.dump();
        // Title, field and tiles one below the other, all inside the window.
        EXPECT_LE(rectOf(title).bottom(), rectOf(search).top());
        EXPECT_LE(rectOf(search).bottom(), rectOf(tile).top());
        EXPECT_FALSE(rectOf(tile).intersects(rectOf(lastTile)));
        EXPECT_LE(rectOf(lastTile).right(), size.width());
        EXPECT_GE(tile.value("height").toDouble(), 36);
        const QString file = p.grab();
        ASSERT_FALSE(file.isEmpty()) << p.dump();
        const QImage image(file);
        ASSERT_EQ(image.size(), size);
        image.save(QDir(artefacts).filePath(
            QStringLiteral("categories-%1x%2.png").arg(size.width()).arg(size.height())));
    }

    // Typing filters the tiles; a text that names no group lists the channels.
    ASSERT_TRUE(p.typeInto("tvCategorySearch", "spo")) << p.dump();
    // "spo" is found in the group Sport alone, which holds one channel, Arena Sport. The title
    // keeps its plural wording for a count of one.
    ASSERT_TRUE(p.waitForItem("tvCategoriesTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == u"tvCategoriesTitle" &&
               i.value("text").toString() == u"1 categories · 1 channels";
    })) << p.dump();
    // Typed into the field that still has the focus, making "sportzz", which matches neither a
    // group nor a channel, so the empty notice appears.
    ASSERT_TRUE(p.input().type("rtzz")) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvCategoriesEmpty", named("tvCategoriesEmpty"))) << p.dump();
    ASSERT_TRUE(p.click("searchBarClear")) << p.dump();
    // No click on the field comes first: this relies on the focus staying there after clearing.
    // "max" is in no group name but in the channel Cinema Max, whose group is Movies.
    ASSERT_TRUE(p.input().type("max")) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", [](const QJsonObject &r) {
        return textsOf(r).contains("Cinema Max");
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvCategoriesTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == u"tvCategoriesTitle" &&
               i.value("text").toString() == u"No categories · 1 channels";
    })) << p.dump();
    const QString fallback = p.grab();
    ASSERT_FALSE(fallback.isEmpty()) << p.dump();
    QImage(fallback).save(QDir(artefacts).filePath(QStringLiteral("channels-1920x1080.png")));
    // Clears the filter, as the News tile clicked next is not shown while "max" is in the field.
    ASSERT_TRUE(p.click("searchBarClear")) << p.dump();

    // A tile opens its group on the Channels tab.
    ASSERT_TRUE(p.click("tvCategoryTile:", tileWith("News · 2"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", [](const QJsonObject &r) {
        return textsOf(r).contains("News Two");
    })) << p.dump();
    // Read only after a News row has appeared, so the loop has rows to look at. Rows that are not
    // visible are passed over, because the state can list those too.
    const auto s = p.stateOf(QStringLiteral("tvChannelRow:"));
    ASSERT_TRUE(s);
    for (const QJsonObject &row : itemsOf(*s)) {
        if (row.value("visible").toBool()) {
            EXPECT_FALSE(textsOf(row).contains("Arena Sport")) << "only the News group";
        }
    }

    // The desktop keys: Ctrl+K opens the search, Escape comes back, Ctrl+comma
    // goes to the settings.
    ASSERT_TRUE(p.input().run({"key", "ctrl+k"}));
    // Each key waits for the page of the one before, or it could reach a page that is still
    // changing.
    ASSERT_TRUE(p.waitForRoute("/search")) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "ctrl+comma"}));
    ASSERT_TRUE(p.waitForRoute("/settings")) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

// A category hidden from its sheet: without a PIN nothing is hidden and the
// bar says a PIN is needed; once the profile has a PIN, the lock engages at
// the next start and a category hidden then leaves the tiles and its channels
// leave the channel list at once, until the PIN unlocks the session. Grabs
// stay in the build tree (test-artefacts/live-category-sheet).
TEST(Program, ACategoryHiddenFromItsSheetLeavesTheTabWhileTheLockIsEngaged) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    server.route("GET", "/lists/tv.m3u",
                 FakeResponse::text(categoriesPlaylist(server), 200, "audio/x-mpegurl"));
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/live-category-sheet");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());

    ASSERT_TRUE(addPlaylistAndOpenTv(p, server.url("/lists/tv.m3u")) && p.click("tvTab:0")) << p.dump();
    ASSERT_TRUE(titleReads(p, "4 categories · 5 channels")) << p.dump();
    ASSERT_TRUE(rightClick(p, "tvCategoryTile:", tileWith("Kids · 1"))) << p.dump();
    QJsonObject hide;
    ASSERT_TRUE(p.waitForItem("liveCategoryAction:visibility", named("liveCategoryAction:visibility"), &hide))
        << p.dump();
    EXPECT_TRUE(textsOf(hide).contains("Hide category")) << p.dump();
    EXPECT_TRUE(textsOf(hide).contains("Set a parental PIN in Settings to hide categories.")) << p.dump();
    ASSERT_NO_FATAL_FAILURE(keep(p, artefacts, "sheet-no-pin-1280x720"));
    ASSERT_TRUE(p.click("liveCategoryAction:visibility")) << p.dump();
    // The message shows that the click has been handled, which gives the unchanged title checked
    // next its meaning.
    ASSERT_TRUE(snackReads(p, "Set a parental PIN in Settings to hide categories.")) << p.dump();
    EXPECT_TRUE(titleReads(p, "4 categories · 5 channels")) << "no PIN: nothing leaves\n" << p.dump();
    ASSERT_TRUE(rightClick(p, "tvCategoryTile:", tileWith("Kids · 1"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("liveCategoryAction:visibility",
                              [](const QJsonObject &i) {
                                  return i.value("name").toString() == u"liveCategoryAction:visibility" &&
                                         textsOf(i).contains("Hide category");
                              }))
        << "nothing was saved: the sheet still offers to hide\n"
        << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    // A missing reply does not count as closed: the state must arrive and list no action of the
    // sheet.
    ASSERT_TRUE(pollUntil([&] {
        const auto sheet = p.stateOf(QStringLiteral("liveCategoryAction:"));
        return sheet && itemsOf(*sheet).isEmpty();
    })) << "the sheet closed\n"
        << p.dump();
    // Fatal here, unlike the quit at the end of the test, because the PIN may only be written
    // while the program is stopped.
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();

    seedParentalPin(home, QStringLiteral("1357"));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1920, 1080));
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("TV")) && p.waitForRoute("/tv") && p.click("tvTab:0"))
        << p.dump();
    // The lock is engaged from the start; nothing was hidden without a PIN.
    ASSERT_TRUE(titleReads(p, "4 categories · 5 channels")) << p.dump();
    ASSERT_TRUE(rightClick(p, "tvCategoryTile:", tileWith("Sport · 1"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("liveCategoryAction:visibility", [](const QJsonObject &i) {
        return i.value("name").toString() == u"liveCategoryAction:visibility" &&
               textsOf(i).contains("Hidden from Live while the parental PIN is locked.");
    })) << p.dump();
    ASSERT_NO_FATAL_FAILURE(keep(p, artefacts, "sheet-pin-1920x1080"));
    // By keys this time: the first tile has the focus, the third hides.
    ASSERT_TRUE(p.waitForItem("liveCategoryAction:open", [](const QJsonObject &i) {
        return i.value("name").toString() == u"liveCategoryAction:open" && i.value("activeFocus").toBool();
    })) << p.dump();
    // Two Downs lead from the first action to the third. The count holds only because the wait
    // above saw the focus on the first; keys sent sooner could go astray.
    ASSERT_TRUE(p.input().run({"key", "Down", "Down", "Return"}));
    ASSERT_TRUE(snackReads(p, "Sport hidden")) << p.dump();
    // Sport takes one group and one channel with it: 4 - 1 = 3 and 5 - 1 = 4.
    ASSERT_TRUE(titleReads(p, "3 categories · 4 channels")) << p.dump();
    const auto tiles = p.stateOf(QStringLiteral("tvCategoryTile:"));
    ASSERT_TRUE(tiles);
    for (const QJsonObject &tile : itemsOf(*tiles)) {
        if (tile.value("visible").toBool()) {
            // Joined into one string to search for a part of it: the tile's entry is "Sport · 1",
            // which a lookup of the whole entry "Sport" would miss.
            EXPECT_FALSE(textsOf(tile).join(' ').contains("Sport")) << p.dump();
        }
    }
    // Its channel has left the channel list too.
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    // Kids Fun stands after Arena Sport in the playlist. Waiting for it keeps the check below from
    // passing on a list that is still empty.
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", [](const QJsonObject &r) {
        return textsOf(r).contains("Kids Fun");
    })) << p.dump();
    const auto rows = p.stateOf(QStringLiteral("tvChannelRow:"));
    ASSERT_TRUE(rows);
    // Stricter than the tile check above: rows that are not visible count as well.
    for (const QJsonObject &row : itemsOf(*rows))
        EXPECT_FALSE(textsOf(row).contains("Arena Sport")) << p.dump();
    ASSERT_TRUE(p.click("tvTab:0")) << p.dump();
    ASSERT_TRUE(titleReads(p, "3 categories · 4 channels")) << p.dump();
    ASSERT_NO_FATAL_FAILURE(keep(p, artefacts, "hidden-1920x1080"));
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(p.waitForItem("tvCategorySearch", [&](const QJsonObject &i) {
        return i.value("name").toString() == u"tvCategorySearch" &&
               p.last.value("window").toObject().value("width").toInt() == 1280;
    })) << p.dump();
    ASSERT_NO_FATAL_FAILURE(keep(p, artefacts, "hidden-1280x720"));

    // The PIN, entered where adding a source asks for it, unlocks the
    // session: both categories come back.
    ASSERT_TRUE(p.click("railLink:/sources") && p.waitForRoute("/sources") && p.click("sourcesAdd")) << p.dump();
    // Asks for an input that is both visible and in view, so the click does not go to one that
    // cannot be seen.
    const auto visiblePinInput = [](const QJsonObject &i) {
        return i.value("name").toString() == u"pinInput" && i.value("visible").toBool() &&
               i.value("inView").toBool();
    };
    ASSERT_TRUE(p.click("pinInput", visiblePinInput)) << p.dump();
    ASSERT_TRUE(p.input().type("1357") && p.click("pinConfirm")) << p.dump();
    // The form appearing is the sign that the PIN was accepted. It is closed again without adding
    // a source, since only the unlocking matters here.
    ASSERT_TRUE(p.waitForItem("typeTile:m3u", named("typeTile:m3u"))) << "the add form\n" << p.dump();
    ASSERT_TRUE(p.click("addSourceClose")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto form = p.stateOf(QStringLiteral("typeTile:"));
        return form && itemsOf(*form).isEmpty();
    })) << "the add form closed\n" << p.dump();
    ASSERT_TRUE(p.click("sourcesBack") && p.waitForRoute("/tv") && p.click("tvTab:0")) << p.dump();
    // Sport is back with its channel although nobody chose to show it again: the hiding applies
    // only while the lock is engaged.
    ASSERT_TRUE(titleReads(p, "4 categories · 5 channels")) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
