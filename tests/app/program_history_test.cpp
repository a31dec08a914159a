/*
 * Seeds a watch history into a temporary profile through the app's own stores, then launches the
 * program on that profile and drives it with the mouse. The two halves share only the files under
 * the temporary home, so seeding has to finish before the launch. From there the test goes from
 * the rail to the history page, checks the list, grabs it at two window sizes and ends in the
 * player.
 */
#include "core/clock.h"
#include "core/date_time.h"
#include "models/media_item.h"
#include "program_support.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kivo::test {
namespace history_program {

QString kivoFolder(const TempDir &home) {
    return QDir(home.filePath(QStringLiteral("xdg_data_home"))).filePath(QStringLiteral("Kivo"));
}

// A profile past onboarding whose history holds `entries`; the program must
// not be running.
void seedHistory(const TempDir &home, const std::vector<MediaItem> &entries) {
    PreferenceStore prefs(QDir(kivoFolder(home)).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    // The store below is handed the addresses of prefs and secure, so both are declared before it
    // and outlive it.
    EncryptedFileSecureStore secure(kivoFolder(home));
    LibraryStore store(QStringLiteral("default"), &prefs, &secure, nullptr);
    runTask(store.saveHistory(entries));
    // Flushed last, after the flag and the history are set, because the program runs as its own
    // process and sees only what is on disk.
    runTask(prefs.flush());
}

// The rail's History link lists a film watched a minute ago under "Today";
// a click on it opens the player with it. Grabs of the page at 1280x720 and
// 1920x1080 stay in the build tree (test-artefacts/history).
TEST(Program, HistoryFromTheRailListsTodaysFilmAndOpensIt) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/history");
    // Clears the grabs of earlier runs, so that a picture found here comes from this run.
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    TempDir home;
    SystemClock clock;
    // Only the route to the player is checked, not playback, so nothing has to answer at this
    // address.
    MediaItem film(QStringLiteral("url:harbour"), QStringLiteral("Harbour Lights"),
                   QStringLiteral("http://127.0.0.1:9/films/harbour.mp4"), MediaKind::network, MediaOrigin::url);
    film.lastWatchedAt = DateTime::nowUtc(clock).addMs(-60'000);
    film.progress = 0.4;
    seedHistory(home, {film});

    // The screen is as large as the bigger of the two window sizes below.
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(p.click(QStringLiteral("railLink:/history"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/history")) << p.dump();

    QJsonObject today, row;
    ASSERT_TRUE(p.waitForItem("historyDay:", [](const QJsonObject &i) {
        return i.value("name").toString() == u"historyDay:Today";
    }, &today)) << p.dump();
    ASSERT_TRUE(p.waitForItem("historyRow:", named(QStringLiteral("historyRow:url:harbour")), &row)) << p.dump();
    // Tops grow downwards, so the smaller value means that the day header stands above its row.
    EXPECT_LT(rectOf(today).top(), rectOf(row).top());
    QJsonObject title;
    ASSERT_TRUE(p.waitForItem("historyRowTitle:", named(QStringLiteral("historyRowTitle:url:harbour")), &title))
        << p.dump();
    EXPECT_EQ(title.value("text").toString(), u"Harbour Lights") << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        // A resize may take effect late, so this polls until the row is found and the reported
        // width matches. Height is not compared here; the check of the grab's size covers it.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("historyRow:", named(QStringLiteral("historyRow:url:harbour")), &row) &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("history-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    ASSERT_TRUE(p.click(QStringLiteral("historyTile:url:harbour"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

} // namespace history_program
} // namespace kivo::test
