/*
 * Runs device pairing within one process: a `tv` whose library and profiles sit behind a pairing
 * server, and a `phone` whose library and profiles feed the client model under test. A transfer
 * test opens both devices, starts the server, builds a model from a typed PIN and services(), then
 * connects, picks a direction and pulls or pushes. Questions meant for the user go to callbacks
 * that record them. Tasks are run through drive(), which moves the fixture's clock on, because the
 * work waits on it. Other tests use a fake server or none to check refusals, preview wording and
 * manual entry.
 */
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"

#include "l10n/texts.h"
#include "providers/library_pairing_host.h"
#include "providers/profiles_provider.h"
#include "screens/pairing/device_pair_client_model.h"
#include "services/pairing/source_pairing_server.h"
#include "support/fake_http_server.h"
#include "support/recording_pairing_confirmer.h"
#include "support/test_netns.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace kivo;
using namespace kivo::test;

namespace {

// One installation: its own preference file, secure store, library and profiles.
struct PairDevice {
    // Both stores are declared ahead of `profiles`, which is given raw pointers to them: members
    // are destroyed in reverse order, so the stores outlive it.
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<EncryptedFileSecureStore> secure;
    std::unique_ptr<ProfileProvider> profiles;
    LibraryProvider *library = nullptr;
};

class DevicePairClientTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
    }
    // Taken down from the outside in: the server was given references to the two adapters, and
    // those were built on the tv's library and profiles. The libraries were given raw pointers to
    // the stores, so the base teardown runs while the stores still exist. The null check covers
    // devices that a test did not open.
    void TearDown() override {
        server.reset();
        pairingHost.reset();
        pairingProfiles.reset();
        LibraryFixture::TearDown();
        for (PairDevice *d : {&tv, &phone}) {
            d->profiles.reset();
            if (d->prefs)
                runTask(d->prefs->flush());
        }
    }
    // Gives a device its own folder, so the two do not share preferences, secrets or avatars. The
    // preferences are loaded before the profiles start on them, and the library takes the base
    // options with both stores swapped for the device's own.
    void open(PairDevice &d, const QString &folder, const QString &profileId, std::vector<IptvSource> sources) {
        d.prefs = std::make_unique<PreferenceStore>(dir.filePath(folder + QStringLiteral("/preferences.json")));
        runTask(d.prefs->load());
        d.secure = std::make_unique<EncryptedFileSecureStore>(dir.filePath(folder));
        d.profiles = std::make_unique<ProfileProvider>(
            ProfileProvider::Options{StoreHandles{d.prefs.get(), d.secure.get(), &clock},
                                     dir.filePath(folder + QStringLiteral("/avatars"))});
        runTask(d.profiles->bootstrap());
        runTask(d.profiles->loadSyncSettings());
        LibraryProviderOptions o = options();
        o.prefs = d.prefs.get();
        o.secure = d.secure.get();
        LibraryProvider &lib = makeLibraryWith(std::move(o), profileId);
        lib.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        lib.sources().setList(makeSharedList(std::move(sources)));
        lib.sources().syncSourceHook = [](QString, SourceSyncOptions) -> QCoro::Task<> { co_return; };
        d.library = &lib;
    }
    // Ids count from 1, so sources("tv-", 4) ends in tv-4. Different prefixes keep the two
    // devices' ids apart, which makes a pull add sources and not update them.
    static std::vector<IptvSource> sources(const QString &prefix, int n) {
        std::vector<IptvSource> list;
        for (int i = 1; i <= n; ++i)
            list.push_back(source(prefix + QString::number(i)));
        return list;
    }
    // Needs the tv opened first, as both adapters are built on it. With port 0 the system picks a
    // free port, so callers read it back from server->port(). The interface list is made up and
    // holds just the given address, copied into the lambda because the options outlive this call.
    void startServer(const QString &address) {
        pairingHost = std::make_unique<LibraryProviderPairingHost>(*tv.library);
        pairingProfiles = std::make_unique<ProfileProviderPairingProfiles>(*tv.profiles);
        SourcePairingServer::Options o;
        o.clock = &clock;
        o.confirmer = &confirmer;
        o.firstPort = 0;
        o.bindAddress = address;
        o.interfaces = [address] { return QList<PairingInterface>{{"kv0", {address}}}; };
        server = std::make_unique<SourcePairingServer>(*pairingHost, *pairingProfiles, o);
        server->start();
    }
    // What a typed PIN gives: no token.
    KivoPairRequest typedPin(const QString &host, const QString &pin) const {
        KivoPairRequest r;
        r.host = host;
        r.port = server ? server->port() : 0;
        r.code = pin;
        return r;
    }
    // The two questions to the user become coroutines that finish at once. The host is accepted; a
    // transfer is recorded before `answer` decides, so `transfers` also holds those that are then
    // dismissed.
    DevicePairServices services() {
        DevicePairServices s;
        s.library = phone.library;
        s.profiles = phone.profiles.get();
        s.texts = &texts;
        s.confirmHost = [this](QString address) -> QCoro::Task<bool> {
            askedHosts << address;
            co_return true;
        };
        s.confirmTransfer = [this](PairTransferRequest request) -> QCoro::Task<std::optional<PairTransferConfirm>> {
            transfers.push_back(request);
            co_return answer(request);
        };
        return s;
    }
    // Drives a task; the library's and stores' writes wait on the clock.
    void drive(QCoro::Task<> task) {
        bool done = false;
        // `run` has a name because a coroutine reaches its captures through the lambda object,
        // which must outlive it; `running` keeps the task itself.
        auto run = [&]() -> QCoro::Task<> {
            co_await task;
            done = true;
        };
        auto running = run();
        QElapsedTimer waited;
        waited.start();
        // The limit is 60 s of real time, while each step moves the fixture's clock by 50. A task
        // that hangs thus ends in a failed check and not in an endless loop.
        while (!done && waited.elapsed() < 60'000)
            advance(50);
        EXPECT_TRUE(done);
    }

    PairDevice tv;
    PairDevice phone;
    Texts texts;
    RecordingPairingConfirmer confirmer;
    std::unique_ptr<LibraryProviderPairingHost> pairingHost;
    std::unique_ptr<ProfileProviderPairingProfiles> pairingProfiles;
    std::unique_ptr<SourcePairingServer> server;
    QStringList askedHosts;
    std::vector<PairTransferRequest> transfers;
    // Unless a test replaces it, this accepts the transfer with a default confirm, which merges.
    // An empty optional means the dialog was dismissed.
    std::function<std::optional<PairTransferConfirm>(const PairTransferRequest &)> answer =
        [](const PairTransferRequest &) { return std::optional<PairTransferConfirm>(PairTransferConfirm{}); };
};

} // namespace

// The ids do not overlap, so with tv-4 unticked a merge adds 3 and leaves 5, while a replace adds
// 3 and removes 5. Both previews travel in one request because the mode is chosen in the dialog.
// The default answer merges, and 5 + 3 gives the 8 sources at the end.
TEST_F(DevicePairClientTest, PullsTheTickedSourcesMergingThreeOntoFive) {
    // The server binds to testLanAddress(), so the body goes on only where onTheTestLan() agrees.
    if (!onTheTestLan())
        return;
    open(tv, QStringLiteral("tv"), QStringLiteral("default"), sources(QStringLiteral("tv-"), 4));
    open(phone, QStringLiteral("phone"), kProfileId, sources(QStringLiteral("phone-"), 5));
    startServer(testLanAddress());

    DevicePairClientModel model(typedPin(testLanAddress(), *server->pin()), services());
    drive(model.runConnect());
    ASSERT_TRUE(model.connected()) << model.error().toStdString();
    EXPECT_EQ(askedHosts, QStringList{testLanAddress() + u':' + QString::number(server->port())});
    EXPECT_EQ(model.hostCountLine(), u"Other device has 4 sources");
    EXPECT_EQ(model.localCountLine(), u"5 IPTV sources");
    EXPECT_EQ(model.selectedHostIds().size(), 4);
    EXPECT_EQ(model.selectedLocalIds().size(), 5);

    model.chooseDirection(QStringLiteral("receive"));
    model.setHostSelected(QStringLiteral("tv-4"), false);
    EXPECT_EQ(model.hostSelectedLine(), u"3 of 4 selected");
    drive(model.runPull());
    ASSERT_EQ(transfers.size(), 1u);
    const PairTransferRequest &asked = transfers.front();
    EXPECT_FALSE(asked.push);
    EXPECT_EQ(asked.count, 3);
    const AppLocalizations t = texts.table();
    EXPECT_EQ(pairPreviewLines(t, asked.merge, false),
              QStringList({"3 will be added", "5 others stay unchanged"}));
    EXPECT_EQ(pairPreviewLines(t, asked.replace, false),
              QStringList({"3 will be added", "5 on this device will be removed"}));
    EXPECT_EQ(model.status(), u"Pulled 3 sources onto this device") << model.error().toStdString();
    EXPECT_EQ(phone.library->sources().list()->size(), 8u);
    EXPECT_FALSE(phone.library->sources().sourceById(QStringLiteral("tv-4")));
    EXPECT_EQ(model.selectedLocalIds().size(), 8);
    EXPECT_TRUE(model.offerSyncSetup());
}

// Pushes the phone's two sources into a profile the tv does not have yet, so the tv's current
// library keeps its one source. The sync credentials travel because the dialog is told to include
// them.
TEST_F(DevicePairClientTest, PushesIntoANewProfileWithSyncSettingsTickedByHand) {
    if (!onTheTestLan())
        return;
    open(tv, QStringLiteral("tv"), QStringLiteral("default"), sources(QStringLiteral("tv-"), 1));
    open(phone, QStringLiteral("phone"), kProfileId, sources(QStringLiteral("phone-"), 2));
    SyncSettings webdav;
    webdav.backend = SyncBackend::webdav;
    webdav.webdavUrl = QStringLiteral("https://dav.example/kivo");
    webdav.username = QStringLiteral("me");
    webdav.password = QStringLiteral("dav-secret-1234");
    drive(phone.profiles->updateSyncSettings(webdav));
    startServer(testLanAddress());

    QStringList dialogState;
    answer = [&](const PairTransferRequest &request) {
        // The dialog as the user meets it: sync unticked, new profile ticked.
        PairTransferConfirmModel dialog(request, &texts);
        dialogState << QString::number(dialog.includeSync()) + QString::number(dialog.addAsNewProfile());
        EXPECT_EQ(dialog.body(), u"2 sources and their passwords will be sent over Wi‑Fi to the other device for "
                                 u"this pairing session only.");
        dialog.setIncludeSync(true);
        dialog.setAddAsNewProfile(true);
        EXPECT_TRUE(dialog.body().contains(u"profile sync credentials"));
        return std::optional<PairTransferConfirm>(dialog.answer());
    };
    DevicePairClientModel model(typedPin(testLanAddress(), *server->pin()), services());
    drive(model.runConnect());
    ASSERT_TRUE(model.connected()) << model.error().toStdString();
    model.chooseDirection(QStringLiteral("send"));
    drive(model.runPush());
    // The digits are includeSync, then addAsNewProfile: "01" is off, on.
    EXPECT_EQ(dialogState, QStringList{"01"});
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_TRUE(transfers.front().syncOffered);
    const QString name = phone.profiles->activeProfileName();
    EXPECT_EQ(model.status(), QStringLiteral("Added profile %1 on the other device\n"
                                             "Profile sync settings were sent to the other device.")
                                  .arg(name))
        << model.error().toStdString();
    // The tv was opened with the profile id "default", so another id marks the profile the push
    // made.
    std::optional<Profile> created;
    for (const Profile &p : tv.profiles->profiles())
        if (p.id != u"default")
            created = p;
    ASSERT_TRUE(created);
    EXPECT_EQ(tv.profiles->syncSettingsFor(created->id).password, u"dav-secret-1234");
    EXPECT_EQ(tv.library->sources().list()->size(), 1u);
    // The other device's list was fetched again.
    EXPECT_EQ(model.hostCountLine(), u"Other device has 1 sources");
}

// After a refused PIN the model stays unconnected: the host line is empty, a direction is not
// taken up, and the local count, which needs no connection, still shows.
TEST_F(DevicePairClientTest, ARejectedCodeShowsOnlyTheErrorLine) {
    if (!onTheTestLan())
        return;
    open(tv, QStringLiteral("tv"), QStringLiteral("default"), sources(QStringLiteral("tv-"), 1));
    open(phone, QStringLiteral("phone"), kProfileId, sources(QStringLiteral("phone-"), 2));
    startServer(testLanAddress());
    DevicePairClientModel model(typedPin(testLanAddress(), QStringLiteral("ZZZZZZ")), services());
    drive(model.runConnect());
    EXPECT_FALSE(model.connected());
    // The other device's own words for a wrong PIN.
    EXPECT_TRUE(model.error().startsWith(u"Invalid or expired")) << model.error().toStdString();
    EXPECT_TRUE(model.hostCountLine().isEmpty());
    EXPECT_EQ(model.localCountLine(), u"2 IPTV sources");
    model.chooseDirection(QStringLiteral("send"));
    EXPECT_TRUE(model.direction().isEmpty());
}

// This host gives a count of 4 with an empty list, so there are no rows to tick and the pull asks
// for all 4. Without ids nothing can be compared, so the merge preview speaks of the phone's 5
// sources alone. The empty answer dismisses the transfer before /api/export is reached.
TEST_F(DevicePairClientTest, ACountOnlyHostShowsTheCountAndAPullAsksForEverything) {
    open(phone, QStringLiteral("phone"), kProfileId, sources(QStringLiteral("phone-"), 5));
    FakeHttpServer fake;
    fake.route("POST", QStringLiteral("/api/session"),
               FakeResponse::json(R"({"ok":true,"sourceCount":4,"sources":[]})"));
    KivoPairRequest request;
    request.host = QStringLiteral("127.0.0.1");
    request.port = fake.port();
    request.code = QStringLiteral("ABC123");
    answer = [](const PairTransferRequest &) { return std::optional<PairTransferConfirm>(); };
    DevicePairClientModel model(request, services());
    drive(model.runConnect());
    ASSERT_TRUE(model.connected()) << model.error().toStdString();
    EXPECT_TRUE(model.hostRows().isEmpty());
    EXPECT_EQ(model.hostCountOnlyLine(), u"Other device has 4 sources");
    EXPECT_TRUE(model.receiveEnabled());
    model.chooseDirection(QStringLiteral("receive"));
    drive(model.runPull());
    ASSERT_EQ(transfers.size(), 1u);
    const AppLocalizations t = texts.table();
    EXPECT_EQ(transfers.front().count, 4);
    EXPECT_EQ(pairPreviewLines(t, transfers.front().merge, false), QStringList{"5 others stay unchanged"});
    PairTransferConfirmModel dialog(transfers.front(), &texts);
    EXPECT_TRUE(dialog.replaceWarn());
    dialog.chooseMode(QStringLiteral("replace"));
    EXPECT_EQ(dialog.warning(), u"Replace will delete 5 sources that are only on this device.");
    // Dismissed: nothing was asked of the other device.
    EXPECT_EQ(fake.requestCount(QStringLiteral("/api/export")), 0);
    EXPECT_TRUE(model.status().isEmpty());
}

// When the other device listed nothing, the number of removals is unknown: the preview has 0
// removed and replaceUpTo carries the upper bound, 4. That bound turns into a warning once replace
// is chosen.
TEST_F(DevicePairClientTest, PushPreviewToADeviceThatListedNoSourcesSaysUpTo) {
    const AppLocalizations t = texts.table();
    PairTransferRequest request;
    request.push = true;
    request.count = 2;
    request.merge = SourcesImportPreview{SourcesImportMode::merge, 2, 0, 0, 0};
    request.replace = SourcesImportPreview{SourcesImportMode::replace, 2, 0, 0, 0};
    request.replaceUpTo = 4;
    PairTransferConfirmModel dialog(request, &texts);
    EXPECT_EQ(dialog.mergeLines(), QStringList{"2 will be added"});
    EXPECT_EQ(dialog.replaceLines(),
              QStringList({"2 will be added", "Up to 4 on the other device may be removed"}));
    EXPECT_TRUE(dialog.warning().isEmpty());
    dialog.chooseMode(QStringLiteral("replace"));
    EXPECT_EQ(dialog.warning(), u"Up to 4 on the other device may be removed");
    EXPECT_FALSE(dialog.syncOffered());
    // Sync was not offered in the request, so ticking it has no effect on the answer.
    dialog.setIncludeSync(true);
    EXPECT_FALSE(dialog.answer().includeSync);

    // The preview lines of one import, by direction and mode.
    const struct {
        // The numbers after the mode are added, updated, removed and unchanged. A zero gives no
        // line, so {merge, 0, 2, 0, 1} gives two lines, and four zeros give the sentence about no
        // changes.
        SourcesImportPreview preview;
        bool push;
        QStringList lines;
    } cases[] = {
        {{SourcesImportMode::merge, 0, 2, 0, 1}, true, {"2 already exist and will be updated", "1 others stay unchanged"}},
        {{SourcesImportMode::replace, 1, 0, 3, 0}, true, {"1 will be added", "3 on the other device will be removed"}},
        {{SourcesImportMode::replace, 0, 0, 0, 0}, false, {"No source changes with this selection."}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pairPreviewLines(t, c.preview, c.push), c.lines);
}

// The address is public, so the model refuses it before asking the user and before making a
// client. The counting factory shows the second part: `made` stays 0.
TEST_F(DevicePairClientTest, AHostOffTheLocalNetworkIsRefusedBeforeAnyRequest) {
    open(phone, QStringLiteral("phone"), kProfileId, sources(QStringLiteral("phone-"), 1));
    int made = 0;
    DevicePairServices s = services();
    s.makeClient = [&made](KivoPairRequest r) {
        ++made;
        return std::make_unique<DevicePairingClient>(std::move(r));
    };
    KivoPairRequest request;
    request.host = QStringLiteral("8.8.8.8");
    request.port = 19287;
    request.code = QStringLiteral("ABC123");
    DevicePairClientModel model(request, s);
    drive(model.runConnect());
    EXPECT_EQ(model.error(), u"Only devices on your local network can be paired.");
    EXPECT_FALSE(model.connected());
    EXPECT_TRUE(askedHosts.isEmpty());
    EXPECT_EQ(made, 0);
}

// Host, port and PIN are trimmed and the PIN is upper-cased: " ab12cd " becomes AB12CD. An empty
// port and one that is not a number, such as "19a", both fall back to 19287, while " 20001 " is
// taken as 20001.
TEST_F(DevicePairClientTest, ManualEntryTrimsUpperCasesAndDefaultsThePort) {
    DevicePairManualModel manual(&texts);
    QSignalSpy incomplete(&manual, &DevicePairManualModel::incomplete);
    QSignalSpy connecting(&manual, &DevicePairManualModel::connectRequested);
    EXPECT_EQ(manual.port(), u"19287");
    const struct {
        const char *host, *port, *pin;
        const char *wantHost;
        int wantPort;
        const char *wantPin;
    } cases[] = {{" 192.168.1.20 ", "", " ab12cd ", "192.168.1.20", 19287, "AB12CD"},
                 {"10.0.0.5", "19a", "xyz789", "10.0.0.5", 19287, "XYZ789"},
                 {"10.0.0.5", " 20001 ", "Q1W2E3", "10.0.0.5", 20001, "Q1W2E3"}};
    for (const auto &c : cases) {
        manual.setHost(QString::fromLatin1(c.host));
        manual.setPort(QString::fromLatin1(c.port));
        manual.setPin(QString::fromLatin1(c.pin));
        const std::optional<KivoPairRequest> r = manual.request();
        ASSERT_TRUE(r) << c.host;
        EXPECT_EQ(r->host, QString::fromLatin1(c.wantHost));
        EXPECT_EQ(r->port, c.wantPort);
        EXPECT_EQ(r->code, QString::fromLatin1(c.wantPin));
        EXPECT_TRUE(r->token.isEmpty());
    }
    // The fields still hold the last row of the table, so this submit is complete and asks to
    // connect once.
    manual.submit();
    EXPECT_EQ(connecting.size(), 1);
    manual.setHost(QStringLiteral("   "));
    manual.submit();
    manual.setHost(QStringLiteral("10.0.0.5"));
    // The host is filled in again, so the blank PIN alone makes this submit incomplete. With the
    // blank host before it, that makes two signals.
    manual.setPin(QStringLiteral("  "));
    manual.submit();
    ASSERT_EQ(incomplete.size(), 2);
    EXPECT_EQ(incomplete.first().first().toString(), u"Enter the host address and PIN");
    EXPECT_EQ(connecting.size(), 1);
}
