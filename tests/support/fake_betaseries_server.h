#pragma once

#include "core/json.h"
#include "support/fake_http_server.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

namespace kivo::test {

// A loopback BetaSeries API: "/shows/member" answers, for the bearer kToken
// and the key kApiKey, the shows set for the asked status ("current",
// "not_started", "stopped", "completed") a page at a time, none for the
// others; a status set to fail answers with its error status and BetaSeries'
// error body. Wrong credentials get 401.
class FakeBetaseriesServer {
public:
    static constexpr const char *kApiKey = "betaseries-key";
    static constexpr const char *kToken = "betaseries-token";

    FakeBetaseriesServer() : m_state(std::make_shared<State>()) {
        std::shared_ptr<State> state = m_state;
        server.route("GET", QStringLiteral("/shows/member"), [state](const RecordedRequest &req) {
            QMutexLocker lock(&state->mutex);
            if (req.header("Authorization") != QByteArray("Bearer ") + kToken ||
                req.header("X-BetaSeries-Key") != kApiKey)
                return FakeResponse::json(R"({"errors":[{"code":2001,"text":"Invalid token"}]})", 401);
            const QString status = req.queryValue(QStringLiteral("status"));
            if (state->failing.value(status, 0) >= 400)
                return FakeResponse::json(R"({"errors":[{"code":1001,"text":"Server error"}]})",
                                          state->failing.value(status));
            const int offset = req.queryValue(QStringLiteral("offset")).toInt();
            const int limit = req.queryValue(QStringLiteral("limit")).toInt();
            const Json all = state->shows.value(status, Json::array());
            Json page = Json::array();
            for (int i = offset; i < int(all.size()) && i < offset + limit; ++i)
                page.push_back(all[std::size_t(i)]);
            return FakeResponse::json(
                QByteArray::fromStdString(Json{{"shows", page}, {"errors", Json::array()}}.dump()));
        });
    }

    QString baseUrl() const { return server.baseUrl(); }

    // Show objects ({"id", "title", "tmdb_id", "user": {...}}) of a status.
    void setShows(const QString &status, Json shows) {
        QMutexLocker lock(&m_state->mutex);
        m_state->shows[status] = std::move(shows);
    }
    void failStatus(const QString &status, int httpStatus) {
        QMutexLocker lock(&m_state->mutex);
        m_state->failing[status] = httpStatus;
    }

    FakeHttpServer server;

private:
    struct State {
        QMutex mutex;
        QHash<QString, Json> shows;
        QHash<QString, int> failing;
    };
    std::shared_ptr<State> m_state;
};

} // namespace kivo::test
