#pragma once

#include "core/errors.h"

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
