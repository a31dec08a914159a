/*
 * Tests the two ways in which a device takes over sources from elsewhere: restoring a synced
 * profile from a WebDAV server and pulling from another device over pairing. The far side is real
 * enough to talk to over loopback: rclone serves a folder that a first run of the program fills,
 * and a pairing server runs inside the test on its own thread. The program under test is then
 * driven through its screens by item names and routes. What arrived is checked by opening the
 * stores of its home directly, mostly after quit(), and the same store helpers seed a home before
 * its program starts.
 */
#include "models/iptv_source.h"
#include "models/sync_settings.h"
#include "program_support.h"
#include "services/pairing/pairing_fakes.h"
#include "services/pairing/source_pairing_server.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "services/storage/sync_settings_store.h"
#include "support/recording_pairing_confirmer.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

namespace kivo::test {
namespace restore_pairing_program {

// The data folder is taken from the isolated environment, so the helpers follow the home's layout
// without spelling it out a second time.
QString kivoDataFolder(const TempDir &home) {
    return QDir(isolatedEnvironment(home).value(QStringLiteral("XDG_DATA_HOME")))
        .filePath(QStringLiteral("Kivo"));
}

// The store comes back unloaded; a caller has to run load() before it reads or sets anything.
PreferenceStore openPrefs(const TempDir &home) {
    return PreferenceStore(QDir(kivoDataFolder(home)).filePath(PreferenceStore::kFileName));
}

// An onboarded default profile that syncs with the WebDAV target.
void seedWebDavProfile(const TempDir &home, const SyncSettings &target) {
    PreferenceStore prefs = openPrefs(home);
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    EncryptedFileSecureStore secure(kivoDataFolder(home));
    runTask(SyncSettingsStore(StoreHandles{&prefs, &secure, nullptr}).save(QStringLiteral("default"), target));
    // The address is never meant to be fetched: the source is disabled, and the test needs only
    // its name to recognise it after the restore.
    IptvSource source(QStringLiteral("ben-1"), QStringLiteral("Ben's playlist"), IptvSourceType::m3u, DateTime());
    source.playlistUrl = QStringLiteral("http://127.0.0.1:9/ben.m3u");
    source.enabled = false;
    runTask(LibraryStore(QStringLiteral("default"), &prefs, &secure).saveSources({source}));
    // Flushed after both stores have saved, so that the program finds the sync target and the
    // source together at its first start.
    runTask(prefs.flush());
}

// An onboarded default profile with one disabled playlist.
void seedOneSource(const TempDir &home) {
    PreferenceStore prefs = openPrefs(home);
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    EncryptedFileSecureStore secure(kivoDataFolder(home));
    IptvSource source(QStringLiteral("mine"), QStringLiteral("My playlist"), IptvSourceType::m3u, DateTime());
    source.playlistUrl = QStringLiteral("http://127.0.0.1:9/mine.m3u");
    source.enabled = false;
    runTask(LibraryStore(QStringLiteral("default"), &prefs, &secure).saveSources({source}));
    runTask(prefs.flush());
}

SyncSettings storedSync(const TempDir &home) {
    PreferenceStore prefs = openPrefs(home);
    runTask(prefs.load());
    EncryptedFileSecureStore secure(kivoDataFolder(home));
    return runTask(SyncSettingsStore(StoreHandles{&prefs, &secure, nullptr}).load(QStringLiteral("default")));
}

// Opens the stores afresh on each call, so it can be polled while the program runs and sees each
// time what has reached the disk.
QStringList storedSourceNames(const TempDir &home) {
    PreferenceStore prefs = openPrefs(home);
    runTask(prefs.load());
    EncryptedFileSecureStore secure(kivoDataFolder(home));
    QStringList names;
    for (const IptvSource &s : runTask(LibraryStore(QStringLiteral("default"), &prefs, &secure).loadSources()))
        names << s.name;
    // Sorted, so that a comparison does not depend on the order in which the sources were stored.
    names.sort();
    return names;
}

// `rclone serve webdav` on a free loopback port; stopped with the object.
class DavServer {
public:
    // Answers an empty string once the server accepts connections, otherwise the reason, which the
    // test uses as its skip message. The port and root are set on the way, so url() is of use only
    // after a successful start.
    QString start(const TempDir &home) {
        const QString rclone = findProgram(QStringLiteral("rclone"));
        if (rclone.isEmpty())
            return QStringLiteral("needs rclone, which is not installed");
        // Listening on port 0 lets the system pick a free port. The socket is closed again because
        // rclone has to bind that same number itself.
        QTcpServer free;
        free.listen(QHostAddress::LocalHost, 0);
        port = free.serverPort();
        free.close();
        root = home.mkdir(QStringLiteral("dav"));
        // The user and password here must equal those in the seeded sync target and those typed on
        // the restore screen. The config path under the home keeps rclone away from the user's own
        // configuration.
        m_process.setProgram(rclone);
        m_process.setArguments({"serve", "webdav", root, "--addr", QStringLiteral("127.0.0.1:%1").arg(port),
                                "--user", "ann", "--pass", "s3cret pass", "--config",
                                home.filePath(QStringLiteral("rclone.conf"))});
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("rclone did not start");
        // A started process is not yet a listening one, so connections are tried until one
        // succeeds. Each attempt waits at most 100 ms and uses a new socket.
        if (!pollUntil([&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                return s.waitForConnected(100);
            }))
            return QStringLiteral("rclone did not answer");
        return {};
    }
    ~DavServer() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port); }
    quint16 port = 0;
    QString root;

private:
    QProcess m_process;
};

// The other device: a pairing server with two sources, on a thread of its
// own (the test's thread only polls).
class PairingPeer {
public:
    // Returns only when the server has been created and started, so the test can ask for its pin
    // and port at once.
    PairingPeer() {
        m_thread.start();
        m_context = new QObject;
        // An object without a parent can be moved to another thread; the calls invoked on it then
        // run there. The server is thus created on the thread whose event loop serves it, and
        // keeps answering while the test's thread is blocked in a poll.
        m_context->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                IptvSource a(QStringLiteral("tv-a"), QStringLiteral("Living room"), IptvSourceType::m3u, DateTime());
                a.playlistUrl = QStringLiteral("http://127.0.0.1:9/a.m3u");
                a.enabled = false;
                IptvSource b(QStringLiteral("tv-b"), QStringLiteral("Bedroom"), IptvSourceType::m3u, DateTime());
                b.playlistUrl = QStringLiteral("http://127.0.0.1:9/b.m3u");
                b.enabled = false;
                host.list = {a, b};
                SourcePairingServer::Options o;
                // The server works with this object's own members, so they must outlive it; the
                // destructor resets the server before any member goes.
                o.confirmer = &confirmer;
                o.firstPort = 0;
                o.bindAddress = QStringLiteral("127.0.0.1");
                o.interfaces = [] { return QList<PairingInterface>{{"lo", {"127.0.0.1"}}}; };
                server = std::make_unique<SourcePairingServer>(host, profiles, o);
                server->start();
            },
            Qt::BlockingQueuedConnection);
    }
    ~PairingPeer() {
        // The server is destroyed on the thread that created it, and the blocking call makes sure
        // that this is over before the thread is told to stop.
        QMetaObject::invokeMethod(m_context, [this] { server.reset(); }, Qt::BlockingQueuedConnection);
        // Deleted through its own thread: Qt still carries out pending deferred deletions when a
        // thread's event loop ends. The wait() below is needed because a QThread must not be
        // destroyed while it runs.
        m_context->deleteLater();
        m_thread.quit();
        m_thread.wait();
    }
    FakePairingHost host;
    FakePairingProfiles profiles;
    RecordingPairingConfirmer confirmer;
    std::unique_ptr<SourcePairingServer> server;

private:
    QThread m_thread;
    QObject *m_context = nullptr;
};

// For a field that may already hold text. Gives false if the field does not get the focus, if a
// key cannot be sent, or if the text does not read back exactly as typed.
bool clearAndType(DrivenProgram &p, const QString &field, const QString &text) {
    if (!p.click(field) || !p.waitForItem(field, [&](const QJsonObject &i) {
            return i.value("name").toString() == field && i.value("activeFocus").toBool();
        }))
        return false;
    // Selecting everything first makes the typing replace the old text. Without it, typing 40123
    // into a field that holds 80 could give 8040123.
    if (!p.input().key(QStringLiteral("ctrl+a")) || !p.input().type(text))
        return false;
    return p.waitForItem(field, [&](const QJsonObject &i) {
        return i.value("name").toString() == field && i.value("text").toString() == text;
    });
}

} // namespace restore_pairing_program

// A second data folder syncs its profile to a WebDAV target (rclone); a new
// installation restores it from the welcome screen: the profile's sources
// arrive, this device keeps syncing there and onboarding is complete.
TEST(Program, WelcomeRestoresAProfileAnotherInstallSyncedUnderXvfb) {
    using namespace restore_pairing_program;
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir other;
    // Declared after the folder that holds its root, so it is destroyed first and rclone has
    // stopped before the folder's object goes.
    DavServer dav;
    const QString problem = dav.start(other);
    if (!problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    SyncSettings target;
    target.backend = SyncBackend::webdav;
    target.webdavUrl = dav.url();
    target.username = QStringLiteral("ann");
    target.password = QStringLiteral("s3cret pass");
    seedWebDavProfile(other, target);
    {
        // The inner scope ends the writer and its display before the second installation starts,
        // so the two programs do not run side by side.
        DrivenProgram writer(other, QStringLiteral("1280x720x24"));
        QString why;
        if (!writer.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(writer.launch());
        ASSERT_TRUE(writer.waitForWindow()) << writer.dump();
        // rclone serves a plain folder, so an uploaded document shows up as a file under the root
        // and can be looked for without a WebDAV request. Once it is there, the second
        // installation has something to find.
        ASSERT_TRUE(pollUntil([&] {
            return QFile::exists(QDir(dav.root).filePath(QStringLiteral("kivo/profiles/default.json")));
        })) << writer.dump();
        EXPECT_TRUE(writer.quit()) << writer.quitFailure.toStdString();
    }

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1280x720x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/welcome")) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("welcomeRestore"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/sync-restore")) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("restoreTarget:webdav"))) << p.dump();
    ASSERT_TRUE(p.typeInto("restoreWebdavUrl", dav.url())) << p.dump();
    ASSERT_TRUE(p.typeInto("restoreWebdavUser", "ann")) << p.dump();
    ASSERT_TRUE(p.typeInto("restoreWebdavPassword", "s3cret pass")) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("lookForProfiles"))) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("restoreProfile:default"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/home")) << p.dump();
    // Polled, because reaching the home route does not yet mean that the restored sources are on
    // disk.
    ASSERT_TRUE(pollUntil([&] { return storedSourceNames(home).contains(QStringLiteral("Ben's playlist")); }))
        << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    // The new home was never seeded, so these values can only come from what was typed on the
    // restore screen and kept for further syncing.
    const SyncSettings stored = storedSync(home);
    EXPECT_EQ(stored.backend, SyncBackend::webdav);
    EXPECT_EQ(stored.webdavUrl, dav.url());
    EXPECT_EQ(stored.password, u"s3cret pass");
}

// Settings → Profiles → Connect with PIN: the host, port and a lower-case
// PIN typed in, the host confirmed, both sources of the test's pairing
// server pulled and stored beside this device's own.
TEST(Program, ConnectWithPinPullsTheOtherDevicesSourcesUnderXvfb) {
    using namespace restore_pairing_program;
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir home;
    seedOneSource(home);
    PairingPeer peer;
    // Without a PIN there is nothing to type in later, and the dereference further down would have
    // no value.
    ASSERT_TRUE(peer.server->pin());
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("Settings"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings") && p.click(QStringLiteral("settingsDestination:/settings/profiles")))
        << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/profiles")) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("sourcesConnectWithPin"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/pair/manual")) << p.dump();
    ASSERT_TRUE(p.typeInto("devicePairManualHost", "127.0.0.1")) << p.dump();
    // The number is read from the running server, since the options name no fixed port.
    ASSERT_TRUE(clearAndType(p, "devicePairManualPort", QString::number(peer.server->port()))) << p.dump();
    // The blank in front is deliberate: the steps that follow succeed only if a PIN typed with
    // surrounding space is still accepted.
    ASSERT_TRUE(p.typeInto("devicePairManualPin", QStringLiteral(" ") + peer.server->pin()->toLower()))
        << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("devicePairManualContinue"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/pair/client")) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("pairHostConnect"))) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("devicePairDirection:receive"))) << p.dump();
    // The second source being listed shows that the other device's list has arrived before the
    // pull is clicked.
    ASSERT_TRUE(p.waitForItem("devicePairSource:tv-b", named("devicePairSource:tv-b"))) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("devicePairPull"))) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("pairConfirmTransfer"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("devicePairStatus", [](const QJsonObject &i) {
        return i.value("name").toString() == u"devicePairStatus" &&
               i.value("text").toString() == u"Pulled 2 sources onto this device";
    })) << p.dump();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/pairing-client");
    QDir().mkpath(artefacts);
    // The picture is only kept for looking at; a failed grab or save does not fail the test.
    QImage(p.grab()).save(QDir(artefacts).filePath(QStringLiteral("pulled-1920x1080.png")));
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    // An exact match in sorted order: it fails if the device's own playlist was lost, if one of
    // the two pulled sources is absent, or if one was stored twice.
    EXPECT_EQ(storedSourceNames(home), QStringList({"Bedroom", "Living room", "My playlist"}));
}

} // namespace kivo::test
