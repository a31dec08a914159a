/*
 * Exercises the JSON readers and writers that do their work away from the UI thread. Lists go out
 * to a file and are read back, text is decoded into maps, and file or byte content is sorted into
 * bins by a callback. Inputs are sized to fall on both sides of the limits where the
 * implementation changes path, so each result must be the same either way. One test moves about 50
 * MB while the stall watchdog measures how long the event loop was held.
 */
#include "compat/json_file_workers.h"
#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using kivo::test::runTask;

namespace {

// Builds n objects with ids 0 to n - 1. The pad length sets how many bytes each one takes, which
// lets a test reach a given file size.
JsonMaps makeMaps(int n, int pad = 0) {
    JsonMaps maps;
    maps.reserve(n);
    for (int k = 0; k < n; ++k)
        maps.push_back(Json{{"id", k}, {"name", "item " + std::to_string(k)}, {"pad", std::string(pad, 'p')}});
    return maps;
}

// Malformed text makes parse() throw, so a damaged file fails the calling test.
Json readJson(const QString &path) {
    const QByteArray bytes = test::readFileBytes(path);
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

class JsonWorkerTest : public ::testing::Test {
protected:
    test::TempDir dir;
};

} // namespace

TEST_F(JsonWorkerTest, WritesListsBelowAndFromTheChunkSize) {
    // The sizes cover an empty list, both sides of 400, and 1234, which is three times 400 with 34
    // left over.
    for (int n : {0, 399, 400, 401, 1234}) {
        const QString path = dir.filePath(QStringLiteral("maps-%1.json").arg(n));
        runTask(writeJsonMapsToFileInWorker(makeMaps(n), path));
        const Json back = readJson(path);
        ASSERT_TRUE(back.is_array());
        ASSERT_EQ(back.size(), size_t(n));
        if (n > 0) {
            EXPECT_EQ(back[n - 1]["id"], n - 1);
        }
        // Compact text, key order kept.
        if (n == 399) {
            EXPECT_TRUE(test::readFileBytes(path).startsWith(R"([{"id":0,"name":"item 0","pad":""},)"));
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5); // no temporary files left
}

TEST_F(JsonWorkerTest, WritesToOnePathInOrder) {
    const QString path = dir.filePath("cache.json");
    std::vector<QCoro::Task<>> writes;
    // QCoro tasks start when they are created, so all three writes are under way before the first
    // is awaited. The largest goes first, giving the shorter ones a chance to overtake it if order
    // were not kept. Only the last write leaves 3 entries: the first has 5000 and the second is an
    // object with one member.
    writes.push_back(writeJsonMapsToFileInWorker(makeMaps(5000), path));
    writes.push_back(writeJsonValueToFileInWorker(path, Json{{"v", 2}}));
    writes.push_back(writeJsonMapsToFileInWorker(makeMaps(3), path));
    for (auto &w : writes)
        runTask(std::move(w));
    EXPECT_EQ(readJson(path).size(), 3u);
}

TEST_F(JsonWorkerTest, WriteFailureReachesTheCaller) {
    const QString path = dir.filePath("missing-folder/x.json");
    EXPECT_THROW(runTask(writeJsonMapsToFileInWorker(makeMaps(3), path)), std::runtime_error);
    try {
        // 500 entries lie above the chunk size, where the 3 entries before lie below it. The
        // folder does not exist in either case, and both must report the failure.
        runTask(writeJsonMapsToFileInWorker(makeMaps(500), path));
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("json file writer failed: ")) << e.what();
    }
    EXPECT_THROW(runTask(writeJsonValueToFileInWorker(path, Json(1))), std::runtime_error);
}

TEST_F(JsonWorkerTest, DecodesObjectsOnlyOnBothPaths) {
    // Two of the six elements are objects. The nested one ends up at index 1 although it is the
    // sixth element.
    const QString small = R"([1, "two", {"a": 1}, null, [3], {"b": {"c": 2}}])";
    QString large = "[";
    for (int k = 0; k < 2000; ++k)
        large += QStringLiteral(R"(%1{"i":%2},7,"x")").arg(k ? "," : "").arg(k);
    large += "]";
    // Guards the test itself: shorter text would take the same path as the small case. Each round
    // added an object, a number and a string, so 2000 of 6000 elements must survive.
    ASSERT_GE(large.size(), kJsonWorkerThreshold);

    const JsonMaps a = runTask(decodeJsonListMapsInWorker(small));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1]["b"]["c"], 2);
    const JsonMaps b = runTask(decodeJsonListMapsInWorker(large));
    ASSERT_EQ(b.size(), 2000u);
    EXPECT_EQ(b[1999]["i"], 1999);
    // Wrong shape gives nothing.
    EXPECT_TRUE(runTask(decodeJsonListMapsInWorker(R"({"a": {}})")).empty());
}

TEST_F(JsonWorkerTest, DecodesObjectMembersThatAreMaps) {
    // The number and the array are left out, and the remaining members keep their order in the
    // text.
    const JsonMapsByKey small = runTask(decodeJsonObjectMapsInWorker(R"({"x": {"n": 1}, "y": 2, "z": {"n": 3}, "w": []})"));
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0].first, "x");
    EXPECT_EQ(small[1].first, "z");
    EXPECT_EQ(small[1].second["n"], 3);

    QString large = "{";
    // A single arg(k) replaces every %2, so the first round gives "k0":{"v":0},"s0":"text", one
    // member to keep and one to skip.
    for (int k = 0; k < 3000; ++k)
        large += QStringLiteral(R"(%1"k%2":{"v":%2},"s%2":"text")").arg(k ? "," : "").arg(k);
    large += "}";
    const JsonMapsByKey big = runTask(decodeJsonObjectMapsInWorker(large));
    ASSERT_EQ(big.size(), 3000u);
    EXPECT_EQ(big[2999].first, "k2999");
    EXPECT_TRUE(runTask(decodeJsonObjectMapsInWorker("[1,2]")).empty());
}

TEST_F(JsonWorkerTest, TextThatIsNotJsonIsADecodeErrorAtEverySize) {
    EXPECT_THROW(runTask(decodeJsonListMapsInWorker("[{\"a\":1},")), DecodeError);
    // Two brackets around threshold - 2 spaces make text of exactly the threshold length, which is
    // a valid empty list. Replacing one space with a letter keeps the length and breaks the
    // syntax.
    QString exact = "[" + QString(kJsonWorkerThreshold - 2, ' ') + "]";
    ASSERT_EQ(exact.size(), kJsonWorkerThreshold);
    EXPECT_TRUE(runTask(decodeJsonListMapsInWorker(exact)).empty());
    exact[1] = 'x';
    EXPECT_THROW(runTask(decodeJsonListMapsInWorker(exact)), DecodeError);
    EXPECT_THROW(runTask(decodeJsonObjectMapsInWorker(exact)), DecodeError);
    EXPECT_THROW(runTask(decodeJsonObjectMapsInWorker("{oops")), DecodeError);
}

TEST_F(JsonWorkerTest, FiftyMegabyteListRoundTripsWhileTheUiStaysLive) {
    KivoLogOptions o;
    o.directory = dir.filePath("logs");
    o.console = [](LogLevel, const QString &) {};
    KivoLog log(o);
    KivoLog::installInstance(&log);
    UiStallWatchdog::reset();
    UiStallWatchdog::start();

    const int n = 100'000;
    // 480 bytes of padding and at least 34 more for keys, id and punctuation give over 51 million
    // bytes for 100,000 entries.
    JsonMaps maps = makeMaps(n, 480);
    const QString path = dir.filePath("catalog.json");
    test::spinFor(std::chrono::milliseconds(250)); // let the beat take the set-up gap
    // The value is discarded so that the time spent building the maps does not count towards the
    // write.
    UiStallWatchdog::takeLongestGapMs();

    runTask(writeJsonMapsToFileInWorker(std::move(maps), path), std::chrono::minutes(3));
    // 150 ms is longer than one beat, so a stall at the very end of the write is still recorded
    // before the gap is read.
    test::spinFor(std::chrono::milliseconds(150));
    const qint64 writeGap = UiStallWatchdog::takeLongestGapMs();
    EXPECT_GE(QFileInfo(path).size(), 50'000'000);

    // Reading and converting the file happens on this thread and holds the loop, so the gap is
    // cleared again before the decode is measured.
    QString text = QString::fromUtf8(test::readFileBytes(path));
    test::spinFor(std::chrono::milliseconds(250));
    UiStallWatchdog::takeLongestGapMs();
    const JsonMaps back = runTask(decodeJsonListMapsInWorker(std::move(text)), std::chrono::minutes(3));
    test::spinFor(std::chrono::milliseconds(150));
    const qint64 decodeGap = UiStallWatchdog::takeLongestGapMs();

    ASSERT_EQ(back.size(), size_t(n));
    EXPECT_EQ(back[n - 1]["id"], n - 1);
    // A beat is due every 100 ms. Doing the 50 MB on the UI thread would hold
    // the loop for seconds; the margin absorbs scheduling delays on a busy host.
    EXPECT_LT(writeGap, 1000);
    EXPECT_LT(decodeGap, 1000);
    UiStallWatchdog::reset();
}

TEST_F(JsonWorkerTest, SortsFileObjectsIntoBinsOnBothPaths) {
    // Odd ids to bin 1, multiples of 10 dropped, the rest to bin 0.
    const JsonMapSorter sort = [](const Json &object) {
        const int id = object["id"].get<int>();
        return id % 10 == 0 ? -1 : id % 2;
    };
    // Below and above the worker threshold, with the last id of bin 0.
    for (const auto &[n, lastKept] : {std::pair{12, 8}, std::pair{2000, 1998}}) {
        SCOPED_TRACE(n);
        const QString path = dir.filePath(QStringLiteral("sorted-%1.json").arg(n));
        // The leading string and number are not objects. They must not reach the sorter, which
        // reads an id, nor be counted as dropped.
        Json list = Json::array({"text", 5});
        for (Json &map : makeMaps(n))
            list.push_back(std::move(map));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(list.dump()));
        file.close();

        const SortedJsonMaps fromFile =
            runTask(sortJsonFileMapsInWorker(path, 2, sort, QStringLiteral("test-sort")));
        const SortedJsonMaps fromBytes = runTask(sortJsonBytesMapsInWorker(
            QByteArray::fromStdString(list.dump()), 2, sort, QStringLiteral("test-sort")));
        for (const SortedJsonMaps *sorted : {&fromFile, &fromBytes}) {
            EXPECT_TRUE(sorted->array);
            ASSERT_EQ(sorted->bins.size(), 2u);
            // For n = 12 the ids 0 and 10 are dropped, (12 + 9) / 10 = 2. Six odd ids go to bin 1,
            // and 12 - 6 - 2 = 4 remain for bin 0: 2, 4, 6 and 8.
            EXPECT_EQ(sorted->dropped, (n + 9) / 10);
            EXPECT_EQ(sorted->bins[1].size(), size_t(n / 2));
            EXPECT_EQ(sorted->bins[0].size(), size_t(n - n / 2 - (n + 9) / 10));
            EXPECT_EQ(sorted->bins[0].back()["id"], lastKept);
        }
    }
    const QString object = dir.write(QStringLiteral("object.json"), R"({"id":1})");
    // A top-level object is valid JSON, so it is reported through the array flag and not as an
    // exception.
    EXPECT_FALSE(runTask(sortJsonFileMapsInWorker(object, 1, {}, QStringLiteral("test-sort"))).array);
    // The brackets and quotes balance, but the byte 0xff cannot occur in UTF-8, so decoding must
    // fail.
    const QString broken = dir.write(QStringLiteral("broken.json"), "[{\"id\":\"\xff\"}]");
    EXPECT_THROW(runTask(sortJsonFileMapsInWorker(broken, 1, {}, QStringLiteral("test-sort"))), DecodeError);
    EXPECT_THROW(
        runTask(sortJsonFileMapsInWorker(dir.filePath("missing.json"), 1, {}, QStringLiteral("test-sort"))),
        DecodeError);
}
