-- A live channel database as version 5 with its list orders wrote it: 19
-- secondary indexes, per-source ranks and the full-text index with prefix
-- indexes. Two sources: "s" with 900 channels (every tenth name in a
-- family of two, some without group, some adult) and "t" with 60.
PRAGMA journal_mode=WAL;
CREATE TABLE live_channels (
  id TEXT PRIMARY KEY NOT NULL,
  source_id TEXT NOT NULL,
  title TEXT NOT NULL,
  play_url TEXT NOT NULL,
  origin TEXT NOT NULL,
  thumbnail_url TEXT,
  group_name TEXT,
  channel_id TEXT,
  channel_name TEXT,
  stream_id TEXT,
  epg_channel_id TEXT,
  server_item_id TEXT,
  catchup_days INTEGER NOT NULL DEFAULT 0,
  http_headers_json TEXT,
  is_adult INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE live_listings (
  id TEXT PRIMARY KEY NOT NULL,
  source_id TEXT NOT NULL,
  group_name TEXT,
  family_key TEXT,
  variant_count INTEGER NOT NULL DEFAULT 1,
  sort_title TEXT NOT NULL,
  search_title TEXT NOT NULL,
  catchup_days INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL
);
CREATE TABLE live_variants (
  family_key TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  rank INTEGER NOT NULL,
  PRIMARY KEY (family_key, channel_id)
);
CREATE INDEX idx_live_source ON live_channels(source_id);
CREATE INDEX idx_live_group ON live_channels(group_name);
CREATE INDEX idx_listings_pos ON live_listings(position);
CREATE INDEX idx_listings_group_pos ON live_listings(group_name, position);
CREATE INDEX idx_listings_source_group ON live_listings(source_id, group_name);
CREATE INDEX idx_listings_catchup ON live_listings(catchup_days DESC, sort_title);
CREATE INDEX idx_variants_family ON live_variants(family_key, rank);
CREATE TABLE live_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
ALTER TABLE live_listings ADD COLUMN group_key TEXT GENERATED ALWAYS AS (CASE WHEN group_name IS NULL THEN '' ELSE 'g' || group_name END) VIRTUAL;
ALTER TABLE live_listings ADD COLUMN catchup_key INTEGER GENERATED ALWAYS AS (-catchup_days) VIRTUAL;
ALTER TABLE live_listings ADD COLUMN pos_rank INTEGER;
ALTER TABLE live_listings ADD COLUMN name_rank INTEGER;
ALTER TABLE live_listings ADD COLUMN category_rank INTEGER;
ALTER TABLE live_listings ADD COLUMN catchup_rank INTEGER;
CREATE INDEX idx_live_stream ON live_channels(stream_id);
CREATE INDEX idx_live_channel_number ON live_channels(channel_id);
CREATE INDEX idx_listings_order_pos ON live_listings(position, source_id);
CREATE INDEX idx_listings_order_name ON live_listings(sort_title, position, source_id);
CREATE INDEX idx_listings_order_category ON live_listings(group_key, sort_title, position, source_id);
CREATE INDEX idx_listings_order_catchup ON live_listings(catchup_key, sort_title, position, source_id);
CREATE INDEX idx_listings_group_catchup ON live_listings(group_name, catchup_key, sort_title, position, source_id);
CREATE INDEX idx_listings_search ON live_listings(search_title);
CREATE INDEX idx_listings_rank_pos ON live_listings(source_id, pos_rank);
CREATE INDEX idx_listings_rank_name ON live_listings(source_id, name_rank);
CREATE INDEX idx_listings_rank_category ON live_listings(source_id, category_rank);
CREATE INDEX idx_listings_rank_catchup ON live_listings(source_id, catchup_rank);
CREATE VIRTUAL TABLE live_fts USING fts5(title, channel_name, group_name, stream_id, epg_channel_id, content='live_channels', content_rowid='rowid', tokenize='unicode61 remove_diacritics 1', prefix='1 2 3');
CREATE TRIGGER IF NOT EXISTS live_channels_ai AFTER INSERT ON live_channels BEGIN INSERT INTO live_fts (rowid, title, channel_name, group_name, stream_id, epg_channel_id) VALUES (new.rowid, new.title, new.channel_name, new.group_name, new.stream_id, new.epg_channel_id); END;
CREATE TRIGGER IF NOT EXISTS live_channels_ad AFTER DELETE ON live_channels BEGIN INSERT INTO live_fts (live_fts, rowid, title, channel_name, group_name, stream_id, epg_channel_id) VALUES ('delete', old.rowid, old.title, old.channel_name, old.group_name, old.stream_id, old.epg_channel_id); END;
CREATE TRIGGER IF NOT EXISTS live_channels_au AFTER UPDATE ON live_channels BEGIN INSERT INTO live_fts (live_fts, rowid, title, channel_name, group_name, stream_id, epg_channel_id) VALUES ('delete', old.rowid, old.title, old.channel_name, old.group_name, old.stream_id, old.epg_channel_id); INSERT INTO live_fts (rowid, title, channel_name, group_name, stream_id, epg_channel_id) VALUES (new.rowid, new.title, new.channel_name, new.group_name, new.stream_id, new.epg_channel_id); END;
INSERT INTO live_meta VALUES ('fts_schema', '2'), ('fts5', '1'), ('family_key_logic', '8'), ('sfp:s', 'fp-s'), ('sfp:t', 'fp-t'), ('gfilled:s:G1', '2026-12-01T10:00:00.000Z');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 960)
INSERT INTO live_channels (id, source_id, title, play_url, origin, group_name, channel_id, stream_id, epg_channel_id, catchup_days, is_adult)
SELECT CASE WHEN i < 900 THEN 's' ELSE 't' END || i,
       CASE WHEN i < 900 THEN 's' ELSE 't' END,
       CASE WHEN i % 10 = 1 THEN 'Old ' || (i - 1) || ' HD' WHEN i % 23 = 0 THEN 'Same' ELSE 'Old ' || i END,
       'http://h/' || i, 'iptvM3u',
       CASE WHEN i % 7 = 0 THEN NULL ELSE 'G' || (i % 4) END,
       CAST(i % 50 AS TEXT), CAST(5000 + i AS TEXT), 'e' || i || '.tv', i % 4, CASE WHEN i % 31 = 0 THEN 1 ELSE 0 END
FROM n;
-- Channels i and i + 1 (i a multiple of ten) make one family listed by i.
INSERT INTO live_variants (family_key, channel_id, rank)
SELECT source_id || '|old ' || CAST(substr(id, 2) AS INTEGER), id, 0 FROM live_channels WHERE CAST(substr(id, 2) AS INTEGER) % 10 = 0
UNION ALL
SELECT source_id || '|old ' || (CAST(substr(id, 2) AS INTEGER) - 1), id, 1 FROM live_channels WHERE CAST(substr(id, 2) AS INTEGER) % 10 = 1;
INSERT INTO live_listings (id, source_id, group_name, family_key, variant_count, sort_title, search_title, catchup_days, position)
SELECT c.id, c.source_id, c.group_name, v.family_key, CASE WHEN v.family_key IS NULL THEN 1 ELSE 2 END, lower(c.title),
       lower(c.title) || IFNULL(' ' || lower(c.group_name), '') || ' ' || c.stream_id, c.catchup_days, c.rowid - 1
FROM live_channels c LEFT JOIN live_variants v ON v.channel_id = c.id
WHERE CAST(substr(c.id, 2) AS INTEGER) % 10 != 1;
UPDATE live_listings SET
  pos_rank = (SELECT r FROM (SELECT rowid AS k, ROW_NUMBER() OVER (PARTITION BY source_id ORDER BY position) - 1 AS r FROM live_listings) WHERE k = live_listings.rowid),
  name_rank = (SELECT r FROM (SELECT rowid AS k, ROW_NUMBER() OVER (PARTITION BY source_id ORDER BY sort_title, position) - 1 AS r FROM live_listings) WHERE k = live_listings.rowid),
  category_rank = (SELECT r FROM (SELECT rowid AS k, ROW_NUMBER() OVER (PARTITION BY source_id ORDER BY group_name, sort_title, position) - 1 AS r FROM live_listings) WHERE k = live_listings.rowid),
  catchup_rank = (SELECT r FROM (SELECT rowid AS k, ROW_NUMBER() OVER (PARTITION BY source_id ORDER BY catchup_days DESC, sort_title, position) - 1 AS r FROM live_listings) WHERE k = live_listings.rowid);
ANALYZE;
PRAGMA user_version = 5;
