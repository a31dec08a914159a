/*
 * Checks how a catalog's client gate is read from JSON and compared with a client profile of
 * version, platform, device form and capabilities. Words for platforms and capabilities are first
 * reduced to common names, then the gate either lets the profile through or yields one mismatch.
 * The ensure functions turn such a result into exceptions. Most cases are tables whose rows print
 * their input on failure, so a new rule usually needs just a new row.
 */
#include "services/catalog/catalog_client_gate.h"

#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

CatalogClientProfile windowsDesktop(QStringList caps = {"torrents", "downloads"}) {
    return {QStringLiteral("2.0.0"), QStringLiteral("windows"), QStringLiteral("desktop"), std::move(caps)};
}

// Runs the whole path from JSON text to verdict. An empty result means that the gate lets the
// profile through.
std::optional<CatalogClientMismatch> mismatchOf(const char *gateJson, const CatalogClientProfile &profile) {
    return catalogClientMismatch(CatalogClientGate::fromJson(test::parse(gateJson)), profile);
}

} // namespace

TEST(CatalogClientGateTest, PlatformAndCapabilityWords) {
    const struct {
        const char *word;
        // Spacing, hyphens and case do not matter, and brand or device names map to their
        // platform. An empty word stays empty instead of becoming some default platform.
        const char *platform;
    } platforms[] = {
        {" Web OS ", "webos"}, {"web-os", "webos"}, {"Fire TV", "android_tv"}, {"10-foot", "tv"},
        {"LG", "webos"},       {"Samsung", "tizen"}, {"iPad", "ios"},          {"OSX", "macos"},
        {"win", "windows"},    {"Tablet", "mobile"}, {"android", "android"},   {"Linux", "linux"},
        {"desktop", "desktop"}, {"", ""},
    };
    for (const auto &c : platforms)
        EXPECT_EQ(normalizeCatalogPlatform(QString::fromLatin1(c.word)), QString::fromLatin1(c.platform)) << c.word;
    for (const char *word : {"Torrent", " p2p ", "MAGNETS"})
        EXPECT_EQ(normalizeCatalogCapability(QString::fromLatin1(word)), QStringLiteral("torrents"));
    EXPECT_EQ(normalizeCatalogCapability(QStringLiteral("Offline")), QStringLiteral("downloads"));
    // A word without a known alias is trimmed and lower-cased but kept.
    EXPECT_EQ(normalizeCatalogCapability(QStringLiteral(" Cast ")), QStringLiteral("cast"));
}

TEST(CatalogClientGateTest, GateKeysListsAndNamedSources) {
    // A null min_version does not block the second spelling, and the number 2.5 becomes text. The
    // platform string is split at both separators and the empty piece after the slash is dropped.
    // Requirements keep their written form here: "P2P" is not yet turned into "torrents".
    const CatalogClientGate gate = CatalogClientGate::fromJson(
        test::parse(R"({"min_version":null,"minVersion":2.5,"platform":"tizen| webos /","needs":["P2P"," ",3]})"));
    EXPECT_EQ(gate.minVersion, QStringLiteral("2.5"));
    EXPECT_EQ(gate.platforms, (QStringList{"tizen", "webos"}));
    EXPECT_EQ(gate.requirements, (QStringList{"P2P", "3"}));
    EXPECT_FALSE(gate.isEmpty());
    // A blank version and an object in place of a platform list both count as absent, so the gate
    // restricts nothing.
    EXPECT_TRUE(CatalogClientGate::fromJson(test::parse(R"({"minVersion":" ","platforms":{}})")).isEmpty());

    // Four of six entries survive. The one with only a title has no usable id and the plain text
    // is no object. An id may come from id, key or name, is trimmed, and may be a number.
    const QList<CatalogNamedSource> sources = catalogNamedSourcesFromJson(test::parse(
        R"([{"id":7,"platforms":"tv"},{"title":"none"},"text",{"key":" k ","requires":"offline"},{"name":"N"},{"id":7}])"));
    ASSERT_EQ(sources.size(), 4);
    EXPECT_EQ(sources[0].id, QStringLiteral("7"));
    EXPECT_EQ(sources[1].id, QStringLiteral("k"));
    EXPECT_EQ(sources[2].id, QStringLiteral("N"));
    const QHash<QString, CatalogClientGate> gates = catalogNamedSourceGates(sources);
    // The four sources hold the id "7" twice. The later one has no gate fields, so it replaces the
    // tv restriction with an empty gate.
    EXPECT_EQ(gates.size(), 3);
    EXPECT_TRUE(gates.value(QStringLiteral("7")).isEmpty()) << "a later id replaces an earlier one";
    // A name of the wrong type fails the whole list, even though the entry has a valid id. A value
    // that is not a list gives an empty result instead.
    EXPECT_THROW(catalogNamedSourcesFromJson(test::parse(R"([{"id":"a","name":5}])")), DecodeError);
    EXPECT_TRUE(catalogNamedSourcesFromJson(test::parse(R"({"id":"a"})")).isEmpty());

    EXPECT_EQ(catalogSourceKeyFromJson(test::parse(R"({"source":null,"catalogSource":" kids "})")),
              QStringLiteral("kids"));
    // A blank source counts as no source, not as one with an empty name.
    EXPECT_FALSE(catalogSourceKeyFromJson(test::parse(R"({"source":"  "})")));
}

TEST(CatalogClientGateTest, MismatchTable) {
    const CatalogClientProfile desktop = windowsDesktop();
    const CatalogClientProfile noDownloads = windowsDesktop({"torrents"});
    const CatalogClientProfile tizen{QStringLiteral("2.0.0"), QStringLiteral("tizen"), QStringLiteral("tv"), {}};
    using M = CatalogClientMismatch;
    // Rows point to the profiles above, which must therefore outlive the table. The order of
    // checks matters: min_version 3.0 with platform tizen fails the desktop on both counts and is
    // reported as version. An unreadable minimum such as "latest" is passed over, so the platform
    // decides. Unknown requirements such as "cast" and "hdr" never block, but a missing known one
    // does.
    const struct {
        const char *gate;
        const CatalogClientProfile *profile;
        std::optional<M> expected;
    } cases[] = {
        {R"({"platforms":"tizen|webos"})", &desktop, M::platform},
        {R"({"platforms":"windows"})", &desktop, std::nullopt},
        {R"({"platform":"Desktop"})", &desktop, std::nullopt},
        {R"({"platforms":["windows_desktop"]})", &desktop, std::nullopt},
        {R"({"platforms":"android","requires":"p2p"})", &desktop, std::nullopt},
        {R"({"platforms":"android,tv","requires":"p2p"})", &desktop, M::platform},
        {R"({"platforms":"android","requires":"p2p"})", &noDownloads, std::nullopt},
        {R"({"platforms":"android"})", &desktop, M::platform},
        {R"({"requires":"offline"})", &noDownloads, M::capability},
        {R"({"requires":["cast","hdr"]})", &tizen, std::nullopt},
        {R"({"requires":"torrent"})", &tizen, M::capability},
        {R"({"min_version":"3.0","platforms":"tizen"})", &desktop, M::version},
        {R"({"min_version":"2.0.0-rc1"})", &desktop, std::nullopt},
        {R"({"min_version":"latest","platforms":"webos"})", &tizen, M::platform},
        {R"({"platforms":"samsung"})", &tizen, std::nullopt},
        {R"({})", &desktop, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mismatchOf(c.gate, *c.profile), c.expected) << c.gate << " for " << c.profile->platform->toStdString();
    // Without a profile there is nothing to compare, so even a restricted gate allows the client.
    EXPECT_TRUE(catalogClientAllows(CatalogClientGate::fromJson(test::parse(R"({"platforms":"tizen"})")), std::nullopt));
}

TEST(CatalogClientGateTest, VersionOrder) {
    // The second argument acts as the required version, so swapping the arguments does not simply
    // flip the sign. 1.2.3 is below 1.2.3+7, since a missing build counts as 0, but 1.2.3+9 equals
    // 1.2.3, because a build is compared only when the second side names one. Missing or
    // non-numeric parts count as 0 and pre-release suffixes are ignored.
    const struct {
        const char *a;
        const char *b;
        int sign;
    } cases[] = {
        {"1.2", "1.2.0", 0},          {"1.2.3-beta", "1.2.3", 0}, {"1.2.3", "1.2.3+7", -1},
        {"1.2.3+9", "1.2.3", 0},      {"2.0.0", "2.0.0-rc1", 0},  {"2.0.0+119", "2.0.0+120", -1},
        {"2.0.0", "2.0.0+120", -1},   {"1.x.5", "1.0.5", 0},      {"1.10", "1.9", 1},
        {" 3 ", "2.99.99", 1},
    };
    for (const auto &c : cases) {
        const int got = compareKivoVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Reduces the result to -1, 0 or 1, so that only its sign is tested and not its size.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
    for (const char *good : {"1", "1.2.3", "2.0.0-rc.1", "2.0.0+120", " 2.0-a-b+3 "})
        EXPECT_TRUE(looksLikeKivoVersion(QString::fromLatin1(good))) << good;
    // A build after the plus sign must be numeric, unlike a pre-release suffix, which may hold
    // letters, dots and hyphens.
    for (const char *bad : {"", "v1.2", "1..2", "1.2+beta", "latest"})
        EXPECT_FALSE(looksLikeKivoVersion(QString::fromLatin1(bad))) << bad;
}

TEST(CatalogClientGateTest, EnsureRaisesTheTwoErrors) {
    EXPECT_NO_THROW(ensureCatalogMinVersion(QStringLiteral("2.0.0"), QStringLiteral("2.0.0-rc1")));
    // An unreadable requirement or an unknown current version does not block the client.
    EXPECT_NO_THROW(ensureCatalogMinVersion(QStringLiteral("1.0"), QStringLiteral("newest")));
    EXPECT_NO_THROW(ensureCatalogMinVersion(std::nullopt, QStringLiteral("9.0")));
    try {
        ensureCatalogMinVersion(QStringLiteral(" 2.0.0+119 "), QStringLiteral("2.0.0+120"));
        // Reached only if nothing was thrown. ADD_FAILURE records the failure and carries on, so
        // the second error is still checked.
        ADD_FAILURE() << "no failure";
    } catch (const CatalogMinVersionException &e) {
        EXPECT_EQ(e.required(), QStringLiteral("2.0.0+120"));
        // The exception reports the version without the blanks that were passed in.
        EXPECT_EQ(e.current(), QStringLiteral("2.0.0+119"));
    }
    try {
        ensureCatalogClientSupported(CatalogClientGate::fromJson(test::parse(R"({"requires":"p2p"})")),
                                     CatalogClientProfile{std::nullopt, QStringLiteral("tizen"), QStringLiteral("tv"), {}});
        ADD_FAILURE() << "no failure";
    } catch (const CatalogUnsupportedException &e) {
        EXPECT_EQ(e.mismatch(), CatalogClientMismatch::capability);
        EXPECT_EQ(e.toString(), QStringLiteral("This catalog needs torrent playback, which is not available on this device."));
    }
}

TEST(CatalogClientGateTest, TorrentPlayAddresses) {
    // Scheme and extension match in any case. The query is ignored, so ".TORRENT?sig=1" still
    // counts, and local paths or bare file names work like web addresses.
    for (const char *url : {"magnet:?xt=urn:btih:abc", " MAGNET:?xt=1", "https://h.test/a/film.TORRENT?sig=1",
                            "/local/film.torrent", "film.torrent"})
        EXPECT_TRUE(playUrlRequiresTorrents(QString::fromLatin1(url))) << url;
    // The extension must end the path itself: a further suffix, or one that appears only in the
    // fragment, does not count.
    for (const char *url : {"https://h.test/film.torrent.txt", "https://h.test/film.mp4#x.torrent", ""})
        EXPECT_FALSE(playUrlRequiresTorrents(QString::fromLatin1(url))) << url;
}
