#pragma once

#include "models/media_item.h"

#include <QList>
#include <QString>
#include <optional>

namespace kivo {

// One "For you" shelf of live channels. Ids in use: "jump_back", "favorites",
// "on_now", "because_" and a channel group name, "locale", "fav_categories";
// the screens choose the shown title by the id. No JSON form.
struct ForYouShelf {
    QString id;
    // The English title the builder gives.
    QString title;
    std::optional<QString> subtitle;
    QList<MediaItem> items;
};

} // namespace kivo
