/*
 * Follows a programme reminder through the three places that hold it: the guide's state, the
 * stored list and the notifier's pending entries. The fixture gives an in-app notifier to a
 * reminder service, and passes that service to a library through its options. Tests set, cancel or
 * hydrate reminders through the library's guide and then compare the three places. Programmes are
 * placed relative to the manual clock, so a test reaches a start time by advancing it.
 */
#include "library_fixture.h"

#include "models/epg_program.h"
#include "providers/library/guide/library_guide.h"
#include "services/notifications/epg_reminder_service.h"

using namespace kivo;
using namespace kivo::test;

namespace {

constexpr qint64 kReminderMinute = 60'000;

class EpgRemindersTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        auto inApp = std::make_unique<InAppReminderNotifier>(clock);
        // The raw pointer is taken before the move, as the service owns the notifier afterwards.
        // It stays usable for as long as the service lives.
        notifier = inApp.get();
        service = std::make_unique<EpgReminderService>(std::move(inApp), clock);
    }
    void TearDown() override {
        // The base teardown destroys the libraries, which hold a plain pointer to the service in
        // their options. Resetting the service first would leave them with a dangling pointer
        // while they shut down.
        LibraryFixture::TearDown();
        service.reset();
    }
    LibraryProvider &reminderLibrary() {
        LibraryProviderOptions o = options();
        o.reminders = service.get();
        LibraryProvider &library = makeLibraryWith(o);
        library.onSyncableChange = [this](bool) { ++syncableChanges; };
        return library;
    }
    // Zero or a negative offset gives a programme that has already started. The guide channel is
    // the same for all of them, so two programmes differ by title and start alone.
    EpgProgram programme(const QString &title, qint64 startsInMs) const {
        EpgProgram p;
        p.channelId = QStringLiteral("guide.one");
        p.title = title;
        p.start = DateTime::fromMsSinceEpoch(clock.nowMs() + startsInMs);
        p.end = p.start.addMs(30 * kReminderMinute);
        p.description = QStringLiteral("About ") + title;
        return p;
    }
    static MediaItem channel(const QString &id = QStringLiteral("ch1")) {
        MediaItem m = item(id, QStringLiteral("s1"), MediaKind::live, MediaOrigin::iptvM3u);
        m.title = QStringLiteral("Channel One");
        return m;
    }
    static QStringList titles(const std::vector<EpgReminder> &list) {
        QStringList out;
        for (const EpgReminder &r : list)
            out.append(r.programTitle);
        return out;
    }
    // Reads through a separate store, so a check covers what the library wrote and not just what
    // it holds in its state.
    std::vector<EpgReminder> stored() { return runTask(storeFor().loadEpgReminders()); }

    InAppReminderNotifier *notifier = nullptr;
    std::unique_ptr<EpgReminderService> service;
    int syncableChanges = 0;
};

TEST_F(EpgRemindersTest, SettingARemindsAtTheStartAndKeepsOnePerProgramme) {
    LibraryProvider &library = reminderLibrary();
    const MediaItem ch = channel();
    Spy changed(&library, &LibraryProvider::changed);

    // A start equal to the present moment already counts as started: offset 0 is refused just like
    // one minute ago, and leaves neither an entry nor a sync note.
    EXPECT_FALSE(
        runTask(library.guide().scheduleProgramReminder(ch, programme(QStringLiteral("Started"), 0))));
    EXPECT_FALSE(runTask(
        library.guide().scheduleProgramReminder(ch, programme(QStringLiteral("Running"), -kReminderMinute))));
    EXPECT_TRUE(library.guide().state().epgReminders.empty());
    EXPECT_EQ(syncableChanges, 0);

    const EpgProgram news = programme(QStringLiteral("News"), 10 * kReminderMinute);
    const EpgProgram film = programme(QStringLiteral("Film"), 10 * kReminderMinute);
    EXPECT_TRUE(runTask(library.guide().scheduleProgramReminder(ch, news)));
    EXPECT_TRUE(runTask(library.guide().scheduleProgramReminder(ch, film)));
    EXPECT_EQ(titles(library.guide().state().epgReminders), (QStringList{"Film", "News"}))
        << "same channel and start, other title: two reminders";
    // Setting the same programme again replaces its entry instead of adding a second one. It still
    // counts as a change, which makes the three sync notes checked below.
    EXPECT_TRUE(runTask(library.guide().scheduleProgramReminder(ch, news)));
    EXPECT_EQ(titles(library.guide().state().epgReminders), (QStringList{"News", "Film"}))
        << "moved to the front";
    EXPECT_EQ(titles(stored()), (QStringList{"News", "Film"}));
    EXPECT_TRUE(library.guide().isProgramReminded(ch, news));
    EXPECT_FALSE(library.guide().isProgramReminded(channel(QStringLiteral("ch2")), news));
    EXPECT_EQ(syncableChanges, 3);
    // A lower bound, because the test does not fix how many signals one change may give.
    EXPECT_GE(changed.count(), 3);

    const EpgReminder &first = library.guide().state().epgReminders.front();
    EXPECT_EQ(first.id, EpgProgram::reminderKey(QStringLiteral("ch1"), news));
    EXPECT_EQ(first.mediaItemId, QStringLiteral("ch1"));
    EXPECT_EQ(first.channelTitle, QStringLiteral("Channel One"));
    EXPECT_EQ(first.epgChannelId, QStringLiteral("guide.one"));
    EXPECT_EQ(first.description, QStringLiteral("About News"));

    // Three calls were accepted but two notifications wait, since the repeated News took the place
    // of its earlier one.
    ASSERT_EQ(notifier->pending().size(), 2);
    const ReminderNotification due = notifier->pending().value(first.notificationId());
    EXPECT_EQ(due.title, QStringLiteral("News"));
    EXPECT_EQ(due.body, QStringLiteral("Starting now on Channel One"));
    EXPECT_EQ(due.payload, QStringLiteral("ch1"));

    QList<ReminderNotification> shown;
    QObject::connect(notifier, &InAppReminderNotifier::due,
                     [&shown](const ReminderNotification &n) { shown.append(n); });
    // One millisecond before the start nothing may show; the next millisecond brings both, as News
    // and Film start together.
    advance(10 * kReminderMinute - 1);
    EXPECT_TRUE(shown.isEmpty());
    advance(1);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(notifier->pending().isEmpty());

    // Started programmes leave the list the next time one is set.
    EXPECT_TRUE(runTask(
        library.guide().scheduleProgramReminder(ch, programme(QStringLiteral("Late"), kReminderMinute))));
    // The clock now stands exactly at the start of News and Film, which counts as started, so Late
    // is left alone in the list.
    EXPECT_EQ(titles(library.guide().state().epgReminders), (QStringList{"Late"}));
}

TEST_F(EpgRemindersTest, TheListKeepsFiftyAndDroppedOnesAreNotLeftArmed) {
    LibraryProvider &library = reminderLibrary();
    const MediaItem ch = channel();
    // P0 starts in 5 minutes and P50 in 55. New reminders go to the front, so the 51st pushes out
    // P0: the limit follows the order of setting, even though P0 would be due first.
    for (int i = 0; i < 51; ++i)
        ASSERT_TRUE(runTask(library.guide().scheduleProgramReminder(
            ch, programme(QStringLiteral("P") + QString::number(i), (i + 5) * kReminderMinute))));
    const std::vector<EpgReminder> &list = library.guide().state().epgReminders;
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front().programTitle, QStringLiteral("P50"));
    EXPECT_EQ(list.back().programTitle, QStringLiteral("P1"));
    // The clock has not moved since the loop, so building P0 again gives the same start and with
    // it the same notification id.
    const EpgReminder dropped =
        EpgReminder::fromProgram(ch.title, ch.id, programme(QStringLiteral("P0"), 5 * kReminderMinute));
    EXPECT_FALSE(notifier->pending().contains(dropped.notificationId()));
    EXPECT_EQ(notifier->pending().size(), 50);
    EXPECT_EQ(stored().size(), 50u);
}

TEST_F(EpgRemindersTest, CancellingRemovesTheReminderAndItsNotification) {
    LibraryProvider &library = reminderLibrary();
    const MediaItem ch = channel();
    const EpgProgram a = programme(QStringLiteral("A"), 5 * kReminderMinute);
    const EpgProgram b = programme(QStringLiteral("B"), 6 * kReminderMinute);
    const EpgProgram c = programme(QStringLiteral("C"), 7 * kReminderMinute);
    // Each new reminder goes to the front, so the list reads C, B, A before B is cancelled.
    for (const EpgProgram &p : {a, b, c})
        ASSERT_TRUE(runTask(library.guide().scheduleProgramReminder(ch, p)));
    runTask(library.guide().cancelProgramReminder(ch, b));
    EXPECT_EQ(titles(library.guide().state().epgReminders), (QStringList{"C", "A"}));
    EXPECT_EQ(titles(stored()), (QStringList{"C", "A"}));
    EXPECT_FALSE(library.guide().isProgramReminded(ch, b));
    EXPECT_EQ(notifier->pending().size(), 2);
    EXPECT_FALSE(notifier->pending().contains(EpgReminder::fromProgram(ch.title, ch.id, b).notificationId()));
    // Cancelling a programme that was never set changes nothing.
    runTask(library.guide().cancelProgramReminder(ch, programme(QStringLiteral("Unknown"), kReminderMinute)));
    EXPECT_EQ(library.guide().state().epgReminders.size(), 2u);
}

TEST_F(EpgRemindersTest, StartUpReArmsTheRemindersStillAhead) {
    const MediaItem ch = channel();
    std::vector<EpgReminder> saved;
    for (int i = 0; i < 53; ++i)
        saved.push_back(EpgReminder::fromProgram(
            ch.title, ch.id, programme(QStringLiteral("F") + QString::number(i), (i + 1) * kReminderMinute)));
    // 54 entries are stored, with the past one second. Dropping it before cutting to 50 keeps F0
    // to F49; cutting first would have left 49 entries ending at F48.
    saved.insert(
        saved.begin() + 1,
        EpgReminder::fromProgram(ch.title, ch.id, programme(QStringLiteral("Past"), -kReminderMinute)));
    runTask(storeFor().saveEpgReminders(saved));

    LibraryProvider &library = reminderLibrary();
    runTask(library.guide().hydrateEpgReminders());
    const std::vector<EpgReminder> &list = library.guide().state().epgReminders;
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front().programTitle, QStringLiteral("F0"));
    EXPECT_EQ(list[1].programTitle, QStringLiteral("F1")) << "the past one is gone";
    EXPECT_EQ(list.back().programTitle, QStringLiteral("F49"));
    // The shortened list is also written back, so storage and state agree after hydration.
    EXPECT_EQ(titles(stored()), titles(list));
    EXPECT_EQ(notifier->pending().size(), 50);
}

TEST_F(EpgRemindersTest, ServiceReschedulesOnlyRemindersAhead) {
    const MediaItem ch = channel();
    const EpgReminder ahead =
        EpgReminder::fromProgram(ch.title, ch.id, programme(QStringLiteral("Ahead"), kReminderMinute));
    const EpgReminder past =
        EpgReminder::fromProgram(ch.title, ch.id, programme(QStringLiteral("Past"), kReminderMinute));
    // Despite its name this one is still ahead here. Arming it first means the check below proves
    // a cancellation and not just that nothing was scheduled.
    service->schedule(past);
    clock.advanceMs(kReminderMinute / 2);
    // The copy keeps its id and gets a start one millisecond ago, while the other reminder is
    // still half a minute ahead.
    EpgReminder started = past;
    started.start = DateTime::fromMsSinceEpoch(clock.nowMs() - 1);
    service->rescheduleAll({ahead, started});
    EXPECT_TRUE(notifier->pending().contains(ahead.notificationId()));
    EXPECT_FALSE(notifier->pending().contains(past.notificationId())) << "a started reminder is cancelled";
    EXPECT_TRUE(runTask(service->requestPermissions()));
}

} // namespace
