#include "services/trackers/tracker_shelf.h"

#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace kivo::tracker_shelf {

QCoro::Task<> yieldOnce() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QStringList withTagLast(QStringList tags, const QString &tag) {
    tags.removeAll(tag);
    tags.append(tag);
    return tags;
}

QStringList withTagLast(QStringList tags, const QStringList &drop, const QString &tag) {
    for (const QString &d : drop)
        tags.removeAll(d);
    return withTagLast(std::move(tags), tag);
}

QString slugOfTitle(const QString &title) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return title.toLower().replace(blanks, QStringLiteral("-"));
}

bool hasNoPlayAddress(const MediaItem &item) {
    return item.playUrl.trimmed().isEmpty();
}

void sortShelf(std::vector<MediaItem> &items) {
    std::stable_sort(items.begin(), items.end(), [](const MediaItem &a, const MediaItem &b) {
        if (a.lastWatchedAt && b.lastWatchedAt)
            return *a.lastWatchedAt > *b.lastWatchedAt;
        if (a.lastWatchedAt || b.lastWatchedAt)
            return a.lastWatchedAt.has_value();
        return a.title < b.title;
    });
}

} // namespace kivo::tracker_shelf
