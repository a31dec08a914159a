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
    for (const auto &c : items)
        EXPECT_EQ(drmKindFromCatalogJson(Json::parse(c.json)), c.kind) << c.json;
    EXPECT_EQ(drmHintHeadersFor(DrmKind::playready), (StringMap{{"X-Kivo-Drm", "playready"}}));
}
