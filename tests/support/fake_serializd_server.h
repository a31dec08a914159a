#pragma once

#include "core/json.h"
#include "support/fake_http_server.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

namespace kivo::test {

// A loopback Serializd web API under "/api": the token check answers the
// user name of kToken; each list of that user is one page of the entries set
// for it (an empty page for the others), under its list key; the user context
// answers every list at once; seasons answer their id where one is set (404
// otherwise); episode logs want the bearer kToken and are recorded, and fail
// (500) for shows set to fail or answer later where held. A blocked server
// answers every request with the bot-check page. The login answers kToken
// for kEmail and kPassword, and 401 with a message otherwise.
class FakeSerializdServer {
public:
    static constexpr const char *kToken = "serializd-token";
    static constexpr const char *kEmail = "viewer@example.com";
    static constexpr const char *kPassword = "s3rializd-Pa55word";

    FakeSerializdServer() : m_state(std::make_shared<State>()) {
        std::shared_ptr<State> state = m_state;
        server.setFallback([state](const RecordedRequest &req) { return answer(*state, req); });
    }

    QString apiBase() const { return server.url(QStringLiteral("/api")); }

    void setUsername(const QString &name) {
        QMutexLocker lock(&m_state->mutex);
        m_state->username = name;
    }
    // Entries ({"showId", "showName"} objects) of a list key such as
    // "currently_watching_page" or "watchlistpage_v2".
    void setList(const QString &listKey, Json entries) {
        QMutexLocker lock(&m_state->mutex);
        m_state->lists[listKey] = std::move(entries);
    }
    void setSeasonId(std::int64_t showId, std::int64_t season, std::int64_t seasonId) {
        QMutexLocker lock(&m_state->mutex);
        m_state->seasons[QStringLiteral("%1/%2").arg(showId).arg(season)] = seasonId;
    }
    void failLogsOf(std::int64_t showId) {
        QMutexLocker lock(&m_state->mutex);
        m_state->failing.insert(showId);
    }
    void holdLogs(bool on) {
        QMutexLocker lock(&m_state->mutex);
        m_state->holdLogs = on;
    }
    void setBlocked(bool on) {
        QMutexLocker lock(&m_state->mutex);
        m_state->blocked = on;
    }
    // The bodies of the episode logs that were answered with success.
    std::vector<Json> logged() const {
        QMutexLocker lock(&m_state->mutex);
        return m_state->logged;
    }

    FakeHttpServer server;

private:
    struct State {
        mutable QMutex mutex;
        QString username = QStringLiteral("me");
        QHash<QString, Json> lists;
        QHash<QString, std::int64_t> seasons;
        QSet<std::int64_t> failing;
        bool holdLogs = false;
        bool blocked = false;
        std::vector<Json> logged;
    };

    static FakeResponse answer(State &state, const RecordedRequest &req) {
        QMutexLocker lock(&state.mutex);
        if (state.blocked)
            return FakeResponse::text("<!DOCTYPE html><html><title>Vercel Security Checkpoint</title></html>",
                                      200, "text/html");
        const QString path = req.path;
        const bool bearer = req.header("Authorization") == QByteArray("Bearer ") + kToken;
        if (req.method == "POST" && path == QLatin1String("/api/login")) {
            const Json body = Json::parse(req.body.toStdString(), nullptr, false);
            const bool valid = body.is_object() && body.value("email", std::string()) == kEmail &&
                               body.value("password", std::string()) == kPassword;
            if (!valid)
                return FakeResponse::json(R"({"message":"  Incorrect email or password "})", 401);
            return json(Json{{"token", kToken}, {"username", state.username.toStdString()}});
        }
        if (req.method == "POST" && path == QLatin1String("/api/validateauthtoken")) {
            const Json body = Json::parse(req.body.toStdString(), nullptr, false);
            const bool valid = body.is_object() && body.value("token", std::string()) == kToken;
            return json(valid ? Json{{"isValid", true}, {"username", state.username.toStdString()}}
                              : Json{{"isValid", false}});
        }
        const QString userPrefix = QStringLiteral("/api/user/") + state.username + QLatin1Char('/');
        if (req.method == "GET" && path.startsWith(userPrefix)) {
            const QString listKey = path.mid(userPrefix.size()).section(QLatin1Char('/'), 0, 0);
            const bool firstPage = path.section(QLatin1Char('/'), -1) == QLatin1String("1");
            const Json entries =
                firstPage && state.lists.contains(listKey) ? state.lists[listKey] : Json::array();
            return json(Json{{"items", entries}, {"totalPages", 1}});
        }
        if (req.method == "GET" && path == QLatin1String("/api/user_information")) {
            if (!bearer)
                return FakeResponse::json(R"({"message":"Unauthorized"})", 401);
            const auto list = [&state](const char *key) {
                const QString k = QString::fromLatin1(key);
                return state.lists.contains(k) ? state.lists[k] : Json::array();
            };
            return json(Json{{"username", state.username.toStdString()},
                             {"context",
                              {{"currentlyWatching", list("currently_watching_page")},
                               {"watchlist", list("watchlistpage_v2")},
                               {"droppedShows", list("dropped_shows_page")},
                               {"pausedShows", list("paused_shows_page")},
                               {"watched", list("watchedpage_v2")}}}});
        }
        if (req.method == "GET" && path.startsWith(QLatin1String("/api/show/"))) {
            const QString key = path.section(QLatin1Char('/'), 3, 3) + QLatin1Char('/') +
                                path.section(QLatin1Char('/'), 5, 5);
            if (!state.seasons.contains(key))
                return FakeResponse::json(R"({"message":"Not found"})", 404);
            return json(Json{{"seasonId", state.seasons[key]}});
        }
        if (req.method == "POST" && path == QLatin1String("/api/episode_log/add")) {
            if (!bearer)
                return FakeResponse::json(R"({"message":"Unauthorized"})", 401);
            const Json body = Json::parse(req.body.toStdString(), nullptr, false);
            if (body.is_object() && state.failing.contains(body.value("showId", std::int64_t(0))))
                return FakeResponse::json(R"({"message":"Server error"})", 500);
            state.logged.push_back(body);
            FakeResponse ok = FakeResponse::json(R"({"success":true})");
            ok.held = state.holdLogs;
            return ok;
        }
        return FakeResponse::json(R"({"message":"Not found"})", 404);
    }

    static FakeResponse json(const Json &body) {
        return FakeResponse::json(QByteArray::fromStdString(body.dump()));
    }

    std::shared_ptr<State> m_state;
};

} // namespace kivo::test
