#pragma once

#include "models/media_item.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// Helpers the tracker shelves share.
namespace tracker_shelf {

using ItemList = std::shared_ptr<const std::vector<MediaItem>>;

// Resolvers yield after this many kept items, relinks after this many walked.
inline constexpr int kResolveYieldEvery = 12;
inline constexpr int kRelinkYieldEvery = 16;

// One turn of the UI loop.
QCoro::Task<> yieldOnce();

// The tags without `tag`, then one `tag`.
QStringList withTagLast(QStringList tags, const QString &tag);
// Without any of `drop`, then one `tag`.
QStringList withTagLast(QStringList tags, const QStringList &drop, const QString &tag);

// Lower case, every run of white space one "-".
QString slugOfTitle(const QString &title);

// No play address (after trimming).
bool hasNoPlayAddress(const MediaItem &item);

// Items with a last-watched time first, newest first; then by title in
// code-unit order. Stable.
void sortShelf(std::vector<MediaItem> &items);

template <typename T> std::optional<T> firstOf(const std::optional<T> &a, const std::optional<T> &b) {
    return a ? a : b;
}

} // namespace tracker_shelf
} // namespace kivo
