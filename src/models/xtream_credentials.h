#pragma once

#include <QString>

namespace kivo {

// The play address without the Xtream account's credentials, for storing.
// Removes the query parameters "username", "password", "user", "pass" and
// "pwd" (any letter case) and the user/password path segments after the first
// "live", "movie" or "series" segment (when a third segment follows that holds
// a "."), or after "timeshift" (when a fifth one does). When something was
// removed the address is rebuilt without its fragment; otherwise, and for
// text that is not an address, the input comes back unchanged. Never fails.
QString stripXtreamCredentials(const QString &playUrl);

// Whether a lower-cased path segment is "live", "movie" or "series".
bool isXtreamStreamKeyword(const QString &lower);

} // namespace kivo
