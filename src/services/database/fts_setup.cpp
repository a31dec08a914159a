/*
 * Builds and maintains an FTS5 index and its triggers from an FtsIndexSpec, and adds a ranking
 * function that can reuse known phrase counts. sync decides whether an index is current, drops one
 * whose definition differs, lets install create or complete it, and records the outcome in the
 * meta table. Where FTS5 is missing, the triggers are removed and the result is false instead of
 * an exception. counted_bm25 takes one row count per phrase as its arguments, and PhraseCounts
 * caches counts of that kind until the database changes. Table and trigger names are joined into
 * the SQL because identifiers cannot be bound.
 */
#include "services/database/fts_setup.h"

#include "services/database/schema_migration.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace kivo::fts_setup {

std::optional<QString> getMeta(SqlSession &s, const QString &metaTable, const QString &key) {
    const QVariant v =
        s.queryValue(QStringLiteral("SELECT value FROM ") + metaTable + QStringLiteral(" WHERE key = ? LIMIT 1"),
                     {key});
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

// Replacing relies on `key` being unique in the meta table; otherwise each call would add another
// row.
void setMeta(SqlSession &s, const QString &metaTable, const QString &key, const QString &value) {
    s.execute(QStringLiteral("INSERT OR REPLACE INTO ") + metaTable + QStringLiteral(" (key, value) VALUES (?, ?)"),
              {key, value});
}

// Creating a table is the real test of whether the FTS5 module is there. The temp schema keeps the
// probe out of the database file.
bool sqliteSupportsFts5(SqlSession &s, bool probeFails) {
    if (probeFails)
        return false;
    try {
        s.exec(QStringLiteral("CREATE VIRTUAL TABLE temp._kivo_fts5_probe USING fts5(x)"));
        s.exec(QStringLiteral("DROP TABLE temp._kivo_fts5_probe"));
        return true;
    } catch (...) {
        return false;
    }
}

bool tableExists(SqlSession &s, const FtsIndexSpec &spec) {
    return s
        .queryValue(QStringLiteral("SELECT 1 AS x FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1"),
                    {spec.table})
        .isValid();
}

void dropTriggers(SqlSession &s, const FtsIndexSpec &spec) noexcept {
    for (const QString &name : spec.triggers)
        execTolerant(s, QStringLiteral("DROP TRIGGER IF EXISTS ") + name);
}

// Triggers go first: those attached to another table outlive the index and would then write to a
// table that is gone.
void dropTable(SqlSession &s, const FtsIndexSpec &spec) noexcept {
    dropTriggers(s, spec);
    execTolerant(s, QStringLiteral("DROP TABLE IF EXISTS ") + spec.table);
}

bool install(SqlSession &s, const FtsIndexSpec &spec, bool rebuild, bool probeFails) {
    if (!sqliteSupportsFts5(s, probeFails)) {
        // Without the FTS5 module, a trigger that writes to the index would make the write that
        // fired it fail.
        dropTriggers(s, spec);
        return false;
    }
    bool existed = false;
    try {
        existed = tableExists(s, spec);
    } catch (...) {
        dropTriggers(s, spec);
        return false;
    }
    bool created = false;
    if (!existed) {
        try {
            s.exec(spec.createSql);
            created = true;
        } catch (...) {
            dropTriggers(s, spec);
            return false;
        }
    }
    try {
        for (const QString &sql : spec.triggerSqls)
            s.exec(sql);
        // Triggers see only later changes, so a new index must be filled from the rows already
        // stored. An index that was there before is not rebuilt.
        if (rebuild && created) {
            const BulkWrites bulk(s, spec.table);
            s.exec(QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(spec.table));
        }
    } catch (...) {
        // Only a table made by this call is undone. One that existed stays, and the result is then
        // true because `existed` is.
        if (created) {
            execTolerant(s, QStringLiteral("DROP TABLE IF EXISTS ") + spec.table);
            dropTriggers(s, spec);
        }
        return existed;
    }
    try {
        // Written last, once the index is complete. If this write fails, the next sync finds
        // another schema value and rebuilds, which costs time but loses nothing.
        setMeta(s, spec.metaTable, QStringLiteral("fts_schema"), spec.schemaValue);
    } catch (...) {
    }
    return true;
}

bool sync(SqlSession &s, const FtsIndexSpec &spec, bool probeFails) {
    auto writeFlag = [&](bool on) {
        try {
            setMeta(s, spec.metaTable, QStringLiteral("fts5"), on ? QStringLiteral("1") : QStringLiteral("0"));
        } catch (...) {
        }
    };
    if (!sqliteSupportsFts5(s, probeFails)) {
        dropTriggers(s, spec);
        writeFlag(false);
        return false;
    }
    try {
        const std::optional<QString> schema = getMeta(s, spec.metaTable, QStringLiteral("fts_schema"));
        bool other = schema.value_or(QString()) != spec.schemaValue;
        // SQLite keeps its own form of the statement, without IF NOT EXISTS for example, so
        // createSql must match that text exactly or the index is dropped and rebuilt on each sync.
        if (!other && spec.matchCreateSql && tableExists(s, spec))
            other = s.queryValue(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"),
                                 {spec.table})
                        .toString() != spec.createSql;
        if (tableExists(s, spec) && other)
            dropTable(s, spec);
    } catch (...) {
    }
    bool exists = false;
    try {
        exists = tableExists(s, spec);
    } catch (...) {
    }
    // Looked up afresh, since the table may just have been dropped. An index that remains gets its
    // triggers and schema value renewed without a refill.
    if (exists) {
        install(s, spec, false, probeFails);
        writeFlag(true);
        return true;
    }
    const bool on = install(s, spec, true, probeFails);
    writeFlag(on);
    return on;
}

namespace {
void setHashSize(SqlSession &s, const QString &table, int bytes) noexcept {
    execTolerant(s, QStringLiteral("INSERT INTO %1(%1, rank) VALUES('hashsize', %2)").arg(table).arg(bytes));
}
} // namespace

// FTS5 stores this setting in the index itself, so it would outlast the connection if the
// destructor did not reset it. The destructor sets the default, not the earlier value, so an inner
// instance on the same table also ends the outer one's setting.
BulkWrites::BulkWrites(SqlSession &s, QString table) : m_s(s), m_table(std::move(table)) {
    setHashSize(m_s, m_table, kBulkHashBytes);
}

BulkWrites::~BulkWrites() {
    setHashSize(m_s, m_table, kDefaultHashBytes);
}

} // namespace kivo::fts_setup

namespace kivo::fts_setup {

namespace {

struct CountedBm25Data {
    double avgdl = 0;
    std::vector<double> idf;
    std::vector<double> freq;
};

int countRow(const Fts5ExtensionApi *, Fts5Context *, void *user) {
    ++*static_cast<sqlite3_int64 *>(user);
    return SQLITE_OK;
}

// The statement's row count, average row size and each phrase's inverse
// document frequency, as bm25 works them out.
int countedBm25Data(const Fts5ExtensionApi *api, Fts5Context *fts, int nVal, sqlite3_value **values,
                    CountedBm25Data **out) {
    // The data lives as long as the statement, so the counting below runs for its first ranked row
    // only.
    auto *known = static_cast<CountedBm25Data *>(api->xGetAuxdata(fts, 0));
    if (known) {
        *out = known;
        return SQLITE_OK;
    }
    auto data = std::make_unique<CountedBm25Data>();
    const int phrases = api->xPhraseCount(fts);
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK)
        return rc;
    data->avgdl = double(tokens) / double(rows);
    // Numbers that do not name every phrase are not used.
    const bool given = nVal == phrases;
    for (int i = 0; i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        // A count that is not an integer, such as NULL, falls back to counting that phrase's rows
        // through FTS5.
        if (given && sqlite3_value_type(values[i]) == SQLITE_INTEGER)
            hits = sqlite3_value_int64(values[i]);
        else if ((rc = api->xQueryPhrase(fts, i, &hits, countRow)) != SQLITE_OK)
            return rc;
        // With 100 rows and 9 hits this is ln(91.5 / 9.5), about 2.27. With 60 hits it would be
        // negative, so the floor keeps a match on a common phrase from lowering the score.
        double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
        if (idf <= 0.0)
            idf = 1e-6;
        data->idf.push_back(idf);
    }
    data->freq.assign(std::size_t(phrases), 0.0);
    // Ownership passes to FTS5, so the unique_ptr must let go before the call or the data would be
    // deleted twice.
    CountedBm25Data *raw = data.release();
    // On failure SQLite deletes the data itself.
    rc = api->xSetAuxdata(fts, raw, [](void *p) { delete static_cast<CountedBm25Data *>(p); });
    if (rc == SQLITE_OK)
        *out = raw;
    return rc;
}

void countedBm25(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *ctx, int nVal,
                 sqlite3_value **values) {
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    CountedBm25Data *data = nullptr;
    int rc = countedBm25Data(api, fts, nVal, values, &data);
    int instances = 0;
    if (rc == SQLITE_OK) {
        // The buffer is shared by all rows of the statement; without the reset, counts would carry
        // over from row to row.
        std::fill(data->freq.begin(), data->freq.end(), 0.0);
        rc = api->xInstCount(fts, &instances);
    }
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK && phrase >= 0 && std::size_t(phrase) < data->freq.size())
            data->freq[std::size_t(phrase)] += 1.0;
    }
    int size = 0;
    if (rc == SQLITE_OK)
        rc = api->xColumnSize(fts, -1, &size);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    const double d = double(size);
    double score = 0.0;
    // One hit in a row of average size gives 2.2 / 2.2, the plain idf. In a row twice that size it
    // gives 2.2 / 3.1, about 0.71 of it.
    for (std::size_t i = 0; i < data->idf.size(); ++i)
        score += data->idf[i] * ((data->freq[i] * (k1 + 1.0)) / (data->freq[i] + k1 * (1 - b + b * d / data->avgdl)));
    // Negated as in the built-in bm25, so ascending order puts the best match first.
    sqlite3_result_double(ctx, -1.0 * score);
}

// FTS5 writes its API address through the bound pointer, and only if the type string is exactly
// this one. Without FTS5 the prepare fails and the result is null.
fts5_api *fts5Api(sqlite3 *db) {
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

} // namespace

// The function belongs to this connection, so each connection that ranks with it must register it.
bool registerCountedBm25(SqlSession &s) {
    fts5_api *api = fts5Api(s.handle());
    if (!api || api->iVersion < 2)
        return false;
    return api->xCreateFunction(api, "counted_bm25", nullptr, countedBm25, nullptr) == SQLITE_OK;
}

void PhraseCounts::refresh(SqlSession &s) {
    const qint64 dataVersion = s.queryValue(QStringLiteral("PRAGMA data_version")).toLongLong();
    const qint64 schema = s.queryValue(QStringLiteral("PRAGMA schema_version")).toLongLong();
    const qint64 changes = sqlite3_total_changes64(s.handle());
    // data_version shows commits by other connections but not this one's own, which total_changes
    // covers; schema_version catches tables dropped or recreated. These values compare only within
    // one connection, so an instance must stay with one.
    if (dataVersion != m_dataVersion || schema != m_schema || changes != m_changes) {
        m_counts.clear();
        m_dataVersion = dataVersion;
        m_schema = schema;
        m_changes = changes;
    }
}

qint64 PhraseCounts::count(SqlSession &s, const QString &table, const QString &phrase) {
    refresh(s);
    // The separator keeps pairs apart that would otherwise join to the same text, such as "ab"
    // with "c" and "a" with "bc".
    const QString key = table + u'\x1f' + phrase;
    if (const auto it = m_counts.constFind(key); it != m_counts.constEnd())
        return *it;
    const qint64 rows =
        s.queryValue(QStringLiteral("SELECT COUNT(*) FROM ") + table + QStringLiteral(" WHERE ") + table +
                         QStringLiteral(" MATCH ?"),
                     {phrase})
            .toLongLong();
    remember(s, table, phrase, rows);
    return rows;
}

void PhraseCounts::remember(SqlSession &s, const QString &table, const QString &phrase, qint64 rows) {
    refresh(s);
    // Bounds the memory by starting over at 512 entries; a dropped count is simply queried again.
    if (m_counts.size() >= 512)
        m_counts.clear();
    m_counts.insert(table + u'\x1f' + phrase, rows);
}

} // namespace kivo::fts_setup
