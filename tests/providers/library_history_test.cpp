// The watch history: progress notifications on a manual clock, clamping and
// the up-next tag, folding of one film or episode into one entry, the cap,
// expired catch-up, watches, deletion marks and continue-watching removal,
// and progress exchanged with a loopback Jellyfin server.
#include "library_fixture.h"

#include "models/watch_history.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/history/library_history.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "services/download/download_manager.h"
#include "services/media_server/jellyfin_client.h"
#include "support/fake_jellyfin_server.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Gives each test one library, made on first use, and shorthands to build items, record progress
// and read the store back. The base fixture's `libraries` container holds the libraries, and
// `m_lib` only points into it, so the two have to be reset together.
class LibraryHistoryTest : public LibraryFixture {
protected:
    // The libraries go first because their last writes still need what the base fixture provides;
    // only then does the base tear itself down.
    void TearDown() override {
        dropLibraries();
        LibraryFixture::TearDown();
    }
    // Pending writes finish before the libraries go, so no write of theirs
    // outlives the test's stores.
    void dropLibraries() {
        // A library a test has already disposed is skipped, since only a live one is asked to
        // flush. Each flush runs to its end before the next one starts.
        for (const auto &library : libraries)
            if (!library->isDisposed())
                runTask(library->persist().flushPendingWrites());
        // `m_lib` is nulled below because its target may be gone with the cleared container. The
        // null also makes the next `lib()` call build a fresh library, which the table tests use
        // to start each case from nothing.
        libraries.clear();
        settle();
        m_lib = nullptr;
    }
    // Makes the library on the first call and returns the same one until `dropLibraries()` runs. A
    // test that needs a special library sets `m_lib` beforehand, and this then returns that one.
    LibraryProvider &lib() {
        if (!m_lib)
            m_lib = &makeLibrary();
        return *m_lib;
    }
    LibraryHistory &history() { return lib().history(); }

    // Keeps the list's order, so comparing against a literal list checks both which entries are
    // present and which one leads.
    static QStringList ids(const SharedList<MediaItem> &list) {
        QStringList out;
        for (const MediaItem &m : *list)
            out.append(m.id);
        return out;
    }
    static MediaItem film(const QString &id, const QString &title, const QString &sourceId,
                          std::optional<qint64> year = std::nullopt,
                          std::optional<qint64> tmdb = std::nullopt) {
        MediaItem m = item(id, sourceId);
        m.title = title;
        m.year = year;
        m.tmdbId = tmdb;
        return m;
    }
    // The id doubles as the title. Season and number are optional so that a test can leave one
    // out; the series id is left for the caller to set.
    static MediaItem episode(const QString &id, const QString &sourceId, std::optional<qint64> season,
                             std::optional<qint64> number) {
        MediaItem m = item(id, sourceId);
        m.title = id;
        m.seasonNumber = season;
        m.episodeNumber = number;
        return m;
    }
    void record(const MediaItem &m, double fraction) { runTask(history().recordProgress(m, fraction)); }
    // Reads the marks from the store rather than from the library's memory, so a test can check
    // that the two agree.
    QMap<QString, DateTime> storedMarks() { return runTask(storeFor().loadHistoryDeleted()); }

    LibraryProvider *m_lib = nullptr;
};

// The bucket numbers in the table fit steps of 5 percent, rounded down: 0.540 / 0.05 = 10.8 gives
// bucket 10, and 0.551 / 0.05 = 11.02 gives bucket 11. Only a new bucket or another item leads to
// a notification.
TEST_F(LibraryHistoryTest, ProgressTicksOfOneItemNotifyOncePerStepAndAtMostEveryTwoSeconds) {
    Spy changed(&lib(), &LibraryProvider::changed);
    const MediaItem a = item(QStringLiteral("a"));
    const MediaItem b = item(QStringLiteral("b"));
    struct Step {
        const MediaItem *item;
        double fraction;
        std::int64_t advanceAfterMs;
        int notifications; // in all, once the clock moved
    };
    // The row with 1999 ms and the one after it with 1 ms meet the 2-second limit exactly: the
    // count is still 1 at 1999 ms and becomes 2 at 2000 ms. The last row lets 5 seconds pass to
    // show that the tick held back for `a` at 0.600 never fires once `b` has taken over.
    const std::vector<Step> steps = {
        {&a, 0.500, 0, 1},    // the first tick shows at once
        {&a, 0.520, 0, 1},    // bucket 10 again
        {&a, 0.540, 0, 1},    // still bucket 10
        {&a, 0.551, 1999, 1}, // bucket 11 arms the 2-second timer
        {nullptr, 0, 1, 2},   // which fires once
        {&a, 0.600, 0, 2},    // bucket 12: armed again
        {&b, 0.100, 0, 3},    // another item shows at once and drops the pending one
        {nullptr, 0, 5000, 3},
    };
    // Counts only the rows that record something, six of the eight, because the rows without an
    // item merely move the clock.
    int calls = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        if (s.item) {
            record(*s.item, s.fraction);
            ++calls;
        }
        if (s.advanceAfterMs)
            advance(s.advanceAfterMs);
        EXPECT_EQ(changed.count(), s.notifications) << "step " << i;
    }
    // Every call moves the revision, also those held back.
    EXPECT_EQ(history().watchRevision(), calls);
    // Five ticks of `a` leave a single entry, and `b` leads because it was recorded last.
    EXPECT_EQ(ids(lib().historyList), (QStringList{"b", "a"}));
}

// The limit for the up-next tag is strict: 0.02 keeps it and 0.021 drops it. Clamping comes into
// it as well, since -0.3 is stored as 0.0 and so counts as not started.
TEST_F(LibraryHistoryTest, ProgressIsClampedAndTheUpNextTagGoesOnlyAboveTwoPercent) {
    struct Case {
        double fraction;
        double stored;
        bool tagKept;
    };
    for (const Case &c :
         {Case{1.4, 1.0, false}, Case{-0.3, 0.0, true}, Case{0.02, 0.02, true}, Case{0.021, 0.021, false}}) {
        // The item is built anew with both tags in each round, so a tag dropped in one case cannot
        // affect the next. The id stays the same, so each record replaces the one entry and
        // `front()` is the entry just written.
        MediaItem m = episode(QStringLiteral("e"), QStringLiteral("s"), 1, 2);
        m.seriesId = QStringLiteral("show");
        m.tags = {QStringLiteral("hd"), LibraryHistory::kUpNextTag};
        record(m, c.fraction);
        const MediaItem &entry = lib().historyList->front();
        EXPECT_DOUBLE_EQ(entry.progress, c.stored) << c.fraction;
        EXPECT_EQ(entry.tags.contains(LibraryHistory::kUpNextTag), c.tagKept) << c.fraction;
        EXPECT_TRUE(entry.tags.contains(QStringLiteral("hd"))) << c.fraction;
        EXPECT_TRUE(entry.lastWatchedAt.has_value());
    }
    // The history goes with the 45-second flush.
    EXPECT_EQ(runTask(storeFor().loadHistory()).size(), 0u);
    advance(LibraryPersist::kSoftPersistDelayMs);
    // Moving the clock sets the flush going, but the write may end later, hence the wait. The four
    // records share one id, so one row is stored.
    EXPECT_TRUE(runUntil([&] { return runTask(storeFor().loadHistory()).size() == 1; }));
}

// Each case records two items one after the other. If they fold, only the second id is left; if
// not, both are there with the second in front. Either way the front entry has the second item's
// progress.
TEST_F(LibraryHistoryTest, OneEntryStandsForOneFilmOrEpisodeWhateverTheSource) {
    auto ep = [](const QString &id, const QString &source, std::optional<qint64> season,
                 std::optional<qint64> number, auto &&tweak) {
        MediaItem m = episode(id, source, season, number);
        tweak(m);
        return m;
    };
    // Returns a tweak for `ep` that sets the series id. One case passes " show " with blanks
    // around it, which must still match "show"; the SIMKL case does the same with " 88 ".
    auto series = [](const QString &s) { return [s](MediaItem &m) { m.seriesId = s; }; };
    struct Case {
        const char *name;
        // Only the first case needs a catalogue. Its second film has no TMDB id, so the two are
        // tied through the family that the catalogued versions form. The other cases must fold, or
        // stay apart, on the items' own ids alone.
        std::vector<MediaItem> catalog;
        MediaItem first;
        MediaItem second;
        QStringList expected;
    };
    // The negative cases guard against folding too much. Without a season, the same series id and
    // episode number are not enough, and a TMDB id of 5 on both an episode and a film does not
    // make them one entry.
    const std::vector<Case> cases = {
        {"one film, two sources, one canonical family key",
         {film("t", "Arrival", "a", 2016, 329865), film("n", "Arrival", "b", 2016)},
         film("t", "Arrival", "a", 2016, 329865),
         film("n", "Arrival", "b", 2016),
         {"n"}},
        {"one film, two sources sharing an identity key",
         {},
         [] {
             MediaItem m = film("x1", "Le Film", "a");
             m.simklId = QStringLiteral("88");
             return m;
         }(),
         [] {
             MediaItem m = film("x2", "The Film (Director's Cut)", "b");
             m.simklId = QStringLiteral(" 88 ");
             return m;
         }(),
         {"x2"}},
        {"two different films", {}, film("p", "Alpha", "a", 2001), film("q", "Beta", "a", 2002), {"q", "p"}},
        {"S02E03 by series id",
         {},
         ep("e1", "a", 2, 3, series("show")),
         ep("e2", "b", 2, 3, series(" show ")),
         {"e2"}},
        {"S02E03 by AniList id",
         {},
         ep("e1", "a", 2, 3, [](MediaItem &m) { m.anilistId = 21; }),
         ep("e2", "b", 2, 3, [](MediaItem &m) { m.anilistId = 21; }),
         {"e2"}},
        {"S02E03 by TMDB id",
         {},
         ep("e1", "a", 2, 3, [](MediaItem &m) { m.tmdbId = 1399; }),
         ep("e2", "b", 2, 3, [](MediaItem &m) { m.tmdbId = 1399; }),
         {"e2"}},
        {"S02E03 by SIMKL id",
         {},
         ep("e1", "a", 2, 3, [](MediaItem &m) { m.simklId = QStringLiteral("s9"); }),
         ep("e2", "b", 2, 3, [](MediaItem &m) { m.simklId = QStringLiteral("s9"); }),
         {"e2"}},
        {"S02E03 and S02E04 of one series",
         {},
         ep("e1", "a", 2, 3, series("show")),
         ep("e2", "a", 2, 4, series("show")),
         {"e2", "e1"}},
        {"an episode without a season number folds only by id",
         {},
         ep("e1", "a", std::nullopt, 3, series("show")),
         ep("e2", "b", std::nullopt, 3, series("show")),
         {"e2", "e1"}},
        {"an episode and a film never fold",
         {},
         ep("e1", "a", 1, 1, [](MediaItem &m) { m.tmdbId = 5; }),
         film("f", "Five", "a", 2000, 5),
         {"f", "e1"}},
    };
    for (const Case &c : cases) {
        // Starts each case with a new library; otherwise the entries of the case before would
        // still be in the history and could fold with the new ones.
        dropLibraries();
        std::vector<IptvSource> sources{source(QStringLiteral("a")), source(QStringLiteral("b"))};
        lib().sources().setList(makeSharedList<IptvSource>(sources));
        lib().catalog = makeSharedList<MediaItem>(c.catalog);
        record(c.first, 0.3);
        // Moves the clock on so that the two watches do not carry the same time.
        advance(10);
        record(c.second, 0.4);
        EXPECT_EQ(ids(lib().historyList), c.expected) << c.name;
        EXPECT_DOUBLE_EQ(lib().historyList->front().progress, 0.4) << c.name;
    }
}

// Covers two ways an entry leaves the history when another is recorded: its catch-up window has
// run out, or the list is over its cap.
TEST_F(LibraryHistoryTest, TheHistoryKeepsTheMergersCapAndDropsExpiredCatchup) {
    const std::int64_t dayMs = 24LL * 3600 * 1000;
    // The programme's start in milliseconds is the last part of the id. With one catch-up day, a
    // start three days ago is out of the window, while the one half a day ago below is still
    // inside it.
    MediaItem expired = item(QStringLiteral("dvr-s-c1-%1").arg(clock.nowMs() - 3 * dayMs),
                             QStringLiteral("s"), MediaKind::catchup, MediaOrigin::iptvXtream);
    expired.catchupDays = 1;
    MediaItem available = item(QStringLiteral("dvr-s-c2-%1").arg(clock.nowMs() - dayMs / 2),
                               QStringLiteral("s"), MediaKind::catchup, MediaOrigin::iptvXtream);
    available.catchupDays = 1;
    // Both rows are put in the list directly, so the expired one is there until the next record.
    // That record drops it and keeps the available one behind the new entry.
    lib().historyList = makeSharedList<MediaItem>({available, expired});
    record(item(QStringLiteral("f0")), 0.5);
    EXPECT_EQ(ids(lib().historyList), (QStringList{"f0", available.id}));

    // Emptied so that only the films of the loop count towards the cap.
    lib().historyList = makeSharedList<MediaItem>();
    // One more than the cap: the loop records f0 up to f(cap), so exactly one entry, f0, has to go
    // and f1 becomes the last. Each film has its own title and year, because films that fold would
    // leave the list short of the cap.
    const auto n = int(kWatchHistoryCap) + 1;
    for (int i = 0; i < n; ++i)
        record(film(QStringLiteral("f%1").arg(i), QStringLiteral("Film number %1").arg(i), "a", 1900 + i),
               0.5);
    ASSERT_EQ(lib().historyList->size(), kWatchHistoryCap);
    EXPECT_EQ(lib().historyList->front().id, QStringLiteral("f%1").arg(n - 1));
    EXPECT_EQ(lib().historyList->back().id, QStringLiteral("f1")); // the oldest went
    // Written whole, here rather than by the disposal after the test.
    runTask(lib().persist().flushPendingWrites());
    EXPECT_EQ(runTask(storeFor().loadHistory()).size(), kWatchHistoryCap);
}

// A published list is never changed in place: a watch puts a new list in `catalog`, so whoever
// still holds the old one keeps a steady view of it.
TEST_F(LibraryHistoryTest, AWatchReplacesTheCatalogueEntryInANewListAndNotifiesAtOnce) {
    MediaItem m = item(QStringLiteral("m"), QStringLiteral("s"));
    // Holding the old list keeps it alive after the swap, so the test can compare the two pointers
    // and read the old entry's progress.
    const SharedList<MediaItem> before = makeSharedList<MediaItem>({item(QStringLiteral("o")), m});
    lib().catalog = before;
    Spy changed(&lib(), &LibraryProvider::changed);
    runTask(history().recordWatch(m, 0.25));
    ASSERT_NE(lib().catalog, before);
    EXPECT_DOUBLE_EQ((*before)[1].progress, 0.0); // the old list is as it was
    EXPECT_DOUBLE_EQ((*lib().catalog)[1].progress, 0.25);
    EXPECT_TRUE((*lib().catalog)[1].lastWatchedAt.has_value());
    // The catalogue is not written straight away; its save is put off until the flush further
    // down.
    EXPECT_TRUE(lib().persist().catalogSaveDeferred());
    EXPECT_EQ(ids(lib().historyList), (QStringList{"m"}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(history().watchRevision(), 1);
    // The 5-second flush writes the history and the catalogue.
    advance(LibraryPersist::kPersistDelayMs);
    EXPECT_TRUE(runUntil([&] { return runTask(storeFor().loadHistory()).size() == 1; }));

    // A live channel's watch is a channel visit: it leads the recents and
    // leaves the watch revision alone.
    MediaItem live = item(QStringLiteral("ch1"), QStringLiteral("s"), MediaKind::live, MediaOrigin::iptvM3u);
    live.streamId = QStringLiteral("1");
    runTask(history().recordWatch(live));
    EXPECT_EQ(history().watchRevision(), 1);
    ASSERT_FALSE(lib().recentChannelIds.isEmpty());
    EXPECT_EQ(lib().recentChannelIds.front(), QStringLiteral("ch1"));
    // The channel also gets a history entry of its own in front of the film, although the watch
    // revision did not move.
    EXPECT_EQ(ids(lib().historyList), (QStringList{"ch1", "m"}));
}

// Each removal must leave a deletion mark for every entry it takes out, in memory and in the
// store. If nothing is removed, there must be no mark, no notification and no new revision.
TEST_F(LibraryHistoryTest, RemovalFromContinueWatchingWritesTheMarksOfWhatItRemoves) {
    // Takes the item by value, so the same base item can appear in several cases with different
    // progress and the original stays as it is.
    auto at = [](MediaItem m, double progress) {
        m.progress = progress;
        return m;
    };
    MediaItem localFile = item(QStringLiteral("lf"), std::nullopt, MediaKind::vod, MediaOrigin::localFile);
    // The blanks around the path are deliberate: the expected mark is "url:/films/home.mkv", so
    // the address is trimmed before it becomes a mark.
    localFile.playUrl = QStringLiteral(" /films/home.mkv ");
    MediaItem xtream = item(QStringLiteral("xt"), QStringLiteral("s"));
    MediaItem watched = film(QStringLiteral("done"), QStringLiteral("Finished"), QStringLiteral("s"));
    auto ofShow = [&](const QString &id, qint64 number, double progress) {
        MediaItem e = episode(id, QStringLiteral("s"), 1, number);
        e.seriesId = QStringLiteral("show");
        return at(e, progress);
    };
    // The series itself is what gets removed. Its id equals the `seriesId` of the episodes, and
    // that is how they are found.
    MediaItem show = item(QStringLiteral("show"), QStringLiteral("s"), MediaKind::series);
    struct Case {
        const char *name;
        std::vector<MediaItem> history;
        MediaItem removed;
        QStringList kept;
        // `QMap::keys()` returns sorted keys, so the expected marks must be written in ascending
        // order, such as "lf" before "url:/films/home.mkv".
        QStringList marks;
    };
    // Being finished matters only when a series is removed: e1 at 0.99 stays, e2 at 0.5 goes, and
    // e3 goes at progress 0 because of its up-next tag. A film named directly goes even at 0.97.
    const std::vector<Case> cases = {
        {"a local file gets its id and address marks",
         {at(localFile, 0.5), at(xtream, 0.4)},
         localFile,
         {"xt"},
         {"lf", "url:/films/home.mkv"}},
        {"an Xtream film gets only its id mark",
         {at(localFile, 0.5), at(xtream, 0.4)},
         xtream,
         {"lf"},
         {"xt"}},
        {"a finished film goes by its id", {at(watched, 0.97)}, watched, {}, {"done"}},
        {"a series takes its in-progress and up-next episodes, not the finished ones",
         {ofShow("e1", 1, 0.99), ofShow("e2", 2, 0.5),
          [&] {
              MediaItem e = ofShow("e3", 3, 0);
              e.tags = {LibraryHistory::kUpNextTag};
              return e;
          }(),
          at(xtream, 0.4)},
         show,
         {"e1", "xt"},
         {"e2", "e3"}},
        {"an item not in the history changes nothing", {at(xtream, 0.4)}, localFile, {"xt"}, {}},
    };
    for (const Case &c : cases) {
        dropLibraries();
        // The marks and the history in the store are emptied too, as a new library alone would not
        // rid the store of what the case before wrote.
        runTask(storeFor().saveHistoryDeleted({}));
        runTask(storeFor().saveHistory({}));
        lib().historyList = makeSharedList<MediaItem>(c.history);
        // Read after the list is assigned, so that the comparison below sees only what the removal
        // itself adds.
        const int revision = lib().historyRevision;
        Spy changed(&lib(), &LibraryProvider::changed);
        runTask(history().removeFromContinueWatching(c.removed));
        EXPECT_EQ(ids(lib().historyList), c.kept) << c.name;
        QStringList marks = lib().state().historyTombstones.keys();
        EXPECT_EQ(marks, c.marks) << c.name;
        EXPECT_EQ(storedMarks().keys(), c.marks) << c.name;
        const bool changedAny = !c.marks.isEmpty();
        EXPECT_EQ(changed.count(), changedAny ? 1 : 0) << c.name;
        EXPECT_EQ(lib().historyRevision, revision + (changedAny ? 1 : 0)) << c.name;
        // The clock has not moved, so the shortened history must already be stored when the
        // removal returns. The case that removes nothing is left out, because its list was set in
        // memory only.
        if (changedAny)
            EXPECT_EQ(runTask(storeFor().loadHistory()).size(), std::size_t(c.kept.size())) << c.name;
    }
}

// Follows a mark through its life: it arrives through the store, takes out the entries it covers,
// and is lifted by a new watch.
TEST_F(LibraryHistoryTest, ASyncedMarkPurgesTheRowsItCoversAndAReWatchClearsIt) {
    MediaItem file = item(QStringLiteral("here"), std::nullopt, MediaKind::vod, MediaOrigin::localFile);
    file.playUrl = QStringLiteral("/films/shared.mkv");
    file.progress = 0.4;
    MediaItem other = item(QStringLiteral("xt"), QStringLiteral("s"));
    other.progress = 0.3;
    // The history is put both in the store and in memory, so that the two agree before the mark
    // arrives.
    runTask(storeFor().saveHistory({file, other}));
    lib().historyList = makeSharedList<MediaItem>({file, other});
    lib().localMedia = makeSharedList<MediaItem>({file});

    // Another device removed the same file under its own id.
    runTask(
        storeFor().saveHistoryDeleted({{QStringLiteral("url:/films/shared.mkv"), DateTime::nowUtc(clock)}}));
    runTask(lib().lifecycle().reloadAfterSync({QStringLiteral("history")}));
    // The file goes although its id "here" has no mark: the mark on its address is enough. The
    // film "xt" matches neither way and stays.
    EXPECT_EQ(ids(lib().historyList), (QStringList{"xt"}));
    EXPECT_TRUE(lib().localMedia->empty());
    // The purge must reach the store as well, or the next load would bring the rows back. The
    // writes may end after the reload returns, so the test waits for them.
    EXPECT_TRUE(runUntil([&] {
        return runTask(storeFor().loadHistory()).size() == 1 && runTask(storeFor().loadLocalMedia()).empty();
    }));

    // Watching it again lifts the mark, here and in the store.
    runTask(history().recordWatch(file, 0.5));
    EXPECT_TRUE(lib().state().historyTombstones.isEmpty());
    EXPECT_TRUE(storedMarks().isEmpty());
    // Asks about the item itself, which covers its id and its address, the same file having been
    // marked by address before.
    EXPECT_FALSE(lib().persist().isHistoryTombstoned(file));
    EXPECT_EQ(ids(lib().historyList), (QStringList{"here", "xt"}));
}

// The seed puts the next episode into continue watching without touching one already under way.
// The snapshot looks up where a film should resume, even if another version of it was watched.
TEST_F(LibraryHistoryTest, TheUpNextSeedAndTheResumeSnapshot) {
    MediaItem next = episode(QStringLiteral("s1e2"), QStringLiteral("s"), 1, 2);
    next.seriesId = QStringLiteral("show");
    MediaItem aFilm = film(QStringLiteral("t"), QStringLiteral("Arrival"), QStringLiteral("a"), 2016, 329865);
    runTask(history().seedContinueWatchingNext(aFilm)); // films are not seeded
    EXPECT_TRUE(lib().historyList->empty());

    // An entry at exactly 0.02 has not started, so the seed goes in.
    MediaItem barely = next;
    barely.progress = 0.02;
    lib().historyList = makeSharedList<MediaItem>({barely});
    runTask(history().seedContinueWatchingNext(next));
    // Still one entry: the seed replaces the barely started one, and its progress goes back from
    // 0.02 to 0.0.
    ASSERT_EQ(lib().historyList->size(), 1u);
    EXPECT_TRUE(lib().historyList->front().tags.contains(LibraryHistory::kUpNextTag));
    EXPECT_DOUBLE_EQ(lib().historyList->front().progress, 0.0);
    // In progress: left alone.
    record(next, 0.3);
    // At 0.3 the record above has already taken the tag off. Seeding again must neither bring it
    // back nor reset the progress.
    runTask(history().seedContinueWatchingNext(next));
    EXPECT_FALSE(lib().historyList->front().tags.contains(LibraryHistory::kUpNextTag));
    EXPECT_DOUBLE_EQ(lib().historyList->front().progress, 0.3);

    // Another version of a film resumes the family's entry; finished or
    // barely started entries are no resume points.
    lib().catalog = makeSharedList<MediaItem>(
        {aFilm, film(QStringLiteral("n"), QStringLiteral("Arrival"), QStringLiteral("b"), 2016)});
    // This version has no TMDB id and a different source, so only its family in the catalogue
    // links it to the entry recorded for "t".
    const MediaItem otherVersion = (*lib().catalog)[1];
    for (const auto &[progress, resumes] :
         std::vector<std::pair<double, bool>>{{0.5, true}, {0.97, false}, {0.01, false}}) {
        // Emptied in each round; otherwise the entry at 0.5 from the first one would still be
        // there when the finished and barely started cases run.
        lib().historyList = makeSharedList<MediaItem>();
        record(aFilm, progress);
        const std::optional<MediaItem> snapshot = history().resumeSnapshotFor(otherVersion);
        EXPECT_EQ(snapshot.has_value(), resumes) << progress;
        if (snapshot)
            EXPECT_EQ(snapshot->id, QStringLiteral("t"));
    }
}

// Only the completed status fills the history here, with one entry for each of the three episodes
// over both seasons. Dropped and watchlist add nothing.
TEST_F(LibraryHistoryTest, ATrackersStateOfASeriesReachesTheHistoryWhenItsInfoLoads) {
    MediaItem series = item(QStringLiteral("series-1"), QStringLiteral("s"), MediaKind::series);
    series.title = QStringLiteral("Dark");
    series.tmdbId = 1;
    SeriesInfo info;
    auto episodeOf = [](const char *id, qint64 season, qint64 number) {
        SeriesEpisode e;
        e.id = QString::fromLatin1(id);
        e.seasonNumber = season;
        e.episodeNumber = number;
        e.title = e.id;
        return e;
    };
    SeriesSeason one;
    one.seasonNumber = 1;
    one.episodes = {episodeOf("e1", 1, 1), episodeOf("e2", 1, 2)};
    SeriesSeason two;
    two.seasonNumber = 2;
    two.episodes = {episodeOf("e3", 2, 1)};
    info.seasons = {one, two};
    struct Case {
        TrackerStatusKind status;
        std::size_t entries;
    };
    for (const Case &c : {Case{TrackerStatusKind::completed, 3}, Case{TrackerStatusKind::dropped, 0},
                          Case{TrackerStatusKind::watchlist, 0}}) {
        TrackerStatusEntry entry;
        entry.status = c.status;
        entry.tmdbId = 1;
        entry.title = QStringLiteral("Dark");
        // The status is set straight in the library's state. It shares its TMDB id and title with
        // the series, so the hook can match the two.
        lib().state().trackerStatuses = {entry};
        lib().historyList = makeSharedList<MediaItem>();
        lib().catalog = makeSharedList<MediaItem>({series});
        // The hook the series loader calls once the info is there.
        ASSERT_TRUE(lib().vod().titles().applyInboundTrackerEpisodeProgress);
        runTask(lib().vod().titles().applyInboundTrackerEpisodeProgress(series, info));
        EXPECT_EQ(lib().historyList->size(), c.entries) << int(c.status);
        // The library must not be left in its quiet state once the hook has finished.
        EXPECT_FALSE(lib().uiQuiet());
    }
}

// Progress is kept in two places, the history entry and the download's own item, and the second
// serves when the first is missing.
TEST_F(LibraryHistoryTest, ProgressReachesTheDownloadsAndADownloadIsAResumePoint) {
    MediaItem copy = item(QStringLiteral("dl-film"), std::nullopt, MediaKind::vod, MediaOrigin::download);
    copy.playUrl = dir.filePath(QStringLiteral("downloads/film.mp4"));
    DownloadManager &downloads = lib().downloads().manager();
    // Gives the manager a finished download for this item, so that the recorded progress has a
    // task to reach.
    downloads.restoreCompletedItems({copy});
    record(copy, 0.4);
    ASSERT_TRUE(downloads.bestTaskFor(copy));
    EXPECT_DOUBLE_EQ(downloads.bestTaskFor(copy)->item.progress, 0.4);

    // Without a history entry the download's own progress is the resume point.
    lib().historyList = makeSharedList<MediaItem>();
    const std::optional<MediaItem> snapshot = history().resumeSnapshotFor(copy);
    ASSERT_TRUE(snapshot);
    EXPECT_DOUBLE_EQ(snapshot->progress, 0.4);
}

// Adds a library whose one source is the loopback server. The clean-up is inherited, as the
// library is made through the fixture like the others.
class LibraryHistoryJellyfinTest : public LibraryHistoryTest {
protected:
    LibraryProvider &serverLibrary(const FakeJellyfinServer &jf) {
        LibraryProviderOptions o = options();
        // Replaces the factory for the Jellyfin client, so that the library's requests go through
        // a client built here on the HTTP client it is handed.
        o.clients.jellyfin = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<JellyfinClient>(std::move(http), false);
        };
        // Stored in `m_lib` so that `lib()` and `history()` return this library and do not make a
        // second one.
        m_lib = &makeLibraryWith(std::move(o));
        IptvSource s(QStringLiteral("j"), QStringLiteral("Den"), IptvSourceType::jellyfin, DateTime());
        s.serverUrl = jf.baseUrl();
        s.username = QString::fromLatin1(FakeJellyfinServer::kUser);
        s.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
        m_lib->sources().setList(makeSharedList<IptvSource>({s}));
        return *m_lib;
    }
    // The source id "j" matches the source set up above, and "m1" is the id the server knows the
    // film by. Tests that use another source id get no report through.
    static MediaItem serverFilm(double progress) {
        MediaItem m =
            item(QStringLiteral("jf:j:m1"), QStringLiteral("j"), MediaKind::vod, MediaOrigin::jellyfin);
        m.serverItemId = QStringLiteral("m1");
        m.progress = progress;
        m.duration = 100min;
        return m;
    }
};

// `PlayedPercentage` runs to 100 while local progress runs to 1, so 50.3 becomes 0.503. That is
// just 0.003 ahead of 0.500 and the local value stays. `Played` without a percentage counts as
// 1.0.
TEST_F(LibraryHistoryJellyfinTest, ServerProgressReplacesTheLocalOneOnlyWhenClearlyAhead) {
    FakeJellyfinServer jf;
    LibraryProvider &library = serverLibrary(jf);
    struct Case {
        const char *name;
        Json userData;
        double local;
        double merged;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"half a percent ahead is not enough", Json{{"PlayedPercentage", 50.3}}, 0.500, 0.500, false},
        {"behind: the local progress stands", Json{{"PlayedPercentage", 20.0}}, 0.500, 0.500, false},
        {"played on the server", Json{{"Played", true}}, 0.4, 1.0, true},
    };
    for (const Case &c : cases) {
        // The cases share one library and one store, so both histories are emptied; a row saved by
        // one case would spoil the stored count of the next.
        runTask(storeFor().saveHistory({}));
        library.historyList = makeSharedList<MediaItem>();
        library.catalog = makeSharedList<MediaItem>({serverFilm(c.local)});
        jf.setItem(QStringLiteral("m1"),
                   Json{{"Id", "m1"}, {"RunTimeTicks", 60000000000LL}, {"UserData", c.userData}});
        const MediaItem merged = runTask(library.history().mergeRemoteProgress(serverFilm(c.local)));
        EXPECT_DOUBLE_EQ(merged.progress, c.merged) << c.name;
        // Saved at once, outside the write-behind.
        const std::vector<MediaItem> stored = runTask(storeFor().loadHistory());
        ASSERT_EQ(stored.size(), c.saved ? 1u : 0u) << c.name;
        if (c.saved) {
            EXPECT_DOUBLE_EQ(stored.front().progress, c.merged) << c.name;
            // The merged progress goes into the catalogue entry too, not just into the history and
            // the returned item.
            EXPECT_DOUBLE_EQ(library.catalog->front().progress, c.merged) << c.name;
        }
    }
    EXPECT_TRUE(jf.violations().isEmpty()) << jf.violations().join(u", ").toStdString();
}

// The three calls stand for one playback: the first report opens the session, the next updates it
// while paused, and the one with the last flag set closes it. Each must reach its own endpoint
// exactly once.
TEST_F(LibraryHistoryJellyfinTest, ProgressReportsReachTheServer) {
    FakeJellyfinServer jf;
    LibraryProvider &library = serverLibrary(jf);
    runTask(library.history().reportServerProgress(serverFilm(0.3), std::nullopt, false, 30min, false));
    runTask(library.history().reportServerProgress(serverFilm(0.3), std::nullopt, true, 31min, false));
    runTask(library.history().reportServerProgress(serverFilm(0.3), std::nullopt, true, 31min, true));
    const QList<RecordedRequest> started = jf.requestsTo(QStringLiteral("/Sessions/Playing"));
    const QList<RecordedRequest> progress = jf.requestsTo(QStringLiteral("/Sessions/Playing/Progress"));
    const QList<RecordedRequest> stopped = jf.requestsTo(QStringLiteral("/Sessions/Playing/Stopped"));
    ASSERT_EQ(started.size(), 1);
    ASSERT_EQ(progress.size(), 1);
    ASSERT_EQ(stopped.size(), 1);
    const Json first = Json::parse(started.front().body.toStdString());
    EXPECT_EQ(first.at("ItemId"), "m1");
    // Ticks are 100 nanoseconds, ten million to the second, so 30 minutes are 30 * 60 * 10,000,000
    // = 18,000,000,000. The run time comes from the item's duration of 100 minutes in the same
    // way.
    EXPECT_EQ(first.at("PositionTicks").get<std::int64_t>(), 30LL * 60 * 10'000'000);
    EXPECT_EQ(first.at("RunTimeTicks").get<std::int64_t>(), 100LL * 60 * 10'000'000);
    EXPECT_TRUE(Json::parse(progress.front().body.toStdString()).at("IsPaused").get<bool>());
    // Nothing is recorded locally.
    EXPECT_TRUE(library.historyList->empty());
    // An item of a source that is gone is not reported.
    MediaItem orphan = serverFilm(0.3);
    orphan.sourceId = QStringLiteral("gone");
    runTask(library.history().reportServerProgress(orphan, std::nullopt, false, 1min, false));
    // Still the one progress request from before, so the orphan's report added none.
    EXPECT_EQ(jf.requestsTo(QStringLiteral("/Sessions/Playing/Progress")).size(), 1);
    EXPECT_TRUE(jf.violations().isEmpty()) << jf.violations().join(u", ").toStdString();
}

} // namespace
