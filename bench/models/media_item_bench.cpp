// Stored-form reading and writing of media items over a generated library.
#include "models/media_item.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <vector>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// Measures the conversions between MediaItem, its Json form and the dumped text, each over the
// same generated items. Corpus builds the three forms once, in matching order, and the four
// benchmarks only read them, throwing each result away. One iteration covers the whole corpus, so
// a reported time is for 100 000 items, not for one.
constexpr int kItems = 100'000;

// Everything derives from i, so each run gets the same items. Optional fields are filled on
// different remainders of i, which varies the size and shape of the stored forms.
MediaItem makeItem(int i) {
    const MediaKind kind = kMediaKindNames.at(std::size_t(i) % kMediaKindNames.size());
    // Dividing by 7 holds the origin for seven items while the kind moves on with each one, so a
    // kind meets different origins.
    const MediaOrigin origin = kMediaOriginNames.at(std::size_t(i / 7) % kMediaOriginNames.size());
    MediaItem m(QStringLiteral("src%1:%2").arg(i % 5).arg(i), QStringLiteral("Generated title number %1").arg(i),
                QStringLiteral("http://panel.example:8080/movie/user/pass/%1.mkv").arg(i), kind, origin);
    m.sourceId = QStringLiteral("src%1").arg(i % 5);
    m.posterUrl = QStringLiteral("https://img.example/p/%1.jpg").arg(i);
    if (i % 3 == 0)
        m.thumbnailUrl = QStringLiteral("https://img.example/t/%1.jpg").arg(i);
    m.group = QStringLiteral("Group %1").arg(i % 40);
    m.duration = std::chrono::milliseconds(1'000'000 + i);
    m.plot = QStringLiteral("A generated synopsis of moderate length for item %1, with some words.").arg(i);
    m.genres = {QStringLiteral("Drama"), QStringLiteral("Genre %1").arg(i % 12)};
    // Runs from 5.0 to 9.9 in steps of 0.1.
    m.rating = 5.0 + (i % 50) / 10.0;
    m.year = 1980 + i % 45;
    m.tmdbId = 10'000 + i;
    if (kind == MediaKind::live || kind == MediaKind::catchup) {
        m.channelId = QStringLiteral("ch%1.example").arg(i);
        m.epgChannelId = m.channelId;
        m.catchupDays = i % 8;
        m.httpHeaders = {{QStringLiteral("User-Agent"), QStringLiteral("kivo")}};
    }
    // Five items share a series, as i / 20 spans 20 numbers and every fourth is taken: 20, 24, 28,
    // 32 and 36 make series-1, with episodes 1, 5, 9, 13 and 17.
    if (i % 4 == 0) {
        m.seasonNumber = 1 + i % 6;
        m.episodeNumber = 1 + i % 20;
        m.seriesId = QStringLiteral("series-%1").arg(i / 20);
    }
    if (i % 10 == 0) {
        m.progress = 0.5;
        m.lastWatchedAt = DateTime::fromMsSinceEpoch(1'700'000'000'000 + i * 1000LL);
        ExternalSubtitle sub;
        sub.url = QStringLiteral("https://subs.example/%1.vtt").arg(i);
        sub.language = QStringLiteral("en");
        m.subtitles = {sub};
    }
    m.audioLanguages = {QStringLiteral("en"), QStringLiteral("fr")};
    m.updatedAt = DateTime::fromMsSinceEpoch(1'690'000'000'000 + i * 1000LL);
    return m;
}

struct Corpus {
    std::vector<MediaItem> items;
    std::vector<Json> stored;
    std::vector<std::string> texts;
    // Total size of the dumped texts. The benchmarks that handle no text use it as well, so all
    // four byte rates share one scale.
    std::int64_t bytes = 0;

    Corpus() {
        items.reserve(kItems);
        stored.reserve(kItems);
        texts.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            items.push_back(makeItem(i));
            stored.push_back(items.back().toJson());
            texts.push_back(stored.back().dump());
            bytes += std::int64_t(texts.back().size());
        }
    }
};

const Corpus &corpus() {
    // Built on the first call, which each benchmark makes before its timed loop.
    static const Corpus c;
    return c;
}

void BM_MediaItemFromJson(benchmark::State &state) {
    const Corpus &c = corpus();
    for (auto _ : state) {
        for (const Json &j : c.stored)
            benchmark::DoNotOptimize(MediaItem::fromJson(j));
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_MediaItemToJson(benchmark::State &state) {
    const Corpus &c = corpus();
    for (auto _ : state) {
        for (const MediaItem &m : c.items)
            benchmark::DoNotOptimize(m.toJson());
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
    state.SetItemsProcessed(state.iterations() * kItems);
}

// Text to item and item to text, as catalogue files are read and written.
void BM_MediaItemParseText(benchmark::State &state) {
    const Corpus &c = corpus();
    // Parsing the text is timed too, so the gap to BM_MediaItemFromJson is the cost of
    // Json::parse.
    for (auto _ : state) {
        for (const std::string &text : c.texts)
            benchmark::DoNotOptimize(MediaItem::fromJson(Json::parse(text)));
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_MediaItemDumpText(benchmark::State &state) {
    const Corpus &c = corpus();
    // The Json form is built anew for each item here; the one kept in the corpus is not used.
    for (auto _ : state) {
        for (const MediaItem &m : c.items)
            benchmark::DoNotOptimize(m.toJson().dump());
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
    state.SetItemsProcessed(state.iterations() * kItems);
}

} // namespace

// No iteration count is set, so the library picks one from how long a run takes.
BENCHMARK(BM_MediaItemFromJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaItemToJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaItemParseText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaItemDumpText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
