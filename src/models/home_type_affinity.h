#pragma once

#include "core/json.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace kivo {

struct MediaItem;

// The content types of the home screen, in their stored order.
enum class HomeContentType { live, movies, series };

// The order of the home screen's live, film and series blocks. Pure.
struct HomeTypeAffinity {
    static QString name(HomeContentType type);
    // Live and catch-up are live; series and episodes series; the rest movies.
    static HomeContentType classify(const MediaItem &item);
    // The blocks ordered by the first 80 history items (newest first); the
    // sanitised stored order, else the declaration order, without history.
    static QList<HomeContentType> rank(const QList<MediaItem> &history,
                                       const std::optional<QList<HomeContentType>> &storedOrder);
    // Repeats dropped, missing types appended in declaration order.
    static QList<HomeContentType> sanitizeOrder(const QList<HomeContentType> &order);
    // The names of the sanitised order. Never fails.
    static QStringList encodeOrder(const QList<HomeContentType> &order);
    // The three types in stored order, only when the array names each exactly
    // once after unknown names and repeats are dropped. Never fails.
    static std::optional<QList<HomeContentType>> parseOrder(const Json &value);
    // The first type that is not live; movies when none.
    static HomeContentType firstVodType(const QList<HomeContentType> &order);
    // The earliest reveal phase (0, 1 or 2) at which the type's block may show.
    static int minRevealPhase(HomeContentType type, const QList<HomeContentType> &order);
};

} // namespace kivo
