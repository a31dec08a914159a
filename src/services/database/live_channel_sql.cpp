#include "services/database/live_channel_sql.h"

#include "core/uri.h"
#include "services/database/row_inserter.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/live_ingest_plan.h"

#include <QHash>

namespace kivo::live_sql {

namespace {

using L = LiveListingColumns;

const QStringList &listingColumns() {
    static const QStringList columns{L::id,          L::sourceId,     L::groupName,
                                     L::familyKey,   L::variantCount, L::sortTitle,
                                     L::searchTitle, L::catchupDays,  L::position};
    return columns;
}
const QStringList &variantColumns() {
    static const QStringList columns{L::familyKey, L::channelId, L::rank};
    return columns;
}

// Only the given columns, in the row's order.
PackedRow onlyColumns(const PackedRow &row, const QStringList &columns) {
    for (const auto &entry : row.entries()) {
        if (!columns.contains(entry.first)) {
            PackedRow out;
            for (const auto &e : row.entries()) {
                if (columns.contains(e.first))
                    out.insertNew(e.first, e.second);
            }
            return out;
        }
    }
    return row;
}

} // namespace

void insertChannelRows(SqlSession &s, const PackedRows &rows) {
    RowInserter inserter(s, QStringLiteral("live_channels"), OnConflict::replace);
    for (const PackedRow &row : rows)
        inserter.insert(sanitizeLiveChannelRow(row));
}

void insertChannelRowsOnce(SqlSession &s, const PackedRows &rows) {
    QHash<QString, size_t> last;
    last.reserve(static_cast<qsizetype>(rows.size()));
    bool repeated = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString id = rows[i].text(LiveColumns::id);
        auto it = last.find(id);
        if (it == last.end()) {
            last.insert(id, i);
        } else {
            *it = i;
            repeated = true;
        }
    }
    if (!repeated) {
        insertChannelRows(s, rows);
        return;
    }
    RowInserter inserter(s, QStringLiteral("live_channels"), OnConflict::replace);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (last.value(rows[i].text(LiveColumns::id)) == i)
            inserter.insert(sanitizeLiveChannelRow(rows[i]));
    }
}

void insertListingRows(SqlSession &s, PackedRows::const_iterator begin, PackedRows::const_iterator end,
                       qint64 &nextPosition, const QString *group) {
    RowInserter inserter(s, QStringLiteral("live_listings"), OnConflict::replace);
    for (auto it = begin; it != end; ++it) {
        PackedRow row = onlyColumns(*it, listingColumns());
        if (group && row.text(L::groupName).isEmpty())
            row.insert(L::groupName, *group);
        row.insert(L::position, nextPosition++);
        inserter.insert(row);
    }
}

void insertVariantRows(SqlSession &s, PackedRows::const_iterator begin, PackedRows::const_iterator end) {
    RowInserter inserter(s, QStringLiteral("live_variants"), OnConflict::replace);
    for (auto it = begin; it != end; ++it)
        inserter.insert(onlyColumns(*it, variantColumns()));
}

qint64 nextListingPosition(SqlSession &s, const QString *exceptSource) {
    const QVariant m =
        exceptSource
            ? s.queryValue(
                  QStringLiteral(
                      "SELECT COALESCE(MAX(position), -1) AS m FROM live_listings WHERE source_id != ?"),
                  {*exceptSource})
            : s.queryValue(QStringLiteral("SELECT COALESCE(MAX(position), -1) AS m FROM live_listings"));
    if (!m.isValid() || m.isNull())
        return 0;
    return m.toLongLong() + 1;
}

void deleteSourceListings(SqlSession &s, const QString &sourceId) {
    s.execute(QStringLiteral(
                  "DELETE FROM live_variants WHERE family_key IN "
                  "(SELECT family_key FROM live_listings WHERE source_id = ? AND family_key IS NOT NULL)"),
              {sourceId});
    s.execute(QStringLiteral("DELETE FROM live_listings WHERE source_id = ?"), {sourceId});
}

void refreshPlannerStats(SqlSession &s) {
    // Whole tables: a sampled analysis underestimates the rows per source.
    s.exec(QStringLiteral("ANALYZE live_listings"));
    s.exec(QStringLiteral("ANALYZE live_channels"));
}

void ensurePlannerStats(SqlSession &s) {
    const qint64 rows = s.queryValue(QStringLiteral("SELECT COUNT(*) FROM live_listings")).toLongLong();
    qint64 analysed = -1;
    if (s.queryValue(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")).isValid()) {
        const QVariant stat = s.queryValue(
            QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE tbl = 'live_listings' AND idx = 'idx_listings_pos'"));
        if (stat.isValid())
            analysed = stat.toString().section(u' ', 0, 0).toLongLong();
    }
    if (analysed < 0 ? rows > 0 : (rows > 2 * analysed + 100 || 2 * rows + 100 < analysed))
        refreshPlannerStats(s);
}

void deleteSourceMeta(SqlSession &s, const QString &sourceId, bool keepFingerprint) {
    const QString encoded = Uri::encodeComponent(sourceId);
    QStringList exact{QStringLiteral("sbfp:") + encoded, QStringLiteral("slive_at:") + encoded};
    if (!keepFingerprint)
        exact.append(QStringLiteral("sfp:") + encoded);
    for (const QString &key : exact)
        s.execute(QStringLiteral("DELETE FROM live_meta WHERE key = ?"), {key});
    for (const QString &prefix : {QStringLiteral("gfp:") + encoded + QLatin1Char(':'),
                                  QStringLiteral("gfilled:") + encoded + QLatin1Char(':')})
        s.execute(QStringLiteral("DELETE FROM live_meta WHERE substr(key, 1, ?) = ?"),
                  {prefix.size(), prefix});
}

} // namespace kivo::live_sql
