#pragma once

#include "services/playback/playback_engine.h"

#include <QStringList>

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

} // namespace kivo
