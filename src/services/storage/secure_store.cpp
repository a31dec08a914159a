/*
 * Stores secret strings by key in a memory, keychain or encrypted-file backend and picks the one
 * the process uses. obtain() runs choose() and keeps its result in globals; choose() probes the
 * system keychain with a write, read and delete and turns to the encrypted file when that fails.
 * Keychain operations pass through runJob(), which turns a job's finished signal into a result or
 * an exception. The file backend calls ensureLoaded() before it touches its map, and a change to
 * the map is followed by persist(), which seals and rewrites the whole file.
 */
#include "services/storage/secure_store.h"

#include "compat/signal_latch.h"
#include "core/errors.h"
#include "core/json.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/crypto_primitives.h"
#include "services/storage/storage_io.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>
#include <chrono>
#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace kivo {

namespace {

const QString kSecureStoreTag = QStringLiteral("secure");
// The pointer handed to callers. It may point to an installed store that is owned elsewhere, so
// ownership of a store chosen by obtain() is kept apart in g_ownedSecure.
SecureStore *g_secure = nullptr;
std::unique_ptr<SecureStore> g_ownedSecure;
// Set just while a choice is running; obtain() uses it to tell "nothing chosen yet" from "being
// chosen".
std::shared_ptr<SignalLatch> g_choosing;

} // namespace

// ---- process-wide choice -------------------------------------------------

QCoro::Task<SecureStore *> SecureStore::obtain() {
    if (g_secure)
        co_return g_secure;
    // Callers that arrive while the choice runs wait for it: one probe per process.
    while (g_choosing) {
        // The local copy keeps the latch alive while waiting, because the choosing caller resets
        // the global. If that choice failed, g_secure is still null here: the loop then waits for
        // a newer attempt, or ends and lets this caller make its own.
        const std::shared_ptr<SignalLatch> choosing = g_choosing;
        co_await choosing->wait();
        if (g_secure)
            co_return g_secure;
    }
    const auto choosing = std::make_shared<SignalLatch>();
    g_choosing = choosing;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    std::unique_ptr<SecureStore> chosen;
    try {
        chosen = co_await choose(QStringLiteral("Kivo"), folder);
    } catch (...) {
        // Cleared before the latch opens, so a waiter that resumes does not find the finished
        // latch and wait on it again. The exception reaches the caller that made the choice;
        // waiters try anew.
        g_choosing.reset();
        choosing->open();
        throw;
    }
    // installInstance() may have run while choose() was suspended. The installed store then wins
    // and the chosen one is destroyed when this coroutine ends.
    if (!g_secure) {
        g_ownedSecure = std::move(chosen);
        g_secure = g_ownedSecure.get();
    }
    g_choosing.reset();
    choosing->open();
    co_return g_secure;
}

SecureStore *SecureStore::existingInstance() { return g_secure; }

void SecureStore::installInstance(SecureStore *store) { g_secure = store; }

QCoro::Task<std::unique_ptr<SecureStore>> SecureStore::choose(const QString &serviceName,
                                                              const QString &fallbackFolder) {
    auto keychain = std::make_unique<KeychainSecureStore>(serviceName);
    const QString probeKey = QStringLiteral("kivo_probe");
    // A fresh random value for each probe, so an entry left under the same key by an earlier run
    // cannot pass for a successful write.
    const QString probeValue = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString reason;
    try {
        co_await keychain->write(probeKey, probeValue);
        const auto back = co_await keychain->read(probeKey);
        // Removed before the comparison, so a mismatch leaves no probe entry behind. A failing
        // removal throws and so also leads to the file store.
        co_await keychain->remove(probeKey);
        if (back == probeValue) {
            KivoLog::i(kSecureStoreTag, QStringLiteral("secure store: system keychain"));
            co_return keychain;
        }
        reason = QStringLiteral("probe read back a different value");
    } catch (const std::exception &e) {
        reason = errorText(e);
    }
    KivoLog::w(
        kSecureStoreTag,
        QStringLiteral("secure store: keychain unavailable, using encrypted file in %1").arg(fallbackFolder),
        reason);
    co_return std::make_unique<EncryptedFileSecureStore>(fallbackFolder);
}

// ---- memory ----------------------------------------------------------------

void MemorySecureStore::check() const {
    // The operations call this before they touch the map, so an injected failure leaves the
    // entries as they were.
    if (m_failing)
        throw UserFacingError(QStringLiteral("Secure storage is unavailable (injected failure)"));
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    check();
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value) {
    check();
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
    check();
    m_entries.remove(key);
    co_return;
}

// ---- keychain ----------------------------------------------------------------

namespace {

// The limit for one job, 15 s. The probe in choose() runs up to three jobs in turn, so a slow
// keychain can hold the first obtain() for nearly 45 s.
constexpr std::chrono::milliseconds kKeychainTimeout{15000};

// Runs one job to its end; throws on errors other than a missing entry.
QCoro::Task<bool> runJob(QKeychain::Job *job, const QString &what) {
    // The callers own the job through a unique_ptr and read() takes textData() after it has
    // finished, so QtKeychain must not delete it by itself.
    job->setAutoDelete(false);
    // Without a usable keyring the job must fail rather than store plain text; that failure is
    // what sends choose() to the encrypted file.
    job->setInsecureFallback(false);
    job->start();
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, kKeychainTimeout);
    if (!done) {
        job->deleteLater();
        throw UserFacingError(QStringLiteral("Secure storage did not answer (keychain %1)").arg(what));
    }
    const QKeychain::Error error = job->error();
    if (error == QKeychain::NoError)
        co_return true;
    // A missing entry is an answer, not an error: read() turns false into nullopt, and remove()
    // ignores it, so deleting twice succeeds.
    if (error == QKeychain::EntryNotFound)
        co_return false;
    // The text comes from the keychain backend, so it is scrubbed before it becomes part of a
    // message.
    const QString text = LogRedactor::instance().scrub(job->errorString());
    throw UserFacingError(QStringLiteral("Secure storage failed (keychain %1: %2)").arg(what, text));
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName) : m_service(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    job->setKey(key);
    const bool found = co_await runJob(job.get(), QStringLiteral("read"));
    if (!found)
        co_return std::nullopt;
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get(), QStringLiteral("write"));
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    job->setKey(key);
    co_await runJob(job.get(), QStringLiteral("delete"));
}

// ---- encrypted file ------------------------------------------------------------

namespace {

const QByteArray kMagic("KVS1");
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

// A missing file and one that cannot be opened both give empty bytes; `exists` tells the caller
// which it was.
QByteArray readAll(const QString &path, bool *exists) {
    QFile file(path);
    *exists = file.exists();
    if (!*exists || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void setAside(const QString &path) {
    const QString aside = path + QStringLiteral(".broken");
    // QFile::rename() does not overwrite, so the previous copy has to go first. At most one
    // set-aside copy remains per file.
    QFile::remove(aside);
    QFile::rename(path, aside);
}

} // namespace

QByteArray EncryptedFileSecureStore::seal(const QByteArray &key, const QByteArray &plain) {
    if (key.size() != kKeyBytes)
        throw UserFacingError(QStringLiteral("Secure storage failed (bad key length)"));
    QByteArray nonce;
    QByteArray cipher;
    try {
        // A new nonce for every seal: the key stays the same across rewrites, and AES-GCM loses
        // its protection when a nonce is used twice with one key.
        nonce = secureRandomBytes(kNonceBytes);
        cipher = aesGcmSeal(key, nonce, plain);
    } catch (const UserFacingError &e) {
        throw UserFacingError(QStringLiteral("Secure storage failed (%1)").arg(e.message()));
    }
    return kMagic + nonce + cipher;
}

std::optional<QByteArray> EncryptedFileSecureStore::open(const QByteArray &key, const QByteArray &sealed) {
    // 4 + 12 + 16 = 32 bytes. An empty map, sealed as the two bytes "{}", makes 34: the nonce is
    // bytes 4 to 15, and aesGcmOpen() gets the rest from byte 16, tag included.
    const int overhead = int(kMagic.size()) + kNonceBytes + kTagBytes;
    if (key.size() != kKeyBytes || sealed.size() < overhead || !sealed.startsWith(kMagic))
        return std::nullopt;
    return aesGcmOpen(key, sealed.mid(kMagic.size(), kNonceBytes), sealed.mid(kMagic.size() + kNonceBytes));
}

EncryptedFileSecureStore::EncryptedFileSecureStore(QString folder) : m_folder(std::move(folder)) {}

QString EncryptedFileSecureStore::dataFilePath() const { return QDir(m_folder).filePath(kDataFileName); }
QString EncryptedFileSecureStore::keyFilePath() const { return QDir(m_folder).filePath(kKeyFileName); }

// Fills m_key and m_entries once. A good key with no data file gives an empty map; a missing or
// unusable key means a new key and an empty map, since old data cannot be opened without its own
// key. The members are set last, so after an exception the next call loads again.
QCoro::Task<> EncryptedFileSecureStore::ensureLoaded() {
    if (m_loaded)
        co_return;
    // Small files: read on the calling thread so that concurrent first calls
    // cannot both make a key.
    bool keyExists = false;
    bool dataExists = false;
    QByteArray key = readAll(keyFilePath(), &keyExists);
    const QByteArray data = readAll(dataFilePath(), &dataExists);
    QHash<QString, QString> entries;
    if (keyExists && key.size() == kKeyBytes) {
        // Applied on each load, so a key file whose permissions were widened returns to owner
        // only.
        QFile::setPermissions(keyFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (dataExists) {
            const auto plain = open(key, data);
            // With exceptions turned off, bad JSON gives a discarded value, and a failed
            // decryption gives null. Neither is an object, so both take the set-aside branch
            // below.
            const Json root = plain ? Json::parse(plain->constData(), plain->constData() + plain->size(), nullptr, false)
                                    : Json();
            if (root.is_object()) {
                for (auto it = root.begin(); it != root.end(); ++it)
                    if (it.value().is_string())
                        entries.insert(QString::fromStdString(it.key()),
                                       QString::fromStdString(it.value().get<std::string>()));
            } else {
                KivoLog::w(kSecureStoreTag, QStringLiteral("secure file unreadable, starting empty"));
                setAside(dataFilePath());
            }
        }
    } else {
        if (keyExists) {
            KivoLog::w(kSecureStoreTag, QStringLiteral("secure key file unreadable, making a new key"));
            setAside(keyFilePath());
        }
        if (dataExists) {
            KivoLog::w(kSecureStoreTag, QStringLiteral("secure file without its key, starting empty"));
            setAside(dataFilePath());
        }
        // The key reaches the disk before m_loaded is set, so persist() cannot write data under a
        // key that was not stored.
        key = secureRandomBytes(kKeyBytes);
        const QString error = storage::writeFileAtomic(keyFilePath(), key, true);
        if (!error.isEmpty())
            throw UserFacingError(QStringLiteral("Secure storage failed (%1)").arg(error));
    }
    if (m_loaded)
        co_return;
    m_key = key;
    m_entries = entries;
    m_loaded = true;
}

QCoro::Task<> EncryptedFileSecureStore::persist() {
    Json root = Json::object();
    QStringList keys = m_entries.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString &k : keys)
        root[k.toStdString()] = m_entries.value(k).toStdString();
    // Sealing happens here, before the coroutine suspends. The job holds its own copies of the
    // bytes and the path, so the I/O thread does not touch m_entries or m_key.
    const QByteArray sealed = seal(m_key, QByteArray::fromStdString(root.dump()));
    const QString path = dataFilePath();
    std::function<QString()> work = [sealed, path] { return storage::writeFileAtomic(path, sealed, true); };
    storage::IoJob job(std::move(work));
    const QString error = co_await job;
    if (!error.isEmpty())
        throw UserFacingError(QStringLiteral("Secure storage failed (%1)").arg(error));
}

QCoro::Task<std::optional<QString>> EncryptedFileSecureStore::read(QString key) {
    co_await ensureLoaded();
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> EncryptedFileSecureStore::write(QString key, QString value) {
    co_await ensureLoaded();
    // The map changes before the file does: if persist() throws, the new value stays readable in
    // memory and goes out with the next successful rewrite.
    m_entries.insert(key, value);
    co_await persist();
}

QCoro::Task<> EncryptedFileSecureStore::remove(QString key) {
    co_await ensureLoaded();
    // Nothing was removed, so the file is not rewritten.
    if (m_entries.remove(key) == 0)
        co_return;
    co_await persist();
}

} // namespace kivo
