/*
 * Builds catalogue rows for the VOD database tests. A media item is made first and then packed
 * with VodRows::pack, and the batch helper repeats this for a running index.
 */
#pragma once

#include "models/media_item.h"
#include "models/packed_row.h"
#include "services/database/vod_catalog_rows.h"

#include <QString>

namespace kivo::test {

// A film (or series) of a source as an ingest would hand it over.
inline MediaItem vodItem(const QString &id, const QString &sourceId, const QString &title, const QString &group = {},
                         MediaKind kind = MediaKind::vod) {
    MediaItem item(id, title, QStringLiteral("http://h/movie/") + id + QStringLiteral(".mkv"), kind,
                   MediaOrigin::iptvM3u);
    // An empty source or group is skipped, so the field keeps what the constructor gave it.
    if (!sourceId.isEmpty())
        item.sourceId = sourceId;
    if (!group.isEmpty())
        item.group = group;
    return item;
}

inline PackedRow vodRow(const QString &id, const QString &sourceId, const QString &title, const QString &group = {}) {
    return VodRows::pack(vodItem(id, sourceId, title, group));
}

// `n` films "<prefix>0".. of a source over four groups.
inline PackedRows manyVodRows(int n, const QString &sourceId, const QString &prefix = QStringLiteral("m"),
                              const QString &titlePrefix = QStringLiteral("Film")) {
    PackedRows rows;
    rows.reserve(static_cast<size_t>(n));
    // With n = 10 and prefix "a" the ids run from a0 to a9 and the titles from "Film 0" to "Film
    // 9"; rows 0, 4 and 8 share "Group 0".
    for (int i = 0; i < n; ++i)
        rows.push_back(vodRow(prefix + QString::number(i), sourceId, titlePrefix + QStringLiteral(" %1").arg(i),
                              QStringLiteral("Group %1").arg(i % 4)));
    return rows;
}

} // namespace kivo::test
