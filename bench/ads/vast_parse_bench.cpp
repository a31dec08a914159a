// VAST parse time of hostile nesting: Ad elements each inside the InLine of
// the one before, 2 000 and 32 000 levels deep (the deeper one about 2 MB),
// and of the same number of levels in blocks of 30 that stay inside the
// nesting bound. visits counts the elements the parser's queries looked at.
//
// Release build, this machine: before the nesting bound and the per-name
// element lists, 2 000 levels took 21 ms and 32 000 levels 3 719 ms (the
// square of the nesting); now both are refused as nested deeper than 64
// levels in 0.10 ms and 0.56 ms, and the blocks within the bound take 6.2 ms
// and 102 ms with 5 942 and 95 942 visits, 16 times the work for 16 times
// the size.
#include "services/ads/vast_parser.h"

#include <benchmark/benchmark.h>

using namespace kivo;

namespace {

QString nestedAds(int levels) {
    QString open;
    QString close;
    for (int i = 0; i < levels; ++i) {
        open += QStringLiteral("<Ad><InLine><Impression>https://px.test/i</Impression>");
        close.prepend(QStringLiteral("</InLine></Ad>"));
    }
    return open + close;
}

QString vast(const QString &body) {
    return QStringLiteral("<VAST version=\"4.2\">") + body + QStringLiteral("</VAST>");
}

void run(benchmark::State &state, const QString &xml) {
    qint64 visits = 0;
    bool malformed = false;
    for (auto _ : state) {
        const VastDocument doc = parseVastXml(xml, &visits);
        malformed = doc.malformed;
        benchmark::DoNotOptimize(doc);
    }
    state.counters["bytes"] = double(xml.toUtf8().size());
    state.counters["visits"] = double(visits);
    state.counters["malformed"] = malformed ? 1 : 0;
}

void BM_VastNested(benchmark::State &state) {
    run(state, vast(nestedAds(int(state.range(0)))));
}

void BM_VastNestedInBlocks(benchmark::State &state) {
    QString body;
    for (int i = 0; i < int(state.range(0)) / 30; ++i)
        body += nestedAds(30);
    run(state, vast(body));
}

} // namespace

BENCHMARK(BM_VastNested)->Arg(2'000)->Arg(32'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VastNestedInBlocks)->Arg(2'000)->Arg(32'000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
