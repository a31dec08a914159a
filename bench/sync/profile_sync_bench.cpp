// Profile sync through the folder target with 10 000 history items, 2 000
// watchlist items, 300 sources and 1 000 guide reminders: the first device
// seeds the document, a second device adopts and applies it, and an idle
// run merges and writes nothing. Each run reports its time, the document
// size and the longest stretch the UI event loop went without turning (the
// watchdog's goal is under 16 ms), also in the UI thread's own CPU time.
#include "database/bench_support.h"
#include "models/epg_program.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_avatar_store.h"
#include "services/storage/secure_store.h"
#include "services/sync/local_folder_remote.h"
#include "services/sync/profile_sync_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

using namespace kivo;
using kivo::bench::await;
using kivo::bench::awaitVoid;

namespace {

struct Device {
    QTemporaryDir dir;
    MemorySecureStore secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<LibraryStore> store;
    Profile profile;

    Device() {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("preferences.json")));
        store = std::make_unique<LibraryStore>(QStringLiteral("default"), prefs.get(), &secure);
        profile.id = QStringLiteral("default");
        profile.name = QStringLiteral("Main");
    }
    SyncOutcome sync(SyncRemote &remote) {
        ProfileSyncService service(
            {*store, profile, QStringLiteral("bench"), ProfileAvatarStore(dir.path()), {}, QStringLiteral("pass"), nullptr});
        return await(service.sync(remote, true));
    }
};

MediaItem item(int i, MediaKind kind) {
    MediaItem m(QStringLiteral("item-%1").arg(i), QStringLiteral("Title number %1").arg(i),
                QStringLiteral("http://cdn.example.net/vod/%1.mp4").arg(i), kind, MediaOrigin::iptvXtream);
    m.posterUrl = QStringLiteral("http://img.example.net/p/%1.jpg").arg(i);
    m.sourceId = QStringLiteral("src-%1").arg(i % 300);
    m.progress = (i % 100) / 100.0;
    m.lastWatchedAt = DateTime::fromMsSinceEpoch(1'700'000'000'000 + qint64(i) * 60'000);
    return m;
}

void fill(Device &d) {
    QList<IptvSource> sources;
    for (int i = 0; i < 300; ++i) {
        IptvSource s;
        s.id = QStringLiteral("src-%1").arg(i);
        s.name = QStringLiteral("Source %1").arg(i);
        s.type = IptvSourceType::xtream;
        s.serverUrl = QStringLiteral("http://panel%1.example.net:8080").arg(i);
        s.username = QStringLiteral("user%1").arg(i);
        s.password = QStringLiteral("secret-%1").arg(i);
        sources.append(s);
    }
    awaitVoid(d.store->saveSources(sources));
    std::vector<MediaItem> history, watchlist;
    for (int i = 0; i < 10'000; ++i)
        history.push_back(item(i, MediaKind::vod));
    for (int i = 0; i < 2'000; ++i)
        watchlist.push_back(item(50'000 + i, MediaKind::series));
    awaitVoid(d.store->saveHistory(std::move(history)));
    awaitVoid(d.store->saveWatchlist(std::move(watchlist)));
    std::vector<EpgReminder> reminders;
    for (int i = 0; i < 1'000; ++i) {
        EpgReminder r;
        r.id = QStringLiteral("rem-%1").arg(i);
        r.mediaItemId = QStringLiteral("ch-%1").arg(i % 200);
        r.channelTitle = QStringLiteral("Channel %1").arg(i % 200);
        r.programTitle = QStringLiteral("Programme %1").arg(i);
        r.start = DateTime::fromMsSinceEpoch(1'800'000'000'000 + qint64(i) * 1'800'000);
        reminders.push_back(r);
    }
    awaitVoid(d.store->saveEpgReminders(std::move(reminders)));
}

// CPU time of the calling thread: slices without the time other threads and
// processes took the core.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Slices {
    double longestMs = 0;
    double longestCpuMs = 0;
};

// The longest gap between turns of the UI event loop while `run` goes, in
// wall time and in the UI thread's CPU time.
template <typename F> Slices longestSlices(F run) {
    QElapsedTimer since;
    Slices out;
    double cpuAtTurn = threadCpuMs();
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        out.longestMs = std::max(out.longestMs, since.nsecsElapsed() / 1e6);
        since.restart();
        const double cpu = threadCpuMs();
        out.longestCpuMs = std::max(out.longestCpuMs, cpu - cpuAtTurn);
        cpuAtTurn = cpu;
    });
    since.start();
    tick.start();
    run();
    tick.stop();
    return out;
}

void report(benchmark::State &state, double ms, const Slices &slices, const QString &docPath) {
    state.SetIterationTime(ms / 1000.0);
    state.counters["run_ms"] = ms;
    state.counters["longest_ui_slice_ms"] = slices.longestMs;
    state.counters["longest_ui_slice_cpu_ms"] = slices.longestCpuMs;
    state.counters["document_bytes"] = double(QFileInfo(docPath).size());
}

void BM_SyncFolder(benchmark::State &state) {
    const int which = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir target;
        LocalFolderRemote remote(target.path());
        const QString doc = target.filePath(QStringLiteral("kivo/profiles/default.json"));
        Device a, b;
        fill(a);
        if (which >= 1)
            a.sync(remote);
        if (which >= 2)
            b.sync(remote);
        Device &runner = which == 0 ? a : b;
        QElapsedTimer timer;
        SyncOutcome outcome;
        const Slices slices = longestSlices([&] {
            timer.start();
            outcome = runner.sync(remote);
        });
        report(state, timer.nsecsElapsed() / 1e6, slices, doc);
        state.counters["changed_sections"] = double(outcome.changedSections.size());
    }
}
// 0: the first device seeds; 1: a second device adopts and applies; 2: an idle merge.
BENCHMARK(BM_SyncFolder)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
