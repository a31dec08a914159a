// A panel whose get_live_streams body never ends, synced through the sync
// engine's live job until the catalogue cap (1 GiB) refuses it. Peak memory
// of the process over the job (the loopback server makes the body as it is
// read and holds none of it), the bytes the panel sent and the job's reason.
//
// Release build, this machine: with the body held whole in the worker the
// peak was 1 109 MB (56 MB before the job); held on disk past its first
// 4 MiB, and read no faster than the worker takes it, the peak is 76 MB.
#include "common/peak_rss.h"
#include "database/bench_support.h"
#include "services/database/db_connection.h"
#include "services/storage/app_documents.h"
#include "support/fake_http_server.h"
#include "sync_worker/sync_engine.h"
#include "sync_worker/xtream_panel_dump.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>

using namespace kivo;
using kivo::bench::await;

namespace {

const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench-pass");

// 2 000 channel rows of about 300 bytes each.
QByteArray rowBatch() {
    QByteArray out;
    for (int i = 0; i < 2000; ++i)
        out +=
            "{\"num\":" + QByteArray::number(i) + ",\"name\":\"Channel " + QByteArray::number(i) +
            " HD\",\"stream_type\":\"live\",\"stream_id\":" + QByteArray::number(i) +
            ",\"stream_icon\":\"http://img.example/logos/" + QByteArray::number(i) +
            ".png\",\"epg_channel_id\":\"ch" + QByteArray::number(i) +
            ".example\",\"added\":\"1700000000\",\"category_id\":\"1\",\"custom_sid\":\"\",\"tv_archive\":0,"
            "\"direct_source\":\"\",\"tv_archive_duration\":0},";
    return out;
}

class EndlessPanel {
public:
    EndlessPanel() {
        static const QByteArray batch = rowBatch();
        server.route("GET", QStringLiteral("/player_api.php"), [this](const test::RecordedRequest &request) {
            if (request.queryValue(QStringLiteral("username")) != kUser ||
                request.queryValue(QStringLiteral("password")) != kPassword)
                return test::FakeResponse::withStatus(401);
            const QString action = request.queryValue(QStringLiteral("action"));
            if (action.isEmpty())
                return test::FakeResponse::json(
                    R"({"user_info":{"auth":1,"status":"Active","username":"bench"},"server_info":{"url":"127.0.0.1"}})");
            if (action == QLatin1String("get_live_categories"))
                return test::FakeResponse::json(R"([{"category_id":"1","category_name":"All"}])");
            if (action != QLatin1String("get_live_streams"))
                return test::FakeResponse::withStatus(404);
            test::FakeResponse response = test::FakeResponse::json({});
            response.bodySource = [this](qint64 sent) {
                m_sent.store(sent);
                return sent == 0 ? "[" + batch : batch;
            };
            return response;
        });
    }
    IptvSource source() const {
        IptvSource s(QStringLiteral("bench-endless"), QStringLiteral("Endless panel"), IptvSourceType::xtream,
                     DateTime::fromMsSinceEpoch(0));
        s.serverUrl = server.baseUrl() + QStringLiteral("/");
        s.username = kUser;
        s.password = kPassword;
        return s;
    }
    qint64 sent() const { return m_sent.load(); }

    test::FakeHttpServer server;

private:
    std::atomic<qint64> m_sent{0};
};

void BM_XtreamEndlessLiveBodyRefused(benchmark::State &state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        AppDocuments::resetForTesting();
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        EndlessPanel panel;
        SyncEngineOptions options;
        options.pacer = WorkPacer::headless();
        options.xtream = xtreamPanelDumpFactory();
        SyncEngine engine(std::move(options));
        SyncJob job;
        job.op = SyncOp::xtreamLive;
        job.profileId = QStringLiteral("default");
        job.source = panel.source();
        bench::resetPeakRss();
        const qint64 rssBefore = bench::peakRssKb();
        QElapsedTimer timer;
        timer.start();
        QString reason;
        try {
            await(engine.run(std::move(job), [&reason](const SyncEvent &event) {
                if (event.isError() && event.error)
                    reason = *event.error;
            }));
        } catch (const std::exception &error) {
            reason = QString::fromUtf8(error.what());
        }
        state.counters["seconds"] = timer.nsecsElapsed() / 1e9;
        state.counters["peak_rss_MB"] = double(bench::peakRssKb()) / 1024.0;
        state.counters["rss_before_MB"] = double(rssBefore) / 1024.0;
        state.counters["sent_MB"] = double(panel.sent()) / (1024.0 * 1024.0);
        state.SetLabel(reason.left(80).toStdString());
    }
}

} // namespace

BENCHMARK(BM_XtreamEndlessLiveBodyRefused)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv) {
    kivo::DbConnection::configureProcess();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
