/*
 * Tests the life of the live channel index: building it, paging through it, storing it, loading it
 * again and dropping it when its input changes. Each test puts a small channel list in the
 * catalog, runs ensureLiveIndex or rebuildLiveIndex, and then looks at the state, the stored file
 * and the number of builds logged. Libraries made within one test share the stored file, which
 * lets a second library pick up the index of the first.
 */
#include "library_fixture.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "models/live_channel_index.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

QStringList idsOf(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out.append(m.id);
    return out;
}

class LibraryLiveIndex : public LibraryFixture {
protected:
    static MediaItem channel(const QString &id, const QString &title, const QString &stream,
                             const QString &group) {
        MediaItem m = item(id, QStringLiteral("s1"), MediaKind::live, MediaOrigin::iptvM3u);
        m.title = title;
        m.streamId = stream;
        m.group = group;
        return m;
    }
    // Five channels form three families: News, Sport and Weather. News SD comes before News FHD,
    // so a page that shows news-fhd has picked by quality and not by position.
    static std::vector<MediaItem> lineup() {
        return {channel("news-sd", "News SD", "1", "News"), channel("sport-hd", "Sport HD", "2", "Sport"),
                channel("news-fhd", "News FHD", "3", "News"), channel("weather", "Weather", "4", "News"),
                channel("sport-sd", "Sport SD", "5", "Sport")};
    }
    LibraryProvider &libraryWith(std::vector<MediaItem> channels) {
        LibraryProvider &lib = makeLibrary();
        lib.sources().setList(makeSharedList<IptvSource>({source("s1")}));
        lib.catalog = makeSharedList<MediaItem>(std::move(channels));
        return lib;
    }
    QString indexFile() { return runTask(storeFor().profileFilePath(LibraryStore::kLiveIndexFile)); }
    // Counts log lines over the whole test, not per library, so the expected number keeps growing
    // when a test makes several libraries.
    int builds() const { return linesContaining(QStringLiteral("ensureLiveIndex in ")); }
};

TEST_F(LibraryLiveIndex, WithoutChannelsThereIsNoIndex) {
    LibraryProvider &lib = libraryWith({});
    EXPECT_EQ(lib.live().liveIndexFingerprint(), "0");
    EXPECT_FALSE(lib.live().hasLiveIndex());
    // Plants an index so that the check after the rebuild shows it being cleared, not merely never
    // set.
    lib.live().state().liveIndex = std::make_shared<const LiveChannelIndex>();
    runTask(lib.live().rebuildLiveIndex());
    EXPECT_FALSE(lib.live().state().liveIndex);
    EXPECT_TRUE(lib.live().indexedLivePage({}, 10).empty());
    runTask(lib.live().ensureLiveIndex(0));
    EXPECT_FALSE(lib.live().state().liveIndexLoadAttempted); // nothing to index, nothing read
}

TEST_F(LibraryLiveIndex, ARebuildAppliesStoresAndPagesTheIndex) {
    LibraryProvider &lib = libraryWith(lineup());
    runTask(lib.live().rebuildLiveIndex());
    ASSERT_TRUE(lib.live().hasLiveIndex());
    EXPECT_EQ(lib.live().state().liveIndexRevision, 1);
    EXPECT_FALSE(lib.live().state().liveIndexRebuilding);
    EXPECT_EQ(builds(), 1);
    EXPECT_EQ(linesContaining("channels=5"), 1);

    // The family maps come from the index.
    ASSERT_TRUE(lib.live().state().liveFamilyVariants && lib.live().state().liveFamilyKeyById);
    EXPECT_EQ(lib.live().state().liveFamilyVariants->size(), 3);
    EXPECT_EQ(idsOf(lib.live().qualityVariantsFor(lineup()[0])), (QStringList{"news-fhd", "news-sd"}));
    // The count is stored under the id of the channel shown for the family, here news-fhd, and
    // covers both News variants.
    EXPECT_EQ(lib.live().state().liveVariantCounts.value("news-fhd"), 2);

    struct Case {
        QString group;
        int count;
        QStringList ids;
    };
    // Count limits families, not channels: 10 is more than the three there are, so all three come
    // back, while 2 cuts off weather. An unknown group or a count of 0 gives an empty page.
    const std::vector<Case> cases = {
        {"", 10, {"news-fhd", "sport-hd", "weather"}}, // index order: first appearance of each family
        {"", 2, {"news-fhd", "sport-hd"}},
        {"News", 10, {"news-fhd", "weather"}},
        {"Sport", 10, {"sport-hd"}},
        {"Films", 10, {}},
        {"", 0, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(idsOf(lib.live().indexedLivePage(c.group, c.count)), c.ids)
            << c.group.toStdString() << c.count;
    const std::vector<MediaItem> news = lib.live().indexedLivePage("News", 2);
    ASSERT_EQ(news.size(), 2u);
    EXPECT_EQ(news[0].title, "News"); // the family's title
    EXPECT_EQ(news[1].title, "Weather");

    // The saved choice of a family picks the entry shown for it.
    const QString key = *lib.live().liveFamilyKey(lineup()[0]);
    // Maps the family key to a stream id; "1" is the stream of news-sd, which now replaces
    // news-fhd on the page.
    lib.state().preferredLiveQualities = {{key, "1"}};
    EXPECT_EQ(idsOf(lib.live().indexedLivePage("News", 1)), QStringList{"news-sd"});
    EXPECT_EQ(lib.live().state().liveVariantCounts.value("news-sd"), 2);

    // The file may appear only after the rebuild task has finished, so wait for it instead of
    // checking once.
    ASSERT_TRUE(runUntil([&] { return QFile::exists(indexFile()); }));
}

TEST_F(LibraryLiveIndex, TheStoredIndexIsReusedOnlyForTheSameChannels) {
    LibraryProvider &first = libraryWith(lineup());
    runTask(first.live().ensureLiveIndex(0));
    ASSERT_TRUE(first.live().hasLiveIndex());
    // The next library can reuse the index only once it is on disk, so the test must not go on
    // before that.
    ASSERT_TRUE(runUntil([&] { return QFile::exists(indexFile()); }));
    settle();
    ASSERT_EQ(builds(), 1);

    // Same channels: the stored index is applied without a build.
    LibraryProvider &same = libraryWith(lineup());
    runTask(same.live().ensureLiveIndex(0));
    EXPECT_TRUE(same.live().hasLiveIndex());
    EXPECT_TRUE(same.live().state().liveIndexLoadAttempted);
    EXPECT_EQ(builds(), 1);
    EXPECT_EQ(idsOf(same.live().indexedLivePage({}, 10)), (QStringList{"news-fhd", "sport-hd", "weather"}));

    // A change in the middle keeps the count and both ends, and still rebuilds.
    std::vector<MediaItem> changed = lineup();
    // Moves weather from News to Sport. There are still five channels, with news-sd first and
    // sport-sd last, so a check of count and ends alone would miss it.
    changed[3].group = "Sport";
    LibraryProvider &middle = libraryWith(changed);
    runTask(middle.live().ensureLiveIndex(0));
    EXPECT_EQ(builds(), 2);
    ASSERT_TRUE(middle.live().hasLiveIndex());
    EXPECT_EQ(idsOf(middle.live().indexedLivePage("Sport", 10)), (QStringList{"sport-hd", "weather"}));
}

TEST_F(LibraryLiveIndex, MoreGuideNamesMakeTheIndexStaleAndTheRebuildWaitsItsDelay) {
    LibraryProvider &lib = libraryWith(lineup());
    runTask(lib.live().ensureLiveIndex(0));
    ASSERT_TRUE(lib.live().hasLiveIndex());
    // The name matches no channel in the lineup, yet the index stops counting as present at once
    // and its pages come back empty instead of outdated.
    lib.state().epgChannelNames.insert("unrelated", "Unrelated");
    EXPECT_FALSE(lib.live().hasLiveIndex());
    EXPECT_TRUE(lib.live().indexedLivePage({}, 10).empty());

    // A QCoro task starts running when called, so the delay counts from here. At 999 ms there is
    // still one build; the next millisecond completes the 1000 and lets the second go ahead.
    QCoro::Task<> waiting = lib.live().ensureLiveIndex(1000);
    advance(999);
    EXPECT_EQ(builds(), 1);
    advance(1);
    runTask(std::move(waiting));
    EXPECT_EQ(builds(), 2);
    EXPECT_TRUE(lib.live().hasLiveIndex());
}

TEST_F(LibraryLiveIndex, AListThatChangesDuringTheBuildGetsNoIndex) {
    LibraryProvider &lib = libraryWith(lineup());
    QCoro::Task<> building = lib.live().rebuildLiveIndex(); // runs until the worker builds
    EXPECT_TRUE(lib.live().state().liveIndexRebuilding);
    runTask(lib.live().ensureLiveIndex(0)); // a second request while one runs returns at once
    std::vector<MediaItem> more = lineup();
    more.push_back(channel("music", "Music", "6", "Music"));
    // Swaps in a sixth channel while the build still works on the old five. Its result no longer
    // fits the catalog, so it is neither applied, logged as a build nor stored.
    lib.catalog = makeSharedList<MediaItem>(std::move(more));
    runTask(std::move(building));
    EXPECT_FALSE(lib.live().state().liveIndex);
    EXPECT_FALSE(lib.live().state().liveIndexRebuilding);
    EXPECT_EQ(builds(), 0);
    // Lets pending work finish first; otherwise a late write could come after the check and go
    // unnoticed.
    settle();
    EXPECT_FALSE(QFile::exists(indexFile()));
}

} // namespace
