/*
 * Runs Letterboxd exports through the library's import and checks the returned summary, the
 * library's state and what the store kept. An export goes in as bytes or through a picker, its
 * films are matched against a small local catalogue, and the result becomes a watchlist shelf,
 * tracker statuses and history entries. A status from another tracker is planted beforehand and
 * must survive both import and clearing. The tests also cover a second import during a running one
 * and a write that fails halfway, after which memory and store must agree on the earlier import.
 * Tests that need a real archive are skipped when it cannot be packed.
 */
#include "library_fixture.h"
#include "tracker_part_test_support.h"

#include "models/tracker_status.h"
#include "providers/library/trackers/library_letterboxd_import.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/letterboxd/letterboxd_match.h"
#include "support/zip_archive.h"

#include <QDir>
#include <QFile>

using namespace kivo;
using namespace kivo::test;
using namespace kivo::test::tracker_parts;

namespace {

// The Matrix is also in the test catalogue and Brazil is not, so one import yields both a matched
// film and a placeholder.
const QByteArray kWatchlistCsv = "Date,Name,Year,Letterboxd URI\n"
                                 "2024-03-01,The Matrix,1999,https://boxd.it/matrix\n"
                                 "2024-03-02,Brazil,1985,https://boxd.it/brazil\n";
// Alien has a local copy and Heat has none. Heat appears in the diary as well, to show that a film
// listed twice is counted once.
const QByteArray kWatchedCsv = "Date,Name,Year,Letterboxd URI\n"
                               "2024-01-02,Alien,1979,https://boxd.it/alien\n"
                               "2024-01-03,Heat,1995,https://boxd.it/heat\n";
const QByteArray kDiaryCsv = "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n"
                             "2024-04-01,Heat,1995,https://boxd.it/heat,,,,2024-03-30\n";
// Memento appears in no other list, so it raises the watched count from 2 to 3 only if a rating
// counts as having watched the film.
const QByteArray kRatingsCsv = "Date,Name,Year,Letterboxd URI,Rating\n"
                               "2024-01-01,Memento,2000,https://boxd.it/memento,4.5\n";

// A Letterboxd export as its data settings hand it out, packed by `zip`.
QByteArray fullExport() {
    // The lists lie inside a folder of the archive, and the profile file holds no films. The
    // result is empty when the zip program could not be run, so callers check it with REQUIRE_ZIP.
    return packWithZipProgram({{QStringLiteral("letterboxd-me/watchlist.csv"), kWatchlistCsv},
                               {QStringLiteral("letterboxd-me/watched.csv"), kWatchedCsv},
                               {QStringLiteral("letterboxd-me/diary.csv"), kDiaryCsv},
                               {QStringLiteral("letterboxd-me/ratings.csv"), kRatingsCsv},
                               {QStringLiteral("letterboxd-me/profile.csv"), "Username\nme\n"}});
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the helper and the test would carry on.
#define REQUIRE_ZIP(bytes)                                                                                   \
    if ((bytes).isEmpty())                                                                                   \
    GTEST_SKIP() << "Info-ZIP's zip is not installed (scripts/install-deps.sh installs it)"

class LibraryLetterboxdImportTest : public LibraryFixture {
protected:
    // Two local films for the matcher, plus one trakt status that has nothing to do with the
    // import and shows whether other trackers' entries are left alone.
    LibraryProvider &makeFilmLibrary() {
        LibraryProvider &library = makeLibrary();
        MediaItem matrix = item(QStringLiteral("local-matrix"), QStringLiteral("s1"));
        matrix.title = QStringLiteral("The Matrix");
        matrix.year = 1999;
        MediaItem alien = item(QStringLiteral("local-alien"), QStringLiteral("s1"));
        alien.title = QStringLiteral("Alien");
        alien.year = 1979;
        library.catalog = makeSharedList<MediaItem>({matrix, alien});
        library.state().trackerStatuses = {statusOf(QStringLiteral("trakt"), QStringLiteral("Dropped Show"))};
        return library;
    }
    // Runs the import to its end before returning, so it suits every case except one that must
    // look at an import still in progress.
    LetterboxdImportResult import(LibraryProvider &library, QByteArray bytes, const QString &name) {
        return runTask(library.trackers().letterboxdImport().importExportBytes(std::move(bytes), name));
    }
    // Sets the two counts only; error and cancelled keep their defaults, as in a successful
    // import.
    static LetterboxdImportResult summary(int watchlist, int watched) {
        LetterboxdImportResult r;
        r.watchlistCount = watchlist;
        r.watchedCount = watched;
        return r;
    }
    QString preferencesPath() const { return dir.filePath(QStringLiteral("support/preferences.json")); }
    // Pending writes are flushed first. Keys are compared by their ending, so the caller need not
    // know what the store puts in front of the name.
    bool storedKey(const QString &suffix) {
        runTask(prefs->flush());
        for (const QString &key : prefs->keys())
            if (key.endsWith(suffix))
                return true;
        return false;
    }
};

TEST_F(LibraryLetterboxdImportTest, ExportsGiveTheirSummaryCountsOrTheirErrorCode) {
    const QByteArray zip = fullExport();
    REQUIRE_ZIP(zip);
    // A valid archive with no film list in it, which must give "empty" and not "parse".
    const QByteArray onlyProfile = packWithZipProgram({{QStringLiteral("profile.csv"), "Username\nme\n"}});
    // The shelf column is the expected watchlist size, and -1 marks an import that must fail. Zero
    // is a success: watched.csv alone brings two films and no watchlist. The same archive is tried
    // without a .zip ending and must give the same counts. The broken case begins with the ZIP
    // signature but holds no archive.
    const struct {
        const char *label;
        QByteArray bytes;
        QString name;
        LetterboxdImportResult expected;
        int shelf;
    } cases[] = {
        // Alien, Heat (watched and in the diary) and the rated Memento.
        {"export", zip, QStringLiteral("letterboxd-me-2024.zip"), summary(2, 3), 2},
        {"no ending", zip, QStringLiteral("letterboxd-download"), summary(2, 3), 2},
        {"watched alone", kWatchedCsv, QStringLiteral("watched.csv"), summary(0, 2), 0},
        {"no rows", onlyProfile, QStringLiteral("letterboxd-me.zip"),
         LetterboxdImportResult::failed(QStringLiteral("empty")), -1},
        {"broken", QByteArray("PK\x03\x04 not an archive at all"), QStringLiteral("letterboxd-me.zip"),
         LetterboxdImportResult::failed(QStringLiteral("parse")), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        LibraryProvider &library = makeFilmLibrary();
        const QString failedLine = QStringLiteral("sync end source=letterboxd failed in ");
        const QString okLine = QStringLiteral("sync end source=letterboxd in ");
        // The log keeps growing over the cases, so each one compares with the count before its own
        // import. A failure line does not contain the success text, because "failed" stands
        // between the source and "in".
        const int failedBefore = linesContaining(failedLine);
        const int okBefore = linesContaining(okLine);
        const LetterboxdImportResult result = import(library, c.bytes, c.name);
        EXPECT_EQ(result, c.expected);
        // Checked before the cases split, since the running marks must be cleared after a failure
        // as well as after a success.
        EXPECT_FALSE(library.trackers().letterboxdImport().inFlight());
        EXPECT_FALSE(library.trackers().syncPhase());
        if (c.shelf < 0) {
            EXPECT_FALSE(library.trackers().letterboxdImport().hasImport());
            EXPECT_EQ(linesContaining(failedLine), failedBefore + 1);
            libraries.clear();
            continue;
        }
        const LibraryState &st = library.state();
        EXPECT_EQ(int(st.letterboxdWatchlist.size()), c.shelf);
        // The shelf in memory and the shelf in the store must hold the same films.
        EXPECT_EQ(tracker_parts::idsOf(runTask(storeFor().loadLetterboxdWatchlist())),
                  tracker_parts::idsOf(st.letterboxdWatchlist));
        if (c.shelf > 0) {
            // The local film stands on the shelf; Brazil is a placeholder.
            EXPECT_TRUE(
                tracker_parts::idsOf(st.letterboxdWatchlist).contains(QStringLiteral("local-matrix")));
            // Of the two films on the shelf exactly one is a placeholder, because The Matrix was
            // matched to its local copy.
            EXPECT_EQ(std::count_if(st.letterboxdWatchlist.begin(), st.letterboxdWatchlist.end(),
                                    [](const MediaItem &m) { return isLetterboxdWatchlistShell(m); }),
                      1);
        }
        const std::vector<TrackerStatusEntry> stored = runTask(storeFor().loadTrackerStatuses());
        EXPECT_EQ(titlesOf(stored, QStringLiteral("trakt")), QStringList{QStringLiteral("Dropped Show")});
        EXPECT_FALSE(titlesOf(stored, QStringLiteral("letterboxd")).isEmpty());
        EXPECT_TRUE(runTask(storeFor().loadLetterboxdLastImportAt()));
        // The watched local film is in the history now.
        EXPECT_TRUE(tracker_parts::idsOf(*library.historyList).contains(QStringLiteral("local-alien")));
        EXPECT_TRUE(library.trackers().letterboxdImport().hasImport());
        EXPECT_EQ(linesContaining(okLine), okBefore + 1);
        libraries.clear();
    }
}

TEST_F(LibraryLetterboxdImportTest, ASecondImportWhileOneRunsIsBusyAndTheSameExportTwiceKeepsOneSet) {
    const QByteArray zip = fullExport();
    REQUIRE_ZIP(zip);
    LibraryProvider &library = makeFilmLibrary();
    LibraryLetterboxdImport &imports = library.trackers().letterboxdImport();
    bool pickerAsked = false;
    // Never expected to run while an import is active; it only records that it was asked.
    imports.picker = [&](QStringList) -> QCoro::Task<std::optional<LetterboxdPickedFile>> {
        pickerAsked = true;
        co_return std::nullopt;
    };

    std::optional<LetterboxdImportResult> first;
    // The lambda has a name so that it outlives the suspended coroutine, which still reaches its
    // captures through it. A temporary called on the spot would be gone by the time the import
    // resumes.
    auto runningBody = [&]() -> QCoro::Task<> {
        first = co_await imports.importExportBytes(zip, QStringLiteral("export.zip"));
    };
    auto running = runningBody();
    // The export is read on a worker, so the first import is in flight now.
    ASSERT_TRUE(imports.inFlight());
    EXPECT_EQ(import(library, zip, QStringLiteral("export.zip")),
              LetterboxdImportResult::failed(QStringLiteral("busy")));
    EXPECT_EQ(runTask(imports.importExport()), LetterboxdImportResult::failed(QStringLiteral("busy")));
    EXPECT_FALSE(pickerAsked);
    // Both entry points were refused, but only one of them logs the skip.
    EXPECT_EQ(linesContaining(QStringLiteral("sync skip source=letterboxd reason=in-flight")), 1);
    ASSERT_TRUE(runUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, summary(2, 3));
    const QStringList once = titlesOf(library.state().trackerStatuses, QStringLiteral("letterboxd"));

    // Importing the same export again must replace the earlier entries rather than add to them, so
    // titles, stored titles and shelf size stay as they were.
    EXPECT_EQ(import(library, zip, QStringLiteral("export.zip")), summary(2, 3));
    EXPECT_EQ(titlesOf(library.state().trackerStatuses, QStringLiteral("letterboxd")), once);
    EXPECT_EQ(titlesOf(runTask(storeFor().loadTrackerStatuses()), QStringLiteral("letterboxd")), once);
    EXPECT_EQ(library.state().letterboxdWatchlist.size(), 2u);
    EXPECT_EQ(titlesOf(library.state().trackerStatuses, QStringLiteral("trakt")).size(), 1);
}

TEST_F(LibraryLetterboxdImportTest, ThePickerCancelsOrHandsAFileByItsPath) {
    LibraryProvider &library = makeFilmLibrary();
    LibraryLetterboxdImport &imports = library.trackers().letterboxdImport();
    // Captured by reference, so assigning to it later changes what the next picker call returns.
    // Empty at first, which means the user cancelled.
    std::optional<LetterboxdPickedFile> picked;
    QStringList offered;
    imports.picker = [&](QStringList extensions) -> QCoro::Task<std::optional<LetterboxdPickedFile>> {
        offered = extensions;
        co_return picked;
    };
    // Cancelling is a result of its own, with no error code.
    LetterboxdImportResult cancelled;
    cancelled.cancelled = true;
    EXPECT_EQ(runTask(imports.importExport()), cancelled);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("zip"), QStringLiteral("csv")}));
    EXPECT_FALSE(imports.inFlight());

    // No bytes but a path, so the import has to read the file itself.
    picked = LetterboxdPickedFile{QStringLiteral("watched.csv"), std::nullopt,
                                  dir.write(QStringLiteral("picked/watched.csv"), kWatchedCsv)};
    EXPECT_EQ(runTask(imports.importExport()), summary(0, 2));
    // Here the bytes are present but have no content and there is no path, which gives "empty".
    picked = LetterboxdPickedFile{QStringLiteral("watched.csv"), QByteArray(), QString()};
    EXPECT_EQ(runTask(imports.importExport()), LetterboxdImportResult::failed(QStringLiteral("empty")));
}

TEST_F(LibraryLetterboxdImportTest, ClearingLeavesNoImport) {
    const QByteArray zip = fullExport();
    REQUIRE_ZIP(zip);
    LibraryProvider &library = makeFilmLibrary();
    ASSERT_EQ(import(library, zip, QStringLiteral("export.zip")), summary(2, 3));
    // Makes sure the key was there before clearing; otherwise its absence afterwards would prove
    // nothing.
    ASSERT_TRUE(storedKey(LibraryStore::kLetterboxdLastImportAtKey));

    runTask(library.trackers().letterboxdImport().clearImport());
    EXPECT_FALSE(library.trackers().letterboxdImport().hasImport());
    EXPECT_FALSE(storedKey(LibraryStore::kLetterboxdLastImportAtKey));
    EXPECT_FALSE(library.state().letterboxdLastImportAt);
    EXPECT_TRUE(runTask(storeFor().loadLetterboxdWatchlist()).empty());
    // Clearing removes the Letterboxd statuses only, and the trakt entry must still be in the
    // store.
    const std::vector<TrackerStatusEntry> stored = runTask(storeFor().loadTrackerStatuses());
    EXPECT_TRUE(titlesOf(stored, QStringLiteral("letterboxd")).isEmpty());
    EXPECT_EQ(titlesOf(stored, QStringLiteral("trakt")).size(), 1);
}

TEST_F(LibraryLetterboxdImportTest, AFailedImportLeavesThePreviousShelfAndStatuses) {
    const QByteArray zip = fullExport();
    REQUIRE_ZIP(zip);
    LibraryProvider &library = makeFilmLibrary();
    // The first import brings Alien and Heat and no watchlist. The full export would add two shelf
    // films and Memento, so any part of it left behind after the failure shows up in the
    // comparisons.
    ASSERT_EQ(import(library, kWatchedCsv, QStringLiteral("watched.csv")), summary(0, 2));
    const QStringList shelfBefore = tracker_parts::idsOf(library.state().letterboxdWatchlist);
    const QStringList statusesBefore =
        titlesOf(library.state().trackerStatuses, QStringLiteral("letterboxd"));
    // Forces the first import to disk, so there is a file to remove in the next step.
    runTask(prefs->flush());

    // The preference file cannot be written: a folder stands in its place.
    ASSERT_TRUE(QFile::remove(preferencesPath()));
    // A folder at the file's path makes each later save fail while the export itself stays
    // readable. The failed save is reported with the same "parse" code as an unreadable export.
    ASSERT_TRUE(QDir().mkpath(preferencesPath()));
    EXPECT_EQ(import(library, zip, QStringLiteral("export.zip")),
              LetterboxdImportResult::failed(QStringLiteral("parse")));
    // The earlier shelf and statuses must be back in memory and in what the store returns, even
    // though the new ones had already been worked out.
    EXPECT_EQ(tracker_parts::idsOf(library.state().letterboxdWatchlist), shelfBefore);
    EXPECT_EQ(titlesOf(library.state().trackerStatuses, QStringLiteral("letterboxd")), statusesBefore);
    EXPECT_EQ(tracker_parts::idsOf(runTask(storeFor().loadLetterboxdWatchlist())), shelfBefore);
    EXPECT_EQ(titlesOf(runTask(storeFor().loadTrackerStatuses()), QStringLiteral("letterboxd")),
              statusesBefore);
    EXPECT_FALSE(library.trackers().letterboxdImport().inFlight());
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=letterboxd failed in ")), 1);

    // Writable again, the file holds the previous import.
    ASSERT_TRUE(QDir(preferencesPath()).removeRecursively());
    // An unrelated key is set just to cause a save, which writes the store's current values to the
    // path that is free again.
    runTask(prefs->setBool(QStringLiteral("unblocked"), true));
    // A second store loads the file from disk, so the checks below cannot be answered from the
    // values the first one holds in memory. The library store on top uses the same profile, so it
    // looks up the same keys.
    PreferenceStore reread(preferencesPath());
    runTask(reread.load());
    LibraryStore fromDisk(kProfileId, &reread, &secure, &clock);
    EXPECT_EQ(titlesOf(runTask(fromDisk.loadTrackerStatuses()), QStringLiteral("letterboxd")),
              statusesBefore);
    EXPECT_EQ(tracker_parts::idsOf(runTask(fromDisk.loadLetterboxdWatchlist())), shelfBefore);
}

} // namespace
