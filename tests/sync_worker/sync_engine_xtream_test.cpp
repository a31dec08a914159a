/*
 * Drives the engine's Xtream jobs with a scripted dump in place of a panel, so that checks,
 * chunks, delays and failures happen exactly where a test wants them. A test fills the fixture's
 * dump, options() hands each job a copy of it, and the copy calls the engine's sinks in a fixed
 * order: fingerprint checks, gate, row chunks, closing steps. The outcome is read from the job
 * result, the short event texts, and the stored rows and fingerprints. Copies share the latch and
 * the pointers with the test, while the other fields count as they stand when the copy is made.
 */
#include "sync_worker/sync_engine.h"

#include "compat/signal_latch.h"
#include "core/clock.h"
#include "core/errors.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_sql_writer.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/network/http_client.h"
#include "support/run_task.h"
#include "sync_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

using namespace kivo;
using namespace kivo::test;

namespace {

// The items, the job's source and the database queries all use this one id; rows stored under
// another would not be found by the checks.
const QString kSource = QStringLiteral("panel-1");

// Apart from the id, which is also part of the address, only the title varies, so two channels
// with the same id are an old and a new version of one row.
MediaItem channel(const QString &id, const QString &title) {
    MediaItem item(id, title, QStringLiteral("http://panel.example/live/") + id + QStringLiteral(".ts"),
                   MediaKind::live, MediaOrigin::iptvXtream);
    item.sourceId = kSource;
    item.group = QStringLiteral("News");
    return item;
}

MediaItem film(const QString &id, const QString &title) {
    MediaItem item(id, title, QStringLiteral("http://panel.example/movie/") + id + QStringLiteral(".mp4"),
                   MediaKind::vod, MediaOrigin::iptvXtream);
    item.sourceId = kSource;
    item.group = QStringLiteral("Films");
    return item;
}

// A panel's dump as the Xtream client would stream it: fingerprint checks
// first, then the rows in chunks.
class ScriptedDump final : public XtreamCatalogDump {
public:
    std::vector<MediaItem> channels;
    std::vector<MediaItem> films;
    // Both fingerprints are set by hand and do not follow the rows. A test that changes the rows
    // and wants them written has to change these as well, or the run is skipped.
    QString fingerprint = QStringLiteral("ids:1");
    QString bodyFingerprint = QStringLiteral("body:1");
    // Rows per chunk. It must be above zero, because the loops below advance by it.
    qsizetype chunk = 2;
    bool failAfterFirstChunk = false;
    // Held shut, the dump waits before its first chunk.
    std::shared_ptr<SignalLatch> gate;
    // Points at a variable of the test, so the copy that the engine closes can still report back.
    // The variable has to outlive the run.
    bool *closed = nullptr;
    std::optional<std::vector<IptvCategory>> *categoriesSeen = nullptr;

    QCoro::Task<XtreamPackedIngest> streamLiveCatalog(XtreamLiveDumpRequest request,
                                                      XtreamLiveDumpSinks sinks) override {
        // Recorded before anything can return, so a skipped run shows its categories too.
        if (categoriesSeen)
            *categoriesSeen = request.categories;
        PackedRows rows;
        for (const MediaItem &item : channels)
            rows.push_back(packLiveChannelRow(item));
        // Built from all rows before the check, because even a skipped result carries the index
        // fingerprint.
        const LiveIngestPlan plan = buildLiveIngestPlan(rows, request.epgDisplayNames,
                                                        request.preferredLiveQualities, request.source.id);
        const qint64 total = qint64(rows.size());
        // An empty catalogue returns without calling any sink, so the engine gets neither a
        // fingerprint to compare nor rows to write.
        if (total == 0)
            co_return XtreamPackedIngest{QStringLiteral("0"), 0, QStringLiteral("0"), false};
        // Tasks are named before they are awaited (GCC 12 destroys
        // temporaries of a co_await expression twice).
        QCoro::Task<bool> checking = sinks.fingerprintCheck(fingerprint, total);
        // True means the stored fingerprint matches. The dump then ends without sending rows but
        // still reports the full count.
        if (co_await checking)
            co_return XtreamPackedIngest{fingerprint, total, plan.indexFingerprint, true};
        // The wait comes after the check, so a test can see the "saving 0/N" event while the rows
        // are held back.
        QCoro::Task<> waiting = waitGate();
        co_await waiting;
        // Five rows with a chunk of 2 go out as 2, 2 and 1; the min keeps the last chunk from
        // running past the end.
        for (qsizetype at = 0; at < qsizetype(rows.size()); at += chunk) {
            QCoro::Task<> writing = sinks.channelChunk(
                PackedRows(rows.begin() + at, rows.begin() + std::min(at + chunk, qsizetype(rows.size()))));
            co_await writing;
            // Thrown after the chunk's write has been awaited, so the engine has already handled
            // that chunk when the failure arrives.
            if (failAfterFirstChunk)
                throw std::runtime_error("panel closed the dump");
        }
        QCoro::Task<> listing = sinks.listingChunk(plan.listingRows);
        co_await listing;
        QCoro::Task<> variants = sinks.variantChunk(plan.variantRows);
        co_await variants;
        co_return XtreamPackedIngest{fingerprint, total, plan.indexFingerprint, false};
    }

    QCoro::Task<XtreamPackedIngest> streamOnDemandCatalog(IptvSource source, std::shared_ptr<HwndSyncTrace>,
                                                          XtreamVodDumpSinks sinks) override {
        QCoro::Task<bool> bodyCheck = sinks.bodyFingerprintCheck(bodyFingerprint);
        // The cheaper check comes first: equal bodies end the job before the films are looked at.
        if (co_await bodyCheck)
            co_return XtreamPackedIngest{bodyFingerprint, 0, {}, true};
        const qint64 total = qint64(films.size());
        QCoro::Task<bool> idsCheck = sinks.idsFingerprintCheck(fingerprint, total);
        // The bodies are new but the content is not. Storing the new body fingerprint lets the
        // next run with these bodies stop at the first check. Both skips report 0 rows, unlike the
        // live dump, which reports its total.
        if (co_await idsCheck) {
            QCoro::Task<> storing = sinks.storeBodyFingerprint(bodyFingerprint);
            co_await storing;
            co_return XtreamPackedIngest{fingerprint, 0, {}, true};
        }
        QCoro::Task<> waiting = waitGate();
        co_await waiting;
        PackedRows rows;
        for (const MediaItem &item : films)
            rows.push_back(VodCatalogDb::packItem(item, source.id));
        for (qsizetype at = 0; at < qsizetype(rows.size()); at += chunk) {
            PackedRows part(rows.begin() + at, rows.begin() + std::min(at + chunk, qsizetype(rows.size())));
            QCoro::Task<> writing = sinks.rowChunk(part);
            co_await writing;
            if (failAfterFirstChunk)
                throw std::runtime_error("panel closed the dump");
        }
        // Stored only after the last chunk. Were it stored earlier, a dump that broke off could
        // make the next run skip rows that were never written.
        QCoro::Task<> storing = sinks.storeBodyFingerprint(bodyFingerprint);
        co_await storing;
        co_return XtreamPackedIngest{fingerprint, total, {}, false};
    }

    void close() override {
        if (closed)
            *closed = true;
    }

private:
    // Returns at once when there is no gate or it is already open.
    QCoro::Task<> waitGate() {
        if (gate && !gate->isOpen())
            co_await gate->wait();
    }
};

// A client that never sends: the scripted dump downloads nothing.
class NoHttp final : public HttpClient {
public:
    QCoro::Task<HttpResponse> send(HttpRequest) override {
        throw NetworkError(NetworkErrorKind::invalidRequest, QStringLiteral("no network in this test"));
        // Never reached, but it makes send() a coroutine, so the exception above travels in the
        // task to whoever awaits it and does not leave the call itself.
        co_return HttpResponse{};
    }
};

class SyncEngineXtreamTest : public ::testing::Test {
protected:
    ~SyncEngineXtreamTest() override {
        if (live)
            live->close();
        if (vod)
            vod->close();
    }
    // The source type can be overridden so that a test can hand a job a source it has to refuse.
    SyncJob job(SyncOp op, IptvSourceType type = IptvSourceType::xtream) {
        SyncJob j;
        j.op = op;
        j.profileId = QStringLiteral("default");
        j.source = IptvSource(kSource, QStringLiteral("Panel"), type, DateTime::fromMsSinceEpoch(0));
        return j;
    }
    SyncEngineOptions options() {
        SyncEngineOptions o;
        o.clock = &clock;
        o.pacer = WorkPacer::headless();
        o.httpClient = [](const SyncJob &) -> QCoro::Task<std::shared_ptr<HttpClient>> {
            co_return std::make_shared<NoHttp>();
        };
        // Every job gets its own copy, which the engine may close and destroy, while the fixture's
        // dump stays editable for the next run. The lambda captures the fixture, so an engine must
        // not outlive it.
        o.xtream = [this](const SyncJob &, std::shared_ptr<HttpClient>) {
            auto copy = std::make_unique<ScriptedDump>(dump);
            return copy;
        };
        return o;
    }
    SyncJobResult run(SyncJob j) {
        return runTask(SyncEngine(options()).run(std::move(j), events.sink()), std::chrono::seconds(60));
    }
    LiveChannelDb &liveDb() {
        if (!live)
            live = std::make_unique<LiveChannelDb>(QStringLiteral("default"), clock);
        return *live;
    }
    VodCatalogDb &vodDb() {
        if (!vod)
            vod = std::make_unique<VodCatalogDb>(QStringLiteral("default"), clock);
        return *vod;
    }

    DocumentsFolder docs;
    // Stands still until a test advances it, which makes progress thinning and heartbeats
    // predictable.
    ManualClock clock;
    ScriptedDump dump;
    EventLog events;
    std::unique_ptr<LiveChannelDb> live;
    std::unique_ptr<VodCatalogDb> vod;
};

// Returns the failure as text, or a marker that matches no expected message when nothing was
// thrown.
QString failureOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return QStringLiteral("(no failure)");
}

} // namespace

TEST_F(SyncEngineXtreamTest, WrongSourceTypesAndMissingDumpAreErrors) {
    EXPECT_EQ(failureOf([&] { run(job(SyncOp::xtreamLive, IptvSourceType::m3u)); }),
              QStringLiteral("xtreamLive requires an xtream source"));
    EXPECT_EQ(failureOf([&] { run(job(SyncOp::xtreamVod, IptvSourceType::stalker)); }),
              QStringLiteral("xtreamVod requires an xtream source"));
    // The source type is checked before any event goes out, so a refused job leaves the log empty.
    EXPECT_TRUE(events.events.empty());

    // No dump factory is set here, which is the case the unavailable message stands for.
    SyncEngineOptions bare;
    bare.clock = &clock;
    for (SyncOp op : {SyncOp::xtreamLive, SyncOp::xtreamVod}) {
        EXPECT_EQ(failureOf([&] { runTask(SyncEngine(bare).run(job(op), events.sink())); }),
                  SyncEngine::kXtreamUnavailable);
    }
    EXPECT_FALSE(events.last(QStringLiteral("done")));
}

TEST_F(SyncEngineXtreamTest, LiveDumpIsMergedThenSkippedWhenUnchanged) {
    dump.channels = {channel("a", "Alpha"), channel("b", "Beta"), channel("c", "Gamma"),
                     channel("d", "Delta"), channel("e", "Epsilon")};
    bool closed = false;
    dump.closed = &closed;
    // Starts out holding an empty list, so finding it unset after the run proves that the dump was
    // really called without categories.
    std::optional<std::vector<IptvCategory>> categories{std::vector<IptvCategory>{}};
    dump.categoriesSeen = &categories;
    const SyncJobResult first = run(job(SyncOp::xtreamLive));
    EXPECT_EQ(first, (SyncJobResult{false, 5, true}));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(categories) << "a job without categories lets the dump fetch them";
    // Merge progress is thinned: the first chunk's report only, the clock standing still.
    EXPECT_EQ(events.briefs(), QStringList({"live/fetching", "live/categories", "live/saving 0/5",
                                            "live/saving 2/5", "done"}));
    const SyncEvent *done = events.last(QStringLiteral("done"));
    EXPECT_EQ(done->fingerprint, QStringLiteral("ids:1"));
    EXPECT_TRUE(done->indexFingerprint && !done->indexFingerprint->isEmpty());
    EXPECT_EQ(runTask(liveDb().countChannels(kSource)), 5);
    EXPECT_EQ(runTask(liveDb().meta(LiveChannelDb::sourceFpMetaKey(kSource))), QStringLiteral("ids:1"));
    const std::optional<QString> stamped =
        runTask(liveDb().meta(LiveChannelDb::sourceLiveDumpAtMetaKey(kSource)));

    events.events.clear();
    // Moves the clock so that a new stamp differs from the one just read; with the clock standing
    // still the last check could not tell them apart.
    clock.advanceMs(60'000);
    SyncJob again = job(SyncOp::xtreamLive);
    IptvCategory news;
    news.id = QStringLiteral("1");
    news.name = QStringLiteral("News");
    again.liveCategories = {news};
    // The fingerprint is unchanged, so the run is skipped but still reports the 5 channels.
    EXPECT_EQ(run(again), (SyncJobResult{true, 5, false}));
    ASSERT_TRUE(categories);
    EXPECT_EQ(categories->size(), 1u);
    EXPECT_EQ(events.briefs(), QStringList({"live/fetching", "live/dump", "done"}));
    EXPECT_EQ(events.last(QStringLiteral("done"))->skipped, true);
    EXPECT_NE(runTask(liveDb().meta(LiveChannelDb::sourceLiveDumpAtMetaKey(kSource))), stamped)
        << "a skipped dump stamps the source's dump time";
}

TEST_F(SyncEngineXtreamTest, LiveProgressPassesAgainAfterTheGap) {
    dump.channels = {channel("a", "Alpha"), channel("b", "Beta"), channel("c", "Gamma")};
    dump.chunk = 1;
    dump.gate = std::make_shared<SignalLatch>();
    // The engine outlives the job it runs.
    SyncEngine engine(options());
    QCoro::Task<SyncJobResult> task = engine.run(job(SyncOp::xtreamLive), events.sink());
    // With the gate shut the job stops after its check, so this event is the last progress before
    // the silence the test needs.
    ASSERT_TRUE(runUntil([&] { return events.briefs().contains(QStringLiteral("live/saving 0/3")); }));
    // Time passes with no chunk arriving, and the heartbeat has to fill the gap.
    clock.advanceMs(20'000);
    EXPECT_TRUE(events.briefs().contains(QStringLiteral("live/working")));
    dump.gate->open();
    EXPECT_EQ(runTask(std::move(task)), (SyncJobResult{false, 3, true}));
}

TEST_F(SyncEngineXtreamTest, EmptyOrFailedLiveDumpKeepsTheStoredChannels) {
    dump.channels = {channel("a", "Alpha"), channel("b", "Beta"), channel("c", "Gamma")};
    run(job(SyncOp::xtreamLive));
    ASSERT_EQ(runTask(liveDb().countChannels(kSource)), 3);

    events.events.clear();
    // Keeps the three channels, so the second half of the test can start from the full dump again.
    ScriptedDump full = dump;
    dump.channels.clear();
    // An empty dump counts as neither skipped nor written, and its done event carries no
    // fingerprint that could replace the stored one.
    EXPECT_EQ(run(job(SyncOp::xtreamLive)), (SyncJobResult{false, 0, false}));
    EXPECT_FALSE(events.last(QStringLiteral("done"))->toJson().contains("fingerprint"));
    EXPECT_EQ(runTask(liveDb().countChannels(kSource)), 3);

    dump = full;
    dump.fingerprint = QStringLiteral("ids:2");
    // With a chunk of 1 only "a" is sent before the failure and "z" never is. The count stays 3
    // because "a" overwrites its own row while "b" and "c" are left alone.
    dump.channels = {channel("a", "Alpha v2"), channel("z", "Zeta")};
    dump.chunk = 1;
    dump.failAfterFirstChunk = true;
    EXPECT_EQ(failureOf([&] { run(job(SyncOp::xtreamLive)); }), QStringLiteral("panel closed the dump"));
    // The committed chunk stays, nothing is deleted and the old fingerprint stays.
    EXPECT_EQ(runTask(liveDb().countChannels(kSource)), 3);
    // Keeping the old value matters: with "ids:2" stored, the next attempt would be skipped
    // although "z" is missing.
    EXPECT_EQ(runTask(liveDb().meta(LiveChannelDb::sourceFpMetaKey(kSource))), QStringLiteral("ids:1"));
}

TEST_F(SyncEngineXtreamTest, VodDumpReplacesTheSourceAndSkipsWhenUnchanged) {
    dump.films = {film("m1", "Arrival"), film("m2", "Brazil"), film("m3", "Contact")};
    EXPECT_EQ(run(job(SyncOp::xtreamVod)), (SyncJobResult{false, 3, false}));
    EXPECT_EQ(events.briefs().first(), QStringLiteral("vod/fetching"));
    EXPECT_TRUE(events.briefs().contains(QStringLiteral("vod/saving 0/3")));
    EXPECT_TRUE(events.briefs().contains(QStringLiteral("vod/saved 3/3")));
    EXPECT_EQ(events.last(QStringLiteral("done"))->fingerprint, QStringLiteral("ids:1"));
    EXPECT_EQ(runTask(vodDb().idsForSource(kSource)), QSet<QString>({"m1", "m2", "m3"}));

    // Same bodies: skipped before anything is decoded.
    events.events.clear();
    EXPECT_EQ(run(job(SyncOp::xtreamVod)), (SyncJobResult{true, 0, false}));
    EXPECT_EQ(events.briefs(), QStringList({"vod/fetching", "done"}));
    EXPECT_EQ(events.last(QStringLiteral("done"))->skipped, true);

    // New bodies, same ids: skipped too.
    dump.bodyFingerprint = QStringLiteral("body:2");
    // The first check fails on the new body and the second succeeds on the unchanged "ids:1".
    EXPECT_EQ(run(job(SyncOp::xtreamVod)), (SyncJobResult{true, 0, false}));
    EXPECT_EQ(runTask(vodDb().idsForSource(kSource)), QSet<QString>({"m1", "m2", "m3"}));
}

TEST_F(SyncEngineXtreamTest, EmptyOrFailedVodDumpKeepsTheStoredRows) {
    dump.films = {film("m1", "Arrival"), film("m2", "Brazil")};
    run(job(SyncOp::xtreamVod));

    dump.films.clear();
    // Both fingerprints are new, so neither check can skip the run and the empty list itself is
    // what gets tested.
    dump.bodyFingerprint = QStringLiteral("body:empty");
    dump.fingerprint = QStringLiteral("ids:empty");
    EXPECT_EQ(run(job(SyncOp::xtreamVod)), (SyncJobResult{false, 0, false}));
    EXPECT_EQ(runTask(vodDb().idsForSource(kSource)), QSet<QString>({"m1", "m2"}));

    dump.films = {film("m3", "Contact"), film("m4", "Dune"), film("m5", "Eden")};
    dump.bodyFingerprint = QStringLiteral("body:3");
    dump.fingerprint = QStringLiteral("ids:3");
    dump.chunk = 1;
    dump.failAfterFirstChunk = true;
    // "m3" had been handed over before the failure, yet only the old rows remain. An on-demand
    // dump replaces the source as a whole, unlike the live merge, which keeps the chunks it has
    // committed.
    EXPECT_EQ(failureOf([&] { run(job(SyncOp::xtreamVod)); }), QStringLiteral("panel closed the dump"));
    EXPECT_EQ(runTask(vodDb().idsForSource(kSource)), QSet<QString>({"m1", "m2"}));

    // The aborted replace released the source: the next one goes through.
    dump.failAfterFirstChunk = false;
    // The fingerprints are the same as in the failed run, so a run that is not skipped also shows
    // that the failure recorded neither of them.
    EXPECT_EQ(run(job(SyncOp::xtreamVod)), (SyncJobResult{false, 3, false}));
    EXPECT_EQ(runTask(vodDb().idsForSource(kSource)), QSet<QString>({"m3", "m4", "m5"}));
}

TEST_F(SyncEngineXtreamTest, VodJobHeartbeatsWhileThePanelIsSlow) {
    dump.films = {film("m1", "Arrival")};
    dump.gate = std::make_shared<SignalLatch>();
    // The engine outlives the job it runs.
    SyncEngine engine(options());
    QCoro::Task<SyncJobResult> task = engine.run(job(SyncOp::xtreamVod), events.sink());
    ASSERT_TRUE(runUntil([&] { return events.briefs().contains(QStringLiteral("vod/saving 0/1")); }));
    clock.advanceMs(20'000);
    // One advance of 20 seconds gives exactly one heartbeat, not a burst of them.
    EXPECT_EQ(events.briefs().count(QStringLiteral("vod/working")), 1);
    dump.gate->open();
    EXPECT_EQ(runTask(std::move(task)), (SyncJobResult{false, 1, false}));
}
