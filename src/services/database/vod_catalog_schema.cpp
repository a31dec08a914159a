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
    "CREATE INDEX idx_vod_source ON vod_items(source_id)",
    "CREATE INDEX idx_vod_group_kind ON vod_items(group_name, kind)",
    "CREATE INDEX idx_vod_source_group ON vod_items(source_id, group_name, kind)",
    "CREATE INDEX idx_vod_kind_sort ON vod_items(kind, sort_title)",
    "CREATE INDEX idx_vod_tmdb ON vod_items(tmdb_id)",
    "CREATE INDEX idx_vod_popularity ON vod_items(source_id, popularity)",
    "CREATE INDEX idx_vod_source_generation ON vod_items(source_id, sync_generation)",
    "CREATE INDEX idx_vod_source_group_generation ON vod_items(source_id, group_name, sync_generation)",
};

const char *const kUpgrades[] = {
    "CREATE INDEX IF NOT EXISTS idx_vod_tmdb ON vod_items(tmdb_id)",
    "ALTER TABLE vod_items ADD COLUMN popularity REAL",
    "ALTER TABLE vod_items ADD COLUMN sync_generation INTEGER NOT NULL DEFAULT 0",
    "CREATE INDEX IF NOT EXISTS idx_vod_popularity ON vod_items(source_id, popularity)",
    "CREATE INDEX IF NOT EXISTS idx_vod_source_generation ON vod_items(source_id, sync_generation)",
    "CREATE INDEX IF NOT EXISTS idx_vod_source_group_generation ON vod_items(source_id, group_name, "
    "sync_generation)",
};

FtsIndexSpec makeFtsSpec() {
    FtsIndexSpec spec;
    spec.table = QStringLiteral("vod_fts");
    spec.createSql = QStringLiteral(
        "CREATE VIRTUAL TABLE vod_fts USING fts5(title, subtitle, group_name, stream_id, content='vod_items', "
        "content_rowid='rowid', tokenize='unicode61 remove_diacritics 1')");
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
    spec.schemaValue = QStringLiteral("2");
    return spec;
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
    execTolerant(s, createStaging());
    return fts_setup::sync(s, ftsSpec(), ftsProbeFails);
}

} // namespace kivo::vod_schema
