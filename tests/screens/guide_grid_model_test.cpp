#include "screens/tv/guide_grid_model.h"

#include "compat/frame_scheduler.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_state.h"
#include "providers/library_fixture.h"
#include "services/database/epg_program_db.h"
#include "services/iptv/epg_channel_matcher.h"
#include "support/local_zone.h"
#include "support/run_task.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

DateTime gridAt(const char *iso) {
    return *DateTime::parseIso(QString::fromLatin1(iso));
}

EpgProgram gridProgramme(const char *start, const char *end, const char *title = "Show") {
    EpgProgram p;
    p.channelId = QStringLiteral("guide");
    p.title = QString::fromLatin1(title);
    p.start = gridAt(start);
    p.end = gridAt(end);
    return p;
}

MediaItem gridChannel(int i, int catchupDays = 0) {
    MediaItem m(QStringLiteral("ch%1").arg(i), QStringLiteral("Channel %1").arg(i),
                QStringLiteral("http://iptv.example.invalid/%1.ts").arg(i), MediaKind::live,
                MediaOrigin::iptvM3u);
    m.streamId = QString::number(1000 + i);
    m.catchupDays = catchupDays;
    return m;
}

std::vector<MediaItem> gridChannels(int from, int to) {
    std::vector<MediaItem> out;
    for (int i = from; i < to; ++i)
        out.push_back(gridChannel(i));
    return out;
}

} // namespace

TEST(GuideGridTime, HoursBackFollowTheGreatestCatchup) {
    const std::pair<int, int> cases[] = {{0, 6}, {-1, 6}, {1, 24}, {2, 48}, {3, 72}, {7, 72}};
    for (const auto &[days, hours] : cases)
        EXPECT_EQ(guide_grid::hoursBackFor(days), hours) << days;
}

TEST(GuideGridTime, TheAnchorIsTheLocalHalfHour) {
    LocalZone zone("UTC");
    EXPECT_EQ(guide_grid::anchorFor(gridAt("2026-01-05T10:44:59.900Z")), gridAt("2026-01-05T10:30:00Z"));
    EXPECT_EQ(guide_grid::anchorFor(gridAt("2026-01-05T10:29:59Z")), gridAt("2026-01-05T10:00:00Z"));
    EXPECT_EQ(guide_grid::anchorFor(gridAt("2026-01-05T10:30:00Z")), gridAt("2026-01-05T10:30:00Z"));
}

TEST(GuideGridTime, BlocksArePlacedByWholeMinutesAndAtLeastTwoPixels) {
    const DateTime start = gridAt("2026-01-05T04:30:00Z");
    const DateTime end = gridAt("2026-01-05T22:30:00Z");
    EXPECT_DOUBLE_EQ(guide_grid::timelineWidth(start, end), 18 * 60 * 2.4);
    struct Case {
        const char *from;
        const char *to;
        double left;
        double width;
    } cases[] = {
        {"2026-01-05T05:00:00Z", "2026-01-05T05:30:00Z", 72, 72},
        // Seconds do not move a block within its minute.
        {"2026-01-05T05:00:59Z", "2026-01-05T05:30:59Z", 72, 72},
        // Before the window: from x 0; after it: to the right edge.
        {"2026-01-04T23:00:00Z", "2026-01-05T05:00:00Z", 0, 72},
        {"2026-01-05T22:00:00Z", "2026-01-06T03:00:00Z", 17.5 * 60 * 2.4, 72},
        // Zero and negative lengths still show.
        {"2026-01-05T06:00:00Z", "2026-01-05T06:00:00Z", 90 * 2.4, 2},
        {"2026-01-05T06:00:00Z", "2026-01-05T05:00:00Z", 90 * 2.4, 2},
        {"2026-01-05T06:00:00Z", "2026-01-05T06:00:20Z", 90 * 2.4, 2},
    };
    for (const Case &c : cases) {
        const guide_grid::Block b = guide_grid::blockFor(gridProgramme(c.from, c.to), start, end);
        EXPECT_DOUBLE_EQ(b.left, c.left) << c.from;
        EXPECT_DOUBLE_EQ(b.width, c.width) << c.from;
    }
}

TEST(GuideGridTime, DayWordsCompareCalendarDates) {
    LocalZone zone("UTC");
    const DateTime now = gridAt("2026-01-05T23:59:00Z");
    EXPECT_EQ(guide_grid::shortDay(gridAt("2026-01-06T00:00:00Z"), now), "Tmrw");
    EXPECT_EQ(guide_grid::shortDay(gridAt("2026-01-05T00:00:00Z"), now), "Today");
    EXPECT_EQ(guide_grid::shortDay(gridAt("2026-01-04T23:59:00Z"), now), "Yday");
    EXPECT_EQ(guide_grid::shortDay(gridAt("2026-01-08T12:00:00Z"), now), "Thu");
    EXPECT_EQ(
        guide_grid::windowRangeLabel(gridAt("2026-01-05T04:30:00Z"), gridAt("2026-01-05T22:30:00Z"), now),
        QStringLiteral("04:30\u201322:30"));
    EXPECT_EQ(
        guide_grid::windowRangeLabel(gridAt("2026-01-05T17:30:00Z"), gridAt("2026-01-06T11:30:00Z"), now),
        QStringLiteral("Today 17:30 \u2013 Tmrw 11:30"));
}

TEST(GuideGridTime, DayWordsHoldOnBothChangeDaysInParis) {
    LocalZone zone("Europe/Paris");
    // 29 March 2026 has 23 hours in Paris: 00:10 to the next day's 00:30
    // is 23 h 20 min, still tomorrow.
    EXPECT_EQ(guide_grid::shortDay(gridAt("2026-03-29T22:30:00Z"), gridAt("2026-03-28T23:10:00Z")), "Tmrw");
    EXPECT_EQ(guide_grid::shortDay(gridAt("2026-03-29T21:50:00Z"), gridAt("2026-03-28T23:10:00Z")), "Today");
    // 25 October 2026 has 25 hours: 00:10 to 23:50 is 24 h 40 min, still today.
    EXPECT_EQ(guide_grid::shortDay(gridAt("2026-10-25T22:50:00Z"), gridAt("2026-10-24T22:10:00Z")), "Today");
    EXPECT_EQ(guide_grid::shortDay(gridAt("2026-10-25T23:00:00Z"), gridAt("2026-10-25T22:50:00Z")), "Tmrw");
    EXPECT_EQ(guide_grid::shortDay(gridAt("2026-10-24T21:50:00Z"), gridAt("2026-10-25T22:50:00Z")), "Yday");
}

TEST(GuideGridTime, AppendedListsAreToldFromOtherLists) {
    const QStringList old{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_TRUE(guide_grid::isAppended(old, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(
        guide_grid::isAppended(old, {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_FALSE(guide_grid::isAppended(old, {QStringLiteral("a")}));
    EXPECT_FALSE(guide_grid::isAppended({}, {QStringLiteral("a")}));
}

class GuideGridModel : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        clock.setNowUs(gridAt("2026-01-05T10:44:59Z").usSinceEpoch());
        lib = &makeLibrary();
        grid.setTvShell(false);
        grid.setLibrary(lib);
        grid.fetchGuides = [this](QList<MediaItem> batch, int concurrency) -> QCoro::Task<> {
            EXPECT_EQ(concurrency, 6);
            batches.append(batch);
            for (const MediaItem &c : batch)
                if (!failing.contains(c.id))
                    lib->guide().state().guideByChannel.insert(LibraryGuide::guideChannelKey(c), {});
            co_return;
        };
    }
    void TearDown() override {
        grid.setLibrary(nullptr);
        LibraryFixture::TearDown();
    }
    QVariantMap blockAt(int row, int i) const {
        return grid.data(grid.index(row), EpgGuideGridModel::BlocksRole).toList().at(i).toMap();
    }

    LocalZone zone{"UTC"};
    LibraryProvider *lib = nullptr;
    EpgGuideGridModel grid;
    QList<QList<MediaItem>> batches;
    QSet<QString> failing;
};

TEST_F(GuideGridModel, TheWindowReachesBackByTheGreatestCatchup) {
    const std::pair<int, int> cases[] = {{0, 6}, {1, 24}, {2, 48}, {3, 72}, {5, 72}};
    for (const auto &[days, hours] : cases) {
        // A list of its own each time, so the window is made again.
        grid.setChannels({gridChannel(days * 10), gridChannel(days * 10 + 1, days)});
        EXPECT_EQ(grid.windowHoursBack(), hours) << days;
        EXPECT_EQ(grid.windowStart(), gridAt("2026-01-05T10:30:00Z").addMs(-qint64(hours) * 3'600'000))
            << days;
        EXPECT_EQ(grid.windowEnd(), gridAt("2026-01-05T22:30:00Z")) << days;
        EXPECT_DOUBLE_EQ(grid.timelineWidthValue(), (hours + 12) * 60 * 2.4) << days;
    }
}

TEST_F(GuideGridModel, RowsShowTheirProgrammesAsBlocksAtTheBuildClock) {
    grid.setChannels(gridChannels(0, 2));
    lib->guide().state().guideByChannel.insert(
        QStringLiteral("1000"), {gridProgramme("2026-01-05T09:00:00Z", "2026-01-05T10:00:00Z", "Ended"),
                                 gridProgramme("2026-01-05T10:00:00Z", "2026-01-05T11:00:00Z", "Now"),
                                 gridProgramme("2026-01-05T11:00:00Z", "2026-01-05T11:00:00Z", "Blip")});
    ++lib->epgRevision;
    lib->notifyListeners();
    ASSERT_EQ(grid.data(grid.index(0), EpgGuideGridModel::BlocksRole).toList().size(), 3);
    // The window starts at 04:30 (6 hours back from 10:30).
    EXPECT_DOUBLE_EQ(blockAt(0, 0).value("left").toDouble(), 270 * 2.4);
    EXPECT_DOUBLE_EQ(blockAt(0, 0).value("width").toDouble(), 144);
    EXPECT_TRUE(blockAt(0, 0).value("ended").toBool());
    EXPECT_TRUE(blockAt(0, 1).value("onNow").toBool());
    EXPECT_EQ(blockAt(0, 1).value("window").toString(), QStringLiteral("10:00\u201311:00"));
    EXPECT_DOUBLE_EQ(blockAt(0, 2).value("width").toDouble(), 2);
    EXPECT_FALSE(blockAt(0, 1).value("replayable").toBool());
    // The now line: 10:44 is 374 whole minutes into the window.
    EXPECT_DOUBLE_EQ(grid.nowX(), 374 * 2.4);
    EXPECT_EQ(grid.programmeAt(0, 1)->title, "Now");
    EXPECT_FALSE(grid.programmeAt(0, 3));
    EXPECT_TRUE(grid.data(grid.index(1), EpgGuideGridModel::BlocksRole).toList().isEmpty());
    // Jump to live puts now 80 pixels from the left, and stops at the right end.
    EXPECT_DOUBLE_EQ(grid.liveScrollTarget(800), 374 * 2.4 - 80);
    EXPECT_DOUBLE_EQ(grid.liveScrollTarget(2400), grid.timelineWidthValue() - 2400);
}

TEST_F(GuideGridModel, TheRulerMarksMidnightWithItsDay) {
    clock.setNowUs(gridAt("2026-01-05T20:10:00Z").usSinceEpoch());
    grid.setChannels(gridChannels(0, 1));
    EXPECT_EQ(grid.rangeLabel(), QStringLiteral("Today 14:00 \u2013 Tmrw 08:00"));
    const QVariantList ruler = grid.rulerSlots();
    ASSERT_EQ(ruler.size(), 36);
    EXPECT_EQ(ruler.first().toMap().value("label").toString(), "14:00");
    const QVariantMap midnight = ruler.at(20).toMap();
    EXPECT_EQ(midnight.value("label").toString(), "Tmrw 00:00");
    EXPECT_TRUE(midnight.value("midnight").toBool());
    EXPECT_DOUBLE_EQ(midnight.value("x").toDouble(), 600 * 2.4);
    EXPECT_FALSE(ruler.at(21).toMap().value("midnight").toBool());
}

TEST_F(GuideGridModel, ThePrefetchAsksForTheRowsOnScreenInBatchesOf18) {
    grid.setChannels(gridChannels(0, 200));
    failing = {QStringLiteral("ch3")};
    grid.primeGuides();
    settle();
    // Before layout: an 800-pixel viewport of 44-pixel rows, plus 8 rows.
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0].size(), 18);
    EXPECT_EQ(batches[0].first().id, "ch0");
    // The channel whose guide did not arrive is asked for again.
    EXPECT_FALSE(grid.requestedGuides().contains(QStringLiteral("1003")));
    EXPECT_TRUE(grid.requestedGuides().contains(QStringLiteral("1004")));
    failing.clear();
    grid.verticalScrolled(0, 440, 200 * 44, true);
    advance(79);
    EXPECT_EQ(batches.size(), 1);
    advance(1);
    // Rows 0..17 of 10 on screen plus 8: what is left of them, ch3 again first.
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches[1].first().id, "ch3");
    EXPECT_EQ(batches[1].size(), 1);
    // Far down: 18 again, from the first row on screen.
    grid.verticalScrolled(44 * 100, 800, 200 * 44, true);
    advance(80);
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[2].size(), 18);
    EXPECT_EQ(batches[2].first().id, "ch100");
    for (int size : grid.batchSizes())
        EXPECT_LE(size, 18);
    // A hidden grid fetches nothing.
    grid.setActive(false);
    grid.verticalScrolled(44 * 150, 800, 200 * 44, true);
    advance(200);
    EXPECT_EQ(batches.size(), 3);
}

TEST_F(GuideGridModel, NearEndFiresWithin600PixelsOfTheColumnEnd) {
    grid.setChannels(gridChannels(0, 100));
    int nearEnds = 0;
    grid.onNearEnd = [&] { ++nearEnds; };
    const double content = 100 * 44;
    const double viewport = 400;
    grid.verticalScrolled(content - viewport - 600, viewport, content, true);
    EXPECT_EQ(nearEnds, 0);
    grid.verticalScrolled(content - viewport - 599, viewport, content, false);
    EXPECT_EQ(nearEnds, 1);
}

TEST_F(GuideGridModel, AnAppendedListKeepsTheWindowAndRequestsAnotherListStartsAgain) {
    grid.setChannels(gridChannels(0, 80));
    grid.primeGuides();
    settle();
    const DateTime start = grid.windowStart();
    const QSet<QString> requested = grid.requestedGuides();
    ASSERT_FALSE(requested.isEmpty());
    int replaced = 0;
    QObject::connect(&grid, &EpgGuideGridModel::listReplaced, [&] { ++replaced; });
    int inserted = 0;
    QObject::connect(&grid, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        inserted += last - first + 1;
        EXPECT_EQ(first, 80);
    });

    // An hour later the next page arrives: the window, requests and rows stay.
    advance(3'600'000);
    grid.setChannels(gridChannels(0, 160));
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(inserted, 80);
    EXPECT_EQ(grid.windowStart(), start);
    EXPECT_EQ(grid.requestedGuides(), requested);
    EXPECT_TRUE(grid.primed());

    // Another list: re-anchored on the new half hour and back to now.
    grid.setChannels(gridChannels(1, 161));
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(grid.windowStart(), start.addMs(3'600'000));
    EXPECT_TRUE(grid.requestedGuides().isEmpty());
    EXPECT_FALSE(grid.primed());
}

TEST_F(GuideGridModel, TheFocusRowFollowsTheFocusChannel) {
    grid.setChannels(gridChannels(0, 5));
    EXPECT_EQ(grid.focusIndex(), 0);
    grid.setFocusChannelId(QStringLiteral("1003"));
    EXPECT_EQ(grid.focusIndex(), 3);
    grid.setFocusChannelId(QStringLiteral("ch2"));
    EXPECT_EQ(grid.focusIndex(), 2);
    grid.setFocusChannelId(QStringLiteral("nothing"));
    EXPECT_EQ(grid.focusIndex(), 0);
}

TEST_F(GuideGridModel, RequestsCarryTheChannelAndProgramme) {
    grid.setChannels(gridChannels(0, 2));
    lib->guide().state().guideByChannel.insert(
        QStringLiteral("1001"), {gridProgramme("2026-01-05T10:00:00Z", "2026-01-05T11:00:00Z", "News")});
    ++lib->epgRevision;
    lib->notifyListeners();
    QStringList calls;
    grid.onPlayChannel = [&](const MediaItem &c) { calls << QStringLiteral("live ") + c.id; };
    grid.onOpenProgram = [&](const MediaItem &c, const EpgProgram &p) {
        calls << c.id + QLatin1Char(' ') + p.title;
    };
    grid.onPlayProgram = [&](const MediaItem &, const EpgProgram &p) {
        calls << QStringLiteral("play ") + p.title;
    };
    grid.playChannelAt(0);
    grid.openProgramAt(1, 0);
    grid.playProgramAt(1, 0);
    grid.openProgramAt(1, 5);
    grid.playChannelAt(9);
    EXPECT_EQ(calls, (QStringList{"live ch0", "ch1 News", "play News"}));
}

TEST_F(GuideGridModel, ARebuildAnnouncesOnlyTheRowsWhoseBlocksChanged) {
    grid.setChannels(gridChannels(0, 200));
    grid.verticalScrolled(0, 440, 200 * 44, true);
    // The view has read the rows on screen and, earlier, one far below.
    for (int row : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 150})
        grid.blockViewsOf(row);
    QList<int> announced;
    QObject listening;
    QObject::connect(&grid, &QAbstractItemModel::dataChanged, &listening,
                     [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                         if (roles.contains(EpgGuideGridModel::BlocksRole))
                             for (int r = from.row(); r <= to.row(); ++r)
                                 announced << r;
                     });
    // A batch brings the guides of rows 2, 3 and 150, and of row 60, never read.
    for (int i : {2, 3, 60, 150})
        lib->guide().state().guideByChannel.insert(
            QString::number(1000 + i),
            {gridProgramme("2026-01-05T10:00:00Z", "2026-01-05T11:00:00Z", "News")});
    ++lib->epgRevision;
    lib->notifyListeners();
    // Row 150 is far from the screen: dropped and announced.
    EXPECT_EQ(announced, (QList<int>{2, 3, 150}));

    // A reminder redraws its row only.
    announced.clear();
    lib->guide().state().epgReminders.push_back(
        EpgReminder::fromProgram(QStringLiteral("Channel 3"), QStringLiteral("ch3"), *grid.programmeAt(3, 0)));
    lib->notifyListeners();
    EXPECT_EQ(announced, (QList<int>{3}));
    EXPECT_TRUE(grid.blockViewsOf(3).at(0).reminded);
    // Rows read afresh show the batch's guide.
    EXPECT_EQ(grid.blockViewsOf(150).size(), 1u);
    EXPECT_EQ(grid.blockViewsOf(60).size(), 1u);
}

TEST_F(GuideGridModel, ARebuildAnnouncesOnlyTheChannelColumnsThatChanged) {
    grid.setChannels(gridChannels(0, 200));
    grid.verticalScrolled(0, 440, 200 * 44, true);
    for (int row : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 150})
        EXPECT_EQ(grid.data(grid.index(row), EpgGuideGridModel::TitleRole).toString(),
                  QStringLiteral("Channel %1").arg(row));
    QList<int> announced;
    QObject listening;
    QObject::connect(&grid, &QAbstractItemModel::dataChanged, &listening,
                     [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                         if (roles.contains(EpgGuideGridModel::TitleRole))
                             for (int r = from.row(); r <= to.row(); ++r)
                                 announced << r;
                     });
    // A guide batch leaves the titles as they were; row 150, far from the
    // screen, is dropped and announced once.
    lib->guide().state().guideByChannel.insert(
        QStringLiteral("1002"), {gridProgramme("2026-01-05T10:00:00Z", "2026-01-05T11:00:00Z", "News")});
    ++lib->epgRevision;
    lib->notifyListeners();
    EXPECT_EQ(announced, (QList<int>{150}));
    announced.clear();
    ++lib->epgRevision;
    lib->notifyListeners();
    EXPECT_TRUE(announced.isEmpty());

    // A new favourite redraws its row's column only.
    lib->favoriteChannelIds.append(QStringLiteral("ch4"));
    lib->notifyListeners();
    EXPECT_EQ(announced, (QList<int>{4}));
    EXPECT_TRUE(grid.data(grid.index(4), EpgGuideGridModel::FavoriteRole).toBool());
    EXPECT_FALSE(grid.data(grid.index(5), EpgGuideGridModel::FavoriteRole).toBool());
}

// One row's shown blocks: scrolling sideways adds and removes blocks at the
// ends, once per 720 pixels; another row or a changed guide updates them in
// place.
TEST_F(GuideGridModel, ARowShowsTheBlocksInViewAndUpdatesThemInPlace) {
    grid.setChannels(gridChannels(0, 4));
    // Rows 0 and 1: sixteen half-hour programmes from 09:00 (x 648, 72 px
    // each); row 2: none.
    for (int i : {0, 1}) {
        QList<EpgProgram> day;
        for (int k = 0; k < 16; ++k) {
            EpgProgram p = gridProgramme("2026-01-05T09:00:00Z", "2026-01-05T09:30:00Z");
            p.start = p.start.addMs(qint64(k) * 1'800'000);
            p.end = p.end.addMs(qint64(k) * 1'800'000);
            p.title = QStringLiteral("Show %1.%2").arg(i).arg(k);
            day.append(p);
        }
        lib->guide().state().guideByChannel.insert(QString::number(1000 + i), day);
    }
    ++lib->epgRevision;
    lib->notifyListeners();

    EpgGuideRowBlocks blocks;
    QAbstractItemModelTester tester(&blocks, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList events;
    const auto range = [](const char *what, int a, int b) {
        return QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(a).arg(b);
    };
    QObject::connect(&blocks, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int a, int b) { events << range("insert", a, b); });
    QObject::connect(&blocks, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int a, int b) { events << range("remove", a, b); });
    QObject::connect(&blocks, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &a, const QModelIndex &b) { events << range("change", a.row(), b.row()); });
    QObject::connect(&blocks, &QAbstractItemModel::modelReset, [&] { events << QStringLiteral("reset"); });
    blocks.setGrid(&grid);
    blocks.setRow(0);
    blocks.setViewWidth(144);
    blocks.setViewLeft(648);
    // From -144 to 0 + 720 + 144 + 144: blocks 0 to 4.
    EXPECT_EQ(blocks.shownIndices(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(blocks.data(blocks.index(2), EpgGuideRowBlocks::TitleRole).toString(), "Show 0.2");
    EXPECT_DOUBLE_EQ(blocks.data(blocks.index(2), EpgGuideRowBlocks::BlockLeftRole).toDouble(), 648 + 144);
    EXPECT_EQ(blocks.data(blocks.index(2), EpgGuideRowBlocks::BlockIndexRole).toInt(), 2);

    // Within the same 720 pixels nothing moves; past them, blocks come in
    // at the end, then leave at the start.
    events.clear();
    blocks.setViewLeft(700);
    EXPECT_TRUE(events.isEmpty());
    blocks.setViewLeft(864);
    EXPECT_EQ(blocks.shownIndices().size(), 15u);
    blocks.setViewLeft(1500);
    EXPECT_EQ(blocks.shownIndices(), (std::vector<int>{9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(events, (QStringList{"insert 5-14", "remove 0-8", "insert 6-6"}));
    EXPECT_EQ(blocks.data(blocks.index(0), EpgGuideRowBlocks::BlockIndexRole).toInt(), 9);

    // Another row with the same layout: the same items, new values.
    events.clear();
    blocks.setRow(1);
    EXPECT_EQ(events, (QStringList{"change 0-6"}));
    EXPECT_EQ(blocks.data(blocks.index(0), EpgGuideRowBlocks::TitleRole).toString(), "Show 1.9");

    // A programme renamed in the guide: that block only.
    events.clear();
    lib->guide().state().guideByChannel[QStringLiteral("1001")][10].title = QStringLiteral("Breaking");
    ++lib->epgRevision;
    lib->notifyListeners();
    EXPECT_EQ(events, (QStringList{"change 1-1"}));
    EXPECT_EQ(blocks.data(blocks.index(1), EpgGuideRowBlocks::TitleRole).toString(), "Breaking");

    // Far to the right, past every block, back, then a row without a guide.
    events.clear();
    blocks.setViewLeft(5000);
    EXPECT_TRUE(blocks.shownIndices().empty());
    blocks.setViewLeft(700);
    EXPECT_EQ(blocks.shownIndices(), (std::vector<int>{0, 1, 2, 3, 4}));
    blocks.setRow(2);
    EXPECT_EQ(blocks.rowCount(), 0);
    EXPECT_EQ(events, (QStringList{"remove 0-6", "insert 0-4", "remove 0-4"}));
}

// Paced rows share one budget of new blocks per frame: a guide arriving for
// several rows brings their blocks in over the following frames, each
// shown block right, and a row scrolled while it waits ends on its view.
TEST_F(GuideGridModel, PacedRowsBringNewBlocksInOverFrames) {
    ManualFrameScheduler frames;
    FrameScheduler *previous = FrameScheduler::install(&frames);
    grid.setChannels(gridChannels(0, 3));
    std::vector<std::unique_ptr<EpgGuideRowBlocks>> paced;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    std::vector<std::unique_ptr<EpgGuideRowBlocks>> plain;
    for (int row = 0; row < 3; ++row) {
        for (auto *list : {&paced, &plain}) {
            auto blocks = std::make_unique<EpgGuideRowBlocks>();
            blocks->setPaced(list == &paced);
            blocks->setGrid(&grid);
            blocks->setRow(row);
            blocks->setViewWidth(1280);
            blocks->setViewLeft(648);
            list->push_back(std::move(blocks));
        }
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            paced.back().get(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    // Until the guides come, what each row shows is what an unpaced row shows.
    int before = 0;
    for (int row = 0; row < 3; ++row) {
        ASSERT_EQ(paced[std::size_t(row)]->rowCount(), plain[std::size_t(row)]->rowCount());
        before += paced[std::size_t(row)]->rowCount();
    }
    // Forty half-hour programmes from 09:00 (x 648, 72 px each) on each row.
    for (int i : {0, 1, 2}) {
        QList<EpgProgram> day;
        for (int k = 0; k < 40; ++k) {
            EpgProgram p = gridProgramme("2026-01-05T09:00:00Z", "2026-01-05T09:30:00Z");
            p.start = p.start.addMs(qint64(k) * 1'800'000);
            p.end = p.end.addMs(qint64(k) * 1'800'000);
            p.title = QStringLiteral("Show %1.%2").arg(i).arg(k);
            day.append(p);
        }
        lib->guide().state().guideByChannel.insert(QString::number(1000 + i), day);
    }
    frames.runFrame();

    ++lib->epgRevision;
    lib->notifyListeners();
    // From -144 to 720 + 1280 + 144: blocks 0 to 20 on each row, 63 in all.
    ASSERT_EQ(plain[0]->shownIndices().size(), 21u);
    const auto shownTotal = [&] {
        int n = 0;
        for (const auto &blocks : paced)
            n += blocks->rowCount();
        return n;
    };
    const auto titlesOf = [](const EpgGuideRowBlocks &blocks) {
        QStringList out;
        for (int i = 0; i < blocks.rowCount(); ++i)
            out << blocks.data(blocks.index(i), EpgGuideRowBlocks::TitleRole).toString();
        return out;
    };
    // The first frame: the items there were, plus the budget.
    EXPECT_EQ(shownTotal(), before + EpgGuideRowBlocks::kItemsPerFrame);
    EXPECT_EQ(paced[0]->shownIndices(), plain[0]->shownIndices());
    EXPECT_TRUE(paced[2]->waitingForFrame());
    EXPECT_GT(frames.frameRequests(), 0);
    // What a waiting row shows is the start of its blocks, with their values.
    const QStringList partial = titlesOf(*paced[1]);
    EXPECT_EQ(partial, titlesOf(*plain[1]).mid(0, partial.size()));

    // Row 2 scrolls a screen to the right while it waits.
    paced[2]->setViewLeft(2100);
    plain[2]->setViewLeft(2100);
    frames.runFrame();
    EXPECT_LE(shownTotal(), before + 2 * EpgGuideRowBlocks::kItemsPerFrame);
    for (int frame = 0; frame < 10 && (paced[1]->waitingForFrame() || paced[2]->waitingForFrame()); ++frame)
        frames.runFrame();
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(paced[std::size_t(row)]->waitingForFrame());
        EXPECT_EQ(paced[std::size_t(row)]->shownIndices(), plain[std::size_t(row)]->shownIndices()) << row;
        EXPECT_EQ(titlesOf(*paced[std::size_t(row)]), titlesOf(*plain[std::size_t(row)])) << row;
    }
    FrameScheduler::install(previous);
}

// The clocks change at 01:00 UTC on both days in Paris: the blocks, the
// ruler and the range read the offsets of the build, which must follow the
// change inside the window.
TEST_F(GuideGridModel, TimesFollowTheChangeOfTheClocksInsideTheWindow) {
    LocalZone paris("Europe/Paris");
    struct Case {
        const char *now;
        const char *before;
        const char *across;
        const char *after;
        const char *rulerBefore;
        const char *rulerAfter;
        const char *range;
    } cases[] = {
        // Summer time begins: 02:00 is 03:00.
        {"2026-03-29T00:44:59Z", "01:00\u201301:30", "01:30\u201303:00", "03:00\u201303:30", "01:30", "03:00",
         "Yday 19:30 \u2013 Today 14:30"},
        // Summer time ends: 03:00 is 02:00.
        {"2026-10-25T00:44:59Z", "02:00\u201302:30", "02:30\u201302:00", "02:00\u201302:30", "02:30", "02:00",
         "Yday 20:30 \u2013 Today 13:30"},
    };
    int list = 0;
    for (const Case &c : cases) {
        clock.setNowUs(gridAt(c.now).usSinceEpoch());
        // A list of its own each time, so the window is made again.
        grid.setChannels(gridChannels(list, list + 1));
        const DateTime change = gridAt(c.now).addUs(15 * 60'000'000 + 1'000'000);
        // Half hours from an hour before the change.
        QList<EpgProgram> day;
        for (int k = 0; k < 3; ++k) {
            EpgProgram p = gridProgramme("2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z");
            p.start = change.addUs(std::int64_t(k - 2) * 30 * 60'000'000);
            p.end = p.start.addUs(30 * 60'000'000);
            day.append(p);
        }
        lib->guide().state().guideByChannel.insert(QString::number(1000 + list), day);
        ++list;
        ++lib->epgRevision;
        lib->notifyListeners();
        ASSERT_EQ(grid.zone().changes(), std::vector<DateTime>{change}) << c.now;
        const std::vector<guide_grid::BlockView> &blocks = grid.blockViewsOf(0);
        ASSERT_EQ(blocks.size(), 3u) << c.now;
        EXPECT_EQ(blocks[0].window, QString::fromUtf8(c.before)) << c.now;
        EXPECT_EQ(blocks[1].window, QString::fromUtf8(c.across)) << c.now;
        EXPECT_EQ(blocks[2].window, QString::fromUtf8(c.after)) << c.now;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(blocks[std::size_t(k)].window, grid.programmeAt(0, k)->timeWindow()) << c.now;
        QStringList labels;
        for (const QVariant &slot : grid.rulerSlots()) {
            const QVariantMap m = slot.toMap();
            const DateTime slotTime =
                grid.windowStart().addUs(std::int64_t(m.value("x").toDouble() / 2.4 + 0.5) * 60'000'000);
            EXPECT_EQ(m.value("label").toString().right(5), EpgProgram::clockOf(slotTime)) << c.now;
            if (slotTime == change.addUs(-30 * 60'000'000) || slotTime == change)
                labels << m.value("label").toString();
        }
        EXPECT_EQ(labels, (QStringList{QString::fromUtf8(c.rulerBefore), QString::fromUtf8(c.rulerAfter)}))
            << c.now;
        EXPECT_EQ(grid.rangeLabel(), QString::fromUtf8(c.range)) << c.now;
    }
}

// Another local zone at the next build rewrites the times of every built row.
TEST_F(GuideGridModel, ABuildUnderAnotherZoneRewritesTheTimes) {
    grid.setChannels(gridChannels(0, 2));
    for (int i : {0, 1})
        lib->guide().state().guideByChannel.insert(
            QString::number(1000 + i),
            {gridProgramme("2026-01-05T10:00:00Z", "2026-01-05T11:00:00Z", "News")});
    ++lib->epgRevision;
    lib->notifyListeners();
    EXPECT_EQ(grid.blockViewsOf(1).at(0).window, QStringLiteral("10:00\u201311:00"));
    LocalZone paris("Europe/Paris");
    ++lib->epgRevision;
    lib->notifyListeners();
    EXPECT_EQ(grid.blockViewsOf(0).at(0).window, QStringLiteral("11:00\u201312:00"));
    EXPECT_EQ(grid.blockViewsOf(1).at(0).window, QStringLiteral("11:00\u201312:00"));
}

// A build makes new blocks only for the rows whose programmes, flags or
// reminders changed; the others keep the same list object, and a row's
// blocks model hears nothing of them.
TEST_F(GuideGridModel, ABuildKeepsTheBlocksOfUnchangedRowsAndRemakesChangedOnes) {
    grid.setChannels(gridChannels(0, 5));
    for (int i = 0; i < 5; ++i)
        lib->guide().state().guideByChannel.insert(
            QString::number(1000 + i),
            {gridProgramme("2026-01-05T10:00:00Z", "2026-01-05T10:50:00Z", "Now"),
             gridProgramme("2026-01-05T10:50:00Z", "2026-01-05T12:00:00Z", "Next")});
    ++lib->epgRevision;
    lib->notifyListeners();
    std::vector<guide_grid::Blocks> before;
    for (int row = 0; row < 5; ++row)
        before.push_back(grid.sharedBlocksOf(row));
    EpgGuideRowBlocks kept;
    EpgGuideRowBlocks changed;
    QStringList events;
    for (EpgGuideRowBlocks *blocks : {&kept, &changed}) {
        blocks->setGrid(&grid);
        blocks->setViewWidth(800);
        blocks->setViewLeft(0);
    }
    kept.setRow(0);
    changed.setRow(1);
    ASSERT_EQ(changed.rowCount(), 2);
    for (EpgGuideRowBlocks *blocks : {&kept, &changed})
        QObject::connect(blocks, &QAbstractItemModel::dataChanged,
                         [&events, blocks, &kept](const QModelIndex &a, const QModelIndex &b) {
                             events << QStringLiteral("%1 change %2-%3")
                                           .arg(blocks == &kept ? "kept" : "changed")
                                           .arg(a.row())
                                           .arg(b.row());
                         });

    // Row 1 renamed, row 2 reminded, row 3 given a description only.
    lib->guide().state().guideByChannel[QStringLiteral("1001")][1].title = QStringLiteral("Late news");
    lib->guide().state().guideByChannel[QStringLiteral("1003")][0].description = QStringLiteral("About");
    lib->guide().state().epgReminders.push_back(EpgReminder::fromProgram(
        QStringLiteral("Channel 2"), QStringLiteral("ch2"), *grid.programmeAt(2, 1)));
    ++lib->epgRevision;
    lib->notifyListeners();
    EXPECT_EQ(grid.sharedBlocksOf(0), before[0]);
    EXPECT_NE(grid.sharedBlocksOf(1), before[1]);
    EXPECT_EQ(grid.blockViewsOf(1).at(1).title, "Late news");
    EXPECT_NE(grid.sharedBlocksOf(2), before[2]);
    EXPECT_TRUE(grid.blockViewsOf(2).at(1).reminded);
    EXPECT_EQ(grid.sharedBlocksOf(3), before[3]);
    EXPECT_EQ(grid.programmeAt(3, 0)->description, QStringLiteral("About"));
    EXPECT_EQ(grid.sharedBlocksOf(4), before[4]);
    EXPECT_EQ(events, (QStringList{"changed change 1-1"}));
    EXPECT_EQ(changed.data(changed.index(1), EpgGuideRowBlocks::TitleRole).toString(), "Late news");

    // The clock of the next build passes 10:50 on every row: each is made
    // again with "Now" ended and "Next" on now.
    events.clear();
    for (int row = 0; row < 5; ++row)
        before[std::size_t(row)] = grid.sharedBlocksOf(row);
    clock.setNowUs(gridAt("2026-01-05T10:51:00Z").usSinceEpoch());
    ++lib->epgRevision;
    lib->notifyListeners();
    for (int row = 0; row < 5; ++row) {
        EXPECT_NE(grid.sharedBlocksOf(row), before[std::size_t(row)]) << row;
        EXPECT_TRUE(grid.blockViewsOf(row).at(0).ended) << row;
        EXPECT_TRUE(grid.blockViewsOf(row).at(1).onNow) << row;
    }
    EXPECT_EQ(events, (QStringList{"kept change 0-1", "changed change 0-1"}));
    EXPECT_TRUE(kept.data(kept.index(1), EpgGuideRowBlocks::OnNowRole).toBool());
}

// A grid over the guide database, fetched through the library's own batches.
class GuideGridOverDatabase : public GuideGridModel {
protected:
    static constexpr int kRows = 200;

    void SetUp() override {
        GuideGridModel::SetUp();
        grid.fetchGuides = nullptr;
        // Four half-hour programmes A to D from 10:00 on every channel.
        QMap<QString, QString> names;
        PackedRows rows;
        const char *const starts[] = {"2026-01-05T10:00:00Z", "2026-01-05T10:30:00Z", "2026-01-05T11:00:00Z",
                                      "2026-01-05T11:30:00Z", "2026-01-05T12:00:00Z"};
        for (int i = 0; i < kRows; ++i) {
            const QString id = QStringLiteral("g%1").arg(i);
            names.insert(id, QStringLiteral("Channel %1").arg(i));
            for (int k = 0; k < 4; ++k)
                rows.push_back(PackedRow{{QStringLiteral("channel_id"), id},
                                         {QStringLiteral("start_ms"), qint64(gridAt(starts[k]).msSinceEpoch())},
                                         {QStringLiteral("end_ms"), qint64(gridAt(starts[k + 1]).msSinceEpoch())},
                                         {QStringLiteral("title"), QString(QChar('A' + k))},
                                         {QStringLiteral("description"), QVariant()},
                                         {QStringLiteral("image_url"), QVariant()},
                                         {QStringLiteral("catchup_id"), QVariant()},
                                         {QStringLiteral("has_archive"), 0}});
            channels.push_back(gridChannel(i));
            channels.back().epgChannelId = id;
        }
        const QString feed = QStringLiteral("http://guide.invalid/feed.xml");
        runTask(lib->epgDb().insertChannels(feed, names));
        runTask(lib->epgDb().insertPrograms(feed, std::move(rows)));
        lib->guide().state().epgDbActive = true;
        lib->guide().state().epgDbProgramCount = 4 * kRows;
        lib->state().epgChannelAliases =
            std::make_shared<const EpgChannelAliasIndex>(EpgChannelAliasIndex::fromChannelNames(names));
        grid.setChannels(channels);
        grid.verticalScrolled(0, 440, kRows * 44, true);
        QObject::connect(&grid, &QAbstractItemModel::dataChanged, &listening,
                         [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                             if (roles.contains(EpgGuideGridModel::BlocksRole))
                                 for (int r = from.row(); r <= to.row(); ++r)
                                     announced << r;
                         });
    }
    QStringList titlesOf(int row) const {
        QStringList out;
        for (const guide_grid::BlockView &b : grid.blockViewsOf(row))
            out << b.title;
        return out;
    }
    QString keyOf(int row) const { return LibraryGuide::guideChannelKey(channels[std::size_t(row)]); }

    std::vector<MediaItem> channels;
    QObject listening;
    QList<int> announced;
};

TEST_F(GuideGridOverDatabase, ABatchReadsAgainOnlyTheRowsOfTheChannelsItWrote) {
    // The first batch brings the 18 rows from the top; the view reads ten.
    runTask(grid.prefetchVisibleGuides());
    ASSERT_EQ(grid.batchSizes(), std::vector<int>{18});
    for (int row = 0; row < 10; ++row)
        ASSERT_EQ(titlesOf(row), (QStringList{"A", "B", "C", "D"})) << row;
    const guide_grid::Blocks rowFive = grid.sharedBlocksOf(5);
    // Row 2's stored guide changes behind the guide's back: only a read of
    // the row would show it.
    lib->guide().state().guideByChannel[keyOf(2)] = {
        gridProgramme("2026-01-05T10:00:00Z", "2026-01-05T12:00:00Z", "Unread")};
    announced.clear();

    // A batch of far channels, with the clock past 11:00: the near rows are
    // not read, and only move their flags to the new clock.
    clock.setNowUs(gridAt("2026-01-05T11:01:00Z").usSinceEpoch());
    const int revision = lib->epgRevision;
    runTask(lib->guide().fetchChannelGuides({channels[150], channels[151]}, 6));
    ASSERT_GT(lib->epgRevision, revision);
    EXPECT_EQ(grid.buildTime(), gridAt("2026-01-05T11:01:00Z"));
    EXPECT_EQ(titlesOf(2), (QStringList{"A", "B", "C", "D"}));
    EXPECT_TRUE(grid.blockViewsOf(2).at(1).ended);
    EXPECT_TRUE(grid.blockViewsOf(2).at(2).onNow);
    EXPECT_NE(grid.sharedBlocksOf(5), rowFive);
    EXPECT_TRUE(grid.blockViewsOf(5).at(2).onNow);
    QList<int> nearRows;
    for (int row = 0; row < 10; ++row)
        nearRows << row;
    EXPECT_EQ(announced, nearRows) << "each for its flags, none for a read";

    // The same clock again: a far batch announces nothing.
    announced.clear();
    const guide_grid::Blocks rowTwo = grid.sharedBlocksOf(2);
    runTask(lib->guide().fetchChannelGuides({channels[160]}, 6));
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_EQ(grid.sharedBlocksOf(2), rowTwo);

    // A batch for row 2's channel reads the row again.
    lib->guide().state().guideByChannel.remove(keyOf(2));
    lib->guide().state().xmltvGuideCache[QStringLiteral("g2")] = {
        gridProgramme("2026-01-05T10:00:00Z", "2026-01-05T12:00:00Z", "Fresh")};
    runTask(lib->guide().fetchChannelGuides({channels[2]}, 6));
    EXPECT_EQ(titlesOf(2), QStringList{"Fresh"});
    EXPECT_EQ(announced, QList<int>{2});
}

TEST_F(GuideGridOverDatabase, AWindowLandingForARowOnScreenShowsIt) {
    // Row 30 is near the screen but outside the first batch: reading it
    // loads its window in the background, and the landed window redraws it.
    EXPECT_TRUE(grid.blockViewsOf(30).empty());
    ASSERT_TRUE(runUntil([&] { return grid.blockViewsOf(30).size() == 4; }));
    EXPECT_EQ(titlesOf(30), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(announced, QList<int>{30});
}
