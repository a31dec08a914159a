/*
 * Checks which failures count as transient, by three routes: a typed network error is judged by
 * its kind, another exception by its text, and an HTTP answer by its status. Each test walks a
 * table of inputs and expected answers.
 */
#include "services/network/network_error.h"
#include "services/network/transient_network_error.h"

#include <gtest/gtest.h>

using namespace kivo;

// Every kind is tried with a text that sounds transient and with one that says nothing. A
// cancelled request that reads "Connection timed out" must still be refused, and a refused
// connection must pass without a helpful text.
TEST(TransientNetworkError, TypedErrorsByKind) {
    using K = NetworkErrorKind;
    const std::pair<K, bool> cases[] = {
        {K::connectionRefused, true},
        {K::connectionClosed, true},
        {K::hostLookup, true},
        {K::timeout, true},
        {K::proxyConnection, true},
        {K::proxyAuthentication, true},
        {K::protocol, true},
        {K::other, true},
        {K::tls, false},
        {K::tooManyRedirects, false},
        {K::cancelled, false},
        {K::clientClosed, false},
        {K::invalidRequest, false},
    };
    for (const auto &[kind, transient] : cases) {
        // The kind decides, whatever the text says.
        EXPECT_EQ(isTransientNetworkError(NetworkError(kind, QStringLiteral("Connection timed out"))),
                  transient)
            << int(kind);
        EXPECT_EQ(isTransientNetworkError(NetworkError(kind, QStringLiteral("nothing telling"))), transient)
            << int(kind);
    }
}

TEST(TransientNetworkError, OtherErrorsByText) {
    // The upper-case TIMEOUT row shows that case is ignored. Certificate, login and format errors
    // have to stay false, and so does an empty text: an unknown error is not taken as transient.
    const std::pair<const char *, bool> cases[] = {
        {"Software caused connection abort", true},
        {"Connection closed before full header was received", true},
        {"Connection reset by peer", true},
        {"Broken pipe", true},
        {"Operation timed out", true},
        {"TimeoutException after 0:00:10", true},
        {"TIMEOUT", true},
        {"Failed host lookup: 'example.org'", true},
        {"Network is unreachable", true},
        {"ClientException: boom", true},
        {"SocketException: OS Error", true},
        {"HTTP exception while reading", true},
        {"Connection refused", true},
        {"HandshakeException: CERTIFICATE_VERIFY_FAILED", false},
        {"Xtream login failed (401)", false},
        {"FormatException: Unexpected character", false},
        {"", false},
    };
    for (const auto &[text, transient] : cases)
        EXPECT_EQ(isTransientNetworkError(std::runtime_error(text)), transient) << text;
}

TEST(TransientNetworkError, ServiceStatusesWorthAskingAgain) {
    // The rows mark the edges: 429 stands alone among the 4xx values, and the server range runs
    // from 500 to 599, with 600 already outside.
    const std::pair<int, bool> cases[] = {{429, true},  {500, true},  {502, true},  {503, true},
                                          {599, true},  {400, false}, {401, false}, {404, false},
                                          {200, false}, {600, false}};
    for (const auto &[status, transient] : cases) {
        EXPECT_EQ(isTransientHttpStatus(status), transient) << status;
        // The typed service error is built just for transient statuses, and it must be recognised
        // by the general check as well.
        if (transient) {
            EXPECT_TRUE(isTransientNetworkError(TransientServiceError(QStringLiteral("TMDB"), status)))
                << status;
        }
    }
    // The message is made from the service name and the status, and what() has to return it in
    // full.
    EXPECT_STREQ(TransientServiceError(QStringLiteral("SIMKL"), 503).what(), "SIMKL answered 503");
}
