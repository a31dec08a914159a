#pragma once

#include "core/json.h"
#include "core/json_read.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace kivo {

// The DRM scheme a stream declares.
enum class DrmKind { widevine, playready, fairplay, cenc };

QString drmKindName(DrmKind kind);
// Unknown names give none.
std::optional<DrmKind> drmKindFromName(QStringView name);

// The scheme a token names: none for "", "none", "clear", "false" and "0";
// a known system by name or id; `cenc` for any other word.
std::optional<DrmKind> drmKindFromToken(QStringView value);

// The DRM scheme a playlist's "#KODIPROP:" line names, or none when it names none.
std::optional<DrmKind> drmKindFromKodiprop(QStringView line);

// The scheme of a catalogue item: a "drm" object's "scheme", "type" or
// "drmScheme" (else its own keys), else "drm", "drmScheme" or "protection",
// else the first usable licence key ("licenseUrl", "drmLicenseUrl",
// "license_url", "licenseKey", "drmLicenseKey"), `widevine` when its value
// names no scheme.
std::optional<DrmKind> drmKindFromCatalogJson(const Json &object);

// {"X-Kivo-Drm": the kind's name}.
StringMap drmHintHeadersFor(DrmKind kind);

} // namespace kivo
