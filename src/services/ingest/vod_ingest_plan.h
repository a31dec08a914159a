#pragma once

#include "models/live_channel_index.h"
#include "models/media_item.h"
#include "models/packed_row.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace kivo {

// What one sync stores of its on-demand entries: one vod_items row per film,
// series or episode (input order), and the families and canonical map of
// the films and series among them. Built once; a plain value that may be
// built on a worker thread.
struct VodIngestPlan {
    PackedRows rows;
    // Family key to the ids of its variants, best first.
    InsertionOrderedMap<QStringList> families;
    // Group key or name alias to family key.
    InsertionOrderedMap<QString> canonical;

    qsizetype vodCount() const { return static_cast<qsizetype>(rows.size()); }
    static const VodIngestPlan &empty();
};

// A VodIngestPlan built one item at a time, so the items need not be held.
class VodIngestPlanBuilder {
public:
    explicit VodIngestPlanBuilder(std::optional<QString> fallbackSourceId)
        : m_fallbackSourceId(std::move(fallbackSourceId)) {}
    // Films, series and episodes give a row; other kinds nothing.
    void add(const MediaItem &item);
    // Only what the families need of the item; the plan gets no row for it.
    void addFamilyMember(const MediaItem &item);
    void reserve(size_t rows) { m_rows.reserve(rows); }
    // Takes the rows of a builder of the items that follow this one's.
    void append(VodIngestPlanBuilder &&later);
    VodIngestPlan finish();

private:
    std::optional<QString> m_fallbackSourceId;
    PackedRows m_rows;
    PackedRows m_variants;
};

// Films, series and episodes give rows; films (no season, episode or series
// id) and series also join the families. Everything on the calling thread.
VodIngestPlan buildVodIngestPlan(const std::vector<MediaItem> &items,
                                 const std::optional<QString> &fallbackSourceId);
// The same on the UI loop: rows packed in yielding slices ("vod-plan-pack"),
// the grouping on a worker.
QCoro::Task<VodIngestPlan> buildVodIngestPlanYielding(std::vector<MediaItem> items,
                                                      std::optional<QString> fallbackSourceId);
// The plan of rows packed elsewhere, grouped off the UI loop from their packed variant rows.
QCoro::Task<VodIngestPlan> vodIngestPlanFromVariantRowChunksInIsolate(PackedRows rows,
                                                                      std::vector<PackedRows> chunks);
// The items that are neither films nor series (in order), and the plan of the others.
std::pair<std::vector<MediaItem>, VodIngestPlan> splitAndPackVodItems(const std::vector<MediaItem> &items,
                                                                      const std::optional<QString> &fallbackSourceId);
// The same split with the plan of buildVodIngestPlanYielding, packed and
// grouped on workers; the items are freed there too.
QCoro::Task<std::pair<std::vector<MediaItem>, VodIngestPlan>>
splitAndPackVodItemsOffUi(std::vector<MediaItem> items, std::optional<QString> fallbackSourceId);
// Gives the trimmed name to every row whose group_name is missing or blank;
// nothing for a blank name.
void stampEmptyVodGroupNames(PackedRows &rows, const QString &name);

} // namespace kivo
