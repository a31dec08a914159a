/*
 * Tests sharing a file on a desktop, where the service asks a file manager over D-Bus to show it
 * and otherwise opens the folder that holds it. A private bus daemon keeps the tests away from the
 * user's own session. It must be started before anything connects, because connections find it
 * through an environment variable. Without the daemon the bus test is skipped, but the fallback is
 * still tested with no bus at all.
 */
#include "services/platform/share_service.h"

#include "core/errors.h"
#include "fake_file_manager.h"
#include "services/platform/external_launch.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::TempDir;

// An entry here means that the service took the folder route.
struct FolderOpener final : UrlOpener {
    QList<QUrl> urls;
    bool accepts = true;
    bool openUrl(const QUrl &url) override {
        urls << url;
        return accepts;
    }
};

// A private session bus from Debian's dbus-daemon, named in the environment
// while it lives.
class PrivateSessionBus {
public:
    bool start(QString *why) {
        const QString daemon = test::findProgram(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            *why = QStringLiteral("dbus-daemon is not installed");
            return false;
        }
        // Saved before it is replaced, so the destructor can put it back.
        m_saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // With --nofork the daemon stays this object's child and can be terminated;
        // --print-address=1 sends its address to standard output.
        m_process.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        // Waiting for the start is not enough: the address is known only once the daemon has
        // printed it. Each wait lasts up to 10 seconds.
        if (!m_process.waitForStarted(10'000) || !m_process.waitForReadyRead(10'000)) {
            *why = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        const QByteArray address = m_process.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        return !address.isEmpty();
    }
    ~PrivateSessionBus() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        // QProcess kills a child that is still running when it is destroyed, so the daemon gets
        // time to end by itself.
        m_process.waitForFinished(10'000);
        // An empty saved value removes the variable, so no empty address is left behind.
        if (m_saved.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_saved);
    }

private:
    QProcess m_process;
    QByteArray m_saved;
};

class ShareServiceTest : public ::testing::Test {
protected:
    void SetUp() override { file = dir.write("logs/exports/kivo-diagnostics-1.log", "line\n"); }

    // An empty bus name gives a service that works without a session bus.
    std::unique_ptr<ShareService> service(QString busName) {
        SystemShareOptions o;
        o.opener = &opener;
        o.busName = std::move(busName);
        return makeSystemShareService(std::move(o));
    }
    static ShareRequest requestFor(const QString &path) {
        return ShareRequest{path, "text/plain", "KIVO diagnostics log", "KIVO diagnostics", "KIVO diagnostics log", {}};
    }

    TempDir dir;
    QString file;
    FolderOpener opener;
};

} // namespace

// A file manager on the session bus shows the file itself, selected.
TEST_F(ShareServiceTest, AFileManagerOnTheSessionBusShowsTheFile) {
    // Declared first, so the daemon outlives the file manager and the service.
    PrivateSessionBus bus;
    QString why;
    if (!bus.start(&why))
        GTEST_SKIP() << why.toStdString();
    test::FakeFileManager manager;
    ASSERT_TRUE(manager.start(QStringLiteral("kivo-test-file-manager")));
    // Has a connection name of its own, so the request really crosses the bus. Both ends live in
    // one thread, so the call has to wait through the event loop for the file manager to answer.
    auto share = service(QStringLiteral("kivo-test-share-a"));
    test::runTask(share->shareFile(requestFor(file)));
    ASSERT_EQ(manager.shown.size(), 1);
    EXPECT_EQ(manager.shown[0], QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(opener.urls.isEmpty());
    // Qt keeps connections by name, and these would otherwise outlast the daemon they belong to.
    QDBusConnection::disconnectFromBus(QStringLiteral("kivo-test-share-a"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kivo-test-file-manager"));
}

// No file manager on the bus (or no bus): the folder holding the file opens.
TEST_F(ShareServiceTest, WithoutAFileManagerTheFolderOpens) {
    PrivateSessionBus bus;
    QString why;
    // A missing daemon drops only the named case; the empty name needs none.
    const bool haveBus = bus.start(&why);
    for (const QString &name : {QStringLiteral("kivo-test-share-b"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        if (!haveBus && !name.isEmpty())
            continue;
        opener.urls.clear();
        auto share = service(name);
        test::runTask(share->shareFile(requestFor(file)));
        // The folder is opened, not the file, which could start a program.
        EXPECT_EQ(opener.urls, QList<QUrl>{QUrl::fromLocalFile(dir.filePath("logs/exports"))});
        if (!name.isEmpty())
            QDBusConnection::disconnectFromBus(name);
    }
}

// A missing file and an empty path fail before anything is opened. A refused folder fails at the
// last step, when no other route is left.
TEST_F(ShareServiceTest, AMissingFileOrARefusedFolderFails) {
    auto share = service(QString());
    EXPECT_THROW(test::runTask(share->shareFile(requestFor(dir.filePath("none.log")))), UserFacingError);
    EXPECT_THROW(test::runTask(share->shareFile(requestFor(QString()))), UserFacingError);
    EXPECT_TRUE(opener.urls.isEmpty());
    opener.accepts = false;
    EXPECT_THROW(test::runTask(share->shareFile(requestFor(file))), UserFacingError);
}

} // namespace kivo
