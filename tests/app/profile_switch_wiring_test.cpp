/*
 * Drives whole KivoApp roots over the fixture's stores to check profile switches, the sync and
 * deletion that follow them, and tapped reminders. A root reports a switch through
 * profileSwitched, with the new id and an AfterSwitch value; the tests record these, and the
 * deletion test hands the value to the next root. Stored profiles and settings pass from one root
 * to the next through the shared stores.
 */
#include "app/kivo_app.h"
#include "compat/detach.h"
#include "models/sync_settings.h"
#include "providers/library_fixture.h"
#include "providers/profiles_provider.h"
#include "app/kivo_router.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/profile_store.h"
#include "services/storage/sync_settings_store.h"
#include "widgets/app_modal.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::runUntil;

namespace {

class ProfileSwitchWiringTest : public test::LibraryFixture {
protected:
    // The app is returned once its profiles have loaded, so tests may use them at once. EXPECT
    // stands here because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<KivoApp> makeApp(const QString &profileId = test::kProfileId,
                                     std::optional<KivoAppOptions::AfterSwitch> after = std::nullopt) {
        KivoAppOptions o;
        o.profileId = profileId;
        o.library = options();
        o.parental = handles();
        o.languageCode = QStringLiteral("en");
        o.afterSwitch = std::move(after);
        auto app = std::make_unique<KivoApp>(o);
        EXPECT_TRUE(runUntil([&] { return app->profiles()->loaded(); }));
        return app;
    }
    // The handles point into the fixture, so stores and apps made from them must not outlive it.
    StoreHandles handles() { return StoreHandles{prefs.get(), &secure, &clock}; }
    // Lets the app's waits on the manual clock pass until `done`.
    bool runAdvancing(const std::function<bool()> &done) {
        // Each poll moves the clock 100 ms before asking, so a wait of 5 seconds in the app ends
        // after 50 polls.
        return runUntil([&] {
            clock.advanceMs(100);
            return done();
        });
    }
};

// The same profile changes nothing; switches started together run one after
// another; a locked profile asks its PIN unless a screen already did.
TEST_F(ProfileSwitchWiringTest, SwitchesRunOneAtATimeAndLockedOnesAsk) {
    auto app = makeApp();
    ProfileProvider *profiles = app->profiles();
    const Profile a = runTask(profiles->createProfile(QStringLiteral("A")));
    const Profile b = runTask(profiles->createProfile(QStringLiteral("B")));
    std::vector<std::pair<QString, QString>> switches;
    // The active id is read while the signal is being delivered, so each pair tells whether the
    // active profile had already changed by then.
    QObject::connect(app.get(), &KivoApp::profileSwitched, [&](const QString &id, KivoAppOptions::AfterSwitch) {
        switches.emplace_back(id, profiles->activeProfileId());
    });

    Profile current;
    // This profile is made by hand and shares only the id with the active one, which is enough to
    // count as the same profile.
    current.id = test::kProfileId;
    current.name = QStringLiteral("Here");
    runTask(app->switchProfile(current, true));
    EXPECT_TRUE(switches.empty());

    // Neither switch is awaited, so the second is asked for without waiting for the first. The
    // pairs (A, A) and (B, B) below show that B did not become active before A was reported.
    detach(app->switchProfile(a, true), QStringLiteral("test"));
    detach(app->switchProfile(b, true), QStringLiteral("test"));
    ASSERT_TRUE(runUntil([&] { return switches.size() == 2; }));
    EXPECT_EQ(switches[0], std::make_pair(a.id, a.id));
    EXPECT_EQ(switches[1], std::make_pair(b.id, b.id));

    const Profile locked = runTask(profiles->createProfile(QStringLiteral("Locked")));
    runTask(profiles->setLockPin(locked.id, QStringLiteral("4821")));
    bool asked = false;
    // The coroutine reaches its captures through this closure, so the lambda has a name and
    // outlives the task instead of being called as a temporary.
    auto askingBody = [&]() -> QCoro::Task<> {
        co_await app->switchProfile(locked, false);
        asked = true;
    };
    auto asking = askingBody();
    ASSERT_TRUE(runUntil([&] { return app->modals()->topModalId() >= 0; }));
    // Closing the modal without a PIN gives the switch up: the call returns, the count stays at 2
    // and B stays active.
    app->modals()->close(app->modals()->topModalId());
    ASSERT_TRUE(runUntil([&] { return asked; }));
    EXPECT_EQ(switches.size(), 2u);
    EXPECT_EQ(profiles->activeProfileId(), b.id);

    // With true the PIN counts as already asked, so the locked profile is switched to without a
    // modal.
    runTask(app->switchProfile(locked, true));
    ASSERT_EQ(switches.size(), 3u);
    EXPECT_EQ(switches[2].first, locked.id);
}

// A root built for a switch syncs the profile's configured target even with
// sync on open off.
TEST_F(ProfileSwitchWiringTest, ASwitchedProfileSyncsItsTargetWithSyncOnOpenOff) {
    // The profile, its active id and its sync settings are all written before the root exists, so
    // the root finds them when it loads.
    ProfileStore store(handles());
    const Profile kids = runTask(store.createProfile(QStringLiteral("Kids")));
    runTask(store.saveActiveProfileId(kids.id));
    const QString target = dir.filePath(QStringLiteral("target"));
    QDir().mkpath(target);
    SyncSettings settings;
    settings.backend = SyncBackend::folder;
    settings.folderPath = target;
    settings.syncOnOpen = false;
    runTask(SyncSettingsStore(handles()).save(kids.id, settings));

    // An empty AfterSwitch is not the same as none: its presence marks the root as built for a
    // switch, though no deletion is owed.
    auto app = makeApp(kids.id, KivoAppOptions::AfterSwitch{});
    const QString document =
        QDir(target).filePath(QStringLiteral("kivo/profiles/") + kids.id + QStringLiteral(".json"));
    ASSERT_TRUE(runAdvancing([&] { return QFileInfo::exists(document); }));
    // The file's presence alone does not show that the sync ended well, so the status is waited
    // for too.
    ASSERT_TRUE(runAdvancing([&] { return app->profiles()->syncStatus() == ProfileSyncStatus::ok; }));
}

// Deleting the active profile first switches to another one; the next root
// then deletes it.
TEST_F(ProfileSwitchWiringTest, DeletingTheActiveProfileSwitchesAwayFirst) {
    ProfileStore store(handles());
    const Profile gone = runTask(store.createProfile(QStringLiteral("Gone")));
    runTask(store.saveActiveProfileId(gone.id));
    // These outlive the first root, whose scope ends before the second one is built from them.
    std::optional<KivoAppOptions::AfterSwitch> owed;
    QString switchedTo;
    {
        auto app = makeApp(gone.id);
        ProfileProvider *profiles = app->profiles();
        QObject::connect(app.get(), &KivoApp::profileSwitched,
                         [&](const QString &id, KivoAppOptions::AfterSwitch after) {
                             switchedTo = id;
                             owed = after;
                             // The profile must still exist when the switch is reported; deleting
                             // it is left to the root that comes next.
                             EXPECT_TRUE(profiles->profileById(gone.id).has_value());
                         });
        runTask(app->deleteProfile(gone.id));
        // The first root is disposed and destroyed before another one works on the same stores.
        app->dispose();
    }
    ASSERT_TRUE(owed);
    EXPECT_EQ(switchedTo, QStringLiteral("default"));
    EXPECT_EQ(owed->deleteProfileId, gone.id);

    auto next = makeApp(QStringLiteral("default"), owed);
    ASSERT_TRUE(runAdvancing([&] { return !next->profiles()->profileById(gone.id).has_value(); }));
    EXPECT_EQ(next->profiles()->activeProfileId(), QStringLiteral("default"));
}

// A reminder tapped while the library loads opens its channel once loading
// ends; one for a channel the engaged lock hides, or for an unknown item,
// opens nothing.
TEST_F(ProfileSwitchWiringTest, TappedRemindersOpenTheirChannelAfterLoading) {
    auto app = makeApp();
    LibraryProvider *library = app->library();
    ASSERT_TRUE(runUntil([&] { return app->parental()->loaded(); }));
    MediaItem shown = item(QStringLiteral("ch-news"), QStringLiteral("src-a"), MediaKind::live, MediaOrigin::url);
    MediaItem hidden = item(QStringLiteral("ch-late"), QStringLiteral("src-b"), MediaKind::live, MediaOrigin::url);
    // The catalogue is put in place directly, one channel from each source, so no source has to be
    // loaded.
    library->catalog = std::make_shared<const std::vector<MediaItem>>(std::vector<MediaItem>{shown, hidden});
    runTask(library->lifecycle().completeOnboarding());
    runTask(app->parental()->setPin(QStringLiteral("1357")));
    runTask(app->parental()->setHiddenSourceIds({QStringLiteral("src-b")}));
    app->parental()->lockSession();
    // Were the lock not engaged, src-b would not be hidden and the loop below would prove nothing
    // about hidden channels.
    ASSERT_EQ(app->parental()->state(), ParentalLockProvider::State::engaged);
    KivoRouter *router = app->router();
    const QString before = router->location();

    // The first id is in the catalogue but belongs to the hidden source; the second is in no
    // source at all.
    for (const QString &payload : {QStringLiteral("ch-late"), QStringLiteral("ch-gone")}) {
        app->openFromEpgReminder(payload);
        EXPECT_EQ(router->location(), before) << payload.toStdString();
    }

    library->isLoading = true;
    app->openFromEpgReminder(QStringLiteral("ch-news"));
    EXPECT_EQ(router->location(), before);
    // Only the flag changes here; the app has to notice it by itself and then open the reminder it
    // kept.
    library->isLoading = false;
    ASSERT_TRUE(runUntil([&] { return router->location() == QStringLiteral("/player"); }));
}

} // namespace
