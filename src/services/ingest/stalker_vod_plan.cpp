/*
 * Walks a portal's on-demand items and packs each as it arrives into a catalogue row and, for a
 * series or a film that is no episode, a variant row as well; once the walk ends, both sets go to
 * the worker grouping that yields the plan.
 */
#include "services/ingest/stalker_vod_plan.h"

#include "services/database/vod_catalog_db.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/vod_variant_index.h"

namespace kivo {

namespace {

bool isEpisode(const MediaItem &item) {
    return item.seasonNumber || item.episodeNumber || (item.seriesId && !item.seriesId->trimmed().isEmpty());
}

} // namespace

QCoro::Task<VodIngestPlan> fetchStalkerOnDemandCatalogPlan(StalkerClient &client, IptvSource source,
                                                           WorkPriority priority) {
    PackedRows rows;
    PackedRows variants;
    auto pack = [&rows, &variants](MediaItem item) {
        rows.push_back(VodCatalogDb::packItem(item));
        if (item.kind != MediaKind::live && (item.kind == MediaKind::series || !isEpisode(item)))
            variants.push_back(VodVariantIndex::packRow(item));
    };
    // The callback writes to the two local row lists by reference, so the walk has to end before
    // they are moved out below.
    QCoro::Task<> walk = client.forEachOnDemandItem(std::move(source), pack, priority);
    co_await walk;
    std::vector<PackedRows> chunks;
    chunks.push_back(std::move(variants));
    QCoro::Task<VodIngestPlan> grouped = vodIngestPlanFromVariantRowChunksInIsolate(std::move(rows), std::move(chunks));
    co_return co_await grouped;
}

} // namespace kivo
