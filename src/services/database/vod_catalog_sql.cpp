#include "services/database/vod_catalog_sql.h"

#include "services/database/database_error.h"
#include "services/database/fts_setup.h"
#include "services/database/fts_staging.h"
#include "services/database/row_inserter.h"
#include "services/database/schema_migration.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_catalog_rows.h"
#include "services/database/vod_catalog_schema.h"

#include <future>
#include <sqlite3.h>
#include <string>
#include <utility>
#include <vector>

namespace kivo::vod_sql {

namespace {
// The column list a staged row moves with (every column, rowid aside).
QString columnList() {
    return VodColumns::all().join(QLatin1Char(','));
}
} // namespace

namespace {
// A row of the packed keys in their order is written as it is, without a copy.
bool inPackedOrder(const PackedRow &row) {
    const QStringList &keys = VodColumns::packed();
    if (row.size() != keys.size())
        return false;
    qsizetype i = 0;
    for (const PackedRow::Entry &entry : row.entries())
        if (entry.first != keys[i++])
            return false;
    return true;
}

// Appends `text` as UTF-8; ASCII text without a conversion.
void appendUtf8(std::string &out, const QString &text) {
    const qsizetype n = text.size();
    const size_t at = out.size();
    out.resize(at + size_t(n));
    char *to = out.data() + at;
    const char16_t *from = QStringView(text).utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (from[i] >= 0x80) {
            out.resize(at);
            const QByteArray utf8 = text.toUtf8();
            out.append(utf8.constData(), size_t(utf8.size()));
            return;
        }
        to[i] = char(from[i]);
    }
}
} // namespace

qint64 insertRows(SqlSession &s, const QString &table, PackedRows::const_iterator begin,
                  PackedRows::const_iterator end, std::optional<qint64> generation) {
    RowInserter inserter(s, table, OnConflict::replace);
    // The texts of a row as UTF-8, bound without SQLite copying them: they
    // stay put until the row is written.
    std::string texts;
    std::vector<std::pair<size_t, size_t>> spans;
    // Rows of the packed keys go through one statement bound by position,
    // with the generation as an extra column.
    std::optional<SqlSession::Statement> packed;
    const int packedColumns = int(VodColumns::packed().size());
    qint64 written = 0;
    for (auto it = begin; it != end; ++it) {
        if (inPackedOrder(*it)) {
            if (!packed) {
                QStringList columns = VodColumns::packed();
                if (generation)
                    columns.append(VodColumns::syncGeneration);
                packed.emplace(s, QStringLiteral("INSERT OR REPLACE INTO ") + table + QStringLiteral(" (") +
                                      columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                                      SqlSession::placeholders(columns.size()) + QLatin1Char(')'));
            }
            texts.clear();
            spans.clear();
            for (const PackedRow::Entry &entry : it->entries()) {
                const QVariant &value = entry.second;
                if (value.typeId() == QMetaType::QString && !value.isNull()) {
                    const size_t at = texts.size();
                    appendUtf8(texts, *static_cast<const QString *>(value.constData()));
                    spans.emplace_back(at, texts.size() - at);
                } else {
                    spans.emplace_back(0, std::string::npos);
                }
            }
            int index = 0;
            for (const PackedRow::Entry &entry : it->entries()) {
                const auto [at, n] = spans[size_t(index)];
                ++index;
                if (n == std::string::npos)
                    packed->bind(index, entry.second);
                else
                    packed->bindUtf8(index, QByteArrayView(texts.data() + at, qsizetype(n)));
            }
            if (generation)
                packed->bindInteger(packedColumns + 1, *generation);
            packed->run();
            ++written;
            continue;
        }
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

namespace {

// Staged rows from which a swap rebuilds the indexes instead of keeping them
// row by row (when they are also at least as many as the rows it keeps).
constexpr qint64 kBulkSwapRows = 20000;

// The CREATE texts of the objects of `type` on vod_items that SQLite did not
// make itself (the primary key's index has no text).
QStringList objectSql(SqlSession &t, const char *type) {
    QStringList out;
    for (const PackedRow &row :
         t.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = ? AND tbl_name = ? AND sql IS NOT "
                                "NULL ORDER BY rowid"),
                 {QString::fromLatin1(type), vod_schema::kItems})) {
        out.append(row.text(u"name"));
        out.append(row.text(u"sql"));
    }
    return out;
}

void dropObjects(SqlSession &t, const char *type, const QStringList &namesAndSql) {
    for (qsizetype k = 0; k < namesAndSql.size(); k += 2)
        t.exec(QStringLiteral("DROP %1 %2").arg(QString::fromLatin1(type), namesAndSql[k]));
}

void createObjects(SqlSession &t, const QStringList &namesAndSql) {
    for (qsizetype k = 1; k < namesAndSql.size(); k += 2)
        t.exec(namesAndSql[k]);
}

// Zeroes deleted content only where that costs no extra page write, for as
// long as it lives; then the connection's setting is back.
class SecureDeleteFast {
public:
    explicit SecureDeleteFast(SqlSession &s) : m_s(s) {
        m_before = s.queryValue(QStringLiteral("PRAGMA secure_delete")).toInt();
        if (m_before != kFast)
            execTolerant(s, QStringLiteral("PRAGMA secure_delete = FAST"));
    }
    ~SecureDeleteFast() {
        if (m_before != kFast)
            execTolerant(m_s, QStringLiteral("PRAGMA secure_delete = %1").arg(m_before));
    }
    SecureDeleteFast(const SecureDeleteFast &) = delete;
    SecureDeleteFast &operator=(const SecureDeleteFast &) = delete;

private:
    static constexpr int kFast = 2;
    SqlSession &m_s;
    int m_before = 0;
};

bool bulkSwapPays(SqlSession &t, const QString &sourceId, qint64 generation) {
    const qint64 staged =
        t.queryValue(QStringLiteral("SELECT COUNT(*) FROM vod_items_staging WHERE sync_generation = ?"), {generation})
            .toLongLong();
    if (staged < kBulkSwapRows)
        return false;
    const qint64 kept =
        t.queryValue(QStringLiteral("SELECT COUNT(*) FROM vod_items WHERE source_id != ?"), {sourceId}).toLongLong();
    return staged >= kept;
}

} // namespace

void commitStaged(SqlSession &s, const QString &sourceId, qint64 generation, const QString &fingerprint,
                  const std::optional<QString> &bodyFingerprint) {
    // A scan of the staging table reads its rows in insertion order; its key
    // index would find them too but then sort them all by rowid.
    static const QString move = QStringLiteral("INSERT OR REPLACE INTO vod_items (") + columnList() +
                                QStringLiteral(") SELECT ") + columnList() +
                                QStringLiteral(" FROM vod_items_staging NOT INDEXED WHERE sync_generation = ? "
                                               "ORDER BY rowid");
    // The caller checkpoints after (DbConnection::checkpointLater).
    const DeferredCheckpoint deferred(s);
    s.transaction([&](SqlSession &t) {
        // A large swap drops the secondary indexes and the full-text
        // triggers, moves the rows and builds both once: readers keep seeing
        // the previous rows until the transaction commits.
        const bool bulk = bulkSwapPays(t, sourceId, generation);
        QStringList indexes;
        QStringList triggers;
        bool rebuildFts = false;
        if (bulk) {
            indexes = objectSql(t, "index");
            triggers = objectSql(t, "trigger");
            rebuildFts = !triggers.isEmpty() && t.tableExists(vod_schema::ftsSpec().table);
            dropObjects(t, "TRIGGER", triggers);
            dropObjects(t, "INDEX", indexes);
        }
        t.execute(QStringLiteral("DELETE FROM vod_items WHERE source_id = ? AND sync_generation != ?"),
                  {sourceId, generation});
        t.execute(move, {generation});
        if (bulk) {
            const BulkSortThreads sorting(t);
            createObjects(t, indexes);
            createObjects(t, triggers);
            if (rebuildFts) {
                const fts_setup::BulkWrites bulkFts(t, vod_schema::ftsSpec().table);
                t.exec(QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(vod_schema::ftsSpec().table));
            }
        }
        discardStaged(t, generation);
        vod_schema::setMetaOn(t, VodCatalogDb::sourceFpMetaKey(sourceId), fingerprint);
        if (bodyFingerprint)
            vod_schema::setMetaOn(t, VodCatalogDb::sourceBodyFpMetaKey(sourceId), *bodyFingerprint);
    });
}

namespace {

// The full-text triggers among `namesAndSql`; other triggers on the table
// stay and fire on every row.
QStringList ftsTriggers(const QStringList &namesAndSql) {
    QStringList out;
    const QStringList &fts = vod_schema::ftsSpec().triggers;
    for (qsizetype k = 0; k + 1 < namesAndSql.size(); k += 2) {
        if (fts.contains(namesAndSql[k])) {
            out.append(namesAndSql[k]);
            out.append(namesAndSql[k + 1]);
        }
    }
    return out;
}

// The full-text columns of every row, read once so a worker can index them
// while the table's own indexes are built.
struct FtsSource {
    static constexpr int kColumns = 4;
    std::vector<qint64> rowids;
    // Per row and column: offset into `text` and length, -1 for NULL.
    std::vector<std::pair<qint64, int>> spans;
    std::string text;
};

FtsSource readFtsSource(SqlSession &s) {
    FtsSource out;
    sqlite3 *db = s.handle();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid, title, subtitle, group_name, stream_id FROM vod_items", -1, &stmt,
                           nullptr) != SQLITE_OK)
        throw DatabaseError(QStringLiteral("full-text read: ") + QString::fromUtf8(sqlite3_errmsg(db)));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        out.rowids.push_back(sqlite3_column_int64(stmt, 0));
        for (int c = 1; c <= FtsSource::kColumns; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                out.spans.emplace_back(0, -1);
                continue;
            }
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            const int n = sqlite3_column_bytes(stmt, c);
            out.spans.emplace_back(qint64(out.text.size()), n);
            out.text.append(bytes, size_t(n));
        }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw DatabaseError(QStringLiteral("full-text read: ") + QString::fromUtf8(sqlite3_errmsg(db)), rc);
    return out;
}

std::unique_ptr<StagedFtsIndex> stageFts(const FtsSource &source) {
    const FtsIndexSpec &spec = vod_schema::ftsSpec();
    const auto fill = [&](SqlSession &s) {
        SqlSession::Statement insert(
            s, QStringLiteral("INSERT INTO %1 (rowid, title, subtitle, group_name, stream_id) VALUES (?, ?, ?, ?, ?)")
                   .arg(spec.table));
        for (size_t r = 0; r < source.rowids.size(); ++r) {
            insert.bindInteger(1, source.rowids[r]);
            for (int c = 0; c < FtsSource::kColumns; ++c) {
                const auto [at, n] = source.spans[r * FtsSource::kColumns + size_t(c)];
                if (n < 0)
                    insert.bindNull(c + 2);
                else
                    insert.bindUtf8(c + 2, QByteArrayView(source.text.data() + at, n));
            }
            insert.run();
        }
    };
    return std::make_unique<StagedFtsIndex>(spec.table, spec.createSql, fill);
}

// The staged index holds the table's rows under their rowids (read in this
// transaction) and was made by the definition the table has.
bool stagedFtsFits(SqlSession &s, const StagedFtsIndex &index) {
    return index.matchesTableIn(s) &&
           s.queryValue(QStringLiteral("SELECT COUNT(*) FROM vod_items")).toLongLong() == index.rows();
}

} // namespace

std::optional<WholeTableReplace> WholeTableReplace::begin(SqlSession &s, const QString &sourceId) {
    s.execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        const bool others = s.queryValue(QStringLiteral("SELECT 1 FROM vod_items WHERE source_id < ?1 OR "
                                                        "source_id > ?1 LIMIT 1"),
                                         {sourceId})
                                .isValid();
        if (others) {
            s.exec(QStringLiteral("ROLLBACK"));
            return std::nullopt;
        }
        WholeTableReplace replace;
        replace.m_sourceId = sourceId;
        replace.m_indexes = objectSql(s, "index");
        replace.m_triggers = ftsTriggers(objectSql(s, "trigger"));
        replace.m_rebuildFts = !replace.m_triggers.isEmpty() && s.tableExists(vod_schema::ftsSpec().table);
        dropObjects(s, "TRIGGER", replace.m_triggers);
        dropObjects(s, "INDEX", replace.m_indexes);
        // Only this source's rows are there: emptied whole, not row by row.
        s.exec(QStringLiteral("DELETE FROM vod_items"));
        return replace;
    } catch (...) {
        execTolerant(s, QStringLiteral("ROLLBACK"));
        throw;
    }
}

void WholeTableReplace::commit(SqlSession &s, const QString &fingerprint,
                               const std::optional<QString> &bodyFingerprint) {
    try {
        const DeferredCheckpoint deferred(s);
        // The full-text index is built on a worker from the rows as they are
        // now while the table's indexes are built here, then copied in.
        std::future<std::unique_ptr<StagedFtsIndex>> staging;
        if (m_rebuildFts)
            staging = std::async(std::launch::async, [source = std::make_shared<FtsSource>(readFtsSource(s))] {
                return stageFts(*source);
            });
        {
            const BulkSortThreads sorting(s);
            createObjects(s, m_indexes);
        }
        createObjects(s, m_triggers);
        if (m_rebuildFts) {
            std::unique_ptr<StagedFtsIndex> staged;
            try {
                staged = staging.get();
            } catch (const std::exception &) {
                // Rebuilt from the rows instead.
            }
            if (staged && stagedFtsFits(s, *staged)) {
                staged->copyInto(s);
            } else {
                const fts_setup::BulkWrites bulkFts(s, vod_schema::ftsSpec().table);
                s.exec(QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(vod_schema::ftsSpec().table));
            }
        }
        vod_schema::setMetaOn(s, VodCatalogDb::sourceFpMetaKey(m_sourceId), fingerprint);
        if (bodyFingerprint)
            vod_schema::setMetaOn(s, VodCatalogDb::sourceBodyFpMetaKey(m_sourceId), *bodyFingerprint);
        s.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        rollback(s);
        throw;
    }
}

void WholeTableReplace::rollback(SqlSession &s) noexcept {
    try {
        if (s.inTransaction())
            execTolerant(s, QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

void discardStaged(SqlSession &s, qint64 generation) {
    // Without rows of other generations the table is emptied whole, which
    // frees its pages at once instead of deleting row by row.
    s.transaction([&](SqlSession &t) {
        const bool others =
            t.queryValue(QStringLiteral("SELECT 1 FROM vod_items_staging WHERE sync_generation != ? LIMIT 1"),
                         {generation})
                .isValid();
        // Staged rows are copies of rows kept in vod_items or of a dump
        // never stored: their freed pages are not zeroed one by one.
        const SecureDeleteFast fast(t);
        if (others)
            t.execute(QStringLiteral("DELETE FROM vod_items_staging WHERE sync_generation = ?"), {generation});
        else
            t.exec(QStringLiteral("DELETE FROM vod_items_staging"));
    });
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
