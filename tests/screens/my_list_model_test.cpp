/*
 * Checks a saved-titles screen on two levels: rule functions called with plain facts and rows, and
 * models run against a library, stored prefs and a router. A model test prepares the library state
 * and any raw prefs first, then starts a model and, for the watchlist, waits until it has loaded.
 * The watchlist model reads changed library state again when its revision is raised. The tests
 * raise it by hand or pass on the number of the frame model, which moves when the library notifies
 * and something relevant has changed. Results are mostly read back from the cells as lists of
 * titles.
 */
#include "app/kivo_router.h"
#include "app/route_extra_codec.h"
#include "l10n/texts.h"
#include "models/epg_program.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "screens/mylist/my_list_favorites_model.h"
#include "screens/mylist/my_list_rules.h"
#include "screens/mylist/my_list_screen_model.h"
#include "screens/mylist/my_list_watchlist_model.h"
#include "services/storage/library_store.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/item_actions.h"

#include <QVariantMap>
#include <algorithm>

using namespace kivo;
using namespace kivo::test;

namespace {

const AppLocalizations kEn = appLocalizationsForLanguageCode(u"en");

// The defaults describe a plain film with an address of its own. The id is part of the address, so
// different ids give different addresses.
MediaItem titled(const QString &id, const QString &title, MediaKind kind = MediaKind::vod,
                 MediaOrigin origin = MediaOrigin::url) {
    MediaItem m;
    m.id = id;
    m.title = title;
    m.playUrl = QStringLiteral("http://example.invalid/") + id;
    m.kind = kind;
    m.origin = origin;
    return m;
}

// A tracker entry with nothing local behind it.
MediaItem placeholder(const QString &id, const QString &title, const QString &tag) {
    MediaItem m = titled(id, title);
    // Without an address there is nothing to play, and the tag tells which tracker list the entry
    // came from. The kind stays vod, so a placeholder is hidden by the series filter.
    m.playUrl.clear();
    m.tags = {tag};
    return m;
}

// Takes the stored names of the options and not their labels, so the checks do not depend on the
// UI language.
QStringList values(const QVariantList &options) {
    QStringList out;
    for (const QVariant &o : options)
        out << o.toMap().value(QStringLiteral("value")).toString();
    return out;
}

// Keeps the order of the cells, so comparing the result checks filtering and sorting together.
QStringList titles(const std::vector<PosterCellLook> &looks) {
    QStringList out;
    for (const PosterCellLook &l : looks)
        out << l.title;
    return out;
}

} // namespace

TEST(MyListRules, SourceChipsFollowSignInsAndListsAndAStoredChoiceFallsBackToAll) {
    // Default facts mean no sign-in and empty lists. What is left are the two choices that need no
    // tracker.
    MyListFacts none;
    EXPECT_EQ(myListOfferedSources(none), (QList{MyListSourceFilter::all, MyListSourceFilter::local}));
    // Trakt signed out with an empty list: the stored choice shows as all, and comes back after a sign-in.
    EXPECT_EQ(myListEffectiveSource(MyListSourceFilter::trakt, none), MyListSourceFilter::all);
    MyListFacts signedIn;
    signedIn.traktSignedIn = true;
    EXPECT_EQ(myListEffectiveSource(MyListSourceFilter::trakt, signedIn), MyListSourceFilter::trakt);

    MyListFacts lists;
    // An entry count above zero is enough to offer a source, even when nobody is signed in to it.
    // Trakt has neither a sign-in nor entries here and is therefore missing from the expected
    // chips.
    lists.trackerSizes[1] = 2; // SIMKL plan to watch
    lists.trackerSizes[3] = 1; // Plex
    lists.letterboxdImported = true;
    // One sign-in brings two chips, since this service has a watching list and a watchlist.
    lists.serializdSignedIn = true;
    EXPECT_EQ(myListOfferedSources(lists),
              (QList{MyListSourceFilter::all, MyListSourceFilter::local, MyListSourceFilter::simklPlan,
                     MyListSourceFilter::plex, MyListSourceFilter::letterboxd,
                     MyListSourceFilter::serializdWatching, MyListSourceFilter::serializdWatchlist}));
    // The older SIMKL name counts as the watching list.
    MyListFacts simkl;
    simkl.simklSignedIn = true;
    EXPECT_EQ(myListEffectiveSource(MyListSourceFilter::simkl, simkl), MyListSourceFilter::simklWatching);
}

TEST(MyListRules, MoviesHideSeriesEpisodesAndLiveAndTheTitleSortIgnoresCase) {
    MediaItem episode = titled(QStringLiteral("e"), QStringLiteral("Episode"));
    // The kind is still vod. The season, episode and series id are what mark this row as an
    // episode, so the movie filter cannot go by the kind alone.
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    episode.seriesId = QStringLiteral("show");
    const QList<MediaItem> rows{titled(QStringLiteral("b"), QStringLiteral("Brazil")),
                                titled(QStringLiteral("s"), QStringLiteral("Show"), MediaKind::series),
                                episode,
                                titled(QStringLiteral("l"), QStringLiteral("News"), MediaKind::live),
                                titled(QStringLiteral("f"), QStringLiteral("file"), MediaKind::local,
                                       MediaOrigin::localFile),
                                titled(QStringLiteral("n"), QStringLiteral("stream"), MediaKind::network),
                                titled(QStringLiteral("a"), QStringLiteral("alien"))};
    // The rows point at the items in the list above, so that list must stay alive and unchanged
    // while the table is in use.
    std::vector<MyListRow> table;
    for (const MediaItem &m : rows)
        table.push_back(MyListRow{&m, m.title, m.title.toLower(), false, false});
    // The rule returns positions in the table, not rows. This turns them back into ids that can be
    // read in a failure.
    const auto ids = [&](const std::vector<size_t> &shown) {
        QStringList list;
        for (size_t i : shown)
            list << table[i].item->id;
        return list;
    };
    MyListUiPrefs prefs;
    prefs.kind = MyListKindFilter::movies;
    // Local files and network streams count as movies along with vod. With no title sort chosen,
    // the order of the input stays.
    EXPECT_EQ(ids(myListVisibleRows(table, prefs, {})), (QStringList{"b", "f", "n", "a"}));
    prefs.sort = MyListSort::titleAsc;
    // Compared by case, "Brazil" would come before "alien", because capital letters have lower
    // codes than small ones. Lower-cased, the order is alien, brazil, file, stream.
    EXPECT_EQ(ids(myListVisibleRows(table, prefs, {})), (QStringList{"a", "b", "f", "n"}));
    prefs.kind = MyListKindFilter::series;
    // The episode is missing here too: it is neither a movie nor a series of its own.
    EXPECT_EQ(ids(myListVisibleRows(table, prefs, {})), QStringList{"s"});
    prefs.kind = MyListKindFilter::all;
    prefs.sort = MyListSort::recentlyAdded;
    // The search text is trimmed and lower-cased to "bra", which occurs in "brazil" only.
    EXPECT_EQ(ids(myListVisibleRows(table, prefs, QStringLiteral("  BRA "))), QStringList{"b"});
}

// The title sort is the plain order of the lower-cased titles, kept stable:
// titles equal in their first letters, shorter ones, empty ones, a NUL, code
// units above 0x7fff and surrogate pairs.
TEST(MyListRules, TheTitleSortIsTheOrderOfTheWholeTitles) {
    // Several names differ only late or in length, so a shortcut that looks at the first letters
    // must go on to the rest: the two long titles share 13 characters. "heat 10" comes before
    // "heat 2", as digits are compared as text. The lengths passed for the NUL strings keep the
    // NUL inside them. The order goes by code unit, so the surrogate pair of the smiley (0xd83d
    // first) comes before the full-width letter at 0xff41, although its code point is higher.
    const QStringList names{
        QStringLiteral("heat 2"),       QStringLiteral("heat"),          QStringLiteral("Heat"),
        QStringLiteral("heat 10"),      QStringLiteral("he"),            QString(),
        QStringLiteral("h"),            QStringView(u"he\0at", 5).toString(), QStringView(u"he\0", 3).toString(),
        QString::fromUtf16(u"\u00e9t\u00e9"), QStringLiteral("zorro"),    QString::fromUtf16(u"\u4e0d\u662f"),
        QString::fromUtf16(u"\U0001F600 smile"), QString::fromUtf16(u"\uff21bc"), QStringLiteral("heathers"),
        QStringLiteral("heat"),         QStringLiteral("a long title one"), QStringLiteral("a long title two")};
    // Filled completely before the table is built. Adding an item later could move the vector's
    // storage and leave the rows pointing at freed memory.
    std::vector<MediaItem> items;
    for (qsizetype i = 0; i < names.size(); ++i)
        items.push_back(titled(QString::number(i), names[i]));
    std::vector<MyListRow> table;
    for (const MediaItem &m : items)
        table.push_back(MyListRow{&m, m.title, m.title.toLower(), false, false});
    std::vector<size_t> expected(table.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = i;
    // The reference order comes from a plain stable sort of the positions, so any faster method in
    // the rule has to give the same result, ties included.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](size_t a, size_t b) { return table[a].lowerTitle < table[b].lowerTitle; });
    MyListUiPrefs prefs;
    prefs.sort = MyListSort::titleAsc;
    EXPECT_EQ(myListVisibleRows(table, prefs, {}), expected);
    // Three equal titles keep their list order.
    const std::vector<size_t> shown = myListVisibleRows(table, prefs, {});
    std::vector<size_t> heats;
    for (size_t i : shown)
        if (table[i].lowerTitle == u"heat")
            heats.push_back(i);
    // "heat", "Heat" and the second "heat" are equal once lower-cased and stand at positions 1, 2
    // and 15 in the names.
    EXPECT_EQ(heats, (std::vector<size_t>{1, 2, 15}));
}

// The cases walk down the order of the rules. An id prefix or a tag from a tracker wins even for a
// title on the own list, and a tracker chosen as filter gives its badge to a title without either.
// Only then does the own list decide between the shelf label and the fallback, watching.
TEST(MyListRules, TrackerRulesComeBeforeTheOwnListRule) {
    struct Case {
        const char *id;
        const char *tag;
        MyListSourceFilter filter;
        bool onOwnList;
        MyListBadge badge;
    };
    using S = MyListSourceFilter;
    const std::vector<Case> cases{
        {"trakt:tt1", "", S::all, true, MyListBadge::trakt},
        {"x", "trakt-watchlist", S::all, true, MyListBadge::trakt},
        {"x", "", S::simklPlan, false, MyListBadge::planToWatch},
        {"serializd:watchlist:9", "", S::all, false, MyListBadge::serializdWatchlist},
        {"betaseries-plan:4", "", S::all, false, MyListBadge::betaseriesPlan},
        {"x", "", S::all, true, MyListBadge::shelfLabel},
        {"x", "", S::all, false, MyListBadge::watching},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        MediaItem m = titled(QString::fromLatin1(c.id), QStringLiteral("T"));
        // An empty tag in the table means no tags at all, not a list holding one empty string.
        if (*c.tag)
            m.tags = {QString::fromLatin1(c.tag)};
        EXPECT_EQ(myListBadgeFor(m, true, c.filter, c.onOwnList), c.badge);
    }
    // With the second argument false the tracker rules do not apply: the id and the filter both
    // say Trakt, and the result is still the shelf label.
    EXPECT_EQ(myListBadgeFor(titled(QStringLiteral("trakt:1"), QStringLiteral("T")), false, S::trakt, false),
              MyListBadge::shelfLabel);
    EXPECT_EQ(myListBadgeText(MyListBadge::trakt, kEn), u"Trakt");
}

TEST(MyListRules, EmptyPanesNameTheChosenTrackerBeforeTheShelf) {
    using S = MyListSourceFilter;
    MyListFacts own;
    own.ownWatchlistSize = 3;
    // The SIMKL help shows even with titles on the own list.
    EXPECT_EQ(myListEmptyPaneFor(S::simklWatching, own, kEn).message, kEn.myListSimklEmptyHelp());
    EXPECT_EQ(myListEmptyPaneFor(S::betaseriesPlan, own, kEn).title, kEn.myListSourceBetaseriesPlan());
    // Under all, three own titles mean that the filters hid them, so the pane speaks of matches.
    // Without any titles it speaks of an empty shelf.
    EXPECT_EQ(myListEmptyPaneFor(S::all, own, kEn).title, u"No matches");
    MyListFacts bare;
    EXPECT_EQ(myListEmptyPaneFor(S::all, bare, kEn).title, u"Your shelf is empty");
    MyListFacts trackersOnly;
    trackersOnly.trackerSizes[2] = 4;
    // Entries on a tracker do not fill the own shelf. The same facts give "Your shelf is empty"
    // for local and "No matches" for all.
    EXPECT_EQ(myListEmptyPaneFor(S::local, trackersOnly, kEn).title, u"Your shelf is empty");
    EXPECT_EQ(myListEmptyPaneFor(S::all, trackersOnly, kEn).title, u"No matches");
    // A tracker list with entries that the filters hid.
    EXPECT_EQ(myListEmptyPaneFor(S::trakt, trackersOnly, kEn).title, u"No matches");
}

TEST(MyListRules, ColumnsFollowTheContentWidthWithInclusiveBounds) {
    // The pairs sit on both sides of a step where that matters: 619 still gives 3 columns and 620
    // gives 4. A width of 0, as before the first layout, gives the minimum of 3, and very wide
    // content stays at 8.
    const std::vector<std::pair<double, int>> cases{{619, 3}, {620, 4}, {819, 4}, {820, 5},  {1000, 6},
                                                    {1199, 6}, {1200, 7}, {1400, 8}, {2400, 8}, {0, 3}};
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(MyListWatchlistModel::columnsFor(width), columns) << width;
}

namespace {

class MyListModelTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        lib = &makeLibrary();
        // Made after the base fixture and the library are ready, and released in TearDown() before
        // the base fixture is taken down.
        router = std::make_unique<KivoRouter>(RouterOptions{});
    }
    void TearDown() override {
        router.reset();
        LibraryFixture::TearDown();
    }
    // Writes the text as it is, so a test can store old names or leave fields out. It must run
    // before watchlist(), because a model reads the prefs after it is started.
    void storeRaw(const QString &json) {
        LibraryStore store = storeFor();
        ScopedPrefs *view = runTask(store.ensurePrefs());
        runTask(view->setString(LibraryStore::kMyListUiPrefsKey, json));
    }
    // A key that was never written reads as an empty string, the same as a stored empty one.
    QString storedRaw() {
        LibraryStore store = storeFor();
        ScopedPrefs *view = runTask(store.ensurePrefs());
        return view->getString(LibraryStore::kMyListUiPrefsKey).value_or(QString());
    }
    // The library, texts and initial source are set before start(). The stored prefs arrive later,
    // so callers wait with loaded() before they look at cells or names.
    std::unique_ptr<MyListWatchlistModel> watchlist(std::optional<MyListSourceFilter> initial = std::nullopt) {
        auto model = std::make_unique<MyListWatchlistModel>();
        model->setLibraryObject(lib);
        model->setRouterObject(router.get());
        model->setTextsObject(&texts);
        model->setInitialSource(initial);
        model->start();
        return model;
    }
    static bool loaded(MyListWatchlistModel &m) {
        return runUntil([&] { return m.loaded(); });
    }
    // Changes the credentials without telling anyone. A running model sees the sign-in only after
    // its revision is raised, and the frame after notifyListeners().
    void signInTrakt() {
        lib->state().traktCredentials.clientId = QStringLiteral("client");
        lib->state().traktCredentials.accessToken = QStringLiteral("token");
    }

    Texts texts;
    LibraryProvider *lib = nullptr;
    std::unique_ptr<KivoRouter> router;
};

} // namespace

TEST_F(MyListModelTest, StoredSimklReadsAndSavesAsWatchingAndAChipSavesTheWholePrefs) {
    storeRaw(QStringLiteral(R"({"kind":"series","source":"simkl","sort":"titleAsc"})"));
    // Nobody is signed in to SIMKL here. The single entry is what keeps the stored source on
    // offer, so it does not fall back to all.
    lib->state().simklWatching = {placeholder(QStringLiteral("simkl:1"), QStringLiteral("Dark"),
                                              QStringLiteral("simkl-watching"))};
    // Nothing shows before the stored prefs are known, not even an empty pane.
    MyListWatchlistModel unread;
    unread.start();
    // Checked straight after start() with no wait in between, which is the moment before the prefs
    // have arrived.
    EXPECT_EQ(unread.body(), u"none");
    auto model = watchlist();
    ASSERT_TRUE(loaded(*model));
    EXPECT_EQ(model->kindName(), u"series");
    EXPECT_EQ(model->sourceName(), u"simklWatching");
    EXPECT_EQ(model->sortName(), u"titleAsc");
    EXPECT_TRUE(values(model->sourceOptions()).contains(u"simklWatching"));

    model->chooseKind(QStringLiteral("all"));
    EXPECT_EQ(model->kindName(), u"all");
    // The choice shows at once, but writing it is asynchronous, so the stored text can be compared
    // only after the save has finished.
    ASSERT_TRUE(runUntil([&] { return model->savesDone() == 1; }));
    // Changing the kind alone also rewrites the source under its newer name: "simkl" was read,
    // "simklWatching" is saved.
    EXPECT_EQ(storedRaw(), QStringLiteral(R"({"kind":"all","source":"simklWatching","sort":"titleAsc"})"));
    // The placeholder: its tracker's badge and "Not in library".
    ASSERT_EQ(model->looks().size(), 1u);
    EXPECT_EQ(model->looks()[0].badge, u"Watching");
    EXPECT_EQ(model->looks()[0].subtitle, u"Not in library");
    EXPECT_FALSE(model->looks()[0].hasMenu);
}

TEST_F(MyListModelTest, TheRouteFilterWinsForTheVisitWithoutBeingSaved) {
    storeRaw(QStringLiteral(R"({"kind":"all","source":"local","sort":"recentlyAdded"})"));
    // Both sources hold a title, Heat on the own list and Dune at the tracker, so the cells show
    // which of the two filters was applied.
    lib->watchlist = makeSharedList<MediaItem>({titled(QStringLiteral("own"), QStringLiteral("Heat"))});
    lib->state().simklWatching = {placeholder(QStringLiteral("simkl:2"), QStringLiteral("Dune"),
                                              QStringLiteral("simkl-watching"))};
    auto model = watchlist(MyListSourceFilter::simklWatching);
    ASSERT_TRUE(loaded(*model));
    EXPECT_EQ(model->sourceName(), u"simklWatching");
    EXPECT_EQ(titles(model->looks()), QStringList{"Dune"});
    // Both checks matter: no save was counted, and the text in the store is still the one written
    // above.
    EXPECT_EQ(model->savesDone(), 0);
    EXPECT_EQ(storedRaw(), QStringLiteral(R"({"kind":"all","source":"local","sort":"recentlyAdded"})"));

    // Without the route's filter the stored one shows.
    auto plain = watchlist();
    ASSERT_TRUE(loaded(*plain));
    EXPECT_EQ(plain->sourceName(), u"local");
    EXPECT_EQ(titles(plain->looks()), QStringList{"Heat"});
}

TEST_F(MyListModelTest, AStoredTrackerThatIsNotOfferedShowsAllUntilItComesBack) {
    storeRaw(QStringLiteral(R"({"source":"trakt"})"));
    lib->watchlist = makeSharedList<MediaItem>({titled(QStringLiteral("own"), QStringLiteral("Heat"))});
    auto model = watchlist();
    ASSERT_TRUE(loaded(*model));
    EXPECT_EQ(model->sourceName(), u"all");
    // The fallback changes only what is shown. The prefs keep the stored choice, so it can return
    // once the tracker is offered again.
    EXPECT_EQ(model->prefs().source, MyListSourceFilter::trakt);
    EXPECT_EQ(titles(model->looks()), QStringList{"Heat"});

    signInTrakt();
    // The model works out its source again inside this call, so the next line needs no wait.
    model->setRevision(model->revision() + 1);
    EXPECT_EQ(model->sourceName(), u"trakt");
    // The sign-in is enough to offer the source although its list is empty. The pane then carries
    // the Trakt help and not the general text.
    EXPECT_EQ(model->body(), u"empty");
    EXPECT_EQ(model->emptyMessage(), kEn.myListTraktEmptyHelp());
}

TEST_F(MyListModelTest, CellsShowKindBadgesAndOpenTheirRoutes) {
    MediaItem show = titled(QStringLiteral("show"), QStringLiteral("Severance"), MediaKind::series);
    MediaItem film = titled(QStringLiteral("film"), QStringLiteral("Heat"));
    film.posterUrl = QStringLiteral("https://img.test/heat-poster.jpg");
    film.backdropUrl = QStringLiteral("https://img.test/heat-backdrop.jpg");
    lib->watchlist = makeSharedList<MediaItem>({show, film});
    auto model = watchlist();
    ASSERT_TRUE(loaded(*model));
    ASSERT_EQ(model->looks().size(), 2u);
    const PosterCellLook &series = model->looks()[0];
    EXPECT_EQ(series.corner, u"series");
    EXPECT_EQ(series.cornerText, u"SERIES");
    EXPECT_EQ(series.subtitle, u"Series");
    // A title gets one line when a subtitle stands below it and two when there is none, as the
    // film shows further down.
    EXPECT_EQ(series.titleLines(), 1);
    EXPECT_TRUE(series.hasMenu);
    const PosterCellLook &movie = model->looks()[1];
    EXPECT_TRUE(movie.corner.isEmpty());
    EXPECT_TRUE(movie.subtitle.isEmpty());
    EXPECT_EQ(movie.titleLines(), 2);
    EXPECT_EQ(movie.artUrl, u"https://img.test/heat-poster.jpg");
    EXPECT_EQ(movie.decodeWidth(), 320);
    model->setPortrait(false);
    // The film has both pictures, so the shape of the cell decides: the poster in portrait, the
    // backdrop otherwise.
    EXPECT_EQ(model->looks()[1].artUrl, u"https://img.test/heat-backdrop.jpg");
    EXPECT_EQ(model->cellAspect(), 1.35);

    model->open(0);
    // Navigation finishes later, and there may be no top page until then, so the pointer is
    // checked before its path is read.
    ASSERT_TRUE(runUntil([&] { return router->topPage() && router->topPage()->path == u"/series"; }));
    model->open(1);
    ASSERT_TRUE(runUntil([&] { return router->topPage() && router->topPage()->path == u"/player"; }));
}

// The lower-cased titles are worked out only once the title sort or a search
// needs them, and again for the rows of each new read.
TEST_F(MyListModelTest, TheTitleSortAndTheSearchReadTheTitlesOfTheLatestRows) {
    storeRaw(QStringLiteral(R"({"sort":"recentlyAdded"})"));
    lib->watchlist = makeSharedList<MediaItem>(
        {titled(QStringLiteral("b"), QStringLiteral("Brazil")), titled(QStringLiteral("a"), QStringLiteral("alien"))});
    auto model = watchlist();
    ASSERT_TRUE(loaded(*model));
    // This sort keeps the order of the list, so no lower-cased titles have been needed up to here.
    EXPECT_EQ(titles(model->looks()), (QStringList{"Brazil", "alien"}));
    model->chooseSort(QStringLiteral("titleAsc"));
    EXPECT_EQ(titles(model->looks()), (QStringList{"alien", "Brazil"}));

    // New rows under the title sort, then a search over them.
    lib->watchlist = makeSharedList<MediaItem>({titled(QStringLiteral("h"), QStringLiteral("Heat")),
                                                titled(QStringLiteral("c"), QStringLiteral("casino")),
                                                titled(QStringLiteral("a"), QStringLiteral("alien"))});
    // The title sort is active during this read. Places 0 and 1 held Brazil and alien before, so
    // lower-cased titles left over from the old rows would put the new ones in the wrong order.
    model->setRevision(model->revision() + 1);
    EXPECT_EQ(titles(model->looks()), (QStringList{"alien", "casino", "Heat"}));
    model->setQuery(QStringLiteral("HE"));
    EXPECT_EQ(titles(model->looks()), QStringList{"Heat"});

    // A read under the other sort, then a search alone.
    model->setQuery({});
    model->chooseSort(QStringLiteral("recentlyAdded"));
    lib->watchlist = makeSharedList<MediaItem>({titled(QStringLiteral("d"), QStringLiteral("Dune")),
                                                titled(QStringLiteral("m"), QStringLiteral("Mandy"))});
    // With the search cleared and the other sort chosen, this read needs no lower-cased titles.
    // The search that follows has to work them out for Dune and Mandy, since none of the earlier
    // titles contains "du".
    model->setRevision(model->revision() + 1);
    model->setQuery(QStringLiteral("  dU "));
    EXPECT_EQ(titles(model->looks()), QStringList{"Dune"});

    // Titles beyond ASCII lower-case as QString does.
    const QString anger = QString::fromUtf16(u"\u00c4RGER");
    lib->watchlist = makeSharedList<MediaItem>({titled(QStringLiteral("z"), QStringLiteral("ZORRO")),
                                                titled(QStringLiteral("g"), anger),
                                                titled(QStringLiteral("o"), QStringLiteral("zorro 2"))});
    model->setQuery({});
    model->setRevision(model->revision() + 1);
    // Lowering ASCII letters alone would leave the first letter of the title as U+00C4, and this
    // search for U+00E4 would find nothing.
    model->setQuery(QString::fromUtf16(u"\u00e4r"));
    EXPECT_EQ(titles(model->looks()), QStringList{anger});
    model->setQuery(QStringLiteral("zOr"));
    // The sort is still recentlyAdded, so the two matches stay in list order with the row between
    // them left out.
    EXPECT_EQ(titles(model->looks()), (QStringList{"ZORRO", "zorro 2"}));
}

TEST_F(MyListModelTest, APlaceholderNothingAnswersEndsInTheNoLocalStreamMessage) {
    lib->state().traktWatchlist = {placeholder(QStringLiteral("trakt:tt9"), QStringLiteral("Nowhere Film"),
                                               QStringLiteral("trakt-watchlist"))};
    AppScaffoldMessenger messenger(clock);
    UiContext base;
    base.library = lib;
    base.messenger = &messenger;
    ItemActions actions(base, &texts);
    // Declared after the messenger and the actions, so it is destroyed first and never outlives
    // the objects it was given.
    auto model = watchlist();
    model->setActionsObject(&actions);
    ASSERT_TRUE(loaded(*model));
    ASSERT_EQ(model->looks().size(), 1u);
    EXPECT_EQ(model->looks()[0].badge, u"Trakt");
    // Counted before the click, so the last check can tell that the message came instead of a page
    // and not along with one.
    const auto pages = router->rootPages().size();
    model->open(0);
    ASSERT_TRUE(runUntil([&] { return messenger.text() == kEn.noLocalStreamYet(); }));
    EXPECT_EQ(router->rootPages().size(), pages);
}

TEST_F(MyListModelTest, FavoritesEmptyPaneAndNoMatchesAndSubtitles) {
    auto model = std::make_unique<MyListFavoritesModel>();
    model->setLibraryObject(lib);
    model->setTextsObject(&texts);
    model->start();
    EXPECT_FALSE(model->hasFavorites());
    EXPECT_EQ(model->body(), u"empty");
    // With no favourites at all the pane explains how to add channels. Later, with favourites
    // present and a search that hides them, the same body has a different title and message.
    EXPECT_EQ(model->emptyTitle(), u"No channels in this list");
    EXPECT_EQ(model->emptyMessage(), kEn.starLiveChannelsHelp());

    lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s"))}));
    MediaItem news = titled(QStringLiteral("news"), QStringLiteral("World News"), MediaKind::live,
                            MediaOrigin::iptvM3u);
    news.sourceId = QStringLiteral("s");
    news.group = QStringLiteral("News");
    MediaItem bare = titled(QStringLiteral("bare"), QStringLiteral("Bare TV"), MediaKind::live,
                            MediaOrigin::iptvM3u);
    bare.sourceId = QStringLiteral("s");
    // Both the channel items and the set of their ids are filled in, and the source they name is
    // registered above.
    lib->state().favoriteChannelItems = makeSharedList<MediaItem>({news, bare});
    lib->favoriteChannelIds = {QStringLiteral("news"), QStringLiteral("bare")};
    // The state was assigned directly and nobody was notified, so the model is told to read it
    // again.
    model->rebuild();
    ASSERT_TRUE(model->hasFavorites());
    ASSERT_EQ(model->looks().size(), 2u);
    EXPECT_EQ(model->looks()[0].corner, u"live");
    EXPECT_EQ(model->looks()[0].cornerText, u"LIVE");
    EXPECT_EQ(model->looks()[0].subtitle, u"News");
    // No programme and no group: no subtitle, two title lines.
    EXPECT_TRUE(model->looks()[1].subtitle.isEmpty());
    EXPECT_EQ(model->looks()[1].titleLines(), 2);

    model->setQuery(QStringLiteral(" bare "));
    EXPECT_EQ(titles(model->looks()), QStringList{"Bare TV"});
    model->setQuery(QStringLiteral("zzz"));
    // Whether there are favourites is decided without the search text. That is how the pane tells
    // "nothing saved" from "nothing found".
    EXPECT_TRUE(model->hasFavorites());
    EXPECT_EQ(model->body(), u"empty");
    EXPECT_EQ(model->emptyTitle(), u"No matches");
    EXPECT_EQ(model->emptyMessage(), kEn.myListNoFilterMatches());
}

TEST_F(MyListModelTest, TheFrameTakesOnlyAListFilterAndMovesItsRevisionOnWatchedChanges) {
    MyListScreenModel frame;
    frame.setArgs(KivoRouteExtraCodec::toVariant(MyListSourceFilter::simklWatching));
    EXPECT_EQ(frame.initialSourceName(), u"simklWatching");
    // A plain string is refused even when it spells a source name. Only the value made by the
    // route codec is accepted as a filter.
    frame.setArgs(QStringLiteral("plex"));
    EXPECT_EQ(frame.initialSourceName(), u"");
    frame.setArgs({});
    // No arguments leave the filter unset, which is different from choosing all: the stored choice
    // then applies.
    EXPECT_FALSE(frame.initialSource());

    frame.setLibraryObject(lib);
    const int first = frame.revision();
    lib->notifyListeners();
    // Lets pending work run, so that an unwanted step of the revision would show before the
    // comparison.
    settle();
    EXPECT_EQ(frame.revision(), first);
    lib->watchlist = makeSharedList<MediaItem>({titled(QStringLiteral("own"), QStringLiteral("Heat"))});
    lib->notifyListeners();
    // The exact value is awaited, so one change has to move the revision by one step. The sign-in
    // below is a change of its own and adds the second.
    ASSERT_TRUE(runUntil([&] { return frame.revision() == first + 1; }));
    signInTrakt();
    lib->notifyListeners();
    ASSERT_TRUE(runUntil([&] { return frame.revision() == first + 2; }));
    EXPECT_EQ(frame.tabLabels(), (QStringList{"My List", "Favorites"}));
}

TEST_F(MyListModelTest, ATrackerListEditedInPlaceMovesTheRevisionAndTheCells) {
    signInTrakt();
    lib->state().traktWatchlist = std::vector<MediaItem>{
        placeholder(QStringLiteral("trakt:1"), QStringLiteral("Alien"), QStringLiteral("trakt-watchlist")),
        placeholder(QStringLiteral("trakt:2"), QStringLiteral("Brazil"), QStringLiteral("trakt-watchlist"))};
    MyListScreenModel frame;
    frame.setLibraryObject(lib);
    lib->notifyListeners();
    // Gets past the first step of the revision, so the numbers compared below come from the edits
    // alone.
    ASSERT_TRUE(runUntil([&] { return frame.revision() > 0; }));
    auto model = watchlist();
    ASSERT_TRUE(loaded(*model));
    // The frame and the watchlist model are not connected here; the test carries the revision from
    // one to the other by hand.
    model->setRevision(frame.revision());
    EXPECT_EQ(titles(model->looks()), (QStringList{"Alien", "Brazil"}));

    // Both edits keep the list's buffer and size, which the frame once took for no change.
    const MediaItem *buffer = lib->state().traktWatchlist.data();
    lib->state().traktWatchlist.edit([](std::vector<MediaItem> &rows) { rows[1].title = QStringLiteral("Casablanca"); });
    // Guards the premise of the test: if the edit had moved the storage, a comparison by address
    // would notice it and the case would prove nothing.
    ASSERT_EQ(lib->state().traktWatchlist.data(), buffer);
    int before = frame.revision();
    lib->notifyListeners();
    ASSERT_TRUE(runUntil([&] { return frame.revision() == before + 1; }));
    model->setRevision(frame.revision());
    EXPECT_EQ(titles(model->looks()), (QStringList{"Alien", "Casablanca"}));

    // Replaced by a list of the same size, copied into the same buffer.
    const std::vector<MediaItem> next{
        placeholder(QStringLiteral("trakt:3"), QStringLiteral("Dune"), QStringLiteral("trakt-watchlist")),
        placeholder(QStringLiteral("trakt:4"), QStringLiteral("Eraserhead"), QStringLiteral("trakt-watchlist"))};
    // Assigning a vector of equal size copies the items into the storage already there, so address
    // and size stay the same while both rows are new.
    lib->state().traktWatchlist.edit([&](std::vector<MediaItem> &rows) { rows = next; });
    ASSERT_EQ(lib->state().traktWatchlist.data(), buffer);
    before = frame.revision();
    lib->notifyListeners();
    ASSERT_TRUE(runUntil([&] { return frame.revision() == before + 1; }));
    model->setRevision(frame.revision());
    EXPECT_EQ(titles(model->looks()), (QStringList{"Dune", "Eraserhead"}));
}

TEST_F(MyListModelTest, TitlesKeptByPlaceAreTheTitlesWorkedOutAfresh) {
    // The stored title sort makes both models work out the lower-cased titles, which are compared
    // below along with the shown ones.
    storeRaw(QStringLiteral(R"({"sort":"titleAsc"})"));
    signInTrakt();
    // Titles are read as UTF-8 because one of them has a letter beyond ASCII; the ids are plain
    // ASCII.
    const auto row = [](const char *id, const char *title, MediaKind kind = MediaKind::vod) {
        MediaItem m = placeholder(QString::fromLatin1(id), QString::fromUtf8(title), QStringLiteral("trakt-watchlist"));
        m.kind = kind;
        return m;
    };
    // Each step replaces the whole list under a model that stays alive, and each is aimed at a
    // different way for a title kept by its place to go stale. From the fourth to the fifth step,
    // place 0 keeps the id trakt:9 while its title changes, and places 1 to 3 are filled again
    // after having been dropped. The last rows add outer spaces and an empty title.
    const std::vector<std::vector<MediaItem>> steps = {
        {row("trakt:1", "Heat (1995) 1080p"), row("trakt:2", "alien"), row("trakt:3", "Brazil")},
        // The same ids and places, other titles: one with release tags, one that only changes case.
        {row("trakt:1", "Heat"), row("trakt:2", "Alien"), row("trakt:3", "EN - Brazil [HD]")},
        // Same titles, the kind changed in place.
        {row("trakt:1", "Heat", MediaKind::series), row("trakt:2", "Alien"), row("trakt:3", "EN - Brazil [HD]")},
        // Shorter, then longer again with new rows at the old places.
        {row("trakt:9", "zulu")},
        {row("trakt:9", "\u00c4rger"), row("trakt:4", "Casino"), row("trakt:5", "  dune  "), row("trakt:6", "")},
    };
    auto kept = watchlist();
    ASSERT_TRUE(loaded(*kept));
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::vector<MediaItem> &step = steps[i];
        lib->state().traktWatchlist.edit([&](std::vector<MediaItem> &rows) { rows = step; });
        kept->setRevision(kept->revision() + 1);
        // A new model has nothing kept from earlier steps, so its titles serve as the expected
        // result for the long-lived one.
        auto fresh = watchlist();
        ASSERT_TRUE(loaded(*fresh));
        EXPECT_EQ(titles(kept->looks()), titles(fresh->looks())) << i;
        // The lower-cased titles are compared on their own, since a stale one could still happen
        // to give the right order.
        std::vector<QString> keptLower, freshLower;
        for (const MyListRow &r : kept->rows())
            keptLower.push_back(r.lowerTitle);
        for (const MyListRow &r : fresh->rows())
            freshLower.push_back(r.lowerTitle);
        EXPECT_EQ(keptLower, freshLower) << i;
        // A corner badge is expected in one place only: on trakt:1 in step 2, where it is a
        // series. In step 1 the same id and title had none, so a look kept by title alone would
        // fail here.
        for (const PosterCellLook &look : kept->looks())
            EXPECT_EQ(look.corner.isEmpty(), look.id != u"trakt:1" || i != 2) << i;
    }
}
