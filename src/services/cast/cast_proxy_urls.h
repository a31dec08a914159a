#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace kivo {

// One IPv4 address of a network interface.
struct LanCandidate {
    QString ip;
    QString name;
};

// Whether a stream must be re-served on the LAN for a receiver to reach it.
bool needsLanProxy(const QString &url);
// The private IPv4 address receivers should reach, wireless ones first.
std::optional<QString> pickLanIpv4(const QList<LanCandidate> &candidates);
// The system's interfaces, loopback left out, in the system's order.
QList<LanCandidate> systemLanCandidates();
std::optional<QString> resolveLanIpv4();

// The file name a proxied address ends with, for receivers that judge by it.
QString proxyFilename(const QString &uri, const std::optional<QString> &fileName = std::nullopt);

// Proxied addresses carry an HMAC-SHA256 signature ("sig") under the
// session's key, so the proxy relays only what it handed out.
QString signProxiedPath(const QByteArray &key, const QString &kind, const QString &encoded);
bool proxiedSignatureValid(const QByteArray &key, const QString &kind, const QString &encoded,
                           const QString &signature);

// base64url of the address's UTF-8 text, padded.
QString encodeProxiedUrl(const QString &uri);
// The HTTP(S) address inside, or nothing.
std::optional<QUrl> decodeProxiedUrl(const QString &encoded);

// http://host:port/u/<B>/<file name>?sig=...
QString proxify(const QString &uri, const QString &host, int port, const QByteArray &key,
                const std::optional<QString> &fileName = std::nullopt);
// http://host:port/ts/<B>/playlist.m3u8?[live=1&]sig=...
QString mpegTsHlsPlaylistUrl(const QString &host, bool live, const QString &uri, int port, const QByteArray &key);

// A request path's kind ("u" or "ts") and encoded address; nothing for
// another shape.
struct ProxiedPath {
    QString kind;
    QString encoded;
};
std::optional<ProxiedPath> splitProxiedPath(const QString &path);
// The upstream address of a "/u/" request path, or nothing.
std::optional<QUrl> decodeProxied(const QString &path);

} // namespace kivo
