#pragma once

// An Xtream Codes panel on loopback: player_api.php checks the account and
// answers each action with a scripted body; without an action it answers the
// login as panels do ({"user_info": {"auth": 0}} for a wrong account).

#include "core/uri.h"
#include "models/iptv_source.h"
#include "support/fake_http_server.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <map>

namespace kivo::test {

// A query parameter of a panel request, form-decoded ("+" is a blank).
inline QString panelParam(const RecordedRequest &req, const QString &key) {
    Uri uri;
    uri.setQuery(req.rawQuery);
    for (const auto &[name, value] : uri.queryItems()) {
        if (name == key)
            return value;
    }
    return {};
}

// An Xtream source "src1" of a panel and account.
inline IptvSource xtreamSource(const QString &server, std::optional<QString> alternate,
                               const QString &username, const QString &password) {
    IptvSource source(QStringLiteral("src1"), QStringLiteral("Panel"), IptvSourceType::xtream, DateTime());
    source.serverUrl = server;
    source.alternateServerUrl = std::move(alternate);
    source.username = username;
    source.password = password;
    return source;
}

class FakeXtreamPanel {
public:
    FakeXtreamPanel(QString username = QStringLiteral("user"), QString password = QStringLiteral("pass"))
        : m_username(std::move(username)), m_password(std::move(password)) {
        server.route("GET", QStringLiteral("/player_api.php"),
                     [this](const RecordedRequest &req) { return answer(req); });
    }
    // Listening on another loopback address than 127.0.0.1, such as
    // 127.0.0.2, which the download queue does not refuse.
    FakeXtreamPanel(QString username, QString password, const QString &loopbackAddress)
        : server(loopbackAddress), m_username(std::move(username)), m_password(std::move(password)) {
        server.route("GET", QStringLiteral("/player_api.php"),
                     [this](const RecordedRequest &req) { return answer(req); });
    }

    QString base() const { return server.baseUrl(); }

    // The answer to an action ("" is the login).
    void onAction(const QString &action, FakeResponse response) {
        QMutexLocker lock(&m_mutex);
        m_answers[action] = std::move(response);
    }
    void onAction(const QString &action, const QByteArray &json) {
        onAction(action, FakeResponse::json(json));
    }
    // An answer made per request (of an account already checked).
    void onAction(const QString &action, FakeHandler handler) {
        QMutexLocker lock(&m_mutex);
        m_handlers[action] = std::move(handler);
    }

    QList<RecordedRequest> requestsFor(const QString &action) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest &req : server.requests()) {
            if (req.path == QLatin1String("/player_api.php") &&
                panelParam(req, QStringLiteral("action")) == action)
                out.append(req);
        }
        return out;
    }

    FakeHttpServer server;

private:
    FakeResponse answer(const RecordedRequest &req) {
        const QString action = panelParam(req, QStringLiteral("action"));
        const bool account = panelParam(req, QStringLiteral("username")) == m_username &&
                             panelParam(req, QStringLiteral("password")) == m_password;
        if (!account)
            return action.isEmpty() ? FakeResponse::json(R"({"user_info":{"auth":0}})")
                                    : FakeResponse::withStatus(401);
        QMutexLocker lock(&m_mutex);
        if (const auto handler = m_handlers.find(action); handler != m_handlers.end())
            return handler->second(req);
        const auto found = m_answers.find(action);
        if (found != m_answers.end())
            return found->second;
        if (action.isEmpty())
            return FakeResponse::json(
                R"({"user_info":{"username":"user","auth":1,"status":"Active"},"server_info":{"timezone":"UTC"}})");
        return FakeResponse::json("[]");
    }

    const QString m_username;
    const QString m_password;
    QMutex m_mutex;
    std::map<QString, FakeResponse> m_answers;
    std::map<QString, FakeHandler> m_handlers;
};

} // namespace kivo::test
