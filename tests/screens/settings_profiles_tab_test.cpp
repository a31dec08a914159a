/*
 * Runs the profiles tab's model while the test plays the file picker, the shell's switch and the
 * person answering the dialogs. A test starts a model coroutine, waits for the modal it opens,
 * answers it, and only then hands the coroutine to runTask, because running it to its end first
 * would leave the modal unanswered. Results are read from the stored profiles, the rows, the snack
 * bar and the recorded switches.
 */
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "models/sync_settings.h"
#include "screens/settings/settings_profiles_model.h"
#include "screens/sources/local_file_picker.h"
#include "support/image_data.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/lock_fixture.h"
#include "widgets/pin_entry_model.h"
#include "widgets/shell_actions.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The picker's test double: hands out the path it is given, or nothing.
class ProfilesTabPicker : public LocalFilePicker {
public:
    std::optional<QString> path;
    int calls = 0;
    QCoro::Task<std::optional<PickedFile>> pickFile(QStringList) override {
        ++calls;
        if (!path)
            co_return std::nullopt;
        co_return PickedFile{*path, QStringLiteral("photo.png")};
    }
};

// The tab's model over real profiles and locks; the shell's switch makes
// the profile active and records it.
class ProfilesTabTest : public LockFixture {
protected:
    // The base goes first, so that what it prepares is in place before rebuildModel hands raw
    // pointers to the model. English is fixed because the expectations compare whole texts.
    void SetUp() override {
        LockFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        // The id is noted before the activation, so switches holds requests that came through the
        // shell; a test that calls setActiveProfile itself leaves it empty.
        shell.setSwitchProfile([this](Profile profile, bool) -> QCoro::Task<> {
            switches << profile.id;
            auto activating = profiles->setActiveProfile(profile);
            co_await activating;
        });
        rebuildModel();
    }
    void TearDown() override {
        model.reset();
        LockFixture::TearDown();
    }
    // Everything but the picker is lent by raw pointer and must outlive the model, which is why
    // TearDown resets the model first. The picker is shared, so a test can change its path after
    // this call.
    void rebuildModel() {
        SettingsServices s;
        s.texts = &texts;
        s.profiles = profiles.get();
        s.shell = &shell;
        s.messenger = &messenger;
        s.modals = &modals;
        model = std::make_unique<SettingsProfilesModel>(s);
        model->setPhotoPicker(picker);
    }
    Profile add(const QString &name) { return runTask(profiles->createProfile(name)); }
    // Stores a profile's sync settings; their write waits a frame or 64 ms of the clock.
    void storeSyncSettings(const QString &id, SyncSettings settings) {
        bool done = false;
        // Everything comes in as parameters, not captures: the closure is a temporary gone after
        // this statement, while the coroutine still runs and needs its values. The reference to
        // done holds because it is a local of the function that waits.
        auto task = [](ProfileProvider *p, QString id, SyncSettings s, bool &done) -> QCoro::Task<> {
            auto storing = p->updateSyncSettingsFor(id, s);
            co_await storing;
            done = true;
        }(profiles.get(), id, settings, done);
        // The check moves the clock itself: 70 ms a round is past the 64 ms wait, so the write
        // comes due without a frame.
        ASSERT_TRUE(runUntil(
            [&] {
                clock.advanceMs(70);
                return done;
            },
            10s));
        runTask(std::move(task));
    }
    QVariantMap row(const QString &id) const {
        for (const QVariant &r : model->rows())
            if (r.toMap().value("id").toString() == id)
                return r.toMap();
        return {};
    }
    // The last row is the topmost modal. Just the file name of its QML is returned, not its
    // folder; with no modal open the result is empty.
    QString topFile() const {
        if (modals.rowCount() == 0)
            return {};
        return modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ContentRole).toUrl().fileName();
    }
    bool waitFor(const std::function<bool()> &check) { return runUntil(check, 10s); }
    // The newest snack bar once the ones before it have left.
    QString shownText() {
        // Each round that finds bars queued or leaving steps the clock one millisecond past the
        // exit time, letting the next one through. A timeout is not reported here: the current
        // text is returned and the caller's comparison decides.
        runUntil(
            [&] {
                if (messenger.queued() == 0 && !messenger.exiting())
                    return true;
                clock.advanceMs(messenger.exitMs() + 1);
                return false;
            },
            10s);
        return messenger.text();
    }
    void waitForModal(const QString &file) { ASSERT_TRUE(waitFor([&] { return topFile() == file; })) << file.toStdString(); }
    // Answers whichever modal is on top, so wait for the right one with waitForModal first.
    void closeTop(const QVariant &result) { modals.close(modals.topModalId(), result); }
    // Submits without waiting for the verdict; a caller that expects a refusal has to wait until
    // the model is no longer busy. The assertion leaves the helper before a null model is used.
    void unlockWith(const QString &pin) {
        ASSERT_TRUE(waitFor([&] { return topModel<PinEntryModel>() != nullptr; }));
        topModel<PinEntryModel>()->setPin(pin);
        topModel<PinEntryModel>()->submit();
    }
    QStringList names() const {
        QStringList out;
        for (const Profile &p : profiles->profiles())
            out << p.name;
        return out;
    }

    Texts texts;
    ShellActions shell;
    AppScaffoldMessenger messenger{clock};
    std::shared_ptr<ProfilesTabPicker> picker = std::make_shared<ProfilesTabPicker>();
    std::unique_ptr<SettingsProfilesModel> model;
    QStringList switches;
};

TEST_F(ProfilesTabTest, RowsShowStateAndSyncTargetAndTheActiveRowAloneHasThePinEntries) {
    const Profile kids = add("Kids");
    const Profile work = add("Work");
    lockProfile(kids.id);
    SyncSettings webdav;
    webdav.backend = SyncBackend::webdav;
    webdav.webdavUrl = QStringLiteral("https://dav.example.com/kivo/");
    storeSyncSettings(work.id, webdav);

    EXPECT_EQ(row("default").value("subtitle").toString(), u"Active on this device");
    EXPECT_EQ(row(kids.id).value("subtitle").toString(), u"Locked — tap to unlock");
    EXPECT_TRUE(row(kids.id).value("locked").toBool());
    EXPECT_EQ(row(work.id).value("subtitle").toString(), u"Tap to switch · WebDAV");

    // Of these rows only the active one offers pin, and only default lacks delete. Kids is locked
    // yet has no unpin, since it is not active.
    EXPECT_EQ(model->menuValues("default"), (QStringList{"photo", "rename", "pin"}));
    EXPECT_EQ(model->menuValues(kids.id), (QStringList{"photo", "rename", "delete"}));
    EXPECT_EQ(model->menuValues(work.id), (QStringList{"photo", "rename", "delete"}));

    // The active row does nothing when tapped; another row switches.
    runTask(model->runActivate("default"));
    EXPECT_TRUE(switches.isEmpty());
    runTask(model->runActivate(work.id));
    EXPECT_EQ(switches, QStringList{work.id});
    EXPECT_EQ(model->menuValues(work.id), (QStringList{"photo", "rename", "pin", "delete"}));
    lockProfile(work.id);
    EXPECT_EQ(model->menuValues(work.id), (QStringList{"photo", "rename", "pin", "unpin", "delete"}));
}

TEST_F(ProfilesTabTest, AddingTrimsTheNameAndTheNewProfileBecomesActive) {
    // A dialog closed without an answer and a name of three spaces, empty once trimmed, both end
    // without a profile or a switch.
    for (const QVariant &answer : {QVariant(), QVariant(QStringLiteral("   "))}) {
        auto adding = model->runAdd();
        waitForModal("ProfileNameDialog.qml");
        EXPECT_EQ(model->dialogTitle(), u"New profile");
        closeTop(answer);
        runTask(std::move(adding));
    }
    EXPECT_EQ(profiles->profileCount(), 1);
    EXPECT_TRUE(switches.isEmpty());

    auto adding = model->runAdd();
    waitForModal("ProfileNameDialog.qml");
    closeTop(QStringLiteral("  Guests "));
    runTask(std::move(adding));
    EXPECT_EQ(names(), (QStringList{"Me", "Guests"}));
    ASSERT_EQ(switches.size(), 1);
    EXPECT_EQ(profiles->activeProfileId(), switches[0]);
    EXPECT_EQ(row(switches[0]).value("subtitle").toString(), u"Active on this device");
}

TEST_F(ProfilesTabTest, ALockedProfileAsksForItsPinBeforeRenamePhotoAndDelete) {
    const Profile kids = add("Kids");
    lockProfile(kids.id);
    const QString photo = dir.filePath("photo.png");
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngData(300, 200));
    }
    picker->path = photo;

    // The second round repeats the steps with a folder sync target on the same profile: the name
    // goes from Kids to Little ones, then to Kids 2, which the delete step expects.
    for (bool synced : {false, true}) {
        if (synced) {
            SyncSettings folder;
            folder.backend = SyncBackend::folder;
            folder.folderPath = dir.mkdir("sync");
            storeSyncSettings(kids.id, folder);
            ASSERT_TRUE(profiles->syncSettingsFor(kids.id).isConfigured());
        }
        SCOPED_TRACE(synced ? "with a sync target" : "without a sync target");

        // Rename: a wrong PIN and Cancel stop it before the name dialog.
        auto refused = model->runChoice(kids.id, "rename");
        unlockWith("0000");
        // The wrong PIN is checked asynchronously and leaves the prompt open, so the test lets the
        // check end before it cancels.
        ASSERT_TRUE(waitFor([&] { return !topModel<PinEntryModel>()->busy(); }));
        topModel<PinEntryModel>()->cancel();
        runTask(std::move(refused));
        EXPECT_EQ(modals.rowCount(), 0);

        const QString name = synced ? "Kids 2" : "Little ones";
        auto renaming = model->runChoice(kids.id, "rename");
        unlockWith(kProfilePin);
        waitForModal("ProfileNameDialog.qml");
        EXPECT_EQ(model->dialogText(), profiles->profileById(kids.id)->name);
        closeTop(name);
        runTask(std::move(renaming));
        EXPECT_EQ(profiles->profileById(kids.id)->name, name);

        // Photo: the picker is asked only after the PIN.
        const int picks = picker->calls;
        auto photographing = model->runChoice(kids.id, "photo");
        ASSERT_TRUE(waitFor([&] { return topModel<PinEntryModel>() != nullptr; }));
        // Compared with the count taken before, since the second round starts with a pick already
        // made.
        EXPECT_EQ(picker->calls, picks);
        unlockWith(kProfilePin);
        runTask(std::move(photographing));
        EXPECT_EQ(picker->calls, picks + 1);
        EXPECT_FALSE(profiles->profileById(kids.id)->avatarToken.value_or("").isEmpty());
        EXPECT_TRUE(model->menuValues(kids.id).contains("remove_photo"));

        // The PIN is asked for anew: the unlock for setting the photo does not carry over to its
        // removal.
        auto removing = model->runChoice(kids.id, "remove_photo");
        unlockWith(kProfilePin);
        runTask(std::move(removing));
        EXPECT_FALSE(profiles->profileById(kids.id)->avatarToken.has_value());
    }

    // Delete: the PIN, then the confirmation.
    auto deleting = model->runChoice(kids.id, "delete");
    ASSERT_TRUE(waitFor([&] { return topModel<PinEntryModel>() != nullptr; }));
    unlockWith(kProfilePin);
    waitForModal("DeleteProfileDialog.qml");
    EXPECT_EQ(model->dialogTitle(), u"Delete Kids 2?");
    closeTop(true);
    runTask(std::move(deleting));
    EXPECT_EQ(names(), QStringList{"Me"});
}

TEST_F(ProfilesTabTest, AnUnusablePhotoIsReportedAndTheOldOneStays) {
    const QString bad = dir.filePath("notes.png");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The name ends in .png but the bytes are text, so the refusal has to come from the
        // content.
        f.write("not a picture");
    }
    picker->path = bad;
    runTask(model->runChoice("default", "photo"));
    EXPECT_EQ(shownText(), u"That file isn’t a usable photo");
    // This profile has had no photo yet, so unchanged means the token stays unset and no removal
    // is offered.
    EXPECT_FALSE(profiles->profileById("default")->avatarToken.has_value());
    EXPECT_FALSE(model->menuValues("default").contains("remove_photo"));

    // A cancelled picker says nothing.
    const int shown = messenger.count();
    picker->path.reset();
    runTask(model->runChoice("default", "photo"));
    EXPECT_EQ(messenger.count(), shown);
}

TEST_F(ProfilesTabTest, DeletingTheActiveProfileSwitchesToAnotherFirst) {
    const Profile guests = add("Guests");
    // Set on the profiles directly, past the shell, so switches is still empty when the delete is
    // tried.
    runTask(profiles->setActiveProfile(guests));
    // "default" is never offered for deletion.
    EXPECT_FALSE(model->menuValues("default").contains("delete"));

    // Cancelling the confirmation keeps everything.
    auto cancelled = model->runChoice(guests.id, "delete");
    waitForModal("DeleteProfileDialog.qml");
    closeTop(false);
    runTask(std::move(cancelled));
    EXPECT_EQ(profiles->activeProfileId(), guests.id);
    EXPECT_TRUE(switches.isEmpty());

    auto deleting = model->runChoice(guests.id, "delete");
    waitForModal("DeleteProfileDialog.qml");
    // Guests has no PIN, so the confirmation comes without a prompt before it. With Guests gone
    // only default is left, and the shell is asked to switch there exactly once.
    closeTop(true);
    runTask(std::move(deleting));
    EXPECT_EQ(switches, QStringList{"default"});
    EXPECT_EQ(profiles->activeProfileId(), u"default");
    EXPECT_EQ(names(), QStringList{"Me"});
}

TEST_F(ProfilesTabTest, ActiveProfilePinIsSetChangedAndRemovedFromItsRow) {
    // The steps build on each other: 1234 is set, replaced by 5678, then refused for removal, and
    // 5678 finally removes the lock.
    auto setting = model->runChoice("default", "pin");
    ASSERT_TRUE(waitFor([&] { return topModel<PinEntryModel>() != nullptr; }));
    EXPECT_EQ(topModel<PinEntryModel>()->title(), u"Set PIN");
    EXPECT_FALSE(topModel<PinEntryModel>()->asksCurrent());
    topModel<PinEntryModel>()->setPin("1234");
    topModel<PinEntryModel>()->setConfirmation("1234");
    topModel<PinEntryModel>()->submit();
    runTask(std::move(setting));
    EXPECT_EQ(shownText(), u"PIN saved");
    EXPECT_TRUE(profiles->isProfileLocked("default"));

    auto changing = model->runChoice("default", "pin");
    ASSERT_TRUE(waitFor([&] { return topModel<PinEntryModel>() != nullptr; }));
    EXPECT_EQ(topModel<PinEntryModel>()->title(), u"Change PIN");
    EXPECT_TRUE(topModel<PinEntryModel>()->asksCurrent());
    topModel<PinEntryModel>()->setCurrentPin("1234");
    topModel<PinEntryModel>()->setPin("5678");
    topModel<PinEntryModel>()->setConfirmation("5678");
    topModel<PinEntryModel>()->submit();
    runTask(std::move(changing));
    EXPECT_TRUE(runTask(profiles->verifyLockPin("default", "5678")));

    auto wrong = model->runChoice("default", "unpin");
    ASSERT_TRUE(waitFor([&] { return topModel<PinEntryModel>() != nullptr; }));
    topModel<PinEntryModel>()->setPin("1234");
    topModel<PinEntryModel>()->submit();
    // No cancel is needed here, unlike with the rename prompt: after a wrong PIN the choice ends
    // by itself and reports through the snack bar.
    runTask(std::move(wrong));
    EXPECT_EQ(shownText(), u"Incorrect PIN");
    EXPECT_TRUE(profiles->isProfileLocked("default"));

    auto removing = model->runChoice("default", "unpin");
    ASSERT_TRUE(waitFor([&] { return topModel<PinEntryModel>() != nullptr; }));
    topModel<PinEntryModel>()->setPin("5678");
    topModel<PinEntryModel>()->submit();
    runTask(std::move(removing));
    EXPECT_EQ(shownText(), u"PIN removed");
    EXPECT_FALSE(profiles->isProfileLocked("default"));
}

} // namespace
