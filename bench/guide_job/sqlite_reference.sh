#!/usr/bin/env bash
# The reference load of the guide job's bench: sqlite3 loads the same rows
# (a CSV in the order of the table's key) into a new file with the guide database's
# programme table and indexes, in one transaction, with the same journal mode.
# Usage: sqlite_reference.sh <database> <rows.csv>
set -euo pipefail
db="$1"
csv="$2"
rm -f "$db" "$db-wal" "$db-shm"
sqlite3 "$db" <<SQL
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE epg_channels (feed_id INTEGER NOT NULL, exact_id TEXT NOT NULL, display_name TEXT NOT NULL,
  PRIMARY KEY (feed_id, exact_id));
CREATE TABLE epg_programs (feed_id INTEGER NOT NULL, channel_id TEXT NOT NULL, start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL, title TEXT NOT NULL, description TEXT, image_url TEXT, catchup_id TEXT,
  has_archive INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (feed_id, channel_id, start_ms, end_ms, title)) WITHOUT ROWID;
CREATE INDEX idx_epg_prog_ch_window ON epg_programs(channel_id, start_ms, end_ms);
BEGIN;
.mode csv
.import '$csv' epg_programs
COMMIT;
SQL
