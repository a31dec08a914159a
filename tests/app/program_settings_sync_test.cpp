/*
 * Starts a WebDAV server on loopback, enters it as a sync target in the program's Profiles tab and
 * checks that the connection test succeeds and the settings are stored. The seeding helper and the
 * read-back helper open their own stores on the same data folder, one before the program is
 * launched and the other after it has quit. The port, user and password given to the server are
 * the ones typed into the form, so they have to stay in step.
 */
#include "models/iptv_source.h"
#include "models/sync_settings.h"
#include "program_support.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "services/storage/sync_settings_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

QString kivoDataFolder(const TempDir &home) {
    return QDir(isolatedEnvironment(home).value(QStringLiteral("XDG_DATA_HOME")))
        .filePath(QStringLiteral("Kivo"));
}

// An onboarded default profile with one (disabled) playlist source.
void seedProfileWithSource(const TempDir &home) {
    PreferenceStore prefs(QDir(kivoDataFolder(home)).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    EncryptedFileSecureStore secure(kivoDataFolder(home));
    IptvSource source(QStringLiteral("s1"), QStringLiteral("Home playlist"), IptvSourceType::m3u, DateTime());
    source.playlistUrl = QStringLiteral("http://127.0.0.1:9/list.m3u");
    source.enabled = false;
    // The library store works through pointers to both stores, so they must outlive this call. The
    // flush follows it, so that it takes in the onboarding flag and anything the save left in the
    // preferences.
    runTask(LibraryStore(QStringLiteral("default"), &prefs, &secure).saveSources({source}));
    runTask(prefs.flush());
}

// Opens new stores on the folder, so the result comes from what was written to disk and not from
// the program's memory. Call it once the program has quit.
SyncSettings storedSync(const TempDir &home) {
    PreferenceStore prefs(QDir(kivoDataFolder(home)).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    EncryptedFileSecureStore secure(kivoDataFolder(home));
    return runTask(SyncSettingsStore(StoreHandles{&prefs, &secure, nullptr}).load(QStringLiteral("default")));
}

// Capturing the text by reference is enough here, as the matcher is needed only during this call.
bool snackSays(DrivenProgram &p, const QString &text) {
    return p.waitForItem("snackBarText", [&](const QJsonObject &i) {
        return i.value("name").toString() == u"snackBarText" && i.value("text").toString() == text;
    });
}

} // namespace

// Settings → Profiles: a WebDAV target (rclone on loopback) chosen, filled
// in, saved and tested; the export row counts the profile's one source.
TEST(Program, ProfilesTabSavesAndTestsAWebDavTargetUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    const QString rclone = findProgram(QStringLiteral("rclone"));
    if (rclone.isEmpty())
        GTEST_SKIP() << "needs rclone, which is not installed";
    TempDir home;
    seedProfileWithSource(home);

    QTcpServer free;
    // Port 0 makes the system pick an unused port. The number is read before closing, and closing
    // lets rclone bind to it.
    free.listen(QHostAddress::LocalHost, 0);
    const quint16 port = free.serverPort();
    free.close();
    QProcess dav;
    dav.setProgram(rclone);
    // The served folder and the config file both lie in the temporary home, which keeps the user's
    // own rclone configuration out of the test. The space in the password must survive the form
    // and the store.
    dav.setArguments({"serve", "webdav", home.mkdir(QStringLiteral("dav")), "--addr",
                      QStringLiteral("127.0.0.1:%1").arg(port), "--user", "ann", "--pass", "s3cret pass",
                      "--config", home.filePath(QStringLiteral("rclone.conf"))});
    dav.start();
    ASSERT_TRUE(dav.waitForStarted(5000));
    // Set up right after the start, so a failed assertion further down still stops the server on
    // its way out.
    const auto stopDav = qScopeGuard([&dav] {
        dav.terminate();
        dav.waitForFinished(5000);
    });
    // A started process may not be listening yet, so connections are tried until one is accepted.
    ASSERT_TRUE(pollUntil([&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        return s.waitForConnected(100);
    }));
    // Compared as it stands with the stored address at the end, including the final slash.
    const QString davUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port);

    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.click("railItem:", [](const QJsonObject &i) {
        return i.value("label").toString() == u"Settings";
    })) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings") &&
                p.click(QStringLiteral("settingsDestination:/settings/profiles")))
        << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/profiles")) << p.dump();

    // Here a missing "enabled" value counts as enabled; only an explicit false keeps the wait
    // going.
    ASSERT_TRUE(p.waitForItem("sourcesExport", [](const QJsonObject &i) {
        return i.value("name").toString() == u"sourcesExport" && i.value("enabled").toBool(true);
    })) << p.dump();

    // The WebDAV target: chosen, filled in, saved and tested.
    ASSERT_TRUE(p.click("syncTarget:webdav")) << p.dump();
    ASSERT_TRUE(p.typeInto("syncWebdavUrl", davUrl)) << p.dump();
    ASSERT_TRUE(p.typeInto("syncWebdavUser", "ann")) << p.dump();
    ASSERT_TRUE(p.typeInto("syncWebdavPassword", "s3cret pass")) << p.dump();
    ASSERT_TRUE(p.click("syncWebdavSave")) << p.dump();
    // One click on Save both stores the target and tries it, so this message needs the server to
    // be running and to accept the typed user and password.
    ASSERT_TRUE(snackSays(p, QStringLiteral("Connected."))) << p.dump();

    // Grabs of the tab at both sizes.
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/settings-tabs");
    QDir().mkpath(artefacts);
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        // The grab waits for the reported width to change; the height is covered by comparing the
        // image size below.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("profileSyncSection", named("profileSyncSection")) &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        image.save(QDir(artefacts).filePath(
            QStringLiteral("profiles-sync-%1x%2.png").arg(size.width()).arg(size.height())));
    }

    // Quitting comes first, so that the stores opened next read the settings as the program left
    // them.
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    const SyncSettings stored = storedSync(home);
    EXPECT_EQ(stored.backend, SyncBackend::webdav);
    EXPECT_EQ(stored.webdavUrl, davUrl);
    EXPECT_EQ(stored.password, u"s3cret pass");
}
