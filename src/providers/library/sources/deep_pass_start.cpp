/*
 * Gathers the ids and the title count that a deep pass starts from: it walks the in-memory
 * catalogue first, then waits for the source's stored ids when the VOD database is in use and
 * merges both sets.
 */
#include "providers/library/sources/deep_pass_start.h"

#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_vod_rows.h"

namespace kivo {

QCoro::Task<DeepPassStart> deepPassStart(SourceLibraryLists &lists, const SourceVodRows &vod,
                                         QString sourceId) {
    DeepPassStart start;
    qint64 catalogOfSource = 0;
    for (const MediaItem &item : *lists.catalog()) {
        // Ids of other sources go in too; only the count is limited to this source.
        start.known.insert(item.id);
        if (item.sourceId == sourceId)
            ++catalogOfSource;
    }
    if (!vod.vodDbInUse()) {
        start.titles = catalogOfSource;
        co_return start;
    }
    QCoro::Task<QSet<QString>> reading = vod.vodIdsForSource(sourceId);
    const QSet<QString> held = co_await reading;
    start.known.unite(held);
    start.titles = qint64(start.known.size());
    co_return start;
}

} // namespace kivo
