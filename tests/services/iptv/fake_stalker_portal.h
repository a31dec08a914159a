#pragma once

// A Stalker portal on loopback: answers the box handshake with numbered
// tokens, turns away requests with an unknown token by an "Authorization
// failed" body under status 200, and serves scripted answers per action.

#include "core/uri.h"
#include "support/fake_http_server.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>
#include <functional>
#include <map>

namespace kivo::test {

// A query parameter of a portal request, form-decoded ("+" is a blank).
inline QString portalParam(const RecordedRequest &req, const QString &key) {
    for (const QString &pair : req.rawQuery.split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (Uri::decode(pair.left(eq < 0 ? pair.size() : eq), true) == key)
            return eq < 0 ? QString() : Uri::decode(pair.mid(eq + 1), true);
    }
    return {};
}

class FakeStalkerPortal {
public:
    // Gives the body of an answer (usually {"js": ...}) for a request.
    using ActionHandler = std::function<FakeResponse(const RecordedRequest &)>;

    FakeStalkerPortal() {
        server.setFallback([this](const RecordedRequest &req) { return answer(req); });
    }

    QString portalUrl() const { return server.baseUrl(); }

    // Where the API answers, e.g. "/c/portal.php"; every other path gives 404.
    void setApiPath(const QString &path) {
        QMutexLocker lock(&m_mutex);
        m_apiPath = path;
    }
    // Status of every handshake answer (200 issues a token).
    void setHandshakeStatus(int status) {
        QMutexLocker lock(&m_mutex);
        m_handshakeStatus = status;
    }
    // Answers GETs of this action with "Authorization failed"; POSTs pass.
    void rejectGet(const QString &action) {
        QMutexLocker lock(&m_mutex);
        m_rejectGet.insert(action);
    }
    // Forgets every token issued so far.
    void revokeTokens() {
        QMutexLocker lock(&m_mutex);
        m_tokens.clear();
    }
    void onAction(const QString &action, ActionHandler handler) {
        QMutexLocker lock(&m_mutex);
        m_handlers[action] = std::move(handler);
    }
    void onAction(const QString &action, const QByteArray &body) {
        onAction(action, [body](const RecordedRequest &) { return FakeResponse::json(body); });
    }

    // The requests of one action (any path), in arrival order.
    QList<RecordedRequest> requestsFor(const QString &action) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest &req : server.requests()) {
            if (portalParam(req, QStringLiteral("action")) == action)
                out.append(req);
        }
        return out;
    }
    // "GET /c/portal.php handshake" per request, in arrival order.
    QStringList log() const {
        QStringList out;
        for (const RecordedRequest &req : server.requests())
            out.append(QString::fromLatin1(req.method) + QLatin1Char(' ') + req.path + QLatin1Char(' ') +
                       portalParam(req, QStringLiteral("action")));
        return out;
    }

    FakeHttpServer server;

private:
    FakeResponse answer(const RecordedRequest &req) {
        QMutexLocker lock(&m_mutex);
        if (req.path != m_apiPath)
            return FakeResponse::withStatus(404);
        const QString action = portalParam(req, QStringLiteral("action"));
        if (action == QLatin1String("handshake")) {
            if (m_handshakeStatus != 200)
                return FakeResponse::withStatus(m_handshakeStatus);
            const QString token = QStringLiteral("T%1").arg(++m_issued);
            m_tokens.insert(token);
            return FakeResponse::json("{\"js\":{\"token\":\"" + token.toUtf8() + "\"}}");
        }
        const QByteArray auth = req.header("Authorization");
        const QString token = QString::fromUtf8(auth.mid(7));
        if (!auth.startsWith("Bearer ") || !m_tokens.contains(token) ||
            (req.method == "GET" && m_rejectGet.contains(action)))
            return FakeResponse::text("Authorization failed.", 200, "text/html; charset=UTF-8");
        if (auto it = m_handlers.find(action); it != m_handlers.end())
            return it->second(req);
        return FakeResponse::json("{\"js\":true}");
    }

    mutable QMutex m_mutex;
    QString m_apiPath = QStringLiteral("/c/portal.php");
    int m_handshakeStatus = 200;
    int m_issued = 0;
    QSet<QString> m_tokens;
    QSet<QString> m_rejectGet;
    std::map<QString, ActionHandler> m_handlers;
};

} // namespace kivo::test
