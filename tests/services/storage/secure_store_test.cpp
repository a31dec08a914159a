#include "services/storage/secure_store.h"

#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TempDir;

namespace {
bool ownerOnly(const QString &path) {
    const auto p = QFile::permissions(path);
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner) && !(p & others);
}
}

TEST(MemorySecureStore, ReadWriteRemoveAndInjectedFailure) {
    MemorySecureStore store;
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), std::nullopt);
    runTask(store.write(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), QStringLiteral("v"));
    runTask(store.remove(QStringLiteral("k")));
    runTask(store.remove(QStringLiteral("k")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("k"))), std::nullopt);
    store.setFailing(true);
    EXPECT_THROW(runTask(store.write(QStringLiteral("k"), QStringLiteral("v"))), UserFacingError);
}

TEST(EncryptedFileSecureStore, EntriesSurviveRestartEncryptedAndOwnerOnly) {
    TempDir dir;
    const QString secret = QStringLiteral("hunter2-very-secret");
    {
        EncryptedFileSecureStore store(dir.path());
        EXPECT_EQ(runTask(store.read(QStringLiteral("pw"))), std::nullopt);
        runTask(store.write(QStringLiteral("pw"), secret));
        runTask(store.write(QStringLiteral("other"), QStringLiteral("x")));
        runTask(store.remove(QStringLiteral("other")));
        const QByteArray onDisk = kivo::test::readFileBytes(store.dataFilePath());
        ASSERT_FALSE(onDisk.isEmpty());
        EXPECT_FALSE(onDisk.contains(secret.toUtf8()));
        EXPECT_FALSE(onDisk.contains("pw"));
        EXPECT_TRUE(ownerOnly(store.dataFilePath()));
        EXPECT_TRUE(ownerOnly(store.keyFilePath()));
        EXPECT_EQ(kivo::test::readFileBytes(store.keyFilePath()).size(), 32);
    }
    EncryptedFileSecureStore again(dir.path());
    EXPECT_EQ(runTask(again.read(QStringLiteral("pw"))), secret);
    EXPECT_EQ(runTask(again.read(QStringLiteral("other"))), std::nullopt);
}

TEST(EncryptedFileSecureStore, SealRejectsTamperingAndWrongKey) {
    const QByteArray key(32, 'k');
    const QByteArray sealed = EncryptedFileSecureStore::seal(key, "payload");
    EXPECT_EQ(EncryptedFileSecureStore::open(key, sealed), QByteArray("payload"));
    QByteArray tampered = sealed;
    tampered[tampered.size() - 20] ^= 1;
    EXPECT_EQ(EncryptedFileSecureStore::open(key, tampered), std::nullopt);
    EXPECT_EQ(EncryptedFileSecureStore::open(QByteArray(32, 'x'), sealed), std::nullopt);
    EXPECT_EQ(EncryptedFileSecureStore::open(key, "KVS1short"), std::nullopt);
    // Fresh nonce each time.
    EXPECT_NE(EncryptedFileSecureStore::seal(key, "payload"), sealed);
}

TEST(EncryptedFileSecureStore, BrokenFilesGiveEmptyStoreNotFailure) {
    TempDir dir;
    {
        EncryptedFileSecureStore store(dir.path());
        runTask(store.write(QStringLiteral("pw"), QStringLiteral("secret-value")));
    }
    // A damaged data file is set aside; reads give nothing; writes work again.
    dir.write(EncryptedFileSecureStore::kDataFileName, "garbage");
    {
        EncryptedFileSecureStore store(dir.path());
        EXPECT_EQ(runTask(store.read(QStringLiteral("pw"))), std::nullopt);
        EXPECT_TRUE(dir.exists(EncryptedFileSecureStore::kDataFileName + QStringLiteral(".broken")));
        runTask(store.write(QStringLiteral("pw"), QStringLiteral("new-value")));
    }
    // A lost key: the data cannot be read, a new key is made.
    QFile::remove(dir.filePath(EncryptedFileSecureStore::kKeyFileName));
    EncryptedFileSecureStore store(dir.path());
    EXPECT_EQ(runTask(store.read(QStringLiteral("pw"))), std::nullopt);
    runTask(store.write(QStringLiteral("pw"), QStringLiteral("third-value")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("pw"))), QStringLiteral("third-value"));
}

TEST(SecureStoreChoice, FallsBackToEncryptedFileWithoutKeyring) {
    // No session bus here: the keychain probe fails and the file store is chosen.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivo-test-bus");
    TempDir dir;
    auto store = runTask(SecureStore::choose(QStringLiteral("KivoTest"), dir.path()));
    if (saved.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->backendName(), QStringLiteral("file"));
    runTask(store->write(QStringLiteral("k"), QStringLiteral("value")));
    EXPECT_TRUE(dir.exists(EncryptedFileSecureStore::kDataFileName));
}

TEST(SecureStoreChoice, CallsMadeWhileChoosingShareOneProbe) {
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivo-test-bus");
    SecureStore::installInstance(nullptr);
    const auto choices = [] {
        const QStringList lines = KivoLog::instance().recentLines();
        return std::count_if(lines.begin(), lines.end(), [](const QString &line) {
            return line.contains(QStringLiteral("secure store:"));
        });
    };
    const auto before = choices();
    // Started together, as the start-up loads are: each suspends in the first one's probe.
    std::vector<QCoro::Task<SecureStore *>> calls;
    for (int k = 0; k < 4; ++k)
        calls.push_back(SecureStore::obtain());
    std::vector<SecureStore *> stores;
    for (auto &call : calls)
        stores.push_back(runTask(std::move(call)));
    EXPECT_EQ(runTask(SecureStore::obtain()), stores.front());
    if (saved.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    SecureStore::installInstance(nullptr);
    for (SecureStore *store : stores)
        EXPECT_EQ(store, stores.front());
    EXPECT_EQ(choices() - before, 1);
}
