/*
 * Checks that live channels are listed alike whether they sit in the in-memory catalogue or in
 * database rows. The fixture loads one channel list either way, and the parameterised tests run
 * the same expectations in both modes: paging, sorting, filters, group counts, disabled sources
 * and the parental lock. The tests after them follow the database path: the switch away from
 * memory, the revision that tells changed rows from unchanged ones, pages across a change of the
 * rows, superseded answers and locale pages. Asynchronous calls are run to their end by runTask,
 * so a test reads as a plain sequence.
 */
#include "library_fixture.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "models/iptv_category.h"
#include "services/database/live_channel_db.h"
#include "services/iptv/iptv_locale_hints.h"
#include "services/parental/parental_lock_provider.h"

using namespace kivo;
using namespace kivo::test;

namespace {

enum class ListMode { memory, database };

const QString kListS1 = QStringLiteral("s1");
const QString kListS2 = QStringLiteral("s2");
const QString kS3 = QStringLiteral("s3"); // disabled

class LiveListFixture : public LibraryFixture {
protected:
    // Id and stream id both come from the lowercased title, so titles must differ within a test:
    // "Delta" gives id "delta" and stream id "st-delta". Catch-up days of 0 mean no catch-up.
    static MediaItem channel(const QString &title, const QString &sourceId, const QString &group,
                             std::int64_t catchupDays = 0) {
        MediaItem m = item(title.toLower(), sourceId, MediaKind::live, MediaOrigin::iptvM3u);
        m.title = title;
        m.group = group;
        m.streamId = QStringLiteral("st-") + title.toLower();
        m.catchupDays = catchupDays;
        return m;
    }
    // Five visible channels over two sources and one of a disabled source.
    static std::vector<MediaItem> channels() {
        // The name, category and catch-up sorts all differ from this list order. As "alpha" is in
        // lower case, a plain code-unit comparison would put it last by name instead of first.
        // Channels of one source stand together, which keeps the list order equal to the order in
        // which libraryWith writes the sources.
        return {channel(QStringLiteral("Delta"), kListS1, QStringLiteral("News")),
                channel(QStringLiteral("alpha"), kListS1, QStringLiteral("Sport"), 3),
                channel(QStringLiteral("Charlie"), kListS1, QStringLiteral("News"), 3),
                channel(QStringLiteral("Bravo"), kListS2, QStringLiteral("Movies")),
                channel(QStringLiteral("Echo"), kListS2, QStringLiteral("Sport")),
                channel(QStringLiteral("Foxtrot"), kS3, QStringLiteral("News"))};
    }

    // Foxtrot of the disabled s3 is stored in both modes, so its absence from a result comes from
    // filtering on read and not from missing data. In database mode the catalogue is empty, so
    // channels can only come from the rows.
    LibraryProvider &libraryWith(ListMode mode, const std::vector<MediaItem> &live) {
        LibraryProvider &library = makeLibrary();
        library.sources().setList(
            makeSharedList<IptvSource>({source(kListS1), source(kListS2), source(kS3, false)}));
        if (mode == ListMode::memory) {
            library.catalog = makeSharedList(live);
            return library;
        }
        library.catalog = makeSharedList<MediaItem>();
        // A replace takes the rows of one source, so the list is split by sourceId and written in
        // three calls. A channel with any other source id would be left out without notice.
        for (const QString &id : {kListS1, kListS2, kS3}) {
            std::vector<MediaItem> rows;
            for (const MediaItem &m : live)
                if (m.sourceId == id)
                    rows.push_back(m);
            runTask(library.live().replaceLiveSourceInDb(rows, id));
        }
        EXPECT_TRUE(library.liveDbActive);
        return library;
    }

    static QStringList titles(const std::vector<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.title);
        return out;
    }
};

class LibraryLiveList : public LiveListFixture, public ::testing::WithParamInterface<ListMode> {};

struct PageCase {
    const char *name;
    LivePageRequest request;
    qint64 limit;
    QStringList expected;
};

LivePageRequest req(std::function<void(LivePageRequest &)> set) {
    LivePageRequest r;
    set(r);
    return r;
}

TEST_P(LibraryLiveList, PagesFilterSortAndSearchAlikeInBothModes) {
    LibraryProvider &library = libraryWith(GetParam(), channels());
    using S = LiveListingSort;
    const QStringList all{QStringLiteral("Delta"), QStringLiteral("alpha"), QStringLiteral("Charlie"),
                          QStringLiteral("Bravo"), QStringLiteral("Echo")};
    // Sorting by category goes by group, then by name: Charlie precedes Delta inside News although
    // Delta is listed first. Catch-up first puts alpha and Charlie ahead and orders both parts by
    // name, hence Bravo, Delta, Echo behind them.
    const std::vector<PageCase> cases{
        {"position by default", {}, 50, all},
        {"by name",
         req([](auto &r) { r.sort = S::name; }),
         50,
         {"alpha", "Bravo", "Charlie", "Delta", "Echo"}},
        {"by category",
         req([](auto &r) { r.sort = S::category; }),
         50,
         {"Bravo", "Charlie", "Delta", "alpha", "Echo"}},
        {"catch-up first",
         req([](auto &r) { r.sort = S::catchupFirst; }),
         50,
         {"alpha", "Charlie", "Bravo", "Delta", "Echo"}},
        {"catch-up flag overrides the order",
         req([](auto &r) {
             r.sort = S::name;
             r.catchupFirst = true;
         }),
         50,
         {"alpha", "Charlie", "Bravo", "Delta", "Echo"}},
        {"catch-up only keeps the order",
         req([](auto &r) { r.catchupOnly = true; }),
         50,
         {"alpha", "Charlie"}},
        {"one group", req([](auto &r) { r.groupName = QStringLiteral("News"); }), 50, {"Delta", "Charlie"}},
        {"search", req([](auto &r) { r.query = QStringLiteral(" cha "); }), 50, {"Charlie"}},
        {"offset and limit",
         req([](auto &r) {
             // Sorting comes before the cut: of alpha, Bravo, Charlie, Delta, Echo, offset 1 skips
             // alpha and limit 2 keeps the next two.
             r.sort = S::name;
             r.offset = 1;
         }),
         2,
         {"Bravo", "Charlie"}},
        {"first of the sorted list", req([](auto &r) { r.sort = S::name; }), 1, {"alpha"}},
        {"offset past the end", req([](auto &r) { r.offset = 5; }), 10, {}},
        {"one source id", req([](auto &r) { r.sourceId = kListS2; }), 50, {"Bravo", "Echo"}},
        {"a disabled id leaves the single other",
         req([](auto &r) {
             r.sourceIds = {kS3, QStringLiteral(" s1 ")};
         }),
         50,
         {"Delta", "alpha", "Charlie"}},
        {"two ids", req([](auto &r) {
             // The ids select sources but do not order them: s2 is named first, yet Delta of s1
             // still leads.
             r.sourceIds = {kListS2, kListS1};
         }),
         50, all},
        {"only a disabled id", req([](auto &r) { r.sourceIds = {kS3}; }), 50, {}},
        {"an unknown id", req([](auto &r) { r.sourceId = QStringLiteral("nope"); }), 50, {}},
        {"blank ids are no request", req([](auto &r) { r.sourceIds = {QStringLiteral("  ")}; }), 50, all},
    };
    for (const PageCase &c : cases)
        EXPECT_EQ(titles(runTask(library.live().pageLiveChannels(c.limit, c.request))), c.expected) << c.name;
}

TEST_P(LibraryLiveList, GroupNamesAndCountsFollowTheSourceFilter) {
    LibraryProvider &library = libraryWith(GetParam(), channels());
    auto counts = [&](QStringList ids) {
        QStringList out;
        for (const LiveGroupCount &c : runTask(library.live().liveGroupCounts(ids)))
            out.append(c.name + u'=' + QString::number(c.count));
        return out;
    };
    // News is 2, from Delta and Charlie; it would be 3 if the disabled source counted. Groups come
    // out sorted by name, not in list order, where News is first.
    EXPECT_EQ(counts({}), (QStringList{"Movies=1", "News=2", "Sport=2"}));
    EXPECT_EQ(counts({kListS1}), (QStringList{"News=2", "Sport=1"}));
    // Naming only a disabled source yields nothing instead of falling back to the enabled ones,
    // unlike a blank id, which counts as no filter.
    EXPECT_EQ(counts({kS3}), QStringList{});
    EXPECT_EQ(runTask(library.live().liveGroupNames({})), (QStringList{"Movies", "News", "Sport"}));
    EXPECT_EQ(runTask(library.live().liveGroupNames({kListS2})), (QStringList{"Movies", "Sport"}));
}

TEST_P(LibraryLiveList, NoEnabledSourceListsNothing) {
    LibraryProvider &library = libraryWith(GetParam(), channels());
    // The channels stay where they are and only the sources change. The revision is raised by hand
    // after the swap, before anything is read.
    library.sources().setList(
        makeSharedList<IptvSource>({source(kListS1, false), source(kListS2, false), source(kS3, false)}));
    ++library.sourceVisibilityRevision;
    EXPECT_TRUE(runTask(library.live().pageLiveChannels(50)).empty());
    EXPECT_TRUE(runTask(library.live().liveGroupNames()).empty());
    EXPECT_TRUE(runTask(library.live().liveGroupCounts()).empty());
}

TEST_P(LibraryLiveList, ParentalLockHidesGroupsAndWaitsForItsSettings) {
    LibraryProvider &library = libraryWith(GetParam(), channels());
    IptvCategory news;
    news.id = QStringLiteral("c-news");
    news.name = QStringLiteral("News");
    news.sourceId = kListS1;
    library.categories = makeSharedList<IptvCategory>({news});
    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    // The library keeps a raw pointer to a lock that lives in this test's frame, so the last line
    // sets it back to null. The checks are EXPECT, not ASSERT, so a failed one does not skip that
    // line.
    library.parentalLock = &lock;

    // Not loaded yet: nothing is shown.
    EXPECT_TRUE(runTask(library.live().pageLiveChannels(50)).empty());

    // The hidden category is chosen after the PIN is set and before lockSession, which makes the
    // hiding take effect. These calls go straight to the lock, so the library is told separately
    // to drop its caches before it is asked again.
    runTask(lock.load());
    runTask(lock.setPin(QStringLiteral("4321")));
    runTask(lock.toggleHiddenLiveCategory(news));
    lock.lockSession();
    library.live().invalidateParentalLiveCaches();

    LivePageRequest inNews;
    inNews.groupName = QStringLiteral("News");
    EXPECT_TRUE(runTask(library.live().pageLiveChannels(50, inNews)).empty());
    EXPECT_EQ(titles(runTask(library.live().pageLiveChannels(50))), (QStringList{"alpha", "Bravo", "Echo"}));
    EXPECT_EQ(runTask(library.live().liveGroupNames()), (QStringList{"Movies", "Sport"}));
    library.parentalLock = nullptr;
}

// The lambda supplies the last part of a test name, as in
// Modes/LibraryLiveList.NoEnabledSourceListsNothing/memory; googletest needs these parts to be
// unique.
INSTANTIATE_TEST_SUITE_P(Modes, LibraryLiveList, ::testing::Values(ListMode::memory, ListMode::database),
                         [](const auto &info) {
                             return info.param == ListMode::memory ? "memory" : "database";
                         });

using LibraryLiveDb = LiveListFixture;

// Starts in memory mode and lets the first replace make the switch. The memory list is emptied for
// the library as a whole, not just for s1: Bravo and Echo of s2 are never written to the database,
// so the last page lacks them too.
TEST_F(LibraryLiveDb, ReplacingASourceSwitchesOnceAndJournalsUnchangedContent) {
    LibraryProvider &library = makeLibrary();
    library.sources().setList(makeSharedList<IptvSource>({source(kListS1), source(kListS2)}));
    library.catalog = makeSharedList(channels());
    EXPECT_FALSE(runTask(library.live().pageLiveChannels(50)).empty());

    std::vector<MediaItem> rows{channel(QStringLiteral("Delta"), kListS1, QStringLiteral("News"))};
    runTask(library.live().replaceLiveSourceInDb(rows, kListS1));
    EXPECT_TRUE(library.liveDbActive);
    EXPECT_TRUE(library.live().liveChannels()->empty());
    EXPECT_TRUE(library.liveSourceIds.contains(kListS1));
    const int revision = library.liveDbRevision;
    EXPECT_EQ(linesContaining(QStringLiteral("replaceSource in ")), 1);

    // The same rows again leave the revision alone, so what is remembered for that revision stays
    // valid, and the journal gets an "unchanged" line.
    runTask(library.live().replaceLiveSourceInDb(rows, kListS1));
    EXPECT_EQ(library.liveDbRevision, revision);
    EXPECT_EQ(linesContaining(QStringLiteral("replaceSource unchanged channels=1 sourceId=s1")), 1);

    // No rows at all is still a change: s1 leaves liveSourceIds and the revision rises by one, but
    // the library does not go back to memory mode.
    runTask(library.live().replaceLiveSourceInDb({}, kListS1));
    EXPECT_TRUE(library.liveDbActive);
    EXPECT_FALSE(library.liveSourceIds.contains(kListS1));
    EXPECT_EQ(library.liveDbRevision, revision + 1);
    EXPECT_TRUE(runTask(library.live().pageLiveChannels(50)).empty());
}

TEST_F(LibraryLiveDb, SequentialPagesMatchOneLongPage) {
    // Odd numbers go to s1 and even ones to s2. Multiples of three are Sport and multiples of four
    // have catch-up, which gives lists of 25, 16 (News), 7 (catch-up) and 4 (both).
    std::vector<MediaItem> live;
    for (int i = 0; i < 25; ++i)
        live.push_back(channel(QStringLiteral("Ch %1").arg(i, 2, 10, QLatin1Char('0')),
                               i % 2 ? kListS1 : kListS2,
                               i % 3 ? QStringLiteral("News") : QStringLiteral("Sport"), i % 4 ? 0 : 2));
    LibraryProvider &library = libraryWith(ListMode::database, live);
    for (const bool catchupOnly : {false, true}) {
        for (const std::optional<QString> &group :
             {std::optional<QString>(), std::optional<QString>("News")}) {
            LivePageRequest r;
            r.catchupOnly = catchupOnly;
            r.groupName = group;
            const QStringList whole = titles(runTask(library.live().pageLiveChannels(100, r)));
            QStringList paged;
            // Stops at the first page with fewer than four titles. A total that divides by four
            // needs one more, empty page: the 16 News channels take four full pages and a fifth
            // with nothing in it.
            for (r.offset = 0;; r.offset += 4) {
                const auto page = runTask(library.live().pageLiveChannels(4, r));
                paged += titles(page);
                if (page.size() < 4)
                    break;
            }
            EXPECT_EQ(paged, whole) << catchupOnly;
            // Going back and jumping ahead answer by offset.
            r.offset = 2;
            // mid clips at the end just as a page does: for the four News channels with catch-up,
            // mid(2, 3) holds two titles and mid(5, 3) none.
            EXPECT_EQ(titles(runTask(library.live().pageLiveChannels(3, r))), whole.mid(2, 3));
            r.offset = 5;
            EXPECT_EQ(titles(runTask(library.live().pageLiveChannels(3, r))), whole.mid(5, 3));
        }
    }
    // A page after a change of the rows goes on after the last row shown:
    // rows removed before it hide none after it.
    LivePageRequest r;
    r.sort = LiveListingSort::name;
    EXPECT_EQ(titles(runTask(library.live().pageLiveChannels(4, r))),
              (QStringList{"Ch 00", "Ch 01", "Ch 02", "Ch 03"}));
    // Rewriting s1 from this shorter list removes 01, 03, 05, 07 and 09, while the even numbers of
    // s2 stay in the database.
    std::vector<MediaItem> fewer(live.begin() + 10, live.end());
    std::vector<MediaItem> s1;
    for (const MediaItem &m : fewer)
        if (m.sourceId == kListS1)
            s1.push_back(m);
    runTask(library.live().replaceLiveSourceInDb(s1, kListS1));
    // Counting four rows into the new list (00, 02, 04, 06, 08, 10, ...) would start at 08 and
    // skip 04 and 06. The expected page goes on after "Ch 03", the last title shown, though that
    // row no longer exists.
    r.offset = 4;
    EXPECT_EQ(titles(runTask(library.live().pageLiveChannels(4, r))),
              (QStringList{"Ch 04", "Ch 06", "Ch 08", "Ch 10"}));
}

TEST_F(LibraryLiveDb, GroupMemoFollowsTheRevision) {
    LibraryProvider &library = libraryWith(ListMode::database, channels());
    EXPECT_EQ(runTask(library.live().liveGroupNames()), (QStringList{"Movies", "News", "Sport"}));
    // Replacing s2 removes Movies along with Bravo, while Sport survives through alpha of s1. The
    // names were already read once, so a list remembered past the new revision would still show
    // Movies.
    runTask(library.live().replaceLiveSourceInDb(
        {channel(QStringLiteral("Golf"), kListS2, QStringLiteral("Golf"))}, kListS2));
    EXPECT_EQ(runTask(library.live().liveGroupNames()), (QStringList{"Golf", "News", "Sport"}));
}

TEST_F(LibraryLiveDb, AnAnswerOvertakenByANewerRequestIsDropped) {
    LibraryProvider &library = libraryWith(ListMode::database, channels());
    LivePageRequest byName;
    byName.sort = LiveListingSort::name;
    // Both requests use the slot "tv" and are created before either result is awaited. The order
    // of creation decides which one is dropped, not the order in which they are run to their end.
    QCoro::Task<std::optional<std::vector<MediaItem>>> first =
        library.live().latestLiveAnswer(QStringLiteral("tv"), library.live().pageLiveChannels(50));
    QCoro::Task<std::optional<std::vector<MediaItem>>> second =
        library.live().latestLiveAnswer(QStringLiteral("tv"), library.live().pageLiveChannels(1, byName));
    QCoro::Task<std::optional<QStringList>> other =
        library.live().latestLiveAnswer(QStringLiteral("rail"), library.live().liveGroupNames());
    const auto newest = runTask(std::move(second));
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(titles(*newest), QStringList{"alpha"});
    EXPECT_FALSE(runTask(std::move(first)).has_value());
    // Another slot is not superseded.
    EXPECT_TRUE(runTask(std::move(other)).has_value());
    // A request alone in its slot keeps its answer.
    EXPECT_TRUE(
        runTask(library.live().latestLiveAnswer(QStringLiteral("tv"), library.live().pageLiveChannels(5)))
            .has_value());
}

TEST_F(LibraryLiveDb, LocalePagesWalkMatchingGroupsWithoutRepeats) {
    std::vector<MediaItem> live;
    // 80 channels in "FR | Sport" (a full page, then an empty one), 3 in "FR | News".
    for (int i = 0; i < 80; ++i)
        live.push_back(channel(QStringLiteral("Sport %1").arg(i, 2, 10, QLatin1Char('0')), kListS1,
                               QStringLiteral("FR | Sport")));
    for (int i = 0; i < 3; ++i)
        live.push_back(channel(QStringLiteral("Info %1").arg(i), kListS1, QStringLiteral("FR | News")));
    live.push_back(channel(QStringLiteral("Other"), kListS1, QStringLiteral("UK | News")));
    LibraryProvider &library = libraryWith(ListMode::database, live);
    const ContentLocale fr{QStringLiteral("fr"), QStringLiteral("FR")};

    // The limit asks for more than there is: 80 + 3 = 83 channels match, and "UK | News" is left
    // out.
    const auto page = runTask(library.live().pageLocaleLiveChannels(100, fr, 0, std::nullopt, {}));
    EXPECT_EQ(page.size(), 83u);
    QSet<QString> ids;
    for (const MediaItem &m : page) {
        EXPECT_NE(m.title, QStringLiteral("Other"));
        ids.insert(m.id);
    }
    EXPECT_EQ(ids.size(), 83);

    // The offset counts across the matching groups, not within one: of 83 channels only indices 81
    // and 82 remain, and the first must be the same channel as in the long page.
    const auto tail = runTask(library.live().pageLocaleLiveChannels(2, fr, 81, std::nullopt, {}));
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].id, page[81].id);
    EXPECT_TRUE(runTask(library.live().pageLocaleLiveChannels(0, fr, 0, std::nullopt, {})).empty());
}

} // namespace
