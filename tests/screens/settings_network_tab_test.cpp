// The Network tab's view model over a library: the form as loaded, the
// presets, the type switch, the refused forms, and Save with its test
// against squid and microsocks on loopback, probing a 204 endpoint.
#include "screens/settings/settings_network_tab_model.h"

#include "providers/library_fixture.h"

#include "l10n/texts.h"
#include "providers/library/settings/library_settings.h"
#include "support/fake_http_server.h"
#include "support/proxy_peers.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

const char kPeerUser[] = "kivo";
const char kPeerPassword[] = "s3cret-pass";

class SettingsNetworkTab : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        check.route("GET", "/generate_204", FakeResponse::withStatus(204));
    }
    void TearDown() override {
        tab.reset();
        LibraryFixture::TearDown();
    }

    // The tab over a library whose proxy test asks `checkUrl`.
    SettingsNetworkTabModel &open(std::optional<ProxySettings> stored = std::nullopt, QUrl checkUrl = {}) {
        LibraryProviderOptions o = options();
        o.network.connectivityCheckUrl = checkUrl.isEmpty() ? QUrl(check.url("/generate_204")) : checkUrl;
        library = &makeLibraryWith(o);
        if (stored)
            library->networkSettings().setProxy(*stored);
        tab = std::make_unique<SettingsNetworkTabModel>();
        tab->setTextsObject(&texts);
        tab->setOpenUrl([this](const QString &url) {
            opened << url;
            return true;
        });
        tab->setLibraryObject(library);
        return *tab;
    }
    bool storedProxy() {
        return secure.entries().contains(storeFor().secureKey(LibraryStore::kProxySettingsName));
    }
    ProxySettings loadStored() { return runTask(storeFor().loadProxySettings()); }

    Texts texts;
    FakeHttpServer check;
    LibraryProvider *library = nullptr;
    std::unique_ptr<SettingsNetworkTabModel> tab;
    QStringList opened;
};

TEST_F(SettingsNetworkTab, TheFormStartsFromTheStoredSettingsAndTheirPreset) {
    ProxySettings s;
    s.enabled = true;
    s.type = ProxyType::socks5;
    s.host = QStringLiteral("  Proxy.TorGuard.org ");
    s.port = 1085;
    s.username = QStringLiteral("me");
    s.password = QStringLiteral(" pw ");
    s.routeIptv = true;
    s.routeTorrents = false;
    SettingsNetworkTabModel &t = open(s);
    EXPECT_TRUE(t.enabled());
    EXPECT_EQ(t.typeIndex(), 1);
    EXPECT_EQ(t.port(), QStringLiteral("1085"));
    EXPECT_EQ(t.presetId(), ProxyPresetId::torGuard);
    EXPECT_EQ(t.routes().value("routeIptv"), true);
    EXPECT_EQ(t.routes().value("routeTorrents"), false);
    EXPECT_EQ(t.credentialsHint(), QStringLiteral("TorGuard service credentials"));
    EXPECT_EQ(t.enabledSubtitle(), QStringLiteral("Enabled \u00b7 SOCKS5 \u00b7 Proxy.TorGuard.org"));
    EXPECT_EQ(t.usernameLabel(), QStringLiteral("Username"));
    EXPECT_EQ(t.statusText(), QString());

    // A fresh profile: off, HTTP, custom, only torrents routed.
    tab.reset();
    SettingsNetworkTabModel &fresh = open();
    EXPECT_FALSE(fresh.enabled());
    EXPECT_EQ(fresh.typeIndex(), 0);
    EXPECT_EQ(fresh.presetId(), ProxyPresetId::custom);
    EXPECT_EQ(fresh.enabledSubtitle(), QStringLiteral("Off"));
    EXPECT_EQ(fresh.credentialsHint(), QString());
    EXPECT_EQ(fresh.usernameLabel(), QStringLiteral("Username (optional)"));
    QVariantMap routes = fresh.routes();
    for (const QString &key : SettingsNetworkTabModel::routeKeys())
        EXPECT_EQ(routes.value(key).toBool(), key == QLatin1String("routeTorrents")) << key.toStdString();
}

TEST_F(SettingsNetworkTab, PresetsFillTheFormAndHostEditsReselect) {
    SettingsNetworkTabModel &t = open();
    t.setEnabled(true);
    t.setUsername(QStringLiteral("user"));
    t.applyPreset(1);
    EXPECT_EQ(t.presetId(), ProxyPresetId::nordVpn);
    EXPECT_EQ(t.typeIndex(), 1);
    EXPECT_EQ(t.host(), ProxyPreset::byId(ProxyPresetId::nordVpn).host);
    EXPECT_EQ(t.port(), QStringLiteral("1080"));
    EXPECT_EQ(t.username(), QStringLiteral("user"));
    EXPECT_EQ(t.hostHint(), t.host());

    // Custom keeps the fields; the next host edit reselects the service.
    t.applyPreset(0);
    EXPECT_EQ(t.presetId(), ProxyPresetId::custom);
    EXPECT_EQ(t.host(), ProxyPreset::byId(ProxyPresetId::nordVpn).host);
    EXPECT_EQ(t.credentialsHint(), QStringLiteral("Service credentials from your provider"));
    t.setHost(t.host() + QStringLiteral(" "));
    EXPECT_EQ(t.presetId(), ProxyPresetId::nordVpn);
    t.setHost(QStringLiteral("my.own.proxy"));
    EXPECT_EQ(t.presetId(), ProxyPresetId::custom);
    EXPECT_EQ(t.hostHint(), QStringLiteral("socks-host"));

    // Only service rows have a credentials page; it opens over https.
    const QVariantList rows = t.presetRows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_FALSE(rows[0].toMap().value("expandable").toBool());
    EXPECT_EQ(rows[2].toMap().value("subtitle").toString(),
              QStringLiteral("SOCKS5 \u00b7 ") + ProxyPreset::byId(ProxyPresetId::pia).host);
    t.openCredentials(0);
    t.openCredentials(2);
    EXPECT_EQ(opened, QStringList{*ProxyPreset::byId(ProxyPresetId::pia).credentialsUrl});
}

TEST_F(SettingsNetworkTab, TheTypeSwitchMovesDefaultPortsAndSelectsCustom) {
    struct Case {
        int toType;
        const char *before;
        const char *after;
    };
    const Case cases[] = {{0, "1080", "8080"}, {0, "3128", "3128"}, {0, "", "8080"}, {0, "x", "8080"},
                          {1, "8080", "1080"}, {1, "3128", "3128"}, {1, "", "1080"}};
    SettingsNetworkTabModel &t = open();
    for (const Case &c : cases) {
        t.setTypeIndex(1 - c.toType);
        // A service's host, so the switch must drop its preset.
        t.setHost(QString());
        t.setHost(QStringLiteral("proxy.torguard.org"));
        ASSERT_EQ(t.presetId(), ProxyPresetId::torGuard);
        t.setPort(QString::fromLatin1(c.before));
        t.setTypeIndex(c.toType);
        EXPECT_EQ(t.port(), QString::fromLatin1(c.after)) << c.toType << " " << c.before;
        EXPECT_EQ(t.presetId(), ProxyPresetId::custom);
    }
}

TEST_F(SettingsNetworkTab, AnEnabledProxyWithoutHostOrWithABadPortStoresNothing) {
    struct Case {
        const char *host;
        const char *port;
        const char16_t *status;
    };
    const Case cases[] = {
        {"", "8080", u"Proxy save failed: Enter a proxy host and a port from 1 to 65535"},
        {"   ", "8080", u"Proxy save failed: Enter a proxy host and a port from 1 to 65535"},
        {"127.0.0.1", "70000", u"Proxy save failed: Enter a proxy host and a port from 1 to 65535"},
        {"127.0.0.1", "0", u"Proxy save failed: Enter a proxy host and a port from 1 to 65535"},
        {"proxy.example.com", "8080",
         u"Proxy save failed: Use a real proxy host \u2014 example.com is only a hint, not a server"},
    };
    SettingsNetworkTabModel &t = open();
    for (const Case &c : cases) {
        t.setEnabled(true);
        t.setHost(QString::fromLatin1(c.host));
        t.setPort(QString::fromLatin1(c.port));
        runTask(t.saveTask());
        EXPECT_EQ(t.statusText(), QString::fromUtf16(c.status)) << c.host << ":" << c.port;
        EXPECT_TRUE(t.statusError());
        EXPECT_FALSE(t.saving());
        EXPECT_FALSE(storedProxy()) << c.host << ":" << c.port;
        EXPECT_FALSE(library->networkSettings().proxy().enabled);
    }

    // Off, the same form is stored as typed, and the status says "Off" in green.
    t.setEnabled(false);
    t.setHost(QStringLiteral(" proxy.example.com "));
    t.setPort(QString());
    t.setPassword(QStringLiteral(" pass "));
    runTask(t.saveTask());
    EXPECT_EQ(t.statusText(), QStringLiteral("Proxy saved (Off)"));
    EXPECT_FALSE(t.statusError());
    ASSERT_TRUE(storedProxy());
    const ProxySettings stored = loadStored();
    EXPECT_FALSE(stored.enabled);
    EXPECT_EQ(stored.host, QStringLiteral("proxy.example.com"));
    EXPECT_EQ(stored.port, 8080);
    EXPECT_EQ(stored.password, QStringLiteral(" pass "));

    // An empty port of a SOCKS5 form stores 1080.
    t.setTypeIndex(1);
    t.setPort(QString());
    runTask(t.saveTask());
    EXPECT_EQ(loadStored().port, 1080);
    EXPECT_EQ(loadStored().type, ProxyType::socks5);
}

TEST_F(SettingsNetworkTab, ARuntimeFailureShowsUntilTheNextSave) {
    SettingsNetworkTabModel &t = open();
    LibrarySettingsState &state = library->settings().state();
    state.proxyFailureHost = QStringLiteral("proxy.lan");
    state.proxyFailureMessage = QStringLiteral("Connection refused");
    library->notifyListeners();
    EXPECT_TRUE(runUntil([&] { return !t.statusText().isEmpty(); }));
    EXPECT_EQ(t.statusText(), QStringLiteral("Proxy failed for proxy.lan: Connection refused"));
    EXPECT_TRUE(t.statusError());

    const std::optional<QString> noHost = SettingsNetworkTabModel::runtimeProxyStatus(
        QStringLiteral("Timed out waiting for the proxy"), QStringLiteral("  "), false, texts.table());
    EXPECT_EQ(noHost, QStringLiteral("Proxy test failed: Timed out waiting for the proxy"));
    EXPECT_EQ(SettingsNetworkTabModel::runtimeProxyStatus(QStringLiteral("x"), QStringLiteral("h"), true,
                                                          texts.table()),
              QStringLiteral("Proxy authentication failed. Check the username and password."));
    EXPECT_FALSE(
        SettingsNetworkTabModel::runtimeProxyStatus(std::nullopt, QStringLiteral("h"), true, texts.table()));
    // Credentials in a failure detail never reach the screen.
    const std::optional<QString> scrubbed = SettingsNetworkTabModel::runtimeProxyStatus(
        QStringLiteral("GET http://bob:hunter22@proxy.lan/ failed"), QStringLiteral("proxy.lan"), false,
        texts.table());
    ASSERT_TRUE(scrubbed);
    EXPECT_FALSE(scrubbed->contains(QStringLiteral("hunter22"))) << scrubbed->toStdString();

    runTask(t.saveTask());
    EXPECT_EQ(t.statusText(), QStringLiteral("Proxy saved (Off)"));
    EXPECT_FALSE(state.proxyFailureMessage);
}

// Save and test through real proxies: the probe target listens on the LAN
// of the test's own network namespace (loopback never goes through a proxy)
// and forwards to the loopback 204 endpoint.
class SettingsNetworkTabPeer : public SettingsNetworkTab,
                               public ::testing::WithParamInterface<ProxyPeer::Kind> {};

TEST_P(SettingsNetworkTabPeer, SaveTestsTheProxyWithTheUsersCredentials) {
    if (!onTheTestLan())
        return;
    const QString address = testLanAddress();
    ProxyPeer peer(GetParam(), QString::fromLatin1(kPeerUser), QString::fromLatin1(kPeerPassword));
    if (!peer.skipReason.isEmpty())
        GTEST_SKIP() << peer.skipReason.toStdString();
    ASSERT_TRUE(peer.error.isEmpty()) << peer.error.toStdString();
    LanForwarder forwarder(address, check.port());
    const QUrl checkUrl(QStringLiteral("http://%1:%2/generate_204").arg(address).arg(forwarder.serverPort()));
    const bool socks = GetParam() == ProxyPeer::Kind::microsocks;

    SettingsNetworkTabModel &t = open(std::nullopt, checkUrl);
    t.setEnabled(true);
    t.setTypeIndex(socks ? 1 : 0);
    t.setHost(QStringLiteral(" 127.0.0.1 "));
    t.setPort(QString::number(peer.port()));
    t.setUsername(QString::fromLatin1(kPeerUser));
    t.setPassword(QStringLiteral("wrong"));
    runTask(t.saveTask(), std::chrono::seconds(20));
    EXPECT_EQ(t.statusText(),
              QStringLiteral("Proxy authentication failed. Check the username and password."));
    EXPECT_TRUE(t.statusError());
    EXPECT_FALSE(t.saving());
    // The settings are stored before the test, so they stay in force.
    EXPECT_TRUE(loadStored().isActive());
    EXPECT_TRUE(library->settings().state().proxyFailureIsAuth);
    EXPECT_EQ(check.requestCount("/generate_204"), 0);

    t.setPassword(QString::fromLatin1(kPeerPassword));
    runTask(t.saveTask(), std::chrono::seconds(20));
    EXPECT_EQ(t.statusText(), QStringLiteral("Proxy connected (%1 kivo@127.0.0.1:%2)")
                                  .arg(socks ? QStringLiteral("SOCKS5") : QStringLiteral("HTTP"))
                                  .arg(peer.port()));
    EXPECT_FALSE(t.statusError());
    EXPECT_EQ(check.requestCount("/generate_204"), 1);
    EXPECT_FALSE(library->settings().state().proxyFailureMessage);
    const ProxySettings stored = loadStored();
    EXPECT_EQ(stored.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored.password, QString::fromLatin1(kPeerPassword));
    EXPECT_EQ(library->networkSettings().proxy(), stored);
}

INSTANTIATE_TEST_SUITE_P(Peers, SettingsNetworkTabPeer,
                         ::testing::Values(ProxyPeer::Kind::squid, ProxyPeer::Kind::microsocks),
                         [](const auto &info) {
                             return std::string(info.param == ProxyPeer::Kind::squid ? "squid"
                                                                                     : "microsocks");
                         });

} // namespace
