// The catalogue screen and its browse sheet in a window under the offscreen
// platform over a real library; any QML warning fails the test.
#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "providers/library_provider.h"
#include "platform/tv_platform.h"
#include "screens/catalog/catalog_view_model.h"
#include "widgets/catalog_browse_sheet.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Each test makes and fills its own library before opening a page, since the content differs from
// case to case. The router and texts are shared by way of the fixture, and the browse sheet tests
// use the fixture's modal host in place of the catalogue page.
class CatalogScreenQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        // Puts the router on the catalogue's own location, so the page is the current one and not
        // covered by another.
        router->start(CatalogViewModel::kLocation);
    }
    void TearDown() override {
        // The window goes first because its page still refers to the router, the texts and the
        // test's library.
        window.reset();
        settle();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    QQuickWindow *openScreen(LibraryProvider &library) {
        const QVariantMap roots{{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                                {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                                {QStringLiteral("library"), QVariant::fromValue<QObject *>(&library)}};
        return open(R"(
    CatalogScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
    })",
                    roots);
    }
    // Takes the model from the screen's "model" property. The result is null while the screen is
    // missing or the property holds something else, so polling code checks it before use.
    CatalogViewModel *catalog() {
        QQuickItem *screen = item(QStringLiteral("catalogScreen"));
        return screen ? qobject_cast<CatalogViewModel *>(screen->property("model").value<QObject *>())
                      : nullptr;
    }
    // Null means missing or hidden; item() alone would also return a hidden one.
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
};

// A missing chip counts as not selected, so only a true result also proves that the chip exists.
bool chipSelected(QQuickItem *chip) {
    return chip && chip->property("selected").toBool();
}

} // namespace

TEST_F(CatalogScreenQmlTest, TheCategoryGridIsHeadedWithItsFavoritesAndCount) {
    LibraryProvider &library = makeLibrary();
    library.isLoading = false;
    std::vector<MediaItem> films;
    QStringList favorites;
    // Twelve groups with one film each. The groups with g = 0, 4 and 8 become favourites, which
    // gives the 3 and the 12 in the expected header.
    for (int g = 0; g < 12; ++g) {
        // Padding to two digits, "Group 00" to "Group 11", makes the order by name the same as the
        // order by number.
        const QString group = QStringLiteral("Group %1").arg(g, 2, 10, QLatin1Char('0'));
        MediaItem film = LibraryFixture::item(QStringLiteral("f%1").arg(g), QStringLiteral("a"));
        film.group = group;
        films.push_back(film);
        if (g % 4 == 0)
            favorites.append(QStringLiteral("catalog-group:vod:") + group);
    }
    // Filled before the page opens, so the first build already sees the groups and the favourites.
    library.catalog = makeSharedList<MediaItem>(std::move(films));
    library.favoriteCategoryIds = favorites;
    ASSERT_TRUE(openScreen(library));
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("catalogShelves")) != nullptr; }, 10s));
    QQuickItem *toggle = shown(QStringLiteral("catalogModeToggle"));
    ASSERT_TRUE(toggle);
    click(toggle);
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("catalogGridHeader")) != nullptr; }, 10s));
    // The 12 counts every category, the three favourites included. fromUtf8() is used because of
    // the middle dot in the text.
    EXPECT_EQ(item(QStringLiteral("catalogGridHeader"))->property("text").toString(),
              QString::fromUtf8("3 favorites · 12"));
    // The favourites lead the grid, each with a filled star.
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("catalogCategoryStar:0")) != nullptr; }, 10s));
    EXPECT_EQ(item(QStringLiteral("catalogCategoryStar:0"))->property("iconName").toString(), u"star-fill");
    // A tile opens its category's grid page.
    click(item(QStringLiteral("catalogCategoryTile:5")));
    // The path is the same for every category; which one was opened travels as the page's
    // argument.
    EXPECT_EQ(router->location(), u"/catalog/category");
}

// Scrolling the shelves down takes the top bar away with them; the first
// step back up brings it back whole, and the grid keeps it in place.
TEST_F(CatalogScreenQmlTest, TheShelvesTopBarFloatsAwayAndSnapsBackOnAnUpwardScroll) {
    LibraryProvider &library = makeLibrary();
    library.isLoading = false;
    std::vector<MediaItem> films;
    // Thirty groups make a column of shelves much longer than the window, which the scroll steps
    // below need.
    for (int g = 0; g < 30; ++g) {
        MediaItem film = LibraryFixture::item(QStringLiteral("f%1").arg(g), QStringLiteral("a"));
        film.group = QStringLiteral("Group %1").arg(g, 2, 10, QLatin1Char('0'));
        films.push_back(film);
    }
    library.catalog = makeSharedList<MediaItem>(std::move(films));
    ASSERT_TRUE(openScreen(library));
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("catalogShelves")) != nullptr; }, 10s));
    QQuickItem *shelves = item(QStringLiteral("catalogShelves"));
    QQuickItem *bar = item(QStringLiteral("catalogTopBar"));
    ASSERT_TRUE(shelves && bar);
    const qreal barHeight = bar->height();
    ASSERT_GT(barHeight, 56);
    // The test scrolls as far as 500 below the start, so the content must exceed the view by more
    // than that. The shelves get their heights over time, hence the wait.
    ASSERT_TRUE(runUntil([&] { return shelves->property("contentHeight").toReal() > shelves->height() + 600; }, 10s));
    // The list starts under the bar, above its origin by the bar's height.
    const qreal origin = shelves->property("originY").toReal() - shelves->property("topMargin").toReal();
    // A list with a top margin rests at a negative offset: with an originY of 0 and a margin of
    // 100 it would start at contentY -100.
    EXPECT_EQ(shelves->property("contentY").toReal(), origin);
    EXPECT_EQ(bar->y(), 0);

    // Down by 40: the bar goes 40 up with the content; far down it is gone.
    shelves->setProperty("contentY", origin + 40);
    // Checked without a wait, as the bar has to follow a downward scroll in the same step.
    EXPECT_EQ(bar->y(), -40);
    shelves->setProperty("contentY", origin + 500);
    // The shift is limited to the bar's own height, so scrolling by 500 does not carry it to -500.
    EXPECT_EQ(bar->y(), -barHeight);
    // One step back up: the whole bar comes back.
    shelves->setProperty("contentY", origin + 490);
    // Ten pixels up are enough to bring back the full height, so this is a snap and not the
    // reverse of the way down. The return may take time, so it is awaited.
    ASSERT_TRUE(runUntil([&] { return bar->y() == 0; }, 5s));

    // In grid mode the bar stays.
    shelves->setProperty("contentY", origin + 500);
    // The bar has to be off its place before the mode changes; otherwise finding it at 0 in the
    // grid would prove nothing.
    ASSERT_LT(bar->y(), 0);
    click(shown(QStringLiteral("catalogModeToggle")));
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("catalogGridHeader")) != nullptr; }, 10s));
    EXPECT_EQ(bar->y(), 0);
}

// In the TV layout the tabs are a segment bar and the bar's actions are
// focus stops without tips; the desktop's tab row and buttons are gone.
TEST_F(CatalogScreenQmlTest, TheTvLayoutHasASegmentBarAndFocusableActions) {
    TvPlatform::setShellOverride(true);
    // Clears the override in its destructor, so it is also undone when a failed assertion returns
    // early. The override is static and would otherwise carry the TV layout into later tests in
    // the same process.
    struct Reset {
        ~Reset() { TvPlatform::setShellOverride(std::nullopt); }
    } reset;
    LibraryProvider &library = makeLibrary();
    library.isLoading = false;
    MediaItem film = LibraryFixture::item(QStringLiteral("f1"), QStringLiteral("a"));
    film.group = QStringLiteral("Drama");
    library.catalog = makeSharedList<MediaItem>({film});
    ASSERT_TRUE(openScreen(library));
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("catalogSegments")) != nullptr; }, 10s));
    EXPECT_EQ(item(QStringLiteral("catalogTabs"))->height(), 56);
    EXPECT_FALSE(shown(QStringLiteral("catalogTab:0")));
    // Each action exists under two names, the desktop one and the same name with ":tv" added.
    // Checking both shows that the layouts replace each other and are not shown side by side.
    for (const char *name : {"catalogModeToggle", "catalogSearch", "catalogMyList"}) {
        EXPECT_FALSE(shown(QString::fromLatin1(name))) << name;
        EXPECT_TRUE(shown(QString::fromLatin1(name) + QStringLiteral(":tv"))) << name;
    }
    // The segment bar switches the tab.
    QQuickItem *segments = item(QStringLiteral("catalogSegments"));
    // Calls the bar's own select method by name, with index 1 for the second tab. The model is
    // then read separately, which proves the choice went beyond the bar itself.
    QMetaObject::invokeMethod(segments, "select", Q_ARG(int, 1));
    ASSERT_TRUE(runUntil([&] { return catalog() && catalog()->tab() == 1; }, 5s));
    EXPECT_EQ(segments->property("selectedIndex").toInt(), 1);
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/catalog-tv");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        // The bar spans the window, so its matching width shows that the new size has reached the
        // layout before the picture is taken.
        ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("catalogTopBar"))->width() == size.width(); }, 5s));
        settle();
        ASSERT_TRUE(window->grabWindow().save(
            QDir(artefacts).filePath(QStringLiteral("catalog-tv-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
}

TEST_F(CatalogScreenQmlTest, TheBrowseSheetsGenreChipsIncludeAndExcludeInOneReportedChange) {
    // The sheet needs only a modal layer bound to the fixture's host, so no catalogue page is
    // opened here.
    ASSERT_TRUE(open("    AppModalLayer { host: root.host }",
                     {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}}));
    // Collects one entry per callback, so its size tells how many changes were reported and its
    // last entry is the current state.
    std::vector<CatalogBrowsePrefs> reported;
    CatalogBrowsePrefs start;
    // Chip names end in the genre's index in the list passed below: 0 is Comedy and 1 is Drama.
    // Drama therefore starts out on the hide side.
    start.excludeGenres = {QStringLiteral("Drama")};
    // The call is detached because the test has to go on clicking while the sheet is open.
    detach(showCatalogBrowseSheet(host, appLocalizationsForLanguageCode(u"en"),
                                  {QStringLiteral("Comedy"), QStringLiteral("Drama")}, start,
                                  [&](const CatalogBrowsePrefs &prefs) { reported.push_back(prefs); }),
           QStringLiteral("test"));
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("catalogInclude:1")) != nullptr; }, 10s));
    EXPECT_TRUE(chipSelected(item(QStringLiteral("catalogExclude:1"))));
    EXPECT_FALSE(chipSelected(item(QStringLiteral("catalogInclude:1"))));

    // Drama moves from the hide list into the show list.
    click(item(QStringLiteral("catalogInclude:1")));
    // Moving a genre changes both sets but is reported once, so a listener does not see Drama in
    // both lists or in neither.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].includeGenres, std::set<QString>{QStringLiteral("Drama")});
    EXPECT_TRUE(reported[0].excludeGenres.empty());
    EXPECT_TRUE(chipSelected(item(QStringLiteral("catalogInclude:1"))));
    EXPECT_FALSE(chipSelected(item(QStringLiteral("catalogExclude:1"))));

    // Comedy goes to the hide list; a second tap takes it out again.
    click(item(QStringLiteral("catalogExclude:0")));
    // The count is asserted before the new entry is read, since indexing past the end of the
    // vector would be undefined.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1].excludeGenres, std::set<QString>{QStringLiteral("Comedy")});
    EXPECT_TRUE(chipSelected(item(QStringLiteral("catalogExclude:0"))));
    click(item(QStringLiteral("catalogExclude:0")));
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_TRUE(reported[2].excludeGenres.empty());
    // Taking Comedy out again leaves the earlier choice of Drama untouched.
    EXPECT_EQ(reported[2].includeGenres, std::set<QString>{QStringLiteral("Drama")});

    // Reset returns every default; closing reports nothing further.
    click(item(QStringLiteral("catalogBrowseReset")));
    ASSERT_EQ(reported.size(), 4u);
    // The preferences are compared through their stamps, against a freshly built default value.
    EXPECT_EQ(reported[3].stamp(), CatalogBrowsePrefs{}.stamp());
    click(item(QStringLiteral("catalogBrowseClose")));
    ASSERT_TRUE(runUntil([&] { return host.rowCount() == 0; }, 10s));
    // Four reports in all: Drama shown, Comedy hidden, Comedy released and the reset. Closing adds
    // no fifth.
    EXPECT_EQ(reported.size(), 4u);
}

TEST_F(CatalogScreenQmlTest, WithoutGenresTheSheetSaysSoAndTheSwitchStillReports) {
    ASSERT_TRUE(open("    AppModalLayer { host: root.host }",
                     {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}}));
    std::vector<CatalogBrowsePrefs> reported;
    // The empty list stands for titles without genres; the preferences start at their defaults.
    detach(showCatalogBrowseSheet(host, appLocalizationsForLanguageCode(u"en"), {}, CatalogBrowsePrefs{},
                                  [&](const CatalogBrowsePrefs &prefs) { reported.push_back(prefs); }),
           QStringLiteral("test"));
    ASSERT_TRUE(runUntil([&] { return shown(QStringLiteral("catalogGenresEmpty")) != nullptr; }, 10s));
    EXPECT_EQ(item(QStringLiteral("catalogGenresEmpty"))->property("text").toString(),
              u"No genre metadata on these titles yet.");
    // The include chips are left out as a whole, with the message in their place.
    EXPECT_FALSE(shown(QStringLiteral("catalogIncludeGenres")));
    click(item(QStringLiteral("catalogHideWatched")));
    ASSERT_EQ(reported.size(), 1u);
    // Hiding watched titles is on by default, so the first click turns it off.
    EXPECT_FALSE(reported[0].hideWatched);
    const CatalogBrowseFilterLook look = catalogBrowseFilterLook(reported[0]);
    // This setting both fills and marks the glyph, whereas a change of sort alone, tested below,
    // only fills it.
    EXPECT_TRUE(look.filled);
    EXPECT_TRUE(look.marked);
}

TEST(CatalogBrowseBar, SortChangesAloneFillTheGlyphWithoutMarkingIt) {
    CatalogBrowsePrefs prefs;
    // Returns changed preferences and leaves prefs as it was, so the same default value serves for
    // the later comparisons.
    const CatalogBrowsePrefs newest = catalogBrowseWithSort(prefs, QStringLiteral("yearDesc"));
    EXPECT_EQ(newest.sort, CatalogBrowseSort::yearDesc);
    EXPECT_EQ(newest.hideWatched, prefs.hideWatched);
    const CatalogBrowseFilterLook look =
        catalogBrowseFilterLook(catalogBrowseWithSort(prefs, QStringLiteral("titleAsc")));
    EXPECT_TRUE(look.filled);
    EXPECT_FALSE(look.marked);
    EXPECT_FALSE(catalogBrowseFilterLook(prefs).filled);
    // Each option is a map, and only its label is read here. The expected list fixes the order as
    // well as the wording.
    const QVariantList options = catalogBrowseSortOptions(appLocalizationsForLanguageCode(u"en"));
    QStringList labels;
    for (const QVariant &v : options)
        labels.append(v.toMap().value(QStringLiteral("label")).toString());
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Popular"), QString::fromUtf8("Title A–Z"),
                                   QStringLiteral("Newest"), QStringLiteral("Rating")}));
}
