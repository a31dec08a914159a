// Directional focus in the TV layout: from an arrow key to the focus settled
// on its new tile, rows revealed with their peek and the shelf-header rule
// applied, over 20 shelves of 30 poster tiles, each shelf with a header action.
// The figure to watch is the 95th percentile against one 7 ms UI slice.
#include "platform/tv_platform.h"
#include "screens/tv/tv_focus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <ctime>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

using namespace kivo;

namespace {

constexpr int kShelves = 20;
constexpr int kTiles = 30;

const char *const kPage = R"qml(
import QtQuick
import QtQuick.Controls
import Kivo
ApplicationWindow {
    width: 1920; height: 1080; visible: true
    TvShellShortcuts {
        anchors.fill: parent
        ListView {
            id: shelves
            anchors.fill: parent
            TvFocus.scope: true
            keyNavigationEnabled: false
            cacheBuffer: 100000
            model: 20
            spacing: 24
            delegate: Column {
                id: shelf
                required property int index
                spacing: 8
                Row {
                    spacing: 12
                    Text { text: "Shelf " + shelf.index; color: "white"; font.pixelSize: 20 }
                    TvFocusable { objectName: "header" + shelf.index; headerAction: true; width: 36; height: 36 }
                }
                ListView {
                    width: shelves.width
                    height: 300
                    orientation: ListView.Horizontal
                    keyNavigationEnabled: false
                    cacheBuffer: 100000
                    spacing: 16
                    model: 30
                    delegate: TvFocusable {
                        required property int index
                        objectName: "tile" + shelf.index + "_" + index
                        width: 200; height: 300
                        lift: true
                        Rectangle { anchors.fill: parent; color: "#1C1F28"; radius: 12 }
                    }
                }
            }
        }
    }
}
)qml";

void pressKey(QQuickWindow *window, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

// Delegates are children of their list by item only.
QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, int p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * std::size_t(p) / 100)];
}

struct Step {
    int key;
    QString expect;
};

// Along a row to its end and back, then down to the next shelf, and from the
// last shelf the same way up again (through each shelf's header action):
// every press moves the focus.
std::vector<Step> walk() {
    std::vector<Step> steps;
    int v = 1;
    for (int shelf = 0; steps.size() < std::size_t(2 * kShelves * (2 * kTiles - 1));) {
        for (int c = 1; c < kTiles; ++c)
            steps.push_back({Qt::Key_Right, QStringLiteral("tile%1_%2").arg(shelf).arg(c)});
        for (int c = kTiles - 2; c >= 0; --c)
            steps.push_back({Qt::Key_Left, QStringLiteral("tile%1_%2").arg(shelf).arg(c)});
        if ((v > 0 && shelf == kShelves - 1) || (v < 0 && shelf == 0))
            v = -v;
        // Up passes the shelf's header action, which sits just above its first tile.
        if (v < 0)
            steps.push_back({Qt::Key_Up, QStringLiteral("header%1").arg(shelf)});
        shelf += v;
        steps.push_back({v > 0 ? Qt::Key_Down : Qt::Key_Up, QStringLiteral("tile%1_0").arg(shelf)});
    }
    return steps;
}

void BM_TvArrowToSettledFocus(benchmark::State &state) {
    TvPlatform::setShellOverride(true);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(kPage, QUrl(QStringLiteral("file:///tv-focus-bench.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window) {
        state.SkipWithError(component.errorString().toUtf8().constData());
        return;
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QQuickItem *first = findItem(window->contentItem(), QStringLiteral("tile0_0"));
    if (!first) {
        state.SkipWithError("no tiles");
        return;
    }
    first->forceActiveFocus();
    QCoreApplication::processEvents();

    const std::vector<Step> steps = walk();
    std::size_t at = 0;
    int misses = 0;
    // Thread CPU time of every press, and of the moves along a row and between shelves.
    std::vector<double> ms, cpu, rowCpu, shelfCpu;
    for (auto _ : state) {
        const Step &step = steps[at];
        at = (at + 1) % steps.size();
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        pressKey(window.get(), step.key);
        // Settled: the focus change and the scroll and lift it asked for delivered.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const double wall = double(timer.nsecsElapsed()) / 1e6;
        ms.push_back(wall);
        // This machine's thread clock can jump: never more than the wall time.
        cpu.push_back(std::min(wall, threadCpuMs() - cpuStart));
        (step.key == Qt::Key_Up || step.key == Qt::Key_Down ? shelfCpu : rowCpu).push_back(cpu.back());
        QQuickItem *focus = SpatialNavigator::stopOf(window->activeFocusItem());
        if (!focus || focus->objectName() != step.expect) {
            ++misses;
            if (QQuickItem *expected = findItem(window->contentItem(), step.expect))
                expected->forceActiveFocus();
        }
    }
    state.counters["p50_ms"] = percentile(ms, 50);
    state.counters["p95_ms"] = percentile(ms, 95);
    state.counters["max_ms"] = percentile(ms, 100);
    state.counters["p95_cpu_ms"] = percentile(cpu, 95);
    state.counters["goal_ms"] = 7;
    state.counters["p95_row_cpu_ms"] = percentile(rowCpu, 95);
    state.counters["p95_shelf_cpu_ms"] = percentile(shelfCpu, 95);
    state.counters["misses"] = misses;
    state.counters["stops"] = double(TvFocus::stops().size());
    TvPlatform::setShellOverride(std::nullopt);
}
BENCHMARK(BM_TvArrowToSettledFocus)->Iterations(1200)->Unit(benchmark::kMillisecond);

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
