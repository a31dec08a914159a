/*
 * Follows programme reminders from scheduling to the notification and back from a click to the
 * handler that opens the channel. The service passes reminders to a LocalReminderNotifier, which
 * waits on a clock and shows them through one of three notifiers: a recording one, the in-app
 * message or the desktop service over D-Bus. A manual clock fires the reminders at exact times.
 * The D-Bus tests run on a private bus against a fake service and have to pump the event loop for
 * each answer.
 */
#include "fake_notification_service.h"
#include "models/epg_program.h"
#include "services/notifications/epg_reminder_service.h"
#include "services/notifications/local_notifier.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Records what would be shown; the test stands in for the user's click.
class RecordingLocalNotifier final : public LocalNotifier {
public:
    QList<LocalNotification> shown;
    QList<std::int32_t> cancelled;
    void show(const LocalNotification &n) override { shown.append(n); }
    void cancel(std::int32_t id) override { cancelled.append(id); }
    // Sends the signal with the notification's own id and payload, which is all the reminder side
    // learns about a click.
    void click(const LocalNotification &n) { emit clicked(n.id, n.payload); }
};

constexpr std::int64_t kMinute = 60'000;

// The start is counted from the manual clock, so a negative offset gives a programme that has
// already begun. The channel id comes back later as the notification's payload.
EpgReminder reminderAt(const Clock &clock, const QString &key, std::int64_t inMs, QString channel = "ch1") {
    EpgReminder r;
    r.id = key;
    r.mediaItemId = std::move(channel);
    r.channelTitle = QStringLiteral("Channel One");
    r.programTitle = QStringLiteral("News at ") + key;
    r.start = DateTime::fromMsSinceEpoch(clock.nowMs() + inMs);
    return r;
}

// The service keeps using the clock and the notifier, so both stand above it: they are built
// before it and destroyed after it.
struct ReminderClicks : ::testing::Test {
    ManualClock clock;
    RecordingLocalNotifier local;
    EpgReminderService service{std::make_unique<LocalReminderNotifier>(local, clock), clock};
    QStringList opened;

    void SetUp() override {
        service.onOpen = [this](const QString &payload) { opened << payload; };
    }
};

TEST_F(ReminderClicks, ShownAtTheStartAndAClickOpensTheChannel) {
    EXPECT_TRUE(test::runTask(service.requestPermissions()));
    const EpgReminder news = reminderAt(clock, "a", 10 * kMinute);
    service.schedule(news);
    // Stops one millisecond short of the start, so that the next step of 1 ms proves the reminder
    // fires at the start and not before.
    clock.advanceMs(10 * kMinute - 1);
    EXPECT_TRUE(local.shown.isEmpty());
    clock.advanceMs(1);
    ASSERT_EQ(local.shown.size(), 1);
    const LocalNotification n = local.shown.front();
    EXPECT_EQ(n.id, news.notificationId());
    EXPECT_EQ(n.title, QStringLiteral("News at a"));
    EXPECT_EQ(n.body, QStringLiteral("Starting now on Channel One"));
    EXPECT_EQ(n.payload, QStringLiteral("ch1"));
    local.click(n);
    EXPECT_EQ(opened, QStringList{"ch1"});
}

TEST_F(ReminderClicks, PastOnesAreNotShownAndRescheduleAllCancelsThem) {
    const EpgReminder past = reminderAt(clock, "past", -1000);
    const EpgReminder later = reminderAt(clock, "later", kMinute);
    service.schedule(past);
    service.rescheduleAll({later, past});
    // Moves past the later reminder's start. The single notification that follows belongs to it,
    // so the past one was not caught up on.
    clock.advanceMs(2 * kMinute);
    ASSERT_EQ(local.shown.size(), 1);
    EXPECT_EQ(local.shown.front().id, later.notificationId());
    // The shown one is closed when its reminder is cancelled later.
    service.cancel(later);
    // The list holds this one id, so cancelling the past reminder, which was never on screen,
    // caused no call to the notifier.
    EXPECT_EQ(local.cancelled, QList<std::int32_t>{later.notificationId()});
}

TEST_F(ReminderClicks, ClicksOpenOnlyWithAPayloadAndAHandler) {
    const EpgReminder empty = reminderAt(clock, "e", kMinute, QString());
    service.schedule(empty);
    clock.advanceMs(kMinute);
    ASSERT_EQ(local.shown.size(), 1);
    local.click(local.shown.front());
    EXPECT_TRUE(opened.isEmpty());
    // Another user's notification (a download's) is none of the reminders'.
    local.click(LocalNotification{12345, "Download", "done", "dl-1"});
    EXPECT_TRUE(opened.isEmpty());

    // An empty std::function throws when called, so the click below also checks that a missing
    // handler is tested for before the call.
    service.onOpen = nullptr;
    service.schedule(reminderAt(clock, "b", kMinute));
    clock.advanceMs(kMinute);
    // The first notification is still in the list, which makes the new one the last.
    ASSERT_EQ(local.shown.size(), 2);
    local.click(local.shown.back());
    EXPECT_TRUE(opened.isEmpty());
}

// The in-app message has one line and no click of its own, so title and body are joined with a dot
// and the action button takes the place of the click. Its callback must outlive the call that
// presents it, hence the move into the list.
TEST(InAppNotifications, ShowTheMessageWithAnOpenAction) {
    struct Presented {
        QString text;
        QString action;
        std::function<void()> onAction;
    };
    QList<Presented> presented;
    InAppLocalNotifier inApp([&](const QString &text, const QString &action, std::function<void()> onAction) {
        presented.append({text, action, std::move(onAction)});
    });
    ManualClock clock;
    EpgReminderService service(std::make_unique<LocalReminderNotifier>(inApp, clock), clock);
    QStringList opened;
    service.onOpen = [&](const QString &payload) { opened << payload; };
    service.schedule(reminderAt(clock, "x", kMinute, "ch9"));
    clock.advanceMs(kMinute);
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented[0].text, QStringLiteral("News at x · Starting now on Channel One"));
    EXPECT_EQ(presented[0].action, QStringLiteral("Open"));
    presented[0].onAction();
    EXPECT_EQ(opened, QStringList{"ch9"});
}

// Looking up a connection name that was not registered gives a disconnected connection; the check
// must answer false for it.
TEST(InAppNotifications, AnUnconnectedBusHasNoDesktopService) {
    EXPECT_FALSE(DbusLocalNotifier::available(QDBusConnection(QStringLiteral("never-connected"))));
}

// On the private session bus that dbus-run-session gives the test.
struct DesktopNotifications : ::testing::Test {
    // Without the variable the tests would talk to the user's real session bus, where a desktop
    // service may be running and the fake could not take its place.
    void SetUp() override {
        if (qEnvironmentVariable("KIVO_TEST_PRIVATE_BUS") != QLatin1String("1"))
            GTEST_SKIP() << "runs on a private bus as the test NotificationsOnAPrivateBus";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }

    // D-Bus answers and signals are delivered by the event loop, so sleeping would not help. The
    // condition is tested before any event is handled, and after 10 seconds the wait ends with
    // false.
    static bool waitFor(const std::function<bool()> &check) {
        QDeadlineTimer deadline(10'000);
        while (!check()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
};

// No fake is started here, so the factory finds no service on the bus and has to choose the in-app
// notifier.
TEST_F(DesktopNotifications, WithoutTheServiceTheAppShowsItsOwnMessage) {
    EXPECT_FALSE(DbusLocalNotifier::available(QDBusConnection::sessionBus()));
    QStringList presented;
    std::unique_ptr<LocalNotifier> notifier =
        makeLocalNotifier([&](const QString &text, const QString &, std::function<void()>) { presented << text; });
    ASSERT_NE(dynamic_cast<InAppLocalNotifier *>(notifier.get()), nullptr);
    notifier->show({1, "T", "B", "p"});
    EXPECT_EQ(presented, QStringList{"T · B"});
}

TEST_F(DesktopNotifications, RemindersArriveAtTheStartAndAClickOpensTheChannel) {
    test::FakeNotificationService fake;
    // The fake must be on the bus before makeLocalNotifier runs, because the kind of notifier is
    // chosen in that call.
    ASSERT_TRUE(fake.start(QStringLiteral("fake-notifications")));
    ASSERT_TRUE(DbusLocalNotifier::available(QDBusConnection::sessionBus()));
    // The in-app callback is left empty, since the desktop notifier is expected to be chosen.
    std::unique_ptr<LocalNotifier> local = makeLocalNotifier({});
    ASSERT_NE(dynamic_cast<DbusLocalNotifier *>(local.get()), nullptr);

    ManualClock clock;
    EpgReminderService service(std::make_unique<LocalReminderNotifier>(*local, clock), clock);
    QStringList opened;
    service.onOpen = [&](const QString &payload) { opened << payload; };

    const EpgReminder news = reminderAt(clock, "n", 5 * kMinute, "live-7");
    const EpgReminder film = reminderAt(clock, "f", 20 * kMinute, "live-8");
    service.rescheduleAll({news, film});
    clock.advanceMs(5 * kMinute - 1);
    // Gives a notification sent too early the chance to arrive, so that the empty list means
    // something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.notified.isEmpty());
    clock.advanceMs(1);
    ASSERT_TRUE(waitFor([&] { return fake.notified.size() == 1; }));
    const auto shown = fake.notified.front();
    EXPECT_EQ(shown.appName, QStringLiteral("Kivo"));
    EXPECT_EQ(shown.summary, QStringLiteral("News at n"));
    EXPECT_EQ(shown.body, QStringLiteral("Starting now on Channel One"));
    // Zero tells the service that this is a new notification. The action named "default" is the
    // one a click on the notification itself triggers.
    EXPECT_EQ(shown.replaces, 0u);
    EXPECT_TRUE(shown.actions.contains(QStringLiteral("default")));

    auto *desktop = static_cast<DbusLocalNotifier *>(local.get());
    // The service assigns its own id and returns it in the answer. The notifier needs that answer
    // before the click, whose signal names the notification by that id.
    ASSERT_TRUE(waitFor([&] { return desktop->awaitedAnswers() == 0; }));
    fake.click(shown.id);
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{"live-7"});

    // A restart later: the film's start has passed, so rescheduleAll cancels it.
    clock.advanceMs(20 * kMinute);
    ASSERT_TRUE(waitFor([&] { return fake.notified.size() == 2; }));
    const uint filmId = fake.notified.back().id;
    ASSERT_TRUE(waitFor([&] { return desktop->awaitedAnswers() == 0; }));
    service.rescheduleAll({film});
    ASSERT_TRUE(waitFor([&] { return fake.closed.contains(filmId); }));
    // Still two: rescheduling a programme that has begun closes its notification and does not show
    // it again.
    EXPECT_EQ(fake.notified.size(), 2);
}

TEST_F(DesktopNotifications, ShowingAnIdAgainReplacesItsNotification) {
    test::FakeNotificationService fake;
    ASSERT_TRUE(fake.start(QStringLiteral("fake-notifications-2")));
    DbusLocalNotifier notifier(QDBusConnection::sessionBus());
    notifier.show({7, "One", "first", "a"});
    ASSERT_TRUE(waitFor([&] { return fake.notified.size() == 1; }));
    // The first answer carries the service's id, which the second show has to send as the one to
    // replace. Without this wait that id would not be known yet.
    ASSERT_TRUE(waitFor([&] { return notifier.awaitedAnswers() == 0; }));
    notifier.show({7, "One", "second", "b"});
    ASSERT_TRUE(waitFor([&] { return fake.notified.size() == 2; }));
    EXPECT_EQ(fake.notified[1].replaces, fake.notified[0].id);
    // Two calls were made but one notification remains open, because the second took the place of
    // the first.
    EXPECT_EQ(fake.open.size(), 1);

    // Cancelled before the service answered: closed once it has.
    notifier.show({8, "Two", "x", "c"});
    notifier.cancel(8);
    ASSERT_TRUE(waitFor([&] { return fake.notified.size() == 3 && fake.closed.contains(fake.notified[2].id); }));
}

} // namespace
} // namespace kivo
