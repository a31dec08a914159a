// Parse throughput of generated playlists of about 333 bytes an entry: 300 000 entries
// (about 100 MB), and 20 000 entries after an untimed run, small enough that the allocator
// reuses the memory of one run in the next, so that figure is the parser's own work without
// the cost of fresh pages.
#include "services/iptv/m3u_parser.h"

#include <benchmark/benchmark.h>
#include <map>
#include <sys/resource.h>

using namespace kivo;

namespace {

QByteArray makePlaylist(int entries, qsizetype targetBytes) {
    QByteArray out;
    out.reserve(targetBytes + 4096);
    out += "#EXTM3U url-tvg=\"http://epg.example.net/guide.xml.gz\"\n";
    const char *groups[] = {"UK | General",   "FR | Cinema", "Movies | Action",
                            "Series | Drama", "Radio",       "DE | Sport"};
    const qsizetype padding = qMax<qsizetype>(0, targetBytes / entries - 230);
    const QByteArray pad(padding, 'a');
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        const bool vod = i % 3 == 0;
        out += "#EXTINF:";
        out += vod ? "5400" : "-1";
        out += " tvg-id=\"ch" + n + ".example\" tvg-name=\"Channel " + n +
               " HD\" tvg-logo=\"https://logos.example.net/" + pad + "/" + n + ".png\" group-title=\"" +
               groups[i % 6] + "\" catchup-days=\"" + QByteArray::number(i % 8) + "\",Channel " + n + " HD\n";
        if (i % 50 == 0)
            out += "#KODIPROP:inputstream.adaptive.license_type=com.widevine.alpha\n";
        out += vod ? "http://iptv.example.net/movie/user/pass/" : "http://iptv.example.net/live/user/pass/";
        out += n + (vod ? ".mkv\n" : ".ts\n");
    }
    return out;
}

const QByteArray &playlist(int entries) {
    static std::map<int, QByteArray> made;
    auto it = made.find(entries);
    if (it == made.end())
        it = made.emplace(entries, makePlaylist(entries, qsizetype(entries) * 1000 / 3)).first;
    return it->second;
}

void BM_M3uParseBytes(benchmark::State &state) {
    const QByteArray &bytes = playlist(int(state.range(0)));
    if (state.range(1) != 0) // an untimed run leaves the allocator with memory to reuse
        M3uParser::parseBytes(bytes, QStringLiteral("bench"), PlaylistLocation::remote);
    size_t items = 0;
    for (auto _ : state) {
        const M3uParseResult result =
            M3uParser::parseBytes(bytes, QStringLiteral("bench"), PlaylistLocation::remote);
        items = result.items.size();
        benchmark::DoNotOptimize(result.items.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
    state.counters["entries"] = double(items);
    state.counters["input_MB"] = double(bytes.size()) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}
// Arguments: entries, and 1 for an untimed run first.
BENCHMARK(BM_M3uParseBytes)->Args({20000, 1})->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_M3uParseBytes)->Args({300000, 0})->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
