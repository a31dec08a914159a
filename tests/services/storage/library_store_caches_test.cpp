/*
 * Checks the caches of LibraryStore: films and series, the live channel index and the home shelf
 * snapshot as files, segments and details as text stored under a key. The tests save through the
 * store and load again, then overwrite the stored bytes or text directly to see what damaged data
 * gives. The common rule is that a cache may be lost but must not disturb its caller: unusable
 * data loads as nothing, and failed file writes do not throw.
 */
#include "services/storage/library_store.h"

#include "models/home_shelf_snapshot.h"
#include "models/live_channel_index.h"
#include "models/media_details.h"
#include "models/media_segment.h"
#include "profile_store_fixture.h"

#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

class LibraryStoreCachesTest : public ProfileStoresFixture {
protected:
    // Asks the store for the path, so the tests follow its own folder rule for the profile.
    QString profileFile(const QString &name, const QString &id = QString()) {
        return runTask(store(id).profileFilePath(name));
    }
    // Replaces the content without going through the store. The file is closed when it goes out of
    // scope, so the bytes are written out before the next load.
    void writeFile(const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    Json readJsonFile(const QString &path) {
        const QByteArray bytes = readFileBytes(path);
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    }
};

MediaItem film(const QString &id, const std::optional<QString> &sourceId) {
    MediaItem item = makeItem(id, MediaKind::vod, MediaOrigin::iptvM3u);
    item.sourceId = sourceId;
    return item;
}

} // namespace

TEST_F(LibraryStoreCachesTest, VodCacheKeepsFilmsAndSeriesOfKnownSources) {
    auto s = store(kOtherProfile);
    EXPECT_TRUE(runTask(s.loadVodCache({})).empty()); // no file

    // Films b, c and d have an absent, an empty and a local source id; they must survive whatever
    // sources the caller knows, while a and e depend on theirs.
    std::vector<MediaItem> items = {film("a", QStringLiteral("s1")),
                                    film("b", std::nullopt),
                                    film("c", QString()),
                                    film("d", QStringLiteral("__local__")),
                                    film("e", QStringLiteral("s2")),
                                    makeItem("live", MediaKind::live),
                                    makeItem("series", MediaKind::series)};
    runTask(s.saveVodCache(items));
    const QString path = profileFile(QStringLiteral("vod_stream_cache.json"), kOtherProfile);
    EXPECT_TRUE(path.contains(QStringLiteral("profiles/") + kOtherProfile));
    EXPECT_EQ(readJsonFile(path).size(), 6u); // the live channel is not cached

    // Film e is held back because s2 is not among the given sources.
    EXPECT_EQ(itemIds(runTask(s.loadVodCache({QStringLiteral("s1")}))),
              QStringList({"a", "b", "c", "d", "series"}));
    EXPECT_EQ(itemIds(runTask(s.loadVodCache({}))), QStringList({"b", "c", "d", "series"}));
    // All six are still there: filtering on load does not shrink the file.
    EXPECT_EQ(itemIds(runTask(s.loadVodCache({QStringLiteral("s1"), QStringLiteral("s2")}))).size(), 6);

    // Unreadable objects are left out; other unusable files give nothing.
    writeFile(path, R"([1, {"id":"x"}, {"id":"k","title":"K","playUrl":"u","kind":"vod","origin":"url"}])");
    // One bad entry does not spoil the list here; the segment and details caches below are
    // stricter. k has no source, so it passes even with an empty source list.
    EXPECT_EQ(itemIds(runTask(s.loadVodCache({}))), QStringList({"k"}));
    // In turn: an empty file, an object instead of an array, broken JSON, and bytes that are not
    // UTF-8.
    for (const QByteArray &bytes :
         {QByteArray(), QByteArray("{\"a\":1}"), QByteArray("[{oops"), QByteArray("[\"\xff\xfe\"]")}) {
        writeFile(path, bytes);
        EXPECT_TRUE(runTask(s.loadVodCache({})).empty()) << bytes.toStdString();
    }

    // Saving with nothing left to cache still overwrites the file, so old entries do not linger.
    runTask(s.saveVodCache({makeItem("live", MediaKind::live)}));
    EXPECT_EQ(readFileBytes(path), QByteArray("[]"));
}

TEST_F(LibraryStoreCachesTest, LargeVodCacheIsFilteredOffTheUiThread) {
    auto s = store();
    std::vector<MediaItem> items;
    // k runs from 0 to 1200; the 401 multiples of 3 belong to the unknown source, which leaves
    // 800. f0 and f1200 are both dropped, so the result starts at f1 and ends at f1199, in the
    // saved order.
    for (int k = 0; k < 1201; ++k)
        items.push_back(
            film(QStringLiteral("f%1").arg(k), k % 3 == 0 ? QStringLiteral("gone") : QStringLiteral("s1")));
    runTask(s.saveVodCache(items));
    const auto back = runTask(s.loadVodCache({QStringLiteral("s1")}));
    ASSERT_EQ(back.size(), 800u);
    EXPECT_EQ(back.front().id, QStringLiteral("f1"));
    EXPECT_EQ(back.back().id, QStringLiteral("f1199"));
}

TEST_F(LibraryStoreCachesTest, FileSaveFailuresAreDropped) {
    auto s = store();
    const QString vod = profileFile(QStringLiteral("vod_stream_cache.json"));
    // A folder where the file belongs makes every write fail.
    ASSERT_TRUE(QDir().mkpath(vod));
    ASSERT_TRUE(QDir().mkpath(profileFile(QStringLiteral("live_channel_index.json"))));
    ASSERT_TRUE(QDir().mkpath(profileFile(QStringLiteral("home_shelf_snapshot.json"))));
    EXPECT_NO_THROW(runTask(s.saveVodCache({film("a", std::nullopt)})));
    EXPECT_NO_THROW(runTask(s.saveLiveChannelIndex(LiveChannelIndex{})));
    EXPECT_NO_THROW(runTask(s.saveHomeShelfSnapshot(HomeShelfSnapshot{})));
    EXPECT_NO_THROW(runTask(s.clearHomeShelfSnapshot()));
    // A folder cannot be read as a file either, so the loads have to cope with it too.
    EXPECT_TRUE(runTask(s.loadVodCache({})).empty());
    EXPECT_FALSE(runTask(s.loadLiveChannelIndex()));
    EXPECT_FALSE(runTask(s.loadHomeShelfSnapshot()));
}

TEST_F(LibraryStoreCachesTest, LiveChannelIndex) {
    auto s = store();
    EXPECT_FALSE(runTask(s.loadLiveChannelIndex()));
    LiveChannelIndex index;
    index.fingerprint = QStringLiteral("fp-1");
    index.allIds = {QStringLiteral("c1"), QStringLiteral("c2")};
    index.idsByGroup.insert(QStringLiteral("News"), {QStringLiteral("c1")});
    runTask(s.saveLiveChannelIndex(index));
    const auto back = runTask(s.loadLiveChannelIndex());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fingerprint, QStringLiteral("fp-1"));
    EXPECT_EQ(back->idsForGroup(QStringLiteral("News")), QStringList({"c1"}));

    const QString path = profileFile(QStringLiteral("live_channel_index.json"));
    // An array is valid JSON but not an index, so it is refused like the empty and the broken
    // text.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("[1,2]"), QByteArray("{oops")}) {
        writeFile(path, bytes);
        EXPECT_FALSE(runTask(s.loadLiveChannelIndex())) << bytes.toStdString();
    }
}

TEST_F(LibraryStoreCachesTest, HomeShelfSnapshot) {
    auto s = store(kOtherProfile);
    EXPECT_FALSE(runTask(s.loadHomeShelfSnapshot()));
    EXPECT_NO_THROW(runTask(s.clearHomeShelfSnapshot())); // no file

    HomeShelfSnapshot snapshot;
    snapshot.savedAt = DateTime::fromMsSinceEpoch(1'700'000'000'000);
    snapshot.movies = HomeShelfSnapshot::makeShelf({film("m1", std::nullopt)});
    snapshot.watchLive = true;
    runTask(s.saveHomeShelfSnapshot(snapshot));
    const auto back = runTask(s.loadHomeShelfSnapshot());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->watchLive);
    ASSERT_EQ(back->movies->size(), 1);
    EXPECT_EQ(back->movies->at(0).id, QStringLiteral("m1"));

    const QString path = profileFile(QStringLiteral("home_shelf_snapshot.json"), kOtherProfile);
    // Only the version number differs from a snapshot that loads, so the refusal must come from
    // the version.
    Json newer = snapshot.toJson();
    newer["v"] = HomeShelfSnapshot::kFormatVersion + 1;
    for (const QByteArray &bytes : {QByteArray(), QByteArray("not json"), QByteArray(newer.dump().c_str())}) {
        writeFile(path, bytes);
        EXPECT_FALSE(runTask(s.loadHomeShelfSnapshot())) << bytes.toStdString();
    }
    // The file now holds the newer version from the loop, which the load refuses; clearing removes
    // it all the same.
    runTask(s.clearHomeShelfSnapshot());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(LibraryStoreCachesTest, SegmentAndDetailsCachesKeepKeyOrderAndAreAllOrNothing) {
    auto s = store();
    EXPECT_TRUE(runTask(s.loadSegmentCache()).isEmpty());
    LibraryStore::SegmentCache segments;
    // The keys are not in alphabetical order: sorted, the second entry would be m and not the a
    // expected below.
    for (const char *key : {"z", "a", "m"})
        segments.append(
            {QString::fromLatin1(key), MediaSegmentBundle(QString::fromLatin1(key), std::nullopt)});
    runTask(s.saveSegmentCache(segments));
    EXPECT_TRUE(text(QStringLiteral("media_segments_cache"))->startsWith(QStringLiteral("{\"z\":")));
    const auto back = runTask(s.loadSegmentCache());
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[1].first, QStringLiteral("a"));
    EXPECT_EQ(back[1].second.key, QStringLiteral("a"));

    // One value that cannot be read gives none of the others.
    setText(QStringLiteral("media_segments_cache"), QStringLiteral(R"({"a":{"key":"a"},"b":{"key":5}})"));
    // Entry a is readable on its own, but the number as key of b empties the whole result.
    EXPECT_TRUE(runTask(s.loadSegmentCache()).isEmpty());
    setText(QStringLiteral("media_segments_cache"), QStringLiteral("oops"));
    EXPECT_TRUE(runTask(s.loadSegmentCache()).isEmpty());

    // 63 entries encode in place and 64 on a worker; both read back whole.
    for (const int n : {63, 64}) {
        LibraryStore::DetailsCache details;
        for (int k = 0; k < n; ++k) {
            MediaDetails d;
            d.id = QStringLiteral("d%1").arg(k);
            d.title = QStringLiteral("Title %1").arg(k);
            details.append({d.id, d});
        }
        runTask(s.saveDetailsCache(details));
        const QString stored = *text(QStringLiteral("media_details_cache"));
        // Both sizes are compared with the same encodeJson call, so the two routes must write
        // identical text.
        const QString expected = runTask(LibraryStore::encodeJson(Json::parse(stored.toStdString()), 0));
        EXPECT_EQ(stored, expected);
        const auto loaded = runTask(s.loadDetailsCache());
        ASSERT_EQ(loaded.size(), n);
        // With 63 entries the last one is d62; an order by key would end with d9 instead.
        EXPECT_EQ(loaded.last().second.title, QStringLiteral("Title %1").arg(n - 1));
    }
    setText(QStringLiteral("media_details_cache"),
            QStringLiteral(R"({"a":{"id":"a"},"b":{"title":"no id"}})"));
    // An entry without an id counts as unreadable, and the good entry a is lost with it.
    EXPECT_TRUE(runTask(s.loadDetailsCache()).isEmpty());
}
