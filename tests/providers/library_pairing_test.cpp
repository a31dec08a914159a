/*
 * Pairs two installations in one process, a TV that serves and a phone that connects over
 * loopback, and checks what each has in memory, in its stores and on disk afterwards. Each device
 * gets its own folder, preferences, secure store, profiles and library, while the clock, the log
 * and the temporary folder are shared. A test opens both devices first, then starts the server on
 * the TV's library and profiles, then builds a client from the server's port, token and pin.
 * Questions the TV would put to its user go to a recording confirmer, and source syncs go to a
 * hook that only notes the id.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"

#include "providers/library_pairing_host.h"
#include "providers/profiles_provider.h"
#include "services/pairing/device_pairing_client.h"
#include "services/pairing/source_pairing_server.h"
#include "support/recording_pairing_confirmer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

// One installation: its own preference file, encrypted secure store file,
// library and profiles.
struct Device {
    // Declared before the profiles because those hold raw pointers to both stores; members are
    // destroyed in reverse order, so the stores go last.
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<EncryptedFileSecureStore> secure;
    std::unique_ptr<ProfileProvider> profiles;
    // Borrowed from the fixture's makeLibraryWith; a Device does not delete it.
    LibraryProvider *library = nullptr;
    // Source ids handed to the sync hook, in call order.
    QStringList syncs;
};

class LibraryPairing : public LibraryFixture {
protected:
    // Takes things down from the outside in: the server refers to the two host adapters, and those
    // refer to the TV's library and profiles. The profiles go before the last flush, and the
    // stores themselves stay until the fixture is destroyed.
    void TearDown() override {
        server.reset();
        pairingHost.reset();
        pairingProfiles.reset();
        LibraryFixture::TearDown();
        for (Device *d : {&tv, &phone}) {
            d->profiles.reset();
            // Null when a test never opened this device.
            if (d->prefs)
                runTask(d->prefs->flush());
        }
    }

    // Builds one device under its own folder. The preferences must be loaded before the profiles
    // bootstrap, and the library options take both stores by pointer, so these steps keep their
    // order.
    void open(Device &d, const QString &folder, const QString &profileId, std::vector<IptvSource> sources) {
        d.prefs =
            std::make_unique<PreferenceStore>(dir.filePath(folder + QStringLiteral("/preferences.json")));
        runTask(d.prefs->load());
        d.secure = std::make_unique<EncryptedFileSecureStore>(dir.filePath(folder));
        d.profiles = std::make_unique<ProfileProvider>(
            ProfileProvider::Options{StoreHandles{d.prefs.get(), d.secure.get(), &clock},
                                     dir.filePath(folder + QStringLiteral("/avatars"))});
        runTask(d.profiles->bootstrap());
        LibraryProviderOptions o = options();
        o.prefs = d.prefs.get();
        o.secure = d.secure.get();
        LibraryProvider &lib = makeLibraryWith(std::move(o), profileId);
        lib.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        // The sources go into the library's memory here and into the store just below, so both
        // agree before pairing starts and the passwords go through the device's own store.
        lib.sources().setList(makeSharedList(std::move(sources)));
        runTask(
            storeOf(d, profileId)
                .saveSources(QList<IptvSource>(lib.sources().list()->begin(), lib.sources().list()->end())));
        // The hook gets a pointer to the list inside the Device, which is a fixture member and so
        // keeps its address for the whole test.
        QStringList *syncs = &d.syncs;
        lib.sources().syncSourceHook = [syncs](QString id, SourceSyncOptions) -> QCoro::Task<> {
            syncs->append(id);
            co_return;
        };
        d.library = &lib;
    }
    // A new store object over the device's files, so a test reads what was persisted and not what
    // the library holds. The profile id matters, since password keys are built from it.
    LibraryStore storeOf(Device &d, const QString &profileId) {
        return LibraryStore(profileId, d.prefs.get(), d.secure.get(), &clock);
    }
    // The username follows from the id, so "c" gives "user-c". The host is under the reserved
    // .invalid domain and cannot resolve.
    static IptvSource xtream(const QString &id, const QString &password) {
        IptvSource s = source(id);
        s.type = IptvSourceType::xtream;
        s.serverUrl = QStringLiteral("http://panel.example.invalid:8080");
        s.username = QStringLiteral("user-") + id;
        s.password = password;
        return s;
    }
    // Files under the test folder whose bytes hold the text.
    QStringList filesHolding(const QString &text) {
        // Pending writes have to reach the disk first, or a secret still in memory would go
        // unnoticed. The fixture's own preferences are flushed along with those of both devices.
        runTask(prefs->flush());
        for (Device *d : {&tv, &phone})
            runTask(d->prefs->flush());
        log->flush();
        QStringList found;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
                found << f.fileName();
        }
        return found;
    }
    // Needs the TV opened beforehand, as both adapters are built from its library and profiles.
    void startServer() {
        pairingHost = std::make_unique<LibraryProviderPairingHost>(*tv.library);
        pairingProfiles = std::make_unique<ProfileProviderPairingProfiles>(*tv.profiles);
        SourcePairingServer::Options o;
        o.clock = &clock;
        o.confirmer = &confirmer;
        // Port 0 lets the system pick a free one, which target() reads back once the server has
        // started.
        o.firstPort = 0;
        o.bindAddress = QStringLiteral("127.0.0.1");
        // Reports a made-up LAN address, while the client still connects to the loopback address
        // above.
        o.interfaces = [] { return QList<PairingInterface>{{"eth0", {"192.168.1.20"}}}; };
        server = std::make_unique<SourcePairingServer>(*pairingHost, *pairingProfiles, o);
        server->start();
    }
    // Valid only after startServer(), because the token is dereferenced without a check.
    KivoPairRequest target() const {
        return KivoPairRequest{QStringLiteral("127.0.0.1"), server->port(), *server->token(), server->pin()};
    }

    Device tv;
    Device phone;
    RecordingPairingConfirmer confirmer;
    std::unique_ptr<LibraryProviderPairingHost> pairingHost;
    std::unique_ptr<ProfileProviderPairingProfiles> pairingProfiles;
    std::unique_ptr<SourcePairingServer> server;
};

} // namespace

TEST_F(LibraryPairing, PullAndPushBetweenTwoInstallations) {
    const QString tvSecret = QStringLiteral("tv-panel-secret-4711");
    const QString phoneSecret = QStringLiteral("phone-panel-secret-0815");
    // Only "a" carries a password; "b" is there so that the session reports two sources.
    open(tv, QStringLiteral("tv"), QStringLiteral("default"),
         {xtream(QStringLiteral("a"), tvSecret), source(QStringLiteral("b"))});
    // The phone runs another profile id than the TV, so a key built with the sender's profile
    // would miss the password.
    open(phone, QStringLiteral("phone"), kProfileId, {xtream(QStringLiteral("c"), phoneSecret)});
    startServer();

    // The phone pulls the TV's sources; their secrets arrive sealed and end
    // in the phone's secure store.
    DevicePairingClient client(target());
    EXPECT_EQ(runTask(client.fetchSession()).sourceCount, 2);
    const DevicePairPullResult pulled = runTask(client.pullSources());
    // Fetching the session asked nothing; the pull alone raised one question.
    EXPECT_EQ(confirmer.kinds(), QList<PairingQuestion::Kind>{PairingQuestion::Kind::exportSources});
    // The merge keeps the phone's own "c" and adds "a" and "b", which makes 3.
    EXPECT_EQ(runTask(phone.library->sources().importSourcesDocument(pulled.document, std::nullopt,
                                                                     SourcesImportMode::merge)),
              3);
    EXPECT_EQ(phone.library->sources().sourceById(QStringLiteral("a"))->password, tvSecret);
    EXPECT_EQ(runTask(phone.secure->read(storeOf(phone, kProfileId).sourcePasswordKey(QStringLiteral("a")))),
              tvSecret);

    // The phone pushes its own sources back, replacing the TV's: asked first.
    const SourcesExportDocument mine = runTask(phone.library->sources().buildSourcesExport(
        QSet<QString>{QStringLiteral("c")}, std::nullopt, SourcesSecretsMode::plaintext));
    // The phone holds three sources by now, but the export was limited to "c", hence a count of 1.
    const DevicePairPushResult pushed = runTask(client.pushSources(mine, SourcesImportMode::replace));
    EXPECT_EQ(pushed.count, 1);
    EXPECT_EQ(confirmer.kinds(), (QList<PairingQuestion::Kind>{PairingQuestion::Kind::exportSources,
                                                               PairingQuestion::Kind::replaceSources}));
    ASSERT_EQ(tv.library->sources().list()->size(), 1u);
    EXPECT_EQ(tv.library->sources().list()->at(0).id, QStringLiteral("c"));
    EXPECT_EQ(runTask(tv.secure->read(
                  storeOf(tv, QStringLiteral("default")).sourcePasswordKey(QStringLiteral("c")))),
              phoneSecret);
    // One sync for the source that came in, none for the two that were replaced.
    EXPECT_EQ(tv.syncs, QStringList{QStringLiteral("c")});

    // Neither secret is in any file in the clear: preferences, logs, stores.
    EXPECT_EQ(filesHolding(tvSecret), QStringList());
    EXPECT_EQ(filesHolding(phoneSecret), QStringList());

    // A refused replace leaves the TV's sources as they are.
    confirmer.answer = false;
    // The pulled document holds "a" and "b", so a replace that slipped through would leave two
    // sources, not one.
    EXPECT_THROW(runTask(client.pushSources(pulled.document, SourcesImportMode::replace)),
                 DevicePairingError);
    EXPECT_EQ(tv.library->sources().list()->size(), 1u);
}

TEST_F(LibraryPairing, PushedSyncSettingsAndANewProfile) {
    open(tv, QStringLiteral("tv"), QStringLiteral("default"), {source(QStringLiteral("b"))});
    open(phone, QStringLiteral("phone"), kProfileId, {xtream(QStringLiteral("c"), QStringLiteral("pw-c"))});
    startServer();
    DevicePairingClient client(target());
    const SourcesExportDocument mine = runTask(phone.library->sources().buildSourcesExport(
        std::nullopt, std::nullopt, SourcesSecretsMode::plaintext));
    SyncSettings webdav;
    webdav.backend = SyncBackend::webdav;
    webdav.webdavUrl = QStringLiteral("https://dav.example/kivo");
    webdav.username = QStringLiteral("me");
    webdav.password = QStringLiteral("dav-secret-1234");
    // Set only so that the check on the stored settings has something to find missing.
    webdav.googleRefreshToken = QStringLiteral("never-travels");

    // Stored sync settings wait for a frame or 64 ms of the test's clock.
    std::optional<DevicePairPushResult> result;
    // Kept apart from the result so that the waiting loop can end on either outcome.
    std::exception_ptr failure;
    // The coroutine reaches its captures through this lambda object, so the lambda has a name and
    // outlives the task.
    auto pushingBody = [&]() -> QCoro::Task<> {
        try {
            QCoro::Task<DevicePairPushResult> push = client.pushSources(
                mine, SourcesImportMode::merge, webdav, true, QStringLiteral("From phone"));
            result = co_await push;
        } catch (...) {
            failure = std::current_exception();
        }
    };
    auto pushing = pushingBody();
    QElapsedTimer waited;
    waited.start();
    // Each turn moves the test clock 100 ms, past the 64 ms wait, while the limit of 60 seconds is
    // real time and stops a hang.
    while (!result && !failure && waited.elapsed() < 60'000)
        advance(100);
    if (failure)
        std::rethrow_exception(failure);
    ASSERT_TRUE(result);
    const DevicePairPushResult pushed = *result;
    EXPECT_EQ(pushed.profileName, QStringLiteral("From phone"));
    ASSERT_TRUE(pushed.sync);
    EXPECT_TRUE(pushed.sync->syncApplied);
    // Merging sources raises no question of its own; only the sync settings do.
    EXPECT_EQ(confirmer.kinds(), QList<PairingQuestion::Kind>{PairingQuestion::Kind::applySyncSettings});
    std::optional<Profile> created;
    for (const Profile &p : tv.profiles->profiles())
        if (p.name == QStringLiteral("From phone"))
            created = p;
    ASSERT_TRUE(created);
    // The new profile is filled without being switched to.
    EXPECT_NE(tv.profiles->activeProfileId(), created->id);
    const SyncSettings stored = tv.profiles->syncSettingsFor(created->id);
    EXPECT_EQ(stored.backend, SyncBackend::webdav);
    EXPECT_EQ(stored.password, QStringLiteral("dav-secret-1234"));
    EXPECT_TRUE(stored.googleRefreshToken.isEmpty());
    // Read through a store for the new profile's id, which shows that the sources landed there and
    // not in "default".
    const QList<IptvSource> theirs = runTask(storeOf(tv, created->id).loadSources());
    ASSERT_EQ(theirs.size(), 1);
    EXPECT_EQ(theirs[0].password, QStringLiteral("pw-c"));
    EXPECT_EQ(filesHolding(QStringLiteral("dav-secret-1234")), QStringList());
}
