/*
 * Turns media items into a plan: packed rows for films and series, plus the family and canonical
 * maps grouped from a second, smaller set of variant rows. Episodes get a row but no variant row,
 * so they never shape the families. The builder collects both sets and groups them on the calling
 * thread in finish(), while the coroutines pack in slices or on a worker and then share one
 * chunked grouping step. Items of other kinds are skipped, or handed back by the splitting
 * functions.
 */
#include "services/ingest/vod_ingest_plan.h"

#include "compat/kivo_compute.h"
#include "compat/ui_yield.h"
#include "services/database/vod_catalog_rows.h"
#include "services/iptv/vod_variant_index.h"

#include <iterator>
#include <utility>

namespace kivo {
namespace {

bool isFilmOrSeries(const MediaItem &item) { return item.kind == MediaKind::vod || item.kind == MediaKind::series; }

// A series always, a film when it is no episode.
bool takesPartInFamilies(const MediaItem &item) {
    // Tested first, because a series that carries a series id or a season number would be turned
    // away by the checks below.
    if (item.kind == MediaKind::series)
        return true;
    if (item.seasonNumber || item.episodeNumber)
        return false;
    // A series id of blanks only counts as none, so a film with the id "  " still joins a family,
    // while one with "42" is taken for an episode.
    return !item.seriesId || item.seriesId->trimmed().isEmpty();
}

VodIngestPlan planOf(PackedRows rows, VodVariantMaps maps) {
    VodIngestPlan plan;
    plan.rows = std::move(rows);
    plan.families = std::move(maps.families);
    plan.canonical = std::move(maps.canonical);
    return plan;
}

} // namespace

// Built on the first call and shared from then on, so callers that hand out a plan of their own
// copy it first.
const VodIngestPlan &VodIngestPlan::empty() {
    static const VodIngestPlan plan;
    return plan;
}

void VodIngestPlanBuilder::add(const MediaItem &item) {
    if (!isFilmOrSeries(item))
        return;
    m_rows.push_back(VodRows::pack(item, m_fallbackSourceId));
    if (takesPartInFamilies(item))
        m_variants.push_back(VodVariantIndex::packFamilyRow(item));
}

// Adds to the grouping only: the maps from finish() can then cover a title whose row is not among
// the plan's rows.
void VodIngestPlanBuilder::addFamilyMember(const MediaItem &item) {
    if (isFilmOrSeries(item) && takesPartInFamilies(item))
        m_variants.push_back(VodVariantIndex::packFamilyRow(item));
}

// Keeps order: 2 rows appended to 3 end up at positions 3 and 4. Builders of consecutive parts
// must therefore be appended in the order of their parts.
void VodIngestPlanBuilder::append(VodIngestPlanBuilder &&later) {
    for (auto [to, from] : {std::pair{&m_rows, &later.m_rows}, std::pair{&m_variants, &later.m_variants}}) {
        // An empty target takes over the whole buffer instead of moving row by row.
        if (to->empty()) {
            *to = std::move(*from);
        } else {
            to->insert(to->end(), std::make_move_iterator(from->begin()), std::make_move_iterator(from->end()));
            // Swapping with a temporary gives the memory back at once, where clear() would keep
            // the capacity.
            PackedRows().swap(*from);
        }
    }
}

// Moves the rows out of the builder, so it is called once, after the last add or append.
VodIngestPlan VodIngestPlanBuilder::finish() {
    PackedRows variants = std::move(m_variants);
    // With episodes only there is nothing to group: the rows are kept and both maps stay empty.
    if (variants.empty())
        return planOf(std::move(m_rows), {});
    VodVariantMaps maps = VodVariantIndex::buildPacked(variants);
    PackedRows().swap(variants);
    return planOf(std::move(m_rows), std::move(maps));
}

VodIngestPlan buildVodIngestPlan(const std::vector<MediaItem> &items,
                                 const std::optional<QString> &fallbackSourceId) {
    VodIngestPlanBuilder builder(fallbackSourceId);
    for (const MediaItem &item : items)
        builder.add(item);
    return builder.finish();
}

// The items are taken by value because the loop suspends between them, and a reference to the
// caller's list might not outlive that.
QCoro::Task<VodIngestPlan> buildVodIngestPlanYielding(std::vector<MediaItem> items,
                                                      std::optional<QString> fallbackSourceId) {
    if (items.empty()) {
        VodIngestPlan plan = VodIngestPlan::empty();
        co_return plan;
    }
    PackedRows rows;
    PackedRows variants;
    Stopwatch slice;
    const QString label = QStringLiteral("vod-plan-pack");
    qsizetype n = 0;
    for (const MediaItem &item : items) {
        if (!isFilmOrSeries(item))
            continue;
        rows.push_back(VodRows::pack(item, fallbackSourceId));
        if (takesPartInFamilies(item))
            variants.push_back(VodVariantIndex::packRow(item));
        co_await yieldUiSlice(slice, n++, kUiSliceCheckMask, label);
    }
    // Filled with push_back, since an initializer list would copy the rows.
    std::vector<PackedRows> chunks;
    chunks.push_back(std::move(variants));
    QCoro::Task<VodIngestPlan> grouping = vodIngestPlanFromVariantRowChunksInIsolate(std::move(rows), std::move(chunks));
    co_return co_await grouping;
}

// The rows wait in this coroutine while only the variant chunks go to the grouping; if that
// throws, no plan is returned.
QCoro::Task<VodIngestPlan> vodIngestPlanFromVariantRowChunksInIsolate(PackedRows rows,
                                                                      std::vector<PackedRows> chunks) {
    QCoro::Task<VodVariantMaps> building = VodVariantIndex::buildChunksInIsolate(std::move(chunks));
    VodVariantMaps maps = co_await building;
    co_return planOf(std::move(rows), std::move(maps));
}

std::pair<std::vector<MediaItem>, VodIngestPlan> splitAndPackVodItems(const std::vector<MediaItem> &items,
                                                                      const std::optional<QString> &fallbackSourceId) {
    std::vector<MediaItem> others;
    std::vector<MediaItem> vod;
    for (const MediaItem &item : items)
        (isFilmOrSeries(item) ? vod : others).push_back(item);
    return {std::move(others), buildVodIngestPlan(vod, fallbackSourceId)};
}

QCoro::Task<std::pair<std::vector<MediaItem>, VodIngestPlan>>
splitAndPackVodItemsOffUi(std::vector<MediaItem> items, std::optional<QString> fallbackSourceId) {
    struct Packed {
        std::vector<MediaItem> others;
        bool anyFilm = false;
        PackedRows rows;
        PackedRows variants;
    };
    // Mutable, as moving the items out of the capture changes the closure.
    auto packing = [items = std::move(items), fallbackSourceId = std::move(fallbackSourceId)]() mutable {
        // Taken out of the capture so the films are freed on the worker.
        std::vector<MediaItem> held = std::move(items);
        Packed out;
        for (MediaItem &item : held) {
            if (!isFilmOrSeries(item)) {
                out.others.push_back(std::move(item));
                continue;
            }
            // Set for a series too; it tells a list with nothing on demand from one with rows but
            // no variants.
            out.anyFilm = true;
            out.rows.push_back(VodRows::pack(item, fallbackSourceId));
            if (takesPartInFamilies(item))
                out.variants.push_back(VodVariantIndex::packRow(item));
        }
        return out;
    };
    QCoro::Task<Packed> packed = kivoCompute(std::move(packing), QStringLiteral("vod-plan-pack"));
    Packed made = co_await packed;
    if (!made.anyFilm) {
        VodIngestPlan plan = VodIngestPlan::empty();
        co_return std::make_pair(std::move(made.others), std::move(plan));
    }
    std::vector<PackedRows> chunks;
    chunks.push_back(std::move(made.variants));
    QCoro::Task<VodIngestPlan> grouping =
        vodIngestPlanFromVariantRowChunksInIsolate(std::move(made.rows), std::move(chunks));
    VodIngestPlan plan = co_await grouping;
    co_return std::make_pair(std::move(made.others), std::move(plan));
}

// With the name " Films ", a row whose group is empty or blank is stamped "Films" and one in
// "Drama" stays as it is; a blank name changes nothing.
void stampEmptyVodGroupNames(PackedRows &rows, const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || rows.empty())
        return;
    for (PackedRow &row : rows)
        if (row.text(VodColumns::groupName).trimmed().isEmpty())
            row.insert(VodColumns::groupName, trimmed);
}

} // namespace kivo
