#pragma once

#include "models/media_item.h"

#include <QString>

namespace kivo {

// The item a link or file from outside the program opens as: a magnet link
// or a torrent file is a torrent, a file: or content: address a local file,
// anything else a network address. `id` becomes the item's id.
MediaItem mediaItemFromExternalUri(const QString &text, const QString &id);

// The name trimmed, without one final media extension (mp4, mkv, ts, mp3,
// torrent and the like, any case).
QString displayTitleFromFileName(const QString &name);

} // namespace kivo
