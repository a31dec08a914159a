#pragma once

#include "core/json.h"
#include "core/json_read.h"

#include <QString>
#include <QStringView>
#include <exception>
#include <optional>
#include <stdexcept>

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
// The token rule on the first "X-Kivo-Drm" header (name in any case).
std::optional<DrmKind> drmKindFromHeaders(const StringMap &headers);
bool headersIndicateDrm(const StringMap &headers);
// Every entry but the hint header.
StringMap withoutDrmHintHeaders(const StringMap &headers);

// The scheme an HLS playlist or a DASH manifest declares (its first 65536
// characters): SAMPLE-AES or a DRM key format in HLS, a PSSH box or a
// ContentProtection element naming a system in DASH. AES-128 is no DRM.
std::optional<DrmKind> detectDrmInManifest(QStringView text);
// The address names a DASH manifest (".mpd" path, "format=mpd", "/dash/", ...).
bool looksLikeDashUrl(const QString &url);

// The one text the player shows for every protected stream.
QString drmProtectedMessage();

// A stream that was to be played is DRM-protected.
class UnsupportedDrmException : public std::runtime_error {
public:
    explicit UnsupportedDrmException(QString url);
    const QString &url() const noexcept { return m_url; }
    QString message() const { return drmProtectedMessage(); }

private:
    QString m_url;
};

// An engine message that reads as a decryption or DRM failure.
bool looksLikePlayerDrmError(QStringView message);
// The text to show for a failure: the DRM message for protected streams and
// for engine texts that read as DRM, else the failure's own text.
QString surfacePlayerError(std::exception_ptr error);
QString surfacePlayerError(const QString &message);

} // namespace kivo
