// A 2 GiB file from Debian's nginx on 127.0.0.1: the download queue's HTTP
// download against curl writing the same file, in one run, with the queue's
// resident memory beside it.
#include "services/download/download_manager.h"
#include "services/network/platform_http_client.h"
#include "services/storage/app_documents.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace kivo;

namespace {

// Starts a private nginx over a temporary folder, then has curl and the download queue fetch the
// same file in turn, two rounds each, and reports the best time of each with the largest memory
// growth seen. The order of set-up matters: building the server object makes its folders, the big
// file is then put into them, and only after that is nginx started. Both timing helpers check the
// size of what was written, delete it and return seconds, with a negative value for a download
// that did not finish whole. One such value ends the benchmark with an error.
constexpr qint64 kFileBytes = qint64(2) << 30;

// Resident memory of this process in KiB.
qint64 residentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Files under /proc report a size of 0, so the text is read in one go instead of looping until
    // atEnd. A line such as "VmRSS:   5120 kB" loses its six-character label, is trimmed to "5120
    // kB" and gives 5120.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Owns the server process and the folder with its configuration, logs and content. Construction
// only picks a port and makes folders, so the caller can place files under www before start().
class Nginx {
public:
    explicit Nginx(const QString &dir) : m_dir(dir) {
        // Port 0 lets the system pick a free port. It must be read before close(), which clears
        // it, and the probe must be closed so that nginx can bind the same port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        QDir().mkpath(dir + QStringLiteral("/www"));
        QDir().mkpath(dir + QStringLiteral("/tmp"));
    }
    // Asks nginx to stop, kills it if it is still there after ten seconds, and waits again so that
    // the QProcess is not destroyed with a live child.
    ~Nginx() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Returns true only once a connection to the port has succeeded, so a caller can request files
    // straight away.
    bool start() {
        const QString conf = m_dir + QStringLiteral("/nginx.conf");
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // "daemon off" keeps nginx as the direct child, which terminate() relies on. The temp
        // paths are moved into the folder so that an ordinary user can run it.
        file.write(QStringLiteral("daemon off;\nmaster_process off;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                                  "events { worker_connections 64; }\n"
                                  "http { access_log off; sendfile on;\n"
                                  "  client_body_temp_path %1/tmp; proxy_temp_path %1/tmp; fastcgi_temp_path %1/tmp;\n"
                                  "  uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp;\n"
                                  "  server { listen 127.0.0.1:%2; root %1/www; } }\n")
                       .arg(m_dir)
                       .arg(m_port)
                       .toUtf8());
        file.close();
        // With a folder list given, findExecutable looks only there and not in PATH; /usr/sbin is
        // often missing from a user's PATH.
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
        if (binary.isEmpty())
            return false;
        // The -e option covers messages logged before the configuration has been read, which would
        // otherwise go to the built-in log path.
        m_process.start(binary, {QStringLiteral("-p"), m_dir, QStringLiteral("-c"), conf, QStringLiteral("-e"),
                                 m_dir + QStringLiteral("/error.log")});
        if (!m_process.waitForStarted(10000))
            return false;
        // A refused connection on loopback fails at once, so the 500 tries last about ten seconds,
        // paced by the 20 ms wait below.
        for (int i = 0; i < 500; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return true;
            m_process.waitForFinished(20);
        }
        return false;
    }
    quint16 port() const { return m_port; }

private:
    QString m_dir;
    quint16 m_port = 0;
    QProcess m_process;
};

// Seconds curl takes to write the file at `url` to `out`.
double curlSeconds(const QString &url, const QString &out) {
    // Started before the process, so curl's launch is part of its time.
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    // With -f an HTTP error gives a non-zero exit code instead of saving the error page as the
    // file.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sSf"), QStringLiteral("-o"), out, url});
    // -1 lifts the default limit of 30 seconds.
    curl.waitForFinished(-1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (curl.exitCode() != 0 || QFileInfo(out).size() != kFileBytes)
        return -1;
    QFile::remove(out);
    return seconds;
}

// Seconds the queue takes for the file, and its peak resident growth in KiB.
std::pair<double, qint64> queueSeconds(const QString &url) {
    PlatformHttpClientOptions options;
    // The queue refuses loopback names; the bench name is connected to on 127.0.0.1.
    options.addressFor = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("127.0.0.1"); };
    DownloadManager manager;
    manager.setWifiOnly(false);
    manager.setHttpClient(createPlatformHttpClient(std::move(options)));
    // Taken after the manager and its client exist, so their own set-up does not count as growth.
    const qint64 before = residentKib();
    qint64 peak = before;
    QEventLoop loop;
    QString id;
    // Memory is sampled at each change signal, so the peak is as fine as those signals. The loop
    // is the context object: it is destroyed before the manager, which drops the connection while
    // the manager still lives.
    QObject::connect(&manager, &DownloadManager::changed, &loop, [&] {
        peak = std::max(peak, residentKib());
        const auto task = manager.taskById(id);
        if (task && (task->status == DownloadStatus::completed || task->status == DownloadStatus::failed))
            loop.quit();
    });
    MediaItem item(QStringLiteral("bench"), QStringLiteral("Bench"), url, MediaKind::vod, MediaOrigin::url);
    QElapsedTimer timer;
    timer.start();
    bool started = false;
    // The coroutine reaches its captures through the lambda object, so the lambda is a named
    // local. A temporary would be gone when the coroutine resumed.
    auto run = [&]() -> QCoro::Task<> {
        const DownloadTask task = co_await manager.enqueue(item, url);
        id = task.id;
        started = true;
    };
    // A QCoro task runs at once up to its first suspension, so the work is under way before the
    // loop starts.
    QCoro::Task<> enqueue = run();
    loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const auto task = manager.taskById(id);
    // The tests run from left to right: the task must exist before its fields are read, and the
    // path must be set before its file is measured.
    if (!started || !task || task->status != DownloadStatus::completed || !task->localPath ||
        QFileInfo(*task->localPath).size() != kFileBytes)
        return {-1, 0};
    QFile::remove(*task->localPath);
    return {seconds, peak - before};
}

void BM_HttpDownloadAgainstCurl(benchmark::State &state) {
    // Declared before the server, so it is removed after nginx has stopped.
    QTemporaryDir dir;
    AppDocuments::resetForTesting();
    AppDocuments::setDocumentsFolderProvider([docs = dir.path() + QStringLiteral("/Documents")] { return docs; });
    QDir().mkpath(dir.path() + QStringLiteral("/Documents"));
    Nginx nginx(dir.path() + QStringLiteral("/nginx"));
    {
        // resize() sets the length without writing 2 GiB; the content reads as zeros. The block
        // closes the file before nginx serves it.
        QFile big(dir.path() + QStringLiteral("/nginx/www/big.bin"));
        if (!big.open(QIODevice::WriteOnly) || !big.resize(kFileBytes)) {
            state.SkipWithError("could not make the 2 GiB file");
            return;
        }
    }
    if (!nginx.start()) {
        state.SkipWithError("nginx did not start (scripts/install-deps.sh installs it)");
        return;
    }
    const QString path = QStringLiteral(":%1/big.bin").arg(nginx.port());
    // Start values far above a real time, so the first round replaces them.
    double curlBest = 1e9, queueBest = 1e9;
    qint64 growth = 0;
    for (auto _ : state) {
        // Alternating, so both meet the same page cache and write-back.
        for (int round = 0; round < 2; ++round) {
            const double c = curlSeconds(QStringLiteral("http://127.0.0.1") + path, dir.path() + "/curl.bin");
            const auto [q, kib] = queueSeconds(QStringLiteral("http://bench.test") + path);
            if (c < 0 || q < 0) {
                state.SkipWithError("a download did not finish whole");
                return;
            }
            curlBest = std::min(curlBest, c);
            queueBest = std::min(queueBest, q);
            growth = std::max(growth, kib);
        }
        // The reported time is the queue's better round; curl appears only in the counters.
        state.SetIterationTime(queueBest);
    }
    const double mib = double(kFileBytes) / (1024 * 1024);
    // The file is 2048 MiB, so a best time of 2 s gives 1024 MiB/s.
    state.counters["queue_MiB_s"] = mib / queueBest;
    state.counters["curl_MiB_s"] = mib / curlBest;
    // Above 1 the queue was faster: curl at 1.0 s against the queue at 1.25 s gives 0.8.
    state.counters["ratio"] = curlBest / queueBest;
    state.counters["rss_growth_MiB"] = double(growth) / 1024;
    AppDocuments::setDocumentsFolderProvider(nullptr);
}
BENCHMARK(BM_HttpDownloadAgainstCurl)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
