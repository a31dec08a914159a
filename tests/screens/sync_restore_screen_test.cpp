/*
 * Tests restoring or importing a profile from a sync target, with two separate installations in
 * one process. The other device publishes profiles to a shared folder or a local WebDAV server,
 * and the screen model on this device looks at the target, lists what it finds and restores,
 * imports or continues. The services given to the model replace the folder picker and the shell's
 * restore step. Both devices use one manual clock, which runAdvancing() moves forward because
 * their writes wait for it. After most steps the tests also read the stored sync settings again,
 * since only a completed choice may change them.
 */
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "models/sync_settings.h"
#include "providers/profiles_provider.h"
#include "screens/onboarding/sync_restore_screen_model.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "services/storage/sync_settings_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// `rclone serve webdav` on a free loopback port with one account.
class RestoreWebDavServer {
public:
    RestoreWebDavServer(QString user, QString password) : m_user(std::move(user)), m_password(std::move(password)) {}
    // Asks the server to stop and kills it only if it is still running after five seconds, so no
    // process outlives the test.
    ~RestoreWebDavServer() {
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
        // Port 0 makes the system choose a free port. The probe must be closed again before rclone
        // starts, because rclone binds the same port itself.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        m_process.setProgram(rclone);
        // The served folder and the config file both lie in the temporary directory, so the user's
        // own rclone setup plays no part.
        m_process.setArguments({"serve", "webdav", m_dir.mkdir(QStringLiteral("root")), "--addr",
                                QStringLiteral("127.0.0.1:%1").arg(m_port), "--user", m_user, "--pass",
                                m_password, "--config", m_dir.filePath(QStringLiteral("rclone.conf"))});
        // Puts error output into the same stream, so readAll() below can show why the server
        // failed.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("rclone did not start");
        // The wait also ends when the process exits, so a failed start is reported at once and not
        // after the full 15 seconds. That is why the process state is checked again afterwards.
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

// One installation's profiles: its own preference file and secure store.
struct RestoreDevice {
    // The provider is declared last and so destroyed first, since it points to the preferences and
    // the secure store.
    std::unique_ptr<PreferenceStore> prefs;
    MemorySecureStore secure;
    std::unique_ptr<ProfileProvider> profiles;
};

class SyncRestoreScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        texts.setLanguageCode(QStringLiteral("en"));
        open(here, QStringLiteral("here"));
        open(other, QStringLiteral("other"));
    }
    // The provider goes first so that it can make no more changes; then the pending preference
    // writes are flushed while the temporary directory still exists.
    void TearDown() override {
        for (RestoreDevice *d : {&here, &other}) {
            d->profiles.reset();
            runTask(d->prefs->flush());
        }
    }
    // The order matters: the preferences are loaded before the provider reads them, and the sync
    // settings belong to a profile, so they are loaded after bootstrap. Each device gets its own
    // folder and secure store, and only the clock is shared.
    void open(RestoreDevice &d, const QString &folder) {
        d.prefs = std::make_unique<PreferenceStore>(dir.filePath(folder + QStringLiteral("/preferences.json")));
        runTask(d.prefs->load());
        d.profiles = std::make_unique<ProfileProvider>(ProfileProvider::Options{
            StoreHandles{d.prefs.get(), &d.secure, &clock}, dir.filePath(folder + QStringLiteral("/avatars"))});
        runTask(d.profiles->bootstrap());
        runTask(d.profiles->loadSyncSettings());
    }
    // Runs a task whose writes wait for the next frame or 64 ms on the clock.
    void runAdvancing(QCoro::Task<> task) {
        // The task starts at once and runs until its first wait. Each poll then moves the clock 64
        // ms, which lets a delayed write go ahead. A task that throws never sets done, so it shows
        // up as a failed wait at the 60 s limit.
        bool done = false;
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
    // The other device makes a profile of this name and syncs it to the target.
    Profile publish(const QString &name, const SyncSettings &target) {
        // The new profile is made active first, because the sync settings and syncNow() apply to
        // the active profile. The returned profile is the one now found on the target.
        ProfileProvider &p = *other.profiles;
        Profile profile = runTask(p.createProfile(name));
        runTask(p.setActiveProfile(profile));
        runAdvancing(p.updateSyncSettings(target));
        bool changed = false;
        auto syncing = [&]() -> QCoro::Task<> { changed = co_await p.syncNow(); };
        runAdvancing(syncing());
        EXPECT_NE(p.syncStatus(), ProfileSyncStatus::failed) << p.lastSyncError().value_or(QString()).toStdString();
        return profile;
    }
    // Reads through a new settings store and not from the provider, so it shows what was really
    // saved for the "default" profile.
    SyncSettings storedHere() {
        return runTask(SyncSettingsStore(StoreHandles{here.prefs.get(), &here.secure, &clock}).load("default"));
    }
    SyncRestoreServices services() {
        SyncRestoreServices s;
        s.profiles = here.profiles.get();
        s.texts = &texts;
        s.clock = &clock;
        s.folderOffered = true;
        // Answers with the shared target folder, as if the user had picked it.
        s.pickFolder = [this](QString) -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(folder);
        };
        // The shell's restore: adopt with the active profile's sync settings, then switch.
        s.restoreProfile = [this](RemoteProfileEntry entry) -> QCoro::Task<> {
            restored << entry.profileName;
            ProfileProvider &p = *here.profiles;
            // Stays empty unless the active profile has a sync target, so a profile is never
            // adopted with blank settings.
            std::optional<SyncSettings> settings;
            if (p.syncSettings().isConfigured())
                settings = p.syncSettings();
            // The profile has to exist on this device before it can be made active.
            const Profile profile = co_await p.adoptRemoteProfile(entry, settings);
            co_await p.setActiveProfile(profile);
        };
        return s;
    }
    // Sorted, so the tests do not depend on the order in which the target lists its profiles.
    static QStringList names(const SyncRestoreScreenModel &model) {
        QStringList list;
        for (const QVariant &row : model.profileRows())
            list << row.toMap().value(QStringLiteral("name")).toString();
        list.sort();
        return list;
    }
    // Gives an empty id when no row has the name.
    QString idOf(const SyncRestoreScreenModel &model, const QString &name) {
        for (const QVariant &row : model.profileRows()) {
            if (row.toMap().value(QStringLiteral("name")).toString() == name)
                return row.toMap().value(QStringLiteral("id")).toString();
        }
        return {};
    }
    SyncSettings folderTarget() const {
        SyncSettings s;
        s.backend = SyncBackend::folder;
        s.folderPath = folder;
        return s;
    }

    TempDir dir;
    ManualClock clock;
    Texts texts;
    RestoreDevice here;
    RestoreDevice other;
    // Declared after dir, because its initial value creates a folder in there.
    QString folder = dir.mkdir(QStringLiteral("target"));
    QStringList restored;
};

} // namespace

TEST_F(SyncRestoreScreenTest, LookingAndGoingBackStoreNothingAndARestoreAdoptsAndSwitches) {
    publish(QStringLiteral("Anna"), folderTarget());
    publish(QStringLiteral("Ben"), folderTarget());

    // False opens the restore form of the screen, which switches to the chosen profile; true opens
    // the import form, which adds it beside the active one.
    SyncRestoreScreenModel model(services(), false);
    QSignalSpy closed(&model, &SyncRestoreScreenModel::closeRequested);
    EXPECT_EQ(model.title(), u"Restore from sync");
    EXPECT_EQ(model.backend(), SyncBackend::folder);
    // The folder backend is preselected, but without a path there is nothing to look at yet.
    EXPECT_FALSE(model.lookEnabled());
    runAdvancing(model.runPickFolder());
    EXPECT_EQ(model.folderTitle(), folder);
    ASSERT_TRUE(model.lookEnabled());

    runAdvancing(model.runLook());
    ASSERT_EQ(model.step(), u"pick") << model.error().toStdString();
    EXPECT_EQ(names(model), QStringList({"Anna", "Ben"}));
    EXPECT_EQ(model.pickHeading(), u"Found 2 profiles");
    EXPECT_TRUE(model.profileRows().first().toMap().value("subtitle").toString().startsWith(u"Last updated "));
    // Looking stored nothing; neither does going back.
    EXPECT_EQ(storedHere().backend, SyncBackend::none);
    model.pickDifferentTarget();
    EXPECT_EQ(model.step(), u"connect");
    EXPECT_EQ(storedHere().backend, SyncBackend::none);
    EXPECT_EQ(here.profiles->syncSettings().backend, SyncBackend::none);

    // Going back kept the chosen folder, so a second look works without picking it again.
    runAdvancing(model.runLook());
    const QString anna = idOf(model, QStringLiteral("Anna"));
    runAdvancing(model.runRestore(anna));
    ASSERT_EQ(closed.size(), 1) << model.error().toStdString();
    // The signal carries true because a profile was restored.
    EXPECT_TRUE(closed.first().first().toBool());
    EXPECT_EQ(restored, QStringList{"Anna"});
    EXPECT_EQ(here.profiles->activeProfileId(), anna);
    EXPECT_EQ(here.profiles->activeProfileName(), u"Anna");
    // The restored profile goes on syncing to the folder it was found in.
    EXPECT_EQ(here.profiles->syncSettingsFor(anna).folderPath, folder);
}

TEST_F(SyncRestoreScreenTest, ImportAlongsideAddsTheProfileAndKeepsTheActiveSettings) {
    publish(QStringLiteral("Ben"), folderTarget());
    SyncRestoreScreenModel model(services(), true);
    QSignalSpy closed(&model, &SyncRestoreScreenModel::closeRequested);
    EXPECT_EQ(model.title(), u"Add profile from another sync target");
    // Sets the path directly; the picker is covered by the restore test.
    model.setFolderPath(folder);
    runAdvancing(model.runLook());
    ASSERT_EQ(names(model), QStringList{"Ben"});
    EXPECT_EQ(model.pickHeading(), u"Found a profile");
    const QString ben = idOf(model, QStringLiteral("Ben"));
    runAdvancing(model.runRestore(ben));
    ASSERT_EQ(closed.size(), 1) << model.error().toStdString();
    EXPECT_TRUE(closed.first().first().toBool());
    // Importing does not go through the shell's restore service, which would have switched to the
    // profile.
    EXPECT_TRUE(restored.isEmpty());
    ASSERT_TRUE(here.profiles->profileById(ben));
    // The imported profile gets the target as its own, while the active profile stays "default"
    // and still has no sync target.
    EXPECT_EQ(here.profiles->syncSettingsFor(ben).folderPath, folder);
    EXPECT_EQ(here.profiles->activeProfileId(), u"default");
    EXPECT_EQ(storedHere().backend, SyncBackend::none);
}

TEST_F(SyncRestoreScreenTest, AgesCountWholeUnits) {
    const AppLocalizations t = texts.table();
    const DateTime now = DateTime::fromUsSinceEpoch(clock.nowUs());
    // Units are rounded down. 119 seconds is one whole minute and still reads "just now", while
    // 120 seconds gives "2 minutes ago". 25 hours is one whole day, which reads "1 days ago". The
    // negative value is a time 30 seconds ahead of the clock.
    const struct {
        std::int64_t seconds;
        const char *text;
    } cases[] = {{-30, "just now"},         {90, "just now"},         {119, "just now"},
                 {120, "2 minutes ago"},    {59 * 60, "59 minutes ago"}, {23 * 3600, "23 hours ago"},
                 {25 * 3600, "1 days ago"}, {3 * 86400 + 5, "3 days ago"}};
    // Turns the age into a time before now: 90 seconds becomes 90,000 ms earlier, and -30 becomes
    // 30,000 ms later.
    for (const auto &c : cases)
        EXPECT_EQ(syncRestoreAgeText(t, now, now.addMs(-c.seconds * 1000)), QString::fromUtf8(c.text))
            << c.seconds;
}

TEST_F(SyncRestoreScreenTest, WebDavTargetNeedsASchemeAndAnEmptyTargetStartsSyncingOnlyOnContinue) {
    RestoreWebDavServer server(QStringLiteral("kivo"), QStringLiteral("pass word"));
    const QString problem = server.start();
    // A machine without rclone skips the test and gives the reason, rather than failing.
    if (!problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();

    SyncRestoreServices s = services();
    // With no folder choice on offer, the model starts on WebDAV.
    s.folderOffered = false;
    SyncRestoreScreenModel model(s, false);
    QSignalSpy closed(&model, &SyncRestoreScreenModel::closeRequested);
    EXPECT_EQ(model.backend(), SyncBackend::webdav);
    model.setWebdavUrl(QStringLiteral("127.0.0.1/dav"));
    EXPECT_FALSE(model.lookEnabled());
    // The spaces around the address must not block the look, and the stored address further down
    // is the trimmed one.
    model.setWebdavUrl(QStringLiteral("  ") + server.url() + QStringLiteral(" "));
    EXPECT_TRUE(model.lookEnabled());
    model.setUsername(QStringLiteral("kivo"));

    // A wrong password: the test's message, nothing stored, not busy.
    model.setPassword(QStringLiteral("wrong"));
    runAdvancing(model.runLook());
    EXPECT_EQ(model.step(), u"connect");
    EXPECT_FALSE(model.error().isEmpty());
    EXPECT_FALSE(model.busy());

    // The right one on an empty target: Continue makes this device sync there.
    model.setPassword(QStringLiteral("pass word"));
    runAdvancing(model.runLook());
    ASSERT_EQ(model.step(), u"pick") << model.error().toStdString();
    EXPECT_TRUE(model.profileRows().isEmpty());
    // Connecting to an empty target is still only a look; the settings are saved by Continue.
    EXPECT_EQ(storedHere().backend, SyncBackend::none);
    runAdvancing(model.runContinue());
    ASSERT_EQ(closed.size(), 1);
    // The screen closes with false because this device now syncs but no profile was restored.
    EXPECT_FALSE(closed.first().first().toBool());
    const SyncSettings stored = storedHere();
    EXPECT_EQ(stored.backend, SyncBackend::webdav);
    EXPECT_EQ(stored.webdavUrl, server.url());
    EXPECT_EQ(stored.password, u"pass word");

    // A profile the other device syncs there shows up for a second look.
    SyncSettings target = stored;
    // The other device uses the very settings this one stored, which shows that they are complete
    // enough to sync with.
    publish(QStringLiteral("Cleo"), target);
    SyncRestoreScreenModel again(s, true);
    again.setWebdavUrl(server.url());
    again.setUsername(QStringLiteral("kivo"));
    again.setPassword(QStringLiteral("pass word"));
    runAdvancing(again.runLook());
    // Checks for the one name and not for the whole list, because this device syncs to the same
    // target by now and its own profile may be listed too.
    EXPECT_TRUE(names(again).contains(QStringLiteral("Cleo"))) << again.error().toStdString();
}

TEST_F(SyncRestoreScreenTest, AFailedRestoreShowsItsErrorAndPutsTheOwnSettingsBack) {
    publish(QStringLiteral("Anna"), folderTarget());
    SyncRestoreServices s = services();
    // Replaces the restore step with one that fails, to see what the model leaves behind.
    s.restoreProfile = [](RemoteProfileEntry) -> QCoro::Task<> {
        throw UserFacingError(QStringLiteral("The profile could not be read"));
        // Never reached, but it makes the lambda a coroutine, so the error arrives when the task
        // is awaited and not when the function is called.
        co_return;
    };
    SyncRestoreScreenModel model(s, false);
    QSignalSpy closed(&model, &SyncRestoreScreenModel::closeRequested);
    model.setFolderPath(folder);
    runAdvancing(model.runLook());
    runAdvancing(model.runRestore(idOf(model, QStringLiteral("Anna"))));
    EXPECT_EQ(model.error(), u"The profile could not be read");
    EXPECT_FALSE(model.busy());
    // The screen stays open, so the user can read the error and try again.
    EXPECT_EQ(closed.size(), 0);
    // Checked both in the running provider and in the store, since the target must remain in
    // neither after the failure.
    EXPECT_EQ(here.profiles->syncSettings().backend, SyncBackend::none);
    EXPECT_EQ(storedHere().backend, SyncBackend::none);
}
