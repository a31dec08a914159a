// On-demand catalogue on a generated 300 000-item source: the bulk replace
// through the SQL writer (rows per second), then the latency of every list
// query (pages of each order, walks, title jumps, category pages, searches by
// words, digits and 1-, 2- and 3-letter prefixes; p50 and p99 over at least
// 200 samples), and the cost of the latest-generation condition against the
// form that compares groups through IFNULL on both sides.
#include "bench_support.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_streaming_replace.h"
#include "services/storage/app_documents.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <thread>

using namespace kivo;
using kivo::bench::await;
using kivo::bench::awaitVoid;
using kivo::bench::reportLatency;

namespace {

constexpr int kItems = 300'000;
constexpr int kBatch = 400;

PackedRows generate(int n) {
    static const char *const words[] = {"Alpha",  "Bravo",  "Castle", "Delta",  "Echo",   "Falcon", "Garden",
                                        "Harbor", "Island", "Jungle", "Knight", "Lunar",  "Meadow", "Night",
                                        "Ocean",  "Planet", "Quest",  "River",  "Shadow", "Tiger",  "Union",
                                        "Valley", "Winter", "Xenon",  "Yellow", "Zenith"};
    PackedRows rows;
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        MediaItem item(QStringLiteral("v%1").arg(i),
                       QStringLiteral("%1 %2 %3").arg(words[i % 26], words[(i / 26) % 26]).arg(i / 676),
                       QStringLiteral("http://iptv.example.net/movie/%1.mkv").arg(i),
                       i % 5 == 0 ? MediaKind::series : MediaKind::vod, MediaOrigin::iptvXtream);
        item.sourceId = QStringLiteral("bench");
        item.group = QStringLiteral("Category %1").arg(i % 150);
        item.streamId = QString::number(500000 + i);
        item.year = 1960 + i % 64;
        item.rating = (i % 100) / 10.0;
        if (i % 3 != 0)
            item.popularity = (i % 977) / 10.0;
        item.posterUrl = QStringLiteral("https://img.example.net/p/%1.jpg").arg(i);
        item.plot = QStringLiteral("Plot of item %1").arg(i);
        item.genres = {QStringLiteral("Drama")};
        rows.push_back(VodCatalogDb::packItem(item));
    }
    return rows;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<VodCatalogDb> db;
    double replaceSeconds = 0;

    Fixture() {
        const QString docs = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(docs);
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        db = std::make_unique<VodCatalogDb>(QStringLiteral("default"));
    }
    QString path() const { return dir.filePath(QStringLiteral("Documents/KIVO/vod_catalog.db")); }
};

// The sync engine's road: a streaming replace whose rows a dump worker
// thread sends to the SQL writer in batches of 400, each waiting for its ack.
QCoro::Task<> streamReplace(VodCatalogDb &db, std::shared_ptr<const PackedRows> rows) {
    QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginning = db.beginStreamingReplace({}, QStringLiteral("bench"));
    std::unique_ptr<VodStreamingReplace> replace = co_await beginning;
    QCoro::Task<std::shared_ptr<VodSqlWriterPort>> sinking = replace->ensureSqlWriterSink();
    std::shared_ptr<VodSqlWriterPort> port = co_await sinking;
    std::thread sender([port, rows] {
        for (size_t at = 0; at < rows->size(); at += kBatch) {
            const size_t end = std::min(rows->size(), at + kBatch);
            port->send(PackedRows(rows->begin() + at, rows->begin() + end)).get();
        }
    });
    sender.join();
    QCoro::Task<> finishing = replace->finish(QStringLiteral("ids:bench"), static_cast<qint64>(rows->size()));
    co_await finishing;
}

Fixture &filled() {
    static Fixture *fixture = [] {
        auto *f = new Fixture;
        auto rows = std::make_shared<const PackedRows>(generate(kItems));
        QElapsedTimer timer;
        timer.start();
        awaitVoid(streamReplace(*f->db, rows));
        f->replaceSeconds = timer.nsecsElapsed() / 1e9;
        return f;
    }();
    return *fixture;
}

void BM_VodReplace300k(benchmark::State &state) {
    for (auto _ : state) {
        Fixture fixture;
        auto rows = std::make_shared<const PackedRows>(generate(kItems));
        QElapsedTimer timer;
        timer.start();
        awaitVoid(streamReplace(*fixture.db, rows));
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        state.counters["rows_per_s"] = kItems / seconds;
        // The same rows again: the swap replaces every stored row.
        timer.restart();
        awaitVoid(streamReplace(*fixture.db, rows));
        state.counters["rewrite_rows_per_s"] = kItems / (timer.nsecsElapsed() / 1e9);
        fixture.db->close();
    }
}
BENCHMARK(BM_VodReplace300k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void searchLatency(benchmark::State &state, const std::vector<QString> &queries) {
    Fixture &f = filled();
    std::vector<double> ms;
    size_t k = 0;
    qint64 hits = 0;
    for (auto _ : state) {
        VodSearchQuery q;
        q.text = queries[k++ % queries.size()];
        q.limit = 60;
        QElapsedTimer timer;
        timer.start();
        const auto items = await(f.db->searchFts(q));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        hits += static_cast<qint64>(items.size());
    }
    reportLatency(state, ms);
    state.counters["fts"] = f.db->ftsEnabled() ? 1 : 0;
    state.counters["hits"] = double(hits) / double(std::max<size_t>(1, ms.size()));
}

void BM_VodSearchPrefix1(benchmark::State &state) {
    searchLatency(state, {"a", "c", "m", "s", "w"});
}
BENCHMARK(BM_VodSearchPrefix1)->Unit(benchmark::kMillisecond)->Iterations(250);

void BM_VodSearchPrefix2(benchmark::State &state) {
    searchLatency(state, {"al", "ca", "me", "sh", "wi"});
}
BENCHMARK(BM_VodSearchPrefix2)->Unit(benchmark::kMillisecond)->Iterations(250);

void BM_VodSearchPrefix3(benchmark::State &state) {
    searchLatency(state, {"alp", "cas", "mea", "sha", "win"});
}
BENCHMARK(BM_VodSearchPrefix3)->Unit(benchmark::kMillisecond)->Iterations(250);

void BM_VodSearchWords(benchmark::State &state) {
    searchLatency(state, {"alpha bravo", "castle 12", "shadow winter", "ocean 3", "tiger"});
}
BENCHMARK(BM_VodSearchWords)->Unit(benchmark::kMillisecond)->Iterations(250);

void BM_VodSearchDigits(benchmark::State &state) {
    searchLatency(state, {"5", "51", "512", "500123", "7000"});
}
BENCHMARK(BM_VodSearchDigits)->Unit(benchmark::kMillisecond)->Iterations(250);

// One page of 60 at a random place of an order (a cursor taken from a walk),
// and the whole walk once: every title exactly once.
void pageLatency(benchmark::State &state, VodCatalogOrder order, std::optional<QString> group) {
    Fixture &f = filled();
    VodPageQuery query;
    query.order = order;
    query.limit = 60;
    query.groupName = group;
    std::vector<VodPageCursor> cursors;
    QSet<QString> seen;
    qint64 titles = 0;
    for (VodPageQuery walk = query;;) {
        const VodPage page = await(f.db->page(walk));
        for (const MediaItem &item : page.items) {
            ++titles;
            seen.insert(item.id);
        }
        if (!page.next)
            break;
        cursors.push_back(*page.next);
        walk.after = page.next;
    }
    std::vector<double> ms;
    size_t k = 0;
    for (auto _ : state) {
        VodPageQuery q = query;
        if (!cursors.empty() && k % 4 != 0)
            q.after = cursors[(k * 7919) % cursors.size()];
        ++k;
        QElapsedTimer timer;
        timer.start();
        const VodPage page = await(f.db->page(q));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(page.items.size());
    }
    reportLatency(state, ms);
    state.counters["titles"] = double(titles);
    state.counters["distinct"] = double(seen.size());
}

void BM_VodPageTitle(benchmark::State &state) { pageLatency(state, VodCatalogOrder::title, std::nullopt); }
BENCHMARK(BM_VodPageTitle)->Unit(benchmark::kMillisecond)->Iterations(250);
void BM_VodPagePopularity(benchmark::State &state) { pageLatency(state, VodCatalogOrder::popularity, std::nullopt); }
BENCHMARK(BM_VodPagePopularity)->Unit(benchmark::kMillisecond)->Iterations(250);
void BM_VodPageRating(benchmark::State &state) { pageLatency(state, VodCatalogOrder::rating, std::nullopt); }
BENCHMARK(BM_VodPageRating)->Unit(benchmark::kMillisecond)->Iterations(250);
void BM_VodPageYear(benchmark::State &state) { pageLatency(state, VodCatalogOrder::year, std::nullopt); }
BENCHMARK(BM_VodPageYear)->Unit(benchmark::kMillisecond)->Iterations(250);
void BM_VodPageRowid(benchmark::State &state) { pageLatency(state, VodCatalogOrder::rowid, std::nullopt); }
BENCHMARK(BM_VodPageRowid)->Unit(benchmark::kMillisecond)->Iterations(250);
void BM_VodCategoryPopularity(benchmark::State &state) {
    pageLatency(state, VodCatalogOrder::popularity, QStringLiteral("Category 7"));
}
BENCHMARK(BM_VodCategoryPopularity)->Unit(benchmark::kMillisecond)->Iterations(250);
void BM_VodCategoryTitle(benchmark::State &state) {
    pageLatency(state, VodCatalogOrder::title, QStringLiteral("Category 42"));
}
BENCHMARK(BM_VodCategoryTitle)->Unit(benchmark::kMillisecond)->Iterations(250);

// A jump to the titles at or after a random two-letter text.
void BM_VodJumpTitle(benchmark::State &state) {
    Fixture &f = filled();
    std::vector<double> ms;
    int k = 0;
    for (auto _ : state) {
        VodPageQuery q;
        q.limit = 60;
        q.fromTitle = QString(QChar(u'a' + k % 26)) + QChar(u'a' + (k * 7) % 26);
        ++k;
        QElapsedTimer timer;
        timer.start();
        const VodPage page = await(f.db->page(q));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(page.items.size());
    }
    reportLatency(state, ms);
}
BENCHMARK(BM_VodJumpTitle)->Unit(benchmark::kMillisecond)->Iterations(250);

// The full-text statement with a given generation condition, run directly
// for two words that about 450 of the items share (a one-letter prefix would
// make the unindexed form take hours: hits x rows of the source).
void rawSearch(benchmark::State &state, const char *generationCondition) {
    Fixture &f = filled();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(f.path().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray sql =
        QByteArray("SELECT i.id FROM vod_fts INNER JOIN vod_items i ON i.rowid = vod_fts.rowid WHERE vod_fts MATCH "
                   "'\"alpha\"* \"bravo\"*' AND i.kind IN ('vod', 'series') AND ") +
        generationCondition + " ORDER BY bm25(vod_fts), i.sort_title COLLATE NOCASE LIMIT 120";
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    std::vector<double> ms;
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(stmt);
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    reportLatency(state, ms);
    state.counters["rows"] = rows;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void BM_VodGenerationIndexed(benchmark::State &state) {
    rawSearch(state, "i.sync_generation = (SELECT MAX(m) FROM (SELECT MAX(g.sync_generation) AS m FROM vod_items g "
                     "WHERE g.source_id = i.source_id AND g.group_name = IFNULL(i.group_name, '') UNION ALL SELECT "
                     "MAX(g.sync_generation) AS m FROM vod_items g WHERE g.source_id = i.source_id AND g.group_name "
                     "IS NULL AND IFNULL(i.group_name, '') = ''))");
}
BENCHMARK(BM_VodGenerationIndexed)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_VodGenerationIfnullBothSides(benchmark::State &state) {
    rawSearch(state, "i.sync_generation = (SELECT MAX(g.sync_generation) FROM vod_items g WHERE g.source_id = "
                     "i.source_id AND IFNULL(g.group_name, '') = IFNULL(i.group_name, ''))");
}
BENCHMARK(BM_VodGenerationIfnullBothSides)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_VodFilledDatabase(benchmark::State &state) {
    Fixture &f = filled();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.replaceSeconds);
    state.counters["replace_rows_per_s"] = kItems / f.replaceSeconds;
}
BENCHMARK(BM_VodFilledDatabase)->Iterations(1);

} // namespace
