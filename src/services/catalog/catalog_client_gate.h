#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "services/catalog/catalog_client_identity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

// What a catalogue asks of the clients it serves: a minimum app version, the
// platforms and the capabilities it needs (each list as the document wrote it).
struct CatalogClientGate {
    std::optional<QString> minVersion;
    QStringList platforms;
    // "requires" in the document (a C++ keyword here).
    QStringList requirements;

    bool isEmpty() const;
    // "min_version" / "minVersion", "platforms" / "platform" and "requires" /
    // "require" / "needs", the first non-null of each. Never fails.
    static CatalogClientGate fromJson(const Json &object);
};

// A part of a catalogue that entries name by its id, with a gate of its own.
struct CatalogNamedSource {
    QString id;
    CatalogClientGate gate;
};

// The first condition of a gate that a client failed.
enum class CatalogClientMismatch { version, platform, capability };

// Trimmed and lower-cased; the torrent words give "torrents", the download
// words "downloads", any other word stays as it is then.
QString normalizeCatalogCapability(const QString &word);
// Trimmed, lower-cased, runs of blanks and hyphens as "_", then the known
// aliases ("web-os" -> "webos", "Fire TV" -> "android_tv", "10-foot" -> "tv").
QString normalizeCatalogPlatform(const QString &word);

// The minimum app version of an object: any value as text, trimmed; blank is none.
std::optional<QString> catalogMinVersionFromJson(const Json &object);
// An array: each element's text, trimmed, blanks dropped; a text: its pieces
// split at ",", "|" and "/"; anything else: empty.
QStringList catalogStringListFromJson(const Json &value);
// The object elements of an array with an id ("id", "key", else "name") and
// a gate. Throws DecodeError when a kept element's "name" is not text.
QList<CatalogNamedSource> catalogNamedSourcesFromJson(const Json &value);
// Id to gate; a later id replaces an earlier one.
QHash<QString, CatalogClientGate> catalogNamedSourceGates(const QList<CatalogNamedSource> &sources);
// The named source an entry belongs to: "source", "catalogSource" or
// "catalog_source", as text and trimmed; blank is none.
std::optional<QString> catalogSourceKeyFromJson(const Json &object);

// The platform words a profile answers to: platform, device and both joined by "_".
QSet<QString> catalogClientMatchTokens(const CatalogClientProfile &profile);
// The first condition (version, platform, capability) the profile fails.
std::optional<CatalogClientMismatch> catalogClientMismatch(const CatalogClientGate &gate,
                                                           const std::optional<CatalogClientProfile> &profile);
bool catalogClientAllows(const CatalogClientGate &gate, const std::optional<CatalogClientProfile> &profile);
// A gate that keeps a torrent catalogue to Android also lets in a desktop
// build that plays torrents.
bool torrentAndroidGateAllowsDesktop(const CatalogClientGate &gate, const CatalogClientProfile &profile,
                                     const QSet<QString> &platforms);

// Throws CatalogMinVersionException when the app is older than a minimum of
// the version form.
void ensureCatalogMinVersion(const std::optional<QString> &appVersion, const std::optional<QString> &minVersion);
// Throws CatalogUnsupportedException when the gate excludes the profile.
void ensureCatalogClientSupported(const CatalogClientGate &gate, const std::optional<CatalogClientProfile> &profile);

// Negative, zero or positive as `a` is below, equal to or above `b`: dotted
// numbers (a missing part is 0), a pre-release label ignored, and the build
// number after "+" compared only when `b` has one.
int compareKivoVersions(const QString &a, const QString &b);
// Dotted numbers, an optional "-label" and an optional "+build".
bool looksLikeKivoVersion(const QString &text);

// A "magnet:" address, or one whose path ends in ".torrent".
bool playUrlRequiresTorrents(const QString &url);

// The catalogue needs a newer app. The message is what the screens show.
class CatalogMinVersionException : public UserFacingError {
public:
    CatalogMinVersionException(QString required, QString current);

    const QString &required() const { return m_required; }
    const QString &current() const { return m_current; }
    QString toString() const { return message(); }

private:
    QString m_required;
    QString m_current;
};

// The catalogue does not serve this device. The message is what the screens show.
class CatalogUnsupportedException : public UserFacingError {
public:
    CatalogUnsupportedException(QStringList requirements, std::optional<QString> platform,
                                std::optional<QString> device, CatalogClientMismatch mismatch);

    const QStringList &requirements() const { return m_requires; }
    const std::optional<QString> &platform() const { return m_platform; }
    const std::optional<QString> &device() const { return m_device; }
    CatalogClientMismatch mismatch() const { return m_mismatch; }
    QString toString() const { return message(); }

    static QString textFor(const QStringList &requirements, const std::optional<QString> &platform,
                           const std::optional<QString> &device, CatalogClientMismatch mismatch);

private:
    QStringList m_requires;
    std::optional<QString> m_platform;
    std::optional<QString> m_device;
    CatalogClientMismatch m_mismatch;
};

} // namespace kivo
