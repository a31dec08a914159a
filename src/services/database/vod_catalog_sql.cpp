#include "services/database/vod_catalog_sql.h"

#include "services/database/row_inserter.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_catalog_rows.h"
#include "services/database/vod_catalog_schema.h"

namespace kivo::vod_sql {

namespace {
// The column list a staged row moves with (every column, rowid aside).
QString columnList() {
    return VodColumns::all().join(QLatin1Char(','));
}
} // namespace

qint64 insertRows(SqlSession &s, const QString &table, PackedRows::const_iterator begin,
                  PackedRows::const_iterator end, std::optional<qint64> generation) {
    RowInserter inserter(s, table, OnConflict::replace);
    qint64 written = 0;
    for (auto it = begin; it != end; ++it) {
        PackedRow row = VodRows::sanitize(*it);
        if (row.isEmpty())
            continue;
        if (generation)
            row.insert(VodColumns::syncGeneration, *generation);
        if (inserter.insert(row))
            ++written;
    }
    return written;
}

void commitStaged(SqlSession &s, const QString &sourceId, qint64 generation, const QString &fingerprint,
                  const std::optional<QString> &bodyFingerprint) {
    static const QString move = QStringLiteral("INSERT OR REPLACE INTO vod_items (") + columnList() +
                                QStringLiteral(") SELECT ") + columnList() +
                                QStringLiteral(" FROM vod_items_staging WHERE sync_generation = ? ORDER BY rowid");
    s.transaction([&](SqlSession &t) {
        t.execute(QStringLiteral("DELETE FROM vod_items WHERE source_id = ? AND sync_generation != ?"),
                  {sourceId, generation});
        t.execute(move, {generation});
        t.execute(QStringLiteral("DELETE FROM vod_items_staging WHERE sync_generation = ?"), {generation});
        vod_schema::setMetaOn(t, VodCatalogDb::sourceFpMetaKey(sourceId), fingerprint);
        if (bodyFingerprint)
            vod_schema::setMetaOn(t, VodCatalogDb::sourceBodyFpMetaKey(sourceId), *bodyFingerprint);
    });
}

void discardStaged(SqlSession &s, qint64 generation) {
    s.execute(QStringLiteral("DELETE FROM vod_items_staging WHERE sync_generation = ?"), {generation});
}

void emptySource(SqlSession &s, const QString &sourceId) {
    s.transaction([&](SqlSession &t) {
        t.execute(QStringLiteral("DELETE FROM vod_items WHERE source_id = ?"), {sourceId});
        t.execute(QStringLiteral("DELETE FROM vod_items_staging WHERE source_id = ?"), {sourceId});
        vod_schema::setMetaOn(t, VodCatalogDb::sourceFpMetaKey(sourceId), QStringLiteral("0"));
        vod_schema::setMetaOn(t, VodCatalogDb::sourceBodyFpMetaKey(sourceId), QStringLiteral("0"));
    });
}

} // namespace kivo::vod_sql
