/*
 * Answers the catalogue endpoints from replies that a test stores beforehand, and notes what each
 * request lacked. Setters and the request handler meet in one State behind a mutex. A request is
 * reduced to its decoded endpoint, recorded, checked for identity fields and token, and then
 * matched to a stored answer. Item answers can also be held back, which lets a test measure how
 * many item requests a client keeps open at once.
 */
#include "support/fake_catalog_server.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo::test {

namespace {

// An empty body is sent as a bare status, anything else as JSON with that status.
struct CatalogAnswer {
    QByteArray body;
    int status = 200;
};

CatalogAnswer catalogJsonAnswer(const Json &value, int status) { return {QByteArray::fromStdString(value.dump()), status}; }

// The path segments below "/api" as sent, each decoded on its own, so that
// an id holding "/" stays one segment.
QStringList catalogSegmentsOf(const RecordedRequest &req) {
    // Works on the raw target because splitting has to come before decoding:
    // "/api/items/a%2Fb/episodes?x=1" becomes "items", "a/b", "episodes". Decoding first would
    // break the id into two segments.
    QByteArray path = req.target;
    if (const qsizetype mark = path.indexOf('?'); mark >= 0)
        path.truncate(mark);
    QStringList out;
    for (const QByteArray &piece : path.split('/'))
        if (!piece.isEmpty())
            out.append(QUrl::fromPercentEncoding(piece));
    if (!out.isEmpty() && out.front() == QLatin1String("api"))
        out.removeFirst();
    return out;
}

} // namespace

// The handler holds its own shared pointer to this, so the state outlives m_state, which is
// destroyed before the server member.
struct FakeCatalogServer::State {
    mutable QMutex mutex;
    CatalogAnswer root{QByteArray(), 404};
    QHash<int, CatalogAnswer> browse;
    // 0 means no override, so the stored pages are used.
    int browseStatus = 0;
    CatalogAnswer search{QByteArray(), 404};
    QHash<QString, CatalogAnswer> items;
    QHash<QString, CatalogAnswer> episodes;
    QString token;
    bool holdItems = false;
    int openItems = 0;
    int maxOpenItems = 0;
    QStringList violations;
    // Pairs the decoded endpoint with the request, in arrival order.
    QList<QPair<QString, RecordedRequest>> requests;
};

FakeCatalogServer::FakeCatalogServer() : m_state(std::make_shared<State>()) {
    std::shared_ptr<State> state = m_state;
    server.setFallback([state](const RecordedRequest &req) {
        const QStringList segments = catalogSegmentsOf(req);
        const QString endpoint = segments.join(u'/');
        QMutexLocker lock(&state->mutex);
        // Recorded before the checks, so requests refused with 401 are found by requestsTo() too.
        state->requests.append({endpoint, req});
        // A missing header or query key is only noted; the request still gets its normal answer.
        for (const char *header : {"X-KIVO-Version", "X-KIVO-Platform", "X-KIVO-Device", "X-KIVO-Capabilities"}) {
            if (!req.hasHeader(header))
                state->violations.append(endpoint + QStringLiteral(": no ") + QLatin1String(header));
        }
        for (const char *key : {"kivo_version", "kivo_platform", "kivo_device", "kivo_capabilities"}) {
            if (!req.query.hasQueryItem(QLatin1String(key)))
                state->violations.append(endpoint + QStringLiteral(": no ") + QLatin1String(key));
        }
        // An empty token switches this check off.
        if (!state->token.isEmpty() && req.header("Authorization") != "Bearer " + state->token.toUtf8()) {
            state->violations.append(endpoint + QStringLiteral(": no token"));
            return FakeResponse::json(R"({"error":"unauthorized"})", 401);
        }
        // Stays in force for unknown endpoints, and serves as the default for ids nobody has set.
        CatalogAnswer answer{QByteArray(), 404};
        if (endpoint == u"catalog") {
            answer = state->root;
        } else if (endpoint == u"browse") {
            // A page that was not set gives an empty item list with 200 instead of 404, so a
            // client paging past the end sees a normal last page.
            const int page = req.queryValue(QStringLiteral("page")).toInt();
            answer = state->browseStatus ? CatalogAnswer{QByteArray(), state->browseStatus}
                                         : state->browse.value(page, CatalogAnswer{QByteArray(R"({"items":[]})"), 200});
        } else if (endpoint == u"search") {
            answer = state->search;
        } else if (segments.size() == 2 && segments[0] == u"items") {
            answer = state->items.value(segments[1], answer);
            if (state->holdItems) {
                // The counter is raised before the comparison, so with two requests open a third
                // makes the maximum 3.
                state->maxOpenItems = std::max(state->maxOpenItems, ++state->openItems);
                FakeResponse held = answer.body.isEmpty() ? FakeResponse::withStatus(answer.status)
                                                          : FakeResponse::json(answer.body, answer.status);
                held.held = true;
                return held;
            }
        } else if (segments.size() == 3 && segments[0] == u"items" && segments[2] == u"episodes") {
            answer = state->episodes.value(segments[1], answer);
        }
        if (answer.body.isEmpty())
            return FakeResponse::withStatus(answer.status);
        return FakeResponse::json(answer.body, answer.status);
    });
}

// Takes the bytes as they are, so a test can serve a document that is not valid JSON.
void FakeCatalogServer::setRoot(const QByteArray &body, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->root = {body, status};
}

// Takes no lock itself, because the overload it calls does and the mutex is not recursive.
void FakeCatalogServer::setRoot(const Json &document, int status) {
    setRoot(QByteArray::fromStdString(document.dump()), status);
}

void FakeCatalogServer::setBrowsePage(int page, const Json &answer, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->browse.insert(page, catalogJsonAnswer(answer, status));
}

// A nonzero status replaces all pages with an empty-bodied answer; 0 brings the stored pages back.
void FakeCatalogServer::setBrowseStatus(int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->browseStatus = status;
}

void FakeCatalogServer::setSearch(const Json &answer, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->search = catalogJsonAnswer(answer, status);
}

void FakeCatalogServer::setSearchBody(const QByteArray &body, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->search = {body, status};
}

void FakeCatalogServer::setItem(const QString &id, const Json &answer, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->items.insert(id, catalogJsonAnswer(answer, status));
}

void FakeCatalogServer::setEpisodes(const QString &seriesId, const Json &answer, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->episodes.insert(seriesId, catalogJsonAnswer(answer, status));
}

void FakeCatalogServer::requireToken(const QString &token) {
    QMutexLocker lock(&m_state->mutex);
    m_state->token = token;
}

// Affects requests that arrive from now on; answers already held wait for releaseItems().
void FakeCatalogServer::holdItems(bool on) {
    QMutexLocker lock(&m_state->mutex);
    m_state->holdItems = on;
}

int FakeCatalogServer::releaseItems(int n) {
    // The server's own count is subtracted, not n, since n may be -1 for all. The two counts match
    // as long as item answers are the only ones held on this server.
    const int released = server.releaseHeld(n);
    QMutexLocker lock(&m_state->mutex);
    m_state->openItems -= released;
    return released;
}

int FakeCatalogServer::openItemRequests() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->openItems;
}

// A high-water mark that releasing answers does not lower.
int FakeCatalogServer::maxConcurrentItemRequests() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->maxOpenItems;
}

QStringList FakeCatalogServer::violations() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->violations;
}

// Compares the joined form, so the item with id "a/b" is asked for as "items/a/b".
QList<RecordedRequest> FakeCatalogServer::requestsTo(const QString &endpoint) const {
    QMutexLocker lock(&m_state->mutex);
    QList<RecordedRequest> out;
    for (const auto &[path, req] : m_state->requests)
        if (path == endpoint)
            out.append(req);
    return out;
}

} // namespace kivo::test
