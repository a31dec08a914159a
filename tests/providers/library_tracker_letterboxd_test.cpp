/*
 * Checks how placeholders on the Letterboxd watchlist give way to local titles, in memory and in
 * the store. Tests seed a shelf of shells, put matching films in the catalog, and then relink
 * directly, through the post-reveal signal, or by the static applyReplacements() alone. Much of it
 * concerns timing: the relink is a task that can be suspended or skipped, and the shelf may change
 * before it finishes. Taps are resolved separately and leave the shelf alone.
 */
#include "library_fixture.h"
#include "tracker_part_test_support.h"

#include "providers/library/trackers/library_tracker_letterboxd.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/background/background_action_queue.h"
#include "services/letterboxd/letterboxd_match.h"

using namespace kivo;
using namespace kivo::test;
using namespace kivo::test::tracker_parts;

namespace {

class LibraryTrackerLetterboxdTest : public LibraryFixture {
protected:
    // Made by the production function, so the placeholder has the id and tags the relink looks
    // for. The year is 1999 here and in film(), so it never keeps a pair apart.
    static MediaItem shellOf(const char *name, std::int64_t tmdb) {
        LetterboxdFilmRow row;
        row.name = QString::fromLatin1(name);
        row.tmdbId = tmdb;
        row.year = 1999;
        return letterboxdWatchlistShell(row);
    }
    static MediaItem film(const QString &id, const char *title, std::int64_t tmdb,
                          MediaKind kind = MediaKind::vod) {
        MediaItem m = item(id, QStringLiteral("s1"), kind);
        m.title = QString::fromLatin1(title);
        m.tmdbId = tmdb;
        m.year = 1999;
        return m;
    }
    void seedShelf(LibraryProvider &library, std::vector<MediaItem> shelf) {
        // The state takes a copy first; the save below moves the vector away.
        library.state().letterboxdWatchlist = shelf;
        LibraryStore store = storeFor();
        runTask(store.saveLetterboxdWatchlist(std::move(shelf)));
    }
};

TEST_F(LibraryTrackerLetterboxdTest, AnEmptyShelfQueuesNothingAndCompletesAtOnce) {
    LibraryProvider &library = makeLibrary();
    QCoro::Task<> relinking = library.trackers().letterboxd().relinkWatchlist();
    // A QCoro task starts running at the call, so being ready straight away shows that it finished
    // without suspending.
    EXPECT_TRUE(relinking.isReady());
    EXPECT_EQ(library.backgroundQueue().pendingCount(), 0);
    EXPECT_FALSE(library.backgroundQueue().isDraining());
    runTask(std::move(relinking));
}

TEST_F(LibraryTrackerLetterboxdTest, ALowPriorityRelinkDuringPlaybackDoesNothingANormalOneRuns) {
    LibraryProvider &library = makeLibrary();
    seedShelf(library, {shellOf("The Matrix", 603), shellOf("Memento", 77)});
    library.catalog = makeSharedList<MediaItem>({film(QStringLiteral("local-matrix"), "The Matrix", 603)});
    const QStringList before = idsOf(library.state().letterboxdWatchlist);
    library.playbackActive = true;

    // The skipped relink still completes its task; otherwise this wait would not return.
    runTask(library.trackers().letterboxd().relinkWatchlist(BackgroundPriority::low));
    EXPECT_EQ(idsOf(library.state().letterboxdWatchlist), before);
    EXPECT_EQ(idsOf(runTask(storeFor().loadLetterboxdWatchlist())), before);
    // The skipped job is not queued again.
    EXPECT_EQ(library.backgroundQueue().pendingCount(), 0);

    runTask(library.trackers().letterboxd().relinkWatchlist());
    // Memento has no film in the catalog, so its placeholder keeps its id and its second place
    // while The Matrix is swapped in the first.
    const QStringList after{QStringLiteral("local-matrix"), before[1]};
    EXPECT_EQ(idsOf(library.state().letterboxdWatchlist), after);
    EXPECT_EQ(idsOf(runTask(storeFor().loadLetterboxdWatchlist())), after);
    EXPECT_EQ(library.state().letterboxdWatchlist.front().tags.last(),
              QStringLiteral("letterboxd-watchlist"));
}

TEST_F(LibraryTrackerLetterboxdTest, AnImportDuringTheRelinkSurvives) {
    LibraryProvider &library = makeLibrary();
    const MediaItem matrix = shellOf("The Matrix", 603);
    seedShelf(library, {matrix, shellOf("Memento", 77)});
    library.catalog = makeSharedList<MediaItem>({film(QStringLiteral("local-matrix"), "The Matrix", 603),
                                                 film(QStringLiteral("local-memento"), "Memento", 77)});

    // With the match index ready, the relink has read the shelf and waits
    // between its placeholders when the import replaces the shelf.
    runTask(library.trackers().ensureMatchIndex());
    QCoro::Task<> relinking = library.trackers().letterboxd().relinkWatchlist();
    // If the relink had already finished, the import would merely follow it and the test would
    // prove nothing about the overlap.
    ASSERT_FALSE(relinking.isReady());
    const MediaItem imported = film(QStringLiteral("local-heat"), "Heat", 949);
    seedShelf(library, {matrix, imported});
    runTask(std::move(relinking));

    // The import kept The Matrix, dropped Memento and added Heat. The relink started from the old
    // shelf and has a local film for Memento too, yet only the Matrix placeholder is swapped:
    // local-memento must not appear and Heat must stay.
    const QStringList expected{QStringLiteral("local-matrix"), QStringLiteral("local-heat")};
    EXPECT_EQ(idsOf(library.state().letterboxdWatchlist), expected);
    EXPECT_EQ(idsOf(runTask(storeFor().loadLetterboxdWatchlist())), expected);
}

TEST_F(LibraryTrackerLetterboxdTest, ReplacementsGoByPlaceholderIdOntoTheShelfAsItIsNow) {
    const MediaItem matrix = shellOf("The Matrix", 603);
    const MediaItem memento = shellOf("Memento", 77);
    const MediaItem localMatrix = film(QStringLiteral("local-matrix"), "The Matrix", 603);
    // Each pair is the id of a placeholder and the local item to put in its place.
    const std::vector<std::pair<QString, MediaItem>> replacements{
        {matrix.id, localMatrix}, {memento.id, film(QStringLiteral("local-memento"), "Memento", 77)}};
    struct Case {
        const char *name;
        std::vector<MediaItem> current;
        QStringList expected;
    };
    const MediaItem heat = film(QStringLiteral("local-heat"), "Heat", 949);
    // In the "title held" case local-matrix is already on the shelf, so swapping the placeholder
    // would list it twice; the placeholder stays under its own id instead. The empty shelf shows
    // that replacements are not appended when their placeholder is gone.
    const Case cases[] = {
        {"unchanged shelf",
         {matrix, memento},
         {QStringLiteral("local-matrix"), QStringLiteral("local-memento")}},
        // An import replaced the shelf: what it dropped does not come back.
        {"imported shelf", {heat, matrix}, {QStringLiteral("local-heat"), QStringLiteral("local-matrix")}},
        // A title the shelf holds already is not taken twice.
        {"title held", {localMatrix, matrix}, {QStringLiteral("local-matrix"), matrix.id}},
        {"empty shelf", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(LibraryTrackerLetterboxd::applyReplacements(c.current, replacements)), c.expected);
    }
}

TEST_F(LibraryTrackerLetterboxdTest, ATapOpensTheLocalTitleASeriesToo) {
    LibraryProvider &library = makeLibrary();
    const MediaItem shell = shellOf("The Matrix", 603);
    const MediaItem ordinary = film(QStringLiteral("local-other"), "Other", 5);
    LibraryTrackerLetterboxd &part = library.trackers().letterboxd();
    // With nothing in the catalog a placeholder has no title to open, while an ordinary item
    // resolves to itself without being in the catalog.
    EXPECT_FALSE(part.resolveTap(shell));
    EXPECT_EQ(part.resolveTap(ordinary)->id, QStringLiteral("local-other"));

    // The match is a series although the placeholder stands for a film; a tap accepts it all the
    // same.
    library.catalog = makeSharedList<MediaItem>(
        {film(QStringLiteral("local-matrix"), "The Matrix", 603, MediaKind::series)});
    EXPECT_EQ(part.resolveTap(shell)->id, QStringLiteral("local-matrix"));
    EXPECT_EQ(library.trackers().simkl().resolveWatchingTap(shell)->id, QStringLiteral("local-matrix"));
}

TEST_F(LibraryTrackerLetterboxdTest, ThePostRevealWorkRelinksTheShelf) {
    LibraryProvider &library = makeLibrary();
    seedShelf(library, {shellOf("The Matrix", 603)});
    library.catalog = makeSharedList<MediaItem>({film(QStringLiteral("local-matrix"), "The Matrix", 603)});
    // At normal priority: a video playing does not hold it back.
    library.playbackActive = true;
    emit library.postRevealWorkStarted(QStringLiteral("test"));
    // The relink runs from the background queue, so the manual clock has to be moved on at each
    // poll until the shelf changes.
    ASSERT_TRUE(runUntil([&] {
        clock.advanceMs(BackgroundActionQueue::kColdStartLowGapMs);
        return idsOf(library.state().letterboxdWatchlist) == QStringList{QStringLiteral("local-matrix")};
    }));
    EXPECT_EQ(idsOf(runTask(storeFor().loadLetterboxdWatchlist())),
              QStringList{QStringLiteral("local-matrix")});
}

} // namespace
