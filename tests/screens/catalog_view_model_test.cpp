/*
 * Tests the catalogue's view model without a window: its shelves, grid, source filter and sort
 * choice, and when it rebuilds. attach() links a model to the texts, the router and a library;
 * after that the tests change the model or the library and wait for the rebuilt result. Rebuilds,
 * stored preferences and shelf samples arrive through the event loop, so a test that expects
 * nothing to happen first drains the queue. A few plain functions behind the grid's header, name
 * filter and columns are tested on their own.
 */
#include "screens/catalog/catalog_view_model.h"

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "models/catalog_category_args.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_browse.h"
#include "providers/library_fixture.h"
#include "providers/library_provider.h"
#include "services/iptv/source_selection.h"
#include "theme/adaptive_layout.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The id of a second profile, needed to show that one profile's stored filter does not appear in
// another.
const QString kOther = QStringLiteral("7a1d3c2b-0000-4000-8000-00000000beef");

class CatalogViewModelTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // The preferences are loaded before any model exists, because a model restores its source
        // filter from them.
        runTask(prefs->load());
        texts.setLanguageCode(QStringLiteral("en"));
    }
    void TearDown() override {
        // The models point at libraries without owning them, so they are destroyed before the base
        // fixture's teardown.
        models.clear();
        LibraryFixture::TearDown();
    }
    static MediaItem titled(const QString &id, const QString &group, const QString &sourceId,
                            MediaKind kind = MediaKind::vod) {
        MediaItem m = item(id, sourceId, kind);
        m.group = group;
        return m;
    }
    // A loaded library with two sources and films and series in groups.
    LibraryProvider &catalogLibrary(const QString &profileId = kProfileId) {
        LibraryProvider &lib = makeLibrary(profileId);
        lib.isLoading = false;
        lib.sources().setList(
            makeSharedList<IptvSource>({source(QStringLiteral("a")), source(QStringLiteral("b"))}));
        lib.sources().setSourcesKnown(true);
        // The tests build on this spread: two film categories, Action with two films from "a" and
        // Drama with one from "b", and a single series that only "b" has. Choosing source "a" on
        // the series tab therefore leaves nothing to show.
        lib.catalog = makeSharedList<MediaItem>({
            titled(QStringLiteral("f1"), QStringLiteral("Action"), QStringLiteral("a")),
            titled(QStringLiteral("f2"), QStringLiteral("Action"), QStringLiteral("a")),
            titled(QStringLiteral("f3"), QStringLiteral("Drama"), QStringLiteral("b")),
            titled(QStringLiteral("s1"), QStringLiteral("Anime"), QStringLiteral("b"), MediaKind::series),
        });
        return lib;
    }
    // The library is set last, when the texts and the router are already in place. The router is
    // started only if it is elsewhere, so a second model can join the same location.
    CatalogViewModel &attach(LibraryProvider &lib) {
        if (router.location() != CatalogViewModel::kLocation)
            router.start(CatalogViewModel::kLocation);
        // Held by pointer, so references returned earlier stay valid when the vector grows.
        models.push_back(std::make_unique<CatalogViewModel>());
        CatalogViewModel &model = *models.back();
        model.setTextsObject(&texts);
        model.setRouterObject(&router);
        model.setLibraryObject(&lib);
        settle();
        return model;
    }
    // Each profile's store has its own key prefix, so the same setting lies under a different key
    // for each profile.
    QString filterKey(const QString &profileId) {
        return storeFor(profileId).keyPrefix() + CatalogViewModel::kSourceFilterKey;
    }
    // Runs the event loop until calls queued before this one have run.
    static void drainQueued() {
        // A call that runs may queue another behind it. Each round waits for everything queued up
        // to then, so three rounds also cover calls queued by calls.
        for (int round = 0; round < 3; ++round) {
            bool reached = false;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
            ASSERT_TRUE(runUntil([&] { return reached; }));
        }
    }
    // Waits until the demand hydration and the restored browse preferences
    // have rebuilt the page.
    static bool startUpBuilt(LibraryProvider &lib, const CatalogViewModel &model) {
        // Both parts of the start-up have to be over, in either order. The rebuild they cause may
        // still be queued, hence the drain before a test takes its baseline.
        const bool built = runUntil([&] {
            return lib.vod().browse().catalogBrowsePrefsLoaded() &&
                   model.stateLine().contains(QStringLiteral("hydratePending=false"));
        });
        drainQueued();
        return built;
    }
    // Sections of other kinds can stand before the category shelves, so this looks for the first
    // one of kind "category". It returns an empty string if there is none.
    static QString firstCategoryShelf(const CatalogViewModel &model) {
        for (const QVariant &v : model.sections())
            if (v.toMap().value(QStringLiteral("kind")).toString() == u"category")
                return v.toMap().value(QStringLiteral("title")).toString();
        return {};
    }
    static QStringList sectionKeys(const CatalogViewModel &model) {
        QStringList out;
        for (const QVariant &v : model.sections())
            out.append(v.toMap().value(QStringLiteral("key")).toString());
        return out;
    }

    Texts texts;
    KivoRouter router{RouterOptions{}};
    // Declared after the router and the texts, so it is destroyed before them even without the
    // explicit clear().
    std::vector<std::unique_ptr<CatalogViewModel>> models;
};

} // namespace

TEST(CatalogCategoryHeader, CountsCategoriesAndFavorites) {
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    // With no categories the header is the bare word; without favourites it is a count; with
    // favourites their number comes first and the total after the dot.
    struct Case {
        int count, favorites;
        const char *text;
    };
    for (const Case &c :
         {Case{0, 0, "Categories"}, Case{12, 0, "12 categories"}, Case{12, 3, "3 favorites · 12"}})
        EXPECT_EQ(catalogCategoryHeader(t, c.count, c.favorites), QString::fromUtf8(c.text));
}

TEST(CatalogCategoryFilter, MatchesCleanedOrRawNamesInAnyCase) {
    QList<IptvCategory> cats;
    for (const char *name : {"DE | Drama Series", "Action", "drama", "Comedy"})
        cats.push_back(IptvCategory{QString::fromUtf8(name), QString::fromUtf8(name), IptvCategoryKind::vod,
                                    std::nullopt, std::nullopt, false});
    QStringList names;
    // The needle is trimmed and compared without case, so "  DRAMA " finds both "DE | Drama
    // Series" and "drama". The result keeps the input order and the raw names.
    for (const IptvCategory &c : filterCatalogCategories(cats, QStringLiteral("  DRAMA ")))
        names.append(c.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("DE | Drama Series"), QStringLiteral("drama")}));
    // A filter of blanks counts as no filter, so all four categories stay.
    EXPECT_EQ(filterCatalogCategories(cats, QStringLiteral("  ")).size(), 4);
}

TEST(CatalogGridColumns, TvLayoutTakesFiveFourOrThreeByContentWidth) {
    // The desktop layout of the tests keeps the 209 wide rail beside the content.
    struct Case {
        // The full window width. Less the 209 of the rail, 1809 leaves 1600 for five columns and
        // 1409 leaves 1200 for four; one pixel less drops a column in both cases.
        double width;
        int columns;
    };
    for (const Case &c : {Case{1809, 5}, Case{1808, 4}, Case{1409, 4}, Case{1408, 3}, Case{900, 3}})
        EXPECT_EQ(catalogGridColumns(c.width, 1080, true), c.columns) << c.width;
    // Outside the TV layout the grid has no limits of its own and uses the live categories' column
    // count for the same size.
    EXPECT_EQ(catalogGridColumns(1280, 720, false),
              AdaptiveLayout::liveCategoryColumns(LayoutContext::of(QSizeF(1280, 720))));
}

TEST_F(CatalogViewModelTest, ShelvesShowOnePerCategoryAndTitleAndCategoryTapsRoute) {
    LibraryProvider &lib = catalogLibrary();
    CatalogViewModel &model = attach(lib);
    ASSERT_TRUE(runUntil([&] { return model.body() == u"content"; }));
    // A shelf's key is "shelf-", the tab's kind and the category id, and tap() finds a shelf by
    // that key.
    EXPECT_TRUE(sectionKeys(model).contains(QStringLiteral("shelf-vod-catalog-group:vod:Action")));
    EXPECT_TRUE(sectionKeys(model).contains(QStringLiteral("shelf-vod-catalog-group:vod:Drama")));
    EXPECT_TRUE(model.sourceChipShown());
    EXPECT_EQ(model.sourceLabel(), u"All sources");
    // Two, because only the film groups count on this tab; the series group Anime is left out.
    EXPECT_TRUE(model.stateLine().startsWith(QStringLiteral("content cats=2")));
    // The journal: the demand hydration once, and each distinct state line once.
    EXPECT_EQ(linesContaining(QStringLiteral("catalog demand hydrate queued pending=")), 1);
    // The same state reached again by a further rebuild must not be written a second time.
    EXPECT_EQ(linesContaining(QStringLiteral("catalog ui ") + model.stateLine()), 1);

    // The Action shelf holds its two films; a tap opens the title page.
    const QString action = QStringLiteral("shelf-vod-catalog-group:vod:Action");
    // A shelf can appear before its films have been sampled, so the wait is for the two items and
    // not just for the section.
    ASSERT_TRUE(runUntil([&] {
        for (const QVariant &v : model.sections())
            if (v.toMap().value(QStringLiteral("key")) == action)
                return v.toMap().value(QStringLiteral("items")).toList().size() == 2;
        return false;
    }));
    model.tap(action, 0);
    EXPECT_EQ(router.location(), u"/title");
    ASSERT_TRUE(router.topPage());
    ASSERT_TRUE(std::holds_alternative<MediaItem>(router.topPage()->extra));
    // Either of the two films may come first in the sample, so only the letter shared by f1 and f2
    // is checked.
    EXPECT_EQ(std::get<MediaItem>(router.topPage()->extra).id.left(1), u"f");

    // Back to the catalogue first, so the category is opened from there and not on top of the
    // title page.
    router.pop();
    model.openCategory(QStringLiteral("catalog-group:vod:Drama"));
    EXPECT_EQ(router.location(), u"/catalog/category");
    ASSERT_TRUE(std::holds_alternative<CatalogCategoryArgs>(router.topPage()->extra));
    const auto &args = std::get<CatalogCategoryArgs>(router.topPage()->extra);
    EXPECT_EQ(args.category.name, u"Drama");
    // No source was chosen, and that travels as an absent value, not as an empty list.
    EXPECT_FALSE(args.sourceKeys.has_value());
}

TEST_F(CatalogViewModelTest, TabAndSourceChangesClearTheSamplesAndMarks) {
    LibraryProvider &lib = catalogLibrary();
    CatalogViewModel &model = attach(lib);
    // Some samples must exist first; without them the check for an empty cache would pass for no
    // reason.
    ASSERT_TRUE(runUntil([&] { return !model.sampler().cacheKeys().isEmpty(); }));
    model.setTab(1);
    // Read straight after the change without running the event loop, so the cache has to be
    // emptied within setTab() itself. The same holds for applySourceSelection() below.
    EXPECT_TRUE(model.sampler().cacheKeys().isEmpty());
    ASSERT_TRUE(runUntil([&] {
        return sectionKeys(model).contains(QStringLiteral("shelf-series-catalog-group:series:Anime"));
    }));
    EXPECT_FALSE(model.sampler().cacheKeys().isEmpty());
    model.applySourceSelection({QStringLiteral("a")});
    EXPECT_TRUE(model.sampler().cacheKeys().isEmpty());
    EXPECT_TRUE(model.sampler().warmTried().isEmpty());
    // Source a has no series.
    ASSERT_TRUE(runUntil([&] { return model.body() == u"empty"; }));
    // With a single source chosen, the label is that source's own name.
    EXPECT_EQ(model.sourceLabel(), u"a");
    EXPECT_TRUE(model.sourceFilterActive());
}

TEST_F(CatalogViewModelTest, TheSourceFilterIsKeptPerProfileAndARestoreKeepsTheUsersChoice) {
    LibraryProvider &first = catalogLibrary();
    CatalogViewModel &model = attach(first);
    model.applySourceSelection({QStringLiteral("b")});
    // The choice reaches the preferences some time after the call, so the stored value is awaited.
    ASSERT_TRUE(runUntil([&] { return prefs->getString(filterKey(kProfileId)) == QStringLiteral("b"); }));
    // An absent value, not an empty one: nothing has been written for the other profile.
    EXPECT_FALSE(prefs->getString(filterKey(kOther)).has_value());

    // Another profile starts with every source.
    LibraryProvider &second = catalogLibrary(kOther);
    CatalogViewModel &other = attach(second);
    ASSERT_TRUE(runUntil([&] { return other.body() == u"content"; }));
    // An empty selection stands for all sources.
    EXPECT_TRUE(other.sourceSelection().isEmpty());
    EXPECT_EQ(other.sourceLabel(), u"All sources");

    // The first profile's screen restores its own choice ...
    CatalogViewModel &again = attach(first);
    ASSERT_TRUE(runUntil([&] { return again.sourceSelection() == QStringList{QStringLiteral("b")}; }));
    // ... unless the user chose before the stored one arrived.
    models.push_back(std::make_unique<CatalogViewModel>());
    // Built by hand because attach() lets the event loop settle, which would give the stored
    // choice time to arrive before the user's.
    CatalogViewModel &chosen = *models.back();
    chosen.setTextsObject(&texts);
    chosen.setLibraryObject(&first);
    chosen.applySourceSelection({QStringLiteral("a")});
    settle();
    // The stored value was still "b" when "a" was chosen, so a late restore would show up here as
    // "b".
    EXPECT_EQ(chosen.sourceSelection(), QStringList{QStringLiteral("a")});
    ASSERT_TRUE(runUntil([&] { return prefs->getString(filterKey(kProfileId)) == QStringLiteral("a"); }));
}

TEST_F(CatalogViewModelTest, GridModeFiltersCategories160MsAfterTheLastKeyAndCountsFavorites) {
    LibraryProvider &lib = catalogLibrary();
    lib.favoriteCategoryIds = {QStringLiteral("catalog-group:vod:Drama")};
    CatalogViewModel &model = attach(lib);
    // A rebuild left over from the start-up could otherwise change the tiles in the middle of the
    // timing checks.
    ASSERT_TRUE(startUpBuilt(lib, model));
    model.toggleMode();
    ASSERT_TRUE(runUntil([&] { return model.gridTiles().size() == 2; }));
    EXPECT_EQ(model.gridHeader(), QString::fromUtf8("1 favorites · 2"));
    // Favourites first.
    EXPECT_EQ(model.gridTiles().first().toMap().value(QStringLiteral("name")).toString(), u"Drama");

    model.setCategoryFilter(QStringLiteral(" ACT"));
    // Stops one millisecond short of the delay, where both tiles must still be there; the next
    // millisecond completes it.
    advance(CatalogViewModel::kFilterDebounceMs - 1);
    EXPECT_EQ(model.gridTiles().size(), 2);
    advance(1);
    ASSERT_TRUE(runUntil([&] { return model.gridTiles().size() == 1; }));
    // The header counts what the filter left. Only Action matches " ACT", and as the favourite
    // Drama is gone, the favourites part goes with it.
    EXPECT_EQ(model.gridHeader(), u"1 categories");
    model.setCategoryFilter(QStringLiteral("zzz"));
    advance(CatalogViewModel::kFilterDebounceMs);
    ASSERT_TRUE(runUntil([&] { return model.gridNoMatch(); }));
    // With no category left, the header falls back to the bare word, as in the first row of the
    // header test.
    EXPECT_EQ(model.gridHeader(), u"Categories");
}

TEST_F(CatalogViewModelTest, SortChoicesChangeTheLibrarysBrowsePreferences) {
    LibraryProvider &lib = catalogLibrary();
    CatalogViewModel &model = attach(lib);
    ASSERT_TRUE(runUntil([&] { return model.body() == u"content"; }));
    EXPECT_EQ(model.sortValue(), u"popular");
    EXPECT_FALSE(model.filtersFilled());
    model.chooseSort(QStringLiteral("yearDesc"));
    ASSERT_TRUE(runUntil([&] { return model.sortValue() == u"yearDesc"; }));
    // The choice is stored in the library's preferences and not just in the model, so other users
    // of the library see it as well.
    EXPECT_EQ(lib.vod().browse().catalogBrowsePrefs().sort, CatalogBrowseSort::yearDesc);
    EXPECT_TRUE(model.filtersFilled());
    // Sorting fills the filter glyph but does not mark it, since no title is filtered out.
    EXPECT_FALSE(model.filtersMarked());
}

TEST_F(CatalogViewModelTest, ALibraryChangeWhileScrollingRebuildsOnceScrollingStopsAndNotWhileCovered) {
    LibraryProvider &lib = catalogLibrary();
    CatalogViewModel &model = attach(lib);
    ASSERT_TRUE(startUpBuilt(lib, model));
    EXPECT_EQ(firstCategoryShelf(model), u"Action");
    // Rebuilds are compared with this baseline and not with a fixed number, because the start-up
    // may take a varying count of them.
    int before = model.rebuilds();

    // A favourite set elsewhere while the user scrolls: the shelves wait.
    model.setScrolling(true);
    lib.favoriteCategoryIds = {QStringLiteral("catalog-group:vod:Drama")};
    // The field is assigned directly, so the library has to be told to announce the change.
    lib.notifyListeners();
    drainQueued();
    // The queue has been drained, so an unchanged count means the rebuild was held back and not
    // merely still waiting.
    EXPECT_EQ(model.rebuilds(), before);
    EXPECT_EQ(firstCategoryShelf(model), u"Action");
    model.setScrolling(false);
    ASSERT_TRUE(runUntil([&] { return model.rebuilds() > before; }));
    // The favourite group moves ahead of Action, which shows that the change made while scrolling
    // was kept and not lost.
    EXPECT_EQ(firstCategoryShelf(model), u"Drama");

    // Covered by a pushed page, nothing is built; back on the catalogue it is.
    model.openCategory(QStringLiteral("catalog-group:vod:Action"));
    ASSERT_TRUE(model.covered());
    // A new baseline, as the rebuild after scrolling has raised the count.
    before = model.rebuilds();
    lib.favoriteCategoryIds = {};
    lib.notifyListeners();
    drainQueued();
    EXPECT_EQ(model.rebuilds(), before);
    router.pop();
    // The favourite was removed while the page was covered; Action in front again shows that the
    // missed change is taken up on return.
    ASSERT_TRUE(runUntil([&] { return firstCategoryShelf(model) == u"Action"; }));
}

TEST_F(CatalogViewModelTest, TheSourceChipShowsForTwoPickableSourcesAndNamesASingleChoice) {
    LibraryProvider &lib = catalogLibrary();
    // Replaces the fixture's two sources with one, and with nothing to choose between the chip
    // stays hidden.
    lib.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("a"))}));
    CatalogViewModel &model = attach(lib);
    ASSERT_TRUE(runUntil([&] { return model.body() == u"content"; }));
    EXPECT_FALSE(model.sourceChipShown());
    lib.sources().setList(
        makeSharedList<IptvSource>({source(QStringLiteral("a")), source(QStringLiteral("b"))}));
    lib.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return model.sourceChipShown(); }));
    EXPECT_FALSE(model.hasSourceAccent());
    // A stored choice whose sources are all gone means every source.
    model.applySourceSelection({QStringLiteral("b")});
    ASSERT_TRUE(runUntil([&] { return model.sourceLabel() == u"b"; }));
    // There are still two sources, so only the disappearance of "b" can explain the change of
    // label.
    lib.sources().setList(
        makeSharedList<IptvSource>({source(QStringLiteral("a")), source(QStringLiteral("c"))}));
    lib.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return model.sourceLabel() == u"All sources"; }));
    EXPECT_FALSE(model.sourceFilterActive());
    // The choice itself is kept although it no longer filters, so the label and the active flag
    // cannot be derived from the selection alone.
    EXPECT_EQ(model.sourceSelection(), QStringList{QStringLiteral("b")});
}
