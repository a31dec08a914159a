#pragma once

#include "services/database/fts_setup.h"
#include "services/database/sql_session.h"

#include <QString>
#include <optional>

namespace kivo::vod_schema {

inline constexpr int kVersion = 1;
inline const QString kItems = QStringLiteral("vod_items");
// Rows of replaces not yet committed, keyed by generation and id.
inline const QString kStaging = QStringLiteral("vod_items_staging");
inline const QString kMeta = QStringLiteral("vod_meta");

const FtsIndexSpec &ftsSpec();

// Creates a new file's schema, or brings an older file up to date (each
// upgrade statement on its own, failures ignored), then reconciles full-text
// support. Gives whether FTS5 is in use. Throws only while creating a new file.
bool prepare(SqlSession &s, bool ftsProbeFails);

std::optional<QString> getMetaOn(SqlSession &s, const QString &key);
void setMetaOn(SqlSession &s, const QString &key, const QString &value);

} // namespace kivo::vod_schema
