// Streaming guide parse of a generated 1 000 000-programme gzip guide.
#include "services/iptv/epg_parser.h"
#include "common/generated_guide.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace kivo;

namespace {

// Times the parse of one in-memory guide, which is built on the first call and kept for the whole
// process, so generating it falls outside the timed loop. Rate, input size and peak memory are
// reported afterwards.
const QByteArray &guide() {
    static const QByteArray bytes = kivo::bench::generatedGzipGuide(1'000'000);
    return bytes;
}

void BM_EpgParseGzip(benchmark::State &state) {
    const QByteArray &bytes = guide();
    EpgParseLimits limits;
    limits.maxInputBytes = bytes.size();
    limits.maxDecodedChars = -1;
    std::size_t programmes = 0;
    for (auto _ : state) {
        const EpgParseResult result = EpgParser().parseBytes(bytes, std::nullopt, std::nullopt, limits);
        programmes = result.programs.size();
        benchmark::DoNotOptimize(result.programs.data());
    }
    // kIsRate divides by the measured time, so this needs the total over all iterations.
    state.counters["programmes_per_s"] =
        benchmark::Counter(double(programmes) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["gzip_MB"] = double(bytes.size()) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, for the whole process with the generated guide included.
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_EpgParseGzip)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
