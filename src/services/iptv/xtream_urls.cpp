#include "services/iptv/xtream_urls.h"

#include "core/uri.h"
#include "models/iptv_source.h"

#include <QHash>

namespace kivo {

namespace {

bool hasQueryEndpoint(const Uri &uri) {
    const QString path = uri.path().toLower();
    return path.contains(QLatin1String("timeshift.php")) || path.contains(QLatin1String("player_api.php")) ||
           path.contains(QLatin1String("xmltv.php"));
}

// Whether the address is on the host and port of the source's server or
// alternate server address.
bool isOnPanelHost(const Uri &uri, const IptvSource &source) {
    if (uri.host().isEmpty())
        return false;
    for (const auto &candidate : {source.serverUrl, source.alternateServerUrl}) {
        if (!candidate || candidate->trimmed().isEmpty())
            continue;
        const auto base = Uri::parse(candidate->trimmed());
        if (base && base->host() == uri.host() && base->effectivePort() == uri.effectivePort())
            return true;
    }
    return false;
}

QString originOf(const Uri &uri) {
    QString origin = uri.scheme() + QLatin1String("://");
    origin +=
        uri.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + uri.host() + QLatin1Char(']') : uri.host();
    if (uri.port())
        origin += QLatin1Char(':') + QString::number(*uri.port());
    return origin;
}

QString joinOrigin(const Uri &uri, QString path) {
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return originOf(uri);
    return originOf(uri) + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

bool endsWithPhp(const QString &path, QLatin1String name) {
    return path == QLatin1Char('/') + name || path == name || path.endsWith(QLatin1Char('/') + name);
}

QString baseFromPhpEndpoint(const Uri &uri) {
    const QString &path = uri.path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return joinOrigin(uri, slash > 0 ? path.left(slash) : QString());
}

// The first of `keys` with a non-empty value (the last one given counts),
// then the same over lower-cased query keys.
std::optional<QString> queryCredential(const QList<QPair<QString, QString>> &items,
                                       std::initializer_list<QLatin1String> keys) {
    QHash<QString, QString> exact;
    QHash<QString, QString> lowered;
    for (const auto &[name, value] : items) {
        exact.insert(name, value);
        lowered.insert(name.toLower(), value);
    }
    for (const auto *map : {&exact, &lowered}) {
        for (QLatin1String key : keys) {
            const auto it = map->constFind(key);
            if (it != map->constEnd() && !it->isEmpty())
                return *it;
        }
    }
    return std::nullopt;
}

bool looksLikePanelPath(const QString &lowerPath, const QStringList &segments) {
    if (lowerPath.isEmpty() || lowerPath == QLatin1String("/") || lowerPath == QLatin1String("/c") ||
        lowerPath == QLatin1String("/c/") || lowerPath.endsWith(QLatin1String("/c/")))
        return true;
    return segments.size() <= 1;
}

} // namespace

QString xtreamStoredStreamUrl(const QString &base, const QString &extension, const QString &kind,
                              const QString &streamId) {
    QString trimmedBase = base;
    while (trimmedBase.endsWith(QLatin1Char('/')))
        trimmedBase.chop(1);
    QString ext = extension;
    ext.remove(QLatin1Char('.'));
    return trimmedBase + QLatin1Char('/') + kind + QLatin1Char('/') + streamId + QLatin1Char('.') + ext;
}

QString injectXtreamCredentials(const QString &url, const IptvSource &source) {
    const QString username = source.username.value_or(QString());
    const QString password = source.password.value_or(QString());
    if (username.isEmpty() && password.isEmpty())
        return url;
    auto parsed = Uri::parse(url);
    if (!parsed || !isOnPanelHost(*parsed, source))
        return url;
    Uri uri = *parsed;

    if (hasQueryEndpoint(uri)) {
        auto items = uri.queryItems();
        const auto setItem = [&items](const QString &key, const QString &value) {
            for (auto &item : items) {
                if (item.first == key) {
                    item.second = value;
                    return;
                }
            }
            items.append({key, value});
        };
        setItem(QStringLiteral("username"), username);
        setItem(QStringLiteral("password"), password);
        uri.setQueryItems(items);
        return uri.toString();
    }

    const QString user = Uri::encodeComponent(username);
    const QString pass = Uri::encodeComponent(password);
    const auto hasDotAt = [](const QStringList &segments, qsizetype at) {
        return at < segments.size() && segments[at].contains(QLatin1Char('.'));
    };
    QStringList segments = uri.rawPathSegments();
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString marker = Uri::decode(segments[i]).toLower();
        int storedReach = 0;
        if (isXtreamStreamKeyword(marker))
            storedReach = 1;
        else if (marker == QLatin1String("timeshift"))
            storedReach = 3;
        else
            continue;
        if (hasDotAt(segments, i + storedReach)) {
            segments.insert(i + 1, pass);
            segments.insert(i + 1, user);
        } else if (hasDotAt(segments, i + storedReach + 2)) {
            segments[i + 1] = user;
            segments[i + 2] = pass;
        }
        break;
    }
    uri.setRawPathSegments(segments, uri.path().startsWith(QLatin1Char('/')));
    uri.setFragment(std::nullopt);
    return uri.toString();
}

bool isXtreamStreamUrl(const QString &url) {
    const auto uri = Uri::parse(url);
    if (!uri || uri->rawPathSegments().isEmpty())
        return false;
    if (hasQueryEndpoint(*uri))
        return true;
    for (const QString &segment : uri->pathSegments()) {
        const QString lower = segment.toLower();
        if (isXtreamStreamKeyword(lower) || lower == QLatin1String("timeshift"))
            return true;
    }
    return false;
}

std::optional<DetectedXtreamUrl> tryDetectXtreamUrl(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto parsed = Uri::parse(trimmed);
    if (!parsed)
        return std::nullopt;
    const Uri &uri = *parsed;
    if ((uri.scheme() != QLatin1String("http") && uri.scheme() != QLatin1String("https")) ||
        uri.host().isEmpty())
        return std::nullopt;

    const QString path = uri.path().toLower();
    QStringList segments = uri.pathSegments();
    segments.removeAll(QString());
    const auto items = uri.queryItems();
    const auto username =
        queryCredential(items, {QLatin1String("username"), QLatin1String("user"), QLatin1String("login")});
    const auto password =
        queryCredential(items, {QLatin1String("password"), QLatin1String("pass"), QLatin1String("pwd")});

    if (endsWithPhp(path, QLatin1String("player_api.php")) ||
        endsWithPhp(path, QLatin1String("panel_api.php")))
        return DetectedXtreamUrl{baseFromPhpEndpoint(uri), XtreamUrlShape::playerApi, username, password};
    if ((endsWithPhp(path, QLatin1String("get.php")) || endsWithPhp(path, QLatin1String("playlist.php"))) &&
        username && password)
        return DetectedXtreamUrl{baseFromPhpEndpoint(uri), XtreamUrlShape::playlistExport, username,
                                 password};
    for (qsizetype i = 0; i + 2 < segments.size(); ++i) {
        if (!isXtreamStreamKeyword(segments[i].toLower()) || segments[i + 1].isEmpty() ||
            segments[i + 2].isEmpty() || segments.size() - i - 1 < 3)
            continue;
        const QString prefix =
            i == 0 ? QString() : QLatin1Char('/') + segments.mid(0, i).join(QLatin1Char('/'));
        return DetectedXtreamUrl{joinOrigin(uri, prefix), XtreamUrlShape::streamPath, segments[i + 1],
                                 segments[i + 2]};
    }
    if (username && password && looksLikePanelPath(path, segments))
        return DetectedXtreamUrl{originOf(uri), XtreamUrlShape::credentialsQuery, username, password};
    return std::nullopt;
}

} // namespace kivo
