/*
 * Follows snack bars through their life on a clock the tests move by hand, so no test waits in
 * real time. A bar is shown, starts leaving on timeout, on hide, on its action or when another bar
 * arrives, and is closed only once the exit time has passed. The messenger holds the current bar
 * and at most one waiting bar in these tests, and each controller records why its bar ended.
 */
#include "widgets/app_scaffold_messenger.h"

#include "core/clock.h"
#include "services/diagnostics/log_redactor.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

class MessengerTest : public ::testing::Test {
protected:
    // The clock is declared before the messenger, which is built with it: members are constructed
    // in this order and destroyed in reverse.
    ManualClock clock;
    AppScaffoldMessenger messenger{clock};

    SnackBarController *show(const QString &text, std::int64_t durationMs = 4000) {
        return messenger.showSnackBar(SnackBar{text, {}, {}, durationMs});
    }
};

} // namespace

TEST_F(MessengerTest, ABarTimesOutAndClearsTheFlag) {
    // A QPointer turns null if the controller is deleted, so the later assertions fail cleanly
    // instead of reading a dead object.
    QPointer<SnackBarController> bar = show(QStringLiteral("Saved"));
    EXPECT_TRUE(messenger.showing());
    EXPECT_EQ(messenger.text(), u"Saved");
    EXPECT_TRUE(messenger.barOnScreen());
    EXPECT_EQ(messenger.count(), 1);

    // One millisecond short of the 4000 the bar must still stand; the next one starts the exit.
    clock.advanceMs(3999);
    EXPECT_FALSE(messenger.exiting());
    clock.advanceMs(1);
    EXPECT_TRUE(messenger.exiting());
    EXPECT_TRUE(messenger.barOnScreen()); // still leaving
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isClosed());
    // Closing needs the whole exit time: until it has passed, the controller is not closed and the
    // flag stays set.
    clock.advanceMs(AppScaffoldMessenger::kExitMs);
    EXPECT_FALSE(messenger.showing());
    EXPECT_FALSE(messenger.barOnScreen());
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isClosed());
    EXPECT_EQ(bar->reason(), SnackBarClosedReason::timeout);
}

TEST_F(MessengerTest, ASecondBarSendsTheFirstAwayAndKeepsTheFlag) {
    QPointer<SnackBarController> first = show(QStringLiteral("one"));
    QPointer<SnackBarController> second = show(QStringLiteral("two"));
    // The first leaves at once; the second waits only for that exit.
    EXPECT_TRUE(messenger.exiting());
    EXPECT_EQ(messenger.text(), u"one");
    // After the first's exit the second takes its place in the same step, so barOnScreen() does
    // not drop in between.
    clock.advanceMs(AppScaffoldMessenger::kExitMs);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reason(), SnackBarClosedReason::hide);
    EXPECT_EQ(messenger.text(), u"two");
    EXPECT_FALSE(messenger.exiting());
    EXPECT_TRUE(messenger.barOnScreen()); // the first's number no longer matches
    EXPECT_EQ(messenger.count(), 2);
    // The second gets its full 4000 ms from the moment it appears, not from the call that queued
    // it.
    clock.advanceMs(4000 + AppScaffoldMessenger::kExitMs);
    EXPECT_FALSE(messenger.barOnScreen());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isClosed());
}

TEST_F(MessengerTest, ThreeBarsInARowDropTheMiddleOne) {
    QPointer<SnackBarController> first = show(QStringLiteral("one"));
    QPointer<SnackBarController> second = show(QStringLiteral("two"));
    QPointer<SnackBarController> third = show(QStringLiteral("three"));
    // The first is leaving and the third has replaced the second in the queue, so one bar waits.
    // The second is closed at once with the reason remove, as it has no exit to play.
    EXPECT_EQ(messenger.queued(), 1);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isClosed());
    EXPECT_EQ(second->reason(), SnackBarClosedReason::remove);

    QStringList seen;
    // Connected only now, so the list holds what becomes current after the first bar; "two" would
    // turn up here if it were ever shown.
    QObject::connect(&messenger, &AppScaffoldMessenger::currentChanged, [&] {
        if (messenger.showing() && !seen.contains(messenger.text()))
            seen << messenger.text();
    });
    clock.advanceMs(AppScaffoldMessenger::kExitMs);
    EXPECT_EQ(messenger.text(), u"three");
    EXPECT_TRUE(messenger.barOnScreen());
    clock.advanceMs(4000);
    EXPECT_TRUE(messenger.barOnScreen()); // leaving, not gone
    clock.advanceMs(AppScaffoldMessenger::kExitMs);
    EXPECT_FALSE(messenger.barOnScreen());
    EXPECT_EQ(seen, QStringList{QStringLiteral("three")});
    // Counts the bars asked for, not the ones seen: the dropped second is included.
    EXPECT_EQ(messenger.count(), 3);
}

TEST_F(MessengerTest, TheActionRunsOnceAndTheBarStillTimesOut) {
    int runs = 0;
    QPointer<SnackBarController> bar = messenger.showSnackBar(
        SnackBar{QStringLiteral("Downloaded"), QStringLiteral("Open"), [&] { ++runs; }});
    EXPECT_EQ(messenger.actionLabel(), u"Open");
    messenger.triggerAction();
    // The first trigger has already sent the bar away, so this one must not run the action again.
    messenger.triggerAction();
    EXPECT_EQ(runs, 1);
    clock.advanceMs(AppScaffoldMessenger::kExitMs);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->reason(), SnackBarClosedReason::action);

    // A bar with an action left alone still goes after its time.
    QPointer<SnackBarController> other = messenger.showSnackBar(
        SnackBar{QStringLiteral("Downloaded"), QStringLiteral("Open"), [&] { ++runs; }});
    // No duration was given, so this also checks the default: the bar is gone after 4000 ms plus
    // the exit.
    clock.advanceMs(4000 + AppScaffoldMessenger::kExitMs);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->reason(), SnackBarClosedReason::timeout);
    EXPECT_EQ(runs, 1);
}

TEST_F(MessengerTest, HidingTheCurrentBarEndsItWithItsExit) {
    QPointer<SnackBarController> bar = show(QStringLiteral("x"));
    messenger.hideCurrentSnackBar();
    // A repeated hide must not lengthen the exit, since one kExitMs from here has to be enough.
    messenger.hideCurrentSnackBar(); // already leaving
    clock.advanceMs(AppScaffoldMessenger::kExitMs);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->reason(), SnackBarClosedReason::hide);
    EXPECT_FALSE(messenger.barOnScreen());
    EXPECT_FALSE(messenger.showing());
}

TEST_F(MessengerTest, SecretsInTheTextAreRedacted) {
    const QString secret = QStringLiteral("pa55w0rd-for-panel");
    LogRedactor::instance().registerSecret(secret);
    show(QStringLiteral("Sign-in failed for ") + secret);
    EXPECT_FALSE(messenger.text().contains(secret));
    // An emptied text would pass the check above, so the harmless part has to survive.
    EXPECT_TRUE(messenger.text().startsWith(u"Sign-in failed for "));
}
