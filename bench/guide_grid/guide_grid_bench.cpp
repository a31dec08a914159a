// The guide grid at 1920x1080 over 2 000 channels, each with a day of
// half-hour programmes: from one scroll step (three rows down, a slot
// sideways, a screen down, back to the top) to its frame drawn, also told
// apart by kind of step. The guides
// arrive through the grid's prefetch, whose batches are counted. Goal: every
// frame under 16 ms; no batch above 18 channels. Beside it, the grid's build
// alone (no screen) when one row of those built around the screen changes.
#include "common/bench_library.h"
#include "core/clock.h"
#include "l10n/texts.h"
#include "models/epg_program.h"
#include "models/media_item.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library_provider.h"
#include "screens/tv/guide_grid_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

using namespace kivo;

namespace {

constexpr int kChannels = 2000;

const QByteArray kPage = R"(
import QtQuick
import QtQuick.Controls
import Kivo
ApplicationWindow {
    id: root
    width: 1920
    height: 1080
    visible: true
    color: "#0B0C0F"
    property QtObject texts
    property QtObject library
    EpgGuideGrid {
        objectName: "grid"
        anchors.fill: parent
        texts: root.texts
        library: root.library
    }
}
)";

std::vector<MediaItem> channels() {
    std::vector<MediaItem> out;
    out.reserve(kChannels);
    for (int i = 0; i < kChannels; ++i) {
        MediaItem m(QStringLiteral("ch%1").arg(i), QStringLiteral("Channel %1").arg(i),
                    QStringLiteral("http://iptv.example.net/%1.ts").arg(i), MediaKind::live,
                    MediaOrigin::iptvM3u);
        m.streamId = QString::number(100000 + i);
        out.push_back(std::move(m));
    }
    return out;
}

// A day of half-hour programmes from 12 hours before now.
QList<EpgProgram> dayOf(const MediaItem &channel, const DateTime &now) {
    QList<EpgProgram> out;
    const DateTime from = now.addMs(-12 * 3'600'000);
    for (int k = 0; k < 48; ++k) {
        EpgProgram p;
        p.channelId = *channel.streamId;
        p.title = QStringLiteral("%1 programme %2").arg(channel.title).arg(k);
        p.start = from.addMs(qint64(k) * 1'800'000);
        p.end = p.start.addMs(1'800'000);
        out.append(p);
    }
    return out;
}

QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

double percentile(std::vector<double> v, int p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * std::size_t(p) / 100)];
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_GuideGridScrollFrame(benchmark::State &state) {
    bench::BenchLibrary holder;
    LibraryProvider &library = *holder.library;
    Texts texts;
    texts.setLanguageCode(QStringLiteral("en"));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kPage, QUrl(QStringLiteral("file:///guide-grid-bench.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
        {{QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
         {QStringLiteral("library"), QVariant::fromValue<QObject *>(&library)}})));
    if (!window) {
        state.SkipWithError(component.errorString().toUtf8().constData());
        return;
    }
    QQuickItem *gridItem = findItem(window->contentItem(), QStringLiteral("grid"));
    auto *grid = qobject_cast<EpgGuideGridModel *>(gridItem->property("model").value<QObject *>());
    QQuickItem *rows = findItem(window->contentItem(), QStringLiteral("epgGuideRows"));
    // The fetch of a batch stores a day for each of its channels and tells
    // the library's listeners, as a guide that answers at once would.
    std::size_t fetched = 0;
    grid->fetchGuides = [&library, &fetched](QList<MediaItem> batch, int) -> QCoro::Task<> {
        const DateTime now = DateTime::nowUtc(library.clock());
        for (const MediaItem &c : batch)
            library.guide().state().guideByChannel.insert(LibraryGuide::guideChannelKey(c), dayOf(c, now));
        fetched += std::size_t(batch.size());
        ++library.epgRevision;
        library.notifyListeners();
        co_return;
    };
    grid->setChannels(channels());
    bool swapped = false;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    const double rowHeight = grid->rowHeight();
    std::vector<double> ms, cpu;
    // By kind of step: three rows, a slot sideways, a screen down.
    std::vector<double> rowsMs, sideMs, screenMs;
    int step = 0;
    for (auto _ : state) {
        const double maxY = rows->property("contentHeight").toReal() - rows->height();
        const double y = rows->property("contentY").toReal();
        const double x = rows->property("contentX").toReal();
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        switch (step++ % 8) {
        case 3:
            rows->setProperty("contentX",
                              std::min(x + 72, rows->property("contentWidth").toReal() - rows->width()));
            break;
        case 5:
            rows->setProperty("contentY", std::min(y + rows->height(), maxY));
            break;
        case 7:
            rows->setProperty("contentY", y >= maxY - 1 ? 0.0 : std::min(y + 3 * rowHeight, maxY));
            break;
        default:
            rows->setProperty("contentY", std::min(y + 3 * rowHeight, maxY));
        }
        swapped = false;
        window->update();
        while (!swapped)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double wall = double(timer.nsecsElapsed()) / 1e6;
        ms.push_back(wall);
        const int kind = (step - 1) % 8;
        (kind == 3 ? sideMs : kind == 5 ? screenMs : rowsMs).push_back(wall);
        cpu.push_back(std::min(wall, threadCpuMs() - cpuStart));
        // The prefetch 80 ms after scrolling, off the timed frame.
        if (step % 16 == 0) {
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < 90)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    const std::vector<int> &batches = grid->batchSizes();
    state.counters["p50_ms"] = percentile(ms, 50);
    state.counters["p95_ms"] = percentile(ms, 95);
    state.counters["p99_ms"] = percentile(ms, 99);
    state.counters["max_ms"] = percentile(ms, 100);
    state.counters["p95_cpu_ms"] = percentile(cpu, 95);
    state.counters["rows_p50_ms"] = percentile(rowsMs, 50);
    state.counters["rows_p95_ms"] = percentile(rowsMs, 95);
    state.counters["side_p50_ms"] = percentile(sideMs, 50);
    state.counters["screen_p50_ms"] = percentile(screenMs, 50);
    state.counters["goal_ms"] = 16;
    state.counters["batches"] = double(batches.size());
    state.counters["max_batch"] = batches.empty() ? 0 : *std::max_element(batches.begin(), batches.end());
    state.counters["channels_fetched"] = double(fetched);
}
BENCHMARK(BM_GuideGridScrollFrame)->Iterations(1000)->Unit(benchmark::kMillisecond);

// A grid over a day of guide for every channel, with the rows a view has
// read (the screen and those kept around it) built.
struct ReadGrid {
    bench::BenchLibrary holder;
    LibraryProvider &library = *holder.library;
    EpgGuideGridModel grid;
    const std::vector<MediaItem> list = channels();

    ReadGrid() {
        grid.setLibrary(&library);
        const DateTime now = DateTime::nowUtc(library.clock());
        for (const MediaItem &c : list)
            library.guide().state().guideByChannel.insert(LibraryGuide::guideChannelKey(c), dayOf(c, now));
        grid.setChannels(list);
        grid.verticalScrolled(0, 1052, double(kChannels) * grid.rowHeight(), false);
        for (int row = 0; row < 150; ++row)
            grid.blockViewsOf(row);
        ++library.epgRevision;
        library.notifyListeners();
    }
};

void BM_GuideGridRebuild(benchmark::State &state) {
    ReadGrid g;
    LibraryProvider &library = g.library;
    EpgGuideGridModel &grid = g.grid;
    const std::vector<MediaItem> &list = g.list;
    int changed = 0;
    for (auto _ : state) {
        const QString key = LibraryGuide::guideChannelKey(list[std::size_t(changed % 24)]);
        library.guide().state().guideByChannel[key][30].title = QStringLiteral("Renamed %1").arg(changed++);
        ++library.epgRevision;
        library.notifyListeners();
        benchmark::DoNotOptimize(grid.blockViewsOf(0).size());
    }
}
BENCHMARK(BM_GuideGridRebuild)->Iterations(200)->Unit(benchmark::kMillisecond);

// A batch the guide names, of channels far below the 150 rows read: the rows
// read keep their programmes.
void BM_GuideGridFarBatch(benchmark::State &state) {
    ReadGrid g;
    LibraryProvider &library = g.library;
    EpgGuideGridModel &grid = g.grid;
    for (auto _ : state) {
        library.guide().raiseRevisionForNotedWrites();
        library.notifyListeners();
        benchmark::DoNotOptimize(grid.blockViewsOf(0).size());
    }
}
BENCHMARK(BM_GuideGridFarBatch)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
