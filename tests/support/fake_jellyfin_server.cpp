/*
 * Answers a client's Jellyfin or Emby calls from data a test has scripted. One fallback handler,
 * installed by the constructor, does the work: artwork and streams come first with token checks of
 * their own, then the authorisation header, sign-in, the token, a forced failure, and last the
 * path itself. The setters write the state that the handler reads on the server's thread, so both
 * sides lock its mutex. Sign-in issues the tokens that later requests are checked against, so a
 * client has to sign in before it gets content.
 */
#include "support/fake_jellyfin_server.h"

#include "support/fake_plex_server.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace kivo::test {

// Shared by the fake and its handler; once the handler is installed, each field is read and
// written under `mutex`. In the status fields other than `failStatus`, a value below 400 leaves
// the normal answer in place.
struct FakeJellyfinServer::State {
    QMutex mutex;
    QString serverName;
    int signInStatus = 200;
    std::optional<Json> signInAnswer;
    // Counts up and is not reset, so a revoked token's text does not come back.
    int issued = 0;
    // Token to device id. A token missing here is not valid, and sign-in keeps one token per
    // device.
    QHash<QString, QString> deviceOfToken;
    Json views = Json::array();
    QHash<QString, std::vector<Json>> libraries;
    // A library with no entry here reports its total.
    QHash<QString, bool> reportTotal;
    std::vector<Json> search;
    QHash<QString, Json> items;
    QHash<QString, std::vector<Json>> children;
    QHash<QString, int> childrenStatus;
    Json liveOpen = Json::object();
    int liveOpenStatus = 200;
    Json channels = Json::array();
    int channelsStatus = 200;
    Json programs = Json::array();
    int programsStatus = 200;
    Json recordings = Json::array();
    int recordingsStatus = 200;
    QHash<QString, Json> segments;
    QHash<QString, int> segmentsStatus;
    // 0 means off; any other value is sent as it is, even one below 400.
    int failStatus = 0;
    bool holdLibraryPages = false;
    bool holdSearch = false;
    QStringList closed;
    QStringList deviceIds;
    QStringList violations;
};

namespace {

FakeResponse json(const Json &value, int status = 200) {
    return FakeResponse::json(QByteArray::fromStdString(value.dump()), status);
}

// A status below 400 is not passed on: 204 here still gives a 200 with the list.
FakeResponse listAnswer(const Json &items, int status) {
    if (status >= 400)
        return FakeResponse::withStatus(status);
    return json(Json{{"Items", items}, {"TotalRecordCount", items.size()}});
}

// The decoded segments of the request path, so that an id holding "/" stays one.
QStringList segmentsOf(const RecordedRequest &req) {
    // Works on the target as sent, because `path` is already decoded and a "%2F" inside an id
    // would split there. "/Users/user%2F1%20a/Views?x=1" gives "Users", "user/1 a", "Views".
    QByteArray path = req.target;
    // The query goes first, or a "/" in one of its values would add segments.
    if (const qsizetype mark = path.indexOf('?'); mark >= 0)
        path.truncate(mark);
    QStringList out;
    for (const QByteArray &piece : path.split('/'))
        if (!piece.isEmpty())
            out.append(QUrl::fromPercentEncoding(piece));
    return out;
}

// Group 1 is the device id, group 2 the token. The token part is optional so that the sign-in
// request, which must not have one, matches too. The anchors and the fixed client, device and
// version text make any other spelling a violation.
const QRegularExpression &authPattern() {
    static const char *const text =
        R"re(^MediaBrowser Client="KIVO", Device="Android", DeviceId="([^"]+)", Version="0\.1\.0"(?:, Token="([^"]*)")?$)re";
    static const QRegularExpression pattern(QString::fromLatin1(text));
    return pattern;
}

// Cuts one page out of `all`. With 5 entries, StartIndex=2 and Limit=2 give entries 2 and 3 and a
// TotalRecordCount of 5; a start past the end gives an empty list with the same total.
Json page(const std::vector<Json> &all, const RecordedRequest &req, bool reportTotal) {
    // A missing StartIndex converts to 0, the first entry.
    const qsizetype start = req.queryValue(QStringLiteral("StartIndex")).toLongLong();
    const QString limitText = req.queryValue(QStringLiteral("Limit"));
    // Without a Limit the page runs to the end of the list.
    const qsizetype limit = limitText.isEmpty() ? qsizetype(all.size()) : limitText.toLongLong();
    Json items = Json::array();
    for (qsizetype i = start; i < qsizetype(all.size()) && i < start + limit; ++i)
        items.push_back(all[size_t(i)]);
    Json out{{"Items", items}};
    if (reportTotal)
        out["TotalRecordCount"] = all.size();
    return out;
}

} // namespace

// `emby` changes just the default server name; the handler does not look at it.
FakeJellyfinServer::FakeJellyfinServer(bool emby) : m_emby(emby), m_state(std::make_shared<State>()) {
    m_state->serverName = emby ? QStringLiteral("Emby Den") : QStringLiteral("Jellyfin Den");
    // The handler captures its own reference instead of `this`. `m_state` is declared after
    // `server` and so is released before it, while the server may still be answering.
    std::shared_ptr<State> state = m_state;
    server.setFallback([state](const RecordedRequest &req) -> FakeResponse {
        // Held for the whole handler, so one request sees one consistent script. A held answer
        // does not keep the lock, as its waiting happens after the handler has returned.
        QMutexLocker lock(&state->mutex);
        const QStringList seg = segmentsOf(req);
        // Runs with the mutex already locked, so it must not lock again. It notes the method, the
        // path and the rule, as in "GET /LiveTv/Channels: Accept". Refusals that return a plain
        // 401 do not come through here and are not listed.
        auto violation = [&](const QString &what, int status) {
            state->violations.append(QString::fromLatin1(req.method) + QLatin1Char(' ') + req.path +
                                     QStringLiteral(": ") + what);
            return FakeResponse::withStatus(status);
        };
        const QByteArray headerToken = req.header("X-Emby-Token");

        // Artwork: the loader's token header, never a token in the address.
        if (seg.size() >= 4 && seg[0] == QLatin1String("Items") && seg[2] == QLatin1String("Images")) {
            // The parsed query finds the exact key; the raw text also finds other letter cases,
            // such as "API_KEY=".
            if (req.query.hasQueryItem(QStringLiteral("api_key")) ||
                req.rawQuery.contains(QLatin1String("api_key"), Qt::CaseInsensitive))
                return violation(QStringLiteral("api_key on artwork"), 400);
            if (!state->deviceOfToken.contains(QString::fromUtf8(headerToken)))
                return FakeResponse::withStatus(401);
            return FakeResponse::text(pngBytes(), 200, "image/png");
        }
        // Streams: the player sends no headers of ours, the token is in the address.
        if (!seg.isEmpty() && seg[0] == QLatin1String("Videos")) {
            // The value is compared decoded, so the client has to percent-encode the token: the
            // "&" in "tok+1/=&x" sent raw would end the value at "tok+1/=" and give 401.
            if (!state->deviceOfToken.contains(req.queryValue(QStringLiteral("api_key"))))
                return FakeResponse::withStatus(401);
            return FakeResponse::text("#EXTM3U\n", 200, "application/vnd.apple.mpegurl");
        }

        // From here on each request needs this header, sign-in included.
        const QRegularExpressionMatch auth =
            authPattern().match(QString::fromUtf8(req.header("X-Emby-Authorization")));
        if (!auth.hasMatch())
            return violation(QStringLiteral("authorisation header ") +
                                 QString::fromUtf8(req.header("X-Emby-Authorization")),
                             400);
        const QString device = auth.captured(1);
        // Noted before the remaining checks, so a request refused below still leaves its device
        // id, and repeats are kept.
        state->deviceIds.append(device);
        if (req.header("Accept") != "application/json")
            return violation(QStringLiteral("Accept"), 400);

        // Handled before the token and `failStatus` checks: a client has no token yet, and a test
        // can sign in while the other calls fail.
        if (req.path == QLatin1String("/Users/AuthenticateByName")) {
            // An empty Token="" also counts as sending one, since the group has then captured.
            if (auth.hasCaptured(2) || req.hasHeader("X-Emby-Token"))
                return violation(QStringLiteral("token sent to sign-in"), 400);
            if (req.method != "POST" || req.header("Content-Type") != "application/json")
                return violation(QStringLiteral("sign-in request"), 400);
            // Comes after the checks on the request's form, so a malformed sign-in is still listed
            // while sign-in is set to fail.
            if (state->signInStatus >= 400)
                return FakeResponse::withStatus(state->signInStatus);
            // Skips the body and password checks and issues no token, so a token named in the
            // scripted answer is refused later unless an earlier sign-in issued it.
            if (state->signInAnswer)
                return json(*state->signInAnswer);
            Json body;
            try {
                body = Json::parse(req.body.toStdString());
            } catch (...) {
                return violation(QStringLiteral("sign-in body"), 400);
            }
            // The object test has to come first, because value() throws on other JSON types. A
            // missing key reads as empty text and fails like a wrong one.
            if (!body.is_object() || body.value("Username", "") != kUser || body.value("Pw", "") != kPassword)
                return FakeResponse::withStatus(401);
            // One token per device: signing in again revokes the earlier one.
            for (auto it = state->deviceOfToken.begin(); it != state->deviceOfToken.end();)
                it = it.value() == device ? state->deviceOfToken.erase(it) : std::next(it);
            // The first token is "tok+1/=&x", the second "tok+2/=&x". Their "+", "/", "=" and "&"
            // show up a client that puts a token in an address without encoding it.
            const QString token = QStringLiteral("tok+%1/=&x").arg(++state->issued);
            state->deviceOfToken.insert(token, device);
            Json answer{{"AccessToken", token.toStdString()}, {"User", {{"Id", kUserId}, {"Name", kUser}}}};
            if (!state->serverName.isEmpty())
                answer["ServerName"] = state->serverName.toStdString();
            return json(answer);
        }

        const QString token = auth.captured(2);
        // The token travels in two headers, and both have to carry the same text.
        if (!auth.hasCaptured(2) || token.toUtf8() != headerToken)
            return violation(QStringLiteral("token header missing or different"), 400);
        // An unknown or revoked token looks up an empty device id. The pattern demands at least
        // one character in DeviceId, so that cannot match, and a token used from another device
        // fails here too.
        if (state->deviceOfToken.value(token) != device)
            return FakeResponse::withStatus(401);
        // Artwork, streams and sign-in have returned by now, so a forced failure does not reach
        // them.
        if (state->failStatus)
            return FakeResponse::withStatus(state->failStatus);

        if (!seg.isEmpty() && seg[0] == QLatin1String("Users")) {
            if (seg.size() < 3)
                return FakeResponse::withStatus(404);
            // Compares the decoded segment. A client that leaves the "/" of "user/1 a" unencoded
            // arrives here with "user" and gets the 403.
            if (seg[1] != QLatin1String(kUserId))
                return violation(QStringLiteral("another user ") + seg[1], 403);
            const QString what = seg[2];
            if (what == QLatin1String("Views") && seg.size() == 3)
                return json(Json{{"Items", state->views}});
            // This and the "UserData" call below are acknowledged without storing anything; a test
            // checks them through the recorded requests.
            if (what == QLatin1String("PlayedItems") && seg.size() == 4)
                return FakeResponse::withStatus(200);
            if (what == QLatin1String("Items") && seg.size() == 5 && seg[4] == QLatin1String("UserData"))
                return FakeResponse::withStatus(200);
            if (what == QLatin1String("Items") && seg.size() == 4) {
                if (!state->items.contains(seg[3]))
                    return FakeResponse::withStatus(404);
                return json(state->items.value(seg[3]));
            }
            // One path serves three kinds of list, told apart by the query: children, then search,
            // then a library.
            if (what == QLatin1String("Items") && seg.size() == 3) {
                const QString parent = req.queryValue(QStringLiteral("ParentId"));
                if (req.queryValue(QStringLiteral("Recursive")) == QLatin1String("false")) {
                    if (const int status = state->childrenStatus.value(parent); status >= 400)
                        return FakeResponse::withStatus(status);
                    // An unknown parent gives an empty page here, while an unknown library below
                    // gives 404.
                    return json(page(state->children.value(parent), req, true));
                }
                if (!req.queryValue(QStringLiteral("SearchTerm")).isEmpty()) {
                    FakeResponse answer = json(page(state->search, req, true));
                    // The answer's body is already made, so results set while it waits do not
                    // change it.
                    answer.held = state->holdSearch;
                    return answer;
                }
                if (!state->libraries.contains(parent))
                    return FakeResponse::withStatus(404);
                FakeResponse answer =
                    json(page(state->libraries.value(parent), req, state->reportTotal.value(parent, true)));
                answer.held = state->holdLibraryPages;
                return answer;
            }
            return FakeResponse::withStatus(404);
        }
        if (req.path == QLatin1String("/LiveStreams/Open")) {
            if (state->liveOpenStatus >= 400)
                return FakeResponse::withStatus(state->liveOpenStatus);
            return json(state->liveOpen);
        }
        if (req.path == QLatin1String("/LiveStreams/Close")) {
            // Any id is accepted, opened or not, and a repeated close is listed again.
            state->closed.append(req.queryValue(QStringLiteral("LiveStreamId")));
            return FakeResponse::withStatus(204);
        }
        if (req.path == QLatin1String("/LiveTv/Channels"))
            return listAnswer(state->channels, state->channelsStatus);
        if (req.path == QLatin1String("/LiveTv/Programs"))
            return listAnswer(state->programs, state->programsStatus);
        if (req.path == QLatin1String("/LiveTv/Recordings"))
            return listAnswer(state->recordings, state->recordingsStatus);
        if (seg.size() == 2 && seg[0] == QLatin1String("MediaSegments")) {
            if (const int status = state->segmentsStatus.value(seg[1]); status >= 400)
                return FakeResponse::withStatus(status);
            // An item with no script answers 200 with an empty list, not 404.
            return json(state->segments.value(seg[1], Json::array()));
        }
        // The prefix also covers longer paths such as "/Sessions/Playing/Progress".
        if (req.path.startsWith(QLatin1String("/Sessions/Playing")))
            return FakeResponse::withStatus(204);
        return FakeResponse::withStatus(404);
    });
}

void FakeJellyfinServer::setServerName(const QString &name) {
    QMutexLocker lock(&m_state->mutex);
    m_state->serverName = name;
}

void FakeJellyfinServer::setSignInStatus(int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->signInStatus = status;
}

// Stays in force for later sign-ins, though a sign-in status of 400 or more still wins over it.
void FakeJellyfinServer::setSignInAnswer(const Json &answer) {
    QMutexLocker lock(&m_state->mutex);
    m_state->signInAnswer = answer;
}

void FakeJellyfinServer::setViews(const Json &items) {
    QMutexLocker lock(&m_state->mutex);
    m_state->views = items;
}

void FakeJellyfinServer::setLibraryItems(const QString &libraryId, std::vector<Json> items,
                                         bool reportTotal) {
    QMutexLocker lock(&m_state->mutex);
    m_state->libraries.insert(libraryId, std::move(items));
    m_state->reportTotal.insert(libraryId, reportTotal);
}

void FakeJellyfinServer::setSearchResults(std::vector<Json> items) {
    QMutexLocker lock(&m_state->mutex);
    m_state->search = std::move(items);
}

void FakeJellyfinServer::setItem(const QString &id, const Json &item) {
    QMutexLocker lock(&m_state->mutex);
    m_state->items.insert(id, item);
}

void FakeJellyfinServer::setChildren(const QString &parentId, std::vector<Json> children) {
    QMutexLocker lock(&m_state->mutex);
    m_state->children.insert(parentId, std::move(children));
}

// Kept apart from the children themselves, so setting 200 brings the stored list back.
void FakeJellyfinServer::setChildrenStatus(const QString &parentId, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->childrenStatus.insert(parentId, status);
}

// Answer and status change under one lock, so no request gets the new one with the old other.
void FakeJellyfinServer::setLiveOpenAnswer(const Json &answer, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->liveOpen = answer;
    m_state->liveOpenStatus = status;
}

void FakeJellyfinServer::setLiveChannels(const Json &items, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->channels = items;
    m_state->channelsStatus = status;
}

void FakeJellyfinServer::setPrograms(const Json &items, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->programs = items;
    m_state->programsStatus = status;
}

void FakeJellyfinServer::setRecordings(const Json &items, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->recordings = items;
    m_state->recordingsStatus = status;
}

// Both entries are replaced, so a later call with the default status ends an earlier failure for
// that item.
void FakeJellyfinServer::setSegments(const QString &itemId, const Json &answer, int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->segments.insert(itemId, answer);
    m_state->segmentsStatus.insert(itemId, status);
}

void FakeJellyfinServer::holdSearch(bool hold) {
    QMutexLocker lock(&m_state->mutex);
    m_state->holdSearch = hold;
}

// The flag is copied into each answer as it is made. Turning it off does not let go answers
// already held; releaseHeld() does that.
void FakeJellyfinServer::holdLibraryPages(bool hold) {
    QMutexLocker lock(&m_state->mutex);
    m_state->holdLibraryPages = hold;
}

void FakeJellyfinServer::failEverythingWith(int status) {
    QMutexLocker lock(&m_state->mutex);
    m_state->failStatus = status;
}

QStringList FakeJellyfinServer::closedLiveStreams() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->closed;
}

QStringList FakeJellyfinServer::deviceIds() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->deviceIds;
}

// The order is that of the hash, not of issue, so compare it as a set.
QStringList FakeJellyfinServer::validTokens() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->deviceOfToken.keys();
}

QStringList FakeJellyfinServer::violations() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->violations;
}

// Leaves the state mutex alone, as the list comes from `server`. The query is not part of `path`,
// so the pages of one list all match.
QList<RecordedRequest> FakeJellyfinServer::requestsTo(const QString &path) const {
    QList<RecordedRequest> out;
    for (const RecordedRequest &req : server.requests())
        if (req.path == path)
            out.append(req);
    return out;
}

QByteArray FakeJellyfinServer::pngBytes() {
    return FakePlexServer::pngBytes();
}

} // namespace kivo::test
