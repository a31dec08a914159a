/*
 * Checks how pairing links are read, built and turned into a request, and how a Plex sign-in
 * callback is recognised. The tests are mostly tables of a link or host with its expected result,
 * printed on a mismatch. Pairing accepts only hosts on the local network, so the host rule is
 * tested both through links and on its own.
 */
#include "core/network_host.h"
#include "services/deep_links/deep_link_kinds.h"
#include "services/deep_links/pair_link.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Text that is no URI at all is reported as a test failure, so an empty result in the table means
// that the pairing parser itself refused the link.
std::optional<KivoPairRequest> parse(const char *text) {
    const auto uri = Uri::parse(QString::fromUtf8(text));
    EXPECT_TRUE(uri) << text;
    return uri ? parseKivoPairLink(*uri) : std::nullopt;
}

} // namespace

// Ports 1 and 65535 pass while 0, 65536 and "x" are refused. A link needs a token or a PIN; with
// neither there is no request.
TEST(PairLink, ParseTable) {
    const struct {
        const char *link;
        std::optional<KivoPairRequest> request;
    } cases[] = {
        {"kivo://pair?h=192.168.1.20&p=19287&t=tok&c=ABC234",
         KivoPairRequest{"192.168.1.20", 19287, "tok", QStringLiteral("ABC234")}},
        // A PIN alone: the token stays empty; the PIN keeps its case.
        {"kivo://pair?h=192.168.1.20&p=19287&c=abc234",
         KivoPairRequest{"192.168.1.20", 19287, "", QStringLiteral("abc234")}},
        {"kivo://pair?h=10.0.0.5&p=65535&t=tok", KivoPairRequest{"10.0.0.5", 65535, "tok", std::nullopt}},
        // Long keys, blanks trimmed.
        {"kivo://pair?host=%20172.16.4.1%20&port=19290&token=tok&pin=P",
         KivoPairRequest{"172.16.4.1", 19290, "tok", QStringLiteral("P")}},
        {"kivo://pair?ip=127.0.0.1&p=1&code=X", KivoPairRequest{"127.0.0.1", 1, "", QStringLiteral("X")}},
        // A present but empty "h" does not fall back to "host".
        {"kivo://pair?h=&host=192.168.1.2&p=19287&t=tok", std::nullopt},
        {"kivo://pair?h=192.168.1.2&p=0&t=tok", std::nullopt},
        {"kivo://pair?h=192.168.1.2&p=65536&t=tok", std::nullopt},
        {"kivo://pair?h=192.168.1.2&p=x&t=tok", std::nullopt},
        {"kivo://pair?h=192.168.1.2&p=19287", std::nullopt},
        // The web link on the site's host, with a prefix and a trailing slash.
        {"https://kivo.app/en/pair/?h=192.168.1.2&p=19287&t=tok",
         KivoPairRequest{"192.168.1.2", 19287, "tok", std::nullopt}},
        {"https://www.kivo.app/pair?h=192.168.1.2&p=19287&t=tok",
         KivoPairRequest{"192.168.1.2", 19287, "tok", std::nullopt}},
        {"https://example.com/pair?h=192.168.1.2&p=19287&t=tok", std::nullopt},
        // A bare reference parses; a foreign scheme does not.
        {"/pair?h=192.168.1.2&p=19287&t=tok", KivoPairRequest{"192.168.1.2", 19287, "tok", std::nullopt}},
        {"ftp://kivo.app/pair?h=192.168.1.2&p=19287&t=tok", std::nullopt},
        // Hosts off the local network are refused.
        {"kivo://pair?h=8.8.8.8&p=19287&t=tok", std::nullopt},
        {"kivo://pair?h=evil.example.com&p=19287&t=tok", std::nullopt},
        {"kivo://pair?h=172.32.0.1&p=19287&t=tok", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse(c.link), c.request) << c.link;
}

TEST(PairLink, LocalNetworkHosts) {
    const struct {
        const char *host;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},          {"localhost", true},      {"::1", true},         {"10.1.2.3", true},
        {"172.16.0.1", true},         {"172.31.255.255", true}, {"172.15.0.1", false}, {"192.168.0.9", true},
        {"192.169.0.9", false},       {"169.254.3.4", true},    {"fe80::1", true},     {"fd12:3456::1", true},
        {"2001:db8::1", false},       {"1.1.1.1", false},       {"tv.local", true},    {"", false},
        {"::ffff:192.168.1.4", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLocalNetworkHost(QString::fromUtf8(c.host)), c.local) << c.host;
}

TEST(PairLink, BuiltLinksParseBack) {
    // The arguments come as host, PIN, port, token, while the link carries host, port, token, PIN.
    const Uri app = buildKivoPairLink(QStringLiteral("192.168.1.20"), QStringLiteral("ABC234"), 19300,
                                      QStringLiteral("a-b_c"));
    EXPECT_EQ(app.toString(), QStringLiteral("kivo://pair?h=192.168.1.20&p=19300&t=a-b_c&c=ABC234"));
    EXPECT_EQ(parseKivoPairLink(app),
              (KivoPairRequest{"192.168.1.20", 19300, "a-b_c", QStringLiteral("ABC234")}));

    // The plus sign in the token must survive the round trip; form-style decoding would turn a
    // bare one into a blank.
    const Uri web =
        buildKivoPairHttpsLink(QStringLiteral("10.0.0.2"), std::nullopt, 19287, QStringLiteral("t+k"));
    EXPECT_FALSE(web.query().contains(QStringLiteral("c=")));
    // Built web links use the first host of the list, so the order of that list matters.
    EXPECT_EQ(web.host(), kivoWebHosts().constFirst());
    EXPECT_EQ(web.path(), QStringLiteral("/pair"));
    EXPECT_EQ(parseKivoPairLink(web), (KivoPairRequest{"10.0.0.2", 19287, "t+k", std::nullopt}));

    // An empty PIN leaves "c" out too.
    EXPECT_FALSE(buildKivoPairLink(QStringLiteral("10.0.0.2"), QString(), 1, QStringLiteral("t"))
                     .query()
                     .contains(QStringLiteral("c=")));
}

TEST(PairLink, RequestOriginAndSecret) {
    // No token, only a lower-case PIN: the request keeps the PIN as it came, and authSecret()
    // upper-cases it, "abc234" giving "ABC234".
    KivoPairRequest r{"192.168.1.20", 19288, "", QStringLiteral("abc234")};
    EXPECT_EQ(r.httpOrigin().toString(), QStringLiteral("http://192.168.1.20:19288"));
    EXPECT_EQ(r.authSecret(), QStringLiteral("ABC234"));
    r.token = QStringLiteral("Tok");
    // A token wins over the PIN and keeps its case.
    EXPECT_EQ(r.authSecret(), QStringLiteral("Tok"));
    r.token.clear();
    r.code.reset();
    // With neither token nor PIN the secret is an empty string, not an error.
    EXPECT_EQ(r.authSecret(), QString());
}

// The name may be the host or the last path segment, in either case and with a trailing slash, but
// it must match whole. Unlike a pairing link, a bare path or a web address does not count.
TEST(PairLink, PlexSignInCallback) {
    const struct {
        const char *link;
        bool plex;
    } cases[] = {
        {"kivo://plex-auth", true},     {"kivo:///plex-auth/", true},   {"kivo://cb/plex-auth", true},
        {"KIVO://PLEX-AUTH?x=1", true}, {"https://h/plex-auth", false}, {"kivo://pair?h=1", false},
        {"/plex-auth", false},          {"kivo://plex-authx", false},
    };
    for (const auto &c : cases) {
        const auto uri = Uri::parse(QString::fromUtf8(c.link));
        // Must stop here on a failed parse, since the next line dereferences the result.
        ASSERT_TRUE(uri) << c.link;
        EXPECT_EQ(isKivoPlexAuthLink(*uri), c.plex) << c.link;
    }
}
