#pragma once

#include <QByteArray>
#include <QHostAddress>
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

// Proxied addresses name an id of the proxy's table, never the upstream
// address itself, and carry an HMAC-SHA256 signature ("sig") of the kind and
// the id under the session's key, so the proxy relays only what it handed out.
QString signProxiedPath(const QByteArray &key, const QString &kind, const QString &id);
bool proxiedSignatureValid(const QByteArray &key, const QString &kind, const QString &id,
                           const QString &signature);

// A fresh random id: 22 base64url characters.
QString newProxiedId();
bool looksLikeProxiedId(const QString &id);

// http://host:port/u/<id>/<file name>?sig=..., the file name made from `uri`.
QString proxify(const QString &id, const QString &uri, const QString &host, int port, const QByteArray &key,
                const std::optional<QString> &fileName = std::nullopt);
// http://host:port/ts/<id>/playlist.m3u8?[live=1&]sig=...
QString mpegTsHlsPlaylistUrl(const QString &host, bool live, const QString &id, int port,
                             const QByteArray &key);

// A request path's kind ("u" or "ts") and id; nothing for another shape.
struct ProxiedPath {
    QString kind;
    QString id;
};
std::optional<ProxiedPath> splitProxiedPath(const QString &path);

// Loopback, link-local, unspecified, or one of `own` (this machine's
// addresses); IPv4 inside IPv6 counts as the IPv4 address.
bool isLocalHostAddress(const QHostAddress &address, const QList<QHostAddress> &own);

} // namespace kivo
