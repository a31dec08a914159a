/*
 * Imitates Google's OAuth endpoints and a small part of the Drive file API in memory, with a token
 * proxy that adds the client secret on the client's behalf. A sign-in goes from authorize() to
 * token(), which trades the code for tokens; those tokens then open the Drive paths, where files
 * are searched, created, read and overwritten. All of it lives in one State, which handle() and
 * the public methods reach under the same mutex. Tests use the public methods to prepare files and
 * tokens, to inject failures, and to read back what the client sent.
 */
#include "support/fake_google_server.h"

#include "core/json.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace kivo::test {

namespace {

const QString kGoogleFolder = QStringLiteral("application/vnd.google-apps.folder");

// Turns "+" into a space before percent decoding, so an encoded plus survives: "a=1%2B2+3" gives
// "1+2 3" for "a". Pairs without "=" are skipped, and the last of several equal keys wins.
QHash<QString, QString> googleForm(const QByteArray &body) {
    QHash<QString, QString> form;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            continue;
        auto decode = [](QByteArray v) { return QUrl::fromPercentEncoding(v.replace('+', ' ')); };
        form.insert(decode(pair.left(eq)), decode(pair.mid(eq + 1)));
    }
    return form;
}

FakeResponse googleJson(const Json &j, int status = 200) {
    return FakeResponse::json(QByteArray::fromStdString(j.dump()), status);
}

QString googleMd5(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

// The methods in here take no lock: their callers already hold the mutex, and locking it again
// would deadlock.
struct FakeGoogleServer::State {
    mutable QMutex mutex;
    QList<Item> items;
    int nextId = 0;
    // A made-up clock in seconds that moves on by one per created item, so creation times are
    // distinct and repeatable.
    int clock = 100;
    // What the authorization request promised, kept until token() redeems the code.
    struct Code {
        QString challenge, clientId, redirectUri;
    };
    QHash<QString, Code> codes;
    QSet<QString> accessTokens;
    QSet<QString> refreshTokens;
    // One counter numbers codes and tokens alike: after "code-1" the exchange hands out "at-2" and
    // "rt-2".
    int issued = 0;
    bool md5 = true, version = true;
    int interleave = 0;
    bool proxyMisconfigured = false;
    // A single failure for the next token request, cleared once it is served.
    std::optional<std::pair<int, QByteArray>> tokenFailure;
    // When set, builds the redirect's query from the code and the state, without the leading "?".
    std::function<QString(const QString &, const QString &)> redirectQuery;
    QList<QHash<QString, QString>> tokenForms;
    QStringList queries;
    QStringList revoked;
    int refreshes = 0;
    QString clientId = QString::fromLatin1(FakeGoogleServer::kClientId);

    // Pads minutes and seconds to two digits, so 100 becomes minute 01, second 40. Text order
    // equals time order while the clock stays below 3600.
    QString stamp() {
        return QStringLiteral("2026-01-01T00:%1:%2.000Z")
            .arg(clock / 60, 2, 10, QLatin1Char('0'))
            .arg(clock % 60, 2, 10, QLatin1Char('0'));
    }

    // The pointer leads into the list, so it must not be kept across a create or a removal; an
    // unknown id gives null.
    Item *byId(const QString &id) {
        for (Item &i : items)
            if (i.id == id)
                return &i;
        return nullptr;
    }
    // Folders carry no checksum. The version goes out as a string, which is how Drive writes
    // 64-bit numbers in JSON.
    Json meta(const Item &i) const {
        Json j = Json::object();
        if (md5 && i.mimeType != kGoogleFolder)
            j["md5Checksum"] = googleMd5(i.content).toStdString();
        if (version)
            j["version"] = std::to_string(i.version);
        return j;
    }

    // Handles both token endpoints, with the checks in a fixed order: injected failure, proxy
    // rules, secret, client id, then the grant itself.
    FakeResponse token(const RecordedRequest &req, bool viaProxy) {
        QHash<QString, QString> form = googleForm(req.body);
        // Stored before the proxy adds the secret, so tokenForms() shows exactly what the client
        // sent.
        tokenForms << form;
        if (tokenFailure) {
            // Copies the pair, because the reset on the next line destroys the original.
            const auto [status, body] = *tokenFailure;
            tokenFailure.reset();
            return FakeResponse::json(body, status);
        }
        if (viaProxy) {
            if (proxyMisconfigured)
                return googleJson({{"error", "misconfigured"}}, 500);
            // Through the proxy a client must not send the secret itself. It is added here, so the
            // ordinary check below passes for both routes.
            if (form.contains(QStringLiteral("client_secret")))
                return googleJson({{"error", "invalid_request"}}, 400);
            form.insert(QStringLiteral("client_secret"), QString::fromLatin1(kClientSecret));
        }
        if (form.value(QStringLiteral("client_secret")) != QLatin1String(kClientSecret))
            return googleJson(
                {{"error", "invalid_request"}, {"error_description", "client_secret is missing."}}, 400);
        if (form.value(QStringLiteral("client_id")) != clientId)
            return googleJson({{"error", "invalid_client"}}, 401);
        const QString grant = form.value(QStringLiteral("grant_type"));
        if (grant == QLatin1String("authorization_code")) {
            // Taking the code out makes it single use; it is spent even when the verifier or the
            // redirect turns out wrong.
            const Code code = codes.take(form.value(QStringLiteral("code")));
            const QString verifier = form.value(QStringLiteral("code_verifier"));
            // The S256 method of PKCE: the SHA-256 of the verifier in URL-safe base64 without
            // padding must equal the challenge sent at authorization.
            const QString s256 = QString::fromLatin1(
                QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            // An unknown or used code yields a default Code with an empty challenge, which is
            // refused here.
            if (code.challenge.isEmpty() || code.challenge != s256)
                return googleJson(
                    {{"error", "invalid_grant"}, {"error_description", "Bad code or verifier."}}, 400);
            if (code.redirectUri != form.value(QStringLiteral("redirect_uri")))
                return googleJson({{"error", "redirect_uri_mismatch"}, {"error_description", "Bad Request"}},
                                  400);
            // Raised once for the pair, so an access token and its refresh token share a number.
            const QString access = QStringLiteral("at-%1").arg(++issued);
            const QString refresh = QStringLiteral("rt-%1").arg(issued);
            accessTokens << access;
            refreshTokens << refresh;
            return googleJson({{"access_token", access.toStdString()},
                               {"refresh_token", refresh.toStdString()},
                               {"expires_in", 3599},
                               {"token_type", "Bearer"}});
        }
        // Issues a new access token but no new refresh token; the old one stays valid, and so do
        // earlier access tokens.
        if (grant == QLatin1String("refresh_token")) {
            if (!refreshTokens.contains(form.value(QStringLiteral("refresh_token"))))
                return googleJson(
                    {{"error", "invalid_grant"}, {"error_description", "Token has been expired or revoked."}},
                    400);
            ++refreshes;
            const QString access = QStringLiteral("at-%1").arg(++issued);
            accessTokens << access;
            return googleJson(
                {{"access_token", access.toStdString()}, {"expires_in", 3599}, {"token_type", "Bearer"}});
        }
        return googleJson({{"error", "unsupported_grant_type"}}, 400);
    }

    // Grants at once, without a consent page, and sends the browser back to the redirect URI with
    // the code.
    FakeResponse authorize(const RecordedRequest &req) {
        const QString code = QStringLiteral("code-%1").arg(++issued);
        codes.insert(code, {req.queryValue(QStringLiteral("code_challenge")),
                            req.queryValue(QStringLiteral("client_id")),
                            req.queryValue(QStringLiteral("redirect_uri"))});
        const QString state = req.queryValue(QStringLiteral("state"));
        // The state is percent-encoded because it may hold characters such as "&" that would split
        // the query.
        QString query = redirectQuery ? redirectQuery(code, state)
                                      : QStringLiteral("code=%1&state=%2")
                                            .arg(code, QString::fromLatin1(QUrl::toPercentEncoding(state)));
        FakeResponse r = FakeResponse::withStatus(302);
        r.header("Location",
                 (req.queryValue(QStringLiteral("redirect_uri")) + QLatin1Char('?') + query).toUtf8());
        return r;
    }

    bool authorized(const RecordedRequest &req) const {
        const QByteArray auth = req.header("authorization");
        // "Bearer " is 7 characters long; what follows must be a token that was issued and not
        // withdrawn.
        return auth.startsWith("Bearer ") && accessTokens.contains(QString::fromUtf8(auth.mid(7)));
    }

    FakeResponse search(const RecordedRequest &req) {
        const QString q = req.queryValue(QStringLiteral("q"));
        // Noted before matching, so queries answered with 400 appear in queries() as well.
        queries << q;
        // Accepts two forms: the children of a folder, or those children narrowed by name and by
        // an "=" or "!=" on mimeType. Both must end in "trashed=false"; a client that words its
        // query differently gets a 400.
        static const QRegularExpression pattern(QStringLiteral(
            R"(^'([^']+)' in parents(?: and name='((?:[^'\\]|\\.)*)' and mimeType(!?=)'([^']+)')? and trashed=false$)"));
        const QRegularExpressionMatch m = pattern.match(q);
        if (!m.hasMatch())
            return googleJson({{"error", {{"code", 400}, {"message", "Invalid Value"}}}}, 400);
        QString name = m.captured(2);
        // Undoes the query's escaping, so "it\'s" matches an item named "it's" and a doubled
        // backslash a single one.
        name.replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
        Json files = Json::array();
        for (const Item &i : items) {
            if (i.parent != m.captured(1))
                continue;
            // The operator shows whether the optional filter is there, as a name may be empty.
            // With "=" an item must be a folder and with "!=" it must not be; the comparison is
            // with the folder type, whatever type the query names.
            if (m.capturedLength(3) > 0) {
                if (i.name != name || (m.captured(3) == QLatin1String("=")) != (i.mimeType == kGoogleFolder))
                    continue;
            }
            files.push_back({{"id", i.id.toStdString()},
                             {"name", i.name.toStdString()},
                             {"mimeType", i.mimeType.toStdString()},
                             {"createdTime", i.createdTime.toStdString()}});
        }
        return googleJson({{"files", files}});
    }

    // Checks neither the parent nor the name, so several items of one name can stand in a folder,
    // and a search returns them all in the order they were added.
    QString create(const QString &parent, const QString &name, const QString &mime,
                   const QByteArray &content) {
        // The stamp is taken before the clock moves on, and the version starts at 1.
        Item i{QStringLiteral("id%1").arg(++nextId), name, mime, parent, content, stamp(), 1};
        ++clock;
        items << i;
        return i.id;
    }

    // Reads an upload of two parts, metadata first and content second. With boundary "x" the body
    // has to start with "--x" and a line break and end exactly in "--x--"; anything after that
    // gives 400.
    FakeResponse multipart(const RecordedRequest &req) {
        const QByteArray type = req.header("content-type");
        const qsizetype at = type.indexOf("boundary=");
        if (at < 0)
            return FakeResponse::withStatus(400);
        // Skips the 9 characters of "boundary=" and takes the rest of the header, so the boundary
        // must be unquoted and the last parameter.
        const QByteArray boundary = "--" + type.mid(at + 9);
        const QByteArray &body = req.body;
        const QByteArray open = boundary + "\r\n", close = "\r\n" + boundary + "--";
        if (!body.startsWith(open) || !body.endsWith(close))
            return FakeResponse::withStatus(400);
        const QByteArray inner = body.mid(open.size(), body.size() - open.size() - close.size());
        QList<QByteArray> parts;
        const QByteArray between = "\r\n" + boundary + "\r\n";
        const qsizetype split = inner.indexOf(between);
        if (split < 0)
            return FakeResponse::withStatus(400);
        for (const QByteArray &p : {inner.left(split), inner.mid(split + between.size())}) {
            // A blank line parts headers from body, and the 4 bytes of it are skipped. Both parts
            // must declare application/json, compared without regard to case.
            const qsizetype bodyAt = p.indexOf("\r\n\r\n");
            if (bodyAt < 0 || !p.left(bodyAt).toLower().contains("content-type: application/json"))
                return FakeResponse::withStatus(400);
            parts << p.mid(bodyAt + 4);
        }
        const Json meta = Json::parse(parts[0].toStdString());
        const QString id = create(QString::fromStdString(meta["parents"][0].get<std::string>()),
                                  QString::fromStdString(meta["name"].get<std::string>()),
                                  QString::fromStdString(meta["mimeType"].get<std::string>()), parts[1]);
        return googleJson({{"id", id.toStdString()}, {"name", meta["name"]}});
    }

    // Holds the mutex for the whole request, so requests are handled one at a time. Authorization,
    // token and revoke paths come before the bearer check because a client calls them without an
    // access token.
    FakeResponse handle(const RecordedRequest &req) {
        QMutexLocker lock(&mutex);
        const QString path = req.path;
        if (path == QLatin1String("/o/oauth2/v2/auth"))
            return authorize(req);
        if (path == QLatin1String("/token") && req.method == "POST")
            return token(req, false);
        if (path == QLatin1String("/proxy/token") && req.method == "POST")
            return token(req, true);
        if (path == QLatin1String("/revoke") && req.method == "POST") {
            const QString token = googleForm(req.body).value(QStringLiteral("token"));
            // Noted even when the token is unknown and the answer is 400.
            revoked << token;
            // Looks among the access tokens first and tries the refresh tokens only if nothing was
            // removed; the partner token stays valid.
            if (!accessTokens.remove(token) && !refreshTokens.remove(token))
                return googleJson({{"error", "invalid_token"}}, 400);
            return googleJson(Json::object());
        }
        if (!authorized(req))
            return googleJson({{"error", {{"code", 401}, {"message", "Invalid Credentials"}}}}, 401);
        if (path == QLatin1String("/drive/v3/about"))
            return googleJson({{"user", {{"displayName", "Ann"}}}});
        if (path == QLatin1String("/drive/v3/files") && req.method == "GET")
            return search(req);
        if (path == QLatin1String("/drive/v3/files") && req.method == "POST") {
            // Creates an item from metadata alone, with empty content; the type comes from the
            // request, so this is also how folders are made.
            const Json meta = Json::parse(req.body.toStdString());
            const QString id = create(QString::fromStdString(meta["parents"][0].get<std::string>()),
                                      QString::fromStdString(meta["name"].get<std::string>()),
                                      QString::fromStdString(meta["mimeType"].get<std::string>()), {});
            return googleJson({{"id", id.toStdString()}});
        }
        if (path == QLatin1String("/upload/drive/v3/files") && req.method == "POST" &&
            req.queryValue(QStringLiteral("uploadType")) == QLatin1String("multipart"))
            return multipart(req);
        // Group 1 tells an upload path from a metadata path, and group 2 is the item id.
        static const QRegularExpression one(QStringLiteral("^/(upload/)?drive/v3/files/([^/]+)$"));
        const QRegularExpressionMatch m = one.match(path);
        if (!m.hasMatch())
            return FakeResponse::withStatus(404);
        Item *item = byId(m.captured(2));
        if (!item)
            return googleJson({{"error", {{"code", 404}, {"message", "File not found"}}}}, 404);
        if (m.capturedLength(1) > 0 && req.method == "PATCH" &&
            req.queryValue(QStringLiteral("uploadType")) == QLatin1String("media")) {
            // Acts out another writer getting in just before this upload. The foreign content is
            // overwritten at once, so the trace left is the version: an item at 3 ends at 5
            // instead of 4.
            if (interleave > 0) {
                --interleave;
                item->content = "{\"other\":true}";
                ++item->version;
            }
            item->content = req.body;
            ++item->version;
            return googleJson({{"id", item->id.toStdString()}});
        }
        if (m.capturedLength(1) == 0 && req.method == "GET") {
            // With "alt=media" the stored bytes are returned, otherwise the metadata.
            if (req.queryValue(QStringLiteral("alt")) == QLatin1String("media"))
                return FakeResponse::text(item->content, 200, "application/json");
            return googleJson(meta(*item));
        }
        // The item exists, but the method and path do not go together.
        return FakeResponse::withStatus(405);
    }
};

FakeGoogleServer::FakeGoogleServer() : m_state(std::make_shared<State>()) {
    // The handler captures the shared state and not this object, so the state lives as long as the
    // handler does.
    m_http.setFallback([state = m_state](const RecordedRequest &req) { return state->handle(req); });
}

QList<FakeGoogleServer::Item> FakeGoogleServer::items() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->items;
}

// Gives a copy of the first match in creation order, or nothing.
std::optional<FakeGoogleServer::Item> FakeGoogleServer::find(const QString &parent,
                                                             const QString &name) const {
    QMutexLocker lock(&m_state->mutex);
    for (const Item &i : m_state->items)
        if (i.parent == parent && i.name == name)
            return i;
    return std::nullopt;
}

QString FakeGoogleServer::addItem(const QString &parent, const QString &name, bool folder,
                                  const QByteArray &content, const QString &createdTime) {
    QMutexLocker lock(&m_state->mutex);
    const QString id =
        m_state->create(parent, name, folder ? kGoogleFolder : QStringLiteral("application/json"), content);
    // A null time keeps the stamp from create(); an empty but non-null string would replace it.
    // The lookup cannot fail, as the item was added under the same lock.
    if (!createdTime.isNull())
        m_state->byId(id)->createdTime = createdTime;
    return id;
}

void FakeGoogleServer::setClientId(const QString &id) {
    QMutexLocker lock(&m_state->mutex);
    m_state->clientId = id;
}

// Removes just this item; children of a removed folder stay in the list. An unknown id changes
// nothing.
void FakeGoogleServer::removeItem(const QString &id) {
    QMutexLocker lock(&m_state->mutex);
    m_state->items.removeIf([&](const Item &i) { return i.id == id; });
}

// Hands out a valid pair without the browser steps, for tests that begin signed in.
QPair<QString, QString> FakeGoogleServer::issueTokens() {
    QMutexLocker lock(&m_state->mutex);
    const int n = ++m_state->issued;
    m_state->accessTokens << QStringLiteral("at-%1").arg(n);
    m_state->refreshTokens << QStringLiteral("rt-%1").arg(n);
    return {QStringLiteral("at-%1").arg(n), QStringLiteral("rt-%1").arg(n)};
}

// Refresh tokens stay valid, so a client gets 401 on its next Drive call and can recover by
// refreshing.
void FakeGoogleServer::revokeAccessTokens() {
    QMutexLocker lock(&m_state->mutex);
    m_state->accessTokens.clear();
}

// Lets a test drop the checksum, the version or both from the metadata answers.
void FakeGoogleServer::setMetadataFields(bool md5, bool version) {
    QMutexLocker lock(&m_state->mutex);
    m_state->md5 = md5;
    m_state->version = version;
}

// Sets how many of the next content uploads meet a foreign write; each one uses up one of the
// count.
void FakeGoogleServer::interleaveUploads(int count) {
    QMutexLocker lock(&m_state->mutex);
    m_state->interleave = count;
}

// The function runs inside a request with the mutex held, so it must not call this object's
// methods that lock, or it would deadlock.
void FakeGoogleServer::setRedirectQuery(std::function<QString(const QString &, const QString &)> make) {
    QMutexLocker lock(&m_state->mutex);
    m_state->redirectQuery = std::move(make);
}

void FakeGoogleServer::setProxyMisconfigured(bool on) {
    QMutexLocker lock(&m_state->mutex);
    m_state->proxyMisconfigured = on;
}

// A second call before the next token request replaces the first failure.
void FakeGoogleServer::failNextToken(int status, const QByteArray &body) {
    QMutexLocker lock(&m_state->mutex);
    m_state->tokenFailure = std::make_pair(status, body);
}

QStringList FakeGoogleServer::revokedTokens() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->revoked;
}

QList<QHash<QString, QString>> FakeGoogleServer::tokenForms() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->tokenForms;
}

QStringList FakeGoogleServer::queries() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->queries;
}

// Counts refresh grants that succeeded; refused ones are not included.
int FakeGoogleServer::refreshes() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->refreshes;
}

} // namespace kivo::test
