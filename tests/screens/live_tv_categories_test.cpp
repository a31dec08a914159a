/*
 * Exercises the category tiles of the live TV screen and the action sheet they open, over 10 000
 * seeded channels. Each test seeds the library first, then openTab builds the view model and binds
 * a tab to it. Typing filters the tiles at once; when no tile is left, or the sources have no
 * categories, a debounced fallback list loads channels page by page through a replaceable fetch
 * function. Results arrive later, so the tests move the clock by hand and wait with runUntil or
 * settle. The sheet tests add a parental lock whose changes refresh the library and, through it,
 * the tiles.
 */
#include "live_tv_fixture.h"
#include "screens/tv/live_tv_categories.h"
#include "screens/tv/live_tv_rows.h"

#include "compat/signal_latch.h"
#include "services/parental/parental_lock_provider.h"

#include <stdexcept>

using namespace kivo;
using namespace kivo::test;

namespace {

// The Categories tab over the seeded live database; `fetches` records the
// pages asked for when the tab's page function is wrapped.
class LiveTvCategoriesTest : public LiveTvFixture {
protected:
    // The tab was given a raw pointer to the model, and its fetch function writes to this fixture,
    // so it goes before the base class resets the model.
    void TearDown() override {
        tab.reset();
        LiveTvFixture::TearDown();
    }
    // Call seededLibrary first: makeModel hands lib to the view model, and lib is null until then.
    // Tab index 0 is the Categories tab, which has to be the current one for its list to load.
    void openTab() {
        makeModel();
        tab = std::make_unique<LiveTvCategories>();
        tab->setScreen(model.get());
        model->setTabIndex(0);
        settle();
    }
    // Pages of synthetic channels: `sizes` per call in order (then empty
    // pages); a negative size fails that call.
    void fakePages(std::vector<int> sizes) {
        // The closure keeps its own copy of sizes. The coroutine body reads it through the
        // closure, which works because the body has no co_await and so finishes within the call.
        tab->setFetch([this, sizes](std::optional<QString> query, int offset,
                                    int limit) -> QCoro::Task<std::vector<MediaItem>> {
            // The number of fetches recorded so far is the index of this call, so it must be read
            // before the append below.
            const std::size_t call = fetches.size();
            // Recorded before the outcome is decided, so a failed call counts as a fetch too. The
            // marker text tells a missing query from an empty one.
            fetches.append({query.value_or(QStringLiteral("<none>")), offset, limit});
            const int size = call < sizes.size() ? sizes[call] : 0;
            // Thrown inside a coroutine, this is stored in the task and reaches the tab when it
            // awaits the page, as a failed database read would.
            if (size < 0)
                throw std::runtime_error("page refused");
            std::vector<MediaItem> page;
            // Ids continue from the offset, so pages do not overlap: offset 80 with size 79 gives
            // f80 to f158. A page fetched again at the same offset gets the same ids.
            for (int i = 0; i < size; ++i)
                page.emplace_back(QStringLiteral("f%1").arg(offset + i), QStringLiteral("Fake %1").arg(offset + i),
                                  QStringLiteral("http://127.0.0.1:9/%1.ts").arg(offset + i), MediaKind::live,
                                  MediaOrigin::iptvM3u);
            co_return page;
        });
    }
    // One call of the page function with the offset and limit exactly as the tab passed them.
    struct Fetch {
        QString query;
        int offset = 0;
        int limit = 0;
    };
    // A scroll to the fallback list's end.
    void scrollToEnd() {
        // Equal arguments put the position at the maximum extent: 80 channels give 80 * 72 - 600 =
        // 5160 for both. The size is read on each call, so the end moves as the list grows.
        tab->channelScrolled(double(tab->channels().size()) * 72 - 600, double(tab->channels().size()) * 72 - 600);
        settle();
    }

    std::unique_ptr<LiveTvCategories> tab;
    // Also the call counter of fakePages: clearing it in the middle of a test would start its
    // sizes over from the first.
    QList<Fetch> fetches;
};

// Covers the grid from its counts through filtering to opening a tile, all without the fallback
// list.
TEST_F(LiveTvCategoriesTest, TilesCountFilterAndStarTheCategories) {
    seededLibrary();
    // Set before the tab opens, and by plain group name instead of the source-prefixed id, to show
    // that a favourite is found by name as well.
    lib->favoriteCategoryIds = {groupOf(7)};
    openTab();
    // Tiles and channel counts are separate results, so both are awaited. The seed has 100
    // categories, one per group and source, yet 50 tiles: categories of the same name share one.
    ASSERT_TRUE(runUntil([&] { return model->groupCounts().size() == kGroups && tab->rowCount() == kGroups; }));
    settle();
    EXPECT_EQ(tab->bodyMode(), u"grid");
    EXPECT_EQ(tab->title(), u"1 starred · 50 · 10000 channels");
    EXPECT_EQ(tab->counterText(), u"50");
    EXPECT_EQ(tab->hint(), u"Filter categories…");
    const QModelIndex first = tab->index(0);
    // By name alone Group 07 would come eighth; the star moves it to the front.
    EXPECT_EQ(tab->data(first, LiveTvCategories::NameRole).toString(), groupOf(7)) << "a favourite by name";
    EXPECT_TRUE(tab->data(first, LiveTvCategories::FavoriteRole).toBool());
    EXPECT_EQ(tab->data(first, LiveTvCategories::StarTipRole).toString(), u"Remove favorite category");
    // 200 is the sum over both sources, 160 channels of s1 and 40 of s2.
    EXPECT_EQ(tab->data(first, LiveTvCategories::LabelRole).toString(), groupOf(7) + QStringLiteral(" · 200"));
    EXPECT_EQ(tab->data(first, LiveTvCategories::DetailRole).toString(), u"200 channels");
    EXPECT_EQ(tab->data(tab->index(1), LiveTvCategories::StarTipRole).toString(), u"Favorite category");

    // The grid filters as the user types; the fallback is not needed.
    tab->setSearchText(QStringLiteral("  group 4"));
    // The query is trimmed and matched without regard to case. It finds Group 40 to Group 49 but
    // not Group 04, whose padded number starts with 0; ten groups of 200 make the 2000 below.
    EXPECT_EQ(tab->rowCount(), 10);
    EXPECT_EQ(tab->title(), u"10 categories · 2000 channels");
    // Letting the debounce run out shows that no channel search was merely waiting.
    advance(LiveTvCategories::kSearchDebounceMs);
    EXPECT_FALSE(tab->fallbackLoaded());

    // Opening a tile shows that category on the Channels tab.
    const QString id = tab->data(tab->index(2), LiveTvCategories::CategoryIdRole).toString();
    // Row 2 counts within the filtered grid, which is why the id was read from the same grid just
    // before.
    tab->openCategory(2);
    EXPECT_EQ(model->tabIndex(), 1);
    EXPECT_EQ(model->categoryId(), std::optional(id));
}

// Walks the fallback through its states: searching, one match, no match and dropped.
TEST_F(LiveTvCategoriesTest, ASearchWithoutCategoriesListsTheMatchingChannels) {
    seededLibrary();
    openTab();
    ASSERT_TRUE(runUntil([&] { return tab->rowCount() == kGroups; }));
    tab->setSearchText(QStringLiteral("Channel 00421"));
    // Tiles are filtered without waiting for the debounce, so the title already speaks of
    // searching channels before any fetch has started.
    EXPECT_EQ(tab->rowCount(), 0);
    EXPECT_EQ(tab->title(), u"Searching channels…");
    EXPECT_EQ(tab->counterText(), u"…");
    advance(LiveTvCategories::kSearchDebounceMs);
    ASSERT_TRUE(runUntil([&] { return tab->fallbackLoaded() && !tab->channelsLoading(); }));
    // Channel titles carry five digits, so this text fits exactly one of the 10 000, number 421.
    EXPECT_EQ(idsOf(tab->channels()), QStringList{QStringLiteral("ch421")});
    EXPECT_EQ(tab->title(), u"No categories · 1 channels");
    EXPECT_EQ(tab->bodyMode(), u"channels");
    EXPECT_EQ(tab->channelRows().rowCount(), 1);

    // Neither a category nor a channel.
    tab->setSearchText(QStringLiteral("zzzz"));
    advance(LiveTvCategories::kSearchDebounceMs);
    // Waiting on both flags matters: the list of the previous search was loaded too, and only the
    // debounce above starts the new one.
    ASSERT_TRUE(runUntil([&] { return tab->fallbackLoaded() && !tab->channelsLoading(); }));
    EXPECT_EQ(tab->title(), u"No matches");
    EXPECT_EQ(tab->bodyMode(), u"empty");
    EXPECT_EQ(tab->emptyText(), u"No categories or channels match.");

    // Clearing the search brings the grid back and drops the list.
    tab->clearSearch();
    advance(LiveTvCategories::kSearchDebounceMs);
    EXPECT_EQ(tab->bodyMode(), u"grid");
    // Clearing must release the channels as well as switch the view, or an old result could show
    // up under the next search.
    EXPECT_FALSE(tab->fallbackLoaded());
    EXPECT_EQ(tab->channelRows().rowCount(), 0);
}

// With no categories to show, the fallback is the tab's main content and loads without any search
// text.
TEST_F(LiveTvCategoriesTest, SourcesWithoutCategoriesListTheirChannelsAtOnce) {
    seededLibrary(false);
    openTab();
    ASSERT_TRUE(runUntil([&] { return tab->fallbackLoaded() && !tab->channelsLoading(); }));
    EXPECT_EQ(tab->channels().size(), 80u);
    // A full page of 80 cannot tell whether more channels follow, hence the plus sign until a
    // shorter page arrives.
    EXPECT_EQ(tab->title(), u"80+ channels");
    EXPECT_EQ(tab->counterText(), u"80+");
    EXPECT_EQ(tab->hint(), u"Search channels…");
    scrollToEnd();
    ASSERT_TRUE(runUntil([&] { return tab->channels().size() == 160u && !tab->channelsAppending(); }));
    // A second page read from a wrong offset would repeat channels of the first; the size alone
    // would not reveal that.
    EXPECT_TRUE(distinct(idsOf(tab->channels())));
    EXPECT_EQ(tab->channelRows().rowCount(), 160);
    // The search filters them.
    tab->setSearchText(QStringLiteral("Channel 00421"));
    advance(LiveTvCategories::kSearchDebounceMs);
    // A new search replaces the list instead of appending to it, so 160 channels shrink to one.
    ASSERT_TRUE(runUntil([&] { return tab->channels().size() == 1u && !tab->channelsLoading(); }));
    EXPECT_EQ(tab->title(), u"1 channels");
}

// Pins down the paging rule: a full page means there may be more, a shorter one ends the list, and
// a failure changes neither the list nor the offset.
TEST_F(LiveTvCategoriesTest, EightyRowsPageOnSeventyNineEndAndAFailedPageIsTriedAgain) {
    seededLibrary(false);
    openTab();
    // The first load has to finish on the real database, so that the fake pages and the fetch
    // count start with the search below.
    ASSERT_TRUE(runUntil([&] { return tab->fallbackLoaded() && !tab->channelsLoading(); }));
    // In call order: a full page, a failure, the repeat of that page, a short last page, and one
    // more page that must never be asked for.
    fakePages({80, -1, 80, 79, 80});
    tab->setSearchText(QStringLiteral("fake"));
    advance(LiveTvCategories::kSearchDebounceMs);
    ASSERT_EQ(fetches.size(), 1);
    EXPECT_EQ(fetches[0].query, u"fake");
    EXPECT_EQ(fetches[0].limit, 80);
    EXPECT_FALSE(tab->channelsComplete());
    EXPECT_EQ(tab->title(), u"80+ channels");

    // Far from the end nothing is asked.
    tab->channelScrolled(0, 80 * 72 - 600);
    // Position 0 is 5160 away from the end, too far to trigger the next page.
    EXPECT_EQ(fetches.size(), 1);
    // The second page fails: the list stays, the next scroll asks again.
    scrollToEnd();
    ASSERT_EQ(fetches.size(), 2);
    EXPECT_EQ(tab->channels().size(), 80u);
    // The failure has to clear the appending flag without marking the list complete; either
    // mistake would block the retry.
    EXPECT_FALSE(tab->channelsAppending());
    EXPECT_FALSE(tab->channelsComplete());
    scrollToEnd();
    ASSERT_EQ(fetches.size(), 3);
    // The retry starts at 80 again, since the failed page added nothing to the list.
    EXPECT_EQ(fetches[2].offset, 80);
    EXPECT_EQ(tab->channels().size(), 160u);
    scrollToEnd();
    ASSERT_EQ(fetches.size(), 4);
    // 80 + 80 + 79 = 239, and 79 is below the limit of 80, so this page completes the list and the
    // plus sign goes from the title.
    EXPECT_EQ(tab->channels().size(), 239u);
    EXPECT_TRUE(tab->channelsComplete());
    EXPECT_EQ(tab->title(), u"239 channels");
    scrollToEnd();
    EXPECT_EQ(fetches.size(), 4) << "a page of 79 ends the list";
}

// Two guards against needless or late results: the debounce merges quick keystrokes into one
// fetch, and a reload overtaken by a newer one may not write its result.
TEST_F(LiveTvCategoriesTest, FastTypingReloadsOnceAndAnOvertakenReloadIsDropped) {
    seededLibrary(false);
    openTab();
    ASSERT_TRUE(runUntil([&] { return tab->fallbackLoaded() && !tab->channelsLoading(); }));
    fakePages({3, 2});
    // Each pause ends 40 ms before the debounce would fire, and the next keystroke starts it
    // afresh.
    for (const QString &typed : {QStringLiteral("n"), QStringLiteral("ne"), QStringLiteral("new")}) {
        tab->setSearchText(typed);
        advance(LiveTvCategories::kSearchDebounceMs - 40);
    }
    EXPECT_TRUE(fetches.isEmpty());
    // These last 40 ms complete the wait counted from the third keystroke, so only the full word
    // is fetched.
    advance(40);
    ASSERT_EQ(fetches.size(), 1);
    EXPECT_EQ(fetches[0].query, u"new");
    EXPECT_EQ(tab->channels().size(), 3u);

    // The first of two reloads waits; the second lands; the first is dropped.
    SignalLatch gate;
    int call = 0;
    tab->setFetch([&](std::optional<QString> query, int, int) -> QCoro::Task<std::vector<MediaItem>> {
        // Just the first call is held at the latch; later calls run straight through and can
        // overtake it.
        const bool held = call++ == 0;
        if (held)
            co_await gate.wait();
        // The single channel takes the query as its id, so the list itself tells which reload
        // filled it.
        std::vector<MediaItem> page;
        page.emplace_back(query.value_or(QString()), query.value_or(QString()),
                          QStringLiteral("http://127.0.0.1:9/x.ts"), MediaKind::live, MediaOrigin::iptvM3u);
        co_return page;
    });
    tab->setSearchText(QStringLiteral("old"));
    advance(LiveTvCategories::kSearchDebounceMs);
    // The reload for the first text is now waiting at the latch.
    EXPECT_TRUE(tab->channelsLoading());
    tab->setSearchText(QStringLiteral("newer"));
    advance(LiveTvCategories::kSearchDebounceMs);
    ASSERT_EQ(idsOf(tab->channels()), QStringList{QStringLiteral("newer")});
    // Lets the overtaken fetch return last. It must finish inside this test body, because the
    // function refers to the local latch and counter.
    gate.open();
    settle();
    EXPECT_EQ(idsOf(tab->channels()), QStringList{QStringLiteral("newer")});
    // The dropped reload must not leave the loading flag set either.
    EXPECT_FALSE(tab->channelsLoading());
}

// The list belongs to the visible tab and to the selected sources: leaving frees it, returning
// fetches it again, and a new selection makes it stale even with an unchanged search.
TEST_F(LiveTvCategoriesTest, LeavingTheTabDropsTheListAndASourceChangeReloadsIt) {
    seededLibrary(false);
    openTab();
    ASSERT_TRUE(runUntil([&] { return tab->fallbackLoaded() && !tab->channelsLoading(); }));
    // Three different sizes, so the size of the list shows which fetch produced it.
    fakePages({5, 6, 7});
    model->setTabIndex(1);
    settle();
    EXPECT_FALSE(tab->fallbackLoaded());
    EXPECT_TRUE(tab->channels().empty());
    model->setTabIndex(0);
    settle();
    // Exactly one fetch: none was made while the tab was away, and returning starts a single load.
    ASSERT_EQ(fetches.size(), 1);
    EXPECT_EQ(tab->channels().size(), 5u);
    // The same search over other sources loads again.
    runTask(model->applySourceSelection({kS2}));
    settle();
    // Both conditions are needed, as the fetch is recorded before its page has reached the list.
    ASSERT_TRUE(runUntil([&] { return fetches.size() == 2 && !tab->channelsLoading(); }));
    EXPECT_EQ(tab->channels().size(), 6u);
}

// The category sheet over a real parental lock on the fixture's stores,
// wired to the library as the app shell wires it.
class LiveCategorySheetTest : public LiveTvCategoriesTest {
protected:
    // Order matters: the library lets go of the lock first, then the tab, model and library are
    // torn down, and the lock itself goes last.
    void TearDown() override {
        // Null when a test ended before it seeded a library.
        if (lib)
            lib->parentalLock = nullptr;
        LiveTvCategoriesTest::TearDown();
        parental.reset();
    }
    // Needs a seeded library. The stored state is loaded before the signal is connected, so
    // loading alone does not refresh the library.
    void attachLock() {
        parental = std::make_unique<ParentalLockProvider>(kProfileId, StoreHandles{prefs.get(), &secure, &clock});
        runTask(parental->load());
        // The caches are dropped before the listeners hear of the change; the other way round they
        // could read lists built under the old lock state. Passing lib as context ends the
        // connection when the library is destroyed.
        QObject::connect(parental.get(), &ParentalLockProvider::changed, lib, [library = lib] {
            library->live().invalidateParentalLiveCaches();
            library->notifyListeners();
        });
        lib->parentalLock = parental.get();
    }
    // Tiles and counts must agree on the number, or a test could read a title made from old
    // counts.
    bool tilesReady(int count) {
        return runUntil([&] { return tab->rowCount() == count && model->groupCounts().size() == count; });
    }
    // Looked up by name each time, because pinning and hiding move the rows. Gives -1 for a
    // category that is not shown.
    int rowOf(const QString &name) const {
        for (int i = 0; i < tab->filtered().size(); ++i)
            if (tab->filtered().at(i).name == name)
                return i;
        return -1;
    }
    // Opens the sheet of the named tile; its model, or null.
    LiveCategoryActionsModel *openSheet(const QString &name) {
        const int row = rowOf(name);
        if (row < 0)
            return nullptr;
        tab->categoryActions(row);
        settle();
        if (modals.rowCount() == 0)
            return nullptr;
        // The last modal is the one just opened; the cast gives null if its model is of another
        // type. The tests open the sheet again after a choice instead of keeping this pointer.
        return qobject_cast<LiveCategoryActionsModel *>(
            modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }
    // Values come in tile order, so index 2 is the visibility tile when there is one. A tile
    // without the key yields an empty string.
    static QStringList field(const LiveCategoryActionsModel &sheet, const char *key) {
        QStringList out;
        for (const QVariant &tile : sheet.actions())
            out << tile.toMap().value(QLatin1String(key)).toString();
        return out;
    }
    // Chooses the sheet's visibility tile and waits for its snack bar (an
    // earlier bar leaves first, over the messenger's exit time).
    bool chooseVisibility(LiveCategoryActionsModel &sheet, const QString &message) {
        sheet.choose(QStringLiteral("visibility"));
        // The condition itself moves the clock on every poll, so the time that has passed
        // afterwards depends on the number of polls.
        return runUntil([&] {
            clock.advanceMs(AppScaffoldMessenger::kExitMs);
            return messenger.text() == message;
        });
    }

    std::unique_ptr<ParentalLockProvider> parental;
};

// No attachLock here, so the sheet has two tiles and no visibility entry.
TEST_F(LiveCategorySheetTest, WithoutALockProviderTheSheetOpensAndPins) {
    seededLibrary();
    openTab();
    ASSERT_TRUE(tilesReady(kGroups));
    LiveCategoryActionsModel *sheet = openSheet(groupOf(3));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), groupOf(3));
    EXPECT_EQ(field(*sheet, "label"), (QStringList{"Open category", "Pin category"}));
    EXPECT_EQ(field(*sheet, "help"), (QStringList{"", "Pinned categories sort to the top of the list."}));
    sheet->choose(QStringLiteral("favorite"));
    // Waits for the pinned tile to reach the top, since the choice takes effect later.
    ASSERT_TRUE(runUntil([&] { return tab->rowCount() == kGroups && rowOf(groupOf(3)) == 0; }));
    sheet = openSheet(groupOf(3));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(field(*sheet, "label"), (QStringList{"Open category", "Unpin category"}));
    EXPECT_EQ(field(*sheet, "icon").at(1), u"star-fill");
    sheet->choose(QStringLiteral("open"));
    settle();
    EXPECT_EQ(model->tabIndex(), 1);
    // The tile stands for the categories of both sources, and opening it selects the one of s1.
    EXPECT_EQ(model->categoryId(), std::optional(kS1 + QStringLiteral(":") + groupOf(3)));
}

// Without a PIN nothing is hidden: the bar says a PIN is needed, the tile
// stays and the sheet still offers to hide it. A category hidden before (a
// PIN cleared since) can be shown again, and the bar says it is shown.
TEST_F(LiveCategorySheetTest, HidingWithoutAPinKeepsTheTileAndSaysAPinIsNeeded) {
    seededLibrary();
    attachLock();
    openTab();
    ASSERT_TRUE(tilesReady(kGroups));
    LiveCategoryActionsModel *sheet = openSheet(groupOf(3));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(field(*sheet, "label"), (QStringList{"Open category", "Pin category", "Hide category"}));
    EXPECT_EQ(field(*sheet, "help").at(2), u"Set a parental PIN in Settings to hide categories.");
    EXPECT_EQ(field(*sheet, "icon").at(2), u"visibility_off");
    ASSERT_TRUE(
        chooseVisibility(*sheet, QStringLiteral("Set a parental PIN in Settings to hide categories.")));
    EXPECT_EQ(modals.rowCount(), 0) << "the sheet closed";
    // The refusal must store nothing, otherwise the category would vanish as soon as a PIN is set.
    EXPECT_TRUE(parental->hiddenLiveCategoryIds().isEmpty());
    settle();
    EXPECT_EQ(tab->rowCount(), kGroups);
    EXPECT_GE(rowOf(groupOf(3)), 0);
    sheet = openSheet(groupOf(3));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(field(*sheet, "label").at(2), u"Hide category");
    // Closed by hand because the hidden state is about to change behind the sheet's back; the next
    // one is built from the new state.
    modals.dismiss(modals.topModalId());
    settle();

    // Same id and name as the seeded category. Toggling it on the provider goes around the sheet,
    // which refuses to hide without a PIN.
    const IptvCategory kept{
        kS1 + QStringLiteral(":") + groupOf(3), groupOf(3), IptvCategoryKind::live, std::nullopt, kS1, false};
    runTask(parental->toggleHiddenLiveCategory(kept));
    sheet = openSheet(groupOf(3));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(field(*sheet, "label").at(2), u"Show category");
    EXPECT_EQ(field(*sheet, "icon").at(2), u"visibility");
    ASSERT_TRUE(chooseVisibility(*sheet, groupOf(3) + QStringLiteral(" shown")));
    // Ids and names are stored separately, so showing the category has to clear both.
    EXPECT_TRUE(parental->hiddenLiveCategoryIds().isEmpty());
    EXPECT_TRUE(parental->hiddenLiveCategoryNames().isEmpty());
}

// With a PIN: a category hidden while the lock is engaged goes at once (both
// sources' groups of that name), comes back on unlock and goes again when
// the session locks; one hidden while unlocked stays until the lock engages.
TEST_F(LiveCategorySheetTest, AHiddenCategoryLeavesTheTilesWhileTheLockIsEngaged) {
    seededLibrary();
    attachLock();
    runTask(parental->setPin(QStringLiteral("1357")));
    // The lock is engaged before the tab opens, so hiding takes effect at once.
    parental->lockSession();
    openTab();
    ASSERT_TRUE(tilesReady(kGroups));
    LiveCategoryActionsModel *sheet = openSheet(groupOf(3));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(field(*sheet, "help").at(2), u"Hidden from Live while the parental PIN is locked.");
    ASSERT_TRUE(chooseVisibility(*sheet, groupOf(3) + QStringLiteral(" hidden")));
    ASSERT_TRUE(tilesReady(kGroups - 1));
    EXPECT_EQ(rowOf(groupOf(3)), -1);
    // 9800 is 10 000 less 200: the 40 channels of s2 go along with the 160 of s1, although one
    // tile was chosen.
    EXPECT_EQ(tab->title(), u"49 categories · 9800 channels");

    ASSERT_TRUE(runTask(parental->unlock(QStringLiteral("1357"))));
    // Unlocking brings the tile back without touching the stored choice, which applies again at
    // the next lock.
    ASSERT_TRUE(tilesReady(kGroups));
    EXPECT_GE(rowOf(groupOf(3)), 0);
    // Unlocked, a newly hidden category stays until the session locks, and
    // the bar says so.
    sheet = openSheet(groupOf(4));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(chooseVisibility(
        *sheet, groupOf(4) + QStringLiteral(" hidden · Hidden from Live while the parental PIN is locked.")));
    settle();
    EXPECT_EQ(tab->rowCount(), kGroups);
    sheet = openSheet(groupOf(4));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(field(*sheet, "label").at(2), u"Show category");
    modals.dismiss(modals.topModalId());
    settle();

    parental->lockSession();
    // 50 less 2: the category hidden earlier and the one hidden while unlocked now go together.
    ASSERT_TRUE(tilesReady(kGroups - 2));
    EXPECT_EQ(rowOf(groupOf(3)), -1);
    EXPECT_EQ(rowOf(groupOf(4)), -1);
    // The names are stored with the ids: a fresh lock on the same profile hides them too.
    ParentalLockProvider again(kProfileId, StoreHandles{prefs.get(), &secure, &clock});
    // A second provider shares only the stores with the first, so what it knows must have been
    // written there.
    runTask(again.load());
    EXPECT_TRUE(again.isGroupNameHidden(groupOf(4)));
}

} // namespace
