#include "services/database/vod_catalog_schema.h"

#include "services/database/schema_migration.h"

namespace kivo::vod_schema {

namespace {

// The column list of vod_items and of its staging table.
const char *const kColumns = R"(
  source_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  origin TEXT NOT NULL,
  title TEXT NOT NULL,
  sort_title TEXT NOT NULL,
  play_url TEXT NOT NULL,
  subtitle TEXT,
  group_name TEXT,
  stream_id TEXT,
  thumbnail_url TEXT,
  poster_url TEXT,
  backdrop_url TEXT,
  year INTEGER,
  rating REAL,
  popularity REAL,
  tmdb_id INTEGER,
  imdb_id TEXT,
  anilist_id INTEGER,
  tvdb_id INTEGER,
  details_id TEXT,
  series_id TEXT,
  server_item_id TEXT,
  is_adult INTEGER NOT NULL DEFAULT 0,
  sync_generation INTEGER NOT NULL DEFAULT 0,
  extras_json TEXT)";

QString createItems() {
    return QStringLiteral("CREATE TABLE vod_items (\n  id TEXT PRIMARY KEY NOT NULL,") +
           QString::fromLatin1(kColumns) + QStringLiteral("\n)");
}

QString createStaging() {
    return QStringLiteral("CREATE TABLE IF NOT EXISTS vod_items_staging (\n  id TEXT NOT NULL,") +
           QString::fromLatin1(kColumns) + QStringLiteral(",\n  PRIMARY KEY (sync_generation, id)\n)");
}

const char *const kIndexes[] = {
    "CREATE INDEX idx_vod_kind_sort ON vod_items(kind, sort_title)",
    "CREATE INDEX idx_vod_tmdb ON vod_items(tmdb_id)",
    "CREATE INDEX idx_vod_source_generation ON vod_items(source_id, sync_generation)",
    "CREATE INDEX idx_vod_source_group_generation ON vod_items(source_id, group_name, sync_generation)",
};

// Sort keys of the list orders: each key ascending gives the order's
// direction with missing values last, so an order is one index range.
const char *const kOrderKeys[] = {
    "ALTER TABLE vod_items ADD COLUMN popularity_key REAL GENERATED ALWAYS AS (IFNULL(-popularity, 9e999)) VIRTUAL",
    "ALTER TABLE vod_items ADD COLUMN rating_key REAL GENERATED ALWAYS AS (IFNULL(-rating, 9e999)) VIRTUAL",
    "ALTER TABLE vod_items ADD COLUMN year_key REAL GENERATED ALWAYS AS (IFNULL(-year, 9e999)) VIRTUAL",
};

// One index per list order, alone and after the group: a page is a range.
const char *const kOrderIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_vod_order_title ON vod_items(sort_title COLLATE NOCASE, title COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_vod_order_popularity ON vod_items(popularity_key, rating_key, year_key, "
    "sort_title COLLATE NOCASE, title COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_vod_order_rating ON vod_items(rating_key, year_key, sort_title COLLATE NOCASE, "
    "title COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_vod_order_year ON vod_items(year_key, sort_title COLLATE NOCASE, title COLLATE "
    "NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_vod_group_order_rowid ON vod_items(group_name)",
    "CREATE INDEX IF NOT EXISTS idx_vod_group_order_title ON vod_items(group_name, sort_title COLLATE NOCASE, title "
    "COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_vod_group_order_popularity ON vod_items(group_name, popularity_key, rating_key, "
    "year_key, sort_title COLLATE NOCASE, title COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_vod_group_order_rating ON vod_items(group_name, rating_key, year_key, sort_title "
    "COLLATE NOCASE, title COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS idx_vod_group_order_year ON vod_items(group_name, year_key, sort_title COLLATE "
    "NOCASE, title COLLATE NOCASE)",
};

const char *const kUpgrades[] = {
    "CREATE INDEX IF NOT EXISTS idx_vod_tmdb ON vod_items(tmdb_id)",
    "ALTER TABLE vod_items ADD COLUMN popularity REAL",
    "ALTER TABLE vod_items ADD COLUMN sync_generation INTEGER NOT NULL DEFAULT 0",
    "CREATE INDEX IF NOT EXISTS idx_vod_source_generation ON vod_items(source_id, sync_generation)",
    "CREATE INDEX IF NOT EXISTS idx_vod_source_group_generation ON vod_items(source_id, group_name, "
    "sync_generation)",
    // No query reads these: the source and group one serves every lookup by
    // source and group, and no list orders by the source's raw popularity.
    // Each cost a build in every bulk swap.
    "DROP INDEX IF EXISTS idx_vod_group_kind",
    "DROP INDEX IF EXISTS idx_vod_source_group",
    "DROP INDEX IF EXISTS idx_vod_popularity",
    // Every read and delete by source alone goes through the source and
    // generation index, which begins with the same column.
    "DROP INDEX IF EXISTS idx_vod_source",
};

FtsIndexSpec makeFtsSpec() {
    FtsIndexSpec spec;
    spec.table = QStringLiteral("vod_fts");
    spec.createSql = QStringLiteral(
        "CREATE VIRTUAL TABLE vod_fts USING fts5(title, subtitle, group_name, stream_id, content='vod_items', "
        "content_rowid='rowid', tokenize='unicode61 remove_diacritics 1', prefix='1 2 3', detail=column)");
    // Short prefixes read their own index; a table made without it is rebuilt.
    spec.matchCreateSql = true;
    spec.triggers = {QStringLiteral("vod_items_ai"), QStringLiteral("vod_items_ad"), QStringLiteral("vod_items_au")};
    const QString insertNew = QStringLiteral("INSERT INTO vod_fts(rowid, title, subtitle, group_name, stream_id) "
                                             "VALUES (new.rowid, new.title, new.subtitle, new.group_name, "
                                             "new.stream_id);");
    const QString deleteOld =
        QStringLiteral("INSERT INTO vod_fts(vod_fts, rowid, title, subtitle, group_name, stream_id) "
                       "VALUES ('delete', old.rowid, old.title, old.subtitle, old.group_name, old.stream_id);");
    spec.triggerSqls = {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS vod_items_ai AFTER INSERT ON vod_items BEGIN ") + insertNew +
            QStringLiteral(" END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS vod_items_ad AFTER DELETE ON vod_items BEGIN ") + deleteOld +
            QStringLiteral(" END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS vod_items_au AFTER UPDATE ON vod_items BEGIN ") + deleteOld +
            QLatin1Char(' ') + insertNew + QStringLiteral(" END"),
    };
    spec.metaTable = kMeta;
    spec.schemaValue = QStringLiteral("3");
    return spec;
}

// Adds the order keys and their indexes where missing, in one transaction
// (an existing file builds them over its rows once).
void ensureOrderIndexes(SqlSession &s) {
    const bool present =
        s.queryValue(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"),
                     {QStringLiteral("idx_vod_group_order_year")})
            .isValid();
    if (present)
        return;
    try {
        s.transaction([](SqlSession &t) {
            for (const char *sql : kOrderKeys)
                execTolerant(t, QString::fromLatin1(sql));
            for (const char *sql : kOrderIndexes)
                t.exec(QString::fromLatin1(sql));
        });
    } catch (...) {
        // Lists then sort without these indexes; the next open tries again.
    }
}

} // namespace

const FtsIndexSpec &ftsSpec() {
    static const FtsIndexSpec spec = makeFtsSpec();
    return spec;
}

std::optional<QString> getMetaOn(SqlSession &s, const QString &key) {
    return fts_setup::getMeta(s, kMeta, key);
}

void setMetaOn(SqlSession &s, const QString &key, const QString &value) {
    fts_setup::setMeta(s, kMeta, key, value);
}

bool prepare(SqlSession &s, bool ftsProbeFails) {
    const auto create = [ftsProbeFails](SqlSession &t) {
        t.exec(createItems());
        for (const char *sql : kIndexes)
            t.exec(QString::fromLatin1(sql));
        t.exec(QStringLiteral("CREATE TABLE vod_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"));
        fts_setup::install(t, ftsSpec(), false, ftsProbeFails);
    };
    migrateSchema(s, kVersion, create, {});
    for (const char *sql : kUpgrades)
        execTolerant(s, QString::fromLatin1(sql));
    ensureOrderIndexes(s);
    execTolerant(s, createStaging());
    return fts_setup::sync(s, ftsSpec(), ftsProbeFails);
}

} // namespace kivo::vod_schema
