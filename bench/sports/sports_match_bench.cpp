// The sports channel matcher: the best channel for each of 40 fixtures over
// 5 000 live channels with programmes on air. The refresh prepares the
// channels once (programmes looked up on the UI loop in slices, normal forms
// on a worker) and matches each fixture on a worker; the longest gap between
// turns of a repeating zero timer on the UI loop is its longest slice, in
// wall time and in the thread's CPU time. The goal: no slice over 8 ms. The
// plain bestMatch, one fixture at a time on the calling thread, is measured
// beside it.

// The records hold JSON values, and benches have no precompiled header.
#include <nlohmann/json.hpp>

#include "compat/release_on_worker.h"
#include "database/bench_support.h"
#include "services/sports/sports_channel_matcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace kivo;
using kivo::bench::await;

namespace {

constexpr int kChannels = 5000;
constexpr int kFixtures = 40;

const char *const kClubs[] = {
    "Arsenal",     "Chelsea",   "Liverpool",   "Everton",    "Tottenham",  "Fulham",     "Brentford",
    "Bournemouth", "Barcelona", "Sevilla",     "Valencia",   "Getafe",     "Juventus",   "Napoli",
    "Lazio",       "Roma",      "Bayern",      "Dortmund",   "Freiburg",   "Mainz",      "Lyon",
    "Marseille",   "Nantes",    "Lille",       "Ajax",       "Feyenoord",  "Porto",      "Benfica",
    "Celtic",      "Rangers",   "Galatasaray", "Fenerbahce", "Olympiacos", "Anderlecht", "Basel",
    "Salzburg",    "Sparta",    "Slavia",      "Legia",      "Dinamo"};
const char *const kWords[] = {"Sport", "News", "Movies", "Kids", "Music", "Cinema", "Drama", "Docs"};
const char *const kCountries[] = {"UK", "DE", "FR", "ES", "IT", "NL", "PT", "TR"};

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

std::vector<MediaItem> channels() {
    std::vector<MediaItem> out;
    out.reserve(kChannels);
    for (int i = 0; i < kChannels; ++i) {
        MediaItem m;
        m.id = QStringLiteral("live:%1").arg(i);
        m.kind = i % 50 == 49 ? MediaKind::catchup : MediaKind::live;
        m.title = QStringLiteral("%1: %2 %3 %4")
                      .arg(QLatin1String(kCountries[i % 8]), QLatin1String(kWords[(i / 8) % 8]))
                      .arg(i % 97)
                      .arg(i % 3 == 0 ? QStringLiteral("FHD") : QStringLiteral("HD"));
        if (i % 120 == 0)
            m.title = QStringLiteral("%1 TV HD").arg(QLatin1String(kClubs[(i / 120) % 40]));
        if (i % 2 == 0)
            m.channelName = QStringLiteral("%1 %2").arg(QLatin1String(kWords[i % 8])).arg(i);
        m.group = QStringLiteral("%1 | %2 Premium")
                      .arg(QLatin1String(kCountries[i % 8]), QLatin1String(kWords[i % 8]));
        m.playUrl = QStringLiteral("http://iptv.example.net/live/%1.ts").arg(i);
        m.sourceId = QStringLiteral("src%1").arg(i % 3);
        out.push_back(std::move(m));
    }
    return out;
}

// Most channels show a programme; a few show a match of the day.
SportsChannelMatcher::OnAirLookup onAir() {
    auto guide = std::make_shared<QHash<QString, EpgProgram>>();
    for (int i = 0; i < kChannels; ++i) {
        if (i % 5 == 4)
            continue;
        EpgProgram p;
        p.channelId = QStringLiteral("live:%1").arg(i);
        if (i % 97 == 0) {
            p.title = QStringLiteral("Live: %1 v %2")
                          .arg(QLatin1String(kClubs[i % 40]), QLatin1String(kClubs[(i + 1) % 40]));
            p.description =
                QStringLiteral("Coverage of %1 against %2 in the league, with build-up and analysis.")
                    .arg(QLatin1String(kClubs[i % 40]), QLatin1String(kClubs[(i + 1) % 40]));
        } else {
            p.title = QStringLiteral("%1 Tonight %2").arg(QLatin1String(kWords[i % 8])).arg(i);
            p.description =
                QStringLiteral("The evening's %1 programme, episode %2, with guests from across the "
                               "country and a look at the week ahead.")
                    .arg(QLatin1String(kWords[i % 8]).toString().toLower())
                    .arg(i % 40);
        }
        guide->insert(p.channelId, p);
    }
    return [guide](const MediaItem &c) -> std::optional<EpgProgram> {
        const auto it = guide->constFind(c.id);
        if (it == guide->cend())
            return std::nullopt;
        return *it;
    };
}

std::vector<SportsFixture> fixtures() {
    std::vector<SportsFixture> out;
    for (int i = 0; i < kFixtures; ++i) {
        SportsFixture f;
        f.homeTeam = QString::fromLatin1(kClubs[i % 40]);
        f.awayTeam = QString::fromLatin1(kClubs[(i + 7) % 40]);
        f.leagueName =
            i % 2 ? QStringLiteral("English Premier League") : QStringLiteral("UEFA Champions League");
        out.push_back(std::move(f));
    }
    return out;
}

// The plain matcher on the calling thread, one fixture at a time: a UI loop
// that yielded between fixtures would hold each for this long.
void BM_SportsBestMatchPlain(benchmark::State &state) {
    const std::vector<MediaItem> all = channels();
    const QList<MediaItem> list(all.begin(), all.end());
    const auto lookup = onAir();
    const std::vector<SportsFixture> day = fixtures();
    double longestFixtureMs = 0;
    for (auto _ : state) {
        int matched = 0;
        for (const SportsFixture &f : day) {
            QElapsedTimer t;
            t.start();
            if (SportsChannelMatcher::bestMatch(list, f, lookup))
                ++matched;
            longestFixtureMs = std::max(longestFixtureMs, t.nsecsElapsed() / 1e6);
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["max_fixture_ms"] = longestFixtureMs;
}
BENCHMARK(BM_SportsBestMatchPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

QCoro::Task<int> matchDay(std::vector<MediaItem> all, SportsChannelMatcher::OnAirLookup lookup,
                          std::vector<SportsFixture> day) {
    QCoro::Task<SportsChannelMatcher::PreparedChannels> preparing =
        SportsChannelMatcher::prepare(std::move(all), std::move(lookup));
    SportsChannelMatcher::PreparedChannels prepared = co_await preparing;
    int matched = 0;
    for (const SportsFixture &f : day) {
        QCoro::Task<std::optional<SportsChannelMatch>> matching =
            SportsChannelMatcher::bestMatchOnWorker(prepared, f);
        if (co_await matching)
            ++matched;
    }
    // As the refresh does: the prepared channels are freed off the UI loop.
    releaseOnWorker(std::move(prepared));
    co_return matched;
}

// What the sports refresh runs: the longest UI-loop slice must stay under 8 ms.
void BM_SportsMatchRefresh(benchmark::State &state) {
    const std::vector<MediaItem> all = channels();
    const auto lookup = onAir();
    const std::vector<SportsFixture> day = fixtures();
    double worstSliceMs = 0;
    double worstCpuSliceMs = 0;
    int slicesOver = 0;
    int matched = 0;
    for (auto _ : state) {
        std::vector<MediaItem> copy = all;
        QElapsedTimer sinceTurn;
        double longest = 0;
        double cpuAtTurn = threadCpuMs();
        double longestCpu = 0;
        std::vector<double> gaps;
        QTimer beat;
        beat.setInterval(0);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            gaps.push_back(sinceTurn.nsecsElapsed() / 1e6);
            longest = std::max(longest, gaps.back());
            sinceTurn.restart();
            const double cpu = threadCpuMs();
            longestCpu = std::max(longestCpu, cpu - cpuAtTurn);
            cpuAtTurn = cpu;
        });
        sinceTurn.start();
        beat.start();
        matched = await(matchDay(std::move(copy), lookup, day));
        longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
        beat.stop();
        worstSliceMs = std::max(worstSliceMs, longest);
        worstCpuSliceMs = std::max(worstCpuSliceMs, longestCpu);
        slicesOver += int(std::count_if(gaps.begin(), gaps.end(), [](double ms) { return ms > 8; }));
    }
    state.counters["matched"] = matched;
    state.counters["max_slice_ms"] = worstSliceMs;
    state.counters["max_slice_cpu_ms"] = worstCpuSliceMs;
    state.counters["slices_over_8ms"] = slicesOver;
}
BENCHMARK(BM_SportsMatchRefresh)->Unit(benchmark::kMillisecond)->Iterations(5);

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
