#pragma once

#include "services/database/sql_session.h"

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
class BulkWrites {
public:
    BulkWrites(SqlSession &s, QString table);
    ~BulkWrites();
    BulkWrites(const BulkWrites &) = delete;
    BulkWrites &operator=(const BulkWrites &) = delete;

    static constexpr int kBulkHashBytes = 16 * 1024 * 1024;
    static constexpr int kDefaultHashBytes = 1024 * 1024;

private:
    SqlSession &m_s;
    QString m_table;
};

} // namespace fts_setup
} // namespace kivo
