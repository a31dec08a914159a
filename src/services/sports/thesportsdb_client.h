#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "models/sports_records.h"

#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class HttpClient;

// Where TheSportsDB's API is served (scheme and host); the public host unless
// KIVO_THESPORTSDB_API_BASE names another.
struct TheSportsDbEndpoints {
    QString apiBase;

    static TheSportsDbEndpoints fromEnvironment();
};

// Football teams and a day's fixtures from TheSportsDB API version 1. Every
// call opens its own HTTP client through the factory and closes it after the
// answer. The key travels as one percent-encoded path segment; a key the
// user entered never appears in an error text.
class TheSportsDbClient {
public:
    using HttpFactory = std::function<QCoro::Task<std::shared_ptr<HttpClient>>()>;
    using Query = QList<QPair<QString, QString>>;

    TheSportsDbClient(QString apiKey, HttpFactory openHttp,
                      TheSportsDbEndpoints endpoints = TheSportsDbEndpoints::fromEnvironment(),
                      const Clock &clock = Clock::system());

    // The public key this build carries (a build setting).
    static QString defaultApiKey();
    // The entered key, trimmed, else the public key.
    QString effectiveKey() const;
    // "<base>/api/v1/json/<key>/<endpoint>?<query>".
    QUrl uri(const QString &endpoint, const Query &query) const;

    // Soccer teams named like the query, in the service's order; a query
    // under 2 characters gives nothing without a request. Throws
    // UserFacingError ("TheSportsDB HTTP <status>"), NetworkError, DecodeError
    // or a JSON parse error.
    QCoro::Task<std::vector<SportsTeamRef>> searchTeams(QString query);
    // The soccer fixtures of the day (its date in its own zone), by kick-off.
    QCoro::Task<std::vector<SportsFixture>> eventsForDay(DateTime day);

    // One element of "events"; nothing without an id or both teams. Throws
    // DecodeError for a text field of another JSON kind.
    static std::optional<SportsFixture> parseEvent(const Json &event, const Clock &clock);

private:
    QCoro::Task<Json> getJson(QString endpoint, Query query, int timeoutSeconds);
    QString masked(QString text) const;

    QString m_apiKey;
    HttpFactory m_openHttp;
    TheSportsDbEndpoints m_endpoints;
    const Clock *m_clock;
};

} // namespace kivo
