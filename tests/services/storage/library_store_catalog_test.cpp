/*
 * Checks how the store saves and loads the media catalogue as a JSON file, and when it turns to
 * the older preference entry instead. The fixture routes log lines into a list, so a test can tell
 * from the logged text which path a load or save took. Most tests put raw bytes on disk or save
 * items, load through the store, then compare the returned items, the live items handed over and
 * the bytes left in the file. The file is therefore the shared state, and the order of writes,
 * loads and saves within a test matters.
 */
#include "services/storage/library_store.h"

#include "core/errors.h"
#include "profile_store_fixture.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

class LibraryStoreCatalogTest : public ProfileStoresFixture {
protected:
    // The base set-up has to run first, because dir and store() come from it. The path is asked of
    // the store itself, so the helpers below read and write the very file the store uses.
    void SetUp() override {
        ProfileStoresFixture::SetUp();
        KivoLogOptions o;
        o.directory = dir.filePath(QStringLiteral("logs"));
        o.console = [this](LogLevel, const QString &line) { lines << line; };
        log = std::make_unique<KivoLog>(o);
        // The instance that was installed before is kept, so that TearDown can put it back.
        previousLog = KivoLog::installInstance(log.get());
        path = runTask(store().profileFilePath(QStringLiteral("media_catalog.json")));
    }
    void TearDown() override {
        // The global log must stop pointing at this fixture's log before the fixture, which owns
        // it, is destroyed.
        KivoLog::installInstance(previousLog);
        ProfileStoresFixture::TearDown();
    }
    // Opening with WriteOnly truncates, so older content never shows through. The bytes are
    // flushed when the local QFile closes at the end of the function. A failed ASSERT leaves this
    // helper but not the calling test.
    void writeFile(const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    Json fileJson() {
        const QByteArray bytes = readFileBytes(path);
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    }
    // Searches from the newest line back, because several loads or saves in one test log similar
    // lines. Without a match the result is a null string, for which contains() and isEmpty() still
    // work.
    QString lastLine(const QString &needle) {
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->contains(needle))
                return *it;
        return {};
    }
    // Loads with a handler that records what it receives.
    std::vector<MediaItem> load(bool skipLive = false) {
        // Cleared on each load: an empty optional afterwards means the handler was not called,
        // which differs from being called with no items.
        handed.reset();
        LibraryStore::LiveItemsHandler onLive = [this](std::vector<MediaItem> live) -> QCoro::Task<> {
            handed = std::move(live);
            co_return;
        };
        return runTask(store().loadCatalog(onLive, skipLive));
    }

    QString path;
    QStringList lines;
    std::unique_ptr<KivoLog> log;
    KivoLog *previousLog = nullptr;
    std::optional<std::vector<MediaItem>> handed;
};

// Eleven elements: three live channels, two Xtream titles, five M3U films and a bare number. Just
// the five films i1 to i5 survive a load.
Json mixedCatalog() {
    Json list = Json::array();
    for (int k = 1; k <= 3; ++k)
        list.push_back(
            makeItem(QStringLiteral("live%1").arg(k), MediaKind::live, MediaOrigin::iptvM3u).toJson());
    list.push_back(makeItem(QStringLiteral("xf1"), MediaKind::vod, MediaOrigin::iptvXtream).toJson());
    list.push_back(makeItem(QStringLiteral("xs1"), MediaKind::series, MediaOrigin::iptvXtream).toJson());
    for (int k = 1; k <= 5; ++k)
        list.push_back(makeItem(QStringLiteral("i%1").arg(k), MediaKind::vod, MediaOrigin::iptvM3u).toJson());
    list.push_back(7); // not an object
    return list;
}

} // namespace

TEST_F(LibraryStoreCatalogTest, SaveKeepsOnlyItemsThatBelongInTheFile) {
    // Of these four, the live channel and the Xtream film are dropped. The Xtream origin alone
    // does not exclude an item: "xl" is of the local kind and stays, so the file holds xl and m3u.
    runTask(store().saveCatalog({makeItem("live", MediaKind::live),
                                 makeItem("xf", MediaKind::vod, MediaOrigin::iptvXtream),
                                 makeItem("xl", MediaKind::local, MediaOrigin::iptvXtream),
                                 makeItem("m3u", MediaKind::vod, MediaOrigin::iptvM3u)}));
    EXPECT_EQ(QDir::cleanPath(path),
              QDir::cleanPath(QDir(docs).filePath(QStringLiteral("KIVO/media_catalog.json"))));
    ASSERT_EQ(fileJson().size(), 2u);
    EXPECT_EQ(fileJson()[0]["id"], "xl");
    EXPECT_TRUE(lastLine(QStringLiteral("save in ")).contains(QStringLiteral("ms items=2 map=")));

    // With nothing left to keep, a readable file is replaced by an empty list rather than left
    // alone or deleted.
    runTask(store().saveCatalog({makeItem("live", MediaKind::live)}));
    EXPECT_EQ(readFileBytes(path), QByteArray("[]"));

    // 399 and 400 objects: one piece or streamed, the same file either way.
    for (const int n : {399, 400}) {
        std::vector<MediaItem> items;
        for (int k = 0; k < n; ++k)
            items.push_back(makeItem(QStringLiteral("i%1").arg(k)));
        runTask(store().saveCatalog(items));
        const Json back = fileJson();
        ASSERT_EQ(back.size(), size_t(n));
        // The last element is compared as well as the count, since a fault in joining pieces would
        // show at the end.
        EXPECT_EQ(back[n - 1], items.back().toJson());
        EXPECT_EQ(itemIds(load()), itemIds(items));
    }
}

TEST_F(LibraryStoreCatalogTest, LiveChannelsAreHandedOverBeforeTheFileIsRewritten) {
    for (const bool skipLive : {false, true}) {
        SCOPED_TRACE(skipLive);
        // Written anew in each pass, because the load before it has already stripped the file.
        writeFile(QByteArray::fromStdString(mixedCatalog().dump()));
        EXPECT_EQ(itemIds(load(skipLive)), QStringList({"i1", "i2", "i3", "i4", "i5"}));
        if (skipLive) {
            // Skipping leaves the handler uncalled, yet the live channels are still removed from
            // the file below.
            EXPECT_FALSE(handed);
        } else {
            ASSERT_TRUE(handed);
            EXPECT_EQ(itemIds(*handed), QStringList({"live1", "live2", "live3"}));
        }
        const Json rewritten = fileJson();
        ASSERT_EQ(rewritten.size(), 5u);
        EXPECT_EQ(rewritten[0]["id"], "i1");
        EXPECT_TRUE(
            lastLine(QStringLiteral("load in ")).contains(skipLive ? "skipLive=true" : "skipLive=false"));
    }

    // A file holding only items of its own is left as it is.
    const QByteArray own = QByteArray::fromStdString(Json::array({makeItem("a").toJson(), 3}).dump());
    // The number 3 is ignored on load but does not count as a reason to rewrite, so the bytes must
    // match exactly.
    writeFile(own);
    EXPECT_EQ(itemIds(load()), QStringList({"a"}));
    EXPECT_EQ(readFileBytes(path), own);
}

TEST_F(LibraryStoreCatalogTest, AFailingHandOverKeepsTheLiveChannelsInTheFile) {
    const QByteArray stored = QByteArray::fromStdString(mixedCatalog().dump());
    writeFile(stored);
    // The unreachable co_return turns the lambda into a coroutine. The exception is then carried
    // by the task and surfaces where it is awaited, not at the call.
    LibraryStore::LiveItemsHandler failing = [](std::vector<MediaItem>) -> QCoro::Task<> {
        throw std::runtime_error("live database busy");
        co_return;
    };
    // The caller still gets the five films; the failure of the handler does not fail the load.
    EXPECT_EQ(itemIds(runTask(store().loadCatalog(failing, false))).size(), 5);
    EXPECT_EQ(readFileBytes(path), stored);
    // The next load hands them over and only then rewrites.
    EXPECT_EQ(itemIds(load()).size(), 5);
    EXPECT_EQ(itemIds(*handed).size(), 3);
    EXPECT_EQ(fileJson().size(), 5u);
}

TEST_F(LibraryStoreCatalogTest, EmptyFileAndLegacyEntry) {
    // Both sources exist at first. A file of zero bytes counts as an empty catalogue and wins over
    // the preference entry, so "old" must not appear.
    setText(QStringLiteral("media_catalog"),
            QString::fromStdString(Json::array({makeItem("old").toJson()}).dump()));
    writeFile(QByteArray());
    EXPECT_TRUE(load().empty());
    // The anchored pattern proves that the line ends after the read figure, without the suffix
    // that marks the preference entry as source.
    EXPECT_TRUE(lastLine(QStringLiteral("load in ")).contains(QRegularExpression("ms items=0 read=\\d+$")));

    QFile::remove(path);
    EXPECT_EQ(itemIds(load()), QStringList({"old"}));
    EXPECT_TRUE(lastLine(QStringLiteral("load in ")).endsWith(QStringLiteral(" source=prefs")));
    EXPECT_TRUE(prefs->containsKey(QStringLiteral("media_catalog"))); // until the next good save
    runTask(store().saveCatalog({makeItem("new")}));
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("media_catalog")));

    // A broken preference entry throws, unlike a broken file, which loads as empty.
    setText(QStringLiteral("media_catalog"), QStringLiteral("oops"));
    QFile::remove(path);
    EXPECT_THROW(load(), DecodeError);
    runTask(prefs->remove(QStringLiteral("media_catalog")));
    EXPECT_TRUE(load().empty());
    EXPECT_TRUE(lastLine(QStringLiteral("load in ")).endsWith(QStringLiteral("ms items=0 source=prefs")));
}

TEST_F(LibraryStoreCatalogTest, UnwritableFileFallsBackToTheLegacyEntry) {
    // Opening a folder for writing fails, which forces the store onto its fallback.
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file belongs
    runTask(store().saveCatalog({makeItem("a"), makeItem("b")}));
    const Json entry = Json::parse(text(QStringLiteral("media_catalog"))->toStdString());
    ASSERT_EQ(entry.size(), 2u);
    EXPECT_EQ(entry[1]["id"], "b");
    EXPECT_TRUE(lastLine(QStringLiteral("save in ")).endsWith(QStringLiteral(" source=prefs")));
    EXPECT_EQ(itemIds(load()), QStringList({"a", "b"}));
}

TEST_F(LibraryStoreCatalogTest, AnUndecodableFileIsNeverOverwrittenByLessThanAGoodCatalogue) {
    // 400 sound items followed by a broken one: the load must return none of them, not the
    // readable part.
    QByteArray big = "[";
    for (int k = 0; k < 400; ++k)
        big += QByteArray::fromStdString(makeItem(QStringLiteral("i%1").arg(k)).toJson().dump()) + ",";
    big += "{oops";
    for (const QByteArray &broken : {QByteArray("[{\"id\":"), QByteArray("{\"not\":\"a list\"}"), big}) {
        SCOPED_TRACE(broken.size());
        // Clears what the previous pass left, so that the copy and the items found below come from
        // this pass.
        QFile::remove(path + QStringLiteral(".unreadable"));
        runTask(prefs->remove(QStringLiteral("media_catalog")));
        writeFile(broken);
        EXPECT_TRUE(load().empty());
        EXPECT_FALSE(lastLine(QStringLiteral("does not decode")).isEmpty());

        // The library's write-behind saves its (empty) catalogue: the file stays.
        runTask(store().saveCatalog({}));
        EXPECT_EQ(readFileBytes(path), broken);
        EXPECT_TRUE(load().empty());

        // Items to store: the unreadable file is kept aside first.
        runTask(store().saveCatalog({makeItem("fresh")}));
        EXPECT_EQ(readFileBytes(path + QStringLiteral(".unreadable")), broken);
        EXPECT_EQ(itemIds(load()), QStringList({"fresh"}));
        EXPECT_FALSE(prefs->containsKey(QStringLiteral("media_catalog")));
    }
}

TEST_F(LibraryStoreCatalogTest, FiftyThousandItemsRoundTripWhileTheUiStaysLive) {
    std::vector<MediaItem> items;
    items.reserve(50'000);
    // Even numbers become series and odd ones films. None is live or from Xtream, so the file
    // keeps the full 50 000 and the counts can be compared.
    for (int k = 0; k < 50'000; ++k) {
        MediaItem item = makeItem(QStringLiteral("item-%1").arg(k),
                                  k % 2 ? MediaKind::vod : MediaKind::series, MediaOrigin::iptvM3u);
        item.sourceId = QStringLiteral("s1");
        item.plot = QString(60, QLatin1Char('o'));
        items.push_back(std::move(item));
    }
    // Copies made before measuring: copying 50 000 items takes a while itself.
    std::vector<MediaItem> forCatalog = items;
    std::vector<MediaItem> forCache = items;
    UiStallWatchdog::reset();
    UiStallWatchdog::start();
    auto s = store();
    spinFor(std::chrono::milliseconds(250)); // let the beat take the set-up gap
    // Discards the gap recorded so far; the value read later covers the four measured calls.
    UiStallWatchdog::takeLongestGapMs();

    // The copies are moved in, so that copying the items adds nothing to the measured time.
    runTask(s.saveCatalog(std::move(forCatalog)), std::chrono::minutes(3));
    std::vector<MediaItem> back = runTask(s.loadCatalog({}, false), std::chrono::minutes(3));
    runTask(s.saveVodCache(std::move(forCache)), std::chrono::minutes(3));
    std::vector<MediaItem> cached = runTask(s.loadVodCache({QStringLiteral("s1")}), std::chrono::minutes(3));
    // Longer than one beat of 100 ms, so that a stall at the very end is still recorded before the
    // gap is read.
    spinFor(std::chrono::milliseconds(150));
    const qint64 gap = UiStallWatchdog::takeLongestGapMs();
    UiStallWatchdog::reset();

    // Sizes are asserted first, because back() and the index below need filled lists.
    ASSERT_EQ(back.size(), items.size());
    ASSERT_EQ(cached.size(), items.size());
    EXPECT_EQ(back.back().id, items.back().id);
    EXPECT_EQ(cached[12'345].plot, items[12'345].plot);
    EXPECT_GT(QFileInfo(path).size(), 5'000'000);
    // A beat is due every 100 ms; the margin absorbs a busy host (Debug build).
    EXPECT_LT(gap, 1000);
}
