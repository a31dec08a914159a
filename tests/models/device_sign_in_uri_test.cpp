/*
 * Checks the two steps that turn a sign-in reply into an address to show: parsing optional text
 * into an address, then choosing between the plain and the complete one. Both steps require a
 * host, so a complete address without one falls back to the plain address.
 */
#include "models/device_sign_in_uri.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(ParseOptionalUri, KeepsOnlyAddressesWithSchemeAndHost) {
    const std::pair<std::optional<QString>, const char *> cases[] = {
        {std::nullopt, nullptr},
        {QStringLiteral("   "), nullptr},
        {QStringLiteral(" https://trakt.tv/activate/ABCD "), "https://trakt.tv/activate/ABCD"},
        {QStringLiteral("trakt.tv/activate"), nullptr},          // no scheme
        {QStringLiteral("https:///activate"), nullptr},          // empty host
        {QStringLiteral("mailto:someone@example.com"), nullptr}, // no host
        {QStringLiteral("https://bad host/"), nullptr},          // does not parse
        {QStringLiteral("http://[::1]:8080/pin?code=1"), "http://[::1]:8080/pin?code=1"},
    };
    for (const auto &[text, expected] : cases) {
        const auto uri = parseOptionalUri(text);
        // This must be an ASSERT: past it a parsed address implies a non-null expected text, which
        // the comparison below relies on.
        ASSERT_EQ(uri.has_value(), expected != nullptr)
            << text.value_or(QStringLiteral("<none>")).toStdString();
        if (uri) {
            EXPECT_EQ(uri->toString(), QLatin1String(expected));
        }
    }
}

TEST(DevicePinScanUri, PrefersTheCompleteAddress) {
    const Uri plain = *Uri::parse(u"https://simkl.com/pin");
    EXPECT_EQ(devicePinScanUri(plain, std::nullopt).toString(), "https://simkl.com/pin");
    EXPECT_EQ(devicePinScanUri(plain, Uri::parse(u"https://simkl.com/pin/AB12")).toString(),
              "https://simkl.com/pin/AB12");
    // Neither a bare path nor simkl:AB12 names a host, so the plain address is returned for both.
    EXPECT_EQ(devicePinScanUri(plain, Uri::parse(u"/pin/AB12")).toString(), "https://simkl.com/pin");
    EXPECT_EQ(devicePinScanUri(plain, Uri::parse(u"simkl:AB12")).toString(), "https://simkl.com/pin");
}
