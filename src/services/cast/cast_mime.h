#pragma once

#include "services/cast/cast_protocol.h"

#include <QString>

namespace kivo {

// URL tests shared by the cast service and the stream proxy. None throws.
bool isHttpCastableUrl(const QString &url);
// Also true for text that does not parse as a URL.
bool looksLikeLoopbackUrl(const QString &url);
// The path (not the query) ends with .ts, .m2ts or .mts.
bool looksLikeMpegTsUrl(const QString &url);
bool looksLikeHlsUrl(const QString &url);
bool isPrivateLanHttpUrl(const QString &url);
// "192.168.", "10." or 172.16-31 as the text's beginning.
bool isPrivateLanHost(const QString &lowerHost);
// The lower-cased URL names a "/live/" or "/timeshift/" path.
bool looksLikeLivePathUrl(const QString &url);

// The MIME type a stream's URL suggests.
QString guessCastContentType(const QString &url);
CastCodecRisk classifyCastCodecRisk(const QString &hints, const QString &url, const QString &contentType);
// The one text the user sees for a receiver's failure.
QString friendlyCastReceiverError(const QString &text);

inline const QString kCastStandardFailureText = QStringLiteral("This content cannot be cast to this device");

} // namespace kivo
