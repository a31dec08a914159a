#pragma once

#include "core/json.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace kivo {

// The content types of the home screen, in their stored order.
enum class HomeContentType { live, movies, series };

struct HomeTypeAffinity {
    static QString name(HomeContentType type);
    // Completes the list (repeats dropped, missing types appended in
    // declaration order) and gives the names. Never fails.
    static QStringList encodeOrder(const QList<HomeContentType> &order);
    // The three types in stored order, only when the array names each exactly
    // once after unknown names and repeats are dropped. Never fails.
    static std::optional<QList<HomeContentType>> parseOrder(const Json &value);
};

} // namespace kivo
