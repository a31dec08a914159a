// The user's road through the network tab: Settings, Network, "Use proxy",
// the proxy's host, port and login, Save proxy, and the tested status, with
// squid on loopback between the program and a 204 endpoint; then grabs of
// the network, integrations and sports tabs at both window sizes.
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/fake_http_server.h"
#include "support/proxy_peers.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// grabNetworkTab walks these in order, so each tab is grabbed small first and the window stays at
// 1920x1080 until the next call shrinks it again.
const QList<QSize> kNetworkWindowSizes{QSize(1280, 720), QSize(1920, 1080)};

// Writes the preferences file the program will read, so it has to run before launch. The path
// comes from the same isolated environment built on `dir`, which keeps the seeded profile inside
// the test's own folder.
void seedNetworkProfile(const TempDir &dir) {
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    // The flush comes before `prefs` goes out of scope, so that the flag is in the file and not
    // just in this object when the program starts.
    runTask(prefs.flush());
}

// Creates the folder when it is absent and leaves earlier grabs in place; a new grab of the same
// name and size replaces the old one.
QString networkArtefactsFolder() {
    const QString folder = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/settings-tabs");
    QDir().mkpath(folder);
    return folder;
}

// `path` serves twice: as the end of the destination's item name and as the route to wait for. The
// steps stop at the first that fails. The rail item is found by its English label, so the
// interface must be in English.
bool openNetworkSettingsTab(DrivenProgram &p, const QString &path) {
    return p.click("railItem:",
                   [](const QJsonObject &i) { return i.value("label").toString() == u"Settings"; }) &&
           p.waitForRoute("/settings") && p.click(QStringLiteral("settingsDestination:") + path) &&
           p.waitForRoute(path);
}

// Grabs at both sizes; the tab stays inside the 960-wide pane.
void grabNetworkTab(DrivenProgram &p, const QString &tabItem, const QString &name) {
    for (const QSize size : kNetworkWindowSizes) {
        SCOPED_TRACE(size.width());
        // A fatal assertion in here leaves only this function; the calling test goes on to its
        // next step, though it is already marked as failed.
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject pane, tab;
        // The resize takes effect some time after the request. The window's width is checked along
        // with the pane, so that the rectangles compared below belong to the new size.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("desktopPaneColumn", named("desktopPaneColumn"), &pane) &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        ASSERT_TRUE(p.waitForItem(tabItem, named(tabItem), &tab)) << p.dump();
        EXPECT_LE(pane.value("width").toDouble(), 960);
        // One pixel of slack on either side absorbs rounding: with a pane starting at x 160, a tab
        // starting at 159 still passes and one at 158 fails.
        EXPECT_GE(rectOf(tab).left(), rectOf(pane).left() - 1);
        EXPECT_LE(rectOf(tab).right(), rectOf(pane).right() + 1);
        const QImage image(p.grab());
        // A grab that failed to load gives a null image of size 0x0, so this also catches a
        // missing file.
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(networkArtefactsFolder())
                .filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
    }
}

// Clicks a field, selects what it holds and types `text` over it.
bool replaceFieldText(DrivenProgram &p, const QString &field, const QString &text) {
    QJsonObject item;
    if (!p.waitForItemInView(field, named(field), &item) || !p.input().click(item))
        return false;
    // Keys go to whichever item has the focus, so ctrl+a must wait until the click has moved it to
    // this field.
    if (!p.waitForItem(field, [&](const QJsonObject &i) {
            return i.value("name").toString() == field && i.value("activeFocus").toBool();
        }))
        return false;
    return p.input().run({"key", "ctrl+a"}) && p.input().type(text) &&
           p.waitForItem(field, [&](const QJsonObject &i) {
               // A field that hides its text, such as a password, is accepted without comparing;
               // for those, true does not prove what was typed.
               return i.value("name").toString() == field &&
                      (i.value("hidden").toBool() || i.value("text").toString() == text);
           });
}

} // namespace

// Saves the proxy twice, first with a wrong password and then with the right one. The status text
// shows what the program reports, and the endpoint's request count shows whether a check really
// got through.
TEST(Program, NetworkTabSavesAndTestsAProxyUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    if (!onTheTestLan(290'000))
        return;
    const QString address = testLanAddress();
    ProxyPeer squid(ProxyPeer::Kind::squid, QStringLiteral("kivo"), QStringLiteral("s3cret-pass"));
    // A peer that cannot run here skips the test, while one that ran into an error fails it, so
    // the skip reason is looked at first.
    if (!squid.skipReason.isEmpty())
        GTEST_SKIP() << squid.skipReason.toStdString();
    ASSERT_TRUE(squid.error.isEmpty()) << squid.error.toStdString();
    FakeHttpServer check;
    check.route("GET", "/generate_204", FakeResponse::withStatus(204));
    ForwarderThread forwarder(address, check.port());

    TempDir home;
    seedNetworkProfile(home);
    DrivenProgram p(home, QStringLiteral("1280x720x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    // The program receives its environment at launch, so this must be set before. The address uses
    // the forwarder's port, not that of `check`, because the forwarder is what listens on the test
    // address and passes requests on.
    p.extraEnvironment.insert(QStringLiteral("KIVO_CONNECTIVITY_CHECK_URL"),
                              QStringLiteral("http://%1:%2/generate_204").arg(address).arg(forwarder.port()));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(openNetworkSettingsTab(p, QStringLiteral("/settings/network"))) << p.dump();

    ASSERT_TRUE(p.click("networkUseProxy")) << p.dump();
    ASSERT_TRUE(p.typeInto("networkHost", QStringLiteral("127.0.0.1"))) << p.dump();
    // Selecting first makes the new port replace whatever the field holds instead of being added
    // to it.
    ASSERT_TRUE(replaceFieldText(p, QStringLiteral("networkPort"), QString::number(squid.port())))
        << p.dump();
    ASSERT_TRUE(p.typeInto("networkUser", QStringLiteral("kivo"))) << p.dump();
    ASSERT_TRUE(p.typeInto("networkPass", QStringLiteral("wrong"))) << p.dump();
    ASSERT_TRUE(p.click("networkSave")) << p.dump();
    ASSERT_TRUE(p.waitForItem("networkStatus", [](const QJsonObject &i) {
        return i.value("name").toString() == u"networkStatus" &&
               i.value("text").toString() == u"Proxy authentication failed. Check the username and password.";
    })) << p.dump();
    // A refused login must leave the endpoint untouched: a count above 0 would mean that the check
    // went round the proxy or passed without a valid login.
    EXPECT_EQ(check.requestCount("/generate_204"), 0);

    // The field still holds "wrong" from the first attempt, so it is replaced, not typed into.
    ASSERT_TRUE(replaceFieldText(p, QStringLiteral("networkPass"), QStringLiteral("s3cret-pass")))
        << p.dump();
    ASSERT_TRUE(p.click("networkSave")) << p.dump();
    const QString connected = QStringLiteral("Proxy connected (HTTP kivo@127.0.0.1:%1)").arg(squid.port());
    ASSERT_TRUE(p.waitForItem("networkStatus", [&](const QJsonObject &i) {
        return i.value("name").toString() == u"networkStatus" && i.value("text").toString() == connected;
    })) << p.dump();
    // The count runs from the start of the test, so 1 means that the first save added nothing and
    // the second made exactly one request.
    EXPECT_EQ(check.requestCount("/generate_204"), 1);
    grabNetworkTab(p, QStringLiteral("settingsNetworkTab"), QStringLiteral("network"));

    // The other tabs are opened from the settings list, so each change of tab goes back to it
    // first.
    ASSERT_TRUE(p.click("settingsSubpageBack")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings")) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("settingsDestination:/settings/integrations"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/integrations")) << p.dump();
    ASSERT_TRUE(p.waitForItem("tmdbCard", named("tmdbCard"))) << p.dump();
    grabNetworkTab(p, QStringLiteral("settingsIntegrationsTab"), QStringLiteral("integrations-metadata"));

    // The sports tab beside them: its leagues list, at both sizes.
    ASSERT_TRUE(p.click("settingsSubpageBack")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings")) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("settingsDestination:/settings/sports"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/sports")) << p.dump();
    ASSERT_TRUE(p.waitForItem("sportsLeague:4328", named("sportsLeague:4328"))) << p.dump();
    grabNetworkTab(p, QStringLiteral("sportsSettingsTab"), QStringLiteral("sports"));
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
