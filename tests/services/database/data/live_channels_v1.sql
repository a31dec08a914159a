-- A live channel database as version 1 wrote it.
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
  catchup_days INTEGER NOT NULL DEFAULT 0,
  http_headers_json TEXT
);
CREATE INDEX idx_live_source ON live_channels(source_id);
CREATE INDEX idx_live_group ON live_channels(group_name);
CREATE TABLE live_listings (
  id TEXT PRIMARY KEY NOT NULL,
  source_id TEXT NOT NULL,
  group_name TEXT,
  family_key TEXT,
  variant_count INTEGER NOT NULL DEFAULT 1,
  sort_title TEXT NOT NULL,
  catchup_days INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL
);
CREATE INDEX idx_listings_pos ON live_listings(position);
CREATE INDEX idx_listings_group_pos ON live_listings(group_name, position);
CREATE TABLE live_variants (
  family_key TEXT NOT NULL,
  channel_id TEXT NOT NULL,
  rank INTEGER NOT NULL,
  PRIMARY KEY (family_key, channel_id)
);
CREATE INDEX idx_variants_family ON live_variants(family_key, rank);
CREATE TABLE live_meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
INSERT INTO live_channels (id, source_id, title, play_url, origin, group_name, stream_id, catchup_days)
  VALUES ('c1', 's1', 'News HD', 'http://h/1.ts', 'iptvM3u', 'News', '101', 2);
INSERT INTO live_listings (id, source_id, group_name, family_key, variant_count, sort_title, catchup_days, position)
  VALUES ('c1', 's1', 'News', NULL, 1, 'news hd', 2, 0);
INSERT INTO live_meta (key, value) VALUES ('family_key_logic', '7');
PRAGMA user_version = 1;
