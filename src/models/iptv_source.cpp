/*
 * Reads and writes the configuration of a TV source, copies it with changes, and derives the
 * values used to compare and reach it. Decoding makes one pass over the JSON members and handles
 * the required fields afterwards, once the type is known. dedupeKey() builds on
 * normalizeSourceEndpoint(), which reduces equivalent addresses to one spelling, while
 * serverUrlCandidates() uses the lighter normalizeMediaServerBase(), which leaves the address
 * almost as entered. A new stored field needs an entry in Key, in keyOf()'s table, in the decoding
 * switch and in toJson().
 */
#include "models/iptv_source.h"

#include "core/copy_with.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "core/uri.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

namespace kivo {

// The cases are spelled out without a default, so a compiler can warn when a new type is not
// handled. The last return serves values outside the enumerators.
bool canAttachEpg(IptvSourceType type) {
    switch (type) {
    case IptvSourceType::m3u:
    case IptvSourceType::xtream:
    case IptvSourceType::stalker:
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby:
    case IptvSourceType::plex:
        return true;
    case IptvSourceType::custom:
    case IptvSourceType::xmltv:
        return false;
    }
    return false;
}

bool supportsLive(IptvSourceType type) { return type != IptvSourceType::xmltv; }

bool isMediaServer(IptvSourceType type) {
    return type == IptvSourceType::jellyfin || type == IptvSourceType::emby || type == IptvSourceType::plex;
}

namespace {

enum class Key {
    id, name, type, createdAt, playlistUrl, epgUrl, epgSourceId, epgEnabled, serverUrl, alternateServerUrl,
    extraServerUrls, username, password, plexAccountToken, lastSyncedAt, lastVodSyncedAt, channelCount, vodCount,
    catalogVersion, catalogCapabilities, catalogItemCount, enabled, vodEnabled, color, vastUrl, vast, unknown
};

// Built once on first use. The views point at string literals, which live as long as the program,
// so the static table may hold them. Matching is case-sensitive.
Key keyOf(std::string_view name) {
    static const std::unordered_map<std::string_view, Key> table = {
        {"id", Key::id}, {"name", Key::name}, {"type", Key::type}, {"createdAt", Key::createdAt},
        {"playlistUrl", Key::playlistUrl}, {"epgUrl", Key::epgUrl}, {"epgSourceId", Key::epgSourceId},
        {"epgEnabled", Key::epgEnabled}, {"serverUrl", Key::serverUrl},
        {"alternateServerUrl", Key::alternateServerUrl}, {"extraServerUrls", Key::extraServerUrls},
        {"username", Key::username}, {"password", Key::password}, {"plexAccountToken", Key::plexAccountToken},
        {"lastSyncedAt", Key::lastSyncedAt}, {"lastVodSyncedAt", Key::lastVodSyncedAt},
        {"channelCount", Key::channelCount}, {"vodCount", Key::vodCount}, {"catalogVersion", Key::catalogVersion},
        {"catalogCapabilities", Key::catalogCapabilities}, {"catalogItemCount", Key::catalogItemCount},
        {"enabled", Key::enabled}, {"vodEnabled", Key::vodEnabled}, {"color", Key::color},
        {"vastUrl", Key::vastUrl}, {"vast", Key::vast},
    };
    const auto it = table.find(name);
    return it == table.end() ? Key::unknown : it->second;
}

// Removes the whole run of slashes, unlike normalizeMediaServerBase(), which takes off one.
QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// Trimmed text forms, one trailing "/" removed, blanks and repeats dropped.
QStringList readServerList(const Json &value) {
    QStringList out;
    if (!value.is_array())
        return out;
    for (const Json &element : value) {
        QString text = json::textForm(element).trimmed();
        if (text.endsWith(QLatin1Char('/')))
            text.chop(1);
        // Checked after trimming and slash removal, so the same address with and without a final
        // "/" is kept once, at its first position.
        if (!text.isEmpty() && !out.contains(text))
            out.append(std::move(text));
    }
    return out;
}

// A value that is not text, or is blank, means no colour; it does not fail the whole source.
std::optional<QString> readColor(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    const QString text = json::textForm(value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Accepts only http and https addresses with a host, and returns the trimmed input, not a rebuilt
// address. Anything else gives nothing and raises no error here.
std::optional<QString> readHttpUrl(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    const QString text = json::textForm(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const auto uri = Uri::parse(text);
    if (!uri || uri->host().isEmpty() ||
        (uri->scheme() != QLatin1String("http") && uri->scheme() != QLatin1String("https")))
        return std::nullopt;
    return text;
}

// Compares whole names without regard to case: "Token" matches, "tokens" does not.
bool isSecretParameter(const QString &name) {
    static const char *const kNames[] = {"password", "pass", "pwd", "token", "access_token", "auth"};
    const QString lower = name.toLower();
    for (const char *secret : kNames) {
        if (lower == QLatin1String(secret))
            return true;
    }
    return false;
}

bool notBlank(const std::optional<QString> &text) { return text && !text->trimmed().isEmpty(); }

} // namespace

// Returns nothing when the type is missing, null or unknown, and does so before id, name and
// createdAt are decoded. The optional fields have been read by then, since the loop decodes them
// as it meets them. Keys absent from the JSON leave the struct's defaults in place.
std::optional<IptvSource> IptvSource::tryFromJson(const Json &j) {
    json::requireObject(j, "Source");
    IptvSource s;
    // These point into j and are used only within this call. They are collected first because
    // "type" may come after the other members in iteration order.
    const Json *type = nullptr, *id = nullptr, *name = nullptr, *createdAt = nullptr;
    const Json *vastUrl = nullptr, *vast = nullptr;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string &k = it.key();
        const Json &v = it.value();
        switch (keyOf(k)) {
        case Key::type: type = &v; break;
        case Key::id: id = &v; break;
        case Key::name: name = &v; break;
        case Key::createdAt: createdAt = &v; break;
        case Key::playlistUrl: s.playlistUrl = json::readOptText(v, k); break;
        case Key::epgUrl: s.epgUrl = json::readOptText(v, k); break;
        case Key::epgSourceId: s.epgSourceId = json::readOptText(v, k); break;
        case Key::epgEnabled: s.epgEnabled = json::readBool(v, k, true); break;
        case Key::serverUrl: s.serverUrl = json::readOptText(v, k); break;
        case Key::alternateServerUrl: s.alternateServerUrl = json::readOptText(v, k); break;
        case Key::extraServerUrls: s.extraServerUrls = readServerList(v); break;
        case Key::username: s.username = json::readOptText(v, k); break;
        case Key::password: s.password = json::readOptText(v, k); break;
        case Key::plexAccountToken: s.plexAccountToken = json::readOptText(v, k); break;
        case Key::lastSyncedAt: s.lastSyncedAt = json::readOptDateLenient(v, k); break;
        case Key::lastVodSyncedAt: s.lastVodSyncedAt = json::readOptDateLenient(v, k); break;
        case Key::channelCount: s.channelCount = json::readInt(v, k, 0); break;
        case Key::vodCount: s.vodCount = json::readInt(v, k, 0); break;
        case Key::catalogVersion: s.catalogVersion = json::readInt(v, k, 1); break;
        case Key::catalogCapabilities: s.catalogCapabilities = json::readTextFormList(v, k); break;
        case Key::catalogItemCount: s.catalogItemCount = json::readOptInt(v, k); break;
        case Key::enabled: s.enabled = json::readBool(v, k, true); break;
        case Key::vodEnabled: s.vodEnabled = json::readBool(v, k, true); break;
        case Key::color: s.color = readColor(v); break;
        case Key::vastUrl: vastUrl = &v; break;
        case Key::vast: vast = &v; break;
        case Key::unknown: break;
        }
    }
    if (!type || type->is_null())
        return std::nullopt;
    const auto parsedType = kIptvSourceTypeNames.fromName(json::readText(*type, "type"));
    if (!parsedType)
        return std::nullopt;
    s.type = *parsedType;
    // An absent field is passed on as JSON null, so the reader treats missing and null alike.
    s.id = json::readText(id ? *id : Json(), "id");
    s.name = json::readText(name ? *name : Json(), "name");
    s.createdAt = json::readDate(createdAt ? *createdAt : Json(), "createdAt");
    // A non-null "vastUrl" decides alone, even when it is not usable: an ftp address there gives
    // no URL, although "vast" may hold a good http one. "vast" counts only when "vastUrl" is
    // absent or null.
    if (vastUrl && !vastUrl->is_null())
        s.vastUrl = readHttpUrl(*vastUrl);
    else if (vast)
        s.vastUrl = readHttpUrl(*vast);
    return s;
}

// Turns the "nothing" of tryFromJson() into a DecodeError that names the type. Errors thrown while
// reading other fields pass through unchanged.
IptvSource IptvSource::fromJson(const Json &json) {
    if (auto source = tryFromJson(json))
        return *source;
    const Json *type = json::find(json, "type");
    throw DecodeError(QStringLiteral("Unknown IPTV source type: %1")
                          .arg(type && !type->is_null() ? json::textForm(*type) : QStringLiteral("null")));
}

// The output contains the username, password and account token as they stand, so it has to be
// handled like the credentials themselves.
Json IptvSource::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["name"] = json::text(name);
    j["type"] = kIptvSourceTypeNames.stdName(type);
    j["createdAt"] = json::text(createdAt.toIso());
    j["playlistUrl"] = json::optText(playlistUrl);
    j["epgUrl"] = json::optText(epgUrl);
    j["epgSourceId"] = json::optText(epgSourceId);
    j["epgEnabled"] = epgEnabled;
    j["serverUrl"] = json::optText(serverUrl);
    j["alternateServerUrl"] = json::optText(alternateServerUrl);
    // Left out when empty, whereas unset optional texts such as playlistUrl are still written.
    if (!extraServerUrls.isEmpty())
        j["extraServerUrls"] = json::textList(extraServerUrls);
    j["username"] = json::optText(username);
    j["password"] = json::optText(password);
    if (plexAccountToken && !plexAccountToken->isEmpty())
        j["plexAccountToken"] = json::text(*plexAccountToken);
    j["lastSyncedAt"] = json::optDate(lastSyncedAt);
    j["lastVodSyncedAt"] = json::optDate(lastVodSyncedAt);
    j["channelCount"] = channelCount;
    j["vodCount"] = vodCount;
    j["catalogVersion"] = catalogVersion;
    j["catalogCapabilities"] = json::textList(catalogCapabilities);
    j["catalogItemCount"] = json::optInt(catalogItemCount);
    j["enabled"] = enabled;
    j["vodEnabled"] = vodEnabled;
    j["color"] = json::optText(color);
    // Only this key is written; "vast" is accepted on reading alone, so a source that used it
    // changes to "vastUrl" when saved.
    j["vastUrl"] = json::optText(vastUrl);
    return j;
}

// Changes a copy and leaves this source as it is. type, playlistUrl and epgEnabled have no
// replacement here, and epgSourceId can only be cleared.
IptvSource IptvSource::copyWith(const IptvSourceChanges &c) const {
    IptvSource s = *this;
    replaceIfGiven(s.id, c.id);
    replaceIfGiven(s.name, c.name);
    replaceIfGiven(s.createdAt, c.createdAt);
    replaceIfGiven(s.epgUrl, c.epgUrl);
    replaceIfGiven(s.serverUrl, c.serverUrl);
    replaceIfGiven(s.alternateServerUrl, c.alternateServerUrl);
    replaceIfGiven(s.extraServerUrls, c.extraServerUrls);
    replaceIfGiven(s.username, c.username);
    replaceIfGiven(s.password, c.password);
    replaceIfGiven(s.plexAccountToken, c.plexAccountToken);
    replaceIfGiven(s.lastSyncedAt, c.lastSyncedAt);
    replaceIfGiven(s.lastVodSyncedAt, c.lastVodSyncedAt);
    replaceIfGiven(s.channelCount, c.channelCount);
    replaceIfGiven(s.vodCount, c.vodCount);
    replaceIfGiven(s.catalogVersion, c.catalogVersion);
    replaceIfGiven(s.catalogCapabilities, c.catalogCapabilities);
    replaceIfGiven(s.catalogItemCount, c.catalogItemCount);
    replaceIfGiven(s.enabled, c.enabled);
    replaceIfGiven(s.vodEnabled, c.vodEnabled);
    replaceIfGiven(s.color, c.color);
    replaceIfGiven(s.vastUrl, c.vastUrl);
    // The clear flags run after the replacements and so win: a new colour given together with
    // clearColor ends as no colour.
    if (c.clearEpgSourceId)
        s.epgSourceId.reset();
    if (c.clearAlternateServerUrl)
        s.alternateServerUrl.reset();
    if (c.clearColor)
        s.color.reset();
    if (c.clearVastUrl)
        s.vastUrl.reset();
    return s;
}

// Builds "type|endpoint|user", or "type|endpoint" for playlist, custom and guide sources. Two
// sources with equal keys have the same type and the same normalised endpoint, whatever their
// names or passwords.
QString IptvSource::dedupeKey() const {
    const std::optional<QString> *endpoint = &serverUrl;
    bool withUser = true;
    switch (type) {
    // The playlist address alone identifies these, so a differing username does not make a second
    // source.
    case IptvSourceType::m3u:
    case IptvSourceType::custom:
        endpoint = &playlistUrl;
        withUser = false;
        break;
    case IptvSourceType::xmltv:
        endpoint = &epgUrl;
        withUser = false;
        break;
    case IptvSourceType::xtream:
    case IptvSourceType::stalker:
    case IptvSourceType::jellyfin:
    case IptvSourceType::emby:
    case IptvSourceType::plex:
        break;
    }
    const QString normalized = normalizeSourceEndpoint(*endpoint);
    // No endpoint gives an empty key instead of a bare type, which would make all unfinished
    // sources of one type look alike.
    if (normalized.isEmpty())
        return {};
    QString key = kIptvSourceTypeNames.name(type) + QLatin1Char('|') + normalized;
    if (withUser) {
        // The separator is added even without a username, so an unset and a blank one give the
        // same key. A username " Bob " enters as "bob".
        key += QLatin1Char('|');
        if (username)
            key += username->trimmed().toLower();
    }
    return key;
}

// The order is main, alternate, then extra addresses, and a repeat keeps its earliest place. Blank
// entries are dropped, so the list can be empty.
QStringList IptvSource::serverUrlCandidates() const {
    QStringList out;
    auto add = [&](const std::optional<QString> &value) {
        const QString base = normalizeMediaServerBase(value);
        if (!base.isEmpty() && !out.contains(base))
            out.append(base);
    };
    add(serverUrl);
    add(alternateServerUrl);
    for (const QString &extra : extraServerUrls)
        add(extra);
    return out;
}

bool IptvSource::supportsCatalogSearch() const {
    if (type != IptvSourceType::custom)
        return false;
    // Trimmed and lower-cased before comparing, so " Search " counts as well.
    for (const QString &capability : catalogCapabilities) {
        if (capability.trimmed().toLower() == QLatin1String("search"))
            return true;
    }
    return false;
}

// Tells whether the source adds guide data to the merged XMLTV. A disabled source never does; for
// the others the type decides which address counts.
bool IptvSource::contributesMergedXmltv(const std::optional<QString> &resolvedEpgUrl) const {
    if (!enabled)
        return false;
    switch (type) {
    case IptvSourceType::xmltv:
        // epgEnabled and the resolved address play no part for a pure guide source.
        return notBlank(epgUrl);
    case IptvSourceType::custom:
        // A resolved address replaces epgUrl as soon as it is given, even when blank: a resolved
        // "" yields false although epgUrl is filled.
        return epgEnabled && notBlank(resolvedEpgUrl ? resolvedEpgUrl : epgUrl);
    default:
        // Only the resolved address counts here; a filled epgUrl without one gives false.
        return canAttachEpg(type) && epgEnabled && notBlank(resolvedEpgUrl);
    }
}

// Rebuilds the address from scheme, host, port, path and the remaining query parameters. User info
// and fragment are not copied, so they do not affect the comparison.
QString normalizeSourceEndpoint(const std::optional<QString> &endpoint) {
    if (!endpoint)
        return {};
    const QString trimmed = endpoint->trimmed();
    if (trimmed.isEmpty())
        return {};
    const auto uri = Uri::parse(trimmed);
    // Text without a host, such as a file path, is compared as plain lower-case text: "C:/Lists/"
    // becomes "c:/lists".
    if (!uri || uri->host().isEmpty())
        return withoutTrailingSlashes(trimmed.toLower());

    QString out = uri->scheme() + QLatin1String("://");
    // An IPv6 host needs its brackets, or its colons would run into the port: ::1 with port 8080
    // becomes [::1]:8080.
    out += uri->host().contains(QLatin1Char(':')) ? QLatin1Char('[') + uri->host() + QLatin1Char(']') : uri->host();
    if (const auto port = uri->port()) {
        // A default port is dropped so that http with :80 equals http without a port. Port 80 on
        // https stays.
        const bool isDefault = (uri->scheme() == QLatin1String("http") && *port == 80) ||
                               (uri->scheme() == QLatin1String("https") && *port == 443);
        if (!isDefault)
            out += QLatin1Char(':') + QString::number(*port);
    }
    // The path keeps its case here, unlike in the fallback above.
    out += withoutTrailingSlashes(uri->path());

    // Parameters in order of first appearance, a repeated name keeping its last value.
    QList<QPair<QString, QString>> params;
    for (auto &[name, value] : uri->queryItems()) {
        // Leaving secrets out keeps the key stable when a password changes:
        // username=a&password=b&type=c becomes username=a&type=c.
        if (name.isEmpty() || isSecretParameter(name))
            continue;
        bool replaced = false;
        for (auto &param : params) {
            // For a=1&b=2&a=3 the result is a=3&b=2. Names are compared case-sensitively, so "A"
            // and "a" stay separate.
            if (param.first == name) {
                param.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            params.append({name, value});
    }
    if (!params.isEmpty())
        out += QLatin1Char('?') + Uri::buildFormQuery(params);
    return out;
}

// Trims and removes a single final "/", and keeps case, port and query as entered. An unset or
// blank base gives an empty string, which serverUrlCandidates() skips.
QString normalizeMediaServerBase(const std::optional<QString> &base) {
    if (!base)
        return {};
    QString text = base->trimmed();
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace kivo
