// Live channel database on a generated 200 000-channel source: the whole
// replace (rows per second, file size), then page and search latency.
#include "services/database/live_channel_db.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/database/db_connection.h"
#include "services/storage/app_documents.h"
#include "bench_support.h"
#include "common/sqlite_reference.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <exception>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <unordered_set>

using namespace kivo;
using kivo::bench::await;
using kivo::bench::reportLatency;

namespace {

constexpr int kChannels = 200'000;

// Every field is worked out from i alone, so each run writes the same rows. i = 5 gives id ch5,
// title "Docs 1 HD", "Group 5", stream 100005 and epg1.example. Each pair of word and number
// occurs once, so no two titles differ in quality alone. i % 8 also settles i % 4, so a word comes
// with one quality: News is FHD, Cinema is SD.
PackedRows generate(int n) {
    static const char *const qualities[] = {"FHD", "HD", "SD", "4K"};
    static const char *const words[] = {"News",  "Sport", "Cinema", "Kids",
                                        "Music", "Docs",  "Series", "Comedy"};
    PackedRows rows;
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        MediaItem item(QStringLiteral("ch%1").arg(i),
                       QStringLiteral("%1 %2 %3").arg(words[i % 8]).arg(i / 4).arg(qualities[i % 4]),
                       QStringLiteral("http://iptv.example.net/live/%1.ts").arg(i), MediaKind::live,
                       MediaOrigin::iptvM3u);
        item.sourceId = QStringLiteral("bench");
        // 200 000 channels over 120 groups put 1667 in groups 0 to 79 and 1666 in the others; the
        // offsets of BM_CategoryPage stay below that.
        item.group = QStringLiteral("Group %1").arg(i % 120);
        item.streamId = QString::number(100000 + i);
        item.epgChannelId = QStringLiteral("epg%1.example").arg(i / 4);
        item.thumbnailUrl = QStringLiteral("https://logos.example.net/%1.png").arg(i / 4);
        // One channel in five gets 0 days, the others 1 to 4, so the catch-up-first order has both
        // kinds to sort.
        item.catchupDays = i % 5;
        rows.push_back(packLiveChannelRow(item));
    }
    return rows;
}

// A database in a temporary folder of its own. db is declared after dir and so destroyed before
// it, while the folder still exists.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LiveChannelDb> db;
    double replaceSeconds = 0;
    qint64 fileBytes = 0;

    Fixture() {
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        // Set before the database is made, so that its file lands in the temporary folder. The
        // setting is static: the Fixture built last decides the folder for whatever asks later.
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        db = std::make_unique<LiveChannelDb>(QStringLiteral("default"));
    }
    // Must match where the database puts its file: bytesOnDisk(), storedListings() and the sqlite3
    // reference go by it. A wrong path would show as size 0, which is what QFileInfo gives for a
    // missing file.
    QString path() const { return dir.filePath(QStringLiteral("Documents/KIVO/live_channels.db")); }
    // Rows just committed may still sit in the write-ahead log, so its size is added; with no such
    // file it adds 0.
    qint64 bytesOnDisk() const {
        return QFileInfo(path()).size() + QFileInfo(path() + QStringLiteral("-wal")).size();
    }
};

// Built on first use, when main's application object exists, and then shared. It is never deleted,
// so its database is not torn down after main has returned. A bench that writes to it has to put
// it back for those that follow.
Fixture &filled() {
    static Fixture *fixture = [] {
        auto *f = new Fixture;
        PackedRows rows = generate(kChannels);
        QElapsedTimer timer;
        timer.start();
        await(f->db->replaceSourceLivePacked(std::move(rows), {}, {}, QStringLiteral("bench")));
        f->replaceSeconds = timer.nsecsElapsed() / 1e9;
        // Two small sources beside it.
        for (const QString &name : {QStringLiteral("small"), QStringLiteral("small2")}) {
            // The same titles as the first 500 of the large source, so lists over several sources
            // meet equal names from different sources.
            PackedRows small = generate(500);
            PackedRows renamed;
            for (size_t i = 0; i < small.size(); ++i) {
                PackedRow row = small[i];
                row.insert(LiveColumns::sourceId, name);
                // Ids of their own: "small" + "20" would be "small2" + "0".
                row.insert(LiveColumns::id, name + u'-' + QString::number(i));
                renamed.push_back(row);
            }
            await(f->db->replaceSourceLivePacked(std::move(renamed), {}, {}, name));
        }
        // The size covers all three sources, while replaceSeconds is for the large one alone.
        f->fileBytes = f->bytesOnDisk();
        return f;
    }();
    return *fixture;
}

void BM_ReplaceSource200k(benchmark::State &state) {
    for (auto _ : state) {
        Fixture fixture;
        // Made before the timer and the gap meter start: generating the rows holds the loop and
        // would count as a gap.
        PackedRows rows = generate(kChannels);
        QElapsedTimer timer;
        timer.start();
        std::optional<kivo::bench::LoopGaps> gaps(std::in_place);
        const bool written =
            await(fixture.db->replaceSourceLivePacked(std::move(rows), {}, {}, QStringLiteral("s")));
        const double seconds = timer.nsecsElapsed() / 1e9;
        // Read before anything else blocks. longestMs() includes the stretch still open, so after
        // the reference load it would report that wait instead.
        state.counters["longest_ui_gap_ms"] = gaps->longestMs();
        gaps.reset();
        benchmark::DoNotOptimize(written);
        state.SetIterationTime(seconds);
        state.counters["rows_per_s"] = kChannels / seconds;
        state.counters["file_MB"] = double(fixture.bytesOnDisk()) / 1e6;
        // The size above is taken with the database open, log included; it is closed here because
        // the sqlite3 script reads the same file next.
        fixture.db->close();
        // sqlite3 loading the same rows into the same tables, indexes and
        // full-text index, in the same run.
        const double reference = kivo::bench::sqliteReloadSeconds(
            fixture.path(), fixture.dir.filePath(QStringLiteral("reference.db")));
        // 0 stands for a failed load and makes the ratio below meaningless, so the run is marked
        // as an error.
        if (reference <= 0)
            state.SkipWithError("the sqlite3 reference load failed");
        state.counters["sqlite3_s"] = reference;
        // 3 s against 2 s for sqlite3 gives 1.5; lower is better.
        state.counters["ratio"] = seconds / reference;
    }
}
// Manual time keeps generating the rows, closing and the reference load out of the result.
BENCHMARK(BM_ReplaceSource200k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The same replace from compact rows, as a playlist sync hands them over.
void BM_ReplaceSource200kCompact(benchmark::State &state) {
    for (auto _ : state) {
        Fixture fixture;
        // Packing into compact rows stays outside the timer, so rows_per_s can be set beside that
        // of BM_ReplaceSource200k.
        LiveChannelRows rows = liveChannelRowsOf(generate(kChannels));
        QElapsedTimer timer;
        timer.start();
        std::optional<kivo::bench::LoopGaps> gaps(std::in_place);
        const bool written =
            await(fixture.db->replaceSourceLiveRows(std::move(rows), {}, {}, QStringLiteral("s")));
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.counters["longest_ui_gap_ms"] = gaps->longestMs();
        gaps.reset();
        benchmark::DoNotOptimize(written);
        state.SetIterationTime(seconds);
        state.counters["rows_per_s"] = kChannels / seconds;
        state.counters["file_MB"] = double(fixture.bytesOnDisk()) / 1e6;
        fixture.db->close();
    }
}
BENCHMARK(BM_ReplaceSource200kCompact)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A 500-channel source replaced beside the 200 000 of the filled file, as a
// small playlist's sync next to a large one; each round renames its channels
// so the write is never skipped as unchanged. The source goes at the end.
void BM_ReplaceSmallBesideLarge(benchmark::State &state) {
    Fixture &f = filled();
    const QString source = QStringLiteral("beside");
    std::vector<double> ms;
    int round = 0;
    for (auto _ : state) {
        PackedRows rows;
        // Building the rows falls inside the benchmark's own iteration time; the p50 and p99
        // counters come from the inner timer and cover the write alone.
        for (PackedRow row : generate(500)) {
            row.insert(LiveColumns::sourceId, source);
            // The prefix, as in "beside-ch0", keeps these ids apart from the large source's ch0.
            row.insert(LiveColumns::id, source + u'-' + row.text(LiveColumns::id));
            row.insert(LiveColumns::title, row.text(LiveColumns::title) + u' ' + QString::number(round));
            rows.push_back(std::move(row));
        }
        ++round;
        QElapsedTimer timer;
        timer.start();
        const bool written = await(f.db->replaceSourceLivePacked(std::move(rows), {}, {}, source));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(written);
    }
    // With five samples p50 is the third fastest and p99 the slowest (index 5 * 99 / 100 = 4).
    reportLatency(state, ms);
    // Replacing with no rows empties the source, so later benches find the filled file with its
    // three sources again.
    await(f.db->replaceSourceLivePacked({}, {}, {}, source));
}
BENCHMARK(BM_ReplaceSmallBesideLarge)->Unit(benchmark::kMillisecond)->Iterations(5);

// The listing and variant rows of the 200 000 channels alone.
void BM_LivePlan200k(benchmark::State &state) {
    // Built once and only read by the loop, so both iterations plan the same input and no database
    // is involved.
    const LiveChannelRows rows = liveChannelRowsOf(generate(kChannels));
    for (auto _ : state) {
        LivePlanRows plan = buildLivePlanRowsFromRows(rows, {}, {}, QStringLiteral("s"));
        benchmark::DoNotOptimize(plan.listingRows.data());
    }
}
// Process CPU time counts the work of all threads; set beside the wall time it shows how far the
// planning ran in parallel.
BENCHMARK(BM_LivePlan200k)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2);

// p50 and p99 of the page each iteration's query asks for.
void pageLatency(benchmark::State &state, const std::function<LivePageQuery(size_t)> &make) {
    Fixture &f = filled();
    std::vector<double> ms;
    size_t k = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const LivePageQuery q = make(k++);
        QElapsedTimer timer;
        timer.start();
        const auto entries = await(f.db->pageListings(q));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        rows += entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    reportLatency(state, ms);
    // Mean entries per page, which shows when queries found less than a full page; the max keeps a
    // run without iterations from dividing by zero.
    state.counters["rows"] = double(rows) / double(std::max<size_t>(1, k));
    state.counters["fts"] = f.db->ftsEnabled() ? 1 : 0;
}

// The base query of the page benches: the large source alone, 60 entries a page. Callers add
// sources, filters, text or an offset.
LivePageQuery listQuery(LiveListingSort sort, bool catchup = false) {
    LivePageQuery q;
    q.allowedSourceIds = {QStringLiteral("bench")};
    q.limit = 60;
    q.sort = sort;
    q.catchupFirst = catchup;
    return q;
}

// Page after page with the cursor of the one before, as a list scrolls.
void walkLatency(benchmark::State &state, LivePageQuery first) {
    Fixture &f = filled();
    std::vector<double> ms;
    LivePageQuery q = first;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        LivePage page = await(f.db->page(q));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        q.offset += static_cast<qint64>(page.entries.size());
        q.after = std::move(page.next);
        // No cursor means the list has ended; the walk starts again from the first query, offset
        // included.
        if (!q.after)
            q = first;
    }
    reportLatency(state, ms);
}

// Listings of the sources as stored, counted by SQLite itself.
qint64 storedListings(const Fixture &f, const QStringList &sources) {
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(f.path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM live_listings WHERE source_id = ?", -1, &stmt,
                               nullptr) == SQLITE_OK) {
            count = 0;
            for (const QString &source : sources) {
                const QByteArray id = source.toUtf8();
                sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
                if (sqlite3_step(stmt) == SQLITE_ROW)
                    count += sqlite3_column_int64(stmt, 0);
                // A statement that has been stepped must be reset before the next source can be
                // bound to it.
                sqlite3_reset(stmt);
            }
        }
        // Finalized before the close, as sqlite3_close refuses a connection with open statements;
        // a null statement is a no-op.
        sqlite3_finalize(stmt);
    }
    // Runs after a failed open as well, since SQLite usually hands back a handle even then.
    sqlite3_close(db);
    return count;
}

// The whole list page after page in pages of 5000: the time of the walk,
// and an error when a listing is read twice or not at all.
void walkEveryRowOnce(benchmark::State &state, LivePageQuery first) {
    Fixture &f = filled();
    first.limit = 5000;
    const qint64 stored = storedListings(f, first.allowedSourceIds);
    for (auto _ : state) {
        std::unordered_set<std::u16string> seen;
        qint64 read = 0;
        LivePageQuery q = first;
        QElapsedTimer timer;
        timer.start();
        while (true) {
            LivePage page = await(f.db->page(q));
            for (const LivePageEntry &entry : page.entries) {
                seen.insert(entry.item.id.toStdU16String());
                ++read;
            }
            q.offset += static_cast<qint64>(page.entries.size());
            q.after = std::move(page.next);
            if (!q.after)
                break;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // Both tests are needed. A walk that repeats one entry and misses another still reads as
        // many as are stored, but has one distinct id fewer; one that just stops early has no
        // repeats but reads too few.
        if (read != qint64(seen.size()) || read != stored) {
            state.SkipWithError((std::to_string(read) + " rows read, " + std::to_string(seen.size()) +
                                 " distinct, " + std::to_string(stored) + " stored")
                                    .c_str());
            // SkipWithError does not leave the loop by itself.
            return;
        }
        state.counters["rows"] = double(read);
    }
}

// One order to measure; name becomes part of the benchmark's name, as in BM_WalkName.
struct OrderBench {
    const char *name;
    LiveListingSort sort;
    bool catchup;
};
const OrderBench kOrders[] = {{"Position", LiveListingSort::position, false},
                              {"Name", LiveListingSort::name, false},
                              {"Category", LiveListingSort::category, false},
                              {"CatchupFirst", LiveListingSort::name, true}};

// Arbitrary rows of every order: of the one source, of two and of three
// sources (the small ones in the allowed list too), and of one and of three
// with a lock hiding one group (and adult channels, of which there are
// none, on the one).
void registerOrderBenches() {
    // Registers eight benches for each of the four orders: one timed walk, two complete walks and
    // five jumps. The lambdas run after this function has returned, so they capture order and
    // sources by value.
    struct Sources {
        const char *suffix;
        int count;
        bool locked;
    };
    static const Sources kSources[] = {{"", 1, false},
                                       {"Locked", 1, true},
                                       {"TwoSources", 2, false},
                                       {"ThreeSources", 3, false},
                                       {"ThreeSourcesLocked", 3, true}};
    for (const OrderBench &order : kOrders) {
        benchmark::RegisterBenchmark((std::string("BM_Walk") + order.name).c_str(), [order](benchmark::State &state) {
            walkLatency(state, listQuery(order.sort, order.catchup));
        })->Unit(benchmark::kMillisecond)->Iterations(400);
        for (const bool both : {false, true}) {
            const std::string name =
                std::string("BM_WalkEveryRowOnce") + order.name + (both ? "TwoSources" : "");
            benchmark::RegisterBenchmark(name.c_str(),
                                         [order, both](benchmark::State &state) {
                                             LivePageQuery q = listQuery(order.sort, order.catchup);
                                             if (both)
                                                 q.allowedSourceIds.append(QStringLiteral("small"));
                                             walkEveryRowOnce(state, q);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
        for (const Sources &sources : kSources) {
            const std::string name = std::string("BM_Jump") + order.name + sources.suffix;
            benchmark::RegisterBenchmark(name.c_str(), [order, sources](benchmark::State &state) {
                pageLatency(state, [&](size_t k) {
                    LivePageQuery q = listQuery(order.sort, order.catchup);
                    if (sources.count > 1)
                        q.allowedSourceIds.append(QStringLiteral("small"));
                    if (sources.count > 2)
                        q.allowedSourceIds.append(QStringLiteral("small2"));
                    if (sources.locked)
                        q.excludedGroups = {QStringLiteral("Group 7")};
                    if (sources.locked && sources.count == 1)
                        q.excludeAdult = true;
                    // Scatters the offsets: k = 1 gives 7919, k = 26 gives 205 894 - 199 940 =
                    // 5954. 7919 shares no factor with 199 940, so none repeats within 200
                    // iterations. Taking off 60 leaves room for a full page in a list of kChannels
                    // entries. No cursor is set, so the database has to find the place from the
                    // offset, unlike in the walks.
                    q.offset = static_cast<qint64>((k * 7919) % (kChannels - 60));
                    return q;
                });
            })->Unit(benchmark::kMillisecond)->Iterations(200);
        }
    }
}

// Goes through the groups in turn. 120 is even, so even groups are read by position and odd ones
// by name. Offsets stay under 1600, which leaves a full page in a group of 1666 channels.
void BM_CategoryPage(benchmark::State &state) {
    pageLatency(state, [](size_t k) {
        LivePageQuery q = listQuery(k % 2 ? LiveListingSort::name : LiveListingSort::position);
        q.group = QStringLiteral("Group %1").arg(k % 120);
        q.offset = static_cast<qint64>((k * 37) % 1600);
        return q;
    });
}
BENCHMARK(BM_CategoryPage)->Unit(benchmark::kMillisecond)->Iterations(200);

// Takes the texts in turn, so with five of them 200 iterations run each 40 times and the
// percentiles mix them all. queries must not be empty, because of the modulo.
void searchLatency(benchmark::State &state, const std::vector<QString> &queries) {
    pageLatency(state, [&queries](size_t k) {
        LivePageQuery q = listQuery(LiveListingSort::name);
        q.query = queries[k % queries.size()];
        return q;
    });
}

// From a very common word to a rare pair: "news" is in 25 000 titles of the large source, "Docs
// 999 HD" is the one title made for i = 3997.
void BM_SearchWords(benchmark::State &state) {
    searchLatency(state, {QStringLiteral("news"), QStringLiteral("sport 12"), QStringLiteral("cinema hd"),
                          QStringLiteral("kids 4"), QStringLiteral("docs 999")});
}
BENCHMARK(BM_SearchWords)->Unit(benchmark::kMillisecond)->Iterations(200);

// Title numbers end at 49 999, so 150000 is in no title; it occurs in the id ch150000 and as the
// stream id of i = 50 000.
void BM_SearchDigits(benchmark::State &state) {
    searchLatency(state, {QStringLiteral("101"), QStringLiteral("150000"), QStringLiteral("2")});
}
BENCHMARK(BM_SearchDigits)->Unit(benchmark::kMillisecond)->Iterations(200);

// The widest matches: "s" begins Sport, Series and the quality SD, which together touch 75 000
// titles of the large source, and "c" begins Cinema and Comedy, 50 000 titles.
void BM_SearchPrefix1(benchmark::State &state) {
    searchLatency(state, {QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("k")});
}
BENCHMARK(BM_SearchPrefix1)->Unit(benchmark::kMillisecond)->Iterations(200);

// Each text begins a single title word, so each matches 25 000 titles of the large source.
void BM_SearchPrefix2(benchmark::State &state) {
    searchLatency(state, {QStringLiteral("ne"), QStringLiteral("sp"), QStringLiteral("ci"), QStringLiteral("mu")});
}
BENCHMARK(BM_SearchPrefix2)->Unit(benchmark::kMillisecond)->Iterations(200);

// Again one title word per text, with as many titles as in BM_SearchPrefix2, so a difference
// between the two comes from the prefix length rather than the number of matches.
void BM_SearchPrefix3(benchmark::State &state) {
    searchLatency(state, {QStringLiteral("new"), QStringLiteral("spo"), QStringLiteral("cin"), QStringLiteral("doc")});
}
BENCHMARK(BM_SearchPrefix3)->Unit(benchmark::kMillisecond)->Iterations(200);

// Words and numbers part-typed: four to six letters or digits.
void BM_SearchPrefix4to6(benchmark::State &state) {
    searchLatency(state, {QStringLiteral("spor"), QStringLiteral("cinem"), QStringLiteral("comedy"),
                          QStringLiteral("1500"), QStringLiteral("15000"), QStringLiteral("epg123")});
}
BENCHMARK(BM_SearchPrefix4to6)->Unit(benchmark::kMillisecond)->Iterations(200);

// The loop does no work; the bench exists to report the fill as counters, and builds the file
// itself when it runs alone.
void BM_FilledDatabase(benchmark::State &state) {
    Fixture &f = filled();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.fileBytes);
    state.counters["replace_rows_per_s"] = kChannels / f.replaceSeconds;
    state.counters["file_MB"] = double(f.fileBytes) / 1e6;
}
BENCHMARK(BM_FilledDatabase)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    // As the program and the sync worker do, before SQLite starts.
    kivo::DbConnection::configureProcess();
    // await() and the gap meter's timer need an event loop, so this has to exist before the first
    // bench and outlive the last.
    QCoreApplication app(argc, argv);
    // Before the run, or these benches would not be among those that can be selected.
    registerOrderBenches();
    benchmark::Initialize(&argc, argv);
    // Initialize has taken its own flags out of argv; whatever is left is unknown and ends the
    // program before the large file is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
