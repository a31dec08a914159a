/*
 * Tests what stands in front of locked content: the profile gate with its avatar, the parental PIN
 * dialogs and the veil over the whole app. PIN checks run as tasks over real stores in a temporary
 * folder, so a test submits and then waits for the form to fall idle or the lock to change. The
 * gate, the veil and the unlock card are pointed at a provider and show its state, and they must
 * be pointed at the new one whenever the fixture rebuilds it. Several tests enter a wrong PIN
 * first, then the right one in the same form, to show that a failure leaves it usable.
 */
#include "widgets/parental_unlock.h"
#include "widgets/profile_avatar_item.h"
#include "widgets/profile_lock_gate.h"
#include "widgets/shell_actions.h"

#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "lock_fixture.h"
#include "widgets/app_scaffold_messenger.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::runUntil;

namespace {

// One call of the shell's switch, with the flag as the gate passed it.
struct SwitchCall {
    QString profileId;
    bool pinVerified = false;
};

class LockVeilsTest : public test::LockFixture {
protected:
    // The shell's switch: records the call and activates the profile.
    void wireSwitch() {
        // The call is recorded before the activation has run, so an entry in switches does not yet
        // mean that the profile is active.
        actions.setSwitchProfile([this](Profile profile, bool pinVerified) {
            switches.push_back({profile.id, pinVerified});
            return profiles->setActiveProfile(profile);
        });
        // Has to be repeated after each restartProfiles, which replaces the provider that the gate
        // was given.
        gate.setProfiles(profiles.get());
        gate.setActions(&actions);
    }
    QString rowText(int row, int role) const {
        return gate.rows()->data(gate.rows()->index(row), role).toString();
    }
    bool rowFlag(int row, int role) const {
        return gate.rows()->data(gate.rows()->index(row), role).toBool();
    }
    // Takes the form type that the gate and the unlock card share. On a timeout the ASSERT leaves
    // just this helper, and the calling test goes on.
    void waitIdle(PinFormState &form) {
        ASSERT_TRUE(runUntil([&] { return !form.busy(); }));
    }

    AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    ShellActions actions;
    std::vector<SwitchCall> switches;
    ProfileGateModel gate;
};

} // namespace

TEST_F(LockVeilsTest, LoneLockedProfileUnlocksWithItsPin) {
    lockProfile(QStringLiteral("default"));
    restartProfiles();
    ASSERT_TRUE(profiles->needsProfileUnlock());
    wireSwitch();
    EXPECT_EQ(gate.title(), u"Unlock Me");
    EXPECT_EQ(gate.message(), u"Enter the PIN for this profile.");
    // A lone profile leaves nothing to choose, so the gate targets it by itself and shows the PIN
    // field at once.
    EXPECT_FALSE(gate.showsProfiles());
    EXPECT_EQ(gate.rows()->rowCount(), 0);
    EXPECT_TRUE(gate.showsPinField());
    EXPECT_EQ(gate.targetId(), u"default");

    gate.setPin(QStringLiteral("0000"));
    gate.submit();
    // The check has started but not finished when submit returns; an error read before the form is
    // idle would come too early.
    EXPECT_TRUE(gate.busy());
    waitIdle(gate);
    EXPECT_EQ(gate.error(), u"Incorrect PIN");
    // A rejected PIN stays in the field, while an accepted one is cleared, as checked below.
    EXPECT_EQ(gate.pin(), u"0000");
    EXPECT_TRUE(profiles->needsProfileUnlock());

    gate.setPin(test::kProfilePin);
    gate.submit();
    ASSERT_TRUE(runUntil([&] { return !profiles->needsProfileUnlock(); }));
    EXPECT_TRUE(gate.pin().isEmpty());
    // The profile was already the active one, so it is unlocked in place without a call to the
    // shell's switch.
    EXPECT_TRUE(switches.empty());
}

TEST_F(LockVeilsTest, ChooserSelectsTheActiveLockedProfileThenASecondTapSubmits) {
    // The name is in lower case so that the letter K below shows it being raised.
    const Profile kids = runTask(profiles->createProfile(QStringLiteral("kids")));
    lockProfile(QStringLiteral("default"));
    restartProfiles();
    wireSwitch();
    EXPECT_EQ(gate.title(), u"Who’s watching?");
    EXPECT_EQ(gate.message(), u"Pick a profile to continue. Locked profiles need a PIN.");
    ASSERT_TRUE(gate.showsProfiles());
    ASSERT_EQ(gate.rows()->rowCount(), 2);
    EXPECT_EQ(rowText(0, ProfileGateRows::LetterRole), u"M");
    EXPECT_TRUE(rowFlag(0, ProfileGateRows::ActiveRole));
    EXPECT_TRUE(rowFlag(0, ProfileGateRows::LockedRole));
    EXPECT_EQ(rowText(0, ProfileGateRows::SubtitleRole), u"Locked — tap to unlock");
    EXPECT_EQ(rowText(1, ProfileGateRows::LetterRole), u"K");
    EXPECT_FALSE(rowFlag(1, ProfileGateRows::ActiveRole));
    EXPECT_EQ(rowText(1, ProfileGateRows::SubtitleRole), u"Tap to switch");
    // No PIN field until a profile is chosen.
    EXPECT_FALSE(gate.showsPinField());
    EXPECT_TRUE(gate.targetId().isEmpty());

    gate.select(QStringLiteral("default"));
    EXPECT_TRUE(gate.showsPinField());
    EXPECT_TRUE(rowFlag(0, ProfileGateRows::SelectedRole));
    gate.setPin(test::kProfilePin);
    // Selecting the chosen profile again acts as submit and uses the PIN typed before. Selecting a
    // different one would clear it.
    gate.select(QStringLiteral("default"));
    ASSERT_TRUE(runUntil([&] { return !profiles->needsProfileUnlock(); }));
    EXPECT_TRUE(switches.empty());
    EXPECT_EQ(profiles->activeProfileId(), u"default");
    Q_UNUSED(kids);
}

TEST_F(LockVeilsTest, ChooserSwitchesToOtherProfiles) {
    const Profile kids = runTask(profiles->createProfile(QStringLiteral("Kids")));
    const Profile guest = runTask(profiles->createProfile(QStringLiteral("Guest")));
    lockProfile(QStringLiteral("default"));
    lockProfile(guest.id);
    restartProfiles();
    wireSwitch();

    // An unlocked profile: switched to at once, with no PIN asked.
    gate.select(kids.id);
    ASSERT_TRUE(runUntil([&] { return !switches.empty(); }));
    EXPECT_EQ(switches.back().profileId, kids.id);
    // True although no PIN was asked: Kids has no lock, so nothing is left for the shell to
    // verify.
    EXPECT_TRUE(switches.back().pinVerified);
    // Waits for the activation itself. Default keeps its lock, but the active profile is now Kids,
    // which needs none.
    ASSERT_TRUE(runUntil([&] { return !profiles->needsProfileUnlock(); }));

    // A locked one: chosen first (the PIN typed so far is cleared), then its PIN.
    runTask(profiles->setActiveProfile(*profiles->profileById(QStringLiteral("default"))));
    // A fresh provider forgets earlier unlocks, so default is locked again, and the wiring has to
    // follow at once because the gate still refers to the old provider.
    restartProfiles();
    wireSwitch();
    switches.clear();
    gate.select(QStringLiteral("default"));
    gate.setPin(QStringLiteral("99"));
    gate.select(guest.id);
    // The 99 was typed for default; carried over, it would be part of the PIN for Guest.
    EXPECT_TRUE(gate.pin().isEmpty());
    EXPECT_EQ(gate.targetId(), guest.id);
    gate.setPin(QStringLiteral("0000"));
    gate.submit();
    waitIdle(gate);
    EXPECT_EQ(gate.error(), u"Incorrect PIN");
    // A wrong PIN is stopped in the gate and does not reach the shell.
    EXPECT_TRUE(switches.empty());
    gate.setPin(test::kProfilePin);
    gate.submit();
    ASSERT_TRUE(runUntil([&] { return !switches.empty(); }));
    EXPECT_EQ(switches.back().profileId, guest.id);
    EXPECT_TRUE(switches.back().pinVerified);
}

TEST_F(LockVeilsTest, AFailedSwitchShowsItsError) {
    const Profile kids = runTask(profiles->createProfile(QStringLiteral("Kids")));
    lockProfile(QStringLiteral("default"));
    restartProfiles();
    // Without actions there is nobody to perform the switch. The gate has to report that as an
    // error and leave the lock in place.
    gate.setProfiles(profiles.get()); // no shell actions
    gate.select(kids.id);
    ASSERT_TRUE(runUntil([&] { return !gate.error().isEmpty(); }));
    EXPECT_EQ(gate.error(), noProfileSwitchText());
    EXPECT_TRUE(profiles->needsProfileUnlock());
}

TEST_F(LockVeilsTest, ProfileAvatarShowsLetterOrPicture) {
    ProfileAvatarItem avatar;
    avatar.setProfiles(profiles.get());
    avatar.setProfileId(QStringLiteral("default"));
    EXPECT_EQ(avatar.letter(), u"M");
    EXPECT_FALSE(avatar.hasToken());
    // An alpha of 51 out of 255 is one fifth, so the plain avatar has a faint tint of the colour
    // that fills it when highlighted. There the letter turns from near white to black.
    EXPECT_EQ(avatar.background().rgba(), qRgba(0xE1, 0x1D, 0x48, 51));
    EXPECT_EQ(avatar.letterColor().rgba(), 0xFFF4F5F7u);
    avatar.setHighlighted(true);
    EXPECT_EQ(avatar.background().rgba(), 0xFFE11D48u);
    EXPECT_EQ(avatar.letterColor().rgba(), 0xFF000000u);
    // Blanks around a name are dropped first: a name of blanks alone gives a question mark, and
    // the accented first letter of the other is raised, not stripped.
    EXPECT_EQ(profileLetter(QStringLiteral("  ")), u"?");
    EXPECT_EQ(profileLetter(QStringLiteral(" émile")), u"É");

    // A small picture encoded in memory, since setProfilePhoto takes the bytes of an image file.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ASSERT_TRUE(runTask(profiles->setProfilePhoto(QStringLiteral("default"), png)));
    // The token is there as soon as the photo is stored, but the picture is loaded afterwards and
    // needs a wait. Clearing the photo below removes both at once.
    EXPECT_TRUE(avatar.hasToken());
    ASSERT_TRUE(runUntil([&] { return avatar.showsPicture(); }));
    EXPECT_FALSE(avatar.picture().isNull());

    runTask(profiles->clearProfilePhoto(QStringLiteral("default")));
    EXPECT_FALSE(avatar.hasToken());
    EXPECT_FALSE(avatar.showsPicture());
}

// ---- parental ----------------------------------------------------------------

TEST_F(LockVeilsTest, SourceGuardAnswersAtOnceOnlyWhenTheLockIsOpen) {
    AppScaffoldMessenger messenger{clock};
    // No PIN.
    makeParental();
    EXPECT_TRUE(runTask(ensureParentalUnlockedForSources(modals, &messenger, texts, *parental)));
    EXPECT_EQ(modals.rowCount(), 0);
    // A PIN, unlocked.
    runTask(parental->setPin(test::kParentalPin));
    ASSERT_TRUE(parental->unlocked());
    EXPECT_TRUE(runTask(ensureParentalUnlockedForSources(modals, &messenger, texts, *parental)));
    EXPECT_EQ(modals.rowCount(), 0);
    EXPECT_EQ(messenger.count(), 0);
}

TEST_F(LockVeilsTest, SourceGuardFailsClosedWhileTheLockLoads) {
    AppScaffoldMessenger messenger{clock};
    // Whatever the stores hold, a lock not loaded yet answers nothing at once.
    for (bool withPin : {false, true}) {
        SCOPED_TRACE(withPin);
        if (withPin) {
            // This provider just writes the PIN to the stores. The one made below replaces it and
            // reads the same stores, but has not loaded them yet.
            makeParental();
            runTask(parental->setPin(test::kParentalPin));
        }
        makeParental(false);
        ASSERT_FALSE(parental->loaded());
        auto task = ensureParentalUnlockedForSources(modals, &messenger, texts, *parental);
        // The dialog is up before the task is run, so it can be fetched right after the call. It
        // appears even in the first pass, where no PIN is stored.
        PinEntryModel *model = topModel<PinEntryModel>();
        ASSERT_TRUE(model);
        EXPECT_EQ(model->title(), u"Enter PIN");
        EXPECT_EQ(model->message(), u"Unlock to show hidden Live groups.");
        model->cancel();
        EXPECT_FALSE(runTask(std::move(task)));
        // The messenger lives through both passes, and each cancelled dialog adds one message: 1
        // after the first, 2 after the second.
        EXPECT_EQ(messenger.count(), withPin ? 2 : 1);
        EXPECT_EQ(messenger.text(), u"Unlock parental controls to manage sources");
    }
}

TEST_F(LockVeilsTest, SourceGuardUnlocksWithTheParentalPin) {
    AppScaffoldMessenger messenger{clock};
    makeParental();
    runTask(parental->setPin(test::kParentalPin));
    // Setting the PIN left the session open; without this the guard would answer at once and there
    // would be no dialog to fetch.
    parental->lockSession();
    auto task = ensureParentalUnlockedForSources(modals, &messenger, texts, *parental);
    PinEntryModel *model = topModel<PinEntryModel>();
    ASSERT_TRUE(model);
    model->setPin(QStringLiteral("2468"));
    model->submit();
    ASSERT_TRUE(runUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->error(), u"Incorrect PIN");
    // After a wrong PIN the dialog stays open with the lock unchanged, so the same model takes the
    // next try.
    EXPECT_FALSE(parental->unlocked());
    model->setPin(test::kParentalPin);
    model->submit();
    EXPECT_TRUE(runTask(std::move(task)));
    EXPECT_TRUE(parental->unlocked());
    // The message is for a refused entry; a successful one passes without it.
    EXPECT_EQ(messenger.count(), 0);
}

TEST_F(LockVeilsTest, ParentalEditorChecksTheCurrentPinWhenAsked) {
    makeParental();
    runTask(parental->setPin(test::kParentalPin));
    for (bool requireCurrent : {true, false}) {
        SCOPED_TRACE(requireCurrent);
        auto task = showParentalPinEditorDialog(modals, texts, *parental, QStringLiteral("Choose a PIN"),
                                                requireCurrent, QStringLiteral("Parental PIN"));
        PinEntryModel *model = topModel<PinEntryModel>();
        ASSERT_TRUE(model);
        EXPECT_EQ(model->asksCurrent(), requireCurrent);
        EXPECT_EQ(model->title(), u"Parental PIN");
        // Wrong in both passes. It has to be rejected when the current PIN is asked for and
        // ignored when it is not.
        model->setCurrentPin(QStringLiteral("0000"));
        model->setPin(QStringLiteral("86420"));
        model->setConfirmation(QStringLiteral("86420"));
        model->submit();
        // The second pass closes the dialog, the first leaves it open with an error. The row count
        // is tested first, so the model is not touched once its modal is gone.
        ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 0 || !model->busy(); }));
        if (requireCurrent) {
            EXPECT_EQ(model->error(), u"Incorrect PIN");
            model->setCurrentPin(test::kParentalPin);
            // Just the current PIN is corrected; the new one and its confirmation are still in the
            // form from the first try.
            model->submit();
        }
        EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(QStringLiteral("86420")));
    }
    // The dialog only returns the PIN: the stored one is unchanged.
    EXPECT_TRUE(runTask(parental->verifyOnly(test::kParentalPin)));
}

TEST_F(LockVeilsTest, WholeAppVeilFollowsLockOnResume) {
    makeParental();
    ParentalUnlockOverlayState veil;
    veil.setParental(parental.get());
    EXPECT_FALSE(veil.locked());
    runTask(parental->setPin(test::kParentalPin));
    // Closes the session but leaves lock-on-resume off, so this checks that a locked session alone
    // is not enough for the veil.
    parental->lockSession();
    // A PIN without lock-on-resume hides content but does not veil the app.
    EXPECT_FALSE(veil.locked());
    runTask(parental->setLockOnResume(true));
    // The veil needs both a closed session and lock-on-resume. It follows the provider, so the
    // setting takes effect without another setParental.
    EXPECT_TRUE(veil.locked());
    EXPECT_TRUE(parentalAppLocked(*parental));

    ParentalUnlockCardModel card;
    // The card and the veil share one provider. The PIN entered in the card lifts the veil through
    // it, with no direct link between the two.
    card.setParental(parental.get());
    EXPECT_EQ(card.title(), u"KIVO is locked");
    EXPECT_EQ(card.message(), u"Enter your parental PIN to continue.");
    card.setPin(QStringLiteral("0000"));
    card.submit();
    EXPECT_TRUE(card.busy());
    waitIdle(card);
    EXPECT_EQ(card.error(), u"Incorrect PIN");
    EXPECT_EQ(card.pin(), u"0000");
    EXPECT_TRUE(veil.locked());
    card.setPin(test::kParentalPin);
    card.submit();
    waitIdle(card);
    EXPECT_TRUE(card.pin().isEmpty());
    EXPECT_TRUE(card.error().isEmpty());
    EXPECT_FALSE(veil.locked());

    // Back from the background it locks again.
    parental->onAppResumed();
    // Resuming closes the session that the card opened, so the PIN is needed once more.
    EXPECT_TRUE(veil.locked());
    // A lock being loaded again veils nothing until it has loaded.
    makeParental(false);
    // The new provider replaces the one the veil was given. Until load() has run it knows of no
    // PIN and no setting, hence no veil; both are then read from the stores and the veil returns.
    veil.setParental(parental.get());
    EXPECT_FALSE(veil.locked());
    runTask(parental->load());
    EXPECT_TRUE(veil.locked());
}
