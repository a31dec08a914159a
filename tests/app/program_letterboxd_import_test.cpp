// The Letterboxd card of the Integrations tab importing a data export that
// the user picks in the desktop's open dialog, replacing it with a second
// one, cancelling the dialog and clearing the import; My List shows the
// imported watchlist under its Letterboxd filter.
#include "file_dialog_support.h"
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/zip_archive.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

QString letterboxdPreferences(const TempDir &home) {
    return QDir(isolatedEnvironment(home).value(QStringLiteral("XDG_DATA_HOME")))
        .filePath(QStringLiteral("Kivo/preferences.json"));
}

void seedLetterboxdHome(const TempDir &home) {
    PreferenceStore prefs(letterboxdPreferences(home));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    runTask(prefs.flush());
}

// Whether a stored preference key (of any profile) ends with `suffix`.
bool storedLetterboxdKey(const TempDir &home, const QString &suffix) {
    PreferenceStore prefs(letterboxdPreferences(home));
    runTask(prefs.load());
    for (const QString &key : prefs.keys())
        if (key.endsWith(suffix))
            return true;
    return false;
}

QString letterboxdArtefacts() {
    const QString folder = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/letterboxd-import");
    QDir().mkpath(folder);
    return folder;
}

ItemMatch letterboxdText(const QString &name, const QString &text) {
    return [name, text](const QJsonObject &i) {
        return i.value("name").toString() == name && i.value("text").toString() == text;
    };
}

ItemMatch letterboxdShowing(const QString &text) {
    return [text](const QJsonObject &i) { return textsOf(i).contains(text); };
}

// The rail's Settings, then the Integrations tab.
bool openIntegrations(DrivenProgram &p) {
    return openSettingsDestination(p, QStringLiteral("/settings/integrations"));
}

// The card's state line once it reads `status`.
bool cardSays(DrivenProgram &p, const QString &status) {
    return p.waitForItem("letterboxdStatus", letterboxdText(QStringLiteral("letterboxdStatus"), status));
}

// My List under its Letterboxd filter shows every film of `shown` and none of `gone`.
bool myListLetterboxdShows(DrivenProgram &p, const QStringList &shown, const QStringList &gone) {
    if (!p.click("railLink:/mylist") || !p.waitForRoute("/mylist"))
        return false;
    if (!p.click("filterChip:", letterboxdShowing(QStringLiteral("Letterboxd"))))
        return false;
    return pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("myListCellTitle:"));
        if (!s)
            return false;
        QStringList titles;
        for (const QJsonObject &cell : itemsOf(*s))
            if (cell.value("visible").toBool())
                titles << cell.value("text").toString();
        for (const QString &film : shown)
            if (!titles.contains(film))
                return false;
        for (const QString &film : gone)
            if (titles.contains(film))
                return false;
        return true;
    });
}

// The window at `size`, as the shell lays it out there.
bool resizeTo(DrivenProgram &p, const QSize &size) {
    return p.input().resizeWindow(p.windowId(), size.width(), size.height()) &&
           pollUntil([&] { return QImage(p.grab()).size() == size; });
}

bool keepWindow(DrivenProgram &p, const QString &name, const QSize &size) {
    const QImage image(p.grab());
    return image.size() == size &&
           image.save(
               QDir(letterboxdArtefacts())
                   .filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
}

QString screenFile(const QString &name, const QSize &size) {
    return QDir(letterboxdArtefacts())
        .filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
}

// The title Qt's own open dialog gives itself when the caller names none.
const QString kOpenDialogTitle = QStringLiteral("Open");

} // namespace

// The first export (a ZIP from Letterboxd's data settings) is imported at
// 1280x720; after a restart at 1920x1080 a second one, saved without its
// ".zip", replaces it; a closed dialog says "Cancelled"; clearing leaves no
// import behind. Grabs of the dialog and of the card stay in the build tree
// (test-artefacts/letterboxd-import).
TEST(Program, LetterboxdExportsImportThroughTheOpenDialogUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    const QByteArray first = packWithZipProgram(
        {{QStringLiteral("letterboxd-me/watchlist.csv"), "Date,Name,Year,Letterboxd URI\n"
                                                         "2024-03-01,The Matrix,1999,https://boxd.it/matrix\n"
                                                         "2024-03-02,Brazil,1985,https://boxd.it/brazil\n"},
         {QStringLiteral("letterboxd-me/watched.csv"), "Date,Name,Year,Letterboxd URI\n"
                                                       "2024-01-02,Alien,1979,https://boxd.it/alien\n"
                                                       "2024-01-03,Heat,1995,https://boxd.it/heat\n"},
         {QStringLiteral("letterboxd-me/diary.csv"),
          "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n"
          "2024-04-01,Heat,1995,https://boxd.it/heat,,,,2024-03-30\n"},
         {QStringLiteral("letterboxd-me/ratings.csv"),
          "Date,Name,Year,Letterboxd URI,Rating\n"
          "2024-01-01,Memento,2000,https://boxd.it/memento,4.5\n"}});
    if (first.isEmpty())
        GTEST_SKIP() << "Info-ZIP's zip is not installed (scripts/install-deps.sh installs it)";
    const QByteArray second = packWithZipProgram(
        {{QStringLiteral("letterboxd-me/watchlist.csv"), "Date,Name,Year,Letterboxd URI\n"
                                                         "2024-05-01,Dune,2021,https://boxd.it/dune\n"},
         {QStringLiteral("letterboxd-me/ratings.csv"),
          "Date,Name,Year,Letterboxd URI,Rating\n"
          "2024-05-02,Arrival,2016,https://boxd.it/arrival,5\n"}});
    TempDir home;
    seedLetterboxdHome(home);
    const QString firstPath = home.write(QStringLiteral("exports/letterboxd-me-2024.zip"), first);
    const QString secondPath = home.write(QStringLiteral("exports/letterboxd-download"), second);
    QDir(letterboxdArtefacts()).removeRecursively();

    {
        const QSize size(1280, 720);
        DrivenProgram p(home, QStringLiteral("1280x720x24"));
        QString why;
        if (!p.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(p.launch());
        ASSERT_TRUE(p.waitForWindow() && resizeTo(p, size)) << p.dump();
        ASSERT_TRUE(openIntegrations(p)) << p.dump();
        QJsonObject card;
        ASSERT_TRUE(p.waitForItemInView(QStringLiteral("letterboxdCard"), named("letterboxdCard"), &card))
            << p.dump();
        ASSERT_TRUE(p.waitForItem("letterboxdStatusCheck", [](const QJsonObject &i) {
            return i.value("name").toString() == u"letterboxdStatusCheck" &&
                   textsOf(i).contains("Not imported");
        })) << p.dump();

        ASSERT_TRUE(p.click(QStringLiteral("letterboxdImport"))) << p.dump();
        ASSERT_FALSE(waitForFileDialog(p, kOpenDialogTitle).isEmpty()) << p.dump();
        ASSERT_TRUE(cardSays(p, QStringLiteral("Importing…"))) << p.dump();
        ASSERT_TRUE(grabScreen(p, size, screenFile(QStringLiteral("open-dialog"), size)));
        ASSERT_TRUE(answerFileDialog(p, kOpenDialogTitle, firstPath)) << p.dump();

        // Alien, Heat (watched and in the diary) and the rated Memento.
        ASSERT_TRUE(cardSays(p, QStringLiteral("Imported 2 watchlist · 3 watched/rated films"))) << p.dump();
        ASSERT_TRUE(p.waitForItem("letterboxdStatusCheck", [](const QJsonObject &i) {
            return i.value("name").toString() == u"letterboxdStatusCheck" && textsOf(i).contains("Imported");
        })) << p.dump();
        ASSERT_TRUE(p.waitForItem("letterboxdWatchlistCount",
                                  letterboxdText(QStringLiteral("letterboxdWatchlistCount"),
                                                 QStringLiteral("2 films on Letterboxd watchlist"))))
            << p.dump();
        ASSERT_TRUE(p.waitForItemInView(QStringLiteral("letterboxdStatus"), named("letterboxdStatus"), &card))
            << p.dump();
        ASSERT_TRUE(keepWindow(p, QStringLiteral("imported"), size));

        ASSERT_TRUE(myListLetterboxdShows(p, {QStringLiteral("The Matrix"), QStringLiteral("Brazil")}, {}))
            << p.dump();
        ASSERT_TRUE(keepWindow(p, QStringLiteral("my-list"), size));
        EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    }
    EXPECT_TRUE(storedLetterboxdKey(home, QStringLiteral("letterboxd_last_import_at")));

    const QSize size(1920, 1080);
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow() && resizeTo(p, size)) << p.dump();
    ASSERT_TRUE(openIntegrations(p)) << p.dump();
    // The import of the first run is still there.
    QJsonObject count;
    ASSERT_TRUE(p.waitForItemInView(QStringLiteral("letterboxdWatchlistCount"),
                                    letterboxdText(QStringLiteral("letterboxdWatchlistCount"),
                                                   QStringLiteral("2 films on Letterboxd watchlist")),
                                    &count))
        << p.dump();

    // A ZIP saved without its ending replaces the first import.
    ASSERT_TRUE(p.click(QStringLiteral("letterboxdImport"))) << p.dump();
    ASSERT_FALSE(waitForFileDialog(p, kOpenDialogTitle).isEmpty()) << p.dump();
    ASSERT_TRUE(grabScreen(p, size, screenFile(QStringLiteral("open-dialog"), size)));
    ASSERT_TRUE(answerFileDialog(p, kOpenDialogTitle, secondPath)) << p.dump();
    ASSERT_TRUE(cardSays(p, QStringLiteral("Imported 1 watchlist · 1 watched/rated films"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("letterboxdWatchlistCount",
                              letterboxdText(QStringLiteral("letterboxdWatchlistCount"),
                                             QStringLiteral("1 films on Letterboxd watchlist"))))
        << p.dump();
    ASSERT_TRUE(p.waitForItemInView(QStringLiteral("letterboxdStatus"), named("letterboxdStatus"), &count))
        << p.dump();
    ASSERT_TRUE(keepWindow(p, QStringLiteral("imported"), size));
    ASSERT_TRUE(myListLetterboxdShows(p, {QStringLiteral("Dune")},
                                      {QStringLiteral("The Matrix"), QStringLiteral("Brazil")}))
        << p.dump();
    ASSERT_TRUE(keepWindow(p, QStringLiteral("my-list"), size));

    // Closing the dialog imports nothing; clearing removes the import.
    ASSERT_TRUE(p.click(QStringLiteral("myListBack")) && openIntegrations(p)) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("letterboxdImport"))) << p.dump();
    ASSERT_TRUE(cancelFileDialog(p, kOpenDialogTitle)) << p.dump();
    ASSERT_TRUE(cardSays(p, QStringLiteral("Cancelled"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("letterboxdWatchlistCount",
                              letterboxdText(QStringLiteral("letterboxdWatchlistCount"),
                                             QStringLiteral("1 films on Letterboxd watchlist"))))
        << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("letterboxdClear"))) << p.dump();
    ASSERT_TRUE(cardSays(p, QStringLiteral("Letterboxd import cleared"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("letterboxdStatusCheck", [](const QJsonObject &i) {
        return i.value("name").toString() == u"letterboxdStatusCheck" && textsOf(i).contains("Not imported");
    })) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    EXPECT_FALSE(storedLetterboxdKey(home, QStringLiteral("letterboxd_last_import_at")));
}

} // namespace kivo::test
