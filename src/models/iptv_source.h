#pragma once

#include "core/date_time.h"
#include "core/enum_names.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace kivo {

// Declaration order matters: code tests ranges of it.
enum class IptvSourceType { m3u, xtream, stalker, custom, jellyfin, emby, plex, xmltv };
inline constexpr EnumNames<IptvSourceType, 8> kIptvSourceTypeNames{
    "IptvSourceType", {"m3u", "xtream", "stalker", "custom", "jellyfin", "emby", "plex", "xmltv"}};

// Type tests. m3u, xtream, stalker and the media servers can carry a guide.
bool canAttachEpg(IptvSourceType type);
// Every type but xmltv.
bool supportsLive(IptvSourceType type);
// jellyfin, emby, plex.
bool isMediaServer(IptvSourceType type);

struct IptvSourceChanges;

// One configured content source of a profile. toJson carries the password and
// the Plex account token in clear text (for the sync worker's job message);
// whoever persists or exports it must remove "password" and "plexAccountToken".
struct IptvSource {
    QString id;
    QString name;
    IptvSourceType type = IptvSourceType::m3u;
    DateTime createdAt;
    // Playlist address or file (m3u), catalogue address (custom).
    std::optional<QString> playlistUrl;
    // Guide address or file; may hold several separated by commas.
    std::optional<QString> epgUrl;
    // Id of an attached XMLTV source of the same profile.
    std::optional<QString> epgSourceId;
    bool epgEnabled = true;
    std::optional<QString> serverUrl;
    std::optional<QString> alternateServerUrl;
    QStringList extraServerUrls;
    // Account user, or a Stalker device's MAC address.
    std::optional<QString> username;
    // Password, Plex server token or catalogue access token.
    std::optional<QString> password;
    std::optional<QString> plexAccountToken;
    std::optional<DateTime> lastSyncedAt;
    std::optional<DateTime> lastVodSyncedAt;
    std::int64_t channelCount = 0;
    std::int64_t vodCount = 0;
    std::int64_t catalogVersion = 1;
    QStringList catalogCapabilities;
    std::optional<std::int64_t> catalogItemCount;
    bool enabled = true;
    bool vodEnabled = true;
    // "#RRGGBB".
    std::optional<QString> color;
    std::optional<QString> vastUrl;

    IptvSource() = default;
    IptvSource(QString id, QString name, IptvSourceType type, DateTime createdAt)
        : id(std::move(id)), name(std::move(name)), type(type), createdAt(createdAt) {}

    // Nothing when "type" is absent, null or names no type. Any other bad
    // input (missing "id", "name" or "createdAt", an unparsable "createdAt",
    // a value of the wrong JSON kind) throws DecodeError.
    static std::optional<IptvSource> tryFromJson(const Json &json);
    // As tryFromJson, but an unknown type throws DecodeError
    // "Unknown IPTV source type: <type>" ("null" when missing).
    static IptvSource fromJson(const Json &json);
    // 23 keys; "extraServerUrls" only when not empty, "plexAccountToken" only
    // when set and not empty.
    Json toJson() const;

    // type, playlistUrl and epgEnabled are always carried over.
    IptvSource copyWith(const IptvSourceChanges &changes) const;

    // Identity of the endpoint an added or imported source replaces; empty
    // (never matching) when the endpoint is blank.
    QString dedupeKey() const;
    // normalizeMediaServerBase of serverUrl, alternateServerUrl and the extra
    // addresses, empty results and repeats left out.
    QStringList serverUrlCandidates() const;
    bool supportsCatalogSearch() const;
    // Whether the source's guide goes into the merged XMLTV guide, given the
    // guide address the caller resolved for it.
    bool contributesMergedXmltv(const std::optional<QString> &resolvedEpgUrl) const;
};

struct IptvSourceChanges {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<DateTime> createdAt;
    std::optional<QString> epgUrl;
    std::optional<QString> serverUrl;
    std::optional<QString> alternateServerUrl;
    std::optional<QStringList> extraServerUrls;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> plexAccountToken;
    std::optional<DateTime> lastSyncedAt;
    std::optional<DateTime> lastVodSyncedAt;
    std::optional<std::int64_t> channelCount;
    std::optional<std::int64_t> vodCount;
    std::optional<std::int64_t> catalogVersion;
    std::optional<QStringList> catalogCapabilities;
    std::optional<std::int64_t> catalogItemCount;
    std::optional<bool> enabled;
    std::optional<bool> vodEnabled;
    std::optional<QString> color;
    std::optional<QString> vastUrl;
    // A set flag empties its field whatever value is given beside it.
    bool clearEpgSourceId = false;
    bool clearAlternateServerUrl = false;
    bool clearColor = false;
    bool clearVastUrl = false;
};

// Comparable form of a source address: scheme and host lower-cased, default
// http/https ports, user information, fragment and trailing slashes dropped,
// credential parameters (password, pass, pwd, token, access_token, auth)
// removed and the rest re-encoded in order of first appearance. Text that is
// not an address with a host is lower-cased with trailing slashes removed.
// Blank or no input gives the empty text.
QString normalizeSourceEndpoint(const std::optional<QString> &endpoint);
// Trimmed, with one trailing "/" removed; blank or no input gives the empty text.
QString normalizeMediaServerBase(const std::optional<QString> &base);

} // namespace kivo
