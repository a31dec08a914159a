/*
 * Reads and writes the text messages of SSDP and resolves the URLs found in device descriptions.
 * Headers become a hash keyed by lower-case name, so lookups do not depend on how a device spells
 * them.
 */
#include "services/cast/dlna/ssdp.h"

#include <QStringList>

namespace kivo {

QHash<QString, QString> parseSsdpHeaders(const QString &text) {
    QHash<QString, QString> headers;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Skips a line without a colon or without a name before it. Only the first colon splits,
        // so a value such as host:80 stays whole, and a repeated header keeps its last value.
        if (colon <= 0)
            continue;
        headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return headers;
}

bool ssdpLooksLikeMediaRenderer(const QHash<QString, QString> &headers) {
    const QString all = (headers.value(QStringLiteral("st")) + QLatin1Char(' ') + headers.value(QStringLiteral("nt")) +
                         QLatin1Char(' ') + headers.value(QStringLiteral("usn")))
                            .toLower();
    return all.contains(QLatin1String("mediarenderer")) || all.contains(QLatin1String("avtransport")) ||
           all.contains(QLatin1String("schemas-upnp-org:device:media"));
}

std::optional<QUrl> resolveUpnpUrl(const QUrl &base, const QString &reference) {
    const QString ref = reference.trimmed();
    if (ref.isEmpty())
        return std::nullopt;
    // Strict parsing makes a malformed reference invalid instead of silently repairing it.
    const QUrl relative(ref, QUrl::StrictMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl resolved = base.resolved(relative);
    if (!resolved.isValid())
        return std::nullopt;
    return resolved;
}

QByteArray ssdpSearchDatagram(const QString &searchTarget, const QString &group, quint16 port) {
    // MX lets devices spread their answers over up to two seconds, and the blank line at the end
    // closes the headers.
    return QStringLiteral("M-SEARCH * HTTP/1.1\r\nHOST: %1:%2\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: %3\r\n\r\n")
        .arg(group)
        .arg(port)
        .arg(searchTarget)
        .toUtf8();
}

} // namespace kivo
