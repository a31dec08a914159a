/*
 * Checks how protection is recognised from the sources the app meets: catalogue tokens and JSON,
 * hint headers, Kodi properties, manifest text and player error messages. The results are a named
 * scheme, the general cenc when protection is evident but its scheme is not, or nullopt for none
 * found. A known kind can be turned into a hint header, read back from it, and stripped again
 * before a request goes out. The last test covers the single message that users see for a
 * protected stream.
 */
#include "services/playback/drm_kind.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

TEST(DrmKindTest, TokensAndCatalogueJson) {
    const struct {
        const char16_t *token;
        std::optional<DrmKind> kind;
    } tokens[] = {
        {u"Widevine", DrmKind::widevine},  {u"com.widevine.alpha", DrmKind::widevine},
        {u" clear ", std::nullopt},        {u"None", std::nullopt},
        {u"0", std::nullopt},              {u"true", DrmKind::cenc},
        {u"1", DrmKind::cenc},             {u"org.w3.clearkey", DrmKind::cenc},
        {u"protected", DrmKind::cenc},     {u"com.apple.streamingkeydelivery", DrmKind::fairplay},
        {u"9A04F079-9840-4286-AB92-E65BE0885F95", DrmKind::playready},
    };
    // Case is ignored and words for "no protection" give nullopt, while a bare yes such as "1"
    // gives cenc because no scheme is named. " clear " means none but "org.w3.clearkey" does not,
    // so "clear" must not be matched as a mere part of a token.
    for (const auto &c : tokens)
        EXPECT_EQ(drmKindFromToken(QStringView(c.token)), c.kind) << QString::fromUtf16(c.token).toStdString();

    const struct {
        const char *json;
        std::optional<DrmKind> kind;
    } items[] = {
        {R"({"drm":{"type":"fairplay"}})", DrmKind::fairplay},
        {R"({"drm":{"licenseUrl":"https://lic.test/pr"}})", DrmKind::cenc},
        {R"({"drm":"PlayReady"})", DrmKind::playready},
        {R"({"drm":"none","protection":"widevine"})", std::nullopt},
        {R"({"drmScheme":"clear","licenseUrl":"https://lic.test/x"})", DrmKind::cenc},
        {R"({"licenseUrl":"none"})", DrmKind::widevine},
        {R"({"licenseKey":false,"drmLicenseKey":"0","license_url":" "})", std::nullopt},
        {R"({"licenseKey":false,"drmLicenseUrl":"https://lic.test/widevine"})", DrmKind::widevine},
        {R"({"title":"plain"})", std::nullopt},
    };
    // A "drm" of "none" settles the matter even though "protection" names a scheme, whereas a
    // "drmScheme" of "clear" still lets a licence address count. False, "0" and blank licence
    // values are treated as absent, so the search goes on to the next key.
    for (const auto &c : items)
        EXPECT_EQ(drmKindFromCatalogJson(Json::parse(c.json)), c.kind) << c.json;
    EXPECT_EQ(drmHintHeadersFor(DrmKind::playready), (StringMap{{"X-Kivo-Drm", "playready"}}));
}

TEST(DrmKindTest, HintHeaders) {
    // The hint's name is in lower case here and in mixed case where the app writes it, so lookup
    // and removal must both ignore case.
    const StringMap hinted{{"Referer", "https://a.test/"}, {"x-kivo-drm", "com.widevine.alpha"}, {"Accept", "*/*"}};
    EXPECT_EQ(drmKindFromHeaders(hinted), DrmKind::widevine);
    EXPECT_TRUE(headersIndicateDrm(hinted));
    EXPECT_EQ(withoutDrmHintHeaders(hinted), (StringMap{{"Referer", "https://a.test/"}, {"Accept", "*/*"}}));
    EXPECT_FALSE(headersIndicateDrm({}));
    EXPECT_FALSE(headersIndicateDrm({{"X-KIVO-DRM", "none"}}));
    // A scheme name inside another header's value is no hint.
    EXPECT_FALSE(headersIndicateDrm({{"Referer", "https://widevine.test/"}}));
    EXPECT_TRUE(withoutDrmHintHeaders({}).isEmpty());
    // Round trip: the header written for a kind must read back as that same kind.
    EXPECT_EQ(drmKindFromHeaders(drmHintHeadersFor(DrmKind::fairplay)), DrmKind::fairplay);
    // The manifest type says how the stream is packaged, not whether it is protected; the licence
    // type names the scheme.
    EXPECT_EQ(drmKindFromKodiprop(u"#KODIPROP:inputstream.adaptive.manifest_type=mpd"), std::nullopt);
    EXPECT_EQ(drmKindFromKodiprop(u"#KODIPROP:inputstream.adaptive.license_type=com.microsoft.playready"),
              DrmKind::playready);
}

TEST(DrmKindTest, Manifests) {
    const struct {
        const char *text;
        std::optional<DrmKind> kind;
    } cases[] = {
        {"#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n#EXTINF:4,\na.ts\n", std::nullopt},
        {"#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n",
         DrmKind::fairplay},
        {"#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,KEYFORMAT=\"urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed\"",
         DrmKind::widevine},
        {"#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"data:x\",KEYFORMAT=\"com.microsoft.playready\"",
         DrmKind::playready},
        {"#EXT-X-KEY:METHOD=ISO-23001-7,URI=\"k\"", DrmKind::cenc},
        {"#EXT-X-KEY:method = sample-aes,URI=\"k\"", DrmKind::cenc},
        {"#EXT-X-KEY:METHOD=SAMPLE-AESX", std::nullopt},
        {R"(<MPD><ContentProtection schemeIdUri="urn:uuid:9A04F079-9840-4286-AB92-E65BE0885F95"/></MPD>)",
         DrmKind::playready},
        {R"(<MPD><ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011" value="cenc"/>)"
         R"(<ContentProtection schemeIdUri="urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed"><cenc:pssh>AAA</cenc:pssh>)"
         R"(</ContentProtection></MPD>)",
         DrmKind::widevine},
        {R"(<MPD><ContentProtection schemeIdUri="urn:uuid:94ce86fb-07ff-4f43-adb8-93d2fa968ca2"/></MPD>)",
         DrmKind::fairplay},
        {R"(<MPD><ContentProtection schemeIdUri="urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e"/></MPD>)",
         DrmKind::cenc},
        {R"(<MPD><ContentProtection schemeIdUri="urn:uuid:11111111-2222-3333-4444-555555555555"/></MPD>)",
         DrmKind::cenc},
        {R"(<MPD><pssh>AAAA</pssh></MPD>)", DrmKind::cenc},
        {R"(<MPD><ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011"/></MPD>)", std::nullopt},
        {R"(<MPD><AdaptationSet mimeType="video/mp4"/></MPD>)", std::nullopt},
        {"", std::nullopt},
    };
    // AES-128 is plain HLS encryption with a fetchable key, so it is not DRM. SAMPLE-AES is, but
    // the method must match whole: SAMPLE-AESX gives nothing. A scheme's own UUID outranks the
    // general mp4protection entry, an unknown UUID falls back to cenc, and the general entry
    // without a value proves nothing.
    for (const auto &c : cases)
        EXPECT_EQ(detectDrmInManifest(QString::fromUtf8(c.text)), c.kind) << c.text;
    // Only the first 65536 characters are read.
    const QString late = QString(65536, QLatin1Char(' ')) + QStringLiteral("<pssh>x</pssh>");
    EXPECT_EQ(detectDrmInManifest(late), std::nullopt);
    // Dropping 20 spaces moves the 14-character element to 65516..65529, wholly inside the limit.
    EXPECT_EQ(detectDrmInManifest(late.mid(20)), DrmKind::cenc);
}

TEST(DrmKindTest, DashAddresses) {
    const struct {
        const char *url;
        bool dash;
    } cases[] = {
        {"https://cdn.test/live/stream.mpd", true},  {"https://cdn.test/live/STREAM.MPD?token=1", true},
        {"https://cdn.test/manifest.mpd?x=1", true}, {"https://cdn.test/mpd/ch1", true},
        {"https://cdn.test/get?format=mpd", true},   {"https://cdn.test/get?type=mpd&id=3", true},
        {"https://cdn.test/live/dash/ch1", true},    {"https://cdn.test/ch1_dash.xml", true},
        {"https://cdn.test/ch1-dash", true},         {"https://cdn.test/dashboard/ch1", false},
        {"https://cdn.test/live/ch1.m3u8", false},   {"http://x.test:8080/play/abc/ts", false},
        {"stream.mpd", true},                        {"https://cdn.test/mpdfile", false},
    };
    // "dash" and "mpd" must stand as separate words in the path, so "/dashboard/" and "/mpdfile"
    // do not count while "/dash/", "_dash." and a closing "-dash" do. A format or type parameter
    // of mpd is enough by itself.
    for (const auto &c : cases)
        EXPECT_EQ(looksLikeDashUrl(QString::fromUtf8(c.url)), c.dash) << c.url;
}

TEST(DrmKindTest, PlayerMessages) {
    const struct {
        const char *message;
        bool drm;
    } cases[] = {
        {"This stream is DRM-protected and cannot be played in KIVO.", true},
        {"Widevine CDM not available", true},
        {"ffmpeg: Failed to decrypt sample", true},
        {"no key available for KID", true},
        {"Unsupported encryption in stream", true},
        {"stream uses cbcs", true},
        {"DRM: licence refused", true},
        {"(drm)", true},
        {"hydrm module", false},
        {"drmx", false},
        {"Failed to open http://x/a.m3u8", false},
        {"   ", false},
    };
    // "drm" counts as a word, next to punctuation too, but not inside "hydrm" or "drmx". Messages
    // about keys, decryption or a cipher scheme such as cbcs count without it.
    for (const auto &c : cases)
        EXPECT_EQ(looksLikePlayerDrmError(QString::fromUtf8(c.message)), c.drm) << c.message;

    // Spelled out here so that a change of the user-visible text fails the test.
    const QString drm = QStringLiteral("This stream is DRM-protected and cannot be played in KIVO.");
    EXPECT_EQ(drmProtectedMessage(), drm);
    const UnsupportedDrmException refused(QStringLiteral("https://cdn.test/a.mpd"));
    EXPECT_EQ(refused.url(), QStringLiteral("https://cdn.test/a.mpd"));
    // what() holds the general message; the address is available through url() alone.
    EXPECT_EQ(QString::fromUtf8(refused.what()), drm);
    EXPECT_EQ(surfacePlayerError(std::make_exception_ptr(refused)), drm);
    // An ordinary exception whose text points to DRM is replaced by the standard message; the 404
    // below keeps its own text.
    EXPECT_EQ(surfacePlayerError(std::make_exception_ptr(std::runtime_error("no decryption key"))), drm);
    EXPECT_EQ(surfacePlayerError(std::make_exception_ptr(std::runtime_error("HTTP error 404"))),
              QStringLiteral("HTTP error 404"));
    // An int is not a std::exception and has no text to show, hence the fixed fallback.
    EXPECT_EQ(surfacePlayerError(std::make_exception_ptr(42)), QStringLiteral("Playback failed"));
}
