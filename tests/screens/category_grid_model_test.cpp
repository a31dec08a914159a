/*
 * Exercises CategoryGridModel against a seeded library: how many titles it asks for, when it asks
 * for more, which of two overlapping loads wins, and what it shows when a load fails or finds
 * nothing. The fixture wraps the library's own source in one that writes down each limit and can
 * hold an answer at a gate. The list of limits and the queue of gates belong to the fixture, so a
 * test can count loads and hold one back while it changes the library. A gate has to be queued
 * before the load it should hold.
 */
#include "app/kivo_router.h"
#include "app/route_extra_codec.h"
#include "compat/signal_latch.h"
#include "core/errors.h"
#include "l10n/texts.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_browse.h"
#include "providers/library_fixture.h"
#include "screens/catalog/category_grid_model.h"

#include <QPointer>
#include <deque>

using namespace kivo;
using namespace kivo::test;

namespace {

// The library's own answers, with every query's limit written down; while
// `holdNext` is set, the next query waits for its gate.
class RecordingSource final : public CategoryGridSource {
public:
    RecordingSource(LibraryProvider &library, std::vector<int> &limits,
                    std::deque<std::shared_ptr<SignalLatch>> &gates)
        : m_inner(libraryCategoryGridSource(library)), m_limits(limits), m_gates(gates) {}

    QCoro::Task<> loadBrowsePrefs() override { return m_inner->loadBrowsePrefs(); }
    QCoro::Task<> ensureAvailable(IptvCategory category) override {
        // The throw sits inside a coroutine, so the caller meets it on awaiting the task, and the
        // inner source is not asked. Queries stay usable after it.
        if (failEnsure)
            throw UserFacingError(*failEnsure);
        co_await m_inner->ensureAvailable(std::move(category));
    }
    QCoro::Task<std::vector<MediaItem>> query(CatalogBrowsePrefs prefs, QString group, int limit, bool series,
                                              std::optional<QSet<QString>> sourceKeys) override {
        // Written before the first wait, so the size of `limits` shows that a query has been asked
        // even while its answer is held back.
        m_limits.push_back(limit);
        // Read before waiting, so a held query answers what the library held when it was asked.
        std::vector<MediaItem> answer =
            co_await m_inner->query(std::move(prefs), std::move(group), limit, series, std::move(sourceKeys));
        // The gate leaves the queue before the wait, so a later query takes the next gate or, with
        // an empty queue, is not held. The local shared_ptr keeps the latch alive across the wait.
        if (!m_gates.empty()) {
            const std::shared_ptr<SignalLatch> gate = m_gates.front();
            m_gates.pop_front();
            co_await gate->wait();
        }
        co_return answer;
    }
    CatalogBrowsePrefs browsePrefs() const override { return m_inner->browsePrefs(); }
    std::int64_t browseStamp() const override { return m_inner->browseStamp(); }
    int vodRevision() const override { return m_inner->vodRevision(); }

    // Making the category available fails with this text.
    std::optional<QString> failEnsure;

private:
    std::unique_ptr<CategoryGridSource> m_inner;
    std::vector<int> &m_limits;
    std::deque<std::shared_ptr<SignalLatch>> &m_gates;
};

class CategoryGridModelTest : public LibraryFixture {
protected:
    LibraryProvider &gridLibrary(int titles, const QString &group = QStringLiteral("Drama")) {
        LibraryProvider &library = makeLibrary();
        library.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("a"))}));
        library.sources().setSourcesKnown(true);
        library.vod().mergeIntoCache(films(titles, group));
        return library;
    }
    // Ids rise while titles fall: with n = 60 the first film is F000, "Title 060", and the last is
    // F059, "Title 001". Title order is thus the reverse of the order of creation, and a change of
    // sort shows in row 0. Another prefix gives ids that cannot clash with the F ones, so a merge
    // brings in a new film.
    static std::vector<MediaItem> films(int n, const QString &group,
                                        const QString &prefix = QStringLiteral("F")) {
        std::vector<MediaItem> out;
        for (int i = 0; i < n; ++i) {
            MediaItem m =
                item(QStringLiteral("%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("a"));
            m.title = QStringLiteral("Title %1").arg(n - i, 3, 10, QLatin1Char('0'));
            m.group = group;
            out.push_back(m);
        }
        return out;
    }
    // The id ends in the group name, so "Drama" gives catalog-group:vod:Drama, the id the
    // favourites test looks for. The prefix is the same for the series kind; `kind` alone tells
    // the two apart.
    static QVariant argsFor(const QString &group, IptvCategoryKind kind = IptvCategoryKind::vod) {
        IptvCategory category;
        category.id = QStringLiteral("catalog-group:vod:") + group;
        category.name = group;
        category.kind = kind;
        return KivoRouteExtraCodec::toVariant(
            CatalogCategoryArgs{category, QStringList{QStringLiteral("a")}});
    }
    // The library goes in last, once source, texts and arguments are there, so the first load
    // already runs through the recording source and its limit is the first entry in `limits`.
    void open(LibraryProvider &library, const QString &group = QStringLiteral("Drama")) {
        model.setSource(std::make_unique<RecordingSource>(library, limits, gates));
        model.setTextsObject(&texts);
        model.setArgs(argsFor(group));
        model.setLibraryObject(&library);
    }
    // The count by itself can be true too early: with sixty titles it is 60 both before and after
    // the second load. The two flags make the wait cover the load as well.
    bool settled(int titles) {
        return runUntil(
            [&] { return !model.loading() && !model.loadingMore() && model.titleCount() == titles; });
    }
    bool trailingShown() {
        const int rows = model.rowCount();
        return rows > 0 && model.data(model.index(rows - 1), CategoryGridModel::TrailingRole).toBool();
    }

    Texts texts;
    CategoryGridModel model;
    std::vector<int> limits;
    std::deque<std::shared_ptr<SignalLatch>> gates;
};

// The pairs sit on both sides of each step: 619.9 still gives 3 columns and 620 gives 4, and
// likewise at 820, 1000, 1200 and 1400.
TEST_F(CategoryGridModelTest, ColumnsFollowTheContentWidth) {
    const std::vector<std::pair<double, int>> table{{0, 3},    {619.9, 3},  {620, 4},  {819.9, 4},
                                                    {820, 5},  {999.9, 5},  {1000, 6}, {1199.9, 6},
                                                    {1200, 7}, {1399.9, 7}, {1400, 8}, {2560, 8}};
    for (const auto &[width, columns] : table)
        EXPECT_EQ(CategoryGridModel::columnsFor(width), columns) << width;
}

// A full page is taken as a sign that more may follow. Sixty titles fill the limit of 60, so there
// are 61 rows, the last being the trailing cell, though the library has nothing further. The next
// load asks for 120, gets 60, and that short answer ends the growth.
TEST_F(CategoryGridModelTest, SixtyTitlesShowTheTrailingCellAndTheEndAsksForOneHundredTwenty) {
    LibraryProvider &library = gridLibrary(60);
    EXPECT_TRUE(model.loading());
    open(library);
    EXPECT_EQ(model.body(), u"loading");
    EXPECT_EQ(model.bodyText(), u"Loading…");
    ASSERT_TRUE(settled(60));
    EXPECT_EQ(limits, std::vector<int>{60});
    EXPECT_TRUE(model.hasMore());
    EXPECT_EQ(model.rowCount(), 61);
    EXPECT_TRUE(trailingShown());
    EXPECT_EQ(model.body(), u"grid");

    // Far from the end nothing is asked; within 800 px of it the limit grows.
    model.onScroll(100, 2000);
    EXPECT_EQ(model.loadsStarted(), 1);
    // 2000 - 1201 leaves 799, just inside the 800; the earlier call left 1900.
    model.onScroll(1201, 2000);
    EXPECT_EQ(model.loadsStarted(), 2);
    ASSERT_TRUE(settled(60));
    EXPECT_EQ(limits, (std::vector<int>{60, 120}));
    EXPECT_EQ(model.limit(), 120);
    EXPECT_FALSE(model.hasMore());
    EXPECT_EQ(model.rowCount(), 60);
    EXPECT_FALSE(trailingShown());
    // Nothing more to ask for.
    model.onScroll(2000, 2000);
    EXPECT_FALSE(model.loadingMore());
    EXPECT_EQ(model.loadsStarted(), 2);
}

// One title short of the limit is enough to know the end was reached. A direct loadMore has to
// respect that too, so the check cannot live in onScroll alone.
TEST_F(CategoryGridModelTest, FiftyNineTitlesNeverLoadMore) {
    LibraryProvider &library = gridLibrary(59);
    open(library);
    ASSERT_TRUE(settled(59));
    EXPECT_FALSE(model.hasMore());
    EXPECT_EQ(model.rowCount(), 59);
    EXPECT_FALSE(trailingShown());
    model.onScroll(5000, 2000);
    model.loadMore();
    EXPECT_FALSE(model.loadingMore());
    EXPECT_EQ(model.limit(), 60);
    EXPECT_EQ(limits, std::vector<int>{60});
}

// Two kinds of change are told apart. New titles keep the reader's place, so the reload uses the
// current limit of 180; a new order makes that place meaningless, so the limit falls back to 60.
TEST_F(CategoryGridModelTest, ASortChangeRestartsAtSixtyAndALibraryChangeReloadsAtTheCurrentLimit) {
    LibraryProvider &library = gridLibrary(200);
    open(library);
    ASSERT_TRUE(settled(60));
    model.loadMore();
    ASSERT_TRUE(settled(120));
    model.loadMore();
    ASSERT_TRUE(settled(180));
    EXPECT_EQ(limits, (std::vector<int>{60, 120, 180}));

    // New titles in the library: the same limit, the newcomer in place.
    library.vod().mergeIntoCache(films(1, QStringLiteral("Drama"), QStringLiteral("A")));
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return limits.size() == 4 && !model.loadingMore() && !model.loading(); }));
    EXPECT_EQ(limits.back(), 180);
    EXPECT_EQ(model.limit(), 180);
    EXPECT_EQ(model.titleCount(), 180);
    EXPECT_TRUE(model.hasMore());

    // Another order of the titles starts again from the first page.
    CatalogBrowsePrefs prefs = library.vod().browse().catalogBrowsePrefs();
    prefs.sort = CatalogBrowseSort::titleAsc;
    runTask(library.vod().browse().setCatalogBrowsePrefs(prefs));
    ASSERT_TRUE(runUntil([&] { return limits.size() == 5 && !model.loading(); }));
    ASSERT_TRUE(settled(60));
    EXPECT_EQ(limits.back(), 60);
    EXPECT_EQ(model.limit(), 60);
    // Title order: "Title 001" is the last film added first.
    EXPECT_EQ(model.data(model.index(0), CategoryGridModel::TitleRole).toString(), u"Title 001");
    EXPECT_TRUE(trailingShown());
}

// The sort goes through the library's browse preferences both ways: sortValue agrees with them and
// chooseSort changes them by name. The change restarts the limits: 60, 120, then 60.
TEST_F(CategoryGridModelTest, TheBrowseBarsSortIsTheLibrarysAndStartsAgainFromTheFirstPage) {
    LibraryProvider &library = gridLibrary(200);
    open(library);
    ASSERT_TRUE(settled(60));
    model.loadMore();
    ASSERT_TRUE(settled(120));
    EXPECT_EQ(model.sortValue(), CatalogBrowseSortX::name(library.vod().browse().catalogBrowsePrefs().sort));
    EXPECT_FALSE(model.sortOptions().isEmpty());

    model.chooseSort(CatalogBrowseSortX::name(CatalogBrowseSort::titleAsc));
    ASSERT_TRUE(runUntil([&] { return limits.size() == 3 && !model.loading(); }));
    ASSERT_TRUE(settled(60));
    EXPECT_EQ(limits.back(), 60);
    EXPECT_EQ(library.vod().browse().catalogBrowsePrefs().sort, CatalogBrowseSort::titleAsc);
    EXPECT_EQ(model.sortValue(), CatalogBrowseSortX::name(CatalogBrowseSort::titleAsc));
    EXPECT_EQ(model.data(model.index(0), CategoryGridModel::TitleRole).toString(), u"Title 001");
}

// While loadMore is under way, a new order and a merged film both arrive, and neither may start a
// query. Once the gate opens, one reload at 60 covers them both, which gives the expected 60, 120,
// 60.
TEST_F(CategoryGridModelTest, AnOrderChangeDuringAGrowingLoadRestartsFromTheFirstPageAfterIt) {
    LibraryProvider &library = gridLibrary(100);
    open(library);
    ASSERT_TRUE(settled(60));

    // The growing load waits; changes meanwhile start no load of their own.
    auto older = std::make_shared<SignalLatch>();
    gates.push_back(older);
    model.loadMore();
    ASSERT_TRUE(runUntil([&] { return limits.size() == 2; }));
    CatalogBrowsePrefs prefs = library.vod().browse().catalogBrowsePrefs();
    prefs.sort = CatalogBrowseSort::titleAsc;
    runTask(library.vod().browse().setCatalogBrowsePrefs(prefs));
    library.vod().mergeIntoCache(films(1, QStringLiteral("Drama"), QStringLiteral("A")));
    library.notifyListeners();
    // The growing load holds the flag, so the order change waits for it...
    older->open();
    // ...then the reload of the new order runs from the first page.
    ASSERT_TRUE(runUntil([&] { return limits.size() == 3 && !model.loading() && !model.loadingMore(); }));
    EXPECT_EQ(limits, (std::vector<int>{60, 120, 60}));
    ASSERT_TRUE(settled(60));
    EXPECT_EQ(model.data(model.index(0), CategoryGridModel::TitleRole).toString(), u"Title 001");
}

// Unlike a growing load, a reload at the current limit does not make later changes wait, so two
// queries overlap here. The older one takes the gate and the newer one finds the queue empty, so
// the answers come back in reverse order.
TEST_F(CategoryGridModelTest, AnOlderLoadThatEndsLastDoesNotReplaceTheNewerTitles) {
    LibraryProvider &library = gridLibrary(100);
    open(library);
    ASSERT_TRUE(settled(60));

    // Two library changes, each reloading at the current limit: the first
    // one's answer is held until after the second has shown its titles.
    auto older = std::make_shared<SignalLatch>();
    gates.push_back(older);
    library.vod().mergeIntoCache(films(1, QStringLiteral("Drama"), QStringLiteral("A")));
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return limits.size() == 2; }));
    CatalogBrowsePrefs prefs = library.vod().browse().catalogBrowsePrefs();
    prefs.sort = CatalogBrowseSort::titleAsc;
    runTask(library.vod().browse().setCatalogBrowsePrefs(prefs));
    ASSERT_TRUE(runUntil([&] { return limits.size() == 3 && !model.loading(); }));
    const QString newerFirst = model.data(model.index(0), CategoryGridModel::TitleRole).toString();
    EXPECT_EQ(newerFirst, u"Title 001");
    // Titles that stay the same give nothing to wait for, so the counter of dropped answers marks
    // the moment when the late one has been dealt with.
    older->open();
    // The held answer arrives and is dropped: the titles stay those of the newer load.
    ASSERT_TRUE(runUntil([&] { return model.answersDropped() == 1; }));
    EXPECT_EQ(model.data(model.index(0), CategoryGridModel::TitleRole).toString(), newerFirst);
    EXPECT_EQ(model.titleCount(), 60);
}

// The three films are all in Drama and the grid asks for "Empty group", so each case ends with no
// rows and the text depends on the preferences: either filter on its own is enough for the filter
// wording.
TEST_F(CategoryGridModelTest, TheBodyTextsFollowTheLoadAndThePreferences) {
    const struct {
        const char *name;
        bool hideWatched;
        std::set<QString> include;
        QString want;
    } cases[] = {
        {"hide watched", true, {}, "No titles match these filters."},
        {"genre filter", false, {"Drama"}, "No titles match these filters."},
        {"no filters", false, {}, "No titles in this category"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LibraryProvider &library = gridLibrary(3);
        CategoryGridModel grid;
        grid.setTextsObject(&texts);
        CatalogBrowsePrefs prefs;
        prefs.hideWatched = c.hideWatched;
        prefs.includeGenres = c.include;
        runTask(library.vod().browse().setCatalogBrowsePrefs(prefs));
        grid.setArgs(argsFor(QStringLiteral("Empty group")));
        grid.setLibraryObject(&library);
        ASSERT_TRUE(runUntil([&] { return !grid.loading(); }));
        EXPECT_EQ(grid.body(), u"empty");
        EXPECT_EQ(grid.bodyText(), c.want);
        EXPECT_EQ(grid.rowCount(), 0);
    }
}

// The series shares the group with two films, yet the film grid settles at 2 and the series grid
// at 1, so the kind of the category picks the items. Both grids use one router, whose top page
// goes from /title to /series.
TEST_F(CategoryGridModelTest, ACellOpensItsTitleOrSeriesAndTheTitleIsTheCleanCategoryName) {
    LibraryProvider &library = gridLibrary(2);
    MediaItem show = item(QStringLiteral("s1"), QStringLiteral("a"), MediaKind::series);
    show.title = QStringLiteral("A Show");
    show.group = QStringLiteral("Drama");
    library.vod().mergeIntoCache({show});
    KivoRouter router{RouterOptions{}};
    model.setRouterObject(&router);
    open(library);
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(model.title(), u"Drama");
    model.open(0);
    ASSERT_TRUE(router.topPage());
    EXPECT_EQ(router.topPage()->path, u"/title");
    EXPECT_EQ(std::get_if<MediaItem>(&router.topPage()->extra)->id, model.items().front().id);

    CategoryGridModel series;
    series.setRouterObject(&router);
    series.setArgs(argsFor(QStringLiteral("Drama"), IptvCategoryKind::series));
    series.setLibraryObject(&library);
    ASSERT_TRUE(runUntil([&] { return !series.loading() && series.titleCount() == 1; }));
    series.open(0);
    EXPECT_EQ(router.topPage()->path, u"/series");
    EXPECT_EQ(std::get_if<MediaItem>(&router.topPage()->extra)->id, u"s1");
}

// A failed fetch is kept in error() but does not stop the query, so titles already in the library
// still show. With 0 titles the body becomes "error" and carries the text; with 5 it stays "grid"
// and bodyText is empty.
TEST_F(CategoryGridModelTest, AFailureToFetchTheCategoryShowsItsTextOnlyWhenNoTitlesCome) {
    for (const int titles : {0, 5}) {
        SCOPED_TRACE(titles);
        LibraryProvider &library = gridLibrary(titles);
        CategoryGridModel grid;
        auto source = std::make_unique<RecordingSource>(library, limits, gates);
        source->failEnsure = QStringLiteral("Catalogue unreachable (browse, HTTP 503)");
        grid.setSource(std::move(source));
        grid.setTextsObject(&texts);
        grid.setArgs(argsFor(QStringLiteral("Drama")));
        grid.setLibraryObject(&library);
        ASSERT_TRUE(runUntil([&] { return !grid.loading(); }));
        // The query still ran.
        EXPECT_EQ(grid.titleCount(), titles);
        EXPECT_EQ(grid.error(), u"Catalogue unreachable (browse, HTTP 503)");
        EXPECT_EQ(grid.body(), titles == 0 ? u"error" : u"grid");
        EXPECT_EQ(grid.bodyText(), titles == 0 ? u"Catalogue unreachable (browse, HTTP 503)" : u"");
    }
}

TEST_F(CategoryGridModelTest, LandscapeCoversTakeTheBackdropAndTheWideCell) {
    LibraryProvider &library = makeLibrary();
    library.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("a"))}));
    library.sources().setSourcesKnown(true);
    std::vector<MediaItem> painted = films(1, QStringLiteral("Drama"));
    painted[0].posterUrl = QStringLiteral("https://img.test/poster.jpg");
    painted[0].backdropUrl = QStringLiteral("https://img.test/backdrop.jpg");
    library.vod().mergeIntoCache(painted);
    open(library);
    ASSERT_TRUE(settled(1));
    EXPECT_TRUE(model.portrait());
    EXPECT_DOUBLE_EQ(model.cellAspect(), 0.55);
    EXPECT_EQ(model.artDecodeWidth(), 240);
    EXPECT_EQ(model.data(model.index(0), CategoryGridModel::ArtUrlRole).toString(),
              u"https://img.test/poster.jpg");
    // A copy with one field changed keeps the other display settings as they were. The test sends
    // no notification of its own, so the model has to follow the settings value.
    DisplaySettings display = library.displaySettings().value();
    display.moviesCoverOrientation = MoviesCoverOrientation::horizontal;
    library.displaySettings().setValue(display);
    ASSERT_TRUE(runUntil([&] {
        return model.data(model.index(0), CategoryGridModel::ArtUrlRole).toString() ==
               u"https://img.test/backdrop.jpg";
    }));
    EXPECT_FALSE(model.portrait());
    EXPECT_DOUBLE_EQ(model.cellAspect(), 1.35);
}

// toggleFavorite takes effect later, hence the waits. The library stores the category's id, not
// its name.
TEST_F(CategoryGridModelTest, TheStarTogglesTheCategoryAsAFavourite) {
    LibraryProvider &library = gridLibrary(1);
    open(library);
    EXPECT_FALSE(model.favorite());
    model.toggleFavorite();
    ASSERT_TRUE(runUntil([&] { return model.favorite(); }));
    EXPECT_EQ(library.favoriteCategoryIds, QStringList{QStringLiteral("catalog-group:vod:Drama")});
    model.toggleFavorite();
    ASSERT_TRUE(runUntil([&] { return !model.favorite(); }));
}

} // namespace
