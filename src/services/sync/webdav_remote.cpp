/*
 * Reads, writes and lists files on a WebDAV server, with ETags as revisions where the server gives
 * them. The requests go through send, which adds the credentials, and uriFor, which places a
 * relative path under the base address. readWithRevision takes the tag from the GET, then from
 * currentTag, and finally falls back to a fingerprint of the text. writeIfUnchanged sends that
 * revision back as a precondition; when a refusal may only mean that the server cannot match it,
 * the content is compared instead. For weak tags this needs an earlier read of the same path by
 * the same instance, since m_weakReads holds what was seen.
 */
#include "services/sync/webdav_remote.h"

#include "models/sync_settings.h"
#include "services/network/http_client.h"
#include "services/network/response_text.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

namespace kivo {

namespace {

using ExtraHeaders = QList<QPair<QByteArray, QByteArray>>;

const QString kUnreadableListing = QStringLiteral("WebDAV returned an unreadable listing.");

// Empty parts are dropped, so "/kivo//a" gives "kivo" and "a".
QStringList davSegments(const QString &path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The text of UTF-8 bytes; throws DecodeError on malformed bytes.
QString davUtf8(const QByteArray &bytes, const QString &what) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    // Failing here keeps damaged bytes from passing as text with replacement characters in it.
    if (decoder.hasError())
        throw DecodeError(what + QStringLiteral(" is not valid UTF-8"));
    return text;
}

std::optional<QString> davEtag(const HttpResult &result) {
    // A missing header and a blank one both give none, so the caller goes on to its next source
    // for a revision.
    const QString tag = QString::fromLatin1(result.headers.valueOr("etag")).trimmed();
    return tag.isEmpty() ? std::nullopt : std::optional(tag);
}

// Percent-decodes one href as UTF-8 ("+" stays); none for a malformed escape.
std::optional<QString> davHref(const QString &href) {
    const QByteArray raw = href.toUtf8();
    // Escapes are checked first because fromPercentEncoding reports no error. In "a%4" the sign is
    // at index 1 and 1 + 2 reaches the size 3, so the result is none.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%')
            continue;
        if (i + 2 >= raw.size() || !isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(raw[i + 2])))
            return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(QByteArray::fromPercentEncoding(raw));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

WebDavRemote::WebDavRemote(Uri baseUri, std::optional<QString> username, std::optional<QString> password,
                           std::shared_ptr<HttpClient> client)
    : m_base(std::move(baseUri)), m_username(std::move(username)), m_password(std::move(password)),
      m_client(std::move(client)) {
    // Checked in the constructor, so no instance exists, and no request is sent, for a refused
    // address. Reads m_base because the parameter has been moved from.
    if (const auto problem = SyncSettings::webdavSecurityProblemOf(m_base))
        throw SyncRemoteException(*problem);
}

WebDavRemote::~WebDavRemote() = default;

QUrl WebDavRemote::uriFor(const QString &path) const {
    // The base's segments are already encoded and are copied as they are; only those of `path` are
    // encoded, so nothing is encoded twice. Dropping empty ones lets the base end with or without
    // "/". An empty path gives the base itself, which probe uses.
    QStringList segments;
    for (const QString &s : m_base.rawPathSegments())
        if (!s.isEmpty())
            segments << s;
    for (const QString &s : davSegments(path))
        segments << Uri::encodeComponent(s);
    Uri uri = m_base;
    uri.setRawPathSegments(segments, true);
    return QUrl(uri.toString(), QUrl::TolerantMode);
}

QString WebDavRemote::displayBase() const {
    Uri shown = m_base;
    // The result goes into an error message shown to the user, so a name or password in the
    // address is taken out.
    shown.setUserInfo(QString());
    return shown.toString();
}

QByteArray WebDavRemote::authorization() const {
    if (!m_username || m_username->isEmpty())
        return {};
    // User "a" with password "b" encodes "a:b" and gives "Basic YTpi". An empty result above makes
    // send leave the header out.
    return "Basic " + (m_username->toUtf8() + ':' + m_password.value_or(QString()).toUtf8()).toBase64();
}

// Entity tags and "*" pass unchanged. A fingerprint gets quotes, because If-Match accepts only
// quoted tags; it is not expected to match, and writeIfUnchanged handles the refusal.
QString WebDavRemote::quote(const QString &revision) {
    if (revision.startsWith(QLatin1Char('"')) || revision.startsWith(QLatin1String("W/")) ||
        revision == QLatin1String("*"))
        return revision;
    return QLatin1Char('"') + revision + QLatin1Char('"');
}

QCoro::Task<HttpResult> WebDavRemote::send(QByteArray method, QUrl url, std::optional<QByteArray> depth,
                                           QByteArray body, ExtraHeaders extra) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    const QByteArray auth = authorization();
    if (!auth.isEmpty())
        request.headers.add("authorization", auth);
    if (depth)
        request.headers.add("depth", *depth);
    for (const auto &[name, value] : extra)
        request.headers.add(name, value);
    request.body = std::move(body);
    co_return co_await m_client->fetch(std::move(request));
}

QCoro::Task<std::optional<QString>> WebDavRemote::read(QString path) {
    const RemoteRead r = co_await readWithRevision(std::move(path));
    co_return r.text;
}

QCoro::Task<RemoteRead> WebDavRemote::readWithRevision(QString path) {
    const HttpResult result = co_await send(QByteArray("GET"), uriFor(path), std::nullopt);
    // Tested before the general failure, because a missing file is a normal result here and not an
    // error.
    if (result.status == 404)
        co_return RemoteRead::missing();
    if (result.status >= 400)
        throw SyncRemoteException(QStringLiteral("WebDAV read failed (%1)").arg(result.status));
    RemoteRead out;
    out.text = davUtf8(result.body, QStringLiteral("The WebDAV file"));
    // A server may leave the tag out of a GET (lighttpd does for a file changed
    // within the current second); its listing or HEAD still has it.
    out.revision = davEtag(result);
    if (!out.revision)
        out.revision = co_await currentTag(path);
    // The last resort, which guarantees that a result with text also has a revision;
    // writeIfUnchanged relies on that.
    if (!out.revision)
        out.revision = fingerprint(*out.text);
    // Stored as the tag, a space and the fingerprint, so that writeIfUnchanged can later tell
    // which content the weak tag stood for.
    if (out.revision->startsWith(QLatin1String("W/")))
        m_weakReads.insert(path, *out.revision + QLatin1Char(' ') + fingerprint(*out.text));
    co_return out;
}

QCoro::Task<std::optional<QString>> WebDavRemote::currentTag(QString path) {
    const QUrl url = uriFor(path);
    // Depth 0 asks about the file alone, so the first tag in the answer is the file's. HEAD is
    // tried only when this yields none.
    const HttpResult found = co_await send(QByteArray("PROPFIND"), url, QByteArray("0"));
    if (found.status < 400)
        if (auto tag = parseEtag(found.body))
            co_return tag;
    const HttpResult head = co_await send(QByteArray("HEAD"), url, std::nullopt);
    if (head.status < 400)
        co_return davEtag(head);
    co_return std::nullopt;
}

QCoro::Task<> WebDavRemote::ensureCollections(QString path) {
    const QStringList segments = davSegments(path);
    QString folder;
    // Stops before the last segment, which is the file, and goes from the outside in, because
    // MKCOL needs an existing parent. For "kivo/profiles/p.json" it creates "kivo" and then
    // "kivo/profiles".
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        folder += (folder.isEmpty() ? QString() : QStringLiteral("/")) + segments[i];
        const HttpResult result = co_await send(QByteArray("MKCOL"), uriFor(folder), std::nullopt);
        // 405 is the usual answer for a collection that already exists, and 301 is accepted in the
        // same way, so repeating this before each write does no harm.
        if (result.status < 400 || result.status == 405 || result.status == 301)
            continue;
        throw SyncRemoteException(
            QStringLiteral("WebDAV could not create %1 (%2)").arg(folder).arg(result.status));
    }
}

QCoro::Task<bool> WebDavRemote::put(QString path, QString text, ExtraHeaders extra) {
    co_await ensureCollections(path);
    extra.prepend({"content-type", "application/json; charset=utf-8"});
    const HttpResult result =
        co_await send(QByteArray("PUT"), uriFor(path), std::nullopt, text.toUtf8(), extra);
    // 412 means the precondition failed. 409 is reported as a conflict too, so neither throws.
    if (result.status == 412 || result.status == 409)
        co_return false;
    if (result.status < 400)
        co_return true;
    throw SyncRemoteException(QStringLiteral("WebDAV write failed (%1)").arg(result.status));
}

QCoro::Task<> WebDavRemote::write(QString path, QString text) {
    co_await put(std::move(path), std::move(text), ExtraHeaders());
}

QCoro::Task<bool> WebDavRemote::writeIfUnchanged(QString path, QString text,
                                                 std::optional<QString> expected) {
    if (!expected) {
        // If-None-Match with "*" lets the write through only while no file exists, so of two
        // devices creating it at once the later gets false.
        const ExtraHeaders absent = {{"if-none-match", "*"}};
        co_return co_await put(path, text, absent);
    }
    const ExtraHeaders match = {{"if-match", quote(*expected).toLatin1()}};
    if (co_await put(path, text, match))
        co_return true;
    // A weak tag never matches under If-Match (Apache gives one for a file
    // changed within the current second), and a fingerprint is no tag of the
    // server's: there the content read under that revision decides.
    QString readFingerprint;
    // For the expected tag W/"5", which has 5 characters, the remembered entry is W/"5", a space
    // and the fingerprint, so mid(6) yields the fingerprint.
    if (expected->startsWith(QLatin1String("W/"))) {
        const QString seen = m_weakReads.value(path);
        // The added space makes the whole tag match and not just its beginning. Without an earlier
        // read the entry is empty, and the write counts as a conflict.
        if (!seen.startsWith(*expected + QLatin1Char(' ')))
            co_return false;
        readFingerprint = seen.mid(expected->size() + 1);
    } else if (!expected->startsWith(QLatin1Char('"'))) {
        // Neither weak nor quoted, so the revision is itself the fingerprint that readWithRevision
        // made.
        readFingerprint = *expected;
    } else {
        // The server could compare a strong tag itself, so its refusal is a real conflict.
        co_return false;
    }
    const RemoteRead now = co_await readWithRevision(path);
    // A file deleted since the first read is a conflict as well.
    if (!now.text || fingerprint(*now.text) != readFingerprint)
        co_return false;
    // By now the server may give a strong tag. Sent as If-Match, it covers the time between this
    // read and the write; otherwise the write goes out without a condition.
    const bool strong = now.revision->startsWith(QLatin1Char('"'));
    const ExtraHeaders condition =
        strong ? ExtraHeaders{{"if-match", now.revision->toLatin1()}} : ExtraHeaders{};
    if (!co_await put(path, text, condition))
        co_return false;
    // Without a precondition another writer may have come in between: the
    // text read back tells.
    if (strong)
        co_return true;
    // A file that is gone or holds other text gives false, so the caller does not take its own
    // text as stored.
    const std::optional<QString> stored = co_await read(path);
    co_return stored == text;
}

QCoro::Task<QStringList> WebDavRemote::list(QString folder) {
    // Depth 1 returns the folder itself and its direct members; parseHrefNames leaves the folder
    // out by its trailing "/".
    const HttpResult result = co_await send(QByteArray("PROPFIND"), uriFor(folder), QByteArray("1"));
    if (result.status == 404)
        co_return QStringList();
    if (result.status >= 400)
        throw SyncRemoteException(QStringLiteral("WebDAV list failed (%1)").arg(result.status));
    co_return parseHrefNames(result.body, responseCharset(result));
}

QCoro::Task<> WebDavRemote::probe(bool) {
    const HttpResult result = co_await send(QByteArray("PROPFIND"), uriFor(QString()), QByteArray("0"));
    // Told apart from other failures so that the user knows to correct the name or password and
    // not the address.
    if (result.status == 401 || result.status == 403)
        throw SyncRemoteException(QStringLiteral("WebDAV rejected these credentials."));
    if (result.status >= 400)
        throw SyncRemoteException(
            QStringLiteral("WebDAV returned %1 for %2").arg(result.status).arg(displayBase()));
}

QCoro::Task<> WebDavRemote::close() {
    m_client->close();
    co_return;
}

QStringList WebDavRemote::parseHrefNames(const QByteArray &body, const QByteArray &charset) {
    QXmlStreamReader xml;
    // A named charset decides; without one the document's own declaration
    // (UTF-8 by default) does.
    QStringDecoder decoder(charset.constData());
    // A charset name the decoder does not know also leaves the bytes to the XML reader.
    if (!charset.isEmpty() && decoder.isValid()) {
        const QString text = decoder.decode(body);
        if (decoder.hasError())
            throw SyncRemoteException(kUnreadableListing);
        xml.addData(text);
    } else {
        xml.addData(body);
    }
    QStringList names;
    int hrefDepth = 0;
    QString href;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // name() is the local name, so "D:href" and "href" both match. The depth counts
            // elements nested inside, so text is gathered until the outer href closes.
            if (hrefDepth > 0 || xml.name() == QLatin1String("href")) {
                if (hrefDepth == 0)
                    href.clear();
                ++hrefDepth;
            }
            break;
        case QXmlStreamReader::Characters:
            if (hrefDepth > 0)
                href += xml.text();
            // Appended, not assigned, because the reader may deliver one text in several pieces.
            break;
        case QXmlStreamReader::EndElement:
            if (hrefDepth > 0 && --hrefDepth == 0) {
                const QString trimmed = href.trimmed();
                // A trailing "/" marks a collection. "/dav/kivo/profiles/" is skipped, while
                // "/dav/kivo/profiles/a%20b.json" gives "a b.json". This break leaves the switch,
                // so the loop goes on.
                if (trimmed.isEmpty() || trimmed.endsWith(QLatin1Char('/')))
                    break;
                const std::optional<QString> decoded = davHref(trimmed);
                if (!decoded)
                    throw SyncRemoteException(kUnreadableListing);
                const QStringList segments = davSegments(*decoded);
                if (!segments.isEmpty())
                    names << segments.last();
            }
            break;
        default:
            break;
        }
    }
    // A listing that is cut off also ends here, so the caller never takes a partial list for the
    // whole folder.
    if (xml.hasError())
        throw SyncRemoteException(kUnreadableListing);
    return names;
}

std::optional<QString> WebDavRemote::parseEtag(const QByteArray &body) {
    QXmlStreamReader xml(body);
    // Malformed XML ends the loop and gives none instead of throwing, so currentTag can still try
    // HEAD.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("getetag")) {
            const QString tag = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            return tag.isEmpty() ? std::nullopt : std::optional(tag);
        }
    }
    return std::nullopt;
}

} // namespace kivo
