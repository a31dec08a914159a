#pragma once

#include "models/media_item.h"
#include "widgets/ui_context.h"

#include <qcoro/qcorotask.h>

namespace kivo {

namespace ItemRoutes {
inline const QString kPlayer = QStringLiteral("/player");
inline const QString kTvWatch = QStringLiteral("/tv/watch");
inline const QString kSeries = QStringLiteral("/series");
inline const QString kTitle = QStringLiteral("/title");
inline const QString kDownloads = QStringLiteral("/downloads");
} // namespace ItemRoutes

// Asks for a quality when the profile wants to be asked, then plays the
// channel: in the TV shell in the playback session with "/tv/watch" shown,
// elsewhere on "/player" (a minimised player comes back first).
QCoro::Task<> openLivePlayback(UiContext context, MediaItem channel);

// Plays an item: a series its episode to resume (else opens the series), a
// live channel through openLivePlayback, anything else on "/player".
void playMediaItem(const UiContext &context, const MediaItem &item);
// Opens an item's page, or plays what has none.
void openMediaItem(const UiContext &context, const MediaItem &item);
// A Continue-watching entry: a series opens, an episode opens its series,
// anything else plays.
void openContinueWatchingItem(const UiContext &context, const MediaItem &item);
// The series of an episode, else the episode's own page.
void openSeriesForEpisode(const UiContext &context, const MediaItem &item);

} // namespace kivo
