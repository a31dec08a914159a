#pragma once

#include "support/fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

namespace kivo::test {

// A loopback TheSportsDB API version 1 under "/api/v1/json/<key>/": any
// non-blank key is taken, as the service takes its public key and the
// personal ones. "searchteams.php?t=" answers the teams whose name contains
// the query (case-insensitive) and "eventsday.php?d=&s=Soccer" the events
// set for that day, each as {"teams": [...]} or {"events": [...]}, with null
// for nothing, as the service does. A status or a held answer can be set for
// the next requests.
class FakeSportsDbServer {
public:
    FakeSportsDbServer();

    // Teams as the service's JSON objects (strTeam, idTeam, strSport, strBadge).
    void setTeams(const QByteArray &jsonArray);
    void setEvents(const QString &date, const QByteArray &jsonArray);
    // Every answer from now on has this status (0: the normal answers).
    void setStatus(int status);
    // Answers wait for releaseHeld() from now on.
    void setHeld(bool held);

    QString apiBase() const { return server.baseUrl(); }
    // Requests to one endpoint file ("searchteams.php", "eventsday.php").
    int count(const QString &endpoint) const;
    // The key segment of the last request as sent (still encoded).
    QString lastRawKey() const;

    FakeHttpServer server;

private:
    struct State {
        mutable QMutex mutex;
        QByteArray teams = "[]";
        QHash<QString, QByteArray> events;
        int status = 0;
        bool held = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kivo::test
