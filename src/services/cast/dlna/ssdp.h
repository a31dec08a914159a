#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

namespace kivo {

inline constexpr const char *kSsdpGroup = "239.255.255.250";
inline constexpr quint16 kSsdpPort = 1900;
inline constexpr const char *kSsdpSearchTargets[] = {"urn:schemas-upnp-org:device:MediaRenderer:1",
                                                     "urn:schemas-upnp-org:service:AVTransport:1"};

// Header names in lower case to their values; the first line is skipped.
QHash<QString, QString> parseSsdpHeaders(const QString &text);
bool ssdpLooksLikeMediaRenderer(const QHash<QString, QString> &headers);
// RFC 3986 resolution of a trimmed reference; nothing for an empty one.
std::optional<QUrl> resolveUpnpUrl(const QUrl &base, const QString &reference);
// The M-SEARCH datagram for one search target.
QByteArray ssdpSearchDatagram(const QString &searchTarget, const QString &group = QLatin1String(kSsdpGroup),
                              quint16 port = kSsdpPort);

} // namespace kivo
