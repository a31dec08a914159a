/*
 * Turns a pairing link into a host, port and secret, and builds such links in two forms. Both
 * builders take their query from pairQuery and encodeQuery, so they differ only in scheme, host
 * and path, and they write the short keys that parseKivoPairLink looks up first. The parser checks
 * the whole link before it fills a request, so a caller gets a complete one or nothing.
 */
#include "services/deep_links/pair_link.h"

#include "core/network_host.h"
#include "services/deep_links/deep_link_kinds.h"

#include <QHash>
#include <initializer_list>

namespace kivo {

namespace {

// The first key present wins even when its value is empty: "h=&host=tv" gives an empty host, and
// the link is then refused.
QString firstPresent(const QHash<QString, QString> &values, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const auto it = values.constFind(QLatin1String(key));
        if (it != values.cend())
            return it->trimmed();
    }
    return {};
}

QList<QPair<QString, QString>> pairQuery(const QString &host, const std::optional<QString> &pin, int port,
                                         const QString &token) {
    QList<QPair<QString, QString>> items{{QStringLiteral("h"), host},
                                         {QStringLiteral("p"), QString::number(port)},
                                         {QStringLiteral("t"), token}};
    // The parser reads a missing "c" and an empty one alike, as no PIN.
    if (pin && !pin->isEmpty())
        items.append({QStringLiteral("c"), *pin});
    return items;
}

QString encodeQuery(const QList<QPair<QString, QString>> &items) {
    QStringList parts;
    for (const auto &[key, value] : items)
        parts << Uri::encodeComponent(key) + u'=' + Uri::encodeComponent(value);
    return parts.join(u'&');
}

} // namespace

Uri KivoPairRequest::httpOrigin() const {
    Uri uri;
    uri.setScheme(QStringLiteral("http"));
    uri.setHost(host);
    uri.setPort(port);
    return uri;
}

QString KivoPairRequest::authSecret() const {
    if (!token.isEmpty())
        return token;
    return code.value_or(QString()).toUpper();
}

std::optional<KivoPairRequest> parseKivoPairLink(const Uri &uri) {
    if (!isKivoPairLink(uri))
        return std::nullopt;
    // A repeated key keeps its last value, as each insert overwrites the one before.
    QHash<QString, QString> values;
    for (const auto &[key, value] : uri.queryItems())
        values.insert(key, value);
    const QString host = firstPresent(values, {"h", "host", "ip"});
    const QString portText = firstPresent(values, {"p", "port"});
    const QString token = firstPresent(values, {"t", "token"});
    const QString pin = firstPresent(values, {"c", "pin", "code"});
    bool ok = false;
    const int port = portText.toInt(&ok);
    // A missing port reads as empty text, for which toInt clears ok, so it fails here just like 0
    // or 65536. One of token and PIN is enough.
    if (!ok || port < 1 || port > 65535 || host.isEmpty() || (token.isEmpty() && pin.isEmpty()))
        return std::nullopt;
    // The lower-cased host serves this check alone; the request keeps the spelling of the link.
    if (!isLocalNetworkHost(host.toLower()))
        return std::nullopt;
    KivoPairRequest request;
    request.host = host;
    request.port = port;
    request.token = token;
    if (!pin.isEmpty())
        request.code = pin;
    return request;
}

Uri buildKivoPairLink(const QString &host, const std::optional<QString> &pin, int port,
                      const QString &token) {
    Uri uri;
    uri.setScheme(QStringLiteral("kivo"));
    uri.setHost(QStringLiteral("pair"));
    uri.setQuery(encodeQuery(pairQuery(host, pin, port, token)));
    return uri;
}

Uri buildKivoPairHttpsLink(const QString &host, const std::optional<QString> &pin, int port,
                           const QString &token) {
    Uri uri;
    uri.setScheme(QStringLiteral("https"));
    uri.setHost(kivoWebHosts().constFirst());
    uri.setPath(QStringLiteral("/pair"));
    uri.setQuery(encodeQuery(pairQuery(host, pin, port, token)));
    return uri;
}

} // namespace kivo
