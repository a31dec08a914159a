#pragma once

#include "core/json.h"
#include "support/fake_http_server.h"

#include <QString>
#include <nlohmann/json.hpp>

namespace kivo::test {

// A loopback Trakt API: answers what is set per path while the
// "trakt-api-key" header holds kClientId (403 otherwise); account paths
// ("/sync/", "/recommendations/", "/users/") also want the bearer kToken
// (401 otherwise); anything unset gets 404. Requests are counted per path.
class FakeTraktServer {
public:
    static constexpr const char *kClientId = "trakt-client-id";
    static constexpr const char *kToken = "trakt-token";

    FakeTraktServer() {
        server.setFallback([](const RecordedRequest &req) {
            return FakeResponse::json(R"({"error":"not found"})", req.header("trakt-api-key") == kClientId ? 404 : 403);
        });
    }

    // `body` as JSON at the decoded path, with the given status.
    void answer(const QString &path, const Json &body, int status = 200) {
        const QByteArray bytes = QByteArray::fromStdString(body.dump());
        server.route("GET", path, [bytes, status, path](const RecordedRequest &req) {
            if (req.header("trakt-api-key") != kClientId)
                return FakeResponse::json(R"({"error":"forbidden"})", 403);
            const bool account = path.startsWith(QLatin1String("/sync/")) ||
                                 path.startsWith(QLatin1String("/recommendations/")) ||
                                 path.startsWith(QLatin1String("/users/"));
            if (account && req.header("Authorization") != QByteArray("Bearer ") + kToken)
                return FakeResponse::json(R"({"error":"unauthorized"})", 401);
            return FakeResponse::json(bytes, status);
        });
    }

    // The token endpoint ("/oauth/token"): a refresh with `refreshToken`
    // and the client's id gets `accessToken` as the new pair; anything else,
    // or any request once `status` is an error, gets that error (400 by default).
    void answerRefresh(const QString &refreshToken, const QString &accessToken = QString::fromLatin1(kToken),
                       int status = 200) {
        server.route(
            "POST", QStringLiteral("/oauth/token"),
            [refreshToken, accessToken, status](const RecordedRequest &req) {
                const Json body = Json::parse(req.body.toStdString(), nullptr, false);
                const bool valid = body.is_object() && body.value("grant_type", "") == "refresh_token" &&
                                   body.value("client_id", "") == kClientId &&
                                   body.value("refresh_token", "") == refreshToken.toStdString();
                if (status >= 400 || !valid)
                    return FakeResponse::json(R"({"error":"invalid_grant"})", status >= 400 ? status : 400);
                return FakeResponse::json(QByteArray::fromStdString(Json{
                    {"access_token", accessToken.toStdString()},
                    {"token_type", "bearer"},
                    {"expires_in", 86400},
                    {"refresh_token", "refresh-next"},
                    {"scope", "public"},
                    {"created_at", 1700000000}}.dump()));
            });
    }

    QString baseUrl() const { return server.baseUrl(); }
    int count(const QString &path) const { return server.requestCount(path); }
    int total() const { return server.requestCount(); }

    FakeHttpServer server;
};

} // namespace kivo::test
