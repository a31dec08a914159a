/*
 * Wraps a loopback HTTP server so that a test can play TMDB: the constructor sets the fallback,
 * each answer() call adds a GET route, and count() and last() read back what the server recorded.
 * The key travels as the api_key query value, and both the fallback and the fixed-body routes
 * compare it with kKey before anything else. Paths are given without "/3", which is put in front
 * for routes and lookups alike.
 */
#pragma once

#include "support/fake_http_server.h"

#include <QByteArray>
#include <QString>

namespace kivo::test {

// A loopback TMDB: routes under "/3", answers 401 for a wrong key and 404
// (with TMDB's error bodies) for anything not routed.
class FakeTmdb {
public:
    static constexpr const char *kKey = "tmdb-key-0123456789abcdef";

    FakeTmdb() {
        // The key is judged first, so an unrouted path with a wrong key gives 401, not 404.
        server.setFallback([](const RecordedRequest &req) {
            if (req.queryValue(QStringLiteral("api_key")) != QLatin1String(kKey))
                return unauthorized();
            return notFound();
        });
    }

    // Answers `body` as JSON at "/3" + path while the key is right.
    void answer(const QString &path, const QByteArray &body) {
        server.route("GET", QStringLiteral("/3") + path, [body](const RecordedRequest &req) {
            if (req.queryValue(QStringLiteral("api_key")) != QLatin1String(kKey))
                return unauthorized();
            return FakeResponse::json(body);
        });
    }
    // The handler sees the request as it came: no key check is made around it, so a handler that
    // cares must make its own.
    void answer(const QString &path, FakeHandler handler) {
        server.route("GET", QStringLiteral("/3") + path, std::move(handler));
    }

    QString apiBase() const { return server.baseUrl(); }
    int count(const QString &path) const { return server.requestCount(QStringLiteral("/3") + path); }
    int total() const { return server.requestCount(); }
    std::optional<RecordedRequest> last(const QString &path) const {
        return server.lastRequest(QStringLiteral("/3") + path);
    }

    static FakeResponse unauthorized() {
        return FakeResponse::json(
            R"({"status_code":7,"status_message":"Invalid API key: You must be granted a valid key.","success":false})",
            401);
    }
    static FakeResponse notFound() {
        return FakeResponse::json(
            R"({"status_code":34,"status_message":"The resource you requested could not be found.","success":false})",
            404);
    }
    static FakeResponse rateLimited() {
        return FakeResponse::
            json(R"({"status_code":25,"status_message":"Your request count is over the allowed limit of (40)."})",
                 429)
                .header("Retry-After", "10");
    }

    FakeHttpServer server;
};

} // namespace kivo::test
