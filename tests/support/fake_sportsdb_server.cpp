/*
 * Answers team searches and daily event lists in the shape of TheSportsDB from JSON arrays held as
 * bytes. One wildcard route splits the raw target into key and endpoint, then picks the forced
 * status, a 404 or a filtered list. The setters change the state that route reads under a shared
 * mutex, while count and lastRawKey work from the requests the HTTP server recorded.
 */
#include "support/fake_sportsdb_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QStringList>

namespace kivo::test {

namespace {

const QString kPrefix = QStringLiteral("/api/v1/json/");

// The segments after the prefix of the target as sent: key, endpoint.
QStringList rawSegments(const RecordedRequest &req) {
    // Splitting happens on the undecoded target, so "/api/v1/json/a%2Fb/eventsday.php?d=x" gives
    // "a%2Fb" and "eventsday.php". A target outside the prefix gives an empty list.
    QString target = QString::fromUtf8(req.target);
    target =
        target.left(target.indexOf(QLatin1Char('?')) < 0 ? target.size() : target.indexOf(QLatin1Char('?')));
    if (!target.startsWith(kPrefix))
        return {};
    return target.mid(kPrefix.size()).split(QLatin1Char('/'));
}

// An empty list is written as null, not as [], so clients meet the service's own form of "nothing
// found".
QByteArray listAnswer(const char *name, const QJsonArray &items) {
    QJsonObject root;
    root.insert(QLatin1String(name), items.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(items));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

FakeSportsDbServer::FakeSportsDbServer() {
    server.route("GET", kPrefix + QLatin1Char('*'), [state = m_state](const RecordedRequest &req) {
        QMutexLocker lock(&state->mutex);
        const QStringList segments = rawSegments(req);
        FakeResponse answer;
        // A forced status comes before the path checks, so it also covers unknown endpoints and
        // blank keys.
        if (state->status != 0) {
            answer = FakeResponse::text("Too Many Requests", state->status, "text/html");
        } else if (segments.size() != 2 || segments[0].trimmed().isEmpty()) {
            answer = FakeResponse::text("Not Found", 404, "text/html");
        } else if (segments[1] == QLatin1String("searchteams.php")) {
            const QString query = req.queryValue(QStringLiteral("t")).toLower();
            QJsonArray found;
            for (const QJsonValue &team : QJsonDocument::fromJson(state->teams).array()) {
                // Every string contains the empty one, so without this check a missing query would
                // match all teams.
                if (!query.isEmpty() &&
                    team.toObject().value(QLatin1String("strTeam")).toString().toLower().contains(query))
                    found.append(team);
            }
            answer = FakeResponse::json(listAnswer("teams", found));
        } else if (segments[1] == QLatin1String("eventsday.php")) {
            // The sport is compared case-sensitively; another sport or a day with nothing set ends
            // as an empty array and so as null.
            const QByteArray events = req.queryValue(QStringLiteral("s")) == QLatin1String("Soccer")
                                          ? state->events.value(req.queryValue(QStringLiteral("d")), "[]")
                                          : QByteArray("[]");
            answer = FakeResponse::json(listAnswer("events", QJsonDocument::fromJson(events).array()));
        } else {
            answer = FakeResponse::text("Not Found", 404, "text/html");
        }
        // Applied after the branches so that error answers are held as well.
        answer.held = state->held;
        return answer;
    });
}

void FakeSportsDbServer::setTeams(const QByteArray &jsonArray) {
    QMutexLocker lock(&m_state->mutex);
    m_state->teams = jsonArray;
}

void FakeSportsDbServer::setEvents(const QString &date, const QByteArray &jsonArray) {
    QMutexLocker lock(&m_state->mutex);
    m_state->events.insert(date, jsonArray);
}

void FakeSportsDbServer::setStatus(int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->status = status;
}

void FakeSportsDbServer::setHeld(bool held) {
    QMutexLocker lock(&m_state->mutex);
    m_state->held = held;
}

// Counts by path alone, whatever the key or query, and only targets of exactly two segments.
int FakeSportsDbServer::count(const QString &endpoint) const {
    int n = 0;
    for (const RecordedRequest &req : server.requests()) {
        const QStringList segments = rawSegments(req);
        if (segments.size() == 2 && segments[1] == endpoint)
            ++n;
    }
    return n;
}

// Empty when nothing was requested yet or the last request lay outside the prefix.
QString FakeSportsDbServer::lastRawKey() const {
    const QList<RecordedRequest> all = server.requests();
    if (all.isEmpty())
        return {};
    const QStringList segments = rawSegments(all.last());
    return segments.isEmpty() ? QString() : segments[0];
}

} // namespace kivo::test
