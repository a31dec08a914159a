/*
 * Plays a Plex media server and the Plex cloud services for tests. Each fake installs fallback
 * handlers in its constructor; they run on the server's thread and read scripted state under a
 * mutex that the setters lock too. The media server answers its identity to anyone, then asks for
 * the token, then applies a forced failure, and last looks at the path. The cloud fake accepts one
 * fixed token on `vod`, `epg` and `discover`, with separate scripted statuses for sign-in, search
 * and the watchlist.
 */
#include "support/fake_plex_server.h"

#include <QMutexLocker>
#include <nlohmann/json.hpp>

namespace kivo::test {
namespace {

QByteArray dump(const Json &value) {
    return QByteArray::fromStdString(value.dump());
}

// Puts an answer into the "MediaContainer" object that Plex wraps its JSON in, so callers pass the
// inner part alone.
FakeResponse container(const Json &inner) {
    return FakeResponse::json(dump(Json{{"MediaContainer", inner}}));
}

// Looks at the header alone: a token sent in the address does not count and leads to 401.
bool hasToken(const RecordedRequest &req, const QByteArray &token) {
    return req.header("X-Plex-Token") == token;
}

} // namespace

FakePlexServer::FakePlexServer() {
    // The handler keeps its own reference, so the state lives at least as long as the handler
    // does.
    std::shared_ptr<State> state = m_state;
    server.setFallback([state](const RecordedRequest &req) {
        QMutexLocker lock(&state->mutex);
        // Stands before the token check, so a client can identify the server without a token, and
        // a forced failure does not touch it.
        if (req.path == QLatin1String("/identity")) {
            // Stalling wins over a scripted status.
            if (state->identityStalls) {
                FakeResponse stalled;
                stalled.stall = true;
                return stalled;
            }
            if (state->identityStatus >= 400)
                return FakeResponse::withStatus(state->identityStatus);
            return container(Json{{"size", 0},
                                  {"claimed", true},
                                  {"machineIdentifier", state->machineId.toStdString()},
                                  {"version", "1.40.0"}});
        }
        if (!hasToken(req, state->token))
            return FakeResponse::withStatus(401);
        // A wrong token still gets 401 while a failure is forced, because the token is checked
        // first.
        if (state->failStatus)
            return FakeResponse::withStatus(state->failStatus);
        // Has to stand before the metadata branch, where "/library/metadata/42/thumb" would be
        // looked up as key "42/thumb" and end in 404.
        if (req.path.startsWith(QLatin1String("/photo/")) || req.path.endsWith(QLatin1String("/thumb")) ||
            req.path.endsWith(QLatin1String("/art")))
            return FakeResponse::text(pngBytes(), 200, "image/png");
        if (req.path == QLatin1String("/library/sections")) {
            if (state->sectionsStatus >= 400)
                return FakeResponse::withStatus(state->sectionsStatus);
            return container(Json{{"size", state->sections.size()}, {"Directory", state->sections}});
        }
        if (req.path.startsWith(QLatin1String("/library/sections/")) &&
            req.path.endsWith(QLatin1String("/all"))) {
            // 18 is the length of "/library/sections/" and 4 that of "/all":
            // "/library/sections/3/all" has 23 characters, which leaves 1, the "3".
            const QString id = req.path.mid(18, req.path.size() - 18 - 4);
            if (!state->entries.contains(id))
                return FakeResponse::withStatus(404);
            const std::vector<Json> &all = state->entries.value(id);
            const qsizetype start = req.queryValue(QStringLiteral("X-Plex-Container-Start")).toLongLong();
            // Both numbers are read from the query. A missing size converts to 0 and gives an
            // empty page, not the whole list. With 5 entries, start 4 and size 2 give just entry
            // 4, with "size" 1 and "totalSize" 5.
            const qsizetype size = req.queryValue(QStringLiteral("X-Plex-Container-Size")).toLongLong();
            Json page = Json::array();
            for (qsizetype i = start; i < qsizetype(all.size()) && i < start + size; ++i)
                page.push_back(all[size_t(i)]);
            Json inner{{"size", page.size()}, {"offset", start}, {"Metadata", page}};
            if (state->reportTotal.value(id, true))
                inner["totalSize"] = all.size();
            return container(inner);
        }
        // The same container for any search term.
        if (req.path == QLatin1String("/hubs/search"))
            return container(state->search);
        if (req.path.startsWith(QLatin1String("/library/metadata/"))) {
            // "/library/metadata/" is 18 characters long and "/children" 9, so
            // "/library/metadata/42/children" becomes "42/children" and then "42".
            QString key = req.path.mid(18);
            const bool wantsChildren = key.endsWith(QLatin1String("/children"));
            if (wantsChildren)
                key.chop(9);
            if (wantsChildren) {
                // Children are scripted apart from the item's metadata: a key given to
                // setMetadata() alone answers 404 here, while an empty list of children answers
                // with "size" 0.
                if (!state->children.contains(key))
                    return FakeResponse::withStatus(404);
                Json list = Json::array();
                for (const Json &child : state->children.value(key))
                    list.push_back(child);
                return container(Json{{"size", list.size()}, {"Metadata", list}});
            }
            if (!state->metadata.contains(key))
                return FakeResponse::withStatus(404);
            // Json::array() forces a one-entry list, where nlohmann would have to guess the type
            // of a bare brace list.
            return container(Json{{"size", 1}, {"Metadata", Json::array({state->metadata.value(key)})}});
        }
        return FakeResponse::withStatus(404);
    });
}

void FakePlexServer::setMachineIdentifier(const QString &id) {
    QMutexLocker lock(&m_state->mutex);
    m_state->machineId = id;
}

// Takes effect with the next request handled; one that carries the former token then gets 401.
void FakePlexServer::setToken(const QByteArray &token) {
    QMutexLocker lock(&m_state->mutex);
    m_state->token = token;
}

void FakePlexServer::setIdentityStatus(int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->identityStatus = status;
}

void FakePlexServer::setIdentityStalls(bool stall) {
    QMutexLocker lock(&m_state->mutex);
    m_state->identityStalls = stall;
}

void FakePlexServer::setSections(const Json &directories) {
    QMutexLocker lock(&m_state->mutex);
    m_state->sections = directories;
}

void FakePlexServer::setSectionsStatus(int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->sectionsStatus = status;
}

// Entries and flag change under one lock, so no page mixes old and new.
void FakePlexServer::setSectionEntries(const QString &sectionId, std::vector<Json> entries,
                                       bool reportTotal) {
    QMutexLocker lock(&m_state->mutex);
    m_state->entries.insert(sectionId, std::move(entries));
    m_state->reportTotal.insert(sectionId, reportTotal);
}

void FakePlexServer::setSearchContainer(const Json &container) {
    QMutexLocker lock(&m_state->mutex);
    m_state->search = container;
}

void FakePlexServer::setMetadata(const QString &key, const Json &meta) {
    QMutexLocker lock(&m_state->mutex);
    m_state->metadata.insert(key, meta);
}

void FakePlexServer::setChildren(const QString &key, std::vector<Json> children) {
    QMutexLocker lock(&m_state->mutex);
    m_state->children.insert(key, std::move(children));
}

// 0 turns the failure off again.
void FakePlexServer::failEverythingWith(int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->failStatus = status;
}

// Counts requests that show the token in their target, each once. The parameter name is matched in
// any letter case, so "?x-plex-token=old" counts even when its value is not the current token.
int FakePlexServer::requestsWithTokenInAddress() const {
    QByteArray token;
    {
        // The token is copied out so that the lock is not held while the server's requests are
        // gathered and scanned.
        QMutexLocker lock(&m_state->mutex);
        token = m_state->token;
    }
    int n = 0;
    for (const RecordedRequest &req : server.requests())
        if (req.target.contains(token) || req.target.toLower().contains("x-plex-token"))
            ++n;
    return n;
}

QByteArray FakePlexServer::pngBytes() {
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010806000000");
}

FakePlexCloud::FakePlexCloud() {
    vod.setToken(kToken);
    std::shared_ptr<State> state = m_state;
    epg.setFallback([state](const RecordedRequest &req) {
        QMutexLocker lock(&state->mutex);
        // An unknown path gives 404 before the token is looked at.
        if (req.path != QLatin1String("/lineups/plex/channels"))
            return FakeResponse::withStatus(404);
        if (!hasToken(req, kToken))
            return FakeResponse::withStatus(401);
        // This is where setSignInStatus() acts; without a failure the channel list is empty.
        if (state->signInStatus >= 400)
            return FakeResponse::withStatus(state->signInStatus);
        return container(Json{{"size", 0}, {"Channel", Json::array()}});
    });
    discover.setFallback([state](const RecordedRequest &req) {
        QMutexLocker lock(&state->mutex);
        if (req.path == QLatin1String("/library/sections/watchlist/all")) {
            if (!hasToken(req, kToken))
                return FakeResponse::withStatus(401);
            // A failure status wins over a scripted answer, and that wins over the paged entries.
            if (state->watchlistStatus >= 400)
                return FakeResponse::withStatus(state->watchlistStatus);
            // Sent as given, without the "MediaContainer" wrapper, so a test can script a body of
            // another shape.
            if (state->watchlistAnswer)
                return FakeResponse::json(dump(*state->watchlistAnswer));
            // Paged by the request's start and size.
            const qsizetype start = req.queryValue(QStringLiteral("X-Plex-Container-Start")).toLongLong();
            const qsizetype size = req.queryValue(QStringLiteral("X-Plex-Container-Size")).toLongLong();
            Json page = Json::array();
            for (qsizetype i = start; i < qsizetype(state->watchlist.size()) && i < start + size; ++i)
                page.push_back(state->watchlist[std::size_t(i)]);
            Json inner{{"size", page.size()}, {"totalSize", state->watchlist.size()}, {"offset", start}};
            // An empty page has no "Metadata" key at all, unlike the section pages above. With 4
            // entries, start 4 gives "size" 0 and "totalSize" 4.
            if (!page.empty())
                inner["Metadata"] = page;
            return container(inner);
        }
        if (req.path != QLatin1String("/library/search"))
            return FakeResponse::withStatus(404);
        if (!hasToken(req, kToken))
            return FakeResponse::withStatus(401);
        if (state->discoverStatus >= 400)
            return FakeResponse::withStatus(state->discoverStatus);
        return container(state->discover);
    });
}

void FakePlexCloud::setSignInStatus(int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->signInStatus = status;
}

void FakePlexCloud::setDiscoverContainer(const Json &container, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->discover = container;
    m_state->discoverStatus = status;
}

void FakePlexCloud::setWatchlist(std::vector<Json> entries, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->watchlist = std::move(entries);
    m_state->watchlistStatus = status;
    // Without this, an answer from setWatchlistAnswer() would go on hiding the new entries.
    m_state->watchlistAnswer.reset();
}

// Leaves the status alone, so a failure set earlier through setWatchlist() still wins.
void FakePlexCloud::setWatchlistAnswer(const Json &body) {
    QMutexLocker lock(&m_state->mutex);
    m_state->watchlistAnswer = body;
}

} // namespace kivo::test
