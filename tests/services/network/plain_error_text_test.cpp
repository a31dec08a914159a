/*
 * Checks that raw network error texts turn into short sentences a user can read. One table pairs
 * each raw text with the expected plain one and a single loop runs them all, so a new wording
 * needs only a new row.
 */
#include "services/network/plain_error_text.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(PlainErrorText, RawTextsBecomePlainWordsByCause) {
    // Where causes are nested, the outer one decides: in the first row a certificate fault inside
    // a lookup still reads as a server not found, and the host named is epg.example.org, not the
    // resolver. An exception label goes away at the start of a text or after a prefix and colon,
    // but stays in the middle of a phrase, as in "A name (with Exception: inside) stays".
    const std::pair<const char *, const char *> cases[] = {
        // A lookup that fell back to DNS over HTTPS and failed on its certificate.
        {"Failed host lookup: 'epg.example.org' (DoH connection to cloudflare-dns.com failed: The host name "
         "did "
         "not match any of the valid hosts for this certificate)",
         "Could not find the server epg.example.org"},
        {"Failed host lookup: 'no-such-host.invalid'", "Could not find the server no-such-host.invalid"},
        {"DoH has no A record for media.example.org", "Could not look up the server's address"},
        {"TLS handshake with epg.example.org failed: The issuer certificate of a locally looked up "
         "certificate "
         "could not be found",
         "Could not make a secure connection to epg.example.org"},
        {"Network error reaching tv.example.org: Unknown error", "Could not reach tv.example.org"},
        {"Malformed answer from tv.example.org: chunk size error", "tv.example.org sent a broken answer"},
        {"Proxy closed the connection: Connection closed", "The proxy closed the connection"},
        {"Unsupported request: Protocol \"ftp\" is unknown", "Unsupported address"},
        // The client's own texts behind a type label.
        {"Xtream auth failed: Exception: Xtream credentials rejected",
         "Xtream auth failed: Xtream credentials rejected"},
        {"Exception: Xtream credentials rejected", "Xtream credentials rejected"},
        {"Xtream auth failed: Exception: Xtream auth failed (503)",
         "Xtream auth failed: Xtream auth failed (503)"},
        {"SocketException: OS Error: Connection refused", "Connection refused"},
        // A prefix stays; the raw reason behind it becomes plain.
        {"Xtream auth failed: Failed host lookup: 'panel.example.org' (DoH connection to dns.google failed: "
         "Connection refused)",
         "Xtream auth failed: Could not find the server panel.example.org"},
        {"Xtream auth failed: TLS handshake with panel.example.org failed: certificate has expired",
         "Xtream auth failed: Could not make a secure connection to panel.example.org"},
        // Plain texts pass as they are.
        {"Guide download timed out", "Guide download timed out"},
        {"Connection refused (epg.example.org)", "Connection refused (epg.example.org)"},
        {"Xtream auth failed (401)", "Xtream auth failed (401)"},
        {"A name (with Exception: inside) stays", "A name (with Exception: inside) stays"},
        {"", ""},
    };
    // The rows have no names, so a mismatch prints the raw text to tell which one failed. The loop
    // goes on after a failure and reports every bad row in one run.
    for (const auto &[raw, plain] : cases)
        EXPECT_EQ(plainErrorText(QString::fromUtf8(raw)), QString::fromUtf8(plain)) << raw;
}
