/*
 * Runs the program against a local fake update server and reads the outcome from the state it
 * reports. An environment variable set before launch points the program at that server, and a
 * scope guard clears it on every way out of the test. The second test also writes preferences
 * first, so the program starts with a package already on disk. Both then poll the state until the
 * expected update status shows, and check the details in that same snapshot.
 */
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace kivo::test {

// At start the program asks its channel's update server once, with its user
// agent, and announces a newer build published for this host.
TEST(Program, StartUpCheckAnnouncesANewerBuildUnderXvfb) {
    FakeHttpServer server;
    // The running build carries the number 0, as the label and user agent checks below show, so
    // versionCode 900 counts as newer. The package is listed for linux-x64 alone.
    server.route("GET", "/dev/latest.json",
                 FakeResponse::json(R"({"versionName":"9.0.0","versionCode":900,"packages":{)"
                                    R"("linux-x64":{"url":"https://u.example/kivo.zip","sha256":"ab12"}}})"));
    qputenv("KIVO_UPDATE_BASE_URL", server.baseUrl().toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("KIVO_UPDATE_BASE_URL"); });

    TempDir dir;
    DrivenProgram p(dir);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    QJsonObject update;
    // Each poll overwrites the object, so after success it holds the very state that matched. A
    // missing state gives an empty object and polling goes on.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        update = s ? s->value("update").toObject() : QJsonObject();
        return update.value("status").toString() == u"UpdateStatus.available";
    })) << p.dump();
    EXPECT_EQ(update.value("available").toString(), u"9.0.0");
    EXPECT_TRUE(update.value("label").toString().endsWith(u" (0) · dev"))
        << update.value("label").toString().toStdString();
    // This has to be an ASSERT: with no request recorded, the test must stop before the last
    // request is dereferenced below.
    ASSERT_EQ(server.requestCount("/dev/latest.json"), 1);
    const QString agent = QString::fromUtf8(server.lastRequest("/dev/latest.json")->header("User-Agent"));
    // The version digits are left open, so a release does not break the test: KIVO/1.4.2+0 (linux;
    // dev) matches, while KIVO/1.4+0 (linux; dev) does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KIVO/\\d+\\.\\d+\\.\\d+\\+0 \\(linux; dev\\)$"))
                    .match(agent)
                    .hasMatch())
        << agent.toStdString();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

// A package downloaded in an earlier run is ready to install at the next
// start, and the window's title names the running version.
TEST(Program, AnEarlierDownloadIsReadyToInstallAtStartUnderXvfb) {
    TempDir dir;
    // The bytes need not be a real archive, as the test ends at the ready state and installs
    // nothing. The returned path is kept to compare with the reported one.
    const QString package = dir.write("downloads/kivo-900.zip", "PK package bytes");
    FakeHttpServer server;
    server.route("GET", "/dev/latest.json",
                 FakeResponse::json(R"({"versionName":"9.0.0","versionCode":900,"packages":{)"
                                    R"("linux-x64":{"url":"https://u.example/kivo.zip","sha256":"ab12"}}})"));
    qputenv("KIVO_UPDATE_BASE_URL", server.baseUrl().toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("KIVO_UPDATE_BASE_URL"); });
    {
        // The inner scope ends the store's life before the program opens the same file.
        PreferenceStore prefs(dir.filePath("xdg_data_home/Kivo/preferences.json"));
        runTask(prefs.load());
        runTask(prefs.setString(QStringLiteral("app_update_cached_package_path"), package));
        // The code is stored as text and equals the versionCode the server publishes, which ties
        // the cached file to the build on offer.
        runTask(
            prefs.setString(QStringLiteral("app_update_cached_package_version_code"), QStringLiteral("900")));
        runTask(prefs.flush());
    }

    DrivenProgram p(dir);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    QJsonObject state;
    // The whole state is kept here, because the window title is checked as well as the update.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        state = s ? *s : QJsonObject();
        return state.value("update").toObject().value("status").toString() == u"UpdateStatus.readyToInstall";
    })) << p.dump();
    const QJsonObject update = state.value("update").toObject();
    EXPECT_EQ(update.value("downloadedFile").toString(), package);
    EXPECT_EQ(update.value("available").toString(), u"9.0.0");
    const QString title = state.value("window").toObject().value("title").toString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^KIVO \\d+\\.\\d+\\.\\d+ \\(dev\\)$")).match(title).hasMatch())
        << title.toStdString();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

} // namespace kivo::test
