/*
 * Stores, reads and lists text files in Google Drive by slash-separated path, while Drive itself
 * addresses files and folders by id. A path is resolved one folder at a time by name searches, and
 * the ids found are kept in m_folderIds and m_fileIds for later calls. Drive requests go through
 * send(), which fetches an access token when there is none and renews it once after a 401.
 * Conditional writes compare the revision in the file's metadata with the one the caller last saw,
 * then look again afterwards for another device's interference.
 */
#include "services/sync/google_drive_remote.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/json_answer.h"
#include "core/uri.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"
#include "services/network/response_text.h"

#include <QStringDecoder>

namespace kivo {

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;
using Query = QList<QPair<QString, QString>>;

const QString kFiles = QStringLiteral("/drive/v3/files");
const QString kUploads = QStringLiteral("/upload/drive/v3/files");
const QByteArray kJsonType = "application/json; charset=utf-8";

// Empty parts are dropped, so "/a//b/" gives "a" and "b". An empty path gives an empty list, which
// folderIdFor() takes as the top folder and createFile() refuses.
QStringList driveSegments(const QString &path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Gives a value only for a JSON object. Text that cannot be decoded, broken JSON and a bare array
// or number all become nullopt, so callers may look up keys without checking the type again.
std::optional<Json> driveJson(const HttpResult &result) {
    const std::optional<QString> text = responseText(result);
    if (!text)
        return std::nullopt;
    std::optional<Json> j = json::tryParseAnswer(*text);
    if (j && j->is_object())
        return j;
    return std::nullopt;
}

// A missing key and a value that is not a string both give an empty string, so callers need a
// single isEmpty() test.
QString driveText(const Json &object, const char *name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Escapes a name for a quoted literal in a Drive search. Backslashes must be doubled first: "it's"
// becomes "it\'s", whereas the other order would double the new backslash too and let the quote
// end the literal early.
QString driveQueryName(QString name) {
    name.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    name.replace(QLatin1String("'"), QLatin1String("\\'"));
    return name;
}

} // namespace

GoogleDriveRemote::GoogleDriveRemote(QString accessToken, QString clientId, QString clientSecret,
                                     GoogleTokenCallback onTokens, QString refreshToken,
                                     std::optional<DateTime> expiresAt, Options options)
    : m_accessToken(std::move(accessToken)), m_clientId(std::move(clientId)),
      m_clientSecret(std::move(clientSecret)), m_onTokens(std::move(onTokens)),
      m_refreshToken(std::move(refreshToken)), m_expiresAt(expiresAt),
      m_client(options.httpClient ? options.httpClient : createPlatformHttpClient()),
      m_endpoints(options.endpoints.value_or(GoogleEndpoints::fromEnvironment())),
      m_timeout(options.timeout) {
    // The token helper gets the same client and endpoints as the Drive requests. As a client is
    // handed in, it does not own one. No opener is set, because that is needed for the interactive
    // sign-in only.
    GoogleDriveAuth::Options auth;
    auth.httpClient = m_client;
    auth.endpoints = m_endpoints;
    auth.clock = options.clock;
    m_auth = std::make_unique<GoogleDriveAuth>(auth);
}

GoogleDriveRemote::~GoogleDriveRemote() = default;

// Without `force` a non-empty token is taken as good and m_expiresAt is not consulted: an expired
// token shows up as a 401, after which send() calls this again with `force`.
QCoro::Task<> GoogleDriveRemote::ensureFreshToken(bool force) {
    if (!force && !m_accessToken.isEmpty())
        co_return;
    if (m_refreshToken.isEmpty())
        throw SyncRemoteException(QStringLiteral("Google Drive session expired. Sign in again."));
    try {
        if (force && m_refreshToken == GoogleDriveAuth::kPlatformSignInToken && !m_accessToken.isEmpty())
            m_auth->clearCachedAccessToken(m_accessToken);
        // If the renewal throws, the old tokens stay in place. On success the members are replaced
        // before the callback runs, so this object and the callback's receiver see the same set.
        const GoogleOAuthTokens tokens = co_await m_auth->refresh(m_clientId, m_clientSecret, m_refreshToken);
        m_accessToken = tokens.accessToken;
        m_refreshToken = tokens.refreshToken;
        m_expiresAt = tokens.expiresAt;
        if (m_onTokens)
            m_onTokens(tokens.accessToken, tokens.refreshToken, tokens.expiresAt);
    } catch (const GoogleSignInError &e) {
        // A sign-in failure keeps its message but takes the exception type this class reports.
        // Network errors of the renewal are not caught here and propagate.
        throw SyncRemoteException(e.message());
    }
}

// Makes one attempt with the token held at that moment, so a second call after a renewal sends the
// new one. The reference parameters are not copied into the coroutine, so they must outlive the
// await, as send()'s own parameters and local URL do.
QCoro::Task<HttpResult> GoogleDriveRemote::once(const QByteArray &method, const QUrl &url,
                                                const Headers &headers, const QByteArray &body) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers.add("authorization", "Bearer " + m_accessToken.toUtf8());
    for (const auto &[name, value] : headers)
        request.headers.add(name, value);
    request.body = body;
    // Both limits come from one setting: an m_timeout of 30 seconds gives a headersTimeout of 30
    // and a timeout of 60.
    request.options.headersTimeout = m_timeout;
    request.options.timeout = m_timeout * 2;
    try {
        co_return co_await m_client->fetch(std::move(request));
    } catch (const NetworkError &e) {
        if (e.kind() == NetworkErrorKind::timeout)
            throw SyncRemoteException(QStringLiteral("Google Drive timed out. Try again."));
        throw;
    }
}

// Makes at most two attempts. The arguments are held by value so that the retry can repeat the
// same request. A second 401 is returned like any other status, so callers must check the result.
QCoro::Task<HttpResult> GoogleDriveRemote::send(QByteArray method, QString path, Query query, Headers headers,
                                                QByteArray body) {
    co_await ensureFreshToken(false);
    QString target = m_endpoints.drive + path;
    // Only the values are encoded, so keys must already be fit for a URL. The search expressions
    // need this, as they hold spaces, quotes and "=". In strict mode QUrl does not repair a
    // malformed address.
    for (qsizetype i = 0; i < query.size(); ++i)
        target += (i == 0 ? QLatin1Char('?') : QLatin1Char('&')) + query[i].first + QLatin1Char('=') +
                  Uri::encodeComponent(query[i].second);
    const QUrl url(target, QUrl::StrictMode);
    HttpResult result = co_await once(method, url, headers, body);
    if (result.status != 401)
        co_return result;
    co_await ensureFreshToken(true);
    co_return co_await once(method, url, headers, body);
}

// Looks for one direct child by name. Drive lets several items in a folder share a name, and a
// file may be named like a folder, so the search also tests the type: `folder` selects "=" or "!="
// against the folder type. Items in the bin are left out.
QCoro::Task<std::optional<QString>> GoogleDriveRemote::findChild(QString parentId, QString name,
                                                                 bool folder) {
    const QString q = QLatin1Char('\'') + parentId + QStringLiteral("' in parents and name='") +
                      driveQueryName(name) + QStringLiteral("' and mimeType") +
                      (folder ? QStringLiteral("=") : QStringLiteral("!=")) + QLatin1Char('\'') +
                      kFolderType + QStringLiteral("' and trashed=false");
    const Query query = {{QStringLiteral("q"), q},
                         {QStringLiteral("fields"), QStringLiteral("files(id,name,createdTime)")},
                         {QStringLiteral("pageSize"), QStringLiteral("10")},
                         {QStringLiteral("spaces"), QStringLiteral("drive")}};
    const HttpResult result = co_await send(QByteArray("GET"), kFiles, query);
    if (result.status >= 400)
        co_return std::nullopt;
    const std::optional<Json> json = driveJson(result);
    if (!json || !json->contains("files") || !(*json)["files"].is_array())
        co_return std::nullopt;
    // Devices creating a name at once leave duplicates: the oldest is the one.
    const Json *pick = nullptr;
    std::optional<DateTime> pickTime;
    for (const Json &entry : (*json)["files"]) {
        if (!entry.is_object())
            continue;
        const std::optional<DateTime> time = DateTime::parseIso(driveText(entry, "createdTime"));
        // The first object is taken provisionally, even without a readable time. A later one
        // replaces it if it is strictly older, or if the current pick has no time: with none,
        // 10:00 and 09:00 the third wins. Equal times keep the earlier entry. `pick` points into
        // `json`, which must stay alive and unchanged.
        if (!pick) {
            pick = &entry;
            pickTime = time;
        } else if (time && (!pickTime || time->usSinceEpoch() < pickTime->usSinceEpoch())) {
            pick = &entry;
            pickTime = time;
        }
    }
    if (!pick)
        co_return std::nullopt;
    const QString id = driveText(*pick, "id");
    co_return id.isEmpty() ? std::nullopt : std::optional(id);
}

// Creates the folder without looking for an existing one, so folderIdFor() searches first. A
// refused request throws, while an accepted one whose answer has no id gives nullopt.
QCoro::Task<std::optional<QString>> GoogleDriveRemote::createFolder(QString parentId, QString name) {
    Json meta = Json::object();
    meta["name"] = name.toStdString();
    meta["mimeType"] = kFolderType.toStdString();
    meta["parents"] = Json::array({parentId.toStdString()});
    const Headers headers = {{"content-type", kJsonType}};
    const HttpResult result =
        co_await send(QByteArray("POST"), kFiles, Query(), headers, QByteArray::fromStdString(meta.dump()));
    if (result.status >= 400)
        throw SyncRemoteException(
            QStringLiteral("Google Drive could not create folder %1 (%2)").arg(name).arg(result.status));
    const std::optional<Json> json = driveJson(result);
    const QString id = json ? driveText(*json, "id") : QString();
    co_return id.isEmpty() ? std::nullopt : std::optional(id);
}

// Walks the path from the top and returns the last folder's id. For "a/b" it resolves "a", then
// "b" inside it, and caches both, so a later "a/c" needs a search for "c" only. Without `create`
// it stops with nullopt at the first missing folder.
QCoro::Task<std::optional<QString>> GoogleDriveRemote::folderIdFor(QString path, bool create) {
    const QStringList segments = driveSegments(path);
    // "root" is Drive's own alias for the top folder, so no request is needed to find it.
    if (segments.isEmpty())
        co_return QStringLiteral("root");
    // The joined form is the cache key, so "/a//b" and "a/b" share one entry.
    const QString normalised = segments.join(QLatin1Char('/'));
    if (const auto it = m_folderIds.constFind(normalised); it != m_folderIds.constEnd())
        co_return *it;
    QString parent = QStringLiteral("root");
    QString cumulative;
    for (const QString &segment : segments) {
        cumulative += (cumulative.isEmpty() ? QString() : QStringLiteral("/")) + segment;
        std::optional<QString> id;
        if (const auto it = m_folderIds.constFind(cumulative); it != m_folderIds.constEnd())
            id = *it;
        if (!id)
            id = co_await findChild(parent, segment, true);
        if (!id && create)
            id = co_await createFolder(parent, segment);
        if (!id)
            co_return std::nullopt;
        m_folderIds.insert(cumulative, *id);
        parent = *id;
    }
    co_return parent;
}

// The cache key is the path exactly as given, so whoever removes an entry must use the same
// spelling. A file that was not found is not cached, and the next call searches again.
QCoro::Task<std::optional<QString>> GoogleDriveRemote::fileIdFor(QString path) {
    if (const auto it = m_fileIds.constFind(path); it != m_fileIds.constEnd())
        co_return *it;
    QStringList segments = driveSegments(path);
    if (segments.isEmpty())
        co_return std::nullopt;
    const QString name = segments.takeLast();
    const std::optional<QString> folder = co_await folderIdFor(segments.join(QLatin1Char('/')), false);
    if (!folder)
        co_return std::nullopt;
    const std::optional<QString> id = co_await findChild(*folder, name, false);
    if (id)
        m_fileIds.insert(path, *id);
    co_return id;
}

// Adds a new file, with any missing parent folders, and does not check whether the name is taken;
// callers look that up first. The returned id is empty when Drive accepted the upload but its
// answer held no id.
QCoro::Task<QString> GoogleDriveRemote::createFile(QString path, QString text) {
    QStringList segments = driveSegments(path);
    if (segments.isEmpty())
        throw SyncRemoteException(QStringLiteral("Cannot write an empty Google Drive path"));
    const QString name = segments.takeLast();
    const std::optional<QString> folder = co_await folderIdFor(segments.join(QLatin1Char('/')), true);
    if (!folder)
        throw SyncRemoteException(QStringLiteral("Could not create Google Drive folders"));
    Json meta = Json::object();
    meta["name"] = name.toStdString();
    meta["parents"] = Json::array({folder->toStdString()});
    meta["mimeType"] = "application/json";
    // The multipart body carries the metadata first and the text second, the order Drive expects.
    // The blank line ending `part` separates each part's header from its content, and the final
    // "--" closes the body. The header below must name the same boundary.
    const QByteArray boundary = "kivo_" + QByteArray::number(static_cast<qlonglong>(Clock::system().nowUs()));
    const QByteArray part = "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    const QByteArray body = "--" + boundary + "\r\n" + part + QByteArray::fromStdString(meta.dump()) +
                            "\r\n--" + boundary + "\r\n" + part + text.toUtf8() + "\r\n--" + boundary + "--";
    const Query query = {{QStringLiteral("uploadType"), QStringLiteral("multipart")}};
    const Headers headers = {{"content-type", "multipart/related; boundary=" + boundary}};
    const HttpResult result = co_await send(QByteArray("POST"), kUploads, query, headers, body);
    if (result.status >= 400)
        throw SyncRemoteException(QStringLiteral("Google Drive create failed (%1)").arg(result.status));
    const std::optional<Json> json = driveJson(result);
    const QString id = json ? driveText(*json, "id") : QString();
    if (!id.isEmpty())
        m_fileIds.insert(path, id);
    co_return id;
}

// Replaces the content of a known file and leaves its name and folder alone. A 404 means that the
// id no longer leads to a file, so it is forgotten and the text goes into a new file. Other
// failures throw and create nothing.
QCoro::Task<> GoogleDriveRemote::overwrite(QString path, QString text) {
    if (const std::optional<QString> id = co_await fileIdFor(path)) {
        const Query query = {{QStringLiteral("uploadType"), QStringLiteral("media")}};
        const Headers headers = {{"content-type", kJsonType}};
        const HttpResult result = co_await send(QByteArray("PATCH"), kUploads + QLatin1Char('/') + *id, query,
                                                headers, text.toUtf8());
        if (result.status < 400)
            co_return;
        if (result.status != 404)
            throw SyncRemoteException(QStringLiteral("Google Drive write failed (%1)").arg(result.status));
        m_fileIds.remove(path);
    }
    co_await createFile(path, text);
}

GoogleDriveRemote::Meta GoogleDriveRemote::metaFrom(const HttpResult &result) {
    Meta meta;
    const std::optional<Json> json = driveJson(result);
    if (!json)
        return meta;
    const QString md5 = driveText(*json, "md5Checksum").trimmed();
    const auto version = json->find("version");
    if (version != json->end()) {
        bool ok = false;
        // Accepts the version as a string or as an integer, since Drive sends 64-bit numbers as
        // strings. `ok` stays false for any other type or for text that is not a number, and
        // meta.version then stays unset.
        const qint64 number = version->is_string()
                                  ? QString::fromStdString(version->get<std::string>()).toLongLong(&ok)
                              : version->is_number_integer() ? (ok = true, version->get<qint64>())
                                                             : 0;
        if (ok)
            meta.version = number;
    }
    // The checksum is preferred as the revision because it depends on the content alone. Without
    // one, a version of "17" gives "v17"; with neither, the revision stays unset.
    if (!md5.isEmpty())
        meta.revision = md5;
    else if (version != json->end() && (version->is_string() || version->is_number()))
        meta.revision =
            QStringLiteral("v") + (version->is_string() ? QString::fromStdString(version->get<std::string>())
                                                        : QString::fromStdString(version->dump()));
    return meta;
}

// Returns nullopt only when the file is gone, and then drops its cached id so that the next lookup
// searches again. A file whose answer lacks usable fields still gives a Meta, with those members
// unset.
QCoro::Task<std::optional<GoogleDriveRemote::Meta>> GoogleDriveRemote::metaOf(QString path, QString id) {
    const Query query = {{QStringLiteral("fields"), QStringLiteral("md5Checksum,version")}};
    const HttpResult result = co_await send(QByteArray("GET"), kFiles + QLatin1Char('/') + id, query);
    if (result.status == 404) {
        m_fileIds.remove(path);
        co_return std::nullopt;
    }
    if (result.status >= 400)
        throw SyncRemoteException(QStringLiteral("Google Drive read failed (%1)").arg(result.status));
    co_return metaFrom(result);
}

QCoro::Task<RemoteRead> GoogleDriveRemote::readWithRevision(QString path) {
    const std::optional<QString> id = co_await fileIdFor(path);
    if (!id)
        co_return RemoteRead::missing();
    // The metadata must be read before the content. If another device writes in between, the newer
    // text is paired with the older revision, and a later conditional write is refused. The other
    // order could pair old text with the new revision and let that write overwrite the change.
    const std::optional<Meta> meta = co_await metaOf(path, *id);
    if (!meta)
        co_return RemoteRead::missing();
    const Query media = {{QStringLiteral("alt"), QStringLiteral("media")}};
    const HttpResult content = co_await send(QByteArray("GET"), kFiles + QLatin1Char('/') + *id, media);
    // The file can vanish between the two requests, which counts as missing and not as an error.
    if (content.status == 404) {
        m_fileIds.remove(path);
        co_return RemoteRead::missing();
    }
    if (content.status >= 400)
        throw SyncRemoteException(QStringLiteral("Google Drive read failed (%1)").arg(content.status));
    QStringDecoder decoder(QStringDecoder::Utf8);
    RemoteRead out;
    out.text = decoder.decode(content.body);
    // The decoder converts during the assignment above, so its error state means something only
    // from here on. Invalid bytes throw, so text with replacement characters never reaches the
    // caller.
    if (decoder.hasError())
        throw DecodeError(QStringLiteral("The Google Drive file is not valid UTF-8"));
    out.revision = meta->revision ? meta->revision : fingerprint(*out.text);
    co_return out;
}

QCoro::Task<std::optional<QString>> GoogleDriveRemote::read(QString path) {
    const RemoteRead r = co_await readWithRevision(std::move(path));
    co_return r.text;
}

QCoro::Task<> GoogleDriveRemote::write(QString path, QString text) {
    co_await overwrite(path, text);
}

// An `expected` of nullopt asks for the file to be created, and a value asks for that revision to
// be replaced. False from the first comparison means nothing was written; false further down comes
// after an upload.
QCoro::Task<bool> GoogleDriveRemote::writeIfUnchanged(QString path, QString text,
                                                      std::optional<QString> expected) {
    const std::optional<QString> id = co_await fileIdFor(path);
    std::optional<Meta> before;
    if (id)
        before = co_await metaOf(path, *id);
    if ((before ? before->revision : std::nullopt) != expected)
        co_return false;
    if (!before) {
        const QString created = co_await createFile(path, text);
        // Devices creating the file at once leave two: the oldest is the file.
        m_fileIds.remove(path);
        // With the cached id gone, this searches Drive again and gets the oldest file of that
        // name. If it is not the one just created, another device was first and the result is
        // false.
        const std::optional<QString> winner = co_await fileIdFor(path);
        // The search may not show the new file yet. The write then counts as done, and the created
        // id, if there is one, is cached again.
        if (!winner) {
            if (!created.isEmpty())
                m_fileIds.insert(path, created);
            co_return true;
        }
        co_return *winner == created;
    }
    co_await overwrite(path, text);
    // Check and upload are two requests: an upload by another device between
    // them shows as a version beyond the next one.
    if (before->version) {
        // The id is looked up again because overwrite() may have met a 404 and put the text into a
        // new file.
        const std::optional<QString> now = co_await fileIdFor(path);
        std::optional<Meta> after;
        if (now)
            after = co_await metaOf(path, *now);
        // With version 7 before the upload, only 8 passes. A 9, a file that is gone or an answer
        // without a version gives false.
        if (!after || after->version != *before->version + 1)
            co_return false;
    }
    co_return true;
}

// Returns bare names of the files directly in the folder, without its path; subfolders are left
// out. Two files sharing a name give two entries. A missing folder gives an empty list and is not
// created.
QCoro::Task<QStringList> GoogleDriveRemote::list(QString folder) {
    const std::optional<QString> id = co_await folderIdFor(folder, false);
    if (!id)
        co_return QStringList();
    const Query query = {
        {QStringLiteral("q"), QLatin1Char('\'') + *id + QStringLiteral("' in parents and trashed=false")},
        {QStringLiteral("fields"), QStringLiteral("files(id,name,mimeType)")},
        {QStringLiteral("pageSize"), QStringLiteral("1000")},
        {QStringLiteral("spaces"), QStringLiteral("drive")}};
    const HttpResult result = co_await send(QByteArray("GET"), kFiles, query);
    if (result.status == 404)
        co_return QStringList();
    if (result.status >= 400)
        throw SyncRemoteException(QStringLiteral("Google Drive list failed (%1)").arg(result.status));
    QStringList names;
    const std::optional<Json> json = driveJson(result);
    if (!json || !json->contains("files") || !(*json)["files"].is_array())
        co_return names;
    for (const Json &entry : (*json)["files"]) {
        if (!entry.is_object() || driveText(entry, "mimeType") == kFolderType)
            continue;
        const QString name = driveText(entry, "name");
        if (!name.isEmpty())
            names << name;
    }
    co_return names;
}

// Checks the credentials by asking for the account's details, so it touches no file. The argument
// is ignored. send() has already renewed the token once, so a 401 here means that the new one was
// refused as well.
QCoro::Task<> GoogleDriveRemote::probe(bool) {
    const Query query = {{QStringLiteral("fields"), QStringLiteral("user(displayName)")}};
    const QString about = QStringLiteral("/drive/v3/about");
    const HttpResult result = co_await send(QByteArray("GET"), about, query);
    if (result.status == 401 || result.status == 403)
        throw SyncRemoteException(QStringLiteral("Google Drive rejected these credentials."));
    if (result.status >= 400)
        throw SyncRemoteException(QStringLiteral("Google Drive returned %1").arg(result.status));
}

// m_auth was given this same client, so it has none of its own to close.
QCoro::Task<> GoogleDriveRemote::close() {
    m_client->close();
    co_return;
}

} // namespace kivo
