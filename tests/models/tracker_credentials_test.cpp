/*
 * Pins how tracker credentials are read from and written to JSON, and how device sign-in answers
 * from Trakt, Betaseries and Simkl turn into sessions and tokens. Each test feeds JSON text
 * through a type's fromJson and checks the resulting fields, or sets fields directly and asks the
 * derived questions such as isAuthenticated and effectiveClientId. Two kinds of bad input are kept
 * apart: a missing, null or unreadable value mostly takes a default, while a value of the wrong
 * JSON kind mostly throws DecodeError. The tests share no state and can run in any order.
 */
#include "core/errors.h"
#include "models/device_sign_in.h"
#include "models/tracker_credentials.h"
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {
using test::parse;
} // namespace

// Output is compared as dumped text, so key order and explicit nulls are part of the stored format
// being checked.
TEST(TrackerCredentials, StoredFormsRoundTripWithEveryKey) {
    const auto trakt = TraktCredentials::fromJson(parse(R"({"clientId":" id ","clientSecret":"s","accessToken":"a",
        "refreshToken":"r","expiresAt":"2025-01-01T00:00:00Z"})"));
    // The client id keeps its blanks in storage, since trimming belongs to the effective getters.
    // The expiry is rewritten with milliseconds, so 00:00:00Z becomes 00:00:00.000Z.
    EXPECT_EQ(trakt.toJson().dump(), R"({"clientId":" id ","clientSecret":"s","accessToken":"a","refreshToken":"r",)"
                                     R"("expiresAt":"2025-01-01T00:00:00.000Z"})");
    // The first write normalizes the date, so the round trip is checked from the written form and
    // not from the input text.
    EXPECT_EQ(TraktCredentials::fromJson(trakt.toJson()).toJson(), trakt.toJson());
    // An unreadable date becomes null and does not fail the read. Absent client fields become
    // empty strings, while absent tokens are written as null.
    EXPECT_EQ(TraktCredentials::fromJson(parse(R"({"expiresAt":"soon"})")).toJson().dump(),
              R"({"clientId":"","clientSecret":"","accessToken":null,"refreshToken":null,"expiresAt":null})");
    EXPECT_EQ(SimklCredentials::fromJson(parse("{}")).toJson().dump(), R"({"clientId":"","accessToken":null})");
    // An explicit null for the key reads the same as a missing one: both give an empty string.
    EXPECT_EQ(BetaseriesCredentials::fromJson(parse(R"({"apiKey":null,"login":"me"})")).toJson().dump(),
              R"({"apiKey":"","apiSecret":"","accessToken":null,"login":"me"})");
    EXPECT_EQ(SerializdCredentials::fromJson(parse(R"({"accessToken":"t"})")).toJson().dump(),
              R"({"accessToken":"t","username":null})");

    // A wrong JSON kind fails the whole read, unlike the unreadable date string above. The last
    // case covers a root that is an array and not an object.
    EXPECT_THROW(TraktCredentials::fromJson(parse(R"({"clientId":5})")), DecodeError);
    EXPECT_THROW(SimklCredentials::fromJson(parse(R"({"accessToken":true})")), DecodeError);
    EXPECT_THROW(BetaseriesCredentials::fromJson(parse(R"({"apiSecret":[]})")), DecodeError);
    EXPECT_THROW(SerializdCredentials::fromJson(parse(R"([])")), DecodeError);
}

TEST(TrackerCredentials, ConfiguredAndSignedIn) {
    TraktCredentials trakt;
    trakt.accessToken = QStringLiteral("tok");
    // A client id made of blanks counts as not set, and without a client id the token alone does
    // not make the account signed in.
    trakt.clientId = QStringLiteral("   ");
    EXPECT_FALSE(trakt.isConfigured());
    EXPECT_FALSE(trakt.isAuthenticated());
    trakt.clientId = QStringLiteral(" abc ");
    EXPECT_EQ(trakt.effectiveClientId(), "abc");
    EXPECT_TRUE(trakt.isAuthenticated());
    trakt.accessToken = QStringLiteral("  "); // blanks count as a token here
    EXPECT_TRUE(trakt.isAuthenticated());
    // Only a token with no characters at all ends the sign-in here; the blank one above did not.
    trakt.accessToken = QString();
    EXPECT_FALSE(trakt.isAuthenticated());

    BetaseriesCredentials bs;
    bs.accessToken = QStringLiteral("tok");
    // The token is set but the API key and secret are still missing, so this is not a sign-in yet.
    EXPECT_FALSE(bs.isAuthenticated());
    bs.apiKey = QStringLiteral(" key ");
    bs.apiSecret = QStringLiteral(" sec ");
    EXPECT_EQ(bs.effectiveApiKey(), "key");
    EXPECT_EQ(bs.effectiveApiSecret(), "sec");
    EXPECT_TRUE(bs.isAuthenticated());

    SerializdCredentials sd;
    // Here a blank token does not count, the opposite of the Trakt rule above. Sharing one check
    // between the two types would break one of these tests.
    sd.accessToken = QStringLiteral("   ");
    EXPECT_FALSE(sd.isAuthenticated());
    sd.accessToken = QStringLiteral("t");
    sd.username = QStringLiteral("old");
    EXPECT_TRUE(sd.isAuthenticated());
    // Passing nullopt means "keep the name", so copyWith cannot be used this way to clear it.
    EXPECT_EQ(sd.copyWith(std::nullopt).username, "old");
    const auto renamed = sd.copyWith(QStringLiteral("new"));
    EXPECT_EQ(renamed.username, "new");
    EXPECT_EQ(renamed.accessToken, "t");
}

TEST(TrackerCredentials, SimklFallsBackToTheBuiltInClientId) {
    SimklCredentials simkl;
    // A blank id is treated like no id, which sends the lookup to the bundled one.
    simkl.clientId = QStringLiteral("   ");
    EXPECT_TRUE(simkl.usesBundledClientId());
    EXPECT_EQ(simkl.effectiveClientId(), bundledSimklClientId());
    // The bundled id may be empty, so the expectation is computed from it and the test passes with
    // or without one.
    EXPECT_EQ(simkl.isConfigured(), !bundledSimklClientId().isEmpty());
    const QString built = bundledSimklClientId();
    // Accepts either no id or one of exactly 64 characters with no upper-case letters.
    EXPECT_TRUE(built.isEmpty() || (built.size() == 64 && built == built.toLower()));

    simkl.clientId = QStringLiteral(" mine ");
    simkl.accessToken = QStringLiteral(" ");
    // An id of the user's own takes over once it has non-blank characters, and it is trimmed on
    // use. The single blank as token still counts as signed in, as with Trakt.
    EXPECT_FALSE(simkl.usesBundledClientId());
    EXPECT_EQ(simkl.effectiveClientId(), "mine");
    EXPECT_TRUE(simkl.isAuthenticated());
}

TEST(TrackerCredentials, SecretsForTheRedaction) {
    TraktCredentials trakt;
    trakt.clientId = QStringLiteral("public-id");
    trakt.clientSecret = QStringLiteral("cs");
    trakt.accessToken = QStringLiteral("at");
    trakt.refreshToken = QString();
    // The client id is left out of the list, and an absent refresh token adds no empty entry. The
    // order is client secret, then access token.
    EXPECT_EQ(trakt.secrets(), (QStringList{"cs", "at"}));
    BetaseriesCredentials bs;
    bs.apiKey = QStringLiteral("k");
    bs.apiSecret = QStringLiteral("s");
    bs.accessToken = QStringLiteral("t");
    // The API key is treated like a client id and left out; only the secret and the token are
    // listed.
    EXPECT_EQ(bs.secrets(), (QStringList{"s", "t"}));
    EXPECT_TRUE(SimklCredentials().secrets().isEmpty());
    EXPECT_EQ(QLatin1String(SerializdCredentials::secureStoreKey), "serializd_credentials");
}

TEST(DeviceSignIn, DeviceCodeAnswers) {
    // The flag picks the parser. The next two columns are the address to show as the page and the
    // one to offer for scanning.
    struct Case {
        const char *answer;
        bool trakt;
        const char *page;
        const char *scan;
        std::int64_t expiresIn;
        std::int64_t interval;
    };
    // In the first row the texts are trimmed and 599.9 seconds is cut to 599, not rounded. Rows
    // without times show the defaults: 600 and 5 for Trakt, 1800 and 5 for Betaseries. A complete
    // address that is missing a scheme or host, or is a number, is ignored without an error, and
    // the scan address then equals the page. In the mixed-case row the host is accepted and comes
    // back in lower case.
    const Case cases[] = {
        {R"({"device_code":" dc ","user_code":" AB12 ","verification_url":" https://trakt.tv/activate ",
            "expires_in":599.9,"interval":7})",
         true, "https://trakt.tv/activate", "https://trakt.tv/activate", 599, 7},
        // An empty "verification_url" takes the default page, never "verification_uri".
        {R"({"verification_url":"","verification_uri":"https://other.test/x"})", true, "https://trakt.tv/activate",
         "https://trakt.tv/activate", 600, 5},
        {R"({"verification_uri":"https://www.betaseries.com/device?x=1",
            "verification_uri_complete":"https://www.betaseries.com/device?code=AB"})",
         false, "https://www.betaseries.com/device?x=1", "https://www.betaseries.com/device?code=AB", 1800, 5},
        {R"({"verification_uri_complete":"www.betaseries.com/device?code=AB"})", false,
         "https://www.betaseries.com/device", "https://www.betaseries.com/device", 1800, 5},
        {R"({"verification_uri_complete":"https:///device"})", true, "https://trakt.tv/activate",
         "https://trakt.tv/activate", 600, 5},
        {R"({"verification_uri_complete":12})", true, "https://trakt.tv/activate", "https://trakt.tv/activate", 600, 5},
        // Only https addresses on the service's own web host are shown.
        {R"({"verification_url":"http://trakt.tv/activate",
            "verification_uri_complete":"https://trakt.tv.evil.test/activate/AB"})",
         true, "https://trakt.tv/activate", "https://trakt.tv/activate", 600, 5},
        {R"({"verification_url":"https://www.trakt.tv/activate",
            "verification_uri_complete":"https://TRAKT.tv/activate/AB"})",
         true, "https://www.trakt.tv/activate", "https://trakt.tv/activate/AB", 600, 5},
        {R"({"verification_uri":"https://betaseries.com.evil.test/device",
            "verification_uri_complete":"https://evil.test/?u=https://www.betaseries.com/device"})",
         false, "https://www.betaseries.com/device", "https://www.betaseries.com/device", 1800, 5},
        {R"({"verification_uri":"https://trakt.tv@evil.test/device"})", false, "https://www.betaseries.com/device",
         "https://www.betaseries.com/device", 1800, 5},
        {R"({"verification_url":"http://bad host/"})", true, "https://trakt.tv/activate", "https://trakt.tv/activate",
         600, 5},
    };
    for (const auto &c : cases) {
        const Json answer = parse(c.answer);
        // Both results are turned into the common session type, so one set of checks covers either
        // service.
        const DeviceCodeSession s = c.trakt ? DeviceCodeSession(TraktDeviceSession::fromJson(answer))
                                            : DeviceCodeSession(BetaseriesDeviceSession::fromJson(answer));
        EXPECT_EQ(s.verificationUri.toString(), QLatin1String(c.page)) << c.answer;
        EXPECT_EQ(s.scanUri().toString(), QLatin1String(c.scan)) << c.answer;
        EXPECT_EQ(s.expiresIn, c.expiresIn) << c.answer;
        EXPECT_EQ(s.interval, c.interval) << c.answer;
    }
    const auto first = TraktDeviceSession::fromJson(parse(cases[0].answer));
    EXPECT_EQ(first.deviceCode, "dc");
    EXPECT_EQ(first.userCode, "AB12");
    // A missing device code reads as an empty string and does not throw, so a caller sees it only
    // by looking at the value.
    EXPECT_EQ(TraktDeviceSession::fromJson(parse("{}")).deviceCode, "");

    // Codes and times are strict about their kind, although a numeric complete address in the
    // table was simply ignored.
    EXPECT_THROW(TraktDeviceSession::fromJson(parse(R"({"device_code":5})")), DecodeError);
    EXPECT_THROW(BetaseriesDeviceSession::fromJson(parse(R"({"interval":"5"})")), DecodeError);
}

TEST(DeviceSignIn, SimklPinAnswers) {
    auto s = SimklPinSession::fromJson(parse(R"({"user_code":" 9XK2 ","verification_uri":"  ",
        "verification_url":" https://simkl.com/pin/ "})"));
    EXPECT_EQ(s.userCode, "9XK2");
    EXPECT_EQ(s.verificationUri.toString(), "https://simkl.com/pin/"); // blank falls through to the other key
    EXPECT_EQ(s.expiresIn, 900);
    EXPECT_EQ(s.interval, 5);
    EXPECT_EQ(s.scanUri().toString(), "https://simkl.com/pin/");

    // The complete address does not stand in for the page: the page takes its default while the
    // scan address uses the complete one.
    s = SimklPinSession::fromJson(parse(R"({"verification_uri_complete":"https://simkl.com/pin/9XK2","expires_in":60})"));
    EXPECT_EQ(s.verificationUri.toString(), "https://simkl.com/pin");
    EXPECT_EQ(s.scanUri().toString(), "https://simkl.com/pin/9XK2");
    EXPECT_EQ(s.expiresIn, 60);
}

TEST(DeviceSignIn, BetaseriesTokenAnswers) {
    auto r = BetaseriesTokenResult::fromJson(parse(R"({"access_token":" tok ","user":{"login":" me "}})"));
    EXPECT_EQ(r.accessToken, "tok");
    EXPECT_EQ(r.login, "me");
    // A null "access_token" falls through to "token". The login does not fall through in the same
    // way when it is blank.
    r = BetaseriesTokenResult::fromJson(parse(R"({"access_token":null,"token":"t2","login":"  ","user":{"login":"x"}})"));
    EXPECT_EQ(r.accessToken, "t2");
    EXPECT_EQ(r.login, ""); // present but empty: "user" is not asked
    // A null "user" is treated like a missing one and leaves the login unset, which differs from
    // the empty login above.
    r = BetaseriesTokenResult::fromJson(parse(R"({"user":null})"));
    EXPECT_EQ(r.accessToken, "");
    EXPECT_FALSE(r.login);
    EXPECT_FALSE(BetaseriesTokenResult::fromJson(parse(R"({"user":{}})")).login);
    EXPECT_THROW(BetaseriesTokenResult::fromJson(parse(R"({"user":"me"})")), DecodeError);
    EXPECT_THROW(BetaseriesTokenResult::fromJson(parse(R"({"access_token":1})")), DecodeError);
}
