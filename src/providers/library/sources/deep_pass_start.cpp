#include "providers/library/sources/deep_pass_start.h"

#include "providers/library/sources/source_vod_rows.h"
#include "providers/library_provider.h"
#include "services/database/vod_catalog_db.h"

namespace kivo {

QCoro::Task<DeepPassStart> deepPassStart(LibraryProvider &library, const SourceVodRows &vod,
                                         QString sourceId) {
    DeepPassStart start;
    qint64 catalogOfSource = 0;
    for (const MediaItem &item : *library.catalog) {
        start.known.insert(item.id);
        if (item.sourceId == sourceId)
            ++catalogOfSource;
    }
    if (!vod.vodDbInUse()) {
        start.titles = catalogOfSource;
        co_return start;
    }
    QCoro::Task<QSet<QString>> reading = library.vodDb().idsForSource(sourceId);
    const QSet<QString> held = co_await reading;
    start.known.unite(held);
    start.titles = qint64(start.known.size());
    co_return start;
}

} // namespace kivo
