// The on-demand rows of a playlist sent to a sink while it is read: the same
// rows, families and fingerprint as when they come back in the result, and
// through a streaming replace the stored rows stay whole until the swap.
#include "core/errors.h"
#include "m3u_ingest_support.h"
#include "services/database/database_error.h"
#include "services/database/vod_catalog_rows.h"
#include "services/ingest/m3u_playlist_io.h"
#include "services/storage/app_documents.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <mutex>

using namespace kivo;
using test::runTask;

namespace {

// The ingests, the direct calls and the database lookups below all use this one id, so their rows,
// row ids and fingerprints can be compared.
const QString kStreamSource = QStringLiteral("src");

// Hang guard of an ingest or store of tens of thousands of entries, which a
// debug build on a busy machine takes well over the default's 20 s for.
constexpr auto kIngestWait = std::chrono::seconds(300);

// Collects what the ingest sends, on the worker's thread.
struct SentRows {
    // Both callbacks take this lock. The tests read the fields without it, but only after the
    // ingest has returned or thrown.
    std::mutex lock;
    PackedRows rows;
    // Counts the batches accepted; a refused batch is not included.
    int batches = 0;
    int drains = 0;
    // Throws from this batch on (1-based); 0 never.
    int failFrom = 0;

    // Both callbacks hold a pointer to this object, so it has to outlive the ingest and must not
    // be moved while one is running.
    VodRowSink sink() {
        VodRowSink out;
        out.write = [this](PackedRows batch) {
            const std::lock_guard<std::mutex> held(lock);
            // `batches + 1` is the number of the batch now arriving. With failFrom = 2 the first
            // gives 1 and is kept, the second gives 2 and throws. The count then stays at 1, so
            // later batches would be refused too.
            if (failFrom > 0 && batches + 1 >= failFrom)
                throw DatabaseError(QStringLiteral("disk full"));
            ++batches;
            // Batches are appended in the order of arrival, so `rows` can be compared directly
            // with the rows of a collected result, order included.
            rows.insert(rows.end(), std::make_move_iterator(batch.begin()),
                        std::make_move_iterator(batch.end()));
        };
        out.drain = [this] {
            const std::lock_guard<std::mutex> held(lock);
            ++drains;
        };
        return out;
    }
};

// What the onPlanned callback was given, noted at the moment of the call, because the result goes
// on changing hands afterwards.
struct PlanSeen {
    int calls = 0;
    qsizetype live = 0;
    qsizetype vodToCome = 0;
    LiveChannelRows channels;
};

// Runs one ingest to its end under the longer wait. An exception of the ingest or of a callback
// comes out of this call, which the failure tests rely on.
M3uIngestResult ingestWith(const QByteArray &bytes, const std::optional<QString> &baseDir,
                           M3uIngestOptions options) {
    return runTask(ingestM3uBytesInIsolate(bytes, baseDir, {}, {}, kStreamSource, std::move(options)),
                   kIngestWait);
}

QStringList rowIds(const PackedRows &rows) {
    QStringList out;
    for (const PackedRow &row : rows)
        out.append(row.text(VodColumns::id));
    return out;
}

} // namespace

// Ingests each playlist twice, once with the rows returned in the result and once with a sink, and
// expects the same content by both routes.
TEST(M3uStreamedIngest, TheSinkGetsTheRowsTheResultWouldHold) {
    test::TempDir dir;
    const std::optional<QString> base = M3uPlaylistIo::localBaseDir(dir.path() + QStringLiteral("/list.m3u"));
    ASSERT_TRUE(base.has_value());
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> baseDir;
    };
    // The large case ends on a film: 60,001 / 5 * 2 = 24,000, plus 1 for the entry left over. The
    // cases without films cover a sink that is set but gets no rows.
    const std::vector<Case> cases = {
        // Several blocks of entries and several ranges of rows.
        {"large", test::generatedPlaylist(60'001), std::nullopt},
        {"local with relative entries", test::generatedPlaylist(9'000, true), base},
        {"live only", "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://h/live/a.ts\n", std::nullopt},
        {"one film", "#EXTM3U\n#EXTINF:-1 group-title=\"Films\",EN | Solo (2001)\nhttp://h/movie/1.mkv\n",
         std::nullopt},
        {"empty", "#EXTM3U\n", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const M3uIngestResult collected = ingestWith(c.bytes, c.baseDir, {});

        // Declared inside the loop so that the counts start from zero for each playlist.
        SentRows sent;
        PlanSeen planned;
        M3uIngestOptions options;
        options.vodRows = sent.sink();
        options.onPlanned = [&planned](M3uIngestResult &result) {
            ++planned.calls;
            planned.live = result.liveCount();
            planned.vodToCome = result.sentVodRows;
            // A copy, not a move: the live rows have to stay in the result, where they are
            // compared again after the ingest.
            planned.channels = result.livePlan.channelRows;
        };
        const M3uIngestResult streamed = ingestWith(c.bytes, c.baseDir, std::move(options));

        EXPECT_TRUE(streamed.vodPlan.rows.empty());
        EXPECT_EQ(sent.rows, collected.vodPlan.rows);
        EXPECT_EQ(rowIds(sent.rows), rowIds(collected.vodPlan.rows));
        EXPECT_EQ(streamed.sentVodRows, qsizetype(collected.vodPlan.rows.size()));
        // The count still holds although the plan's own row list is empty, so callers may use
        // vodCount() on either route.
        EXPECT_EQ(streamed.vodCount(), collected.vodCount());
        // This is the value handed to finishStreamedVod. It has to equal the fingerprint taken
        // over all rows at once, or an unchanged playlist would look new.
        EXPECT_EQ(streamed.sentVodFingerprint, VodRows::contentFingerprint(collected.vodPlan.rows));
        EXPECT_EQ(streamed.vodPlan.families.entries(), collected.vodPlan.families.entries());
        EXPECT_EQ(streamed.vodPlan.canonical.entries(), collected.vodPlan.canonical.entries());
        EXPECT_EQ(streamed.livePlan.channelRows, collected.livePlan.channelRows);
        EXPECT_EQ(streamed.livePlan.listingRows, collected.livePlan.listingRows);
        EXPECT_EQ(streamed.livePlan.contentFingerprint, collected.livePlan.contentFingerprint);
        // The sink is drained exactly once per ingest, also when the playlist has no films.
        EXPECT_EQ(sent.drains, 1);
        // The live plan was whole when it was handed over, with the count of rows still to come.
        EXPECT_EQ(planned.calls, 1);
        EXPECT_EQ(planned.live, collected.liveCount());
        EXPECT_EQ(planned.channels, collected.livePlan.channelRows);
        EXPECT_EQ(planned.vodToCome, collected.vodCount());
    }
}

// With planLiveListings off, the callback gets the channel rows without listings or variants.
// Channels, films and fingerprints must not change because of that.
TEST(M3uStreamedIngest, ChannelRowsHandedOverAloneAreThoseOfTheCollectedPlan) {
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"large", test::generatedPlaylist(30'001)},
        {"live only", "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://h/live/a.ts\n"},
        {"films only", "#EXTM3U\n#EXTINF:-1 group-title=\"Films\",EN | Solo (2001)\nhttp://h/movie/1.mkv\n"},
        {"empty", "#EXTM3U\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const M3uIngestResult collected = ingestWith(c.bytes, std::nullopt, {});

        SentRows sent;
        int calls = 0;
        LiveIngestPlan seen;
        M3uIngestOptions options;
        options.vodRows = sent.sink();
        options.planLiveListings = false;
        options.onPlanned = [&](M3uIngestResult &result) {
            ++calls;
            // Takes the plan out of the result, as a sync does when it stores the channels early.
            // The checks below therefore read `seen` and not the live plan of `streamed`.
            seen = std::move(result.livePlan);
        };
        const M3uIngestResult streamed = ingestWith(c.bytes, std::nullopt, std::move(options));

        EXPECT_EQ(calls, 1);
        // The flag tells a plan whose listings were left out from one that has none, as with the
        // empty playlist.
        EXPECT_FALSE(seen.listingsPlanned);
        EXPECT_TRUE(seen.listingRows.empty());
        EXPECT_TRUE(seen.variantRows.empty());
        EXPECT_EQ(seen.channelRows, collected.livePlan.channelRows);
        // The content fingerprint is the same with and without listings, so a source can be
        // recognised from its channel rows alone.
        EXPECT_EQ(seen.contentFingerprint, collected.livePlan.contentFingerprint);
        EXPECT_EQ(sent.rows, collected.vodPlan.rows);
        EXPECT_EQ(streamed.sentVodFingerprint, VodRows::contentFingerprint(collected.vodPlan.rows));
        EXPECT_EQ(streamed.vodPlan.families.entries(), collected.vodPlan.families.entries());
        EXPECT_EQ(streamed.vodPlan.canonical.entries(), collected.vodPlan.canonical.entries());
        EXPECT_EQ(streamed.epgUrl, collected.epgUrl);
    }
}

TEST(M3uStreamedIngest, ASinkThatFailsFailsTheIngest) {
    // Holds 12,000 films, enough for a second batch, without which the failure set below would
    // never happen.
    const QByteArray bytes = test::generatedPlaylist(30'000);
    SentRows sent;
    sent.failFrom = 2;
    int planned = 0;
    M3uIngestOptions options;
    options.vodRows = sent.sink();
    options.onPlanned = [&planned](M3uIngestResult &) { ++planned; };
    // The error is thrown inside the sink and must reach the caller with its own type.
    EXPECT_THROW(ingestWith(bytes, std::nullopt, std::move(options)), DatabaseError);
    EXPECT_EQ(sent.batches, 1);
    // The live plan went out before the rows; the failure may overtake it.
    EXPECT_LE(planned, 1);
}

TEST(M3uStreamedIngest, RowsOfAGivenWorkGoToTheSinkToo) {
    const QByteArray bytes = test::generatedPlaylist(9'000);
    const M3uIngestResult direct = ingestM3uBytesSync(bytes, kStreamSource, std::nullopt, {}, {});
    SentRows sent;
    M3uIngestOptions options;
    options.vodRows = sent.sink();
    // The direct ingest knows nothing of the sink and returns its rows in the result; the ingest
    // around it has to pass them on and leave the row list empty.
    options.work = ingestM3uBytesSync;
    const M3uIngestResult streamed = ingestWith(bytes, std::nullopt, std::move(options));
    EXPECT_TRUE(streamed.vodPlan.rows.empty());
    EXPECT_EQ(sent.rows, direct.vodPlan.rows);
    EXPECT_EQ(streamed.sentVodFingerprint, VodRows::contentFingerprint(direct.vodPlan.rows));
    EXPECT_EQ(streamed.vodPlan.families.entries(), direct.vodPlan.families.entries());
}

namespace {

// Gives each test a live and an on-demand database in a temporary documents folder.
class M3uStreamedReplace : public ::testing::Test {
protected:
    void SetUp() override {
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        // The folder is set before the databases are opened below. The lambda keeps its own copy
        // of the path, since it is called after SetUp has returned.
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        runTask(live.database());
        runTask(vod.ensureOpen());
    }
    void TearDown() override {
        // The databases are closed first, while the folder is still set; then the global provider
        // is cleared so that it does not carry over into the next test.
        live.close();
        vod.close();
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }

    // A set hides order and duplicates, which is why the tests also check countItems().
    QSet<QString> storedIds() { return runTask(vod.idsForSource(kStreamSource)); }

    // The expected ids come from a direct ingest that touches no database.
    static QSet<QString> filmIdsOf(const QByteArray &bytes) {
        const M3uIngestResult result = ingestM3uBytesSync(bytes, kStreamSource, std::nullopt, {}, {});
        QSet<QString> out;
        for (const PackedRow &row : result.vodPlan.rows)
            out.insert(row.text(VodColumns::id));
        return out;
    }

    // Declared before the databases, so it is destroyed after them.
    test::TempDir dir;
    LiveChannelDb live{QStringLiteral("default")};
    VodCatalogDb vod{QStringLiteral("default")};
};

} // namespace

TEST_F(M3uStreamedReplace, ReadersSeeTheStoredRowsUntilTheSwap) {
    // The second playlist equals the first 12,000 entries of this one: 8,000 films shrink to
    // 4,800, so the swap has to remove rows as well as write them.
    const QByteArray first = test::generatedPlaylist(20'000);
    const QByteArray second = test::generatedPlaylist(12'000);
    runTask(test::ingestAndStore(first, live, vod, kStreamSource), kIngestWait);
    ASSERT_EQ(storedIds(), filmIdsOf(first));
    // The fingerprint stored is the one a replace of collected rows stores,
    // so the next sync of an unchanged playlist still knows its rows.
    const M3uIngestResult collected = ingestM3uBytesSync(first, kStreamSource, std::nullopt, {}, {});
    EXPECT_EQ(runTask(vod.meta(VodCatalogDb::sourceFpMetaKey(kStreamSource))),
              VodRows::contentFingerprint(collected.vodPlan.rows));

    // The steps of ingestAndStore are done by hand here, to allow a look at the database between
    // the writing of the rows and the swap.
    std::unique_ptr<VodStreamingReplace> replace = runTask(vod.beginStreamingReplace({}, kStreamSource));
    M3uIngestOptions options;
    options.vodRows = vodRowSinkFor(runTask(replace->ensureSqlWriterSink()));
    const M3uIngestResult result = ingestWith(second, std::nullopt, std::move(options));
    // Every row of the new playlist is written, none is visible yet.
    EXPECT_EQ(storedIds(), filmIdsOf(first));
    // Still 8,000. Staged rows that were visible would raise the count.
    EXPECT_EQ(runTask(vod.countItems()), test::generatedFilmCount(20'000));
    // True means that the new rows have replaced the stored ones.
    EXPECT_TRUE(runTask(finishStreamedVod(*replace, result.sentVodFingerprint, qint64(result.sentVodRows))));
    runTask(replace->close());
    EXPECT_EQ(storedIds(), filmIdsOf(second));
    EXPECT_EQ(runTask(vod.countItems()), test::generatedFilmCount(12'000));
}

TEST_F(M3uStreamedReplace, TheLiveRowsOfASyncAreThoseOfTheCollectedPlanAndAreKnownAgain) {
    const QByteArray bytes = test::generatedPlaylist(25'000);
    runTask(test::ingestAndStore(bytes, live, vod, kStreamSource), kIngestWait);
    const M3uIngestResult collected = ingestM3uBytesSync(bytes, kStreamSource, std::nullopt, {}, {});
    EXPECT_EQ(runTask(live.meta(LiveChannelDb::sourceFpMetaKey(kStreamSource))),
              collected.livePlan.contentFingerprint);
    // ingestAndStore hands over a plan without listings, yet the index fingerprint stored must be
    // that of the plan which has them.
    EXPECT_EQ(runTask(live.meta(QStringLiteral("fingerprint"))), collected.livePlan.indexFingerprint);
    // The collected plan of the same playlist finds the source unchanged, and
    // so does the next sync.
    EXPECT_FALSE(runTask(live.replaceSourceLivePacked({}, {}, {}, kStreamSource, collected.livePlan)));
    std::optional<LiveIngestPlan> handed;
    M3uIngestOptions options;
    options.planLiveListings = false;
    options.onPlanned = [&](M3uIngestResult &planned) { handed = std::move(planned.livePlan); };
    // No sink is set, so the films come back in the result and are dropped; only the live plan
    // taken by the callback matters.
    ingestWith(bytes, std::nullopt, std::move(options));
    ASSERT_TRUE(handed.has_value());
    // The plan without listings must be recognised as unchanged too.
    EXPECT_FALSE(runTask(live.replaceSourceLivePacked({}, {}, {}, kStreamSource, std::move(handed))));
}

TEST_F(M3uStreamedReplace, AFailedOrUnchangedIngestKeepsTheStoredRows) {
    const QByteArray stored = test::generatedPlaylist(15'000);
    runTask(test::ingestAndStore(stored, live, vod, kStreamSource), kIngestWait);
    const QSet<QString> before = storedIds();
    // 6,000 distinct ids. This also makes sure that the comparisons with `before` further down are
    // not between empty sets.
    ASSERT_EQ(before.size(), test::generatedFilmCount(15'000));

    // A writer that stops after its first batch fails the ingest; the rows it
    // staged go with the abort.
    struct Failing {
        const char *name;
        int failFrom;
    };
    // With 1 the writer gets nothing at all; with 2 one batch is already staged when the second
    // fails, so the abort has rows to drop.
    for (const Failing &f : {Failing{"first batch", 1}, Failing{"later batch", 2}}) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<VodStreamingReplace> replace = runTask(vod.beginStreamingReplace({}, kStreamSource));
        VodRowSink writer = vodRowSinkFor(runTask(replace->ensureSqlWriterSink()));
        // Shared because the sink's function may be copied, and all copies have to count together.
        auto batches = std::make_shared<int>(0);
        M3uIngestOptions options;
        // Only the write is wrapped; the drain is the real writer's. The count is raised before
        // the check, so a failing batch never reaches the writer.
        options.vodRows = VodRowSink{[writer, batches, failFrom = f.failFrom](PackedRows rows) {
                                         if (++*batches >= failFrom)
                                             throw DatabaseError(QStringLiteral("disk full"));
                                         writer.write(std::move(rows));
                                     },
                                     writer.drain};
        EXPECT_THROW(ingestWith(test::generatedPlaylist(40'000), std::nullopt, std::move(options)),
                     DatabaseError);
        // Ends the failed replace before the next round begins another one for the same source.
        runTask(replace->abort());
        EXPECT_EQ(storedIds(), before);
    }
    // The same playlist again: its rows match the stored fingerprint and the
    // staged copy is dropped.
    std::unique_ptr<VodStreamingReplace> replace = runTask(vod.beginStreamingReplace({}, kStreamSource));
    M3uIngestOptions options;
    options.vodRows = vodRowSinkFor(runTask(replace->ensureSqlWriterSink()));
    const M3uIngestResult again = ingestWith(stored, std::nullopt, std::move(options));
    // False means that no swap took place, as the fingerprint equals the stored one.
    EXPECT_FALSE(runTask(finishStreamedVod(*replace, again.sentVodFingerprint, qint64(again.sentVodRows))));
    runTask(replace->close());
    EXPECT_EQ(storedIds(), before);
    // The total is checked as well, since rows stored twice would not show in a set of ids.
    EXPECT_EQ(runTask(vod.countItems()), before.size());
}
