/*
 * Checks IptvSource from endpoint text to stored JSON: how addresses are normalised, how a
 * duplicate key is built from them, how lenient and strict reading differ by field, and how copies
 * and derived answers behave. Two helpers supply the inputs: one builds a source in memory, the
 * other a small valid JSON object that a test overlays with the fields it wants to vary. The later
 * tests lean on the earlier rules, since dedupe keys and server candidates are compared after
 * normalisation. Loops over tables add a SCOPED_TRACE so that a failure names its row.
 */
#include "core/errors.h"
#include "models/iptv_source.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// The creation time has milliseconds and no zone suffix, and the JSON test expects exactly that
// text back. The dereference relies on this literal being parseable.
IptvSource source(IptvSourceType type) {
    return IptvSource(QStringLiteral("s1"), QStringLiteral("Source"), type,
                      *DateTime::parseIso(u"2024-01-02T03:04:05.006"));
}

// Keys in extra replace those of the base object or are added to it. An overlay can set a key to
// null but cannot remove it, so tests for a missing key erase it themselves.
Json minimal(const char *extra = nullptr) {
    Json j = Json::parse(R"({"id":"s1","name":"N","type":"m3u","createdAt":"2024-01-02T03:04:05.000Z"})");
    if (extra) {
        const Json more = Json::parse(extra);
        for (auto it = more.begin(); it != more.end(); ++it)
            j[it.key()] = it.value();
    }
    return j;
}

} // namespace

TEST(IptvSource, TypeOrderAndTests) {
    EXPECT_EQ(int(IptvSourceType::custom), 3);
    EXPECT_EQ(int(IptvSourceType::xmltv), 7);
    EXPECT_EQ(kIptvSourceTypeNames.qualifiedName(IptvSourceType::plex), QStringLiteral("IptvSourceType.plex"));
    // One character per type, indexed by the enum value, so reordering the enum shifts every
    // answer. Index 3 (custom) reads 0, 1, 0: no attached EPG, live supported, not a media server.
    // Index 7 (xmltv) reads 0 in all three. A new type at the end needs a new character in each
    // string.
    const std::string canAttach = "11101110", live = "11111110", server = "00001110";
    for (IptvSourceType t : kIptvSourceTypeNames.values()) {
        SCOPED_TRACE(int(t));
        EXPECT_EQ(canAttachEpg(t), canAttach[size_t(t)] == '1');
        EXPECT_EQ(supportsLive(t), live[size_t(t)] == '1');
        EXPECT_EQ(isMediaServer(t), server[size_t(t)] == '1');
    }
}

TEST(IptvSource, EndpointNormalisation) {
    // Scheme and host are lowercased but the path keeps its case. A port is dropped where it is
    // the default of its own scheme, so 443 stays on http. User info, fragment and secret query
    // names in any letter case go, while username stays because it tells accounts apart. A
    // repeated name keeps its first place and last value: b=2&a=1&b=3 gives b=3&a=1. Text that is
    // not a web address, such as a file path, is lowercased whole.
    const std::pair<const char *, const char *> cases[] = {
        {"  HTTP://Example.COM/Playlist.m3u//  ", "http://example.com/Playlist.m3u"},
        {"https://example.com:443/a", "https://example.com/a"},
        {"https://example.com:8443/a", "https://example.com:8443/a"},
        {"http://example.com:80/", "http://example.com"},
        {"http://example.com:443/", "http://example.com:443"},
        {"http://user:pw@example.com/a#frag", "http://example.com/a"},
        {"http://h/get.php?username=U&password=P&type=m3u", "http://h/get.php?username=U&type=m3u"},
        {"http://h/p?PASS=1&Pwd=2&TOKEN=3&access_token=4&Auth=5", "http://h/p"},
        {"http://h/p?b=2&a=1&b=3", "http://h/p?b=3&a=1"},
        {"http://h/p?x+y=a%20b&flag&=dropped", "http://h/p?x+y=a+b&flag"},
        {"http://h/p?q=%C3%A9%2F", "http://h/p?q=%C3%A9%2F"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"List.M3U", "list.m3u"},
        {"C:\\Playlists\\TV.m3u", "c:\\playlists\\tv.m3u"},
        {"/home/Me/Lists///", "/home/me/lists"},
        {"http://bad host/x/", "http://bad host/x"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(normalizeSourceEndpoint(QString::fromLatin1(in)), QString::fromLatin1(out));
    }
    // An absent endpoint gives the same empty text as a blank one. QString compares null and empty
    // as equal, so this does not pin which of the two is returned.
    EXPECT_EQ(normalizeSourceEndpoint(std::nullopt), QString());

    // Just one trailing slash is removed here, so two slashes leave one. Endpoint normalisation
    // above strips the whole run instead, and the two results are not interchangeable.
    EXPECT_EQ(normalizeMediaServerBase(QStringLiteral(" http://h:8096// ")), QStringLiteral("http://h:8096/"));
    EXPECT_EQ(normalizeMediaServerBase(QStringLiteral("http://h")), QStringLiteral("http://h"));
    EXPECT_EQ(normalizeMediaServerBase(QStringLiteral("  ")), QString());
    EXPECT_EQ(normalizeMediaServerBase(std::nullopt), QString());
}

TEST(IptvSource, DedupeKeys) {
    // The same address goes into all three URL fields, so the type alone decides which one is read
    // and a wrong choice of field cannot disturb the comparisons below.
    auto key = [](IptvSourceType type, const char *endpoint, const char *user = nullptr) {
        IptvSource s = source(type);
        const QString e = QString::fromLatin1(endpoint);
        s.playlistUrl = e;
        s.epgUrl = e;
        s.serverUrl = e;
        if (user)
            s.username = QString::fromLatin1(user);
        return s.dedupeKey();
    };
    using T = IptvSourceType;
    // Same key.
    EXPECT_EQ(key(T::m3u, "HTTP://H.com/list.m3u"), key(T::m3u, " http://h.com/list.m3u/ "));
    // Both secrets are removed before comparison, which leaves a=2 on each side. A renewed token
    // therefore does not turn a known playlist into a new source.
    EXPECT_EQ(key(T::m3u, "http://h.com/list?token=1&a=2"), key(T::m3u, "http://h.com/list?a=2&PASSWORD=x"));
    // The user part is trimmed and lowercased, so " Alice " and "alice" are one account.
    EXPECT_EQ(key(T::xtream, "http://panel:8080", " Alice "), key(T::xtream, "http://PANEL:8080/", "alice"));
    EXPECT_EQ(key(T::m3u, "http://h.com/list"), QStringLiteral("m3u|http://h.com/list"));
    EXPECT_EQ(key(T::xmltv, "http://h.com/epg.xml"), QStringLiteral("xmltv|http://h.com/epg.xml"));
    EXPECT_EQ(key(T::custom, "http://h.com/cat"), QStringLiteral("custom|http://h.com/cat"));
    // Server types carry a third part for the user, and the separator stays when there is none.
    // The playlist, guide and custom keys above have two parts.
    EXPECT_EQ(key(T::plex, "http://h:32400"), QStringLiteral("plex|http://h:32400|"));
    EXPECT_EQ(key(T::stalker, "http://h/c/", "00:1A:79:AA"), QStringLiteral("stalker|http://h/c|00:1a:79:aa"));
    // Different keys.
    EXPECT_NE(key(T::m3u, "http://h.com/list?username=a"), key(T::m3u, "http://h.com/list?username=b"));
    // Query parameters are not sorted, so the same pairs in another order count as another source.
    EXPECT_NE(key(T::m3u, "http://h.com/list?a=1&b=2"), key(T::m3u, "http://h.com/list?b=2&a=1"));
    EXPECT_NE(key(T::xtream, "http://panel", "alice"), key(T::xtream, "http://panel", "bob"));
    // The leading type name keeps two kinds of source apart even when server and user are equal.
    EXPECT_NE(key(T::xtream, "http://panel", "alice"), key(T::stalker, "http://panel", "alice"));
    // Blank endpoints never match.
    EXPECT_EQ(key(T::m3u, "   "), QString());
    // A user name cannot stand in for an endpoint: the whole key is empty. Two such keys compare
    // equal as text, so code that looks for duplicates has to rule out the empty key first.
    EXPECT_EQ(key(T::xtream, "", "alice"), QString());
    IptvSource noEndpoint = source(T::jellyfin);
    EXPECT_EQ(noEndpoint.dedupeKey(), QString());
    // The endpoint is chosen by type.
    IptvSource m3u = source(T::m3u);
    // An m3u source does not take its endpoint from serverUrl, so setting that field alone still
    // leaves the key empty.
    m3u.serverUrl = QStringLiteral("http://server");
    EXPECT_EQ(m3u.dedupeKey(), QString());
}

TEST(IptvSource, JsonKeysAndRoundTrip) {
    IptvSource s = source(IptvSourceType::plex);
    EXPECT_EQ(s.toJson().size(), 23u);
    // Unset optional fields are written as null rather than left out. The dump also pins the
    // defaults: the three enabled flags start true and catalogVersion starts at 1. Comparing text
    // makes the key order part of the stored format.
    EXPECT_EQ(s.toJson().dump(),
              R"({"id":"s1","name":"Source","type":"plex","createdAt":"2024-01-02T03:04:05.006",)"
              R"("playlistUrl":null,"epgUrl":null,"epgSourceId":null,"epgEnabled":true,"serverUrl":null,)"
              R"("alternateServerUrl":null,"username":null,"password":null,"lastSyncedAt":null,)"
              R"("lastVodSyncedAt":null,"channelCount":0,"vodCount":0,"catalogVersion":1,)"
              R"("catalogCapabilities":[],"catalogItemCount":null,"enabled":true,"vodEnabled":true,)"
              R"("color":null,"vastUrl":null})");
    // An empty account token counts as none, so its key is left out and the size stays at 23.
    s.plexAccountToken = QString();
    EXPECT_EQ(s.toJson().size(), 23u);
    s.plexAccountToken = QStringLiteral("acct");
    s.extraServerUrls = {"http://a", "http://b"};
    s.serverUrl = QStringLiteral("http://plex:32400");
    s.password = QStringLiteral("tok");
    s.lastSyncedAt = DateTime::parseIso(u"2024-03-04T05:06:07.890Z");
    s.channelCount = 12;
    s.catalogItemCount = 40;
    s.catalogCapabilities = {"search"};
    s.color = QStringLiteral("#FF00AA");
    s.vastUrl = QStringLiteral("https://ads.example/vast");
    s.enabled = false;
    const Json j = s.toJson();
    // The account token and the extra server list are written just when they hold something: 23
    // fixed keys plus these two give 25.
    EXPECT_EQ(j.size(), 25u);
    EXPECT_EQ(j["plexAccountToken"], "acct");
    const std::string text = j.dump();
    // The creation time has no zone and lastSyncedAt ends in Z, so both date forms have to survive
    // the round trip unchanged.
    EXPECT_EQ(IptvSource::fromJson(Json::parse(text)).toJson().dump(), text);
}

TEST(IptvSource, ReadingRules) {
    const IptvSource s = IptvSource::fromJson(minimal(R"({
        "extraServerUrls":[" http://a/ ", "http://a", "", "   ", 5, "http://b//"],
        "color":"  #ABCDEF ", "vast":"http://ads/x", "vastUrl":null,
        "epgEnabled":null, "enabled":null, "vodEnabled":false, "catalogVersion":null, "channelCount":12.9,
        "catalogCapabilities":["search", 3], "lastSyncedAt":"not a date", "lastVodSyncedAt":"2024-01-01T00:00:00Z"
    })"));
    EXPECT_EQ(s.extraServerUrls, (QStringList{"http://a", "5", "http://b/"}));
    EXPECT_EQ(s.color, QStringLiteral("#ABCDEF"));
    // A null vastUrl counts as absent, so the older key vast is read instead.
    EXPECT_EQ(s.vastUrl, QStringLiteral("http://ads/x"));
    // An explicit null gives the default, which is true here, and not false.
    EXPECT_TRUE(s.epgEnabled);
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.vodEnabled);
    EXPECT_EQ(s.catalogVersion, 1);
    // Fractions are cut off rather than rounded: 12.9 gives 12.
    EXPECT_EQ(s.channelCount, 12);
    EXPECT_EQ(s.catalogCapabilities, (QStringList{"search", "3"}));
    // Text that is no date reads as no value here, but a number in the same field is an error, as
    // the failure table in the next test shows.
    EXPECT_FALSE(s.lastSyncedAt.has_value());
    EXPECT_TRUE(s.lastVodSyncedAt.has_value());
    EXPECT_TRUE(s.createdAt.isUtc());

    const std::pair<const char *, std::optional<QString>> vast[] = {
        {R"({"vast":"ftp://ads/x"})", std::nullopt},
        {R"({"vast":"https://"})", std::nullopt},
        {R"({"vast":" https://ads/x "})", QStringLiteral("https://ads/x")},
        {R"({"vastUrl":"http://a/1","vast":"http://b/2"})", QStringLiteral("http://a/1")},
        {R"({"vastUrl":"ftp://a/1","vast":"http://b/2"})", std::nullopt},
        {R"({"vastUrl":5})", std::nullopt},
        {R"({"vastUrl":"   "})", std::nullopt},
    };
    for (const auto &[json, expected] : vast) {
        SCOPED_TRACE(json);
        EXPECT_EQ(IptvSource::fromJson(minimal(json)).vastUrl, expected);
    }
    // Wrong kinds are forgiven for color and extraServerUrls, which just read as unset. The other
    // fields in the failure table below throw instead.
    EXPECT_FALSE(IptvSource::fromJson(minimal(R"({"color":123})")).color.has_value());
    EXPECT_FALSE(IptvSource::fromJson(minimal(R"({"color":"  "})")).color.has_value());
    EXPECT_TRUE(IptvSource::fromJson(minimal(R"({"extraServerUrls":"http://a"})")).extraServerUrls.isEmpty());
}

TEST(IptvSource, TypeAndFailureRules) {
    Json noType = minimal();
    noType.erase("type");
    // An unrecognised type is the one fault shown here that tryFromJson answers with no value.
    // This lets a caller skip a source of an unknown type while damaged data still throws.
    EXPECT_FALSE(IptvSource::tryFromJson(noType).has_value());
    EXPECT_FALSE(IptvSource::tryFromJson(minimal(R"({"type":null})")).has_value());
    EXPECT_FALSE(IptvSource::tryFromJson(minimal(R"({"type":"M3U"})")).has_value());
    try {
        IptvSource::fromJson(noType);
        // FAIL is reached when nothing was thrown; it records the failure and returns from the
        // test.
        FAIL();
    } catch (const DecodeError &e) {
        // A missing type is reported with the text null in place of the name.
        EXPECT_EQ(e.message(), QStringLiteral("Unknown IPTV source type: null"));
    }
    try {
        IptvSource::fromJson(minimal(R"({"type":"dvb"})"));
        FAIL();
    } catch (const DecodeError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unknown IPTV source type: dvb"));
    }
    // A type of 5 is a wrong kind and throws, unlike an unknown text. The creation date must
    // parse, whereas bad text in lastSyncedAt is tolerated.
    const char *failing[] = {
        R"({"type":5})",           R"({"id":7})",
        R"({"name":null})",        R"({"createdAt":"yesterday"})",
        R"({"createdAt":null})",   R"({"playlistUrl":1})",
        R"({"password":false})",   R"({"epgEnabled":"yes"})",
        R"({"channelCount":"3"})", R"({"catalogCapabilities":"search"})",
        R"({"lastSyncedAt":17})",
    };
    for (const char *extra : failing) {
        SCOPED_TRACE(extra);
        EXPECT_THROW(IptvSource::tryFromJson(minimal(extra)), DecodeError);
    }
    for (const char *missing : {"id", "name", "createdAt"}) {
        Json j = minimal();
        j.erase(missing);
        EXPECT_THROW(IptvSource::tryFromJson(j), DecodeError) << missing;
    }
}

TEST(IptvSource, CopyWithAndClearFlags) {
    IptvSource s = source(IptvSourceType::xtream);
    s.color = QStringLiteral("#111111");
    s.epgSourceId = QStringLiteral("x1");
    s.alternateServerUrl = QStringLiteral("http://alt");
    s.vastUrl = QStringLiteral("http://ads");
    s.playlistUrl = QStringLiteral("http://kept");

    const IptvSource same = s.copyWith({});
    EXPECT_EQ(same.toJson(), s.toJson());
    const IptvSource cleared = s.copyWith({.alternateServerUrl = QStringLiteral("http://new"),
                                           .color = QStringLiteral("#222222"),
                                           .clearEpgSourceId = true,
                                           .clearAlternateServerUrl = true,
                                           .clearColor = true,
                                           .clearVastUrl = true});
    EXPECT_FALSE(cleared.color.has_value());
    EXPECT_FALSE(cleared.epgSourceId.has_value());
    EXPECT_FALSE(cleared.alternateServerUrl.has_value());
    EXPECT_FALSE(cleared.vastUrl.has_value());
    // Fields that are not named keep their values. playlistUrl and epgSourceId were set
    // beforehand, so losing them would show.
    const IptvSource changed = s.copyWith({.name = QStringLiteral("New"), .channelCount = 5, .enabled = false});
    EXPECT_EQ(changed.name, QStringLiteral("New"));
    EXPECT_EQ(changed.channelCount, 5);
    EXPECT_FALSE(changed.enabled);
    EXPECT_EQ(changed.playlistUrl, s.playlistUrl);
    EXPECT_EQ(changed.type, s.type);
    EXPECT_EQ(changed.epgSourceId, s.epgSourceId);
}

TEST(IptvSource, DerivedAnswers) {
    IptvSource s = source(IptvSourceType::jellyfin);
    s.serverUrl = QStringLiteral(" http://a:8096/ ");
    s.alternateServerUrl = QStringLiteral("http://a:8096");
    s.extraServerUrls = {"http://b", "  ", "http://a:8096/"};
    // The main address comes first, then the alternate, then the extras. After normalisation the
    // alternate and the last extra equal the main address, so they are dropped along with the
    // blank one.
    EXPECT_EQ(s.serverUrlCandidates(), (QStringList{"http://a:8096", "http://b"}));

    IptvSource custom = source(IptvSourceType::custom);
    EXPECT_FALSE(custom.supportsCatalogSearch());
    // The capability is matched after trimming and without regard to case. It counts for custom
    // sources; the m3u source below with the same entry stays without search.
    custom.catalogCapabilities = {"browse", " Search "};
    EXPECT_TRUE(custom.supportsCatalogSearch());
    IptvSource notCustom = source(IptvSourceType::m3u);
    notCustom.catalogCapabilities = {"search"};
    EXPECT_FALSE(notCustom.supportsCatalogSearch());

    // A null epgUrl leaves the field unset, and a null resolved passes no value at all, which
    // differs from passing blank text.
    struct Case {
        IptvSourceType type;
        bool enabled, epgEnabled;
        const char *epgUrl;
        const char *resolved;
        bool contributes;
    };
    using T = IptvSourceType;
    // A disabled source contributes nothing. An xmltv source looks at its own address alone and
    // ignores both epgEnabled and the resolved one. A custom source needs epgEnabled and uses its
    // own address until a resolved one is given; a blank resolved address then replaces a good one
    // and gives false. For m3u the own address is not enough and a resolved one is required.
    const Case cases[] = {
        {T::xmltv, true, false, " http://g ", nullptr, true},
        {T::xmltv, true, true, "  ", "http://r", false},
        {T::xmltv, false, true, "http://g", nullptr, false},
        {T::custom, true, true, "http://g", nullptr, true},
        {T::custom, true, true, "http://g", "  ", false},
        {T::custom, true, false, "http://g", "http://r", false},
        {T::m3u, true, true, "http://g", nullptr, false},
        {T::m3u, true, true, nullptr, "http://r", true},
        {T::plex, true, false, nullptr, "http://r", false},
        {T::xtream, false, true, nullptr, "http://r", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.type) << c.enabled << c.epgEnabled);
        IptvSource src = source(c.type);
        src.enabled = c.enabled;
        src.epgEnabled = c.epgEnabled;
        if (c.epgUrl)
            src.epgUrl = QString::fromLatin1(c.epgUrl);
        const auto resolved = c.resolved ? std::optional<QString>(QString::fromLatin1(c.resolved)) : std::nullopt;
        EXPECT_EQ(src.contributesMergedXmltv(resolved), c.contributes);
    }
}
