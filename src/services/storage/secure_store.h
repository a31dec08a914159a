#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// Secrets by key: passwords, tokens, credential documents. A missing entry,
// or one that cannot be read back, gives nothing; a failure of the backing
// service itself throws UserFacingError.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting a missing entry is not a failure.
    virtual QCoro::Task<> remove(QString key) = 0;
    // "keychain", "file" or "memory", for the journal.
    virtual QString backendName() const = 0;

    // The process-wide store. The first call chooses it with choose() (for the
    // application-support folder) unless one was installed; calls made while
    // it chooses wait for that one choice.
    static QCoro::Task<SecureStore *> obtain();
    static SecureStore *existingInstance();
    // Makes `store` the process-wide one (not owned); null clears it.
    static void installInstance(SecureStore *store);

    // The keychain when a probe write, read and delete succeeds there, the
    // encrypted file store in `fallbackFolder` otherwise; the choice is journalled.
    static QCoro::Task<std::unique_ptr<SecureStore>> choose(const QString &serviceName,
                                                            const QString &fallbackFolder);
};

// Kept in memory only (tests, and the sync worker's stand-in).
class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("memory"); }

    // Test view: the current entries.
    const QHash<QString, QString> &entries() const { return m_entries; }
    // Makes every later operation throw (failure injection for tests).
    void setFailing(bool failing) { m_failing = failing; }

private:
    void check() const;
    QHash<QString, QString> m_entries;
    bool m_failing = false;
};

// The platform keyring through QtKeychain (Secret Service, Credential Manager).
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString serviceName);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("keychain"); }

private:
    QString m_service;
};

// For machines without a keyring service: every entry in one owner-only file
// "secure_store.bin", encrypted as a whole with AES-256-GCM under a random
// 256-bit key kept in the owner-only file "secure_store.key" beside it. The
// entries are held in memory after the first read; every change rewrites the
// file atomically on the storage I/O thread.
class EncryptedFileSecureStore final : public SecureStore {
public:
    static inline const QString kDataFileName = QStringLiteral("secure_store.bin");
    static inline const QString kKeyFileName = QStringLiteral("secure_store.key");

    explicit EncryptedFileSecureStore(QString folder);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QString backendName() const override { return QStringLiteral("file"); }

    QString dataFilePath() const;
    QString keyFilePath() const;

    // Sealed form: "KVS1", 12-byte nonce, ciphertext, 16-byte tag. Exposed for tests.
    static QByteArray seal(const QByteArray &key, const QByteArray &plain);
    static std::optional<QByteArray> open(const QByteArray &key, const QByteArray &sealed);

private:
    QCoro::Task<> ensureLoaded();
    QCoro::Task<> persist();

    QString m_folder;
    bool m_loaded = false;
    QByteArray m_key;
    QHash<QString, QString> m_entries;
};

} // namespace kivo
