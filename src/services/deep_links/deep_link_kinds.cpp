/*
 * Sorts a parsed address into the kinds of link the program accepts, by its scheme, host and path.
 * The add and pair tests share one helper that decides where a path alone is enough and where the
 * web host must match too. The external tests are built on top of them, so a change to a path rule
 * also moves what counts as media.
 */
#include "services/deep_links/deep_link_kinds.h"

#include <QtGlobal>

#ifndef KIVO_WEB_HOST_DEFAULT
#define KIVO_WEB_HOST_DEFAULT "kivo.app"
#endif

namespace kivo {

namespace {

bool isHttp(const Uri &uri) {
    return uri.scheme() == QLatin1String("http") || uri.scheme() == QLatin1String("https");
}

bool isWebHost(const Uri &uri) {
    return kivoWebHosts().contains(uri.host().toLower());
}

// Case and all trailing slashes are ignored, and the last segment decides: "/x/Add//" becomes
// "/x/add" and matches, while "/madd" does not.
bool isAddPath(const Uri &uri) {
    QString path = uri.path().toLower();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path == QLatin1String("/add") || path == QLatin1String("add") ||
           path.endsWith(QLatin1String("/add"));
}

// Here case counts and a single trailing slash is dropped: "/pair/" matches, "/Pair" does not.
bool isPairPath(const Uri &uri) {
    QString path = uri.path();
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path == QLatin1String("/pair") || path == QLatin1String("pair") ||
           path.endsWith(QLatin1String("/pair"));
}

bool hostOrPathLink(const Uri &uri, QLatin1String host, bool (*pathTest)(const Uri &)) {
    if (isKivoDeepLink(uri))
        return uri.host().toLower() == host || pathTest(uri);
    if (isHttp(uri))
        return isWebHost(uri) && pathTest(uri);
    // A bare path such as "/add" has neither scheme nor host and is judged by its path alone.
    if (uri.scheme().isEmpty() && uri.host().isEmpty())
        return pathTest(uri);
    return false;
}

} // namespace

QStringList kivoWebHosts() {
    QString host = qEnvironmentVariable("KIVO_WEB_HOST").trimmed().toLower();
    if (host.isEmpty())
        host = QStringLiteral(KIVO_WEB_HOST_DEFAULT).trimmed().toLower();
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    return {host, QStringLiteral("www.") + host};
}

bool isKivoDeepLink(const Uri &uri) {
    return uri.scheme() == QLatin1String("kivo");
}

bool isKivoPlexAuthLink(const Uri &uri) {
    if (!isKivoDeepLink(uri))
        return false;
    if (uri.host().compare(QLatin1String("plex-auth"), Qt::CaseInsensitive) == 0)
        return true;
    QString path = uri.path().toLower();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path == QLatin1String("/plex-auth") || path == QLatin1String("plex-auth") ||
           path.endsWith(QLatin1String("/plex-auth"));
}

bool isKivoAddSourceLink(const Uri &uri) {
    return hostOrPathLink(uri, QLatin1String("add"), isAddPath);
}

bool isKivoPairLink(const Uri &uri) {
    return hostOrPathLink(uri, QLatin1String("pair"), isPairPath);
}

bool isExternalMediaScheme(const Uri &uri) {
    if (isKivoAddSourceLink(uri) || isKivoPairLink(uri))
        return false;
    const QString &scheme = uri.scheme();
    if (scheme == QLatin1String("content") || scheme == QLatin1String("file") ||
        scheme == QLatin1String("magnet"))
        return true;
    return isHttp(uri) && !uri.host().isEmpty();
}

bool isExternalDeepLink(const Uri &uri) {
    return isKivoDeepLink(uri) || isKivoAddSourceLink(uri) || isKivoPairLink(uri) ||
           isExternalMediaScheme(uri);
}

bool isExternalDeepLink(const QString &text) {
    const auto uri = Uri::parse(text);
    return uri && isExternalDeepLink(*uri);
}

} // namespace kivo
