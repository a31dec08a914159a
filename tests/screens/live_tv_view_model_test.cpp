/*
 * Drives a LiveTvViewModel over a seeded library and reads back what the screen would show: pages
 * of channels, chips, shelves, search, source filter, playback and guide prefetch. A test usually
 * seeds the library, builds the model, moves the clock so that debounces and delayed pages fall
 * due, then waits with listReady() or runUntil() before it checks anything. Stored preferences and
 * pinned channels are set before makeModel(), because the model takes them up when it starts. Side
 * effects are read from the fixture: sync requests in backgroundSyncs, routes in pushes, open
 * sheets in modals.
 */
#include "live_tv_fixture.h"
#include "providers/library/live/library_live.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"

#include "screens/tv/live_tv_rows.h"
#include "screens/tv/live_tv_sheets.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "services/iptv/xtream/xtream_client.h"
#include "widgets/live_quality_picker.h"

#include <QSignalSpy>

using namespace kivo;
using namespace kivo::test;

namespace {

// Gives these tests a suite name of their own; setup and helpers come from LiveTvFixture.
// LiveTvPrefetchTest derives from it and swaps the library after the same SetUp().
class LiveTvViewModelTest : public LiveTvFixture {};

// Three pages arrive by three ways: openAll() brings the first, the timed warm-up the second and
// loadMoreLive() the third, so the list grows from 80 to 160 to 240.
TEST_F(LiveTvViewModelTest, AllChannelsPageByEightyWithTheSecondPageWarmedAndRowsInserted) {
    seededLibrary();
    makeModel();
    openAll();
    EXPECT_EQ(model->channels().size(), 80u);
    EXPECT_FALSE(model->listComplete());
    EXPECT_EQ(model->listOrigin(), u"sqlite");
    // The plus marks a list that is not complete: 80 channels are loaded and more may follow.
    EXPECT_EQ(model->countText(), u"80+");
    EXPECT_EQ(model->bodyMode(), u"list");
    EXPECT_EQ(model->rows().rowCount(), 80);
    // A page came back: the first source never synced is synced again behind.
    ASSERT_FALSE(backgroundSyncs.isEmpty());
    // An entry is the source id, a bar and the reason given for the sync.
    EXPECT_EQ(backgroundSyncs.first(), kS1 + QStringLiteral("|swr"));

    // Both spies start after the first page, so they count only the two later ones. Two insertions
    // and no reset mean a view can keep the rows it has already built.
    QSignalSpy inserted(&model->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model->rows(), &QAbstractItemModel::modelReset);
    // The second page follows 120 ms after the first.
    advance(LiveTvViewModel::kSecondPassDelayMs);
    // The warmed page has to land before loadMoreLive() is called. If both asked for offset 80
    // they would count as one page, and the list would stop at 160.
    ASSERT_TRUE(runUntil([&] { return model->channels().size() == 160u; }));
    runTask(model->loadMoreLive());
    EXPECT_EQ(model->channels().size(), 240u);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(reset.count(), 0);
    const QStringList ids = idsOf(model->channels());
    EXPECT_TRUE(distinct(ids));
    EXPECT_EQ(ids.first(), u"ch0");
    // 240 distinct ids from ch0 to ch239 show that the pages at offsets 0, 80 and 160 meet without
    // a gap or an overlap.
    EXPECT_EQ(ids.last(), u"ch239");
}

// Two requests for one offset must add one page. Appending both answers would list channels 80 to
// 159 twice and give 240 rows.
TEST_F(LiveTvViewModelTest, AWarmUpAndALoadMoreForTheSameOffsetAppendOnePage) {
    seededLibrary();
    makeModel();
    openAll();
    // The warm-up and a scroll to the end both ask for offset 80 before
    // either page arrived.
    clock.advanceMs(LiveTvViewModel::kSecondPassDelayMs);
    model->nearListEnd();
    // The wait accepts 160 or more, and settle() then leaves time for a second answer, so a
    // doubled page shows up as a wrong size in the checks below.
    ASSERT_TRUE(runUntil([&] { return model->channels().size() >= 160u; }));
    settle();
    EXPECT_EQ(model->channels().size(), 160u);
    EXPECT_TRUE(distinct(idsOf(model->channels())));
    EXPECT_EQ(model->rows().rowCount(), 160);
}

// The short page is what ends the list: 40 is less than the page size of 80, so listComplete()
// turns true and the count loses its plus.
TEST_F(LiveTvViewModelTest, ACategoryPageIsCompleteWhenShortAndItsCountSaysSo) {
    seededLibrary();
    makeModel();
    openAll();
    model->selectChip(categoryChipFor(7));
    ASSERT_TRUE(listReady());
    // 200 channels in the group: 80, 80, then a short page of 40.
    advance(LiveTvViewModel::kSecondPassDelayMs);
    ASSERT_TRUE(runUntil([&] { return model->channels().size() == 160u; }));
    runTask(model->loadMoreLive());
    EXPECT_EQ(model->channels().size(), 200u);
    EXPECT_TRUE(model->listComplete());
    EXPECT_EQ(model->countText(), u"200");
    for (const MediaItem &m : model->channels())
        EXPECT_EQ(m.group, groupOf(7));
    // Once the list is complete, asking for more must not fetch the last page again or add rows.
    runTask(model->loadMoreLive());
    EXPECT_EQ(model->channels().size(), 200u);
}

// A newer selection replaces the run of the one before it. A run that finishes late must not
// publish its channels, not even for a moment.
TEST_F(LiveTvViewModelTest, AQuickCategorySwitchShowsOnlyTheLastCategory) {
    seededLibrary();
    makeModel();
    openAll();
    QStringList shownGroups;
    // Records the group of the first channel at each list change. The final list alone would not
    // reveal an outdated list that was shown briefly and then replaced.
    QObject::connect(model.get(), &LiveTvViewModel::listChanged, model.get(), [&] {
        // front() needs at least one channel, so a change to an empty list is passed over.
        if (!model->channels().empty())
            shownGroups.append(model->channels().front().group.value_or(QString()));
    });
    // Nothing waits between the three selections, so the first two are replaced before their lists
    // have been waited for.
    model->selectChip(categoryChipFor(3));
    model->selectChip(categoryChipFor(4));
    model->selectChip(categoryChipFor(5));
    ASSERT_TRUE(listReady());
    EXPECT_EQ(model->selectedChip(), groupOf(5));
    ASSERT_EQ(model->channels().size(), 80u);
    for (const MediaItem &m : model->channels())
        EXPECT_EQ(m.group, groupOf(5));
    EXPECT_EQ(shownGroups, QStringList{groupOf(5)}) << "an outdated run showed its list";
    EXPECT_GE(linesContaining(QStringLiteral("category select → list ready in")), 1);
    EXPECT_GE(linesContaining(QStringLiteral("target=") + groupOf(5)), 1);
}

// With no favourites or recents set, For you still has shelves to show. The origin "memory" tells
// them apart from the pages of the All list, which report "sqlite".
TEST_F(LiveTvViewModelTest, ForYouWithNothingPinnedSamplesTheGroups) {
    seededLibrary();
    makeModel();
    ASSERT_TRUE(listReady());
    EXPECT_TRUE(model->shelvesShown());
    EXPECT_EQ(model->listOrigin(), u"memory");
    EXPECT_FALSE(model->channels().empty());
    EXPECT_TRUE(distinct(idsOf(model->channels())));
}

// Without groups there is nothing to sample, so For you shows a flat, paged list of all channels.
// The selection itself stays on home; only the origin and the missing shelves tell the difference.
TEST_F(LiveTvViewModelTest, ForYouWithNothingPinnedAndNoGroupsFallsBackToTheFirstPageOfAllChannels) {
    seededLibrary(false);
    makeModel();
    ASSERT_TRUE(listReady());
    EXPECT_TRUE(model->isHomeBrowse());
    EXPECT_FALSE(model->shelvesShown());
    EXPECT_EQ(model->listOrigin(), u"all-fallback");
    EXPECT_EQ(model->channels().size(), 80u);
    EXPECT_FALSE(model->listComplete());
    EXPECT_EQ(linesContaining(QStringLiteral("Direct For you empty → listing from=all-fallback count=80")), 1);
    // No second page is warmed for For you; scrolling pages the fallback list.
    advance(LiveTvViewModel::kSecondPassDelayMs);
    EXPECT_EQ(model->channels().size(), 80u);
    runTask(model->loadMoreLive());
    EXPECT_EQ(model->channels().size(), 160u);
    EXPECT_TRUE(distinct(idsOf(model->channels())));
}

// The two favourites and two recents share ch2, so the shelves hold three channel rows and not
// four.
TEST_F(LiveTvViewModelTest, ForYouShelvesListEachChannelOnceAndLeavingHomeShowsAFlatList) {
    seededLibrary();
    lib->favoriteChannelIds = {QStringLiteral("ch1"), QStringLiteral("ch2")};
    lib->recentChannelIds = {QStringLiteral("ch2"), QStringLiteral("ch3")};
    // The ids set above reach the pinned channels through this reload, so it has to finish before
    // the model builds its first list.
    runTask(lib->live().pins().reloadPinnedLiveChannels());
    makeModel();
    ASSERT_TRUE(listReady());
    ASSERT_TRUE(model->shelvesShown());
    EXPECT_EQ(model->listOrigin(), u"memory");
    EXPECT_TRUE(model->listComplete());
    int channelRows = 0;
    int headers = 0;
    // Headers and channels are rows of the same model, so rowCount() alone would mix them; they
    // are counted apart here.
    for (const LiveTvRows::Row &row : model->rows().rows())
        (row.header ? headers : channelRows)++;
    EXPECT_EQ(headers, model->forYouShelves().size());
    EXPECT_EQ(channelRows, 3);
    const QStringList flat = idsOf(model->channels());
    EXPECT_TRUE(distinct(flat));
    for (const QString &id : {QStringLiteral("ch1"), QStringLiteral("ch2"), QStringLiteral("ch3")})
        EXPECT_TRUE(flat.contains(id)) << id.toStdString();

    // The favourites filter leaves home, so the same rows model drops its headers and repeats and
    // holds just ch1 and ch2.
    model->setLiveFilter(int(IptvLiveFilter::favorites));
    ASSERT_TRUE(listReady());
    EXPECT_FALSE(model->shelvesShown());
    EXPECT_EQ(idsOf(model->channels()), (QStringList{"ch1", "ch2"}));
    EXPECT_EQ(model->rows().rowCount(), 2);
    EXPECT_FALSE(model->chipsShown());
}

// Each new text restarts the debounce, and only the last one leads to a query. The query uses the
// trimmed text, while appliedSearch() keeps the text as it was typed.
TEST_F(LiveTvViewModelTest, SearchRunsOnceAfterTheDebounceWithTheTrimmedText) {
    seededLibrary();
    makeModel();
    openAll();
    // The warmed second page is let in before the spy starts, so that the time steps below cannot
    // set it off while list changes are being counted.
    advance(LiveTvViewModel::kSecondPassDelayMs);
    ASSERT_TRUE(runUntil([&] { return model->channels().size() == 160u; }));
    QSignalSpy lists(model.get(), &LiveTvViewModel::listChanged);
    for (const QString &typed : {QStringLiteral("C"), QStringLiteral("Ch"), QStringLiteral("Channel 00421 ")}) {
        model->setSearchText(typed);
        // The clock stops 40 ms short of the debounce after every text, so the next text arrives
        // while the wait is still running and starts it anew.
        advance(LiveTvViewModel::kSearchDebounceMs - 40);
    }
    EXPECT_EQ(lists.count(), 0);
    // These 40 ms complete the wait for the last text, which makes this the first moment a search
    // may run.
    advance(40);
    ASSERT_TRUE(listReady());
    EXPECT_EQ(lists.count(), 1);
    EXPECT_EQ(model->appliedSearch(), u"Channel 00421 ");
    EXPECT_EQ(idsOf(model->channels()), QStringList{QStringLiteral("ch421")});
    EXPECT_EQ(model->countText(), u"1");

    // Blanks around the text make the list stale, the query stays the same.
    model->setSearchText(QStringLiteral(" Channel 00421 "));
    advance(LiveTvViewModel::kSearchDebounceMs);
    ASSERT_TRUE(runUntil([&] { return lists.count() == 2; }));
    ASSERT_TRUE(listReady());
    EXPECT_EQ(idsOf(model->channels()), QStringList{QStringLiteral("ch421")});
    model->clearSearch();
    ASSERT_TRUE(listReady());
    // Clearing the search starts again at the first page; the 160 channels loaded before the
    // search do not come back.
    EXPECT_EQ(model->channels().size(), 80u);
}

// The request to sync a stale source is limited by selection and time. Search runs and further
// pages within one selection do not repeat it until kRevalidateEveryMs has passed.
TEST_F(LiveTvViewModelTest, TypingAsksAStaleSourceToSyncAgainOncePerSelectionNotPerKeystroke) {
    seededLibrary();
    makeModel();
    openAll();
    // Counts entries that match in full, so syncs asked for with another reason are left out.
    const auto asked = [&](const QString &source) { return backgroundSyncs.count(source + QStringLiteral("|swr")); };
    // The first request is made behind the list and may come after it. Waiting here gives the
    // typing below a known starting count of 1.
    ASSERT_TRUE(runUntil([&] { return asked(kS1) == 1; }));
    for (const QString &typed : {QStringLiteral("C"), QStringLiteral("Ch"), QStringLiteral("Cha"), QStringLiteral("Chan")}) {
        model->setSearchText(typed);
        advance(LiveTvViewModel::kSearchDebounceMs);
        ASSERT_TRUE(listReady());
        ASSERT_FALSE(model->channels().empty());
    }
    runTask(model->loadMoreLive());
    EXPECT_EQ(asked(kS1), 1);
    // The same selection asks again after a while, another one at once.
    advance(LiveTvViewModel::kRevalidateEveryMs);
    model->setSearchText(QStringLiteral("Chann"));
    advance(LiveTvViewModel::kSearchDebounceMs);
    ASSERT_TRUE(listReady());
    EXPECT_EQ(asked(kS1), 2);
    // Another source is another selection, so kS2 is asked for without waiting for the interval,
    // and the count for kS1 stays at 2.
    runTask(model->applySourceSelection({kS2}));
    ASSERT_TRUE(listReady());
    EXPECT_TRUE(runUntil([&] { return asked(kS2) == 1; }));
    EXPECT_EQ(asked(kS1), 2);
}

// The sixteen chips are For you, fourteen categories and All. Selecting a category outside those
// fourteen adds a seventeenth chip right after For you, so the selection stays visible.
TEST_F(LiveTvViewModelTest, ChipsCarryFourteenCategoriesAndTheSelectedOne) {
    seededLibrary();
    // A favourite category is named by its source id, a colon and the group name, so the same
    // group name in another source is a different favourite.
    lib->favoriteCategoryIds = {kS1 + QStringLiteral(":") + groupOf(40)};
    makeModel();
    ASSERT_TRUE(listReady());
    // The categories can arrive after the list is ready, and the chips are built from them, so
    // listReady() alone is not enough here.
    ASSERT_TRUE(runUntil([&] { return !model->scopedCategories().isEmpty(); }));
    QStringList values = model->chipValues();
    ASSERT_EQ(values.size(), 16);
    EXPECT_EQ(values.first(), u"For you");
    EXPECT_EQ(values[1], groupOf(40)) << "favourites first";
    EXPECT_EQ(values.last(), u"All");
    EXPECT_EQ(model->chipLabels().first(), u"For you");
    EXPECT_EQ(model->selectedChip(), u"For you");

    model->selectChip(groupOf(30));
    ASSERT_TRUE(listReady());
    values = model->chipValues();
    EXPECT_EQ(values.size(), 17);
    EXPECT_EQ(values[1], groupOf(30));
    EXPECT_EQ(model->selectedChip(), groupOf(30));
    EXPECT_TRUE(model->filtersActive());

    // A chip naming no category does nothing.
    model->selectChip(QStringLiteral("Vanished"));
    EXPECT_EQ(model->selectedChip(), groupOf(30));
    model->openLocaleBrowse();
    EXPECT_EQ(model->selectedChip(), u"In your language");
    model->backToForYou();
    EXPECT_EQ(model->selectedChip(), u"For you");
    EXPECT_FALSE(model->filtersActive());
}

// A playlist source names its categories only through its channels' groups:
// the chips are its categories on every visit of the channels tab.
TEST_F(LiveTvViewModelTest, ChipsStayThePlaylistsCategoriesAcrossTabs) {
    seededLibrary();
    lib->categories = makeSharedList<IptvCategory>();
    makeModel();
    ASSERT_TRUE(listReady());
    // Sixteen chips again: For you, fourteen categories and All. The wait allows for categories
    // that are gathered only after the tab has opened.
    const auto chipsReady = [&] { return runUntil([&] { return model->chipValues().size() == 16; }); };
    ASSERT_TRUE(chipsReady());
    const QStringList first = model->chipValues();
    EXPECT_EQ(first[1], groupOf(0));
    for (const int tab : {0, 1, 2, 1, 0, 2, 1}) {
        SCOPED_TRACE(tab);
        model->setTabIndex(tab);
        // Some time passes on every tab, so a late refresh has the chance to change the chips
        // before they are compared.
        advance(200);
        ASSERT_TRUE(chipsReady()) << model->chipValues().join(u'|').toStdString();
        EXPECT_EQ(model->chipValues(), first);
        if (tab == 0) {
            // The categories tab counts them.
            ASSERT_TRUE(runUntil([&] { return model->groupCounts().value(groupOf(0)) > 0; }));
            EXPECT_EQ(model->groupCounts().value(groupOf(0)), 200);
        }
    }
}

TEST_F(LiveTvViewModelTest, StoredSourceFilterIsNormalisedOnRestoreAndWhenSourcesChange) {
    // The filter is stored as one string with the source ids joined by this control character;
    // kS2, the separator and "gone" read back as two ids.
    const QString sep(QChar(0x1f));
    struct Case {
        const char *name;
        QString stored;
        QStringList expected;
        QString storedAfter;
    };
    // An empty expected list stands for no filter, which means every source. That is why the case
    // with only deleted sources ends on home with channels and not on an empty list.
    const std::vector<Case> cases{
        {"a deleted source is dropped", kS2 + sep + QStringLiteral("gone"), {kS2}, kS2},
        {"only deleted sources: every source", QStringLiteral("gone"), {}, QString()},
        {"both existing sources stay", kS1 + sep + kS2, {kS1, kS2}, kS1 + sep + kS2},
    };
    seededLibrary();
    for (const Case &c : cases) {
        // The filter is written before the model exists, because the model restores it while
        // starting.
        runTask(prefs->setString(filterKey(), c.stored));
        makeModel();
        ASSERT_TRUE(runUntil([&] { return model->sourceIds() == c.expected; })) << c.name;
        ASSERT_TRUE(listReady()) << c.name;
        // The corrected filter is also written back, so the deleted id is not met again at the
        // next start.
        EXPECT_TRUE(runUntil([&] { return storedFilter() == c.storedAfter; })) << c.name;
        EXPECT_FALSE(model->channels().empty()) << c.name;
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(model->isHomeBrowse()) << c.name;
        }
        // The model goes away before the next case writes its filter, so it cannot act on or
        // replace that value.
        model.reset();
    }

    // Removing a chosen source drops it from the filter and the list follows.
    runTask(prefs->setString(filterKey(), kS2));
    makeModel();
    ASSERT_TRUE(runUntil([&] { return model->sourceIds() == QStringList{kS2}; }));
    ASSERT_TRUE(listReady());
    EXPECT_EQ(model->sourceLabel(), kS2);
    lib->sources().setList(makeSharedList<IptvSource>({source(kS1)}));
    // The model hears of the new source list through this call. The filter and its label are
    // corrected within it, as the checks right below show, while the list and the stored value
    // follow later and are waited for.
    lib->notifyListeners();
    EXPECT_TRUE(model->sourceIds().isEmpty());
    EXPECT_EQ(model->sourceLabel(), u"All sources");
    ASSERT_TRUE(listReady());
    EXPECT_TRUE(model->isHomeBrowse());
    EXPECT_TRUE(runUntil([&] { return storedFilter().isEmpty(); }));
}

TEST_F(LiveTvViewModelTest, ChoosingSourcesSwitchesToAllAndClearingThemBackToForYou) {
    seededLibrary();
    makeModel();
    ASSERT_TRUE(listReady());
    EXPECT_TRUE(model->sourceChipShown());
    // The unknown id "gone" is dropped and kS2 stays, so the selection is valid and browsing moves
    // from home to All.
    runTask(model->applySourceSelection({kS2, QStringLiteral("gone")}));
    ASSERT_TRUE(listReady());
    EXPECT_EQ(model->sourceIds(), QStringList{kS2});
    EXPECT_TRUE(model->isAllBrowse());
    EXPECT_TRUE(model->sourceFilterActive());
    EXPECT_TRUE(model->filtersActive());
    for (const MediaItem &m : model->channels())
        EXPECT_EQ(m.sourceId, kS2);
    EXPECT_TRUE(runUntil([&] { return storedFilter() == kS2; }));
    EXPECT_EQ(model->categoriesFor().size(), kGroups);

    // The same selection again changes nothing.
    QSignalSpy lists(model.get(), &LiveTvViewModel::listChanged);
    // A selection equal to the one in force must not start a run: no list change is signalled and
    // the list still counts as current.
    runTask(model->applySourceSelection({kS2}));
    settle();
    EXPECT_EQ(lists.count(), 0);
    EXPECT_TRUE(model->listCurrent());

    runTask(model->applySourceSelection({}));
    ASSERT_TRUE(listReady());
    EXPECT_TRUE(model->isHomeBrowse());
    EXPECT_EQ(model->sourceLabel(), u"All sources");
    EXPECT_TRUE(runUntil([&] { return storedFilter().isEmpty(); }));
}

TEST_F(LiveTvViewModelTest, TappingARowPlaysTheResolvedVariantOnThePlayerRoute) {
    seededLibrary();
    // The three titles differ only in the quality word, and source and group are the same, so they
    // form one family. FHD sits in the middle, so playing it shows a choice by quality and not by
    // position.
    std::vector<MediaItem> family;
    for (const char *q : {"SD", "FHD", "HD"}) {
        MediaItem m(QStringLiteral("alpha-") + QLatin1String(q), QStringLiteral("Alpha ") + QLatin1String(q),
                    QStringLiteral("http://iptv.example.invalid/alpha/") + QLatin1String(q), MediaKind::live,
                    MediaOrigin::iptvM3u);
        m.sourceId = QStringLiteral("s3");
        m.streamId = QStringLiteral("alpha-") + QLatin1String(q);
        m.group = QStringLiteral("Solo");
        family.push_back(std::move(m));
    }
    // s3 has to be a known source first, since applySourceSelection() drops ids that are not in
    // this list.
    lib->sources().setList(
        makeSharedList<IptvSource>({source(kS1), source(kS2), source(QStringLiteral("s3"))}));
    runTask(lib->live().replaceLiveSourceInDb(family, QStringLiteral("s3")));
    makeModel();
    runTask(model->applySourceSelection({QStringLiteral("s3")}));
    ASSERT_TRUE(listReady());
    ASSERT_EQ(model->rows().rowCount(), 1) << "one row per quality family";
    EXPECT_EQ(model->rows().data(model->rows().index(0), LiveTvRows::VariantCountRole).toInt(), 3);

    // In the starting quality mode the tap runs to its end without a prompt and resolves the
    // family to its FHD variant.
    runTask(model->activateRowTask(0));
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes[0].first, u"/player");
    ASSERT_TRUE(pushes[0].second);
    EXPECT_EQ(pushes[0].second->streamId, u"alpha-FHD");

    // Asked once per family: the choice is saved and the next tap plays it.
    lib->liveSettings().setLiveQualityMode(LiveQualityMode::ask);
    // The task is kept and not run to its end here: it waits for an answer to the prompt, which is
    // given only further down.
    auto tap = model->activateRowTask(0);
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() > 0; }));
    auto *prompt = qobject_cast<LiveQualityChoices *>(
        modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    ASSERT_TRUE(prompt);
    // The prompt may order its variants in its own way, so the SD row is looked up by stream id;
    // -1 means it was not offered.
    int sd = -1;
    for (int i = 0; i < prompt->rowCount(); ++i)
        if (prompt->rows()[std::size_t(i)].variant.streamId == u"alpha-SD")
            sd = i;
    ASSERT_GE(sd, 0);
    prompt->choose(sd);
    runTask(std::move(tap));
    runTask(model->activateRowTask(0));
    EXPECT_EQ(modals.rowCount(), 0);
    // One push without a prompt, one after the choice and one from the saved choice make three;
    // the last two play SD.
    ASSERT_EQ(pushes.size(), 3);
    EXPECT_EQ(pushes[1].second->streamId, u"alpha-SD");
    EXPECT_EQ(pushes[2].second->streamId, u"alpha-SD");
}

// The empty text depends on why there is nothing to show: no source at all, a source without
// matching channels, or no channel in the user's language.
TEST_F(LiveTvViewModelTest, EmptyTextsAndTheBusyRing) {
    lib = &makeLibrary();
    lib->catalog = makeSharedList<MediaItem>();
    // With the sources known and loading off, having no channels is a final answer, so the body
    // says empty and does not show progress.
    lib->sources().setSourcesKnown(true);
    lib->isLoading = false;
    makeModel();
    ASSERT_TRUE(listReady());
    EXPECT_EQ(model->bodyMode(), u"empty");
    EXPECT_EQ(model->emptyText(), u"No live channels yet. Add an M3U, Xtream, or Plex source.");
    EXPECT_FALSE(model->sourceChipShown());

    lib->sources().setList(makeSharedList<IptvSource>({source(kS1)}));
    lib->notifyListeners();
    ASSERT_TRUE(listReady());
    EXPECT_EQ(model->emptyText(), u"No channels in this list");
    // A status message alone turns the empty body into the busy one, with no new list run in
    // between.
    lib->syncStatusMessage = QStringLiteral("Syncing s1…");
    lib->notifyListeners();
    EXPECT_EQ(model->bodyMode(), u"loading");
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->syncStatusText(), u"Syncing s1…");
    // The message has to be gone before the next check, as a running sync would keep the body on
    // loading.
    lib->syncStatusMessage.reset();
    model->openLocaleBrowse();
    ASSERT_TRUE(listReady());
    EXPECT_EQ(model->bodyMode(), u"empty");
    EXPECT_EQ(model->emptyText(), u"No channels matched your language yet.");
}

TEST_F(LiveTvViewModelTest, FiltersSheetKeepsOpenForAFilterAndClosesForTheSortPicker) {
    seededLibrary();
    makeModel();
    openAll();
    // One task spans both modals: it starts with the filters sheet, goes on through the sort
    // picker and ends once a sort is chosen.
    auto sheet = model->showFiltersTask();
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 1; }));
    auto *filters = qobject_cast<LiveFiltersSheetModel *>(
        modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->filterLabels(), (QStringList{"All", "Favorites", "Recents", "Catchup", "Has EPG"}));
    EXPECT_EQ(filters->browseLabel(), u"All categories");
    EXPECT_EQ(filters->sortLabel(), u"Playlist order");
    EXPECT_TRUE(filters->backShown());
    const std::vector<MediaItem> before = model->channels();
    // A filter choice applies at once but leaves the sheet open, so several filters can be tried
    // in a row.
    filters->chooseFilter(int(IptvLiveFilter::catchup));
    EXPECT_EQ(modals.rowCount(), 1);
    EXPECT_EQ(filters->currentFilter(), int(IptvLiveFilter::catchup));
    EXPECT_EQ(idsOf(model->channels()), idsOf(before)) << "the old list stays until the new one is ready";
    ASSERT_TRUE(listReady());
    EXPECT_TRUE(model->channels().empty()) << "no seeded channel has catch-up";

    filters->openSort();
    // The count is 1 both before and after the switch, so the wait also checks the type of the
    // model on show; the cast gives null while the filters sheet is still there.
    ASSERT_TRUE(runUntil([&] {
        return modals.rowCount() == 1 &&
               qobject_cast<LiveSortPickerModel *>(
                   modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    }));
    auto *sort = qobject_cast<LiveSortPickerModel *>(
        modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    EXPECT_TRUE(sort->data(sort->index(0), LiveSortPickerModel::CheckedRole).toBool());
    EXPECT_EQ(sort->data(sort->index(1), LiveSortPickerModel::LabelRole).toString(), u"Name A–Z");
    sort->choose(int(IptvSort::nameAsc));
    runTask(std::move(sheet));
    EXPECT_EQ(model->liveSort(), IptvSort::nameAsc);
    EXPECT_EQ(modals.rowCount(), 0);
    ASSERT_TRUE(listReady());
}

// A panel whose short guide answers are held, so the test sees what is in flight.
class LiveTvPrefetchTest : public LiveTvViewModelTest {
protected:
    // Replaces the library of the base setup with one whose client talks to the fake panel. It
    // stores 100 channels, x0 to x99, under stream ids 500 to 599, so row i of the list has guide
    // key 500 + i.
    void SetUp() override {
        LiveTvViewModelTest::SetUp();
        LibraryProviderOptions o = options();
        o.clients.xtream = [](std::shared_ptr<HttpClient> http) { return std::make_shared<XtreamClient>(http); };
        lib = &makeLibraryWith(o);
        runTask(lib->network().rebuildNetworkClients());
        lib->catalog = makeSharedList<MediaItem>();
        lib->sources().setList(makeSharedList<IptvSource>(
            {xtreamSource(panel.base(), std::nullopt, QStringLiteral("user"), QStringLiteral("pass"))}));
        lib->sources().setSourcesKnown(true);
        // The background syncs the screen asks for are recorded, not run: a
        // sync ending mid-test would refresh the list and prefetch at once.
        lib->sources().syncSourceHook = [this](QString id, SourceSyncOptions options) -> QCoro::Task<> {
            backgroundSyncs << id + QLatin1Char('|') + options.reason;
            co_return;
        };
        std::vector<MediaItem> channels;
        for (int i = 0; i < 100; ++i) {
            MediaItem m(QStringLiteral("x%1").arg(i), QStringLiteral("Panel %1").arg(i, 3, 10, QLatin1Char('0')),
                        QStringLiteral("http://panel.invalid/live/user/pass/%1.ts").arg(500 + i), MediaKind::live,
                        MediaOrigin::iptvXtream);
            m.sourceId = QStringLiteral("src1");
            m.streamId = QString::number(500 + i);
            m.group = QStringLiteral("News");
            channels.push_back(std::move(m));
        }
        runTask(lib->live().replaceLiveSourceInDb(channels, QStringLiteral("src1")));
        // A guide without programmes is still an answer: it is cached under its channel, and that
        // row is not asked for again.
        FakeResponse answer = FakeResponse::json(R"({"epg_listings":[]})");
        // A held answer stays open until releaseHeld(), so heldCount() is the number of requests
        // in flight at that moment.
        answer.held = true;
        panel.onAction(QStringLiteral("get_short_epg"), answer);
        // This action answers at once and is not counted by guideRequests(), so it does not
        // disturb the numbers below.
        panel.onAction(QStringLiteral("get_simple_data_table"), FakeResponse::json(R"({"epg_listings":[]})"));
    }
    // Counts the short guide requests that have reached the panel, including those whose answers
    // are still held.
    int guideRequests() const { return int(panel.requestsFor(QStringLiteral("get_short_epg")).size()); }

    FakeXtreamPanel panel{QStringLiteral("user"), QStringLiteral("pass")};
};

// Two limits work together: a pause takes at most twelve rows, and six of their requests run at
// once. Twelve rows therefore need two releases, the first of which lets the other six start.
TEST_F(LiveTvPrefetchTest, OnlyTheRowsOnScreenTwelveAtATimeSixInFlight) {
    makeModel();
    model->selectChip(LiveTvViewModel::kChipAll);
    ASSERT_TRUE(listReady());
    // The run's own prefetch asks for the first rows of an 800-pixel view.
    ASSERT_TRUE(runUntil([&] { return panel.server.heldCount() == LiveTvViewModel::kPrefetchConcurrency; }));
    // Leaves time for a seventh request to reach the panel, so that the limit is tested and not
    // just the moment it was reached.
    settle();
    EXPECT_EQ(panel.server.heldCount(), 6) << "at most 6 at a time";
    // All twelve rows of the batch are marked in flight, including the six still waiting for a
    // free place, so another pause does not take them again.
    EXPECT_EQ(model->prefetchInFlight().size(), 12);
    panel.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return guideRequests() == 12 && panel.server.heldCount() == 6; }));
    panel.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return lib->guide().state().guideByChannel.size() == 12; }));
    settle();
    EXPECT_EQ(guideRequests(), 12) << "the rows past the twelfth wait for a later pause";

    // Scrolling back and forth over cached rows fetches nothing.
    for (const auto &[first, last] : {std::pair{0, 10}, std::pair{2, 11}, std::pair{0, 5}}) {
        // The three ranges lie within rows 0 to 11, whose guides are cached by now, so not even
        // the full debounce leads to a request.
        model->setVisibleRows(first, last);
        advance(LiveTvViewModel::kPrefetchDebounceMs);
    }
    settle();
    EXPECT_EQ(guideRequests(), 12);

    // A pause further down takes the next rows on screen, at most twelve. A
    // list refresh still running would prefetch them at once, so it ends first.
    ASSERT_TRUE(listReady());
    // 31 rows are on screen, but only the first twelve, 40 to 51, are taken in this pause.
    model->setVisibleRows(40, 70);
    advance(LiveTvViewModel::kPrefetchDebounceMs - 1);
    settle();
    EXPECT_EQ(guideRequests(), 12) << "debounced";
    advance(1);
    ASSERT_TRUE(runUntil([&] { return panel.server.heldCount() == 6; }));
    panel.server.releaseHeld();
    // The release empties the first half of the batch, so six held answers now are the second
    // half.
    ASSERT_TRUE(runUntil([&] { return panel.server.heldCount() == 6; }));
    panel.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return lib->guide().state().guideByChannel.size() == 24; }))
        << "guides " << lib->guide().state().guideByChannel.size() << " requests " << guideRequests() << " held "
        << panel.server.heldCount() << " in flight " << model->prefetchInFlight().size() << " rows "
        << model->rows().rowCount() << " keys "
        << QStringList(lib->guide().state().guideByChannel.keys()).join(u',').toStdString();
    settle();
    EXPECT_EQ(guideRequests(), 24);
    // Rows 40 to 51 have the stream ids 540 to 551, which shows that the batch began at the first
    // visible row and not after the last cached one.
    for (int i = 40; i < 52; ++i)
        EXPECT_TRUE(lib->guide().state().guideByChannel.contains(QString::number(500 + i))) << i;
}

} // namespace
