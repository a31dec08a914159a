/*
 * Runs the profile sync settings models end to end against an rclone WebDAV server, a plain folder
 * and a fake Google server, with preferences kept in a temporary directory. One profile provider
 * on a manual clock is shared by the fixture, and each test builds the section, card or banner
 * model it needs on top. Settings writes wait for the clock, so tasks that save are run while the
 * clock is stepped, and their outcome is read back through a new settings store instead of from
 * the model. Snack bar texts are collected from the messenger as they appear, and tests wait for
 * the next one.
 */
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "models/sync_settings.h"
#include "providers/library/trackers/tracker_sync_frame.h"
#include "providers/profiles_provider.h"
#include "screens/settings/google_drive_card_model.h"
#include "screens/settings/profile_sync_banner_model.h"
#include "screens/settings/profile_sync_section_model.h"
#include "screens/settings/settings_choice_sheet.h"
#include "screens/settings/sync_phase_labels.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"
#include "services/platform/external_launch.h"
#include "services/storage/app_documents.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "services/storage/sync_settings_store.h"
#include "services/sync/google_drive_auth.h"
#include "services/sync/profile_snapshot.h"
#include "services/sync/profile_sync_service.h"
#include "support/fake_google_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// `rclone serve webdav` on a free loopback port with one account.
class RcloneWebDav {
public:
    RcloneWebDav(QString user, QString password) : m_user(std::move(user)), m_password(std::move(password)) {}
    // Gives rclone five seconds to end by itself before killing it. m_dir is declared ahead of
    // m_process, so the served directory outlives the process object. When start() returned before
    // launching anything, the state is NotRunning and nothing is done.
    ~RcloneWebDav() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }
    // Empty when it answers, else why not.
    QString start() {
        const QString rclone = findProgram(QStringLiteral("rclone"));
        if (rclone.isEmpty())
            return QStringLiteral("needs rclone, which is not installed");
        // Port 0 lets the system choose a free port. The probe is closed before rclone starts,
        // because rclone has to bind the same number.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        m_process.setProgram(rclone);
        // The config path lies in the temporary directory, which keeps rclone off the user's own
        // configuration. Only the root subdirectory is served, so the config file beside it is not
        // part of the share.
        m_process.setArguments({"serve", "webdav", m_dir.mkdir(QStringLiteral("root")), "--addr",
                                QStringLiteral("127.0.0.1:%1").arg(m_port), "--user", m_user, "--pass",
                                m_password, "--config", m_dir.filePath(QStringLiteral("rclone.conf"))});
        // Merged so that the failure text below, made from readAll(), also carries what rclone
        // wrote to its error output.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("rclone did not start");
        // Polls until a TCP connection succeeds. An exited process ends the wait too, so a server
        // that fails at once does not use up the 15 seconds; that is why the state is looked at
        // again afterwards.
        const bool up = runUntil(
            [&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, m_port);
                return s.waitForConnected(50) || m_process.state() == QProcess::NotRunning;
            },
            15s);
        if (!up || m_process.state() == QProcess::NotRunning)
            return QStringLiteral("rclone did not answer: ") + QString::fromUtf8(m_process.readAll());
        return {};
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

private:
    QString m_user, m_password;
    TempDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// The browser: follows the sign-in page, whose consent redirects to the
// loopback listener.
class BrowsingOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override {
        opened << url;
        // openUrl has to return an answer synchronously, so the page is fetched in a detached
        // task. Waiting for it here would hold up the caller, whose flow still has to receive the
        // redirect.
        detach(browse(url), QStringLiteral("test browser"));
        return true;
    }
    // The address is taken by value: the coroutine goes on after openUrl has returned, when a
    // reference to the caller's QUrl might no longer be valid.
    QCoro::Task<> browse(QUrl url) { co_await client->get(url); }
    std::shared_ptr<HttpClient> client = createPlatformHttpClient();
    QList<QUrl> opened;
};

class ProfileSyncSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The documents folder is redirected before the stores and the provider are built, so
        // whatever they look up while loading already gets the test path.
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        texts.setLanguageCode(QStringLiteral("en"));
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
        runTask(prefs->load());
        profiles = std::make_unique<ProfileProvider>(ProfileProvider::Options{
            StoreHandles{prefs.get(), &secure, &clock}, dir.filePath(QStringLiteral("support"))});
        runTask(profiles->bootstrap());
        runTask(profiles->loadSyncSettings());
        recordSnacks();
    }
    void TearDown() override {
        // The provider goes first because it was given a plain pointer to prefs. The flush then
        // writes out what is still waiting, while the temporary directory exists.
        profiles.reset();
        runTask(prefs->flush());
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    // Hands out plain pointers to the fixture's members, so a model made from the result must not
    // outlive the test. pickFolder and makeDriveAuth are not set here; a test that needs one sets
    // it on its own copy.
    ProfileSyncServices services() {
        ProfileSyncServices s;
        s.profiles = profiles.get();
        s.texts = &texts;
        s.messenger = &messenger;
        s.modals = &modals;
        return s;
    }
    // Runs a task whose writes wait for the next frame or 64 ms on the clock.
    void runAdvancing(QCoro::Task<> task) {
        bool done = false;
        // A lambda coroutine reads its captures through the lambda object. drive is therefore a
        // named local that lives until the wait is over; calling a temporary lambda would leave
        // the captures dangling after the first suspension.
        auto drive = [&]() -> QCoro::Task<> {
            co_await task;
            done = true;
        };
        auto driving = drive();
        EXPECT_TRUE(runUntil(
            [&] {
                clock.advanceMs(64);
                return done;
            },
            60s));
    }
    // The latest snack bar text, waiting for one shown after `seen` bars.
    QString lastSnack() {
        // The outcome of the wait is not checked: if no new bar comes within ten seconds, the last
        // older text is returned and the caller's comparison fails on it. Bars that arrived
        // together are consumed together. With seen at 1 and three texts recorded, the third is
        // returned and seen becomes 3.
        runUntil(
            [&] {
                clock.advanceMs(64);
                return snacks.size() > seen;
            },
            10s);
        seen = snacks.size();
        return snacks.isEmpty() ? QString() : snacks.last();
    }
    void recordSnacks() {
        QObject::connect(&messenger, &AppScaffoldMessenger::currentChanged, &messenger, [this] {
            // Each bar once, when it comes on screen.
            if (messenger.showing() && !messenger.exiting() && messenger.count() != recorded) {
                // Remembering the count instead of the text ignores a repeated signal for the same
                // bar, yet records two bars with equal wording separately when the count has moved
                // on.
                recorded = messenger.count();
                snacks << messenger.text();
            }
        });
    }
    // Loads through a new store over the same preferences and secure store, so tests compare what
    // was saved and not what a model holds. The id is fixed, so this shows the default profile
    // even after another one becomes active.
    SyncSettings stored() {
        return runTask(SyncSettingsStore(StoreHandles{prefs.get(), &secure, &clock}).load("default"));
    }

    // The order of these members matters. clock, secure and prefs come before profiles, which is
    // given pointers to them, and clock comes before messenger, whose initializer uses it.
    // Destruction runs in reverse, so the users go first.
    TempDir dir;
    ManualClock clock;
    MemorySecureStore secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<ProfileProvider> profiles;
    Texts texts;
    AppScaffoldMessenger messenger{clock};
    AppModalHost modals;
    QStringList snacks;
    // The messenger's count when the last bar was recorded.
    int recorded = 0;
    // How many entries of snacks lastSnack() has already consumed.
    qsizetype seen = 0;
};

TEST_F(ProfileSyncSectionTest, WebDavSaveAndTestStoresOnlyAWorkingTargetAndKeepsThePasswordsSpaces) {
    // The outer spaces belong to the password. A save that trimmed them would be refused by the
    // server, so the successful save at the end proves that they are sent as typed, while the
    // address and the user name are expected back trimmed.
    const QString password = QStringLiteral("  pass word ");
    RcloneWebDav dav(QStringLiteral("ann"), password);
    const QString why = dav.start();
    // Any reason given by start() skips the test, so a machine without rclone does not fail it.
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProfileSyncSectionModel section(services());
    // Choosing a backend is stored at once, before there is an address. Syncing stays disabled
    // because the target is not usable yet.
    runAdvancing(section.runChooseTarget(SyncBackend::webdav));
    EXPECT_EQ(stored().backend, SyncBackend::webdav);
    EXPECT_FALSE(section.syncNowEnabled());

    // A wrong password stores nothing and reports the target's error.
    section.setWebdavUrl(QStringLiteral("  ") + dav.url() + QStringLiteral(" "));
    section.setUsername(QStringLiteral(" ann "));
    // This is the real password without its outer spaces, so the attempt is refused exactly as it
    // would be if the section trimmed the field.
    section.setPassword(QStringLiteral("pass word"));
    runAdvancing(section.runSaveWebdav());
    EXPECT_FALSE(section.busy());
    EXPECT_TRUE(stored().webdavUrl.isEmpty());
    EXPECT_EQ(lastSnack(), u"WebDAV rejected these credentials.");

    // The address and the user name typed above are still in the section, so only the password
    // changes between the refused and the accepted save.
    section.setPassword(password);
    runAdvancing(section.runSaveWebdav());
    const SyncSettings saved = stored();
    EXPECT_EQ(saved.webdavUrl, dav.url());
    EXPECT_EQ(saved.username, u"ann");
    EXPECT_EQ(saved.password, password);
    EXPECT_EQ(lastSnack(), u"Connected.");
    EXPECT_TRUE(section.syncNowEnabled());
}

TEST_F(ProfileSyncSectionTest, FolderTargetShowsTheLastSyncTimeAndFindsTheProfilesItHolds) {
    const QString folder = dir.mkdir(QStringLiteral("target"));
    ProfileSyncServices s = services();
    // Answers in place of the folder dialog, at once and with the target folder.
    s.pickFolder = [folder](QString) -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(folder);
    };
    ProfileSyncSectionModel section(s);
    runAdvancing(section.runChooseTarget(SyncBackend::folder));
    EXPECT_EQ(section.folderTitle(), u"Choose folder");
    runAdvancing(section.runPickFolder());
    EXPECT_EQ(stored().folderPath, folder);
    EXPECT_EQ(section.statusLine(), u"Not synced yet");

    // 9:05 in the morning, local time.
    const QDateTime nineOhFive(QDate(2026, 3, 2), QTime(9, 5), QTimeZone::systemTimeZone());
    // The clock counts microseconds, hence the factor 1000. The moment is built in the system time
    // zone because the status line shows local time, so the check holds in whatever zone the test
    // runs.
    clock.setNowUs(nineOhFive.toMSecsSinceEpoch() * 1000);
    // runAdvancing is not used here: its steps of 64 ms per poll could carry the clock past 09:05
    // before the sync notes its time.
    runTask(section.runSyncNow());
    EXPECT_EQ(section.statusLine(), u"Last synced at 09:05");
    EXPECT_EQ(lastSnack(), u"Synced.");

    // Two more profiles on the target, as other devices write them.
    QFile own(QDir(folder).filePath(ProfileSnapshot::snapshotPath(QStringLiteral("default"))));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    const std::optional<ProfileSnapshot> written = ProfileSnapshot::decode(QString::fromUtf8(own.readAll()));
    ASSERT_TRUE(written);
    for (const auto &[id, name] : {std::pair{"0000aaaa-0000-4000-8000-00000000000a", "Anna"},
                                   std::pair{"0000bbbb-0000-4000-8000-00000000000b", "Ben"}}) {
        // The snapshot written by the sync above serves as the template, so the added files are in
        // the valid wire format. The profile id has to be replaced before the path is built,
        // because the file name comes from it.
        ProfileSnapshot snapshot = *written;
        snapshot.profileId = QString::fromLatin1(id);
        snapshot.profileName = QString::fromLatin1(name);
        snapshot.deviceId = QStringLiteral("device-b");
        // Going out of scope at the end of each pass closes the file, so its content is on disk
        // before the search starts.
        QFile file(QDir(folder).filePath(ProfileSnapshot::snapshotPath(snapshot.profileId)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(snapshot.encodeWire().toUtf8());
    }

    // Not awaited yet: the task stays suspended while the sheet waits for a choice. The test polls
    // for the modal, picks a row, and then lets the same task run to its end.
    auto finding = section.runFindProfiles();
    ASSERT_TRUE(runUntil(
        [&] {
            clock.advanceMs(64);
            return modals.rowCount() == 1;
        },
        30s))
        << snacks.join(u'|').toStdString();
    auto *sheet = qobject_cast<SettingsChoiceSheet *>(
        modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), u"Add a profile from your folder");
    QStringList names;
    for (const auto &row : sheet->rows())
        names << row.title;
    // Sorted because the order of the rows is not under test. The default profile also has a
    // snapshot in this folder but must not be offered.
    names.sort();
    EXPECT_EQ(names, QStringList({"Anna", "Ben"}));
    // Busy ends as soon as the sheet is up, although the task behind it is still waiting for the
    // choice.
    EXPECT_FALSE(section.busy());
    const int anna = sheet->rows()[0].title == u"Anna" ? 0 : 1;
    sheet->choose(anna);
    runAdvancing(std::move(finding));
    EXPECT_EQ(lastSnack(), u"Anna added — switch to it to sync.");
    ASSERT_TRUE(profiles->profileById(QStringLiteral("0000aaaa-0000-4000-8000-00000000000a")));
    // The added profile takes over the folder it was found in, so it needs no target of its own to
    // be picked.
    EXPECT_EQ(profiles->syncSettingsFor(QStringLiteral("0000aaaa-0000-4000-8000-00000000000a")).folderPath,
              folder);
}

TEST_F(ProfileSyncSectionTest, FailedFindProfilesEndsTheBusyStateWithItsError) {
    SyncSettings settings;
    settings.backend = SyncBackend::folder;
    settings.folderPath = dir.filePath(QStringLiteral("missing/deeper"));
    // With an ordinary file as its parent, the configured folder can be neither listed nor
    // created. Unlike a permission, this also holds for a user with full rights.
    QFile blocker(dir.filePath(QStringLiteral("missing")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    runAdvancing(profiles->updateSyncSettings(settings));
    ProfileSyncSectionModel section(services());
    runAdvancing(section.runFindProfiles());
    EXPECT_FALSE(section.busy());
    EXPECT_FALSE(lastSnack().isEmpty());
    EXPECT_EQ(modals.rowCount(), 0);
}

TEST_F(ProfileSyncSectionTest, DriveCardConnectsAndDisconnectRevokesAtGoogleKeepingTheTarget) {
    FakeGoogleServer google;
    google.setClientId(GoogleDriveAuth::effectiveDesktopClientId());
    const QString base = google.baseUrl();
    // These variables are process-wide. They are set before the auth object exists and removed at
    // the end, so that later tests in the same process do not inherit the address of a server that
    // has gone.
    qputenv("KIVO_GOOGLE_ACCOUNTS_URL", base.toUtf8());
    qputenv("KIVO_GOOGLE_OAUTH_URL", base.toUtf8());
    qputenv("KIVO_GOOGLE_DRIVE_URL", base.toUtf8());
    qputenv("KIVO_GOOGLE_OAUTH_PROXY_URL", google.proxyUrl().toUtf8());
    BrowsingOpener browser;
    ProfileSyncServices s = services();
    // browser is captured by reference and its address is passed on, so it is declared before the
    // models that may call this.
    s.makeDriveAuth = [&browser] {
        GoogleDriveAuth::Options o;
        o.opener = &browser;
        return std::make_unique<GoogleDriveAuth>(o);
    };
    ProfileSyncSectionModel section(s);
    runAdvancing(section.runChooseTarget(SyncBackend::googleDrive));
    GoogleDriveCardModel card(s);
    // The card announces its busy state and its messages as signals, and the section turns them
    // into its own busy flag and toasts.
    QObject::connect(&card, &GoogleDriveCardModel::busyRequested, &section,
                     &ProfileSyncSectionModel::setBusy);
    QObject::connect(&card, &GoogleDriveCardModel::toastRequested, &section, &ProfileSyncSectionModel::toast);
    EXPECT_FALSE(card.signedIn());
    EXPECT_EQ(card.buttonLabel(), u"Sign in with Google");

    runAdvancing(card.runSignIn());
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_FALSE(section.busy());
    EXPECT_EQ(lastSnack(), u"Google Drive connected.");
    // Copied before disconnecting, which clears the tokens from the store; the revoked token is
    // compared with this copy.
    const SyncSettings connected = stored();
    EXPECT_EQ(connected.backend, SyncBackend::googleDrive);
    EXPECT_FALSE(connected.googleRefreshToken.isEmpty());
    EXPECT_TRUE(card.disconnectShown());
    EXPECT_TRUE(section.syncNowEnabled());

    runAdvancing(card.runDisconnect());
    EXPECT_EQ(google.revokedTokens(), QStringList{connected.googleRefreshToken});
    const SyncSettings after = stored();
    // Disconnecting removes both tokens but keeps Google Drive as the chosen backend. The settings
    // are then incomplete, not reset: isConfigured() turns false and syncing is disabled until the
    // next sign-in.
    EXPECT_EQ(after.backend, SyncBackend::googleDrive);
    EXPECT_TRUE(after.googleAccessToken.isEmpty());
    EXPECT_TRUE(after.googleRefreshToken.isEmpty());
    EXPECT_EQ(after.googleClientId, GoogleDriveAuth::effectiveClientId());
    EXPECT_FALSE(after.isConfigured());
    EXPECT_FALSE(section.syncNowEnabled());
    EXPECT_EQ(card.buttonLabel(), u"Sign in with Google");
    for (const char *name : {"KIVO_GOOGLE_ACCOUNTS_URL", "KIVO_GOOGLE_OAUTH_URL", "KIVO_GOOGLE_DRIVE_URL",
                             "KIVO_GOOGLE_OAUTH_PROXY_URL"})
        qunsetenv(name);
}

TEST_F(ProfileSyncSectionTest, PhaseLabelsNameEachPhaseAndFallBackToSyncing) {
    const AppLocalizations t = texts.table();
    // Written out by hand, so a new SyncPhase value is covered only once it has a row here.
    const std::pair<std::optional<SyncPhase>, const char *> phases[] = {
        {SyncPhase::downloading, "Downloading…"},
        {SyncPhase::readingLocal, "Reading device…"},
        {SyncPhase::merging, "Merging…"},
        {SyncPhase::uploading, "Uploading…"},
        {SyncPhase::applyingLibrary, "Applying library…"},
        {SyncPhase::applyingPrefs, "Applying preferences…"},
        {std::nullopt, "Syncing…"}};
    for (const auto &[phase, text] : phases) {
        EXPECT_EQ(syncPhaseLabel(t, phase), QString::fromUtf8(text));
        // The label must be the same whether it is looked up by the enum value or by the phase's
        // name as a string. The row without a phase has no name to look up, and dereferencing it
        // would be undefined.
        if (phase)
            EXPECT_EQ(syncPhaseLabel(t, std::optional<QString>(syncPhaseName(*phase))),
                      QString::fromUtf8(text));
    }
    EXPECT_EQ(syncPhaseLabel(t, std::optional<QString>(QStringLiteral("unknown"))), u"Syncing…");
    const std::pair<std::optional<TrackerSyncPhase>, const char *> trackerPhases[] = {
        {TrackerSyncPhase::fetching, "Fetching list…"},
        {TrackerSyncPhase::indexing, "Indexing library…"},
        {TrackerSyncPhase::matching, "Matching titles…"},
        {TrackerSyncPhase::merging, "Merging progress…"},
        {std::nullopt, "Syncing…"}};
    for (const auto &[phase, text] : trackerPhases)
        EXPECT_EQ(trackerSyncPhaseLabel(t, phase), QString::fromUtf8(text));
}

// The banner shows during a sync only with the profile's strip switch on.
TEST_F(ProfileSyncSectionTest, BannerFollowsTheRunningSyncAndItsSwitch) {
    SyncSettings settings;
    settings.backend = SyncBackend::folder;
    settings.folderPath = dir.mkdir(QStringLiteral("target"));
    for (const bool strip : {false, true}) {
        SCOPED_TRACE(strip);
        settings.showActivityStatusBar = strip;
        runAdvancing(profiles->updateSyncSettings(settings));
        ProfileSyncBannerModel banner;
        banner.setProfiles(profiles.get());
        banner.setTexts(&texts);
        bool sawRunning = false;
        bool sawShown = false;
        QStringList labels;
        // The states are caught while the sync runs, because it is over by the time runAdvancing
        // returns. Using banner as the context ends the connection with each pass, so the lambda
        // never runs with references to an earlier pass's variables.
        QObject::connect(profiles.get(), &ProfileProvider::changed, &banner, [&] {
            if (profiles->syncStatus() == ProfileSyncStatus::running)
                sawRunning = true;
            if (banner.shown()) {
                sawShown = true;
                labels << banner.label();
            }
        });
        // runAdvancing takes a task without a result, so the bool is dropped here.
        runAdvancing(profiles->syncNow().then([](bool) {}));
        // Without this check, the pass with the switch off would also succeed if the sync had
        // never started, since the banner stays hidden then too.
        EXPECT_TRUE(sawRunning);
        EXPECT_EQ(sawShown, strip);
        if (strip)
            EXPECT_TRUE(labels.contains(u"Downloading…")) << labels.join(u'|').toStdString();
        EXPECT_FALSE(banner.shown());
    }
}

// Typing survives rebuilds; another active profile refills the fields.
TEST_F(ProfileSyncSectionTest, SwitchingProfileRefillsTheWebDavFields) {
    SyncSettings mine;
    mine.backend = SyncBackend::webdav;
    mine.webdavUrl = QStringLiteral("https://dav.example/remote.php/dav/files/me");
    mine.username = QStringLiteral("me");
    runAdvancing(profiles->updateSyncSettings(mine));
    ProfileSyncSectionModel section(services());
    section.setUsername(QStringLiteral("typed"));
    // Emitted by hand to cause a refresh with the same profile active. The stored name is "me", so
    // a refill at this point would overwrite what was typed.
    emit profiles->changed();
    EXPECT_EQ(section.username(), u"typed");

    const Profile other = runTask(profiles->createProfile(QStringLiteral("Kids")));
    SyncSettings theirs;
    theirs.backend = SyncBackend::webdav;
    theirs.webdavUrl = QStringLiteral("https://nas.example/dav/");
    theirs.username = QStringLiteral("kids");
    // Saved under the other profile's id before the switch, so that the refill finds these values.
    // The unsaved "typed" is then replaced by "kids".
    runAdvancing(profiles->updateSyncSettingsFor(other.id, theirs));
    runAdvancing(profiles->setActiveProfile(other));
    ASSERT_TRUE(runUntil([&] { return section.username() == u"kids"; }));
    EXPECT_EQ(section.webdavUrl(), u"https://nas.example/dav/");
    EXPECT_EQ(section.title(), u"Sync for Kids");
}

} // namespace
