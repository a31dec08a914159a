/*
 * Tests KeychainSecureStore against a real keyring, apart from the user's own. The test program
 * starts itself a second time inside dbus-run-session with a temporary home; an environment
 * variable tells the inner run to do the actual checks. The outer run then judges the inner one by
 * its exit code and output, and skips when the keyring could not be brought up.
 */
#include "services/storage/secure_store.h"

#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

namespace {

// Only its presence is tested, not its value; without it the inner run would start another session
// in turn.
const char *kInnerEnv = "KIVO_KEYRING_SESSION";

// The checks that run inside the private session bus with a keyring daemon.
void runKeychainChecks() {
    KeychainSecureStore store(QStringLiteral("KivoTest"));
    const QString key = QStringLiteral("profile.p1.iptv_source_password.s1");
    runTask(store.write(key, QStringLiteral("s3cret-pass")));
    EXPECT_EQ(runTask(store.read(key)), QStringLiteral("s3cret-pass"));
    // A second write under the same key replaces the value.
    runTask(store.write(key, QStringLiteral("changed-pass")));
    EXPECT_EQ(runTask(store.read(key)), QStringLiteral("changed-pass"));
    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    runTask(store.remove(key)); // deleting a missing entry is fine

    kivo::test::TempDir dir;
    auto chosen = runTask(SecureStore::choose(QStringLiteral("KivoTest"), dir.path()));
    EXPECT_EQ(chosen->backendName(), QStringLiteral("keychain"));
}

} // namespace

TEST(KeychainSecureStore, RoundTripThroughSecretService) {
    if (qEnvironmentVariableIsSet(kInnerEnv)) {
        runKeychainChecks();
        return;
    }
    KIVO_REQUIRE_PROGRAM("dbus-run-session");
    KIVO_REQUIRE_PROGRAM("gnome-keyring-daemon");
    // Declared before the process and so destroyed after it: the QProcess destructor kills a child
    // that still runs before its home folder goes.
    kivo::test::TempDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInnerEnv), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.mkdir(QStringLiteral("run")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A fresh login keyring unlocked with a test password, then this test again.
    const QString script = QStringLiteral(
        "printf 'kivo-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77; "
        "exec \"$0\" --gtest_filter=KeychainSecureStore.RoundTripThroughSecretService");
    // sh -c takes the argument after the script as $0, so the exec in the script starts this same
    // test binary.
    process.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                   QCoreApplication::applicationFilePath()});
    if (!process.waitForStarted(10000))
        GTEST_SKIP() << "dbus-run-session could not start";
    ASSERT_TRUE(process.waitForFinished(60000)) << "keyring session did not finish";
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (process.exitCode() == 77)
        GTEST_SKIP() << "gnome-keyring-daemon could not start: " << output.toStdString();
    // Both texts are required, so an inner run that fails over a wrong value is not skipped.
    if (output.contains(QStringLiteral("Secure storage failed")) &&
        output.contains(QStringLiteral("org.freedesktop")))
        GTEST_SKIP() << "the keyring service did not come up: " << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    // A filter that matches nothing also exits with 0; this text shows that one test really ran.
    // Renaming the test means changing the filter in the script too.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
