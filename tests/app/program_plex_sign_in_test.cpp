#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/fake_plex_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QSize>

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace kivo::test {
namespace {

bool writeFile(const QString &path, const QByteArray &text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// plex.tv as the sign-in sees it: one PIN, approved when the test says so,
// and an account with one server.
struct PlexAccountService {
    FakeHttpServer server;
    std::shared_ptr<std::atomic<bool>> approved = std::make_shared<std::atomic<bool>>(false);
    // While set, the PIN's answers wait for releaseHeld().
    std::shared_ptr<std::atomic<bool>> holdPin = std::make_shared<std::atomic<bool>>(false);

    explicit PlexAccountService(const FakePlexServer &plex) {
        server.route("POST", QStringLiteral("/api/v2/pins"), FakeResponse::json(R"({"id": 7, "code": "KV7Q"})"));
        server.route("GET", QStringLiteral("/api/v2/pins/7"),
                     [flag = approved, hold = holdPin](const RecordedRequest &) {
                         FakeResponse r = FakeResponse::json(
                             flag->load() ? R"({"id": 7, "code": "KV7Q", "authToken": "account-token-77"})"
                                          : R"({"id": 7, "code": "KV7Q"})");
                         r.held = hold->load();
                         return r;
                     });
        const Json den{{"name", "Loopback Den"},
                       {"provides", "server"},
                       {"clientIdentifier", FakePlexServer::kMachineId},
                       {"accessToken", FakePlexServer::kToken},
                       {"owned", true},
                       {"presence", true},
                       {"connections", Json::array({Json{{"uri", plex.baseUrl().toStdString()}, {"local", true}}})}};
        server.route("GET", QStringLiteral("/api/v2/resources"),
                     FakeResponse::json(QByteArray::fromStdString(Json::array({den}).dump())));
    }
};

} // namespace

// The first-run road through the Plex sign-in: the PIN step, the return to
// the app, the server picker and the added server.
TEST(Program, APlexServerIsAddedThroughTheSignInSteps) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakePlexServer plex;
    FakePlexCloud cloud;
    PlexAccountService account(plex);

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    p.extraEnvironment.insert("KIVO_PLEX_ACCOUNT_BASE", account.server.baseUrl());
    p.extraEnvironment.insert("KIVO_PLEX_AUTH_BASE", account.server.baseUrl());
    p.extraEnvironment.insert("KIVO_PLEX_EPG_BASE", cloud.epgBase());
    p.extraEnvironment.insert("KIVO_PLEX_VOD_BASE", cloud.vodBase());
    p.extraEnvironment.insert("KIVO_PLEX_DISCOVER_BASE", cloud.discoverBase());
    p.extraEnvironment.insert("KIVO_PLEX_WEB_BASE", cloud.webBase());
    // The sign-in page goes to a browser that does nothing: xdg-open asks the
    // home's own handler of web addresses first, and $BROWSER only without one.
    p.extraEnvironment.insert("BROWSER", "true");
    ASSERT_TRUE(QDir().mkpath(home.filePath("xdg_data_home/applications")) &&
                QDir().mkpath(home.filePath("xdg_config_home")));
    ASSERT_TRUE(writeFile(home.filePath("xdg_config_home/mimeapps.list"),
                          "[Default Applications]\nx-scheme-handler/http=kivo-test-browser.desktop\n"
                          "x-scheme-handler/https=kivo-test-browser.desktop\n"));
    ASSERT_TRUE(writeFile(home.filePath("xdg_data_home/applications/kivo-test-browser.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Browser that does nothing\nExec=true %u\n"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/plex-sign-in");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    const auto keep = [&](const QString &name) {
        const QImage image(p.grab());
        return !image.isNull() && image.save(QDir(artefacts).filePath(name + QStringLiteral(".png")));
    };

    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource")) && p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:", named("typeTile:plex"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("plexLanding", named("plexLanding"))) << p.dump();
    EXPECT_TRUE(keep(QStringLiteral("plex-landing-1280x720")));
    ASSERT_TRUE(p.click("plexSignIn")) << p.dump();
    ASSERT_TRUE(p.waitForItem("plexCode", named("plexCode"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return account.server.requestCount(QStringLiteral("/api/v2/pins/7")) > 0; }));
    EXPECT_TRUE(keep(QStringLiteral("plex-waiting-1280x720")));

    // Approved in the browser; back in the app, "I'm back" checks at once.
    // The form polls every second: its answers wait until the click landed,
    // so the approval cannot take the button away under the pointer.
    account.holdPin->store(true);
    account.approved->store(true);
    ASSERT_TRUE(p.click("plexImBack")) << p.dump();
    account.holdPin->store(false);
    account.server.releaseHeld();
    ASSERT_TRUE(p.waitForItem("plexServer:0", named("plexServer:0"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("plexFastLive", named("plexFastLive"))) << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
            return w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
        }));
        ASSERT_TRUE(p.waitForItem("plexServer:0", named("plexServer:0"))) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("plex-picker-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // The server, under its own name; the welcome screen hands over to the shell.
    ASSERT_TRUE(p.click("plexServer:0")) << p.dump();
    ASSERT_TRUE(
        p.waitForItem("railItem:", [](const QJsonObject &i) { return i.value("label").toString() == u"TV"; }))
        << p.dump();
    EXPECT_GT(plex.server.requestCount(QStringLiteral("/identity")), 0);
    EXPECT_EQ(account.server.lastRequest(QStringLiteral("/api/v2/resources"))->header("X-Plex-Token"),
              "account-token-77");
    EXPECT_FALSE(p.probe().seen().contains("account-token-77")) << "the probe reported the account token";
}

} // namespace kivo::test
