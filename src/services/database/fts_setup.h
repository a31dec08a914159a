#pragma once

#include "services/database/sql_session.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

// One external-content FTS5 index kept by triggers: the fixed texts that
// install, check and drop it, and the meta table that records its state
// ("fts_schema" and "fts5").
struct FtsIndexSpec {
    QString table;       // the FTS5 table
    QString createSql;   // CREATE VIRTUAL TABLE ...
    QStringList triggers; // names, in creation order
    QStringList triggerSqls; // CREATE TRIGGER IF NOT EXISTS ..., same order
    QString metaTable;   // key/value table of the database
    QString schemaValue; // the "fts_schema" value of the current definition
    // A table whose stored CREATE text differs from createSql also counts
    // as another definition.
    bool matchCreateSql = false;
};

namespace fts_setup {

std::optional<QString> getMeta(SqlSession &s, const QString &metaTable, const QString &key);
void setMeta(SqlSession &s, const QString &metaTable, const QString &key, const QString &value);

// CREATE VIRTUAL TABLE temp.<probe> USING fts5(x) and its drop both succeed.
bool sqliteSupportsFts5(SqlSession &s, bool probeFails);
bool tableExists(SqlSession &s, const FtsIndexSpec &spec);
void dropTriggers(SqlSession &s, const FtsIndexSpec &spec) noexcept;
void dropTable(SqlSession &s, const FtsIndexSpec &spec) noexcept;
// Creates the table when missing (rebuilt from its content table when
// `rebuild`) and the triggers; gives whether full-text search is usable.
bool install(SqlSession &s, const FtsIndexSpec &spec, bool rebuild, bool probeFails);
// On every open: drops an index of another definition, installs what is
// missing and records "fts5". Never throws; gives whether FTS5 is in use.
bool sync(SqlSession &s, const FtsIndexSpec &spec, bool probeFails);

// While it lives, the FTS5 table `table` keeps up to 16 MiB of new entries
// in memory before it writes a segment, so a bulk load or a rebuild writes
// a few large segments instead of merging hundreds of small ones; the
// default (1 MiB) comes back after it, also when the load fails.
// Registers on the connection the FTS5 function counted_bm25(table, n0, n1,
// ...): FTS5's bm25 (k1 1.2, b 0.75, every column weighing 1) where n_i,
// when given as an integer, is the number of rows that match phrase i, so
// the statement does not count them by walking each phrase's rows. Phrases
// without a number are counted as bm25 counts them. False when FTS5 has no
// function interface here.
bool registerCountedBm25(SqlSession &s);

// The number of rows each phrase of a search matches, kept per connection
// while the file stays as it was (data version, changes and schema).
class PhraseCounts {
public:
    // The rows of `table` matching `phrase` (one MATCH phrase), from the
    // cache when the file has not changed since it was counted.
    qint64 count(SqlSession &s, const QString &table, const QString &phrase);
    // A count known otherwise (a probe that counted every match).
    void remember(SqlSession &s, const QString &table, const QString &phrase, qint64 rows);

private:
    void refresh(SqlSession &s);

    qint64 m_dataVersion = -1;
    qint64 m_changes = -1;
    qint64 m_schema = -1;
    QHash<QString, qint64> m_counts;
};

class BulkWrites {
public:
    BulkWrites(SqlSession &s, QString table);
    ~BulkWrites();
    BulkWrites(const BulkWrites &) = delete;
    BulkWrites &operator=(const BulkWrites &) = delete;

    static constexpr int kBulkHashBytes = 4 * 1024 * 1024;
    static constexpr int kDefaultHashBytes = 1024 * 1024;

private:
    SqlSession &m_s;
    QString m_table;
};

} // namespace fts_setup
} // namespace kivo
