// The Trakt card of the Integrations tab signing in to a loopback Trakt
// through the code box: the QR code read back from the window by zbarimg.
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <atomic>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The same string is typed into the card and searched for in the request, which shows that the
// typed id is the one sent.
const char *const kTraktClientId = "program-trakt-client";

// Skips the first-run pages so that the rail is there right after the launch. The flush has to
// finish first, because the program reads the file in its own process.
void seedTrackerProfile(const TempDir &dir) {
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    runTask(prefs.flush());
}

// The raw option leaves out the "QR-Code:" prefix and the quiet one the summary, so only the
// content remains, with its newline trimmed. A picture without a readable code gives an empty
// string, which the caller takes as "try again".
QString decodeTrackerQr(const QString &file) {
    QProcess zbar;
    zbar.start(findProgram(QStringLiteral("zbarimg")), {"--raw", "-q", file});
    zbar.waitForFinished(60'000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

// The server plays both ends of a device sign-in: one route hands out the code, the other is
// polled for the token. The flag stands for the user who approves on the web page, so the test
// decides when the sign-in succeeds.
TEST(Program, TraktSignsInThroughTheCodeBoxUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("zbarimg");
    FakeHttpServer trakt;
    // The test writes the flag while the route handler may read it on another thread, hence the
    // atomic.
    std::atomic<bool> entered = false;
    trakt.route("POST", QStringLiteral("/oauth/device/code"), [](const RecordedRequest &req) {
        if (!req.body.contains(kTraktClientId))
            return FakeResponse::json(R"({"error":"invalid_client"})", 401);
        // The interval asks the program to poll every 3 seconds, and the code lasts 600 seconds,
        // far longer than the checks before the approval should take. The verification address is
        // what the QR code has to contain.
        return FakeResponse::json(R"({"device_code":"program-device","user_code":"KIVO42",)"
                                  R"("verification_url":"https://trakt.tv/activate","expires_in":600,"interval":3})");
    });
    trakt.route("POST", QStringLiteral("/oauth/device/token"), [&entered](const RecordedRequest &req) {
        // Checked before the pending state, so a request with the wrong device code or secret gets
        // its own error and is not mistaken for one that merely has to wait.
        if (!req.body.contains("program-device") || !req.body.contains("program-secret"))
            return FakeResponse::json(R"({"error":"invalid_grant"})", 400);
        // Pending is the normal answer until the approval, and the program has to keep polling
        // through it.
        if (!entered.load())
            return FakeResponse::json(R"({"error":"authorization_pending"})", 400);
        // The lifetime of 7776000 seconds is 90 days, so the token does not run out during the
        // test.
        return FakeResponse::json(R"({"access_token":"program-trakt-token","refresh_token":"r",)"
                                  R"("expires_in":7776000})");
    });
    // Requests that follow the sign-in get an empty list, so the test needs no Trakt data of its
    // own.
    trakt.setFallback([](const RecordedRequest &) { return FakeResponse::json("[]"); });

    TempDir home;
    seedTrackerProfile(home);
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    // Inserted before the launch, so that the program talks to the loopback server from its first
    // request.
    p.extraEnvironment.insert(QStringLiteral("KIVO_TRAKT_API_BASE"), trakt.baseUrl());
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/settings-trackers");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow() && clickRailItem(p, QStringLiteral("Settings")) && p.waitForRoute("/settings"))
        << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("settingsDestination:/settings/integrations")) &&
                p.waitForRoute("/settings/integrations"))
        << p.dump();

    QJsonObject check;
    ASSERT_TRUE(p.waitForItem("traktStatusCheck", named("traktStatusCheck"), &check)) << p.dump();
    // Sets the starting point: the later "Linked" is then a change brought about by this sign-in.
    EXPECT_EQ(check.value("label").toString(), QStringLiteral("Not set"));
    // The order matters up to the connect click: the id and secret have to be in their fields by
    // then, because the request for a code already carries the id.
    ASSERT_TRUE(p.click(QStringLiteral("traktDeveloper"))) << p.dump();
    ASSERT_TRUE(p.typeInto(QStringLiteral("traktClientIdField"), QString::fromLatin1(kTraktClientId))) << p.dump();
    ASSERT_TRUE(p.typeInto(QStringLiteral("traktSecretField"), QStringLiteral("program-secret"))) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("traktConnect"))) << p.dump();

    // The code and its QR code of the activation page.
    QJsonObject box;
    // A grab shows only what is inside the window, so the box has to be scrolled into view before
    // its QR code can be read.
    ASSERT_TRUE(p.waitForItemInView(QStringLiteral("traktCodeBox"), named("traktCodeBox"), &box)) << p.dump();
    ASSERT_TRUE(p.waitForItem("devicePinCode", [](const QJsonObject &i) {
        return i.value("name").toString() == QLatin1String("devicePinCode") &&
               i.value("text").toString() == QLatin1String("KIVO42");
    })) << p.dump();
    QString decoded;
    // An early grab may miss the code, so grabbing and decoding repeat until something is read.
    // Only the picture that could be decoded is kept. QFile::copy does not overwrite, which works
    // because the folder was emptied above.
    ASSERT_TRUE(pollUntil([&] {
        const QString file = p.grab();
        decoded = file.isEmpty() ? QString() : decodeTrackerQr(file);
        if (!decoded.isEmpty())
            QFile::copy(file, QDir(artefacts).filePath(QStringLiteral("trakt-code-box.png")));
        return !decoded.isEmpty();
    })) << p.dump();
    // The QR code holds only the address of the page; the user code is shown beside it as text and
    // has to be entered there.
    EXPECT_EQ(decoded, QStringLiteral("https://trakt.tv/activate"));
    EXPECT_TRUE(p.waitForItem("devicePinCopy", named("devicePinCopy"))) << p.dump();

    // The user enters the code on Trakt: the next poll links the card.
    entered = true;
    // The flag was held back until the code and QR code had been checked, since an earlier
    // approval could have ended the sign-in while the box was still being read.
    ASSERT_TRUE(p.waitForItem("traktStatus", [](const QJsonObject &i) {
        return i.value("name").toString() == QLatin1String("traktStatus") &&
               i.value("text").toString() == QLatin1String("Connected");
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("traktStatusCheck", [](const QJsonObject &i) {
        return i.value("name").toString() == QLatin1String("traktStatusCheck") &&
               i.value("label").toString() == QLatin1String("Linked");
    })) << p.dump();
    EXPECT_TRUE(p.waitForItem("traktDisconnect", named("traktDisconnect"))) << p.dump();

    // The cards further down, at both window sizes.
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        // The new width has to be reported before scrolling, since a changed layout moves the
        // cards.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("desktopPaneColumn", named("desktopPaneColumn")) &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        QJsonObject card;
        ASSERT_TRUE(p.waitForItemInView(QStringLiteral("serializdCard"), named("serializdCard"), &card)) << p.dump();
        // Saving a null image returns false, so a failed grab fails here as well.
        ASSERT_TRUE(QImage(p.grab()).save(
            QDir(artefacts).filePath(QStringLiteral("cards-%1x%2.png").arg(size.width()).arg(size.height()))));
        ASSERT_TRUE(p.waitForItemInView(QStringLiteral("letterboxdCard"), named("letterboxdCard"), &card)) << p.dump();
        ASSERT_TRUE(QImage(p.grab()).save(
            QDir(artefacts).filePath(QStringLiteral("letterboxd-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

namespace {

// A profile past onboarding that wants Trakt, linked on another device.
void seedTraktWish(const TempDir &dir) {
    // This seeds and flushes through a store of its own, which is gone before the next one loads
    // the same file. The load below then keeps the onboarding flag when the wish is added.
    seedTrackerProfile(dir);
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    runTask(prefs.load());
    // The setting is a string that contains JSON, not a nested object. No token is stored with it,
    // so the profile wants Trakt without being signed in.
    runTask(prefs.setString(QStringLiteral("metadata_settings"), QStringLiteral(R"({"wantTraktLink":true})")));
    runTask(prefs.flush());
}

// Loads a new store from disk, so it shows what the program had written by then. It is meant to be
// called after quitting.
std::optional<bool> storedPromptFlag(const TempDir &dir) {
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    runTask(prefs.load());
    return prefs.getBool(QStringLiteral("tracker_link_prompt_dismissed"));
}

} // namespace

// At start a wanted tracker that is not signed in here brings the link
// prompt: "Not now" stays home and is remembered, the action opens the tab.
TEST(Program, TheTrackerLinkPromptAtStartUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir home;
    seedTraktWish(home);
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    // The title is matched together with its text, so the wait ends only on this prompt.
    ASSERT_TRUE(p.waitForItem("trackerLinkPromptTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == QLatin1String("trackerLinkPromptTitle") &&
               i.value("text").toString() == QLatin1String("Link trackers on this device?");
    })) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("trackerLinkPromptNotNow"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/home")) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    // Compared with true, so a refusal that was not stored, which reads as none, fails too.
    EXPECT_EQ(storedPromptFlag(home), true);

    // Linking elsewhere again clears the refusal; accepted, the prompt leads to the tab.
    {
        // The file is changed between quit and launch, because a running program has its own copy
        // of the preferences and could write over the change. The store ends with the block,
        // before the program starts.
        const QProcessEnvironment env = isolatedEnvironment(home);
        PreferenceStore prefs(
            QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
        runTask(prefs.load());
        runTask(prefs.setBool(QStringLiteral("tracker_link_prompt_dismissed"), false));
        runTask(prefs.flush());
    }
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    // The click can succeed only if the prompt has come back, so it also shows that clearing the
    // flag worked.
    ASSERT_TRUE(p.click(QStringLiteral("trackerLinkPromptAction"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/integrations")) << p.dump();
    EXPECT_TRUE(p.waitForItem("traktCard", named("traktCard"))) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
