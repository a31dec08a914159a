/*
 * Exercises the shelf sampler against a scripted library, with no real database or network. A test
 * sets the immediate answers and the revision, calls the sampler, then finishes recorded
 * background loads by hand, so it decides the order in which overlapping work ends. Finished loads
 * resume through the Qt event loop, so a test completes a load, pumps events until the matching
 * mark clears, and then checks the cached keys, their stamps and the count of invalidations. The
 * sampler and the test share the one source object, whose revision and database flag may change
 * between calls.
 */
#include "screens/catalog/shelf_sampler.h"

#include "services/background/completion.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace kivo;

namespace {

MediaItem title(const QString &id) {
    MediaItem m;
    m.id = id;
    m.title = id;
    m.kind = MediaKind::vod;
    return m;
}

std::vector<MediaItem> titles(const QString &prefix, int n) {
    std::vector<MediaItem> out;
    for (int i = 0; i < n; ++i)
        out.push_back(title(prefix + QString::number(i)));
    return out;
}

// The sampler asks the source for titles by name ("Group 3") but marks its loads by id ("3"), so
// expectations on groups use the name and expectations on marks use the id.
IptvCategory category(int n) {
    IptvCategory c;
    c.id = QString::number(n);
    c.name = QStringLiteral("Group ") + QString::number(n);
    c.kind = IptvCategoryKind::vod;
    return c;
}

// Numbering starts at 1, so the category at index 15 has the id "16".
QList<IptvCategory> categories(int n) {
    QList<IptvCategory> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(category(i));
    return out;
}

// The library's answers as the test sets them: immediate samples by group,
// and background samples and category fetches that finish when the test
// completes them.
class ScriptedSource final : public ShelfSampleSource {
public:
    // Held by both the waiting coroutine and the test. The coroutine copies the result after its
    // wait ends, so a test must fill in the result before it calls complete(); one left unset
    // stands for an empty answer.
    struct Pending {
        QString group;
        std::shared_ptr<Completion> done = std::make_shared<Completion>();
        std::vector<MediaItem> result;
    };

    int revision = 1;
    bool db = true;
    QHash<QString, std::vector<MediaItem>> immediate;
    std::vector<std::shared_ptr<Pending>> samples;
    std::vector<std::shared_ptr<Pending>> fetches;

    int vodCacheRevision() const override { return revision; }
    bool vodDbInUse() const override { return db; }
    // A group with no entry yields an empty vector, which is how a test says that nothing is at
    // hand yet. The limit and the options are ignored.
    std::vector<MediaItem> sample(const QString &group, int, const VodSampleOptions &) override {
        return immediate.value(group);
    }
    QCoro::Task<std::vector<MediaItem>> sampleAsync(QString group, int, VodSampleOptions) override {
        auto pending = std::make_shared<Pending>();
        pending->group = group;
        // Recorded before the first suspension, so the call can be counted as soon as the sampler
        // has started it.
        samples.push_back(pending);
        co_await pending->done->wait();
        co_return pending->result;
    }
    // Records the category's name, not its id. The fetch brings no titles itself: a test adds them
    // to the immediate answers or to a later sample.
    QCoro::Task<> ensureCategoryAvailable(IptvCategory category) override {
        auto pending = std::make_shared<Pending>();
        pending->group = category.name;
        fetches.push_back(pending);
        co_await pending->done->wait();
    }
};

// Runs the event loop until `done` holds or five seconds pass.
bool waitFor(const std::function<bool()> &done) {
    QDeadlineTimer deadline(5000);
    // The condition is tested before the deadline, so one that already holds returns true without
    // running any events.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class ShelfSamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sampler.setInvalidate([this] { ++invalidations; });
    }
    // Builds a key for the film tab with no sources chosen, under the preferences of the current
    // scope. It doesn't match samples taken on the series tab.
    QString keyOf(int n) const {
        return ShelfSampler::sampleKey(false, QString::number(n), {}, sampler.scope().prefs);
    }
    // Declared before the sampler, which is constructed over it and must be destroyed first.
    ScriptedSource source;
    ShelfSampler sampler{source};
    int invalidations = 0;
};

} // namespace

TEST_F(ShelfSamplerTest, FortyNineSamplesLeaveTheTwentyFourMostRecent) {
    source.db = false;
    for (int n = 1; n <= 49; ++n)
        source.immediate.insert(category(n).name, titles(QStringLiteral("t"), 3));
    for (int n = 1; n <= 48; ++n)
        EXPECT_FALSE(sampler.sampleFor(category(n)).empty());
    // 48 keys are still kept whole; the next new one triggers the trim.
    EXPECT_EQ(sampler.cacheKeys().size(), 48);
    // A hit makes the first key the most recent.
    sampler.sampleFor(category(1));
    sampler.sampleFor(category(49));
    ASSERT_EQ(sampler.cacheKeys().size(), 24);
    // After the hit the order is 2 to 48, then 1. Adding 49 makes 49 keys, and the trim drops the
    // oldest 25, which are 2 to 26. That leaves 27 to 48 (22 keys), 1 and 49, listed from oldest
    // to newest.
    QStringList expected;
    for (int n = 27; n <= 48; ++n)
        expected.append(keyOf(n));
    expected.append(keyOf(1));
    expected.append(keyOf(49));
    EXPECT_EQ(sampler.cacheKeys(), expected);
    EXPECT_FALSE(sampler.hasSample(keyOf(2)));
    // The stamp goes with its sample, so a dropped key leaves none behind.
    EXPECT_FALSE(sampler.stampOf(keyOf(2)).has_value());
}

TEST_F(ShelfSamplerTest, SampleKeysNameTabCategorySourcesAndPreferences) {
    CatalogBrowsePrefs prefs;
    // With no sources chosen their field stays empty, which gives the two colons in a row.
    EXPECT_EQ(ShelfSampler::sampleKey(false, QStringLiteral("12"), {}, prefs),
              QStringLiteral("vod:12::") + QString::number(prefs.stamp()));
    // The sources are given as b, a and appear as a, b, so the order in which they were chosen
    // does not produce a second key for the same selection.
    EXPECT_EQ(
        ShelfSampler::sampleKey(true, QStringLiteral("7"), {QStringLiteral("b"), QStringLiteral("a")}, prefs),
        QStringLiteral("series:7:a") + QChar(0x1f) + QStringLiteral("b:") + QString::number(prefs.stamp()));
}

TEST_F(ShelfSamplerTest, AnEmptySampleLoadsInTheBackgroundOnlyWhileTheDatabaseIsInUse) {
    source.db = false;
    EXPECT_TRUE(sampler.sampleFor(category(1)).empty());
    EXPECT_TRUE(source.samples.empty());
    EXPECT_FALSE(sampler.shelfLoading(QStringLiteral("1"), false));

    source.db = true;
    EXPECT_TRUE(sampler.sampleFor(category(1)).empty());
    ASSERT_EQ(source.samples.size(), 1u);
    EXPECT_TRUE(sampler.shelfLoading(QStringLiteral("1"), false));
    // One background sample per category at a time.
    sampler.sampleFor(category(1));
    EXPECT_EQ(source.samples.size(), 1u);

    // Moved while the load is running: the stamp checked below is 5, not the 1 that held at the
    // start, so a sample is stamped with the revision found when it finishes.
    source.revision = 5;
    source.samples[0]->result = titles(QStringLiteral("a"), 4);
    source.samples[0]->done->complete();
    ASSERT_TRUE(waitFor([&] { return sampler.loading().isEmpty(); }));
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(sampler.stampOf(keyOf(1)), 5);
    EXPECT_EQ(sampler.sampleFor(category(1)).size(), 4u);
    EXPECT_TRUE(source.samples.size() == 1u) << "a current stamp starts no refresh";
}

TEST_F(ShelfSamplerTest, ARefreshWithTheSameIdsDoesNotRebuildAndAnEmptyOneKeepsTheSample) {
    // Titles at hand give the first sample at once, stamped with revision 1, and no background
    // load is needed.
    source.immediate.insert(category(1).name, titles(QStringLiteral("a"), 3));
    ASSERT_EQ(sampler.sampleFor(category(1)).size(), 3u);
    EXPECT_EQ(sampler.stampOf(keyOf(1)), 1);

    // The revision moved: the cached sample shows while it refreshes.
    source.revision = 2;
    EXPECT_EQ(sampler.sampleFor(category(1)).size(), 3u);
    ASSERT_EQ(source.samples.size(), 1u);
    // A refresh is tracked apart from a first load, so a shelf that already has titles does not
    // count as loading.
    EXPECT_FALSE(sampler.shelfLoading(QStringLiteral("1"), true));
    sampler.sampleFor(category(1));
    EXPECT_EQ(source.samples.size(), 1u);
    source.samples[0]->result = titles(QStringLiteral("a"), 3);
    source.samples[0]->done->complete();
    ASSERT_TRUE(waitFor([&] { return sampler.revalidating().isEmpty(); }));
    // The ids a0 to a2 are unchanged, so the screen is not told to rebuild, yet the stamp moves to
    // 2. Otherwise the next call would start the same refresh again.
    EXPECT_EQ(invalidations, 0);
    EXPECT_EQ(sampler.stampOf(keyOf(1)), 2);

    // An empty refresh keeps the sample and stops refreshing for that revision.
    source.revision = 3;
    sampler.sampleFor(category(1));
    ASSERT_EQ(source.samples.size(), 2u);
    // Completed without a result, so the refresh returns an empty list.
    source.samples[1]->done->complete();
    ASSERT_TRUE(waitFor([&] { return sampler.revalidating().isEmpty(); }));
    EXPECT_EQ(invalidations, 0);
    EXPECT_EQ(sampler.stampOf(keyOf(1)), 3);
    EXPECT_EQ(sampler.sampleFor(category(1)).size(), 3u);
    EXPECT_EQ(source.samples.size(), 2u);

    // New ids rebuild.
    source.revision = 4;
    sampler.sampleFor(category(1));
    ASSERT_EQ(source.samples.size(), 3u);
    source.samples[2]->result = titles(QStringLiteral("b"), 3);
    source.samples[2]->done->complete();
    ASSERT_TRUE(waitFor([&] { return sampler.revalidating().isEmpty(); }));
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(sampler.sampleFor(category(1)).front().id, u"b0");
}

TEST_F(ShelfSamplerTest, AWarmPassStartsAtMostThreeLoadsAmongFiveCategories) {
    // With the database off an empty sample starts no background load, so the fetches are the only
    // work to count.
    source.db = false;
    // Category 2 already has titles; the rest are empty.
    source.immediate.insert(category(2).name, titles(QStringLiteral("x"), 2));
    const QList<IptvCategory> list = categories(8);
    sampler.warmPass(list, 0, 200);
    ASSERT_EQ(source.fetches.size(), 3u);
    EXPECT_EQ(source.fetches[0]->group, category(1).name);
    EXPECT_EQ(source.fetches[1]->group, category(3).name);
    EXPECT_EQ(source.fetches[2]->group, category(4).name);
    EXPECT_EQ(sampler.warming(),
              (QSet<QString>{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}));
    // Four are tried although three were fetched: category 2 was looked at and had titles.
    // Category 5 is not marked, because the pass had used up its three loads.
    EXPECT_EQ(sampler.warmTried().size(), 4);
    for (const char *id : {"1", "3", "4"})
        EXPECT_TRUE(sampler.shelfLoading(QString::fromLatin1(id), false)) << id;

    // The next pass takes the fifth; the window ends there.
    sampler.warmPass(list, 0, 200);
    ASSERT_EQ(source.fetches.size(), 4u);
    EXPECT_EQ(source.fetches[3]->group, category(5).name);

    // Scrolled down three shelves (200 high plus the 56 of each header).
    sampler.warmPass(list, 3 * 256 + 10, 200);
    ASSERT_EQ(source.fetches.size(), 7u);
    EXPECT_EQ(source.fetches[6]->group, category(8).name);

    // A fetched category with the memory catalogue shows its titles on the rebuild.
    source.immediate.insert(category(1).name, titles(QStringLiteral("w"), 5));
    // Counted from here because the earlier passes may have asked for rebuilds of their own.
    const int before = invalidations;
    source.fetches[0]->done->complete();
    ASSERT_TRUE(waitFor([&] { return !sampler.warming().contains(QStringLiteral("1")); }));
    EXPECT_GT(invalidations, before);
    EXPECT_EQ(sampler.sampleFor(category(1)).size(), 5u);
    // Tried categories are not warmed again until the library moves.
    for (auto &pending : source.fetches)
        pending->done->complete();
    ASSERT_TRUE(waitFor([&] { return sampler.warming().isEmpty(); }));
    sampler.warmPass(list, 0, 200);
    EXPECT_EQ(source.fetches.size(), 7u);
    sampler.clearWarmTried();
    sampler.warmPass(list, 0, 200);
    // Categories 1 and 2 have titles by now, so the three new fetches are for 3, 4 and 5.
    ASSERT_EQ(source.fetches.size(), 10u);
    EXPECT_EQ(source.fetches[7]->group, category(3).name);
}

TEST_F(ShelfSamplerTest, AWarmLoadOverTheDatabaseSamplesAgainUnderTheCurrentKey) {
    // The database flag keeps its default of true, so the empty category gets a background sample
    // as well as a fetch.
    sampler.warmPass(categories(1), 0, 200);
    ASSERT_EQ(source.fetches.size(), 1u);
    // The immediate sample's background load runs beside the warm load.
    ASSERT_EQ(source.samples.size(), 1u);
    source.fetches[0]->done->complete();
    // Once the fetch ends, the warm load asks for a sample of its own, the second on record. The
    // first is never completed, which is why the test waits on the warming marks and not on the
    // loading ones.
    ASSERT_TRUE(waitFor([&] { return source.samples.size() == 2u; }));
    source.revision = 9;
    source.samples[1]->result = titles(QStringLiteral("d"), 6);
    source.samples[1]->done->complete();
    ASSERT_TRUE(waitFor([&] { return sampler.warming().isEmpty(); }));
    EXPECT_EQ(sampler.stampOf(keyOf(1)), 9);
    EXPECT_EQ(sampler.sampleFor(category(1)).size(), 6u);
}

TEST_F(ShelfSamplerTest, ResetClearsEverythingAndLoadsStartedBeforeLeaveTheNewStateAlone) {
    source.immediate.insert(category(1).name, titles(QStringLiteral("a"), 3));
    sampler.sampleFor(category(1));
    // Category 1 has titles, so 2 and 3 each get a fetch and a background sample. The refresh of
    // category 1 below adds a third sample, so the reset meets all three kinds of running work.
    sampler.warmPass(categories(3), 0, 200);
    ASSERT_FALSE(sampler.warming().isEmpty());
    ASSERT_FALSE(sampler.loading().isEmpty());
    source.revision = 2;
    sampler.sampleFor(category(1));
    ASSERT_FALSE(sampler.revalidating().isEmpty());

    sampler.reset();
    EXPECT_TRUE(sampler.cacheKeys().isEmpty());
    EXPECT_TRUE(sampler.warming().isEmpty());
    EXPECT_TRUE(sampler.loading().isEmpty());
    EXPECT_TRUE(sampler.warmTried().isEmpty());
    EXPECT_TRUE(sampler.revalidating().isEmpty());

    // The series tab marks its own load of category 2 ...
    const std::vector<std::shared_ptr<ScriptedSource::Pending>> before = source.samples;
    ShelfScope series;
    series.series = true;
    sampler.setScope(series);
    sampler.sampleFor(category(2));
    ASSERT_TRUE(sampler.loading().contains(QStringLiteral("2")));
    ASSERT_EQ(source.samples.size(), before.size() + 1);
    // ... which the film tab's old loads of that id leave alone.
    for (auto &pending : before) {
        pending->result = titles(QStringLiteral("old"), 2);
        pending->done->complete();
    }
    // A warm load that was still current would sample again after its fetch, as the test above
    // shows.
    for (auto &pending : source.fetches)
        pending->done->complete();
    // The old loads resume from the event loop before a call queued after them.
    for (int round = 0; round < 3; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(waitFor([&] { return reached; }));
    }
    // An old warm load ends at its fetch: it samples nothing more.
    EXPECT_EQ(source.samples.size(), before.size() + 1);
    EXPECT_TRUE(sampler.cacheKeys().isEmpty());
    EXPECT_TRUE(sampler.warming().isEmpty());
    // Both tabs use the id "2". An old load that removed its mark by id alone would clear the one
    // the series load set.
    EXPECT_EQ(sampler.loading(), QSet<QString>{QStringLiteral("2")});
}

TEST_F(ShelfSamplerTest, ClearingSamplesKeepsTheMarks) {
    source.immediate.insert(category(1).name, titles(QStringLiteral("a"), 3));
    sampler.warmPass(categories(2), 0, 200);
    sampler.clearSamples();
    EXPECT_TRUE(sampler.cacheKeys().isEmpty());
    // Category 2 is still being fetched. Keeping its mark, and the tried ones, stops the next pass
    // from starting the same work again.
    EXPECT_FALSE(sampler.warming().isEmpty());
    EXPECT_EQ(sampler.warmTried().size(), 2);
}

TEST_F(ShelfSamplerTest, ABuildSamplesTheShelvesInViewAndAWarmPassBringsTheOthers) {
    struct Case {
        int categories;
        double offset;
        // First index and one past the last. At offset 2560 shelves 10 to 12 are in view and the
        // range is 9 to 16: one shelf above and three below. It is cut to the number of
        // categories, and a negative offset gives the same range as 0.
        std::pair<int, int> range;
    };
    // 200 px shelves under a 56 px header, in a 720 px view.
    for (const Case &c : {Case{40, 0, {0, 6}}, Case{40, 2560, {9, 16}}, Case{12, 2560, {9, 12}},
                          Case{0, 0, {0, 0}}, Case{40, -50, {0, 6}}})
        EXPECT_EQ(ShelfSampler::sampledRange(c.categories, c.offset, 200, 720), c.range)
            << c.categories << " at " << c.offset;

    // A shelf out of view shows nothing and asks nothing; once scrolled to,
    // the warm pass samples it and the screen builds again.
    source.db = false;
    const QList<IptvCategory> all = categories(20);
    for (const IptvCategory &c : all)
        source.immediate.insert(c.name, titles(c.name, 3));
    // peek() reads the cache alone: titles are at hand for this category, yet it returns nothing
    // and adds no key.
    EXPECT_TRUE(sampler.peek(all.at(15)).empty());
    EXPECT_TRUE(sampler.cacheKeys().isEmpty());
    // The offset is 15 * 256 = 3840, which puts index 15 at the top of the window.
    sampler.warmPass(all, 15 * (200 + ShelfSampler::kShelfHeaderHeight), 200);
    EXPECT_GE(invalidations, 1);
    EXPECT_EQ(sampler.peek(all.at(15)).size(), 3u);
}
