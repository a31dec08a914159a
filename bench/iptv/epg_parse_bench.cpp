// Streaming guide parse of a generated 1 000 000-programme gzip guide.
#include "services/iptv/epg_parser.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

using namespace kivo;

namespace {

QByteArray gzip(const QByteArray &plain) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, plain.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

const QByteArray &guide() {
    static const QByteArray bytes = [] {
        constexpr int kChannels = 1000;
        constexpr int kProgrammes = 1'000'000;
        QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
        for (int c = 0; c < kChannels; ++c)
            doc += "<channel id=\"ch" + QByteArray::number(c) + ".example\"><display-name>Channel " +
                   QByteArray::number(c) + "</display-name></channel>\n";
        for (int i = 0; i < kProgrammes; ++i) {
            const int c = i % kChannels;
            const int slot = i / kChannels;
            const QByteArray start = QByteArray::number(20260101000000LL + (slot / 24) * 1000000LL + (slot % 24) * 10000LL);
            doc += "<programme start=\"" + start + " +0100\" stop=\"" + start + " +0200\" channel=\"ch" +
                   QByteArray::number(c) + ".example\"><title>Show " + QByteArray::number(i) +
                   "</title><desc>Episode of the day on channel " + QByteArray::number(c) +
                   "</desc><icon src=\"http://img.example/" + QByteArray::number(i) + ".jpg\"/></programme>\n";
        }
        doc += "</tv>\n";
        return gzip(doc);
    }();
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
    state.counters["programmes_per_s"] =
        benchmark::Counter(double(programmes) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["gzip_MB"] = double(bytes.size()) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_EpgParseGzip)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
