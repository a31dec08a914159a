/*
 * Drives the PIN dialogs end to end: each test opens a dialog, fills its model, submits, and then
 * reads the result from the task the dialog function returned. The dialog sits in the shared modal
 * stack while that task is pending, so a row count of 0 means it has closed and 1 that it still
 * waits for input. PIN checks are passed in as callbacks, either the real profile provider or
 * small coroutines that answer, throw or block on demand. Time comes from the fixture's clock,
 * which lets the back-off be stepped by hand.
 */
#include "widgets/pin_dialogs.h"

#include "compat/signal_latch.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "lock_fixture.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/pin_attempt_guard.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::runUntil;

namespace {

QCoro::Task<bool> answer(bool value) {
    co_return value;
}

// The unreachable co_return is what makes this a coroutine. Without it the exception would leave
// the call itself instead of surfacing when the task is awaited.
QCoro::Task<bool> failWith(QString message) {
    throw UserFacingError(message);
    co_return false;
}

// A check that answers `value` once the gate opens.
QCoro::Task<bool> answerAfter(std::shared_ptr<SignalLatch> gate, bool value) {
    // The gate is taken by value, so the suspended coroutine keeps the latch alive even if the
    // dialog that started the check is gone.
    co_await gate->wait();
    co_return value;
}

// A check that records what it was given and accepts `right`.
PinCheck recording(QStringList &seen, QString right) {
    // `seen` is held by reference and must outlive the check; `right` is copied.
    return [&seen, right](QString pin) {
        seen << pin;
        return answer(pin == right);
    };
}

class PinDialogsTest : public test::LockFixture {
protected:
    AppLocalizations texts = appLocalizationsForLanguageCode(u"en");

    // Looked up afresh on each call, because the model goes away with its dialog.
    PinEntryModel *dialog() { return topModel<PinEntryModel>(); }
    // Types into the open dialog's fields and submits; waits until it has answered.
    void submit(const QString &pin, const QString &confirmation = {}, const QString &current = {}) {
        PinEntryModel *model = dialog();
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(model);
        // All three fields are written each time, so an omitted argument clears what an earlier
        // submit left there.
        model->setPin(pin);
        model->setConfirmation(confirmation);
        model->setCurrentPin(current);
        model->submit();
        // The row count is tested first: once the dialog has closed there is no model to ask
        // whether it is busy.
        ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 0 || !dialog()->busy(); }));
    }
    QCoro::Task<bool> profileUnlock(const QString &profileId) {
        // The check runs after this function has returned, so it copies the provider pointer and
        // the id rather than referring to the parameter.
        ProfileProvider *provider = profiles.get();
        return showProfileUnlockDialog(
            modals, texts, QStringLiteral("Kids"),
            [provider, profileId](QString pin) { return provider->verifyLockPin(profileId, pin); });
    }
};

} // namespace

TEST_F(PinDialogsTest, UnlockDialogChecksThePinAsTypedUntilItIsRight) {
    lockProfile(QStringLiteral("default"));
    auto task = profileUnlock(QStringLiteral("default"));
    PinEntryModel *model = dialog();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->mode(), PinEntryModel::Mode::unlock);
    EXPECT_EQ(model->title(), u"Unlock Kids");
    EXPECT_EQ(model->message(), u"Enter the PIN for this profile.");
    EXPECT_EQ(model->confirmLabel(), u"Unlock");
    EXPECT_EQ(model->pinLabel(), texts.parentalPinLabel());
    EXPECT_FALSE(model->asksCurrent());
    EXPECT_FALSE(model->asksConfirmation());
    EXPECT_TRUE(model->pinSubmitsOnEnter());
    // Not dismissed by a tap outside.
    modals.dismiss(modals.topModalId());
    ASSERT_EQ(modals.rowCount(), 1);

    submit(QStringLiteral("1111"));
    ASSERT_EQ(modals.rowCount(), 1);
    EXPECT_EQ(dialog()->error(), u"Incorrect PIN");
    EXPECT_EQ(dialog()->pin(), u"1111");
    EXPECT_FALSE(dialog()->busy());
    submit(test::kProfilePin);
    EXPECT_EQ(modals.rowCount(), 0);
    EXPECT_TRUE(runTask(std::move(task)));
}

// The unlock dialog applies no shape rule of its own: " 12 " has only two digits, yet it reaches
// the check with its blanks and is refused there as incorrect.
TEST_F(PinDialogsTest, UnlockDialogPassesThePinAsTypedAndCancelAnswersFalse) {
    QStringList seen;
    auto task =
        showProfileUnlockDialog(modals, texts, QStringLiteral("Kids"), recording(seen, test::kProfilePin));
    submit(QStringLiteral(" 12 "));
    EXPECT_EQ(dialog()->error(), u"Incorrect PIN");
    dialog()->cancel();
    EXPECT_FALSE(runTask(std::move(task)));
    // The check gets the text as typed.
    EXPECT_EQ(seen, QStringList{QStringLiteral(" 12 ")});
}

TEST_F(PinDialogsTest, RepeatedWrongProfilePinsWaitOutTheBackOffWhileBusy) {
    lockProfile(QStringLiteral("default"));
    auto task = profileUnlock(QStringLiteral("default"));
    // The free attempts and the one after them answer at once.
    for (int i = 0; i <= PinAttemptGuard::kFreeAttempts; ++i) {
        submit(QStringLiteral("0000"));
        ASSERT_EQ(dialog()->error(), u"Incorrect PIN");
    }
    // No timer pending shows that none of the kFreeAttempts + 1 wrong answers above was delayed.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // The next attempt waits first: the dialog stays busy, its buttons off.
    PinEntryModel *model = dialog();
    // The right PIN has to wait as well, since the delay comes before the check and depends on the
    // earlier failures.
    model->setPin(test::kProfilePin);
    model->submit();
    ASSERT_TRUE(runUntil([&] { return clock.pendingTimers() > 0; }));
    EXPECT_TRUE(model->busy());
    EXPECT_TRUE(model->error().isEmpty());
    model->submit(); // ignored while busy
    // One millisecond short of the delay nothing may move. The single pending timer also shows
    // that the second submit queued no further attempt.
    clock.advanceMs(PinAttemptGuard::kBaseDelayMs - 1);
    EXPECT_EQ(clock.pendingTimers(), 1u);
    EXPECT_EQ(modals.rowCount(), 1);
    EXPECT_TRUE(model->busy());
    clock.advanceMs(1);
    EXPECT_TRUE(runTask(std::move(task)));
    EXPECT_EQ(modals.rowCount(), 0);
}

TEST_F(PinDialogsTest, EditorChecksMatchThenCurrentThenShape) {
    struct Case {
        const char *name;
        QString pin, confirmation, current;
        bool asksCurrent;
        QString error; // empty: the dialog closes with `result`
        QString result;
        // How often the current PIN's check must have run; 0 also where the mismatch stops the
        // submit before it.
        int currentChecks;
    };
    const Case cases[] = {
        // The mismatch comes first, even with a wrong current PIN.
        {"mismatch", "1234", "1235", "9999", true, "PINs do not match", {}, 0},
        {"wrong current", "1234", "1234", "9999", true, "Incorrect PIN", {}, 1},
        {"too short", "123", "123", {}, false, "PIN must be 4–8 digits", {}, 0},
        {"too long", "123456789", "123456789", {}, false, "PIN must be 4–8 digits", {}, 0},
        {"not digits", "12a4", "12a4", {}, false, "PIN must be numeric", {}, 0},
        {"trimmed", " 2468 ", "2468", " 1111", true, {}, "2468", 1},
        {"new pin", "24680", "24680", {}, false, {}, "24680", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList seen;
        // An empty PinCheck means there is no current PIN to ask for, so the dialog leaves that
        // field out.
        auto task =
            showProfilePinEditorDialog(modals, texts, QStringLiteral("Change PIN"), QStringLiteral("m"),
                                       c.asksCurrent ? recording(seen, QStringLiteral(" 1111")) : PinCheck{});
        ASSERT_TRUE(dialog());
        EXPECT_EQ(dialog()->mode(), PinEntryModel::Mode::editor);
        EXPECT_EQ(dialog()->asksCurrent(), c.asksCurrent);
        EXPECT_TRUE(dialog()->asksConfirmation());
        EXPECT_FALSE(dialog()->pinSubmitsOnEnter());
        EXPECT_EQ(dialog()->pinLabel(), u"New PIN");
        EXPECT_EQ(dialog()->confirmLabel(), u"Save");
        submit(c.pin, c.confirmation, c.current);
        EXPECT_EQ(seen.size(), c.currentChecks);
        if (!seen.isEmpty()) {
            EXPECT_EQ(seen.first(), c.current); // as typed
        }
        if (c.error.isEmpty()) {
            // In the "trimmed" row " 2468 " matches "2468" and comes back without blanks, while
            // the current PIN " 1111" keeps its blank and is accepted only that way.
            EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(c.result));
            continue;
        }
        ASSERT_EQ(modals.rowCount(), 1);
        EXPECT_EQ(dialog()->error(), c.error);
        EXPECT_FALSE(dialog()->busy());
        // After an error the task is still pending; cancelling ends it and clears the stack for
        // the next row.
        dialog()->cancel();
        EXPECT_EQ(runTask(std::move(task)), std::nullopt);
    }
}

// The prompt takes no check, only the shape rule: "12" is refused and the dialog stays open for
// another try, then " 4821 " passes as "4821".
TEST_F(PinDialogsTest, PromptReturnsTheTrimmedPinOrNothing) {
    auto task = showProfilePinPromptDialog(modals, texts, QStringLiteral("Enter PIN"), QStringLiteral("m"));
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->mode(), PinEntryModel::Mode::prompt);
    EXPECT_EQ(dialog()->confirmLabel(), u"Unlock");
    submit(QStringLiteral("12"));
    EXPECT_EQ(dialog()->error(), u"PIN must be 4–8 digits");
    submit(QStringLiteral(" 4821 "));
    EXPECT_EQ(runTask(std::move(task)), std::optional<QString>(QStringLiteral("4821")));

    // Dismissible: a tap outside or a cancel gives nothing.
    auto dismissed =
        showProfilePinPromptDialog(modals, texts, QStringLiteral("Enter PIN"), QStringLiteral("m"));
    modals.dismiss(modals.topModalId());
    EXPECT_EQ(runTask(std::move(dismissed)), std::nullopt);
    auto cancelled =
        showProfilePinPromptDialog(modals, texts, QStringLiteral("Enter PIN"), QStringLiteral("m"));
    dialog()->cancel();
    EXPECT_EQ(runTask(std::move(cancelled)), std::nullopt);
}

// A check that throws counts as an answer: the dialog stays open, is no longer busy, and shows the
// exception's text with the registered secret replaced by ***.
TEST_F(PinDialogsTest, AFailingCheckShowsItsMessageScrubbed) {
    const QString secret = QStringLiteral("s3cr3t-keyring-token");
    LogRedactor::instance().registerSecret(secret);
    auto task = showProfileUnlockDialog(modals, texts, QStringLiteral("Kids"), [secret](QString) {
        return failWith(QStringLiteral("Keyring refused ") + secret);
    });
    submit(test::kProfilePin);
    ASSERT_EQ(modals.rowCount(), 1);
    EXPECT_EQ(dialog()->error(), u"Keyring refused ***");
    EXPECT_FALSE(dialog()->busy());
    dialog()->cancel();
    EXPECT_FALSE(runTask(std::move(task)));
}

TEST_F(PinDialogsTest, ADialogClosedWhileCheckingEndsQuietly) {
    auto gate = std::make_shared<SignalLatch>();
    auto task = showProfilePinEditorDialog(modals, texts, QStringLiteral("t"), QStringLiteral("m"),
                                           [gate](QString) { return answerAfter(gate, false); });
    PinEntryModel *model = dialog();
    // The fields are set directly because submit() of the fixture waits for an answer, which
    // cannot come while the gate is shut.
    model->setCurrentPin(test::kProfilePin);
    model->setPin(QStringLiteral("2468"));
    model->setConfirmation(QStringLiteral("2468"));
    model->submit();
    ASSERT_TRUE(model->busy());
    modals.dismiss(modals.topModalId());
    // The task ends on dismissal without waiting for the check. `model` must not be used from here
    // on.
    EXPECT_EQ(runTask(std::move(task)), std::nullopt);
    // The check answers after the dialog and its model are gone.
    gate->open();
    EXPECT_EQ(modals.rowCount(), 0);
}
