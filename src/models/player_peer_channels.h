#pragma once

#include "models/media_item.h"

#include <QList>
#include <QString>
#include <optional>

namespace kivo {

// Where the player's browse panel peers come from; the panel labels the list by it.
enum class PlayerPeerSource { category, favorites, forYou };

// The channels the player's browse panel offers beside the one playing.
struct PlayerPeerChannels {
    // The group the channels share, for PlayerPeerSource::category.
    std::optional<QString> category;
    QList<MediaItem> channels;
    PlayerPeerSource source = PlayerPeerSource::forYou;
};

} // namespace kivo
