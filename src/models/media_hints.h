#pragma once

#include <QLatin1String>
#include <QStringList>
#include <QStringView>

namespace kivo {

// Tag that marks an item without video.
inline constexpr QLatin1String kAudioOnlyTag("audio-only");

// Pseudo-header of MediaItem::httpHeaders naming the stream's DRM scheme. The
// player reads it (key compared without regard to case) and never sends it.
inline constexpr QLatin1String kDrmPseudoHeader("X-Kivo-Drm");

// True when some tag, trimmed and lower-cased, is "audio-only".
bool mediaTagsIndicateAudioOnly(const QStringList &tags);
// The tags with "audio-only" added, unless they already mark audio only.
QStringList withAudioOnlyTag(QStringList tags);

// True when a header name is the DRM pseudo-header, in any letter case.
inline bool isDrmPseudoHeader(QStringView name) {
    return name.compare(kDrmPseudoHeader, Qt::CaseInsensitive) == 0;
}

} // namespace kivo
