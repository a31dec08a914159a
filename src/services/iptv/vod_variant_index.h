#pragma once

#include "models/live_channel_index.h"
#include "models/media_item.h"
#include "models/packed_row.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// Families of on-demand variants: family key to the ids of its variants
// (best first), and group key or name alias to the key of its family. Both
// keep the order in which entries were first made.
struct VodVariantMaps {
    InsertionOrderedMap<QStringList> families;
    InsertionOrderedMap<QString> canonical;

    bool isEmpty() const { return families.isEmpty() && canonical.isEmpty(); }
};

// Which on-demand titles are the same work, over packed variant rows (17
// plain values per item, cheap to hand to a worker thread).
struct VodVariantIndex {
    // Rows from this many on are grouped through a streamed worker, in slices of this size.
    static constexpr qsizetype kWorkerRows = 400;

    // Keys in this order: id, title, originalTitle, year, sourceId, tmdbId,
    // imdbId, anilistId, isSeries, origin, group, subtitle, audioLanguages,
    // subtitleLanguages, hasExtSubs, subLangs, audioTrackLangs.
    static PackedRow packRow(const MediaItem &item);
    // The same row without the entries that read as their absence does
    // (nulls, false, empty lists) and without audioTrackLangs, which the
    // grouping does not read: the readers below and buildPacked take it as
    // they take packRow's, at a third of its size for a plain film.
    static PackedRow packFamilyRow(const MediaItem &item);

    // Rows with an identity key form families of their own; name-keyed
    // groups and rows without a key join the identity family their name
    // aliases lead to without doubt. Pure; runs on any thread.
    static VodVariantMaps buildPacked(const PackedRows &rows);
    // The same off the UI loop: no rows give empty maps at once; fewer than
    // kWorkerRows rows run as one background computation; more stream
    // through a worker in slices, with 1 ms pauses. A failure of the worker
    // is raised before any result. Span "vod-variants".
    static QCoro::Task<VodVariantMaps> buildChunksInIsolate(std::vector<PackedRows> chunks);
    static QCoro::Task<VodVariantMaps> buildInIsolate(PackedRows rows);
    // buildPacked of the packed items, on the calling thread.
    static VodVariantMaps clusterItems(const std::vector<MediaItem> &items);

    // The parts of a build, over one row.
    static std::optional<QString> rowGroupKey(const PackedRow &row);
    static QStringList rowNameAliases(const PackedRow &row);
    // Higher is better; the same for every profile.
    static int rowRank(const PackedRow &row);
    // Negative when a comes first: higher rank, then display title, source id, id.
    static int compareRows(const PackedRow &a, const PackedRow &b);
};

} // namespace kivo
