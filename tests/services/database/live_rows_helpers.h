/*
 * Builds live-channel test data: a single item, the packed row made from it, or a numbered run of
 * such rows. The helpers stack on one another, so each row passes through the same packing call
 * and callers choose only the fields that matter to them.
 */
#pragma once

#include "models/media_item.h"
#include "models/packed_row.h"
#include "services/iptv/live_channel_rows.h"

#include <QString>

namespace kivo::test {

// A live channel of a source as the playlist ingest would pack it.
inline MediaItem liveItem(const QString &id, const QString &sourceId, const QString &title,
                          const QString &group = {}, const QString &streamId = {}) {
    MediaItem item(id, title, QStringLiteral("http://h/") + id + QStringLiteral(".ts"), MediaKind::live,
                   MediaOrigin::iptvM3u);
    // An empty argument leaves its field as the constructor set it instead of storing an empty
    // string.
    if (!sourceId.isEmpty())
        item.sourceId = sourceId;
    if (!group.isEmpty())
        item.group = group;
    if (!streamId.isEmpty())
        item.streamId = streamId;
    return item;
}

inline PackedRow liveRow(const QString &id, const QString &sourceId, const QString &title,
                         const QString &group = {}, const QString &streamId = {}) {
    return packLiveChannelRow(liveItem(id, sourceId, title, group, streamId));
}

// `n` distinct channels "<prefix>0".. of a source, spread over four groups.
inline PackedRows manyRows(int n, const QString &sourceId, const QString &prefix = QStringLiteral("ch")) {
    PackedRows rows;
    // `n` must not be negative, as the cast would turn it into a huge reservation.
    rows.reserve(static_cast<size_t>(n));
    // Row 5 with the default prefix is "ch5", titled "Channel 5 SD" because 5 % 3 is 2, in "Group
    // 1" with stream id "1005".
    for (int i = 0; i < n; ++i)
        rows.push_back(liveRow(prefix + QString::number(i), sourceId,
                               QStringLiteral("Channel %1 %2")
                                   .arg(i)
                                   .arg(i % 3 == 0 ? QStringLiteral("HD") : QStringLiteral("SD")),
                               QStringLiteral("Group %1").arg(i % 4), QString::number(1000 + i)));
    return rows;
}

} // namespace kivo::test
