/*
 * Makes and checks the addresses under which streams are re-served on the LAN, and picks the local
 * IPv4 address to put into them. An address is built from a random id, a file name that hints at
 * the container and a signature over kind and id. On a request, splitProxiedPath takes the path
 * apart again, and looksLikeProxiedId and proxiedSignatureValid check its pieces. Signing and
 * checking must be given the same key, kind and id text, or the signatures differ. The functions
 * keep no state of their own; the key comes from the caller.
 */
#include "services/cast/cast_proxy_urls.h"

#include "core/uri.h"
#include "services/cast/cast_mime.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace kivo {

namespace {

bool anyWordIn(const QString &text, std::initializer_list<const char *> words) {
    for (const char *w : words) {
        if (text.contains(QLatin1String(w)))
            return true;
    }
    return false;
}

QString pathLowerOf(const QString &url) {
    const auto parsed = Uri::parse(url);
    return parsed ? parsed->path().toLower() : QString();
}

} // namespace

bool needsLanProxy(const QString &url) {
    if (looksLikeLoopbackUrl(url) || looksLikeHlsUrl(url) || looksLikeMpegTsUrl(url) || looksLikeLivePathUrl(url))
        return true;
    if (isHttpCastableUrl(url))
        return !isPrivateLanHttpUrl(url);
    return false;
}

std::optional<QString> pickLanIpv4(const QList<LanCandidate> &candidates) {
    std::optional<QString> fallback;
    std::optional<QString> wireless;
    for (const LanCandidate &c : candidates) {
        if (c.ip.startsWith(QLatin1String("127.")) || c.ip.startsWith(QLatin1String("169.254.")) ||
            c.ip.startsWith(QLatin1String("192.0.0.")))
            continue;
        const QString name = c.name.toLower();
        if (anyWordIn(name, {"virtual", "vethernet", "docker", "vbox", "dummy", "clat"}))
            continue;
        if (!isPrivateLanHost(c.ip))
            continue;
        // The first private address is kept as the answer for machines without a wireless
        // interface.
        if (!fallback)
            fallback = c.ip;
        if (anyWordIn(name, {"wlan", "wifi", "ap0", "swlan"})) {
            if (c.ip.startsWith(QLatin1String("192.168.")))
                return c.ip;
            wireless = c.ip;
        }
    }
    return wireless ? wireless : fallback;
}

QList<LanCandidate> systemLanCandidates() {
    QList<LanCandidate> out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
                continue;
            out.append({ip.toString(), iface.name()});
        }
    }
    return out;
}

std::optional<QString> resolveLanIpv4() {
    return pickLanIpv4(systemLanCandidates());
}

QString proxyFilename(const QString &uri, const std::optional<QString> &fileName) {
    const QString hint = fileName ? fileName->toLower() : QString();
    const QString path = pathLowerOf(uri);
    auto matches = [&](const char *ext) {
        const QLatin1String e(ext);
        return hint.endsWith(e) || path.endsWith(e) || path.contains(e);
    };
    // The first match wins, so /list.m3u8/seg.ts is named as a playlist.
    if (matches(".m3u8"))
        return QStringLiteral("playlist.m3u8");
    if (matches(".m2ts"))
        return QStringLiteral("seg.m2ts");
    if (matches(".mts"))
        return QStringLiteral("seg.mts");
    // Unlike the other extensions, ".ts" counts at the end alone; /a.ts/b does not match here and
    // falls through to v.mp4.
    if (path.endsWith(QLatin1String(".ts")) || hint.endsWith(QLatin1String(".ts")))
        return QStringLiteral("seg.ts");
    if (matches(".webm"))
        return QStringLiteral("v.webm");
    if (matches(".mkv"))
        return QStringLiteral("v.mkv");
    return QStringLiteral("v.mp4");
}

QString signProxiedPath(const QByteArray &key, const QString &kind, const QString &id) {
    // The MAC is taken over "kind/id", so a signature made for "u" does not fit the same id under
    // "ts". Its 32 bytes become 43 base64url characters, which need no escaping in a query.
    const QByteArray mac = QMessageAuthenticationCode::hash((kind + QLatin1Char('/') + id).toUtf8(), key,
                                                            QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool proxiedSignatureValid(const QByteArray &key, const QString &kind, const QString &id,
                           const QString &signature) {
    // An empty key never validates anything, not even a signature made with that same empty key.
    if (key.isEmpty() || signature.isEmpty())
        return false;
    const QByteArray expected = signProxiedPath(key, kind, id).toLatin1();
    const QByteArray given = signature.toLatin1();
    if (expected.size() != given.size())
        return false;
    // Differences are collected over the full length instead of returning at the first one, so the
    // time taken does not tell how many leading characters matched.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return diff == 0;
}

QString newProxiedId() {
    // The size must stay a multiple of four, because the generator fills the buffer as 32-bit
    // words. Sixteen bytes encode to the 22 characters that looksLikeProxiedId expects.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool looksLikeProxiedId(const QString &id) {
    if (id.size() != 22)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
              u == '_'))
            return false;
    }
    return true;
}

QString proxify(const QString &id, const QString &uri, const QString &host, int port, const QByteArray &key,
                const std::optional<QString> &fileName) {
    return QStringLiteral("http://%1:%2/u/%3/%4?sig=%5")
        .arg(host)
        .arg(port)
        .arg(id, proxyFilename(uri, fileName), signProxiedPath(key, QStringLiteral("u"), id));
}

QString mpegTsHlsPlaylistUrl(const QString &host, bool live, const QString &id, int port,
                             const QByteArray &key) {
    return QStringLiteral("http://%1:%2/ts/%3/playlist.m3u8?%4sig=%5")
        .arg(host)
        .arg(port)
        .arg(id, live ? QStringLiteral("live=1&") : QString(),
             signProxiedPath(key, QStringLiteral("ts"), id));
}

std::optional<ProxiedPath> splitProxiedPath(const QString &path) {
    // "/u/abc/v.mp4" splits into "", "u", "abc" and "v.mp4"; without the empty first part the kind
    // is "u" and the id "abc". Later segments are ignored, and "/u/" yields an empty id, which
    // looksLikeProxiedId refuses.
    QStringList segments = path.split(QLatin1Char('/'));
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    if (segments.size() < 2 || (segments[0] != QLatin1String("u") && segments[0] != QLatin1String("ts")))
        return std::nullopt;
    return ProxiedPath{segments[0], segments[1]};
}

bool isLocalHostAddress(const QHostAddress &address, const QList<QHostAddress> &own) {
    QHostAddress a = address;
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    if (isV4)
        a = QHostAddress(v4);
    // A null address counts as local, so an address that could not be read is not mistaken for
    // another machine.
    if (a.isNull() || a.isLoopback() || a.isLinkLocal())
        return true;
    if (isV4 && (v4 >> 24) == 0) // 0.0.0.0/8 reaches this machine
        return true;
    if (a == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    for (const QHostAddress &mine : own) {
        bool mineV4 = false;
        const quint32 m = mine.toIPv4Address(&mineV4);
        if (mineV4 ? (isV4 && m == v4) : mine.isEqual(a, QHostAddress::StrictConversion))
            return true;
    }
    return false;
}

} // namespace kivo
