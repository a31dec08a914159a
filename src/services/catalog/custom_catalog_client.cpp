#include "services/catalog/custom_catalog_client.h"

#include "compat/detach.h"
#include "compat/kivo_compute.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "core/uri.h"
#include "models/catalog_playback_headers.h"
#include "services/diagnostics/kivo_log.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"
#include "services/network/response_text.h"

#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>
#include <QStringDecoder>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kCustomCatalogClientTag = QStringLiteral("catalog");

QString trimmed(const QString &text) { return text.trimmed(); }

HttpHeaders toHttpHeaders(const StringMap &identity, const StringMap &extra) {
    HttpHeaders headers;
    for (const auto &[name, value] : identity)
        headers.set(name.toUtf8(), value.toUtf8());
    // A caller's header replaces an identity header of the same name.
    for (const auto &[name, value] : extra)
        headers.set(name.toUtf8(), value.toUtf8());
    return headers;
}

QCoro::AsyncGenerator<QByteArray> bodyPieces(HttpBody *body) {
    while (true) {
        QCoro::Task<std::optional<QByteArray>> reading = body->next();
        std::optional<QByteArray> piece = co_await reading;
        if (!piece)
            break;
        co_yield std::move(*piece);
    }
}

// Reads an unwanted body to its end so the connection is released.
QCoro::Task<> drain(std::shared_ptr<HttpClient> client, std::unique_ptr<HttpBody> body) {
    try {
        while (true) {
            QCoro::Task<std::optional<QByteArray>> reading = body->next();
            if (!co_await reading)
                break;
        }
    } catch (...) {
    }
    client.reset();
}

const Json *nonNull(const Json &object, std::string_view key) {
    const Json *value = json::find(object, key);
    return value && !value->is_null() ? value : nullptr;
}

std::optional<QString> searchErrorText(const Json &object, int depth) {
    if (!object.is_object() || depth > 32)
        return std::nullopt;
    for (const char *key : {"error", "message", "detail", "errorMessage"}) {
        const Json *value = json::find(object, key);
        if (!value)
            continue;
        if (value->is_string()) {
            const QString text = json::toQString(value->get<std::string>()).trimmed();
            if (!text.isEmpty())
                return text;
        } else if (value->is_object()) {
            if (auto hit = searchErrorText(*value, depth + 1))
                return hit;
        }
    }
    return std::nullopt;
}

// Minimum app version of a gate: any value as text, trimmed; blank is none.
std::optional<QString> minVersionFromJson(const Json &object) {
    for (const char *key : {"min_version", "minVersion"}) {
        if (const Json *value = nonNull(object, key)) {
            const QString text = json::textForm(*value).trimmed();
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        }
    }
    return std::nullopt;
}

std::optional<qint64> wholeNumber(const Json &object, std::string_view key) {
    const Json *value = json::find(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_number())
        json::throwWrongKind(key, "number", *value);
    if (value->is_number_integer())
        return json::readOptInt(*value, key);
    const double real = value->get<double>();
    if (!std::isfinite(real) || real >= 9.2e18 || real <= -9.2e18)
        throw DecodeError(QStringLiteral("Catalog value \"%1\" is out of range").arg(QString::fromUtf8(key.data(), int(key.size()))));
    return static_cast<qint64>(real);
}

} // namespace

CustomCatalogClient::CustomCatalogClient(std::shared_ptr<HttpClient> client,
                                         std::optional<CatalogClientProfile> profile)
    : httpClient(std::move(client)), profile(std::move(profile)) {}

CustomCatalogClient::~CustomCatalogClient() = default;

std::shared_ptr<HttpClient> CustomCatalogClient::http() {
    if (httpClient)
        return httpClient;
    if (!m_defaultHttp)
        m_defaultHttp = createPlatformHttpClient();
    return m_defaultHttp;
}

QUrl CustomCatalogClient::join(const QString &base, const QString &path) {
    QUrl root(base.trimmed());
    QString relative = path;
    if (relative.startsWith(u'/'))
        relative.remove(0, 1);
    QString rootPath = root.path(QUrl::FullyEncoded);
    if (rootPath.endsWith(u"/catalog"))
        rootPath.chop(8);
    else if (rootPath.endsWith(u"/catalog/"))
        rootPath.chop(9);
    else if (rootPath.endsWith(u".json", Qt::CaseInsensitive) || rootPath.endsWith(u".js", Qt::CaseInsensitive))
        rootPath.truncate(rootPath.lastIndexOf(u'/') + 1);
    if (rootPath.isEmpty())
        rootPath = QStringLiteral("/");
    else if (!rootPath.endsWith(u'/'))
        rootPath.append(u'/');
    root.setPath(rootPath, QUrl::TolerantMode);
    root.setQuery(QString());
    root.setFragment(QString());
    return root.resolved(QUrl(relative));
}

QString CustomCatalogClient::withClientQuery(const QString &url) const {
    if (!profile)
        return url;
    const StringMap identity = profile->queryParameters();
    if (identity.isEmpty())
        return url;
    const std::optional<Uri> parsed = Uri::parse(url);
    QSet<QString> present;
    if (parsed) {
        for (const auto &item : parsed->queryItems())
            present.insert(item.first);
    }
    QStringList pairs;
    for (const auto &[key, value] : identity) {
        if (!present.contains(key))
            pairs.append(Uri::encodeForm(key) + u'=' + Uri::encodeForm(value));
    }
    if (pairs.isEmpty())
        return url;
    const qsizetype hash = url.indexOf(u'#');
    const QString head = hash < 0 ? url : url.left(hash);
    const QString fragment = hash < 0 ? QString() : url.mid(hash);
    const bool hasQuery = (parsed && parsed->hasQuery()) || head.contains(u'?');
    return head + (hasQuery ? u'&' : u'?') + pairs.join(u'&') + fragment;
}

StringMap CustomCatalogClient::localeQuery(const std::optional<QString> &locale) {
    if (!locale || locale->trimmed().isEmpty())
        return {};
    return {{QStringLiteral("locale"), locale->trimmed()}};
}

QCoro::Task<HttpResult> CustomCatalogClient::get(QString url, StringMap headers) {
    const QUrl address(withClientQuery(url));
    HttpRequest request = HttpRequest::get(address, toHttpHeaders(profile ? profile->httpHeaders() : StringMap{}, headers));
    std::shared_ptr<HttpClient> client = http();
    QCoro::Task<HttpResult> fetching = client->fetch(std::move(request));
    co_return co_await fetching;
}

StringMap CustomCatalogClient::authHeaders(const std::optional<QString> &token) {
    const QString value = token ? token->trimmed() : QString();
    if (value.isEmpty())
        return {};
    if (value.toLower().startsWith(u"bearer "))
        return {{QStringLiteral("Authorization"), value}};
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + value}};
}

QCoro::Task<CustomCatalogParseResult> CustomCatalogClient::fetchRoot(QString url, std::optional<QString> appVersion,
                                                                     StringMap headers, CatalogClientProfile profile,
                                                                     std::optional<QString> sourceId) {
    HttpRequest request = HttpRequest::get(QUrl(withClientQuery(url)), toHttpHeaders(profile.httpHeaders(), headers));
    std::shared_ptr<HttpClient> client = http();
    QCoro::Task<HttpResponse> sending = client->send(std::move(request));
    HttpResponse response = co_await sending;
    const int status = response.status;
    if (status >= 400) {
        if (response.body)
            detach(drain(client, std::move(response.body)), kCustomCatalogClientTag);
        if (status == 401 || status == 403)
            throw UserFacingError(
                QStringLiteral("Catalog auth failed (%1) — check the access token").arg(status));
        throw UserFacingError(QStringLiteral("Failed to fetch catalog (%1)").arg(status));
    }
    QByteArray bytes;
    if (response.body) {
        try {
            QCoro::Task<QByteArray> collecting = collectBytesYielding(
                bodyPieces(response.body.get()), kMaxRootBytes, QStringLiteral("Catalog is too large"));
            bytes = co_await collecting;
        } catch (const UserFacingError &) {
            response.body->cancel();
            throw;
        }
    }
    KivoLog::i(kCustomCatalogClientTag, QStringLiteral("fetchRoot status=%1 bytes=%2 source=%3")
                                            .arg(status)
                                            .arg(bytes.size())
                                            .arg(sourceId.value_or(QStringLiteral("-"))));
    if (!appVersion)
        appVersion = profile.appVersion;
    QCoro::Task<CustomCatalogParseResult> parsing =
        parseCatalogBodyInIsolate(std::move(bytes), std::move(appVersion), std::move(profile), std::move(sourceId));
    CustomCatalogParseResult result = co_await parsing;
    rememberNamedSources(url, result.namedSources);
    rememberPlayHeaders(url, result.playHeaders);
    co_return result;
}

void CustomCatalogClient::beginParse(QHash<QString, CatalogClientGate> gates,
                                     std::optional<CatalogClientProfile> parseProfile, StringMap inheritPlayHeaders) {
    m_parseProfile = parseProfile ? std::move(parseProfile) : profile;
    m_parseGates = std::move(gates);
    m_parseInheritedHeaders = std::move(inheritPlayHeaders);
}

CustomCatalogParseResult CustomCatalogClient::parse(const QString &body, std::optional<QString> appVersion,
                                                    std::optional<CatalogClientProfile> parseProfile,
                                                    std::optional<QString> sourceId) {
    Q_UNUSED(sourceId);
    if (!parseProfile)
        parseProfile = profile;
    if (!appVersion && parseProfile)
        appVersion = parseProfile->appVersion;
    Q_UNUSED(appVersion);

    Json root;
    try {
        root = Json::parse(json::toStd(body));
    } catch (const nlohmann::json::exception &error) {
        throw DecodeError(QStringLiteral("Custom catalog is not valid JSON: %1").arg(QString::fromUtf8(error.what())));
    }

    CustomCatalogParseResult result;
    const Json *entries = nullptr;
    if (root.is_array()) {
        beginParse({}, parseProfile, {});
        entries = &root;
    } else if (root.is_object()) {
        if (const Json *name = json::find(root, "name"))
            result.name = json::readOptText(*name, "name");
        if (auto version = wholeNumber(root, "version"))
            result.version = static_cast<int>(std::clamp<qint64>(*version, INT_MIN, INT_MAX));
        if (const Json *caps = json::find(root, "capabilities"))
            result.capabilities = json::lenientStringList(*caps);
        result.itemCount = wholeNumber(root, "itemCount");
        result.minVersion = minVersionFromJson(root);
        result.epgUrl = catalogEpgUrlFromJson(root);
        const StringMap rootHeaders = catalogPlaybackHeadersFromJson(root);
        beginParse({}, parseProfile, rootHeaders);
        for (const char *key : {"items", "entries", "media"}) {
            if (const Json *value = nonNull(root, key)) {
                entries = value;
                break;
            }
        }
        if (!entries) {
            result.playHeaders = m_parseInheritedHeaders;
            return result;
        }
    } else {
        throw DecodeError(QStringLiteral("Custom catalog must be a JSON object or array."));
    }
    if (!entries->is_array())
        throw DecodeError(
            QStringLiteral("Custom catalog JSON must include an \"items\" array (or be a top-level array)."));
    // Entries become rows through the item reader; until it is in place the
    // root gives its header fields only.
    if (!result.itemCount)
        result.itemCount = static_cast<qint64>(result.items.size());
    result.playHeaders = m_parseInheritedHeaders;
    return result;
}

void CustomCatalogClient::rememberNamedSources(const QString &url, const QList<CatalogNamedSource> &namedSources) {
    const QString key = trimmed(url);
    if (key.isEmpty())
        return;
    if (namedSources.isEmpty()) {
        m_namedSourceGates.remove(key);
        return;
    }
    QHash<QString, CatalogClientGate> gates;
    for (const CatalogNamedSource &source : namedSources)
        gates.insert(source.id, source.gate);
    m_namedSourceGates.insert(key, std::move(gates));
}

void CustomCatalogClient::rememberPlayHeaders(const QString &url, const StringMap &headers) {
    const QString key = trimmed(url);
    if (key.isEmpty())
        return;
    if (headers.isEmpty())
        m_playHeaders.remove(key);
    else
        m_playHeaders.insert(key, headers);
}

StringMap CustomCatalogClient::playHeadersFor(const QString &url) const {
    return m_playHeaders.value(trimmed(url));
}

QHash<QString, CatalogClientGate> CustomCatalogClient::namedSourcesFor(const QString &url) const {
    const QString key = trimmed(url);
    if (key.isEmpty())
        return m_parseGates;
    return m_namedSourceGates.value(key);
}

std::optional<QString> catalogErrorMessage(const Json &object) { return searchErrorText(object, 0); }

QString catalogHttpError(const QString &operation, const HttpResult &response) {
    try {
        if (const std::optional<QString> text = responseText(response)) {
            const Json body = Json::parse(json::toStd(*text));
            if (body.is_object()) {
                if (auto message = catalogErrorMessage(body))
                    return *message;
            }
        }
    } catch (...) {
    }
    return QStringLiteral("Catalog %1 failed (%2)").arg(operation).arg(response.status);
}

std::optional<QString> catalogEpgUrlFromJson(const Json &object) {
    for (const char *key : {"epgUrl", "epg_url", "xmltvUrl", "xmltv_url", "tvgUrl", "url-tvg", "x-tvg-url", "epg"}) {
        const Json *value = json::find(object, key);
        if (value && value->is_string()) {
            const QString text = json::toQString(value->get<std::string>()).trimmed();
            if (!text.isEmpty())
                return text;
        }
    }
    return std::nullopt;
}

QCoro::Task<CustomCatalogParseResult> parseCatalogBodyInIsolate(QByteArray bytes, std::optional<QString> appVersion,
                                                                CatalogClientProfile profile,
                                                                std::optional<QString> sourceId) {
    auto job = [bytes = std::move(bytes), appVersion = std::move(appVersion), profile = std::move(profile),
                sourceId = std::move(sourceId)]() {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            throw DecodeError(QStringLiteral("Custom catalog is not valid UTF-8"));
        CustomCatalogClient local;
        return local.parse(text, appVersion, profile, sourceId);
    };
    QCoro::Task<CustomCatalogParseResult> computing = kivoCompute(std::move(job));
    co_return co_await computing;
}

} // namespace kivo
