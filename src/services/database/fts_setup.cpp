#include "services/database/fts_setup.h"

#include "services/database/schema_migration.h"

namespace kivo::fts_setup {

std::optional<QString> getMeta(SqlSession &s, const QString &metaTable, const QString &key) {
    const QVariant v =
        s.queryValue(QStringLiteral("SELECT value FROM ") + metaTable + QStringLiteral(" WHERE key = ? LIMIT 1"),
                     {key});
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

void setMeta(SqlSession &s, const QString &metaTable, const QString &key, const QString &value) {
    s.execute(QStringLiteral("INSERT OR REPLACE INTO ") + metaTable + QStringLiteral(" (key, value) VALUES (?, ?)"),
              {key, value});
}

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

void dropTable(SqlSession &s, const FtsIndexSpec &spec) noexcept {
    dropTriggers(s, spec);
    execTolerant(s, QStringLiteral("DROP TABLE IF EXISTS ") + spec.table);
}

bool install(SqlSession &s, const FtsIndexSpec &spec, bool rebuild, bool probeFails) {
    if (!sqliteSupportsFts5(s, probeFails)) {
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
        if (rebuild && created)
            s.exec(QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(spec.table));
    } catch (...) {
        if (created) {
            execTolerant(s, QStringLiteral("DROP TABLE IF EXISTS ") + spec.table);
            dropTriggers(s, spec);
        }
        return existed;
    }
    try {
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

BulkWrites::BulkWrites(SqlSession &s, QString table) : m_s(s), m_table(std::move(table)) {
    setHashSize(m_s, m_table, kBulkHashBytes);
}

BulkWrites::~BulkWrites() {
    setHashSize(m_s, m_table, kDefaultHashBytes);
}

} // namespace kivo::fts_setup
