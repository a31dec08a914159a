#pragma once

#include "models/live_channel_index.h"
#include "models/media_item.h"
#include "models/packed_row.h"
#include "services/iptv/live_channel_rows.h"

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// Guide channel id to the display name the source's guide gives it.
using GuideDisplayNames = QHash<QString, QString>;

// What the index builder is given: the caller's fingerprint of the channel
// set, guide names and one index row per channel (keys "id", "title",
// "group", "sourceId", "streamId", "epgChannelId", "channelName",
// "catchupDays").
struct LiveIndexPayload {
    QString fingerprint;
    GuideDisplayNames epgNames;
    PackedRows channels;
};

// Quality families of live channels: which channels form a family (the
// ChannelQuality key, with the guide's display name of the channel), the
// members best first, one listed id per family (its best member) or lone
// channel in order of first appearance, and the listed ids per trimmed group.
LiveChannelIndex buildLiveChannelIndex(const std::vector<MediaItem> &items, const GuideDisplayNames &epgNames,
                                       const QString &fingerprint);
// The index of the payload's rows; rows with an empty id are skipped, a
// missing title reads as the id.
LiveChannelIndex buildLiveChannelIndexFromIsolatePayload(const LiveIndexPayload &payload);
// The same families straight from live_channels rows (the columns the
// payload rows are made of), by position instead of by id. A channel is a
// row with an id, numbered in row order.
struct LiveChannelFamilies {
    // Per channel: its row.
    std::vector<qsizetype> rowOf;
    // Per channel: the last channel with the same id (the one a lookup by id
    // finds).
    std::vector<qsizetype> lastOfId;
    // Per last channel of an id: the family of the last channel with that
    // id that has one, else -1.
    std::vector<qsizetype> familyOfId;
    // Per last channel of an id: the variant count of its last listing.
    std::vector<qint64> countOfId;
    // Per family (in order of first appearance): key and channels best first.
    std::vector<QString> familyKeys;
    std::vector<std::vector<qsizetype>> members;
    // The listed channels in listing order (the index's allIds).
    std::vector<qsizetype> listed;
    // Per row: ChannelQuality::baseTitle of its title (empty without id).
    std::vector<QString> titleBases;
};
LiveChannelFamilies liveChannelFamiliesOfRows(const LiveChannelRows &rows, const GuideDisplayNames &epgNames);
// The same off the UI loop (inside the watchdog span "live-index"); no rows
// give an empty index with the fingerprint at once.
QCoro::Task<LiveChannelIndex> buildLiveChannelIndexInIsolate(GuideDisplayNames epgNames, QString fingerprint,
                                                             PackedRows rows);

// Identifies what an index is built from: "0" without channels, else the
// channel count, the number of guide names and a digest over every field of
// every channel that the index reads and the guide name each one gets.
QString liveChannelsIndexFingerprint(const std::vector<MediaItem> &channels, const GuideDisplayNames &epgNames);

// The live item an index row stands for.
MediaItem liveItemFromIndexRow(const PackedRow &row);

} // namespace kivo
