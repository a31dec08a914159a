#pragma once

#include "models/media_item.h"
#include "models/packed_row.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// Column names of the live_channels table, in table order (shared constants,
// so rows built from them share their key text).
struct LiveColumns {
    static const QString id;
    static const QString sourceId;
    static const QString title;
    static const QString playUrl;
    static const QString origin;
    static const QString thumbnailUrl;
    static const QString groupName;
    static const QString channelId;
    static const QString channelName;
    static const QString streamId;
    static const QString epgChannelId;
    static const QString serverItemId;
    static const QString catchupDays;
    static const QString httpHeadersJson;
    static const QString isAdult;
    // The fifteen columns in table order.
    static const QStringList &all();
    static bool isColumn(QStringView name);
};

// The live_channels row of a live item: the fifteen columns in table order;
// source_id is empty text without a source, http_headers_json is compact JSON
// object text or null for no headers, is_adult is 1 or 0.
PackedRow packLiveChannelRow(const MediaItem &item);
// packLiveChannelRow for every item, yielding to the UI loop ("live-pack-rows").
QCoro::Task<PackedRows> packLiveChannelRowsYielding(std::vector<MediaItem> items);
// The row itself when all its keys are live_channels columns; otherwise only
// those columns it has, in column order.
PackedRow sanitizeLiveChannelRow(const PackedRow &row);

} // namespace kivo
