#pragma once

#include <QString>

namespace kivo {

// Journal tags shared by several library parts.
inline const QString kVodTag = QStringLiteral("vod");
inline const QString kCatalogTag = QStringLiteral("catalog");
inline const QString kSearchLogTag = QStringLiteral("search");
inline const QString kShelfTag = QStringLiteral("shelf");

} // namespace kivo
