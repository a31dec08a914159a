/*
 * Runs the Xtream dump ingest against a loopback panel and checks when rows are written, when a
 * dump is skipped and what a failure leaves behind. The ingest reads the panel's JSON and calls
 * sinks, which record rows, fingerprints and totals in a LiveRun or VodRun and answer whether the
 * catalogue is unchanged. On-demand dumps are checked by body fingerprint first, then by the one
 * over ids. The last tests send rows to the SQL writer of a VodStreamingReplace, which is closed
 * or aborted before the stored rows are inspected.
 */
#include "services/iptv/xtream/xtream_catalog_ingest.h"

#include "core/errors.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_streaming_replace.h"
#include "services/network/platform_http_client.h"

#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "temp_documents.h"

#include <QCryptographicHash>
#include <QMutex>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// toHex gives lower-case digits, so the text can be compared directly with the hash part of a
// "body:" fingerprint.
QString sha1Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// A panel answering the three dump actions from bodies the test may swap.
class FakeDumpPanel {
public:
    // The handler takes the same mutex as set and fail, so a test can swap bodies and statuses
    // between runs while the server is up.
    FakeDumpPanel() {
        server.route("GET", QStringLiteral("/player_api.php"), [this](const RecordedRequest &request) {
            QMutexLocker lock(&mutex);
            // The password contains an "&", so it arrives whole only if the client percent-encodes
            // it. Otherwise the query splits there and the answer is 401.
            if (request.queryValue(QStringLiteral("username")) != QStringLiteral("alice") ||
                request.queryValue(QStringLiteral("password")) != QStringLiteral("s3cret&pw"))
                return FakeResponse::withStatus(401);
            const QString action = request.queryValue(QStringLiteral("action"));
            // A status set for an action wins over its body and stays until statusOf is cleared.
            // An action with neither gets an empty array.
            if (statusOf.contains(action))
                return FakeResponse::withStatus(statusOf.value(action));
            FakeResponse response = FakeResponse::json(bodies.value(action, "[]"));
            // In chunks of 4096 bytes a larger body arrives in pieces that may cut an entry in
            // two, so the reader has to carry its state from one piece to the next.
            response.chunked = true;
            response.chunkSize = 4096;
            return response;
        });
    }
    void set(const QString &action, QByteArray body) {
        QMutexLocker lock(&mutex);
        bodies[action] = std::move(body);
    }
    void fail(const QString &action, int status) {
        QMutexLocker lock(&mutex);
        statusOf[action] = status;
    }
    int requests(const QString &action) const {
        int n = 0;
        for (const RecordedRequest &r : server.requests())
            n += r.queryValue(QStringLiteral("action")) == action ? 1 : 0;
        return n;
    }
    IptvSource source() const {
        IptvSource s(QStringLiteral("src1"), QStringLiteral("Panel"), IptvSourceType::xtream, DateTime());
        // The added slash has to be dropped when the address is built; a doubled one would miss
        // the "/player_api.php" route.
        s.serverUrl = server.baseUrl() + QStringLiteral("/");
        s.username = QStringLiteral("alice");
        s.password = QStringLiteral("s3cret&pw");
        return s;
    }

    FakeHttpServer server;
    mutable QMutex mutex;
    QHash<QString, QByteArray> bodies;
    QHash<QString, int> statusOf;
};

// Both ends count: 1 to 500 gives 500 entries. Ids are numbers while category_id is text, and a
// range that ends before it starts gives "[]".
QByteArray entries(const char *idKey, int from, int to, const char *title = "Item") {
    Json list = Json::array();
    for (int i = from; i <= to; ++i)
        list.push_back({{idKey, i}, {"name", std::string(title) + " " + std::to_string(i)}, {"category_id", "1"}});
    return QByteArray::fromStdString(list.dump());
}

std::vector<IptvCategory> liveCategories() {
    // Id "1" is the category_id that entries() writes, so the generated channels belong to a known
    // category.
    IptvCategory news{QStringLiteral("1"), QStringLiteral("News"), IptvCategoryKind::live, {}, {}, false};
    return {news};
}

struct LiveRun {
    XtreamPackedIngest result;
    qint64 channels = 0;
    qint64 listings = 0;
    qint64 variants = 0;
    QString checkedFingerprint;
    // Stays -1 when the check is not asked, which no real total, not even 0, can be mistaken for.
    qint64 checkedTotal = -1;
};

// The pacer goes in by value, yet a caller can read waitedUs from its own object afterwards:
// copies count into a shared total.
LiveRun runLive(FakeDumpPanel &panel, bool unchanged, WorkPacer pacer = WorkPacer()) {
    std::shared_ptr<HttpClient> http = createPlatformHttpClient();
    LiveRun run;
    // The sinks are coroutine lambdas, whose captures live in the closure object and not in the
    // coroutine frame. Both sinks and run must outlive the task, which holds because runTask
    // returns before either is destroyed.
    XtreamLiveDumpSinks sinks;
    sinks.channelChunk = [&run](PackedRows rows) -> QCoro::Task<> {
        run.channels += static_cast<qint64>(rows.size());
        co_return;
    };
    sinks.listingChunk = [&run](PackedRows rows) -> QCoro::Task<> {
        run.listings += static_cast<qint64>(rows.size());
        co_return;
    };
    sinks.variantChunk = [&run](PackedRows rows) -> QCoro::Task<> {
        run.variants += static_cast<qint64>(rows.size());
        co_return;
    };
    // Answering true says that the stored catalogue already has this fingerprint, and the ingest
    // then hands over no rows.
    sinks.fingerprintCheck = [&run, unchanged](QString fp, std::int64_t total) -> QCoro::Task<bool> {
        run.checkedFingerprint = fp;
        run.checkedTotal = total;
        co_return unchanged;
    };
    XtreamLiveDumpRequest request{panel.source(), {}, liveCategories(), {}, pacer};
    run.result = runTask(xtream::streamLiveCatalog(*http, request, sinks, {}));
    return run;
}

TEST(XtreamLiveIngestTest, WritesChangedSkipsUnchangedAndEmpty) {
    FakeDumpPanel panel;
    const QString action = QStringLiteral("get_live_streams");
    panel.set(action, entries("stream_id", 1, 900, "Channel"));

    const LiveRun written = runLive(panel, false);
    EXPECT_FALSE(written.result.skipped);
    EXPECT_EQ(written.result.count, 900);
    EXPECT_TRUE(written.result.fingerprint.startsWith(QStringLiteral("ids:")));
    EXPECT_EQ(written.checkedFingerprint, written.result.fingerprint);
    EXPECT_EQ(written.checkedTotal, 900);
    EXPECT_EQ(written.channels, 900);
    EXPECT_GT(written.listings, 0);
    EXPECT_GT(written.variants, 0);
    EXPECT_TRUE(written.result.indexFingerprint.startsWith(QStringLiteral("900|")));
    // One request serves both the fingerprint and the rows; the dump is not fetched again after
    // the check.
    EXPECT_EQ(panel.requests(action), 1);

    // The panel still sends the same 900 channels, so the fingerprint has to repeat exactly. The
    // count is reported even though nothing is handed on, while the index fingerprint stays empty.
    const LiveRun skipped = runLive(panel, true);
    EXPECT_TRUE(skipped.result.skipped);
    EXPECT_EQ(skipped.result.count, 900);
    EXPECT_EQ(skipped.result.fingerprint, written.result.fingerprint);
    EXPECT_TRUE(skipped.result.indexFingerprint.isEmpty());
    // None of the counters can be negative, so a sum of 0 means that no sink received a row.
    EXPECT_EQ(skipped.channels + skipped.listings + skipped.variants, 0);

    panel.set(action, "[]");
    // The check would answer true, but an empty dump does not get that far and is reported as not
    // skipped, with a count of 0.
    const LiveRun empty = runLive(panel, true);
    EXPECT_FALSE(empty.result.skipped);
    EXPECT_EQ(empty.result.count, 0);
    EXPECT_EQ(empty.checkedTotal, -1); // no check for an empty dump
    EXPECT_EQ(empty.channels, 0);
}

struct VodRun {
    XtreamPackedIngest result;
    qint64 rows = 0;
    // A list, so that storing twice or not at all shows up as well as a wrong text.
    QStringList storedBodies;
    QString checkedIds;
    qint64 checkedTotal = -1;
};

// What the two checks answer. With both false, the default, the catalogue counts as changed and
// its rows are delivered.
struct VodAnswers {
    bool bodyUnchanged = false;
    bool idsUnchanged = false;
};

// run is captured by reference and must outlive the sinks. answers is a parameter of this function
// and gone once the sinks are returned, so the lambdas copy it.
XtreamVodDumpSinks vodSinks(VodRun &run, VodAnswers answers) {
    XtreamVodDumpSinks sinks;
    sinks.rowChunk = [&run](PackedRows &rows) -> QCoro::Task<> {
        run.rows += static_cast<qint64>(rows.size());
        co_return;
    };
    sinks.storeBodyFingerprint = [&run](QString fp) -> QCoro::Task<> {
        run.storedBodies.append(fp);
        co_return;
    };
    sinks.idsFingerprintCheck = [&run, answers](QString fp, std::int64_t total) -> QCoro::Task<bool> {
        run.checkedIds = fp;
        run.checkedTotal = total;
        co_return answers.idsUnchanged;
    };
    sinks.bodyFingerprintCheck = [answers](QString) -> QCoro::Task<bool> { co_return answers.bodyUnchanged; };
    return sinks;
}

VodRun runVod(FakeDumpPanel &panel, VodAnswers answers) {
    std::shared_ptr<HttpClient> http = createPlatformHttpClient();
    VodRun run;
    // openSink is left unset, so rows come back through rowChunk. The temporary sinks live to the
    // end of the full expression, past runTask, which keeps the captures of their coroutines
    // valid.
    run.result = runTask(xtream::ingestOnDemandCatalog(*http, panel.source(), nullptr, vodSinks(run, answers), {}, {}));
    return run;
}

class XtreamVodIngestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 500 films and 300 series make the total of 800 expected below. Ids start at 1 in both
        // dumps, so a film and a series can share a number.
        panel.set(films, entries("stream_id", 1, 500, "Film"));
        panel.set(series, entries("series_id", 1, 300, "Show"));
    }
    // Hashes the bodies as they are at the time of the call, so call it after panel.set. The
    // films' part comes first, then the series'.
    QString bodyFp() const {
        return QStringLiteral("body:") + sha1Hex(panel.bodies.value(films)) + QStringLiteral("|body:") +
               sha1Hex(panel.bodies.value(series));
    }

    FakeDumpPanel panel;
    const QString films = QStringLiteral("get_vod_streams");
    const QString series = QStringLiteral("get_series");
};

TEST(XtreamLiveIngestTest, TheDrainGivesWayThroughTheRequestsPacer) {
    // 2 000 channels: five channel chunks and as many of listings and
    // variants. On the UI loop each lets a frame through (16 ms or more);
    // headless each is one turn of the loop.
    FakeDumpPanel panel;
    panel.set(QStringLiteral("get_live_streams"), entries("stream_id", 1, 2000, "Channel"));
    const WorkPacer ui = WorkPacer::ui();
    const WorkPacer headless = WorkPacer::headless();
    const LiveRun framed = runLive(panel, false, ui);
    const LiveRun turned = runLive(panel, false, headless);
    for (const LiveRun *run : {&framed, &turned}) {
        EXPECT_EQ(run->channels, 2000);
        EXPECT_GT(run->listings, 0);
    }
    // Five frames of 16 000 us make at least 80 000. One frame per channel chunk is a low bound,
    // as listings and variants wait too.
    EXPECT_GE(ui.waitedUs(), 5 * 16'000);
    // Headless still has to yield, hence more than 0, but a turn of the loop takes less time than
    // a frame.
    EXPECT_GT(headless.waitedUs(), 0);
    EXPECT_LT(headless.waitedUs(), ui.waitedUs());
}

TEST_F(XtreamVodIngestTest, ChangedDumpsComeBackAsRowsAndStoreTheBodyFingerprint) {
    const VodRun run = runVod(panel, {});
    EXPECT_FALSE(run.result.skipped);
    EXPECT_EQ(run.result.count, 800);
    EXPECT_EQ(run.rows, 800);
    // There is one "ids:" part per dump, joined by "|". The check receives the joined text
    // together with the total of both dumps, 500 + 300.
    const QStringList parts = run.result.fingerprint.split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(parts[0].startsWith(QStringLiteral("ids:")) && parts[1].startsWith(QStringLiteral("ids:")));
    EXPECT_EQ(run.checkedIds, run.result.fingerprint);
    EXPECT_EQ(run.checkedTotal, 800);
    // The two fingerprints travel separately: the ids one comes back in the result, the body one
    // goes to its own sink, once per run.
    EXPECT_EQ(run.storedBodies, QStringList{bodyFp()});
    // Each dump is downloaded once.
    EXPECT_EQ(panel.requests(films), 1);
    EXPECT_EQ(panel.requests(series), 1);
}

TEST_F(XtreamVodIngestTest, UnchangedBodiesOrIdsSkip) {
    // When the bodies match, the ingest stops before it counts entries: count is 0 and the
    // returned fingerprint is that of the bodies. Nothing is stored, as it is known already. The
    // films are still downloaded, since the hash needs their body.
    const VodRun bodies = runVod(panel, {true, false});
    EXPECT_TRUE(bodies.result.skipped);
    EXPECT_EQ(bodies.result.count, 0);
    EXPECT_EQ(bodies.result.fingerprint, bodyFp());
    EXPECT_TRUE(bodies.storedBodies.isEmpty());
    EXPECT_EQ(panel.requests(films), 1);

    // Series bodies changed but the ids check finds the stored catalogue
    // unchanged: skipped, and the new body fingerprint is kept.
    panel.set(series, entries("series_id", 1, 300, "Renamed"));
    // Ids 1 to 300 are the same under other names, so the body hash changes and the ids do not.
    // The entries have been counted by then, hence 800 with no rows delivered. Keeping the new
    // body hash lets a later run stop at the first check.
    const VodRun ids = runVod(panel, {false, true});
    EXPECT_TRUE(ids.result.skipped);
    EXPECT_EQ(ids.result.count, 800);
    EXPECT_EQ(ids.rows, 0);
    EXPECT_EQ(ids.storedBodies, QStringList{bodyFp()});
}

TEST_F(XtreamVodIngestTest, FailedDumpRequestFailsBeforeAnyJob) {
    panel.fail(films, 404);
    VodRun run;
    std::shared_ptr<HttpClient> http = createPlatformHttpClient();
    try {
        runTask(xtream::ingestOnDemandCatalog(*http, panel.source(), nullptr, vodSinks(run, {}), {}, {}));
        // Reached when nothing was thrown; without it a run that succeeds would pass unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const UserFacingError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Xtream dump failed (404)"));
    }
    // The films are requested first, and their failure ends the ingest before the series are asked
    // for.
    EXPECT_EQ(panel.requests(series), 0);
    EXPECT_TRUE(run.storedBodies.isEmpty());

    // A failure while rows are written passes on and stores nothing.
    {
        QMutexLocker lock(&panel.mutex);
        panel.statusOf.clear();
    }
    XtreamVodDumpSinks sinks = vodSinks(run, {});
    // The co_return after the throw is not reached, but it makes this lambda a coroutine. Without
    // it the exception would leave the call itself instead of the awaited task.
    sinks.rowChunk = [](PackedRows &) -> QCoro::Task<> {
        throw UserFacingError(QStringLiteral("disk full"));
        co_return;
    };
    EXPECT_THROW(runTask(xtream::ingestOnDemandCatalog(*http, panel.source(), nullptr, sinks, {}, {})),
                 UserFacingError);
    // The body fingerprint may be stored only once the rows are in. Stored earlier, it would make
    // the next run skip a catalogue that was half written.
    EXPECT_TRUE(run.storedBodies.isEmpty());
}

TEST(XtreamDumpAddressTest, CarriesCredentialsOnlyWhenComplete) {
    IptvSource source(QStringLiteral("s"), QStringLiteral("P"), IptvSourceType::xtream, DateTime());
    // Blanks around the address and slashes at its end are dropped, while the path "/base" stays.
    // In the query a blank becomes "+" and "&" becomes "%26", which keeps the password in one
    // piece.
    source.serverUrl = QStringLiteral(" http://panel.example:8080/base// ");
    source.username = QStringLiteral("a b");
    source.password = QStringLiteral("p&w");
    EXPECT_EQ(xtream::dumpAddress(source, IptvCategoryKind::series).toString(),
              QStringLiteral("http://panel.example:8080/base/player_api.php?username=a+b&password=p%26w&action=get_series"));
    // A missing password makes the call throw, so no address with half an account is built.
    source.password.reset();
    EXPECT_THROW(xtream::dumpAddress(source, IptvCategoryKind::vod), UserFacingError);
}

class XtreamVodSinkIngestTest : public XtreamVodIngestTest {
protected:
    // Constructed before the test body runs and destroyed after it, so databases opened there lie
    // in the temporary folder and their local objects are gone before it is.
    TempDocuments documents;
};

// The replace's SQL writer as the dump's sink and its stored fingerprint as
// the ids check, as the sync engine wires them.
XtreamPackedIngest runIntoReplace(FakeDumpPanel &panel, VodStreamingReplace &replace, VodRun &run) {
    VodStreamingReplace *r = &replace;
    XtreamVodDumpSinks sinks = vodSinks(run, {});
    // With openSink set, rows go to the replace's writer and rowChunk receives none.
    sinks.openSink = [r] { return r->ensureSqlWriterSink(); };
    sinks.idsFingerprintCheck = [r, &run](QString fp, std::int64_t total) -> QCoro::Task<bool> {
        run.checkedIds = fp;
        run.checkedTotal = total;
        // The total of both dumps arrives with this check, so it is passed to the replace here;
        // its progress reports carry it.
        r->noteExpectedTotal(total);
        QCoro::Task<bool> checking = r->skipIfFingerprint(std::move(fp));
        co_return co_await checking;
    };
    std::shared_ptr<HttpClient> http = createPlatformHttpClient();
    return runTask(xtream::ingestOnDemandCatalog(*http, panel.source(), nullptr, sinks, {}, {}));
}

// Returns the first column of the first row, read over a connection of its own and so from the
// database file. A failure at any step gives an empty string, which matches none of the expected
// counts.
QString sqliteValue(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    QString out;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // If preparing fails, statement stays null, which sqlite3_finalize accepts.
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    // A failed open can still leave a handle to release, so the close stands outside the success
    // branch.
    sqlite3_close(db);
    return out;
}

TEST_F(XtreamVodSinkIngestTest, RowsGoToTheSqlWriterOfTheReplaceFilmsFirst) {
    // 4 500 films: the films' rows go to the writer in several batches while
    // their ids are packed, the series' after both checks.
    panel.set(films, entries("stream_id", 1, 4500, "Film"));
    VodCatalogDb db(QStringLiteral("default"));
    std::vector<VodReplaceProgress> reports;
    std::unique_ptr<VodStreamingReplace> replace = runTask(db.beginStreamingReplace(
        [&reports](VodReplaceProgress p) -> QCoro::Task<> {
            reports.push_back(p);
            co_return;
        },
        QStringLiteral("src1")));
    VodRun run;
    const XtreamPackedIngest result = runIntoReplace(panel, *replace, run);
    EXPECT_FALSE(result.skipped);
    EXPECT_EQ(run.rows, 0); // nothing came back
    // finish receives the ids fingerprint, against which a later skipIfFingerprint compares. close
    // follows before the stored rows are read.
    runTask(replace->finish(result.fingerprint, result.count));
    runTask(replace->close());
    EXPECT_EQ(runTask(db.idsForSource(QStringLiteral("src1"))).size(), 4800);
    // Stored in the dumps' order: every film, then every series.
    VodPageQuery query;
    // Rowid order shows the order of insertion, and the limit of 5000 exceeds the 4800 stored
    // items, so one page holds them all.
    query.order = VodCatalogOrder::rowid;
    query.limit = 5000;
    const std::vector<MediaItem> items = runTask(db.pageItems(query));
    ASSERT_EQ(items.size(), 4800u);
    for (size_t i = 0; i < items.size(); ++i)
        ASSERT_TRUE(items[i].title.startsWith(i < 4500 ? QStringLiteral("Film") : QStringLiteral("Show")))
            << i << " " << items[i].title.toStdString();
    // Every report knows the total; the last one is the whole dump.
    ASSERT_FALSE(reports.empty());
    for (const VodReplaceProgress &p : reports)
        EXPECT_EQ(p.total, 4800);
    EXPECT_EQ(reports.back().committed, 4800);
    EXPECT_TRUE(reports.back().finalized);
    db.close();
}

TEST_F(XtreamVodSinkIngestTest, UnchangedIdsDropTheFilmsStagedMeanwhile) {
    VodCatalogDb db(QStringLiteral("default"));
    {
        // The first run fills the catalogue and stores its fingerprint. The block ends this
        // replace before the next one begins.
        std::unique_ptr<VodStreamingReplace> replace =
            runTask(db.beginStreamingReplace({}, QStringLiteral("src1")));
        VodRun run;
        const XtreamPackedIngest result = runIntoReplace(panel, *replace, run);
        runTask(replace->finish(result.fingerprint, result.count));
        runTask(replace->close());
    }
    const QString path = runTask(db.databaseFilePath());
    // The same catalogue again: the films were staged while their ids were
    // packed; the skip leaves the stored rows and no staged ones.
    std::unique_ptr<VodStreamingReplace> replace = runTask(db.beginStreamingReplace({}, QStringLiteral("src1")));
    VodRun run;
    // The same ids give the same fingerprint, so skipIfFingerprint answers true. After a skip
    // there is no finish; close alone ends the replace.
    const XtreamPackedIngest again = runIntoReplace(panel, *replace, run);
    EXPECT_TRUE(again.skipped);
    EXPECT_TRUE(replace->isSkipped());
    runTask(replace->close());
    EXPECT_EQ(sqliteValue(path, "SELECT COUNT(*) FROM vod_items_staging"), QStringLiteral("0"));
    EXPECT_EQ(sqliteValue(path, "SELECT COUNT(*) FROM vod_items WHERE source_id = 'src1'"), QStringLiteral("800"));

    // A series dump that breaks while the films are staged keeps the stored
    // rows too.
    panel.set(films, entries("stream_id", 1, 500, "Renamed"));
    // The array holds one whole series and breaks off inside the next, so reading fails when films
    // have already gone to the writer.
    panel.set(series, QByteArray(R"([{"series_id":1,"name":"Show"},{)"));
    std::unique_ptr<VodStreamingReplace> failing = runTask(db.beginStreamingReplace({}, QStringLiteral("src1")));
    VodRun failed;
    EXPECT_ANY_THROW(runIntoReplace(panel, *failing, failed));
    // abort takes the place of finish and close here and discards what was staged.
    runTask(failing->abort());
    EXPECT_EQ(sqliteValue(path, "SELECT COUNT(*) FROM vod_items_staging"), QStringLiteral("0"));
    // The new films reuse ids 1 to 500 under the title "Renamed", so 500 titles beginning with
    // "Film" mean that no stored film was overwritten.
    EXPECT_EQ(sqliteValue(path, "SELECT COUNT(*) FROM vod_items WHERE title LIKE 'Film%'"), QStringLiteral("500"));
    db.close();
}

} // namespace
