#pragma once

#include "core/json_read.h"
#include "services/playback/playback_engine.h"

#include <QStringList>
#include <optional>

namespace kivo {

// The headers an item's play URL is opened with: for "http://" and "https://"
// URLs playbackHeaders(), otherwise the item's own headers; the DRM pseudo-header
// never goes along.
EngineHeaders headersForPlayUrl(const QString &url, const EngineHeaders &itemHeaders);
// "User-Agent: KIVO" and "Accept: */*", each replaced by the item's header of that
// name in any letter case, followed by the item's other headers.
EngineHeaders playbackHeaders(const EngineHeaders &itemHeaders);

// How the libmpv engine sends a media's headers.
struct EngineHeaderFields {
    // The first non-empty User-Agent value (name in any case), else "KIVO".
    QString userAgent;
    // "Name: value" for every other header; a name or value holding CR or LF, a
    // blank name and the DRM pseudo-header are left out.
    QStringList fields;
};
EngineHeaderFields engineHeaderFields(const EngineHeaders &headers);

// A copy of `base` with every pair of `overlay` whose trimmed name and value
// are both non-empty set over it, trimmed: a name replaces the entry of exactly
// that name in place, a user agent (name in any letter case) replaces every
// user-agent entry with one "User-Agent" at the end. A non-blank `userAgent`
// is set that way last. Neither input changes.
StringMap mergePlaybackHeaders(const StringMap &base, const StringMap &overlay,
                               const std::optional<QString> &userAgent = std::nullopt);
// The trimmed value of the first user-agent entry (name in any case) that is
// not blank; none when there is none.
std::optional<QString> userAgentFromHttpHeaders(const StringMap &headers);

} // namespace kivo
