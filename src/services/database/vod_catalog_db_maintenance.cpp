// Pruning, group filling, sort-title re-index and the legacy import.
#include "services/database/vod_catalog_db.h"

#include "compat/ui_yield.h"
#include "services/database/vod_catalog_schema.h"

#include <qcoro/qcorotimer.h>

namespace kivo {

namespace {
// Upkeep of the stored catalogue outside normal replaces: dropping rows of sources that are gone,
// filling blank group names, recomputing sort titles and importing an item list. SQL goes to the
// connection from `database()` as jobs, while decoding, title building and grouping run between
// them in the calling coroutine. Two tasks leave a marker in the meta table as their last step, so
// a run that throws partway leaves the marker unset.
const QString kSortTitleLogic = QStringLiteral("sort_title_logic");
const QString kUnknownSource = QStringLiteral("__unknown__");
} // namespace

// An empty set asks for the whole table to be cleared, so it must not stand for a source list that
// could not be read. With a non-empty set, rows whose source id is empty or null stay, since they
// belong to no source that could be unknown.
QCoro::Task<qint64> VodCatalogDb::pruneUnknownSources(QSet<QString> known) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    if (known.isEmpty()) {
        QCoro::Task<qint64> clearing = db->run([](SqlSession &s) {
            return s.transaction([](SqlSession &t) {
                const qint64 count =
                    t.queryValue(QStringLiteral("SELECT COUNT(*) AS c FROM vod_items WHERE kind IN ('vod', 'series')"))
                        .toLongLong();
                t.execute(QStringLiteral("DELETE FROM vod_items"));
                return count;
            });
        });
        co_return co_await clearing;
    }
    QVariantList params;
    for (const QString &id : known)
        params.append(id);
    const QString list = SqlSession::placeholders(params.size());
    QCoro::Task<qint64> pruning = db->run([params, list](SqlSession &s) -> qint64 {
        // A DELETE takes SQLite's write lock even when it matches nothing and could wait for a
        // writer on another connection. This read does not wait in WAL mode, so the usual case of
        // nothing to prune stays cheap.
        const bool any = s.queryValue(QStringLiteral("SELECT 1 AS x FROM vod_items WHERE source_id NOT IN (") + list +
                                          QStringLiteral(") AND source_id != '' LIMIT 1"),
                                      params)
                             .isValid();
        if (!any)
            return 0;
        return s.execute(QStringLiteral("DELETE FROM vod_items WHERE source_id NOT IN (") + list +
                             QStringLiteral(") AND source_id != ''"),
                         params);
    });
    co_return co_await pruning;
}

// Only rows with a null or blank group are touched, so the first usable entry of a source wins:
// after ("a", "Films"), a later ("a", "Other") finds no blank row left. A result of 0 can also
// mean that a whole-table write was open.
QCoro::Task<qint64> VodCatalogDb::fillEmptyGroups(std::vector<std::pair<QString, QString>> groupBySource) {
    // Rows being replaced are filled after the swap, when the groups are
    // read again; waiting here would hold every read of this connection.
    if (groupBySource.empty() || wholeTableWriteOpen())
        co_return 0;
    std::vector<QVariantList> updates;
    for (const auto &[source, group] : groupBySource) {
        const QString s = source.trimmed();
        const QString g = group.trimmed();
        // A blank group would leave its rows matching the UPDATE's own condition, counting them as
        // changed on each run.
        if (!s.isEmpty() && !g.isEmpty())
            updates.push_back({g, s});
    }
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<qint64> filling = db->run([updates](SqlSession &s) {
        qint64 changed = 0;
        for (const QVariantList &params : updates)
            changed += s.execute(QStringLiteral("UPDATE vod_items SET group_name = ? WHERE source_id = ? AND "
                                                "(group_name IS NULL OR TRIM(group_name) = '')"),
                                 params);
        return changed;
    });
    co_return co_await filling;
}

// A missing marker counts as needing the re-index, as does any value but "1". The value must stay
// the same as the one `reindexSortTitles` stores at its end.
QCoro::Task<bool> VodCatalogDb::needsSortTitleReindex() {
    QCoro::Task<std::optional<QString>> reading = meta(kSortTitleLogic);
    const std::optional<QString> value = co_await reading;
    co_return value.value_or(QString()) != QLatin1String("1");
}

QCoro::Task<> VodCatalogDb::reindexSortTitles() {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    // The update changes neither rowids nor the number of rows, so the offsets stay aligned. With
    // 900 rows the reads start at 0, 400 and 800, and the last one ends the loop with 100 rows;
    // with 800 rows the third read is empty and ends it.
    for (qint64 offset = 0;; offset += kChunk) {
        QCoro::Task<std::vector<PackedRow>> reading = db->run([offset](SqlSession &s) {
            return s.query(QStringLiteral("SELECT * FROM vod_items ORDER BY rowid LIMIT ? OFFSET ?"),
                           {qint64(kChunk), offset});
        });
        const std::vector<PackedRow> rows = co_await reading;
        std::vector<QVariantList> updates;
        for (const PackedRow &row : rows) {
            const QString title = VodRows::sortTitle(VodRows::decode(row));
            if (title != row.text(VodColumns::sortTitle))
                updates.push_back({title, row.value(VodColumns::id)});
        }
        if (!updates.empty()) {
            QCoro::Task<> writing = db->run([updates](SqlSession &s) {
                s.transaction([&](SqlSession &t) {
                    t.executeEach(QStringLiteral("UPDATE vod_items SET sort_title = ? WHERE id = ?"), updates);
                });
            });
            co_await writing;
        }
        if (static_cast<qsizetype>(rows.size()) < kChunk)
            break;
        // Gives the event loop and other jobs of the connection a turn between chunks.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
    // Stored only after the last chunk. A rerun after a failure walks all rows again but writes
    // just those whose title still differs.
    QCoro::Task<> marking = setMeta(kSortTitleLogic, QStringLiteral("1"));
    co_await marking;
}

// An empty list returns without setting the marker; `markMigratedFromJson` sets it when there is
// nothing to import. Items that are neither films nor series are dropped.
QCoro::Task<> VodCatalogDb::migrateFromMediaItems(std::vector<MediaItem> items) {
    if (items.empty())
        co_return;
    QStringList order;
    QHash<QString, std::vector<MediaItem>> groups;
    Stopwatch sw;
    const QString label = QStringLiteral("vod-migrate-group");
    for (qsizetype i = 0; i < static_cast<qsizetype>(items.size()); ++i) {
        MediaItem &item = items[static_cast<size_t>(i)];
        if (item.kind == MediaKind::vod || item.kind == MediaKind::series) {
            const QString key = item.sourceId.value_or(kUnknownSource);
            // The check has to come before `groups[key]`, which creates the entry; `order` keeps
            // the sources in the order first seen, which the hash does not.
            if (!groups.contains(key))
                order.append(key);
            groups[key].push_back(std::move(item));
        }
        co_await yieldUiSlice(sw, i, kUiSliceCheckMask, label);
    }
    for (const QString &source : order) {
        QCoro::Task<> replacing = replaceSourceVod(std::move(groups[source]), source);
        co_await replacing;
    }
    QCoro::Task<> marking = setMeta(QStringLiteral("migrated_from_json"), QStringLiteral("1"));
    co_await marking;
    QCoro::Task<> noting = setMeta(QStringLiteral("schema_note"), QStringLiteral("v1"));
    co_await noting;
}

QCoro::Task<> VodCatalogDb::markMigratedFromJson() {
    QCoro::Task<> marking = setMeta(QStringLiteral("migrated_from_json"), QStringLiteral("1"));
    co_await marking;
}

} // namespace kivo
