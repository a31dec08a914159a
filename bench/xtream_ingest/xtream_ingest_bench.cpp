// A generated Xtream panel (200 000 films, 50 000 series, 30 000 channels)
// served from loopback and synced through the sync engine's live and
// on-demand jobs, into an empty database and into one holding the panel's
// previous state (a tenth of the ids replaced, every twentieth title renamed).
// Wall time of each job and until it reported done, the longest stretch
// without a turn of the event loop, requests the panel answered, peak memory
// (the panel's bodies and the loopback server's send buffers live in this
// process too; dump_MB says how large the bodies are).
#include "common/peak_rss.h"
#include "common/sqlite_reference.h"
#include "database/bench_support.h"
#include "generated_panel.h"
#include "services/database/db_connection.h"
#include "services/storage/app_documents.h"
#include "support/fake_http_server.h"
#include "sync_worker/sync_engine.h"
#include "sync_worker/xtream_panel_dump.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <memory>
#include <optional>

using namespace kivo;
using kivo::bench::await;
using kivo::bench::GeneratedPanel;

namespace {

constexpr int kFilms = 200'000;
constexpr int kShows = 50'000;
constexpr int kChannels = 30'000;
const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-pass");

const GeneratedPanel &generation(int n) {
    static const GeneratedPanel first = GeneratedPanel::make(kFilms, kShows, kChannels, 0);
    static const GeneratedPanel second = GeneratedPanel::make(kFilms, kShows, kChannels, 1);
    return n == 0 ? first : second;
}

// player_api.php of one account, answering from the panel currently set.
class LoopbackPanel {
public:
    LoopbackPanel() {
        server.route("GET", QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &request) {
            if (request.queryValue(QStringLiteral("username")) != kUser ||
                request.queryValue(QStringLiteral("password")) != kPassword)
                return test::FakeResponse::withStatus(401);
            QMutexLocker lock(&m_mutex);
            const QByteArray body = m_panel->answer(request.queryValue(QStringLiteral("action")));
            if (body.isNull())
                return test::FakeResponse::withStatus(404);
            test::FakeResponse response = test::FakeResponse::json(body);
            response.chunked = true;
            response.chunkSize = 64 * 1024;
            return response;
        });
    }
    void serve(const GeneratedPanel &panel) {
        QMutexLocker lock(&m_mutex);
        m_panel = &panel;
    }
    IptvSource source() const {
        IptvSource s(QStringLiteral("bench-xtream"), QStringLiteral("Bench panel"), IptvSourceType::xtream,
                     DateTime::fromMsSinceEpoch(0));
        s.serverUrl = server.baseUrl() + QStringLiteral("/");
        s.username = kUser;
        s.password = kPassword;
        return s;
    }

    test::FakeHttpServer server;

private:
    QMutex m_mutex;
    const GeneratedPanel *m_panel = nullptr;
};

struct JobRun {
    SyncJobResult result;
    double seconds = 0;
    // Until the job reported done (what the user waits for); the job then
    // closes its database, which checkpoints.
    double doneSeconds = 0;
    // The longest stretch the event loop went without a turn.
    double longestGapMs = 0;
    int requests = 0;
};

JobRun runJob(SyncEngine &engine, LoopbackPanel &panel, SyncOp op) {
    SyncJob job;
    job.op = op;
    job.profileId = QStringLiteral("default");
    job.source = panel.source();
    const int before = panel.server.requestCount();
    QElapsedTimer timer;
    timer.start();
    JobRun run;
    std::optional<bench::LoopGaps> gaps(std::in_place);
    run.result = await(engine.run(std::move(job), [&run, &timer](const SyncEvent &event) {
        if (event.isDone())
            run.doneSeconds = timer.nsecsElapsed() / 1e9;
    }));
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.longestGapMs = gaps->longestMs();
    run.requests = panel.server.requestCount() - before;
    return run;
}

SyncEngineOptions engineOptions() {
    SyncEngineOptions options;
    options.pacer = WorkPacer::headless();
    options.xtream = xtreamPanelDumpFactory();
    return options;
}

// Live then on-demand job against the panel; range(0) = 1 starts from the
// previous generation already stored.
void BM_XtreamPanelSync(benchmark::State &state) {
    const bool populated = state.range(0) != 0;
    const GeneratedPanel &target = generation(populated ? 1 : 0);
    if (populated)
        generation(0);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        AppDocuments::resetForTesting();
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        {
            LoopbackPanel panel;
            SyncEngine engine(engineOptions());
            if (populated) {
                panel.serve(generation(0));
                runJob(engine, panel, SyncOp::xtreamLive);
                runJob(engine, panel, SyncOp::xtreamVod);
            }
            panel.serve(target);
            bench::resetPeakRss();
            const qint64 rssBefore = bench::peakRssKb();
            const JobRun live = runJob(engine, panel, SyncOp::xtreamLive);
            const JobRun vod = runJob(engine, panel, SyncOp::xtreamVod);
            state.SetIterationTime(live.seconds + vod.seconds);
            state.counters["live_s"] = live.seconds;
            state.counters["vod_s"] = vod.seconds;
            state.counters["live_done_s"] = live.doneSeconds;
            state.counters["vod_done_s"] = vod.doneSeconds;
            state.counters["longest_ui_gap_ms"] = std::max(live.longestGapMs, vod.longestGapMs);
            state.counters["live_ui_gap_ms"] = live.longestGapMs;
            state.counters["vod_ui_gap_ms"] = vod.longestGapMs;
            state.counters["live_rows"] = double(live.result.sqlCount);
            state.counters["vod_rows"] = double(vod.result.sqlCount);
            state.counters["live_skipped"] = live.result.skipped ? 1 : 0;
            state.counters["vod_skipped"] = vod.result.skipped ? 1 : 0;
            state.counters["requests_live"] = live.requests;
            state.counters["requests_vod"] = vod.requests;
            state.counters["requests"] = live.requests + vod.requests;
            state.counters["peak_rss_MB"] = double(bench::peakRssKb()) / 1024.0;
            state.counters["peak_rss_growth_MB"] = double(bench::peakRssKb() - rssBefore) / 1024.0;
            state.counters["dump_MB"] = double(target.dumpBytes()) / 1e6;
            // sqlite3 loading the same rows into files of the same schema,
            // in the same run: a first sync writes every row.
            if (!populated) {
                const QString folder = docs + QStringLiteral("/KIVO/");
                const double liveReference = bench::sqliteReloadSeconds(
                    folder + QStringLiteral("live_channels.db"), dir.filePath(QStringLiteral("live_reference.db")));
                const double vodReference = bench::sqliteReloadSeconds(
                    folder + QStringLiteral("vod_catalog.db"), dir.filePath(QStringLiteral("vod_reference.db")));
                if (liveReference <= 0 || vodReference <= 0)
                    state.SkipWithError("the sqlite3 reference load failed");
                state.counters["live_sqlite3_s"] = liveReference;
                state.counters["vod_sqlite3_s"] = vodReference;
                state.counters["live_ratio"] = live.seconds / liveReference;
                state.counters["vod_ratio"] = vod.seconds / vodReference;
            }
        }
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
}
BENCHMARK(BM_XtreamPanelSync)
    ->ArgName("populated")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    // As the program and the sync worker do, before SQLite starts.
    kivo::DbConnection::configureProcess();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
