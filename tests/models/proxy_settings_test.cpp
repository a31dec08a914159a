/*
 * Checks how proxy settings are read, written, judged active and labelled, and how proxy presets
 * are listed and matched to hosts. Many settings tests start from a helper that returns an enabled
 * SOCKS5 setup and then vary the host, port or another field. Matching a host yields a preset in
 * the tested cases, with custom as the answer when no pattern fits.
 */
#include "models/proxy_settings.h"

#include "core/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {
// The remaining fields keep their defaults, so when isActive() is false, the host or port passed
// in is the cause.
ProxySettings active(const QString &host, int port = 1080) {
    ProxySettings s;
    s.enabled = true;
    s.type = ProxyType::socks5;
    s.host = host;
    s.port = port;
    return s;
}
} // namespace

TEST(ProxySettings, ReadsTypesPortsAndDefaults) {
    // "SOCKS5" in capitals is not recognised and becomes http. The default port follows the type
    // that was read, so it is 8080 and not 1080.
    auto upper = ProxySettings::fromJson(Json::parse(R"({"type":"SOCKS5"})"));
    EXPECT_EQ(upper.type, ProxyType::http);
    EXPECT_EQ(upper.port, 8080);
    auto socks = ProxySettings::fromJson(Json::parse(R"({"type":"socks5"})"));
    EXPECT_EQ(socks.port, 1080);
    // A fractional port is cut off, not rounded: 9050.7 gives 9050.
    EXPECT_EQ(ProxySettings::fromJson(Json::parse(R"({"type":"socks5","port":9050.7})")).port, 9050);
    EXPECT_EQ(ProxySettings::fromJson(Json::parse(R"({"type":"http","port":3128})")).port, 3128);

    auto empty = ProxySettings::fromJson(Json::object());
    EXPECT_FALSE(empty.isActive());
    // Torrents are the only traffic routed by default.
    EXPECT_TRUE(empty.routeTorrents);
    EXPECT_FALSE(empty.routeIptv || empty.routeCatalogs || empty.routeMetadata || empty.routeMediaServers ||
                 empty.routeDownloads || empty.allowDirectFallback);
    EXPECT_THROW(ProxySettings::fromJson(Json::parse(R"({"enabled":"yes"})")), DecodeError);
}

TEST(ProxySettings, WritesAllKeysInOrderAndReadsThemBack) {
    ProxySettings s = active("proxy.local");
    s.username = "me";
    s.password = "pw";
    s.routeMetadata = true;
    s.allowDirectFallback = true;
    const Json j = s.toJson();
    // Collecting the keys by iteration checks their order as well as their presence.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "type", "host", "port", "username", "password", "routeIptv",
                                              "routeCatalogs", "routeMetadata", "routeMediaServers", "routeTorrents",
                                              "routeDownloads", "allowDirectFallback"}));
    EXPECT_EQ(j["type"], "socks5");
    EXPECT_EQ(ProxySettings::fromJson(j).toJson(), j);
}

TEST(ProxySettings, ActivityPlaceholdersAndLabels) {
    // The reserved example domains count as placeholders, alone or with subdomains, in any letter
    // case. "myexample.com" only ends in the same letters, with no dot before them, so it stays
    // active.
    EXPECT_FALSE(active("proxy.example.com").isActive());
    EXPECT_FALSE(active("EXAMPLE.ORG").isActive());
    EXPECT_FALSE(active("a.b.example.net").isActive());
    EXPECT_TRUE(active("myexample.com").isActive());
    EXPECT_FALSE(active("   ").isActive());
    // 0 and 65536 lie just outside the valid ports, and 65535 is the highest accepted.
    EXPECT_FALSE(active("proxy.local", 0).isActive());
    EXPECT_FALSE(active("proxy.local", 65536).isActive());
    EXPECT_TRUE(active("proxy.local", 65535).isActive());
    EXPECT_FALSE(ProxySettings::isPlaceholderHost(""));

    ProxySettings s = active(" proxy.local ");
    // Being active is not enough for a kind of traffic, as its own route flag must be on too. By
    // default that holds for torrents but not for IPTV.
    EXPECT_TRUE(s.isActiveFor(ProxyTrafficScope::torrents));
    EXPECT_FALSE(s.isActiveFor(ProxyTrafficScope::iptv));
    EXPECT_EQ(s.displayLabel(), "SOCKS5 proxy.local:1080");
    s.username = " me ";
    EXPECT_EQ(s.displayLabel(), "SOCKS5 me@proxy.local:1080");
    s.type = ProxyType::http;
    EXPECT_EQ(s.displayLabel(), "HTTP me@proxy.local:1080");
    s.enabled = false;
    EXPECT_EQ(s.displayLabel(), "Off");

    // The username alone decides: a blank one counts as missing, whereas a password of spaces is
    // accepted.
    ProxySettings creds;
    creds.username = "   ";
    creds.password = "pw";
    EXPECT_FALSE(creds.hasProxyUserPass());
    creds.username = "u";
    creds.password = "  ";
    EXPECT_TRUE(creds.hasProxyUserPass());
}

TEST(ProxyPreset, ListLookupAndHostMatching) {
    const auto &all = ProxyPreset::all();
    ASSERT_EQ(all.size(), 5);
    // These counts are listed by position in the preset list, so inserting or moving a preset
    // shifts them.
    const int patternCounts[] = {0, 2, 1, 3, 2};
    for (int i = 0; i < 5; ++i) {
        // The number of each id must equal its place in the list, so the enum and the list have to
        // change together.
        EXPECT_EQ(int(all[i].id), i);
        EXPECT_EQ(all[i].port, 1080);
        EXPECT_EQ(all[i].type, ProxyType::socks5);
        EXPECT_EQ(all[i].hostPatterns.size(), patternCounts[i]);
    }
    EXPECT_EQ(ProxyPreset::byId(ProxyPresetId::pia).label, "PIA");
    // Surrounding spaces and letter case are ignored when matching.
    EXPECT_EQ(ProxyPreset::matchHost("  AMSTERDAM.NL.SOCKS.NORDHOLD.NET ").id, ProxyPresetId::nordVpn);
    EXPECT_EQ(ProxyPreset::matchHost("proxy.torguard.org").id, ProxyPresetId::torGuard);
    EXPECT_EQ(ProxyPreset::matchHost("my.own.proxy").id, ProxyPresetId::custom);
    EXPECT_EQ(ProxyPreset::matchHost("  ").id, ProxyPresetId::custom);
    EXPECT_EQ(ProxyPreset::matchHost("").id, ProxyPresetId::custom);
    // A host with patterns of two services belongs to the earlier one.
    EXPECT_EQ(ProxyPreset::matchHost("socks.privatevpn.com.torguard.net").id, ProxyPresetId::torGuard);
    // The PIA name comes first in this host, yet nordVpn wins, so the order of the presets decides
    // and not the position within the text.
    EXPECT_EQ(ProxyPreset::matchHost("PIA.PrivateInternetAccess.com.nordvpn.com").id, ProxyPresetId::nordVpn);
    // Every preset's own host is recognised as that preset.
    for (const ProxyPreset &p : all)
        if (p.id != ProxyPresetId::custom)
            EXPECT_EQ(ProxyPreset::matchHost(p.host).id, p.id) << p.label.toStdString();
    EXPECT_EQ(kProxyPresetIdNames.qualifiedName(ProxyPresetId::torGuard), "ProxyPresetId.torGuard");
}
