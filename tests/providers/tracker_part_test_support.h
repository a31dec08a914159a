/*
 * Builds status entries and reduces result lists to string lists that a test can compare in one
 * step. titlesOf sorts, so order is ignored there; idsOf keeps the order, so a wrong order fails
 * the comparison.
 */
#pragma once

#include "models/media_item.h"
#include "models/tracker_status.h"

#include <QStringList>
#include <vector>

namespace kivo::test::tracker_parts {

inline TrackerStatusEntry statusOf(const QString &source, const QString &title) {
    TrackerStatusEntry e;
    e.source = source;
    e.title = title;
    e.status = TrackerStatusKind::dropped;
    return e;
}

// The titles of one source's statuses, sorted.
inline QStringList titlesOf(const std::vector<TrackerStatusEntry> &entries, const QString &source) {
    QStringList out;
    for (const TrackerStatusEntry &e : entries)
        if (e.source == source)
            out << e.title;
    out.sort();
    return out;
}

inline QStringList idsOf(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out << m.id;
    return out;
}

} // namespace kivo::test::tracker_parts
