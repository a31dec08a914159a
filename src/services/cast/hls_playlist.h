#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace kivo {

// "fmp4" when the playlist uses fragmented MP4 segments, else "ts".
QString inspectHlsPlaylist(const QString &text);
// Every URI line and quoted URI attribute resolved against `base` and passed
// through `mapper`; line ends become LF.
QString rewriteHlsPlaylist(const QString &text, const QUrl &base, const std::function<QString(const QString &)> &mapper);
// A one-entry playlist around a raw MPEG-TS stream.
QString wrapMpegTsAsHlsPlaylist(bool live, const QString &url);
// The first bytes begin with "#EXTM3U".
bool startsWithExtM3u(const QByteArray &bytes);
bool isHlsBody(const QByteArray &bytes, const QString &contentType, const QString &url);
// Whether a proxied response may be a playlist to rewrite.
bool maybeHlsPlaylist(const QString &url, const QString &contentType);

} // namespace kivo
