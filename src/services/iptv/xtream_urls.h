#pragma once

#include "models/xtream_credentials.h"

#include <QString>
#include <optional>

namespace kivo {

struct IptvSource;

// A stored (credential-free) play address: base without trailing "/", "/",
// kind ("live", "movie"), "/", stream id, "." and the extension without dots.
QString xtreamStoredStreamUrl(const QString &base, const QString &extension, const QString &kind,
                              const QString &streamId);

// The address with the source's username and password put back: as the query
// keys "username" and "password" for the timeshift.php, player_api.php and
// xmltv.php endpoints, else as the two path segments after the first "live",
// "movie", "series" or "timeshift" segment (inserted into a stored address,
// overwritten in one that already carries credentials), each percent-encoded.
// Credentials go only to an address on the host and port of the source's
// server or alternate server address; any other address, text that is not an
// address, and a source without credentials give the input unchanged. A path
// address is rebuilt without its fragment.
QString injectXtreamCredentials(const QString &url, const IptvSource &source);

// Whether the address has one of the Xtream forms: a timeshift.php,
// player_api.php or xmltv.php endpoint, or a "live", "movie", "series" or
// "timeshift" path segment. Credentials are not required.
bool isXtreamStreamUrl(const QString &url);

// Where a panel was found in a pasted address.
enum class XtreamUrlShape { playerApi, playlistExport, streamPath, credentialsQuery };

struct DetectedXtreamUrl {
    // Scheme, host, port when named, and a path prefix; no trailing "/".
    QString baseUrl;
    XtreamUrlShape shape = XtreamUrlShape::playerApi;
    std::optional<QString> username;
    std::optional<QString> password;

    bool hasCredentials() const {
        return username && !username->isEmpty() && password && !password->isEmpty();
    }
};

// An Xtream panel in a pasted http(s) address: a player_api.php or
// panel_api.php endpoint, a get.php or playlist.php export with credentials,
// a live/movie/series stream path with credentials, or a panel root or
// portal page with credentials in its query. Nothing for anything else.
std::optional<DetectedXtreamUrl> tryDetectXtreamUrl(const QString &text);

} // namespace kivo
