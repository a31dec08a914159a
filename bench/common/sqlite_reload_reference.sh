#!/usr/bin/env bash
# The reference load of a database bench: sqlite3 makes a new file with the
# schema of <written.db> (its tables, indexes, full-text indexes and
# triggers) and loads every row of the written file into it in one
# transaction, the cheapest way it has: rows first, then each index built by
# one sort, then each full-text index rebuilt from its rows, then the
# triggers. WAL and synchronous=NORMAL, as the program's files.
# Prints the load's start and end, in seconds since the epoch.
# Usage: sqlite_reload_reference.sh <written.db> <reference.db>
set -euo pipefail
src="$1"
db="$2"
rm -f "$db" "$db-wal" "$db-shm"
script="$(mktemp)"
trap 'rm -f "$script"' EXIT
# Shadow tables of a full-text index are made by its virtual table.
shadow="s.name NOT LIKE 'sqlite_%' AND NOT EXISTS (SELECT 1 FROM sqlite_schema v WHERE v.sql LIKE 'CREATE VIRTUAL TABLE%' AND s.name LIKE v.name || '\\_%' ESCAPE '\\')"
{
  echo "PRAGMA journal_mode=WAL;"
  echo "PRAGMA synchronous=NORMAL;"
  echo "ATTACH '$src' AS src;"
  echo "BEGIN;"
  sqlite3 -readonly "$src" "SELECT sql || ';' FROM sqlite_schema s WHERE type = 'table' AND sql IS NOT NULL AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' AND $shadow ORDER BY rowid"
  # Stored columns only: generated ones are computed again.
  sqlite3 -readonly "$src" "SELECT 'INSERT INTO main.\"' || s.name || '\" (' || group_concat('\"' || c.name || '\"', ', ') || ') SELECT ' || group_concat('\"' || c.name || '\"', ', ') || ' FROM src.\"' || s.name || '\";' FROM sqlite_schema s, pragma_table_xinfo(s.name) c WHERE s.type = 'table' AND s.sql NOT LIKE 'CREATE VIRTUAL TABLE%' AND c.hidden = 0 AND $shadow GROUP BY s.name ORDER BY s.rowid"
  sqlite3 -readonly "$src" "SELECT sql || ';' FROM sqlite_schema s WHERE type = 'index' AND sql IS NOT NULL AND $shadow ORDER BY rowid"
  sqlite3 -readonly "$src" "SELECT sql || ';' FROM sqlite_schema s WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE%' ORDER BY rowid"
  sqlite3 -readonly "$src" "SELECT 'INSERT INTO \"' || name || '\" (\"' || name || '\") VALUES (''rebuild'');' FROM sqlite_schema WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE%USING fts5%content=%' ORDER BY rowid"
  sqlite3 -readonly "$src" "SELECT sql || ';' FROM sqlite_schema s WHERE type = 'trigger' AND sql IS NOT NULL ORDER BY rowid"
  echo "COMMIT;"
} > "$script"
start=$EPOCHREALTIME
sqlite3 -bail "$db" < "$script" > /dev/null
end=$EPOCHREALTIME
echo "$start $end"
