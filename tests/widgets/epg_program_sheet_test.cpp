/*
 * Checks the wording of programme times and the behaviour of the programme sheet. The label test
 * works on fixed local times alone. The sheet tests share a fixture that fixes the clock and
 * supplies one source, a channel and programmes placed relative to now. Some build the sheet model
 * directly to read its buttons and texts, while others open it through showEpgProgramSheet, fetch
 * the model from the modal host, press buttons and then run the returned task to its end.
 * Programme times and the model both depend on the fixture's clock, so it is set before either is
 * made.
 */
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"
#include "widgets/epg_program_sheet.h"

#include "l10n/app_localizations.h"
#include "support/local_zone.h"
#include "providers/library_fixture.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/epg_time_labels.h"

using namespace kivo;
using namespace kivo::test;

namespace {

constexpr std::int64_t kHourMs = 3'600'000;

// Builds a time from wall-clock fields. The result is dereferenced unchecked, so pass only dates
// and times that exist.
DateTime local(int year, int month, int day, int hour, int minute) {
    return *DateTime::fromFields(DateTime::Fields{year, month, day, hour, minute, 0, 0}, false);
}

// The zone is set first because the table calls local() while it is being initialised. Each row is
// checked against both labels: the sheet's, which may use day words, and the shorter one for
// lists.
TEST(EpgTimeLabels, DayWordsCompareCalendarDatesInParisAcrossBothChangeDays) {
    LocalZone paris("Europe/Paris");
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    const struct {
        const char *name;
        DateTime now;
        DateTime start;
        DateTime end;
        const char *sheet;
        const char *list;
    } cases[] = {
        {"same day", local(2026, 1, 5, 19, 30), local(2026, 1, 5, 20, 0), local(2026, 1, 5, 21, 0),
         "Today · Mon 5 Jan · 20:00–21:00", "20:00–21:00"},
        {"past midnight", local(2026, 1, 5, 19, 30), local(2026, 1, 5, 23, 30), local(2026, 1, 6, 1, 0),
         "Today · Mon 5 Jan 23:30 – Tomorrow · Tue 6 Jan 01:00", "Mon 5 Jan 23:30 – Tue 6 Jan 01:00"},
        {"the day after tomorrow", local(2026, 1, 5, 19, 30), local(2026, 1, 7, 20, 0), local(2026, 1, 7, 21, 0),
         "Wed 7 Jan · 20:00–21:00", "20:00–21:00"},
        {"yesterday", local(2026, 1, 5, 0, 10), local(2026, 1, 4, 23, 0), local(2026, 1, 4, 23, 50),
         "Yesterday · Sun 4 Jan · 23:00–23:50", "23:00–23:50"},
        // 22 hours later on the 23-hour day: still tomorrow.
        {"spring change", local(2026, 3, 28, 23, 30), local(2026, 3, 29, 23, 30), local(2026, 3, 29, 23, 55),
         "Tomorrow · Sun 29 Mar · 23:30–23:55", "23:30–23:55"},
        // 24 h 40 min later on the 25-hour day: still today.
        {"autumn change", local(2026, 10, 25, 0, 10), local(2026, 10, 25, 23, 50), local(2026, 10, 25, 23, 59),
         "Today · Sun 25 Oct · 23:50–23:59", "23:50–23:59"},
    };
    for (const auto &c : cases) {
        // The sheet label takes now as well, since Today, Tomorrow and Yesterday depend on it. Two
        // days ahead has no word, so 7 January seen from 5 January is just "Wed 7 Jan".
        EXPECT_EQ(epgSheetWindowLabel(c.start, c.end, c.now, t), QString::fromUtf8(c.sheet)) << c.name;
        // The list label gets no now and so cannot use day words. It names dates only when the
        // programme crosses midnight: 23:30 to 01:00 shows both days, 20:00 to 21:00 shows
        // neither.
        EXPECT_EQ(epgListWindowLabel(c.start, c.end), QString::fromUtf8(c.list)) << c.name;
    }
    // Calendar dates are subtracted, not elapsed time. From 28 to 29 March at 23:30 less than 24
    // hours pass, yet the answer is 1; dividing the milliseconds by a full day would round down to
    // 0.
    EXPECT_EQ(epgLocalDayDifference(local(2026, 3, 29, 23, 30), local(2026, 3, 28, 23, 30)), 1);
    EXPECT_EQ(epgLocalDayDifference(local(2026, 10, 25, 23, 50), local(2026, 10, 25, 0, 10)), 0);
    // One minute is enough for a difference of 1 when midnight lies between the two times.
    EXPECT_EQ(epgLocalDayDifference(local(2026, 10, 26, 0, 0), local(2026, 10, 25, 23, 59)), 1);
}

// Holds what a sheet needs for the length of a test: library, modal host, messenger and owner. The
// context passes their addresses on, so they have to outlive any sheet opened with it.
class EpgProgramSheetTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        library = &makeLibrary();
        // The source id matches the one channel() gives its item, so the channel belongs to a
        // source the library knows.
        library->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
        library->catalog = makeSharedList<MediaItem>();
        // The clock counts microseconds, so the seconds are multiplied by 1,000,000. Every
        // programme in the sheet tests is placed relative to this moment.
        clock.setNowUs(std::int64_t(1'767'637'800) * 1'000'000); // 2026-01-05 18:30 UTC
    }
    // A live channel whose only variable part is its catch-up days. The default of 0 means the
    // channel itself offers no catch-up, so an archive can then come only from the programme.
    MediaItem channel(std::int64_t catchupDays = 0) const {
        MediaItem m = item(QStringLiteral("ch1"), QStringLiteral("s1"), MediaKind::live, MediaOrigin::iptvM3u);
        m.title = QStringLiteral("One");
        m.streamId = QStringLiteral("101");
        m.catchupDays = catchupDays;
        return m;
    }
    // Makes a one-hour programme whose middle lies the given number of hours from now. With the
    // clock at 18:30 UTC, 0 gives 18:00 to 19:00 (airing), -3 gives 15:00 to 16:00 (ended) and 3
    // gives 21:00 to 22:00 (upcoming).
    EpgProgram programme(std::int64_t fromNowHours, bool archive = false,
                         std::optional<QString> description = std::nullopt) const {
        const DateTime now = DateTime::nowUtc(clock);
        EpgProgram p;
        p.channelId = QStringLiteral("one.tv");
        p.title = QStringLiteral("Show");
        // The half hour taken off puts now in the middle of the programme for 0, well away from
        // either edge, so a small clock advance does not change its state.
        p.start = now.addMs(fromNowHours * kHourMs - kHourMs / 2);
        p.end = p.start.addMs(kHourMs);
        p.description = std::move(description);
        p.hasArchive = archive;
        return p;
    }
    UiContext context() {
        UiContext c;
        c.owner = &owner;
        c.library = library;
        c.modals = &modals;
        c.messenger = &messenger;
        return c;
    }
    // Waits for a modal to appear and returns the model of the newest one. The result is null if
    // none appears in time or if it is another kind of model, so callers assert on it before use.
    EpgProgramSheetModel *openSheet() {
        if (!runUntil([&] { return modals.rowCount() > 0; }))
            return nullptr;
        return qobject_cast<EpgProgramSheetModel *>(
            modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }

    // Set in SetUp from the reference makeLibrary() returns; this pointer does not own the
    // library.
    LibraryProvider *library = nullptr;
    AppModalHost modals;
    AppScaffoldMessenger messenger{clock};
    QObject owner;
};

// Covers the three time states with and without an archive. Either source of catch-up counts: the
// channel's days, as in the airing case with 3, or the programme's own flag, as in the ended case
// with 0 days.
TEST_F(EpgProgramSheetTest, ButtonsFollowTheProgrammesTimeAndArchive) {
    const struct {
        const char *name;
        std::int64_t catchupDays;
        std::int64_t fromNowHours;
        bool archive;
        QStringList keys;
        const char *word;
    } cases[] = {
        {"airing, no archive", 0, 0, false, {QStringLiteral("watchLive")}, " · Now"},
        {"airing on a catch-up channel",
         3,
         0,
         false,
         {QStringLiteral("watchLive"), QStringLiteral("startOver"), QStringLiteral("downloadForOffline")},
         " · Now · Catchup"},
        {"ended with archive",
         0,
         -3,
         true,
         {QStringLiteral("playCatchup"), QStringLiteral("downloadForOffline")},
         " · Catchup"},
        {"ended without archive", 0, -3, false, {QStringLiteral("watchChannel")}, " · Ended"},
        {"upcoming",
         0,
         3,
         false,
         {QStringLiteral("reminder"), QStringLiteral("watchChannelNow")},
         " · Upcoming"},
    };
    for (const auto &c : cases) {
        // The model is built directly, without a modal, because only its derived values are read
        // here.
        EpgProgramSheetModel sheet(context(), channel(c.catchupDays), programme(c.fromNowHours, c.archive));
        // The lists are compared whole, so the order of the buttons matters as well as which ones
        // there are.
        EXPECT_EQ(sheet.buttonKeys(), c.keys) << c.name;
        // Only the ending is compared, which keeps the check to the state words.
        EXPECT_TRUE(sheet.timeLine().endsWith(QString::fromUtf8(c.word))) << c.name << ": " << sheet.timeLine().toStdString();
        EXPECT_FALSE(sheet.reminded()) << c.name;
    }
    EpgProgramSheetModel upcoming(context(), channel(), programme(3));
    EXPECT_EQ(upcoming.buttons().front().toMap().value(QStringLiteral("label")).toString(), u"Notify me");
    // A missing description still yields text to show, so hasDescription() is what tells a real
    // one from the placeholder.
    EXPECT_EQ(upcoming.description(), u"No description");
    EXPECT_FALSE(upcoming.hasDescription());
    EXPECT_TRUE(upcoming.imageUrl().isEmpty());
    // Spaces around the text are trimmed: "  News.  " is shown as "News."
    EpgProgramSheetModel described(context(), channel(), programme(3, false, QStringLiteral("  News.  ")));
    EXPECT_EQ(described.description(), u"News.");
}

TEST_F(EpgProgramSheetTest, NotifyMeSetsAReminderAndTheSheetFollows) {
    const MediaItem ch = channel();
    const EpgProgram later = programme(3);
    // The returned task stays pending while the sheet is open. It is kept in a variable so that it
    // can be run to its end after the sheet is dismissed.
    auto shown = showEpgProgramSheet(context(), ch, later, [] {}, [] {});
    EpgProgramSheetModel *sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->press(EpgProgramSheetModel::kReminder);
    // The press does not promise an immediate change, so the state is polled. The guide is asked
    // afterwards to show that the reminder was stored and not just displayed.
    ASSERT_TRUE(runUntil([&] { return sheet->reminded(); }));
    EXPECT_TRUE(library->guide().isProgramReminded(ch, later));
    EXPECT_EQ(sheet->buttonKeys(), QStringList{QStringLiteral("reminder")}) << "no watch-now beside a reminder";
    EXPECT_EQ(sheet->buttons().front().toMap().value(QStringLiteral("label")).toString(), u"Cancel reminder");
    EXPECT_EQ(sheet->reminderLabel(), u"Reminder set");
    ASSERT_TRUE(runUntil([&] { return messenger.showing(); }));
    EXPECT_EQ(messenger.text(), u"You’ll be notified when it starts");
    EXPECT_EQ(modals.rowCount(), 1) << "the sheet stays open";

    // The same key now cancels, because the one reminder button switches between setting and
    // removing.
    sheet->press(EpgProgramSheetModel::kReminder);
    ASSERT_TRUE(runUntil([&] { return !sheet->reminded(); }));
    EXPECT_FALSE(library->guide().isProgramReminded(ch, later));
    // The bar on screen leaves first (its exit runs on the clock).
    ASSERT_TRUE(runUntil([&] {
        clock.advanceMs(300);
        return messenger.text() == u"Reminder cancelled";
    }));
    EXPECT_EQ(sheet->buttonKeys(), (QStringList{QStringLiteral("reminder"), QStringLiteral("watchChannelNow")}));
    // Dismissing the sheet is what lets the task finish; running it first would wait on a sheet
    // that is still open.
    modals.dismiss(modals.topModalId());
    runTask(std::move(shown));
}

// Each case offers the pressed key by its time and archive, and expects exactly one of the two
// callbacks. Start over and catch-up count as played; the live and channel buttons count as
// watched.
TEST_F(EpgProgramSheetTest, WatchAndPlayCloseTheSheetThenCallBack) {
    int played = 0;
    int watched = 0;
    const struct {
        std::int64_t catchupDays;
        std::int64_t fromNowHours;
        bool archive;
        const QString &key;
        int played;
        int watched;
    } cases[] = {
        {3, 0, false, EpgProgramSheetModel::kStartOver, 1, 0},
        {0, 0, false, EpgProgramSheetModel::kWatchLive, 0, 1},
        {0, -3, true, EpgProgramSheetModel::kPlayCatchup, 1, 0},
        {0, -3, false, EpgProgramSheetModel::kWatchChannel, 0, 1},
        {0, 3, false, EpgProgramSheetModel::kWatchChannelNow, 0, 1},
    };
    for (const auto &c : cases) {
        // Both lambdas capture these counters by reference, so they go back to zero before each
        // case.
        played = watched = 0;
        auto shown = showEpgProgramSheet(context(), channel(c.catchupDays), programme(c.fromNowHours, c.archive),
                                         [&] { ++played; }, [&] { ++watched; });
        EpgProgramSheetModel *sheet = openSheet();
        ASSERT_TRUE(sheet) << c.key.toStdString();
        sheet->press(c.key);
        // The task is run to its end before the checks, so both the closing of the sheet and the
        // callback have happened by then. The sheet pointer is not used after this.
        runTask(std::move(shown));
        EXPECT_EQ(modals.rowCount(), 0) << c.key.toStdString();
        EXPECT_EQ(played, c.played) << c.key.toStdString();
        EXPECT_EQ(watched, c.watched) << c.key.toStdString();
    }
    // A button the programme does not offer does nothing.
    auto shown = showEpgProgramSheet(context(), channel(), programme(3), [&] { ++played; }, [&] { ++watched; });
    EpgProgramSheetModel *sheet = openSheet();
    ASSERT_TRUE(sheet);
    // An upcoming programme offers only the reminder and watch-now buttons, so the catch-up key is
    // ignored and the modal count stays at 1.
    sheet->press(EpgProgramSheetModel::kPlayCatchup);
    EXPECT_EQ(modals.rowCount(), 1);
    modals.dismiss(modals.topModalId());
    runTask(std::move(shown));
}

} // namespace
