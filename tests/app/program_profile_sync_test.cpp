/*
 * Runs the program on a prepared home and checks what profile syncing and profile switching leave
 * on disk. Each test writes its starting state straight through the store classes, launches the
 * program, steers it by item names and routes, and calls quit() before the final read. Seeding has
 * to be over before launch(), since the helpers and the program work on the same data folder. The
 * closing checks do not rely on what the program reports about itself: they read the synced JSON
 * document in the target folder, or load the active profile id with a fresh store.
 */
#include "models/sync_settings.h"
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_lock_store.h"
#include "services/storage/profile_store.h"
#include "services/storage/secure_store.h"
#include "services/storage/sync_settings_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kivo::test {
namespace profile_sync_program {

QString kivoFolder(const TempDir &home) {
    return QDir(home.filePath(QStringLiteral("xdg_data_home"))).filePath(QStringLiteral("Kivo"));
}

// An onboarded default profile that syncs with a folder (no screen chooses
// the target yet); the program must not be running.
void seedFolderTarget(const TempDir &home, const QString &folder) {
    PreferenceStore prefs(QDir(kivoFolder(home)).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    EncryptedFileSecureStore secure(kivoFolder(home));
    SyncSettings settings;
    settings.backend = SyncBackend::folder;
    settings.folderPath = folder;
    // The settings store gets pointers to the local prefs and secure objects, so runTask has to
    // finish the save before this function returns.
    runTask(SyncSettingsStore(StoreHandles{&prefs, &secure, nullptr}).save(QStringLiteral("default"), settings));
    // Flushed last, so that what was set above is in the file before the program starts and reads
    // it.
    runTask(prefs.flush());
}

// Gives an empty string while the document cannot be opened, so a caller can wait for the first
// sync by polling for text that is not empty.
QString documentText(const QString &folder) {
    QFile file(QDir(folder).filePath(QStringLiteral("kivo/profiles/default.json")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Two profiles, the active default one locked with a PIN; answers the other's id.
QString seedLockedDefaultAndKids(const TempDir &home) {
    PreferenceStore prefs(QDir(kivoFolder(home)).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    EncryptedFileSecureStore secure(kivoFolder(home));
    const StoreHandles handles{&prefs, &secure, nullptr};
    ProfileStore profiles(handles);
    const Profile kids = runTask(profiles.createProfile(QStringLiteral("Kids")));
    // Set after the other profile is created, so the default is the active one whatever
    // createProfile() did to the active id.
    runTask(profiles.saveActiveProfileId(QStringLiteral("default")));
    runTask(ProfileLockStore(handles).setPin(QStringLiteral("default"), QStringLiteral("4821")));
    runTask(prefs.flush());
    return kids.id;
}

QString storedActiveProfile(const TempDir &home) {
    PreferenceStore prefs(QDir(kivoFolder(home)).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    // Each call loads the file anew, so it sees what the program had written before it ended.
    // Reading the id needs no secure store, hence the null handles.
    return runTask(ProfileStore(StoreHandles{&prefs, nullptr, nullptr}).loadActiveProfileId());
}

} // namespace profile_sync_program

// A profile with a folder target syncs soon after start; a setting changed
// afterwards is not due for minutes, yet closing the window syncs it before
// the program ends.
TEST(Program, AFolderTargetSyncsAtStartAndAChangeBeforeQuitUnderXvfb) {
    using namespace profile_sync_program;
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir home;
    const QString target = home.mkdir(QStringLiteral("sync-target"));
    seedFolderTarget(home, target);
    DrivenProgram p(home, QStringLiteral("1280x720x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return !documentText(target).isEmpty(); })) << p.dump();
    // The first document must not hold the TV layout yet; otherwise finding it after the quit
    // would not prove that the later change was synced.
    EXPECT_FALSE(documentText(target).contains(QStringLiteral("\"layoutMode\":\"tv\"")));

    ASSERT_TRUE(clickRailItem(p, QStringLiteral("Settings"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings")) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("settingsDestination:/settings/appearance"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/appearance")) << p.dump();
    ASSERT_TRUE(p.click("appearanceLayout:2")) << p.dump();
    // The message shows that the choice has been handled. Quitting right after the click could
    // close the window before there is a change to sync.
    ASSERT_TRUE(p.waitForItem("snackBarText", [](const QJsonObject &i) {
        return i.value("name").toString() == u"snackBarText" &&
               i.value("text").toString() == u"Restart KIVO to apply the layout change.";
    })) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    // Read once, without polling: the sync must be complete by the time quit() returns, so a
    // document written a second later would fail here.
    const QString synced = documentText(target);
    EXPECT_TRUE(synced.contains(QStringLiteral("\"layoutMode\":\"tv\""))) << synced.left(2000).toStdString();
}

// The locked profile's gate lists the profiles; choosing the other one
// switches to it: the gate goes, the new profile starts at its welcome, and
// it stays the active one after a restart. A grab of the gate stays in the
// build tree (test-artefacts/profile-switch).
TEST(Program, TheProfileGateSwitchesToAnotherProfileUnderXvfb) {
    using namespace profile_sync_program;
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir home;
    const QString kidsId = seedLockedDefaultAndKids(home);
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/profile-switch");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        // The row alone is not enough, as it is already there at the old size. At the second size
        // the poll goes on until the reported window width is 1920 and no longer 1280.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem(QStringLiteral("profileRow:") + kidsId, named(QStringLiteral("profileRow:") + kidsId)) &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        // The poll above compares only the width; the size of the grab covers the height too.
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size) << p.dump();
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(QStringLiteral("gate-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(p.click(QStringLiteral("profileRow:") + kidsId)) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/welcome")) << p.dump();
    // A state must have arrived and list no gate card. A failed read of the state is not taken as
    // the gate being gone.
    ASSERT_TRUE(pollUntil([&] {
        const auto rows = p.stateOf(QStringLiteral("profileGateCard"));
        return rows && itemsOf(*rows).isEmpty();
    })) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    EXPECT_EQ(storedActiveProfile(home), kidsId);
}

} // namespace kivo::test
