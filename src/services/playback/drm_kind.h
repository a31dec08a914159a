#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace kivo {

// The DRM scheme a stream declares.
enum class DrmKind { widevine, playready, fairplay, cenc };

QString drmKindName(DrmKind kind);
// Unknown names give none.
std::optional<DrmKind> drmKindFromName(QStringView name);

// The DRM scheme a playlist's "#KODIPROP:" line names, or none when it names none.
std::optional<DrmKind> drmKindFromKodiprop(QStringView line);

} // namespace kivo
