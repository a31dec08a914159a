#pragma once

#include "core/json.h"
#include "support/fake_http_server.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>
#include <vector>

namespace kivo::test {

// A loopback SIMKL API. "/oauth/pin" hands out a PIN session and
// "/oauth/pin/<code>" the poll answers in turn (the last one repeats).
// "/sync/..." wants the "simkl-api-key" header and the bearer token (401
// otherwise): all-items lists per media type and status, playbacks,
// activities and history writes, which are kept. Search, search by id,
// details and episodes answer what is set for them, keyed by the path as
// sent (still encoded, so "/movies/a%2Fb" is one segment); others get 404.
class FakeSimklServer {
public:
    static constexpr const char *kToken = "simkl-token-0123456789";
    static constexpr const char *kClientId = "simkl-client-abcdef";

    FakeSimklServer();

    void setPinSession(const Json &answer);
    void setPinStatus(int status);
    // The answers of successive polls; the last one repeats.
    void setPollAnswers(std::vector<Json> answers);
    // The entries of "/sync/all-items/<plural>/<status>" under the plural key.
    void setAllItems(const QString &plural, const QString &status, std::vector<Json> entries);
    // A status answered for every list of that media type.
    void failType(const QString &plural, int status);
    void setPlaybacks(const Json &answer);
    void setActivities(const Json &answer);
    void setHistoryStatus(int status);
    // A status answered for history writes of an item with this title.
    void failHistoryTitled(const QString &title, int status);
    // Any JSON answered at a raw path (search, search by id, details, episodes).
    void setAnswer(const QString &rawPath, const Json &answer, int status = 200);
    // Any bytes answered at a raw path, "/sync/..." ones included.
    void setRawAnswer(const QString &rawPath, const QByteArray &body, int status = 200);
    // The path answers as the fake's own lists do again.
    void clearAnswer(const QString &rawPath);

    QString baseUrl() const { return server.baseUrl(); }
    std::vector<Json> historyPosts() const;
    // The path of a request as it was sent, without the query.
    static QString rawPath(const RecordedRequest &req);

    FakeHttpServer server;

private:
    struct State {
        mutable QMutex mutex;
        Json pin;
        int pinStatus = 200;
        std::vector<Json> polls;
        std::size_t pollIndex = 0;
        QHash<QString, std::vector<Json>> lists;
        QHash<QString, int> failedTypes;
        Json playbacks = Json::array();
        Json activities = Json::object();
        int historyStatus = 201;
        QHash<QString, int> failedHistoryTitles;
        std::vector<Json> history;
        QHash<QString, QPair<QByteArray, int>> answers;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kivo::test
