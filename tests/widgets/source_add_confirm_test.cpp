/*
 * Drives the confirm dialog for adding or resyncing a source, and the torrent privacy tip, through
 * their models in an AppModalHost, without any QML. Each show function returns a task that yields
 * the user's choice, while the test fetches the model from the host and calls its actions.
 * ScriptedOperation stands in for the real add: a run stays suspended until the test opens its
 * gate, so the running state can be checked before the outcome is let through. Await the task only
 * after an action that ends the dialog.
 */
#include "widgets/source_add_confirm.h"
#include "widgets/torrent_privacy_tip.h"

#include "compat/signal_latch.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "support/run_task.h"
#include "widgets/app_modal.h"

#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::runUntil;

namespace {

// An operation that counts its runs, waits for its gate and then fails with
// the next queued message, or succeeds once none is left.
struct ScriptedOperation {
    int runs = 0;
    QStringList failures;
    std::shared_ptr<SignalLatch> gate = std::make_shared<SignalLatch>();

    // The lambda just forwards to run() and is no coroutine itself, so a suspended run does not
    // depend on the lambda staying alive. It holds `this`, so the ScriptedOperation must outlive
    // its runs.
    std::function<QCoro::Task<>()> callable() {
        return [this]() -> QCoro::Task<> { return run(); };
    }
    QCoro::Task<> run() {
        ++runs;
        // The local copy keeps the awaited latch alive when reopen() replaces the member during a
        // run.
        auto g = gate;
        co_await g->wait();
        // Read after the wait, so a test can still queue a failure while the run is held at the
        // gate. Each run uses up one message.
        if (!failures.isEmpty())
            throw UserFacingError(failures.takeFirst());
    }
    // Call this before the next confirm(): a run takes whichever latch is current when it starts.
    void reopen() { gate = std::make_shared<SignalLatch>(); }
};

class SourceAddConfirmTest : public ::testing::Test {
protected:
    AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    AppModalHost modals;
    ScriptedOperation op;

    SourceAddConfirmConfig config(bool allowEdit) {
        return SourceAddConfirmConfig{QStringLiteral("Add M3U playlist?"),
                                      QStringLiteral("Name: Home"),
                                      texts.addAndSync(),
                                      texts.addingSource(),
                                      op.callable(),
                                      allowEdit};
    }
    // The model of the topmost modal, which is the last row. Null when no modal is open or when
    // the top one is of another type.
    SourceAddConfirmModel *dialog() const {
        if (modals.rowCount() == 0)
            return nullptr;
        return qobject_cast<SourceAddConfirmModel *>(
            modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }
};

TEST_F(SourceAddConfirmTest, ConfirmingTwiceRunsTheOperationOnceAndCompletes) {
    auto shown = showSourceAddConfirmDialog(modals, texts, config(true));
    SourceAddConfirmModel *model = dialog();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->title(), u"Add M3U playlist?");
    EXPECT_EQ(model->confirmLabel(), u"Add & sync");
    model->confirm();
    // The first run is still held at the gate, so this second call meets a running dialog and must
    // start nothing.
    model->confirm();
    EXPECT_TRUE(model->running());
    EXPECT_EQ(op.runs, 1);
    // Neither back, edit, the back action nor a tap outside closes it meanwhile.
    model->back();
    model->edit();
    model->backAction();
    modals.dismiss(modals.topModalId());
    EXPECT_EQ(modals.rowCount(), 1);
    // Until now the task could not finish; opening the gate lets the run succeed, and the dialog
    // closes itself with `completed`.
    op.gate->open();
    EXPECT_EQ(runTask(std::move(shown)), SourceAddConfirmAction::completed);
    EXPECT_EQ(op.runs, 1);
}

TEST_F(SourceAddConfirmTest, AFailedAddShowsItsErrorAndATryAgainClearsIt) {
    op.failures << QStringLiteral("HTTP 404");
    auto shown = showSourceAddConfirmDialog(modals, texts, config(true));
    SourceAddConfirmModel *model = dialog();
    model->confirm();
    op.gate->open();
    ASSERT_TRUE(runUntil([&] { return !model->running(); }));
    // With edit allowed the message gets the "Could not add source" prefix; the resync test below,
    // with edit off, expects the bare message.
    EXPECT_EQ(model->errorText(), u"Could not add source: HTTP 404");
    EXPECT_EQ(modals.rowCount(), 1);

    // The first latch is already open, so the retry needs a new one to stay in the running state
    // for the checks below.
    op.reopen();
    model->confirm();
    EXPECT_TRUE(model->running());
    EXPECT_TRUE(model->errorText().isEmpty());
    EXPECT_EQ(op.runs, 2);
    // With the error still fresh, edit is offered and closes with edit.
    op.failures << QStringLiteral("again");
    op.gate->open();
    ASSERT_TRUE(runUntil([&] { return !model->running(); }));
    model->edit();
    EXPECT_EQ(runTask(std::move(shown)), SourceAddConfirmAction::edit);
}

TEST_F(SourceAddConfirmTest, AFailedResyncShowsTheBareErrorAndOffersNoEdit) {
    op.failures << QStringLiteral("Portal refused");
    auto shown = showSourceAddConfirmDialog(modals, texts, config(false));
    SourceAddConfirmModel *model = dialog();
    EXPECT_FALSE(model->allowEdit());
    model->confirm();
    op.gate->open();
    ASSERT_TRUE(runUntil([&] { return !model->running(); }));
    EXPECT_EQ(model->errorText(), u"Portal refused");
    // Must do nothing when edit is not allowed: the modal stays, and back() then ends it with
    // `cancel`.
    model->edit();
    EXPECT_EQ(modals.rowCount(), 1);
    model->back();
    EXPECT_EQ(runTask(std::move(shown)), SourceAddConfirmAction::cancel);
}

TEST_F(SourceAddConfirmTest, TheBackActionWhileIdleClosesWithoutAResult) {
    auto shown = showSourceAddConfirmDialog(modals, texts, config(true));
    // Unlike back(), which yields `cancel`, the back action leaves the task with no value.
    dialog()->backAction();
    EXPECT_EQ(runTask(std::move(shown)), std::nullopt);
    EXPECT_EQ(op.runs, 0);
    EXPECT_EQ(kSourceAddConfirmActionNames.qualifiedName(SourceAddConfirmAction::edit),
              u"SourceAddConfirmAction.edit");
}

TEST_F(SourceAddConfirmTest, ClosingTheHostWhileRunningEndsQuietly) {
    auto shown = showSourceAddConfirmDialog(modals, texts, config(true));
    QPointer<SourceAddConfirmModel> model = dialog();
    model->confirm();
    // close() ends the dialog even during a run, where dismiss() in the first test was refused.
    modals.close(modals.topModalId());
    EXPECT_EQ(runTask(std::move(shown)), std::nullopt);
    // The operation finishes after its dialog has ended; processing events lets any queued
    // continuation run, and nothing may crash or start a second run.
    op.gate->open();
    QCoreApplication::processEvents();
    EXPECT_EQ(op.runs, 1);
}

TEST(TorrentPrivacyTip, ATapOutsideContinuesAndTheSettingsButtonOpensSettings) {
    const AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    AppModalHost modals;
    auto dismissed = showTorrentPrivacyTipDialog(modals, texts);
    modals.dismiss(modals.topModalId());
    EXPECT_EQ(runTask(std::move(dismissed)), TorrentPrivacyTipResult::continueAnyway);

    auto chosen = showTorrentPrivacyTipDialog(modals, texts);
    // The first tip is gone by now, so the second one is at row 0.
    auto *model = qobject_cast<TorrentPrivacyTipModel *>(
        modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->title(), u"Use a VPN for torrents");
    EXPECT_EQ(model->openSettingsLabel(), u"Open network settings");
    model->openSettings();
    EXPECT_EQ(runTask(std::move(chosen)), TorrentPrivacyTipResult::openSettings);
    EXPECT_EQ(kTorrentPrivacyTipResultNames.qualifiedName(TorrentPrivacyTipResult::continueAnyway),
              u"TorrentPrivacyTipResult.continueAnyway");
}

} // namespace
