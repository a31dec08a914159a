// Start-up of the real program under a private Xvfb: from process start to
// the first frame shown and to the home snapshot decoded, with a full home
// snapshot (nine shelves of 24 items) for the default profile; and the
// longest turn of its UI loop while it starts.
#include "bench_support.h"
#include "common/loop_stall_meter.h"
#include "models/home_shelf_snapshot.h"
#include "models/media_item.h"
#include "services/storage/app_documents.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace kivo;

// Holds what every start shares: a private X server, a temporary home and the environment that
// points the program at both. The constructor fills error and returns early when Xvfb is missing
// or gives no display, so callers must check error before run() or runStalls(); env is complete
// only when error is empty.
struct Setup {
    // Declared before xvfb, so it is destroyed after it: the folder is removed only once the
    // server process object is gone.
    QTemporaryDir dir;
    QProcess xvfb;
    QProcessEnvironment env;
    QString error;

    Setup() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            error = QStringLiteral("Xvfb is not installed");
            return;
        }
        xvfb.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1600x900x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        // With -displayfd 1 the server picks a free display itself and writes its number and a
        // newline to standard output once it is ready. The loop waits for the whole line, since a
        // first read may bring only part of it; a line of "99" becomes DISPLAY ":99" below.
        while (xvfb.waitForReadyRead(30'000) && !xvfb.canReadLine()) {
        }
        const QString display = QString::fromLatin1(xvfb.readLine()).trimmed();
        if (display.isEmpty()) {
            error = QStringLiteral("Xvfb gave no display");
            return;
        }
        env = QProcessEnvironment::systemEnvironment();
        // Each base folder gets its own place in the temporary directory, so a start neither reads
        // nor changes the user's own data. Only the owner may enter them, as XDG_RUNTIME_DIR
        // requires.
        for (const char *name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = dir.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QString::fromLatin1(name), path);
        }
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("KIVO_STARTUP_PROBE"), dir.filePath(QStringLiteral("probe")));
        env.insert(QStringLiteral("KIVO_STARTUP_PROBE_QUIT"), QStringLiteral("1"));
        // The environment begins as a copy of the caller's, so a KIVO_UI set in the shell would
        // otherwise reach the measured program.
        env.remove(QStringLiteral("KIVO_UI"));
        seed();
    }
    ~Setup() {
        xvfb.terminate();
        xvfb.waitForFinished(10'000);
    }

    // Onboarding done, and a full home snapshot where the program reads it.
    void seed() {
        PreferenceStore prefs(QDir(env.value(QStringLiteral("XDG_DATA_HOME")))
                                  .filePath(QStringLiteral("Kivo/preferences.json")));
        bench::awaitVoid(prefs.load());
        bench::awaitVoid(prefs.setBool(QStringLiteral("onboarding_completed"), true));
        bench::awaitVoid(prefs.flush());
        const QString docs = QDir(env.value(QStringLiteral("HOME"))).filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        // This process must write the snapshot under the same private HOME that the program is
        // given, not under the user's Documents. The provider holds its own copy of the path
        // because it stays set after seed() returns.
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        HomeShelfSnapshot snapshot;
        snapshot.savedAt = DateTime::fromMsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), true);
        // The prefix keeps ids apart between shelves: "cw" gives cw0, cw1 and so on, "w" gives w0.
        // Nine shelves of 24 make 216 distinct items. Hosts under .invalid never resolve, so no
        // poster can come from the network.
        auto shelf = [](const QString &prefix) {
            QList<MediaItem> items;
            for (int i = 0; i < HomeShelfSnapshot::kMaxShelfItems; ++i) {
                MediaItem m(prefix + QString::number(i), QStringLiteral("Title %1 %2").arg(prefix).arg(i),
                            QStringLiteral("http://example.invalid/%1/%2.mkv").arg(prefix).arg(i),
                            MediaKind::vod, MediaOrigin::iptvXtream);
                m.posterUrl = QStringLiteral("http://example.invalid/poster/%1/%2.jpg").arg(prefix).arg(i);
                m.plot = QStringLiteral("A long enough overview of the title to look like real data. ")
                                 .repeated(4);
                items << m;
            }
            return HomeShelfSnapshot::makeShelf(items);
        };
        snapshot.continueWatching = shelf(QStringLiteral("cw"));
        snapshot.watching = shelf(QStringLiteral("w"));
        snapshot.movies = shelf(QStringLiteral("m"));
        snapshot.series = shelf(QStringLiteral("s"));
        snapshot.forYou = shelf(QStringLiteral("fy"));
        snapshot.myList = shelf(QStringLiteral("ml"));
        snapshot.trending = shelf(QStringLiteral("t"));
        snapshot.popular = shelf(QStringLiteral("p"));
        snapshot.recentLive = shelf(QStringLiteral("rl"));
        LibraryStore store(QStringLiteral("default"), &prefs);
        bench::awaitVoid(store.saveHomeShelfSnapshot(snapshot));
    }

    // One start: milliseconds from process start to the first frame and to
    // the snapshot decoded; nothing when the program failed.
    std::optional<std::pair<double, double>> run() {
        // The last start's report must go first, or a start that writes none would be measured
        // with the old times.
        QFile::remove(QDir(dir.filePath(QStringLiteral("probe"))).filePath(QStringLiteral("startup.json")));
        QProcess program;
        program.setProcessEnvironment(env);
        // Wall-clock time since the epoch, because the report gives its two moments on that clock;
        // a steady clock's value could not be subtracted from them.
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        program.start(QStringLiteral(KIVO_EXECUTABLE), {});
        // The program has to end by itself with code 0 within two minutes. After a timeout the
        // QProcess destructor kills it on the way out.
        if (!program.waitForFinished(120'000) || program.exitCode() != 0)
            return std::nullopt;
        QFile file(QDir(dir.filePath(QStringLiteral("probe"))).filePath(QStringLiteral("startup.json")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
        // A start that did not find the seeded snapshot counts as failed, as its decode time would
        // mean nothing.
        if (!report.value(QStringLiteral("snapshotFound")).toBool())
            return std::nullopt;
        return std::pair{
            double(report.value(QStringLiteral("firstFrameEpochMs")).toInteger() - started),
            double(report.value(QStringLiteral("snapshotDecodedEpochMs")).toInteger() - started)};
    }
};

// A blocking line client of the program's test probe socket.
class ProbeLine {
public:
    ~ProbeLine() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connect(const QString &path, std::chrono::steady_clock::time_point deadline) {
        const QByteArray name = path.toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave room for the closing zero byte, which the zeroed address already
        // holds after the copy. A longer path fails at once instead of being cut to another name.
        if (size_t(name.size()) >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // The socket does not exist until the program listens, so failed attempts are repeated
        // every millisecond up to the deadline. Each attempt takes a new descriptor and closes it
        // on failure; m_fd is therefore either connected or -1 when this returns.
        while (std::chrono::steady_clock::now() < deadline) {
            m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
                return true;
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // One request and its answer line; empty when the program went.
    std::string ask(const std::string &request) {
        const std::string line = request + '\n';
        // Without MSG_NOSIGNAL, writing after the program has closed its end would raise SIGPIPE
        // and end the whole bench. A short write counts as a failure.
        if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
            return {};
        std::string answer;
        char c = 0;
        // Reading one byte at a time takes nothing beyond the newline, so the next ask() starts at
        // its own answer. A close or an error in the middle of a line drops the part already read.
        while (::recv(m_fd, &c, 1, 0) == 1) {
            if (c == '\n')
                return answer;
            answer += c;
        }
        return {};
    }

private:
    int m_fd = -1;
};

struct StallRun {
    double longestMs = 0;
    // When the longest turn began, from process start.
    double longestAtMs = 0;
    // The turns over 15 ms: start (from process start) and length.
    std::vector<std::pair<double, double>> longTurns;
};

// One start with the test probe asked continuously: each answer waits for a
// turn of the UI loop, so the longest round trip is its longest turn. Asked
// from the probe's listening until a second after the content's frame.
std::optional<StallRun> runStalls(Setup &s) {
    using Clock = std::chrono::steady_clock;
    // Changes go into a copy, so that run() still finds the startup probe settings in Setup.
    QProcessEnvironment env = s.env;
    env.remove(QStringLiteral("KIVO_STARTUP_PROBE"));
    env.remove(QStringLiteral("KIVO_STARTUP_PROBE_QUIT"));
    const QString folder = s.dir.filePath(QStringLiteral("test-probe"));
    // Clears away the folder of an earlier start, so a socket file found there belongs to this
    // one.
    QDir(folder).removeRecursively();
    env.insert(QStringLiteral("KIVO_TEST_PROBE"), folder);
    QProcess program;
    program.setProcessEnvironment(env);
    if (qEnvironmentVariable("KIVO_BENCH_VERBOSE") == QLatin1String("1"))
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const Clock::time_point started = Clock::now();
    program.start(QStringLiteral(KIVO_EXECUTABLE), {});
    auto msSince = [started](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - started).count();
    };
    ProbeLine probe;
    std::optional<StallRun> result;
    // The 60 seconds count from the process start, not from here, and the asking loop below shares
    // that same limit: a connection made after 5 seconds leaves it 55.
    if (program.waitForStarted(30'000) &&
        probe.connect(QDir(folder).filePath(QStringLiteral("probe.socket")), started + std::chrono::seconds(60))) {
        StallRun run;
        std::optional<Clock::time_point> contentShown;
        const Clock::time_point deadline = started + std::chrono::seconds(60);
        bool alive = true;
        while (Clock::now() < deadline) {
            const Clock::time_point asked = Clock::now();
            const std::string answer = probe.ask(R"({"ask":"frames"})");
            const Clock::time_point answered = Clock::now();
            if (answer.empty()) {
                alive = false;
                break;
            }
            const double turn = std::chrono::duration<double, std::milli>(answered - asked).count();
            if (turn > run.longestMs) {
                run.longestMs = turn;
                run.longestAtMs = msSince(asked);
            }
            if (turn > 15)
                run.longTurns.emplace_back(msSince(asked), turn);
            // The empty frame, then the content's.
            const QJsonObject frames =
                QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
            // Set once, at the first answer that reports two frames or more; a missing count reads
            // as 0. Later answers must not move it, or the closing second would never run out.
            if (!contentShown && frames.value(QStringLiteral("frames")).toDouble() >= 2)
                contentShown = answered;
            if (contentShown && answered - *contentShown > std::chrono::seconds(1))
                break;
            // A turn that begins during this pause is timed only from the next request, so a 20 ms
            // turn may be recorded as about 19.5 ms.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // A program that went away, or never reported its second frame before the deadline, gives
        // no result, even if turns were already recorded.
        if (alive && contentShown)
            result = run;
    }
    // Reached on failure too, so no start leaves its program running into the next one: first a
    // polite request, then a kill after 30 seconds.
    program.terminate();
    if (!program.waitForFinished(30'000)) {
        program.kill();
        program.waitForFinished(10'000);
    }
    return result;
}

// Built at the first call, from within a running benchmark, so the QCoreApplication of main()
// already exists and merely listing the benchmarks starts no server. All benchmarks share this one
// server and home.
Setup &setup() {
    static Setup s;
    return s;
}

void startBench(benchmark::State &state, bool firstFrame) {
    Setup &s = setup();
    if (!s.error.isEmpty()) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        const auto times = s.run();
        if (!times) {
            state.SkipWithError("the program did not start to its first frame");
            return;
        }
        // Manual time is in seconds: 850 ms is passed as 0.85. The program's run after the chosen
        // moment, and its exit, are not counted.
        state.SetIterationTime((firstFrame ? times->first : times->second) / 1000.0);
    }
}

void BM_ProcessStartToFirstFrame(benchmark::State &state) {
    startBench(state, true);
}
void BM_ProcessStartToHomeSnapshotDecoded(benchmark::State &state) {
    startBench(state, false);
}

// The longest UI-loop turn of a warm start (the first start fills the
// shader cache and is not counted).
void BM_StartupLongestUiTurn(benchmark::State &state) {
    Setup &s = setup();
    if (!s.error.isEmpty()) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    if (!runStalls(s)) {
        state.SkipWithError("the program did not start to its first frame");
        return;
    }
    const bool verbose = qEnvironmentVariable("KIVO_BENCH_VERBOSE") == QLatin1String("1");
    // The reported time is a mean, which one slow start can pull up: 18, 20, 21, 25 and 60 ms have
    // a mean of 28.8 but a median of 21.
    std::vector<double> longest;
    for (auto _ : state) {
        const auto run = runStalls(s);
        if (!run) {
            state.SkipWithError("the program did not start to its first frame");
            return;
        }
        longest.push_back(run->longestMs);
        state.SetIterationTime(run->longestMs / 1000.0);
        if (verbose) {
            std::string line = "turns over 15 ms (at, length):";
            for (const auto &[at, length] : run->longTurns)
                line += " " + std::to_string(int(at)) + "/" + std::to_string(int(length));
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    state.counters["median_ms"] = bench::median(longest);
}

// Benchmarks run in the order they are registered. With this one first, its uncounted start has
// also warmed the shared home for the two below when all are run.
BENCHMARK(BM_StartupLongestUiTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessStartToHomeSnapshotDecoded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
