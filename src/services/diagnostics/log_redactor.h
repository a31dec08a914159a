#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

namespace kivo {

// Masks credentials in journal lines and in any text shown on screen:
// registered secrets, and credentials recognisable by their shape in URLs,
// query strings and headers.
class LogRedactor {
public:
    static constexpr int kMaxSecrets = 64;
    static constexpr int kMinSecretLength = 6;

    // The process-wide instance the journal and the stores share.
    static LogRedactor &instance();

    // The text with every registered secret and credential shape replaced by "***".
    QString scrub(const QString &text) const;
    QString redact(const QString &text) const { return scrub(text); }

    // Adds one secret (trimmed; ignored below 6 characters or when known).
    void registerSecret(const QString &secret);
    void registerSecrets(const QStringList &secrets);

    // Registered secrets, longest first.
    QStringList secrets() const;

private:
    mutable QMutex m_mutex;
    QStringList m_secrets;
};

} // namespace kivo
