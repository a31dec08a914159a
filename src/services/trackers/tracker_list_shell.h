#pragma once

#include <QString>

namespace kivo {

struct MediaItem;

// A placeholder of a tracker or watchlist entry: no play address, and a
// tracker shelf tag or id prefix. A Plex watchlist entry that has the Plex
// origin, a server item id and a source id is a real server item instead.
bool isTrackerListShell(const MediaItem &item);
// No play address, not marked for SIMKL's plan, Trakt's or Plex's watchlist,
// and the tag "simkl-watching" or an id starting "simkl:".
bool isSimklWatchingShell(const MediaItem &item);
// No play address, and the tag "simkl-plantowatch" or an id starting "simkl-plan:".
bool isSimklPlanShell(const MediaItem &item);

// The service a tracker shell comes from: "SIMKL", "Trakt", "Plex",
// "Letterboxd", "Serializd", "BetaSeries", else "Watchlist".
QString trackerShellSourceLabel(const MediaItem &item);

// A SIMKL watching entry in progress: a subtitle with an episode count
// ("3/10 eps", any case and spacing), or the tag "simkl-watching" on a series
// watched above 2 % and below 99 %.
bool looksLikeSimklEpisodeProgress(const MediaItem &item);

} // namespace kivo
