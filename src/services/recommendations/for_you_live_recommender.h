#pragma once

#include "models/epg_program.h"
#include "models/for_you_shelf.h"
#include "models/media_item.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace kivo {

struct ContentLocale;

// The live "For you" shelves: recently watched, favourites, on now, the
// group watched most and channels of the locale's groups. Pure; no state.
class ForYouLiveRecommender {
public:
    using OnAirLookup = std::function<std::optional<EpgProgram>(const MediaItem &)>;

    // Shelves in the order "jump_back", "favorites", "on_now", "because_" +
    // group, "locale", each only when it has a channel. Apart from "on_now"
    // no channel stands on two shelves. `recents` are newest first.
    static QList<ForYouShelf> build(const QList<MediaItem> &favourites, const ContentLocale &locale,
                                    const QList<MediaItem> &localeSamples, const OnAirLookup &nowPlayingFor,
                                    int perShelf, const QList<MediaItem> &recents);
    // Recents score n - i by position, favourites 8 each; the first group
    // to reach the top score wins a tie.
    static std::optional<QString> topAffinityGroup(const QList<MediaItem> &favourites,
                                                   const QList<MediaItem> &recents);
};

} // namespace kivo
