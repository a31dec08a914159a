#pragma once

#include "core/json.h"
#include "support/fake_http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace kivo::test {

// A loopback server of the program's catalogue protocol: the root document at
// "/api/catalog" and the query endpoints beside it ("/api/browse",
// "/api/search", "/api/items/<id>", "/api/items/<id>/episodes"). Ids in paths
// are single percent-encoded segments. Every request must carry the four
// identity headers and query keys, and, once requireToken() was called, the
// bearer token (else 401); each broken rule is listed in violations().
// Unset answers are 404.
class FakeCatalogServer {
public:
    FakeCatalogServer();

    // "http://127.0.0.1:<port>/api/catalog"
    QString rootUrl() const { return server.url(QStringLiteral("/api/catalog")); }

    void setRoot(const QByteArray &body, int status = 200);
    void setRoot(const Json &document, int status = 200);
    // The answer to "/browse" for one page number.
    void setBrowsePage(int page, const Json &answer, int status = 200);
    void setBrowseStatus(int status);
    // The answer to "/search", whatever the query.
    void setSearch(const Json &answer, int status = 200);
    void setSearchBody(const QByteArray &body, int status = 200);
    void setItem(const QString &id, const Json &answer, int status = 200);
    void setEpisodes(const QString &seriesId, const Json &answer, int status = 200);
    // Requests without "Authorization: Bearer <token>" are answered 401.
    void requireToken(const QString &token);
    // While on, answers to "/items/<id>" are held until releaseItems() lets
    // them go; the held ones are the item requests open at once.
    void holdItems(bool on);
    // Lets the oldest `n` held item answers go (all when n < 0); gives how many.
    int releaseItems(int n = -1);
    int openItemRequests() const;
    // The most item requests that were open at once.
    int maxConcurrentItemRequests() const;

    QStringList violations() const;
    // Requests whose endpoint (the path below "/api", decoded per segment and
    // joined with "/") is `endpoint`, in order.
    QList<RecordedRequest> requestsTo(const QString &endpoint) const;

    FakeHttpServer server;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kivo::test
