// Start-up of the real program under a private Xvfb: from process start to
// the first frame shown and to the home snapshot decoded, with a full home
// snapshot (nine shelves of 24 items) for the default profile.
#include "bench_support.h"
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
#include <memory>

namespace {

using namespace kivo;

struct Setup {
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
        while (xvfb.waitForReadyRead(30'000) && !xvfb.canReadLine()) {
        }
        const QString display = QString::fromLatin1(xvfb.readLine()).trimmed();
        if (display.isEmpty()) {
            error = QStringLiteral("Xvfb gave no display");
            return;
        }
        env = QProcessEnvironment::systemEnvironment();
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
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        HomeShelfSnapshot snapshot;
        snapshot.savedAt = DateTime::fromMsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), true);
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
        QFile::remove(QDir(dir.filePath(QStringLiteral("probe"))).filePath(QStringLiteral("startup.json")));
        QProcess program;
        program.setProcessEnvironment(env);
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        program.start(QStringLiteral(KIVO_EXECUTABLE), {});
        if (!program.waitForFinished(120'000) || program.exitCode() != 0)
            return std::nullopt;
        QFile file(QDir(dir.filePath(QStringLiteral("probe"))).filePath(QStringLiteral("startup.json")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
        if (!report.value(QStringLiteral("snapshotFound")).toBool())
            return std::nullopt;
        return std::pair{
            double(report.value(QStringLiteral("firstFrameEpochMs")).toInteger() - started),
            double(report.value(QStringLiteral("snapshotDecodedEpochMs")).toInteger() - started)};
    }
};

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
        state.SetIterationTime((firstFrame ? times->first : times->second) / 1000.0);
    }
}

void BM_ProcessStartToFirstFrame(benchmark::State &state) {
    startBench(state, true);
}
void BM_ProcessStartToHomeSnapshotDecoded(benchmark::State &state) {
    startBench(state, false);
}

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
