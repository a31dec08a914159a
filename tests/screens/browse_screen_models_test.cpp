/*
 * Tests the models behind the genre, playlist and collection screens against a fixture library,
 * without drawing any screen. Library data is written straight into the catalogue and state or
 * created through the models, then read back as rows and chips held in variant maps. Changes reach
 * a model through library notifications that may be handled later, so tests poll until the rows
 * match. Opening or playing something shows up as a page on the router, whose path and attached
 * item are checked.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "models/library_collection.h"
#include "models/media_details.h"
#include "providers/library/history/library_history.h"
#include "providers/library/history/library_user_lists.h"
#include "providers/library/library_state.h"
#include "providers/library_fixture.h"
#include "screens/browse/collections_screen_model.h"
#include "screens/browse/genre_browse_model.h"
#include "screens/browse/playlists_screen_model.h"
#include "support/run_task.h"

using namespace kivo;
using namespace kivo::test;

namespace {

class BrowseScreenModelsTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
    }
    // The defaults give an unwatched film without genres, so a test names only what matters to it.
    static MediaItem film(const QString &id, QStringList genres = {}, double progress = 0,
                          MediaKind kind = MediaKind::vod) {
        MediaItem m = item(id, QStringLiteral("s1"), kind);
        m.genres = std::move(genres);
        m.progress = progress;
        return m;
    }
    static QStringList idsOf(const std::vector<const MediaItem *> &rows) {
        QStringList out;
        for (const MediaItem *row : rows)
            out << row->id;
        return out;
    }
    // Collects the labels shown to the user. That is why "All" appears in the expected lists
    // although it is selected with an empty genre.
    static QStringList valuesOf(const QVariantList &chips) {
        QStringList out;
        for (const QVariant &chip : chips)
            out << chip.toMap().value("label").toString();
        return out;
    }

    // The models get pointers to these members. They are locals of the test bodies, so they are
    // gone before the fixture is.
    Texts texts;
    KivoRouter router{RouterOptions{}};
};

} // namespace

TEST_F(BrowseScreenModelsTest, GenresComeFromTitlesAndCachedDetailsAndTheFilterIsCached) {
    LibraryProvider &library = makeLibrary();
    MediaItem enriched = film("enriched");
    // Has no genre of its own, so "Drama" can only come from the cached details found under this
    // id.
    enriched.detailsId = QStringLiteral("tmdb:1");
    MediaDetails details;
    details.genres = {QStringLiteral("Drama")};
    library.state().detailsCache.append({QStringLiteral("tmdb:1"), details});
    MediaItem byId = film("by-id");
    MediaDetails idDetails;
    idDetails.genres = {QStringLiteral("Drama")};
    // The next film has no details id, so its details are cached under the item's own id and must
    // be found that way.
    library.state().detailsCache.append({QStringLiteral("by-id"), idDetails});
    // A live channel and a catch-up item both carry "Drama", yet neither may appear in the rows.
    MediaItem channel = film("channel", {QStringLiteral("Drama")}, 0, MediaKind::live);
    MediaItem archive = film("archive", {QStringLiteral("Drama")}, 0, MediaKind::catchup);
    // The last two films sit on either side of the watched limit: with watched titles hidden, 0.9
    // disappears and 0.89 stays.
    library.catalog = makeSharedList<MediaItem>(
        {film("action", {QStringLiteral("Action")}), enriched, byId, channel, archive,
         film("seen", {QStringLiteral("Drama")}, 0.9), film("almost", {QStringLiteral("Drama")}, 0.89)});
    GenreBrowseModel model;
    model.setTextsObject(&texts);
    model.setRouterObject(&router);
    model.setLibraryObject(&library);

    EXPECT_EQ(valuesOf(model.chips()), (QStringList{"All", "Action", "Drama"}));
    EXPECT_EQ(idsOf(model.rows()), (QStringList{"action", "enriched", "by-id", "seen", "almost"}));
    model.setGenre(QStringLiteral("Drama"));
    EXPECT_EQ(idsOf(model.rows()), (QStringList{"enriched", "by-id", "seen", "almost"}));
    model.setHideWatched(true);
    EXPECT_EQ(idsOf(model.rows()), (QStringList{"enriched", "by-id", "almost"}));
    // Hide watched applies to "All" too.
    model.setGenre(QString());
    EXPECT_EQ(idsOf(model.rows()), (QStringList{"action", "enriched", "by-id", "almost"}));

    // A notification that changes none of the inputs keeps the result.
    const int runs = model.filterRuns();
    library.notifyListeners();
    ASSERT_TRUE(runUntil([] { return true; }));
    EXPECT_EQ(model.filterRuns(), runs);
    library.catalog = makeSharedList<MediaItem>({film("new", {QStringLiteral("Comedy")})});
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return idsOf(model.rows()) == QStringList{"new"}; }));
    // The wait may have read rows() several times, yet only one more run is counted, so reading
    // does not filter again.
    EXPECT_EQ(model.filterRuns(), runs + 1);
    // "Drama" stays although no title has it any more: the details cache was not cleared, and its
    // genres feed the chips too.
    EXPECT_EQ(valuesOf(model.chips()), (QStringList{"All", "Comedy", "Drama"}));

    model.open(0);
    ASSERT_TRUE(router.topPage());
    EXPECT_EQ(router.topPage()->path, u"/title");
}

TEST_F(BrowseScreenModelsTest, AnEmptyLibraryHasOnlyTheAllChipAndNoRows) {
    LibraryProvider &library = makeLibrary();
    GenreBrowseModel model;
    model.setTextsObject(&texts);
    // No router is set here; chips and rows can be read without one.
    model.setLibraryObject(&library);
    EXPECT_EQ(valuesOf(model.chips()), QStringList{"All"});
    EXPECT_TRUE(model.empty());
}

TEST_F(BrowseScreenModelsTest, PlaylistsCreateTrimmedNamesNewestFirstAndPlayTheFirstResolvableItem) {
    LibraryProvider &library = makeLibrary();
    library.catalog = makeSharedList<MediaItem>({film("f1"), film("f2")});
    PlaylistsScreenModel model;
    model.setTextsObject(&texts);
    model.setRouterObject(&router);
    model.setLibraryObject(&library);
    EXPECT_TRUE(model.empty());

    // Empty, spaces, and tab with newline all count as blank, and none of them creates a playlist.
    for (const char *blank : {"", "   ", "\t\n"})
        runTask(model.createNamed(QString::fromUtf8(blank)));
    EXPECT_TRUE(library.history().lists().playlists().empty());

    runTask(model.createNamed(QStringLiteral("  Road trip ")));
    runTask(model.createNamed(QStringLiteral("Evening")));
    ASSERT_TRUE(runUntil([&] { return model.rows().size() == 2; }));
    EXPECT_EQ(model.rows().at(0).toMap().value("name").toString(), u"Evening");
    EXPECT_EQ(model.rows().at(1).toMap().value("name").toString(), u"Road trip");
    EXPECT_EQ(model.rows().at(1).toMap().value("subtitle").toString(), u"0 items");

    // No resolvable item: nothing plays.
    const QString roadTrip = model.rows().at(1).toMap().value("id").toString();
    // The id "gone" is not in the catalogue but still counts towards the subtitle, so the row says
    // "1 items" while nothing can be played.
    runTask(library.history().lists().addToPlaylist(roadTrip, QStringLiteral("gone")));
    ASSERT_TRUE(runUntil([&] { return model.rows().at(1).toMap().value("subtitle").toString() == u"1 items"; }));
    model.play(1);
    EXPECT_FALSE(router.topPage());
    // The playlist now holds gone, f2, f1. Playing skips the first and takes f2, although f1 comes
    // first in the catalogue, so the playlist's own order decides.
    runTask(library.history().lists().addToPlaylist(roadTrip, QStringLiteral("f2")));
    runTask(library.history().lists().addToPlaylist(roadTrip, QStringLiteral("f1")));
    ASSERT_TRUE(runUntil([&] {
        // Looks the playlist up by id, so the test does not depend on whether adding items moves
        // its row.
        for (const QVariant &r : model.rows())
            if (r.toMap().value("id").toString() == roadTrip)
                return r.toMap().value("subtitle").toString() == u"3 items";
        return false;
    }));
    // There are exactly two playlists, so if it is not in row 0 it is in row 1.
    const int row = model.rows().at(0).toMap().value("id").toString() == roadTrip ? 0 : 1;
    model.play(row);
    ASSERT_TRUE(router.topPage());
    EXPECT_EQ(router.topPage()->path, u"/player");
    EXPECT_EQ(std::get<MediaItem>(router.topPage()->extra).id, u"f2");

    model.remove(row);
    ASSERT_TRUE(runUntil([&] { return model.rows().size() == 1; }));
    EXPECT_EQ(library.history().lists().playlists().size(), 1u);
}

TEST_F(BrowseScreenModelsTest, CollectionsCountEveryIdAndListOnlyTheTitlesThatResolve) {
    LibraryProvider &library = makeLibrary();
    library.catalog = makeSharedList<MediaItem>({film("part1"), film("part2")});
    LibraryCollection saga;
    saga.id = QStringLiteral("c1");
    saga.name = QStringLiteral("The Saga");
    // The order differs from the catalogue's and one id has no title. The subtitle counts all
    // three ids, while the opened list keeps part2 and part1 in this order.
    saga.mediaItemIds = {QStringLiteral("part2"), QStringLiteral("lost"), QStringLiteral("part1")};
    LibraryCollection gone;
    gone.id = QStringLiteral("c2");
    gone.name = QStringLiteral("Gone");
    gone.mediaItemIds = {QStringLiteral("x"), QStringLiteral("y")};
    library.state().collections = {saga, gone};
    CollectionsScreenModel model;
    model.setTextsObject(&texts);
    model.setRouterObject(&router);
    model.setLibraryObject(&library);

    ASSERT_EQ(model.rows().size(), 2);
    EXPECT_EQ(model.rows().at(0).toMap().value("subtitle").toString(), u"3 titles");
    EXPECT_EQ(model.rows().at(1).toMap().value("subtitle").toString(), u"2 titles");
    // Without a modal host the list is still resolved.
    runTask(model.openCollectionTask(0));
    QStringList titles;
    for (const MediaItem &m : model.openTitles())
        titles << m.id;
    EXPECT_EQ(titles, (QStringList{"part2", "part1"}));
    // The index refers to the resolved titles and not to the stored ids: 1 means part1 here,
    // whereas the second stored id is "lost".
    model.openTitle(1);
    ASSERT_TRUE(router.topPage());
    EXPECT_EQ(router.topPage()->path, u"/title");
    EXPECT_EQ(std::get<MediaItem>(router.topPage()->extra).id, u"part1");
    // Nothing in the second collection resolves, so opening it must also clear the titles left
    // from the first.
    runTask(model.openCollectionTask(1));
    EXPECT_TRUE(model.openTitles().empty());
}
