#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace kivo {

struct EngineTracks;

// True when the address's path ends in an audio file extension, or its host names a radio.
bool looksLikeAudioOnlyUrl(QStringView url);
// True for a group of radio or music channels ("Radio", "Audio only", "Music").
bool looksLikeRadioGroup(const std::optional<QString> &group);

// What the engine reports of the playing media says audio only: no picture size and
// no sized video track, but an audio track (or, for a live stream, no size at all).
bool demuxerLooksAudioOnly(int width, int height, const EngineTracks &tracks, bool live);

// Tests on a probed HTTP response. Header names count in any letter case (a later
// name that differs only in case replaces an earlier one); values are as sent.
using ResponseHeaderList = QList<QPair<QString, QString>>;

// The trimmed "icy-name" header; none when missing or blank.
std::optional<QString> icyNameFromHeaders(const ResponseHeaderList &headers);
// An ID3 tag or an MPEG audio frame sync within the first 64 bytes.
bool bytesLookLikeMpegAudio(const QByteArray &bytes);
// An endless audio stream: any "icy-" header, or audio content (by type or bytes)
// with no known positive total length.
bool looksLikeInfiniteAudioStream(const QByteArray &firstBytes, std::optional<std::int64_t> totalLength,
                                  const ResponseHeaderList &headers);
// The full size of the resource: the total of "content-range", else (unless the
// status is 206) a positive "content-length"; none when unknown.
std::optional<std::int64_t> fullContentLength(const ResponseHeaderList &headers, int status);

} // namespace kivo
