#include "models/media_item.h"
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// A profile past onboarding with two items of its own: a stream address
// and a local file.
void seedTvLibrary(const TempDir &dir) {
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    runTask(prefs.setString(QStringLiteral("kivo_display_settings"), QStringLiteral(R"({"layoutMode":"tv"})")));
    const MediaItem link(QStringLiteral("remote-link"), QStringLiteral("Remote stream"),
                         QStringLiteral("http://127.0.0.2:9/remote.mp4"), MediaKind::network, MediaOrigin::url);
    const MediaItem file(QStringLiteral("remote-file"), QStringLiteral("Remote holiday"),
                         QStringLiteral("file:///media/remote-holiday.mkv"), MediaKind::local,
                         MediaOrigin::localFile);
    nlohmann::json list = nlohmann::json::array({link.toJson(), file.toJson()});
    runTask(prefs.setString(QStringLiteral("local_media"), QString::fromStdString(list.dump())));
    runTask(prefs.flush());
}

// The name of the focused item (or its nearest named ancestor).
QString focusName(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("window").toObject().value("focus").toObject().value("name").toString() : QString();
}

// Whether the focused item lies inside the item named `name`.
bool focusInside(DrivenProgram &p, const QString &name) {
    const auto s = p.stateOf(name);
    if (!s)
        return false;
    const QJsonObject focus = s->value("window").toObject().value("focus").toObject();
    const QPointF centre(focus.value("x").toDouble() + focus.value("width").toDouble() / 2,
                         focus.value("y").toDouble() + focus.value("height").toDouble() / 2);
    for (const QJsonObject &item : itemsOf(*s))
        if (item.value("name").toString() == name && rectOf(item).contains(centre.toPoint()))
            return true;
    return false;
}

// Presses a key and waits until the focus rests on an item named `name`
// (a prefix when it ends with ':').
bool pressUntilFocus(DrivenProgram &p, const char *key, const QString &name) {
    if (!p.input().run({"key", key}))
        return false;
    return pollUntil(
        [&] {
            const QString at = focusName(p);
            return name.endsWith(u':') ? at.startsWith(name) : at == name;
        },
        4000);
}

} // namespace

// KIVO_UI=tv and the keyboard as the remote (arrows, Return, Escape only):
// the rail opens Library, Right and Down reach a row's remove button, whose
// select asks before deleting; the My List entry opens My List, where Down
// reaches the search field, Return types into it and Escape closes the
// keyboard, and Down goes on to the chip rows. Grabs in
// test-artefacts/tv-library-program.
TEST(Program, TvLibraryRowsAndMyListSearchTakeTheRemoteUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir dir;
    seedTvLibrary(dir);
    qputenv("KIVO_UI", "tv");
    struct Unset {
        ~Unset() { qunsetenv("KIVO_UI"); }
    } unset;
    DrivenProgram p(dir, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/tv-library-program");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvRailItem0", [](const QJsonObject &item) {
        return item.value("name").toString() == u"tvRailItem0" && item.value("activeFocus").toBool();
    })) << p.dump();

    // Down the rail to Library, then Return.
    QJsonObject entry;
    bool onLibrary = false;
    for (int i = 0; i < 12 && !onLibrary; ++i) {
        ASSERT_TRUE(p.input().run({"key", "Down"}));
        onLibrary = p.waitForItem(
            "tvRailItem",
            [](const QJsonObject &item) {
                return item.value("activeFocus").toBool() && textsOf(item).join(u' ').contains(u"Library");
            },
            &entry, 1500);
    }
    ASSERT_TRUE(onLibrary) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(p.waitForRoute("/library")) << p.dump();
    ASSERT_TRUE(p.waitForItem("libraryItem:remote-file", named("libraryItem:remote-file"))) << p.dump();

    // Into the page, down to the rows, right to a row's buttons.
    bool onRemove = false;
    if (!focusName(p).startsWith(u"library"))
        ASSERT_TRUE(p.input().run({"key", "Right"}));
    for (int i = 0; i < 8 && !onRemove; ++i) {
        const QString at = focusName(p);
        if (at.startsWith(u"libraryRemoveFocus:")) {
            onRemove = true;
            break;
        }
        if (at == u"tvTileFocus" || at.startsWith(u"libraryDownloadFocus:"))
            onRemove = pressUntilFocus(p, "Right", QStringLiteral("libraryRemoveFocus:"));
        else
            ASSERT_TRUE(p.input().run({"key", "Down"}));
        pollUntil([&] { return !focusName(p).isEmpty(); });
    }
    ASSERT_TRUE(onRemove) << focusName(p).toStdString() << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf("-");
            return s && s->value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        const QImage shown(p.grab());
        ASSERT_EQ(shown.size(), size);
        ASSERT_TRUE(shown.save(
            QDir(artefacts).filePath(QStringLiteral("library-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(p.waitForItem("libraryDialogMessage", named("libraryDialogMessage"))) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("libraryDialogMessage");
        return s && s->value("items").toArray().isEmpty();
    })) << p.dump();

    // Up to the My List entry, which opens My List.
    bool onEntry = false;
    for (int i = 0; i < 8 && !onEntry; ++i) {
        ASSERT_TRUE(p.input().run({"key", "Up"}));
        onEntry = pollUntil([&] { return focusInside(p, QStringLiteral("libraryEntry:mylist")); }, 1500);
    }
    ASSERT_TRUE(onEntry) << focusName(p).toStdString() << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(p.waitForRoute("/mylist")) << p.dump();
    ASSERT_TRUE(p.waitForItem("myListSearch", named("myListSearch"))) << p.dump();

    // Down to the search field; Return opens it for typing, Escape closes it.
    bool onSearch = false;
    for (int i = 0; i < 4 && !onSearch; ++i)
        onSearch = pressUntilFocus(p, "Down", QStringLiteral("myListSearch"));
    ASSERT_TRUE(onSearch) << focusName(p).toStdString() << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(p.input().type(QStringLiteral("zz")));
    ASSERT_TRUE(p.waitForItem("myListSearch",
                              [](const QJsonObject &item) {
                                  return item.value("name").toString() == u"myListSearch" &&
                                         item.value("text").toString() == u"zz";
                              }))
        << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("myListSearch"));
        return s && !itemsOf(*s).isEmpty() && itemsOf(*s).first().value("activeFocus").toBool();
    })) << p.dump();
    ASSERT_TRUE(pressUntilFocus(p, "Down", QStringLiteral("filterChip:"))) << focusName(p).toStdString() << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf("-");
            return s && s->value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        const QImage shown(p.grab());
        ASSERT_EQ(shown.size(), size);
        ASSERT_TRUE(shown.save(
            QDir(artefacts).filePath(QStringLiteral("my-list-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    // Back leaves My List for the library.
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(p.waitForRoute("/library")) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
