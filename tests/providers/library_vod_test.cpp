/*
 * Runs the library provider's on-demand (VOD) store against real files and checks where items end
 * up: in the profile's JSON cache file, in the SQLite catalogue or in the in-memory cache map. A
 * typical test saves sources and a cache through a store, boots a provider, calls into its VOD
 * part, then checks the state, the log lines and the rows that the sqlite3 program reads back. The
 * order matters, since boot decides from what is already on disk whether the database is switched
 * on. The last tests need no provider: they drive the cache map, its loans to other threads and
 * the progress throttle directly.
 */
#include "library_fixture.h"

#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"

#include "compat/detach.h"
#include "services/database/vod_catalog_db.h"
#include "services/ingest/vod_ingest_plan.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <thread>

using namespace kivo;
using namespace kivo::test;

namespace {

// Tests that need a second start clear `libraries`, call settle() and make another provider, so
// the new one begins from what the first left on disk. Log lines are counted over the whole test,
// so a count that is still 1 after a second start means that start added none.
class LibraryVodDb : public LibraryFixture {
protected:
    // Bootstrap has a part that runs only after a pause, so the clock is moved past
    // kDeferredPauseMs before waiting for it. The result has to be asserted: with false, the
    // deferred part never reported itself done and the checks that follow would look at a
    // half-started library.
    bool boot(LibraryProvider &library) {
        runTask(library.lifecycle().bootstrap());
        advance(LibraryLifecycle::kDeferredPauseMs);
        return runUntil([&] { return library.lifecycle().deferredBootstrapDone(); });
    }
    static IptvSource xtream(const QString &id, bool enabled = true, bool vodEnabled = true) {
        IptvSource s = source(id, enabled);
        s.type = IptvSourceType::xtream;
        s.vodEnabled = vodEnabled;
        return s;
    }
    // Ids are the prefix followed by an index from 0, so prefix "a" with n = 3 gives a0, a1 and
    // a2. Tests rely on this when they look up "a1" or "held0".
    static std::vector<MediaItem> vodItems(const QString &prefix, int n, const QString &sourceId) {
        std::vector<MediaItem> out;
        for (const MediaItem &m : items(prefix, n, sourceId))
            out.push_back(m);
        return out;
    }
    // Gives the path whether or not a file exists there, which lets tests put a folder in its
    // place before the database is first opened.
    QString dbPath() { return runTask(AppDocuments::profileFilePath(VodCatalogDb::kFileName, kProfileId)); }
    // What the sqlite3 program reads from the profile's VOD catalogue.
    QString sqlite(const QString &query) {
        // Reading through a separate process shows what is really committed to the file, not what
        // the provider believes it wrote. Tests that get here first state
        // KIVO_REQUIRE_PROGRAM("sqlite3"). Columns come back separated by "|" and rows by a
        // newline; trimming drops the last newline.
        QProcess tool;
        tool.start(findProgram(QStringLiteral("sqlite3")), {dbPath(), query});
        EXPECT_TRUE(tool.waitForFinished(20'000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // Gives one "source|count" line per source, for example "a|3\nb|2". A source without rows has
    // no line at all, and the ordering keeps the text comparable.
    QString rowsBySource() {
        return sqlite(QStringLiteral("SELECT source_id, COUNT(*) FROM vod_items GROUP BY source_id ORDER BY 1;"));
    }
    // A file that is missing or can't be opened gives no bytes, while an emptied cache gives "[]",
    // so a comparison with "[]" also proves that the file is still there.
    QByteArray jsonCacheBytes() {
        QFile file(runTask(AppDocuments::profileFilePath(QStringLiteral("vod_stream_cache.json"), kProfileId)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static VodIngestPlan planOf(const std::vector<MediaItem> &items, const QString &sourceId) {
        return buildVodIngestPlan(items, sourceId);
    }
    // Starts a task on the event loop; `done` turns true once it ended.
    static void start(QCoro::Task<> task, bool &done) {
        // The lambda captures nothing on purpose. It is gone when start() returns, while the
        // coroutine may still be suspended; parameters are kept in the coroutine's own frame,
        // captures would not be. The flag is passed as a pointer, so the caller's bool must
        // outlive the task.
        auto run = [](QCoro::Task<> t, bool *flag) -> QCoro::Task<> {
            co_await t;
            *flag = true;
        };
        detach(run(std::move(task), &done), QStringLiteral("test"));
    }
};

// Seven items are saved: three of s1, two of the disabled s2 and two of a source that isn't
// configured. The first two groups move, which gives the 3 + 2 = 5 expected in the state, the
// database and the log.
TEST_F(LibraryVodDb, TheJsonCacheOfKnownSourcesMovesIntoTheDatabaseOnce) {
    LibraryStore store = storeFor();
    runTask(store.saveSources({source(QStringLiteral("s1")), source(QStringLiteral("s2"), false)}));
    std::vector<MediaItem> cache = vodItems(QStringLiteral("a"), 3, QStringLiteral("s1"));
    for (const MediaItem &m : vodItems(QStringLiteral("b"), 2, QStringLiteral("s2")))
        cache.push_back(m); // a disabled source is still known
    for (const MediaItem &m : vodItems(QStringLiteral("x"), 2, QStringLiteral("removed")))
        cache.push_back(m);
    runTask(store.saveVodCache(cache));

    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(boot(library));
    EXPECT_FALSE(library.error);
    EXPECT_TRUE(library.vod().state().dbActive);
    EXPECT_TRUE(library.vod().state().hydrated);
    EXPECT_EQ(library.vod().state().cacheCount, 5);
    EXPECT_EQ(runTask(library.vodDb().countItems()), 5);
    EXPECT_EQ(runTask(library.vodDb().meta(QStringLiteral("migrated_from_json"))), QStringLiteral("1"));
    // Only enabled sources count as sources with on-demand rows.
    EXPECT_EQ(library.vod().state().sourceIds, QSet<QString>{QStringLiteral("s1")});
    // The rows now live in the database, so the JSON store has nothing left to give, even when
    // asked for both known sources.
    EXPECT_TRUE(runTask(storeFor().loadVodCache({QStringLiteral("s1"), QStringLiteral("s2")})).empty());
    EXPECT_EQ(linesContaining(QStringLiteral("migrating json cache → sqlite n=5")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("db enabled reason=migrate-json count=5")), 1);

    // The next start finds the rows and takes the database as it is.
    libraries.clear();
    settle();
    LibraryProvider &again = makeLibrary();
    ASSERT_TRUE(boot(again));
    EXPECT_TRUE(again.vod().state().dbActive);
    EXPECT_EQ(again.vod().state().cacheCount, 5);
    EXPECT_EQ(linesContaining(QStringLiteral("db enabled reason=existing-db count=5")), 1);
    // Still one line after two starts, so the second start did not migrate again.
    EXPECT_EQ(linesContaining(QStringLiteral("migrating json cache")), 1);
}

// The database is switched on at boot only when there is something to put in it or already in it.
// Here both saved items belong to an unknown source, so nothing qualifies and the revision stays
// 0.
TEST_F(LibraryVodDb, WithoutRowsOrCacheTheJsonStoreStaysInUse) {
    runTask(storeFor().saveSources({source(QStringLiteral("s1"))}));
    // A cache holding only items of removed sources moves nothing.
    runTask(storeFor().saveVodCache(vodItems(QStringLiteral("x"), 2, QStringLiteral("removed"))));
    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(boot(library));
    EXPECT_FALSE(library.vod().state().dbActive);
    EXPECT_FALSE(library.vod().state().hydrated);
    EXPECT_EQ(library.vodDbRevision, 0);
    EXPECT_EQ(linesContaining(QStringLiteral("db enabled")), 0);
}

TEST_F(LibraryVodDb, SourceIdsKeepEnabledSourcesWithTheirOnDemandSwitchOn) {
    runTask(
        storeFor().saveSources({xtream(QStringLiteral("on")), xtream(QStringLiteral("vodOff"), true, false),
                                xtream(QStringLiteral("off"), false), source(QStringLiteral("m3u"))}));
    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(boot(library));
    // The rows are written after boot and straight into the catalogue, so boot finds an empty
    // database and leaves it off. The explicit switch-on below is then the first to look at these
    // rows. "unknown" is never configured as a source.
    for (const QString &id : {QStringLiteral("on"), QStringLiteral("vodOff"), QStringLiteral("off"),
                              QStringLiteral("m3u"), QStringLiteral("unknown")})
        runTask(library.vodDb().replaceSourceVod(vodItems(id, 1, id), id));
    runTask(library.vod().enableVodDb(QStringLiteral("vod-ingest")));
    EXPECT_TRUE(library.vod().state().dbActive);
    // Three ids are left out for three reasons: "vodOff" has its switch off, "off" is disabled and
    // "unknown" isn't configured.
    EXPECT_EQ(library.vod().state().sourceIds, (QSet<QString>{QStringLiteral("on"), QStringLiteral("m3u")}));
    // The count covers every row in the database, one for each of the five ids, and isn't narrowed
    // to the sources that count above.
    EXPECT_EQ(library.vod().state().cacheCount, 5);

    // Once in use, a second switch-on does nothing.
    const int revision = library.vodDbRevision;
    // The revision would move if the switch-on ran again, so comparing it shows that the second
    // call ended early, whatever reason it was given.
    runTask(library.vod().enableVodDb(QStringLiteral("again")));
    EXPECT_EQ(library.vodDbRevision, revision);
    EXPECT_EQ(linesContaining(QStringLiteral("db enabled reason=")), 1);
}

// Both ways into the database are tried, the direct switch-on and the JSON migration. Each has to
// handle the failed open itself, log its own line and leave `dbActive` false.
TEST_F(LibraryVodDb, ADatabaseThatCannotOpenLeavesTheJsonStoreInUse) {
    // A folder where the database file belongs makes every open fail.
    const QString path = runTask(AppDocuments::profileFilePath(VodCatalogDb::kFileName, kProfileId));
    ASSERT_TRUE(QDir().mkpath(path));
    LibraryProvider &library = makeLibrary();
    runTask(library.vod().enableVodDb(QStringLiteral("vod-ingest")));
    EXPECT_FALSE(library.vod().state().dbActive);
    EXPECT_EQ(linesContaining(QStringLiteral("db enable failed reason=vod-ingest")), 1);
    runTask(library.vod().maybeMigrateVodJsonToDb());
    EXPECT_FALSE(library.vod().state().dbActive);
    EXPECT_EQ(linesContaining(QStringLiteral("json→sqlite migrate failed")), 1);
}


TEST_F(LibraryVodDb, TheMigrationWritesItsMarkersEmptiesTheJsonFileAndALaterStartLeavesTheFileAlone) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    runTask(storeFor().saveSources({source(QStringLiteral("s1"))}));
    runTask(storeFor().saveVodCache(vodItems(QStringLiteral("a"), 3, QStringLiteral("s1"))));
    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(boot(library));
    ASSERT_TRUE(library.vod().dbActive());
    // The query sorts by key, so the expected text has migrated_from_json before schema_note.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT key, value FROM vod_meta WHERE key IN "
                                    "('migrated_from_json', 'schema_note') ORDER BY key;")),
              QStringLiteral("migrated_from_json|1\nschema_note|v1"));
    EXPECT_EQ(rowsBySource(), QStringLiteral("s1|3"));
    // The migration empties the file and leaves it in place: an empty JSON array remains.
    EXPECT_EQ(jsonCacheBytes().trimmed(), QByteArray("[]"));

    // A file written behind the database's back is neither read nor changed.
    libraries.clear();
    settle();
    // Two more items of a known source are put in the file. If the second start read it, the count
    // would not stay at 3 and a second parse line would be logged; if it emptied the file, the
    // bytes would differ from `written`.
    runTask(storeFor().saveVodCache(vodItems(QStringLiteral("late"), 2, QStringLiteral("s1"))));
    const QByteArray written = jsonCacheBytes();
    LibraryProvider &again = makeLibrary();
    ASSERT_TRUE(boot(again));
    EXPECT_TRUE(again.vod().dbActive());
    EXPECT_EQ(linesContaining(QStringLiteral("db enabled reason=existing-db count=3")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("disk cache parse")), 1); // the first start's only
    EXPECT_EQ(jsonCacheBytes(), written);
    EXPECT_EQ(rowsBySource(), QStringLiteral("s1|3"));
}

TEST_F(LibraryVodDb, PruningKeepsLocalAndSourcelessItemsInBothStores) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    runTask(storeFor().saveSources({source(QStringLiteral("s1")), source(QStringLiteral("off"), false)}));
    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(boot(library));
    ASSERT_FALSE(library.vod().dbActive());
    // Two items for each of four source ids plus one without a source make nine. Only the two of
    // "gone" are foreign, so a prune leaves seven: s1, the disabled "off", the local ones and the
    // sourceless one.
    const auto mixed = [&] {
        std::vector<MediaItem> out;
        for (const QString &sid : {QStringLiteral("s1"), QStringLiteral("off"), QStringLiteral("gone"),
                                   QStringLiteral("__local__")})
            for (const MediaItem &m : vodItems(sid + QStringLiteral("-"), 2, sid))
                out.push_back(m);
        out.push_back(item(QStringLiteral("nosource")));
        return out;
    };

    // JSON store: the foreign items go and the file is written again.
    library.vod().mergeIntoCache(mixed());
    EXPECT_TRUE(runTask(library.vod().pruneVodCacheToKnownSources()));
    EXPECT_EQ(library.vod().state().cache.size(), 7);
    EXPECT_FALSE(library.vod().state().cache.contains(QStringLiteral("gone-0")));
    // The load is given only the two configured ids and still returns seven, so its filter lets
    // local and sourceless items through as well.
    EXPECT_EQ(runTask(storeFor().loadVodCache({QStringLiteral("s1"), QStringLiteral("off")})).size(), 7u);
    // Nothing foreign left: nothing is removed and the file is not rewritten.
    runTask(storeFor().saveVodCache({}));
    EXPECT_FALSE(runTask(library.vod().pruneVodCacheToKnownSources()));
    // The file was emptied by hand while memory still holds seven items. A rewrite would have put
    // them back, so "[]" proves that the prune did not save.
    EXPECT_EQ(jsonCacheBytes().trimmed(), QByteArray("[]"));

    // Database store: foreign rows go; a prune that deletes no row leaves the cache alone.
    runTask(library.vodDb().migrateFromMediaItems(mixed()));
    // The nine rows are already in the catalogue when it is switched on, so the prune that follows
    // works on rows and no longer on the JSON file.
    runTask(library.vod().enableVodDb(QStringLiteral("vod-ingest")));
    EXPECT_TRUE(runTask(library.vod().pruneVodCacheToKnownSources()));
    // An item without a source is stored under `__unknown__`, and the prune spares that id just as
    // it spares `__local__`.
    EXPECT_EQ(rowsBySource(), QStringLiteral("__local__|2\n__unknown__|1\noff|2\ns1|2"));
    library.vod().mergeIntoCache(vodItems(QStringLiteral("held"), 1, QStringLiteral("gone")));
    // The foreign item exists only in memory. With the database in use the answer depends on
    // deleted rows, and there are none to delete, so the call returns false and the item stays.
    EXPECT_FALSE(runTask(library.vod().pruneVodCacheToKnownSources()));
    EXPECT_TRUE(library.vod().state().cache.contains(QStringLiteral("held0")));
    // The disabled source is known but has no rows that count.
    EXPECT_EQ(library.vod().sourceIds(), QSet<QString>{QStringLiteral("s1")});

    // With no configured source at all every row goes.
    runTask(library.sources().removeSource(QStringLiteral("s1")));
    runTask(library.sources().removeSource(QStringLiteral("off")));
    // Local and sourceless rows, which the earlier prune kept, go too in this case.
    EXPECT_TRUE(runTask(library.vod().pruneVodCacheToKnownSources()));
    EXPECT_EQ(sqlite(QStringLiteral("SELECT COUNT(*) FROM vod_items;")), QStringLiteral("0"));
}

// The second argument of applyVodPlan chooses between replacing a source's rows and adding to
// them. An empty plan therefore means two things: with false nothing happens, with true the source
// ends up without rows.
TEST_F(LibraryVodDb, EmptyPlansUpsertNothingAndReplaceTheSourcesRowsByNone) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    runTask(storeFor().saveSources({source(QStringLiteral("a")), source(QStringLiteral("b"))}));
    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(boot(library));

    // An upsert without rows does not even switch the database on.
    runTask(library.vod().applyVodPlan(VodIngestPlan{}, false, QStringLiteral("a")));
    EXPECT_FALSE(library.vod().dbActive());
    EXPECT_EQ(linesContaining(QStringLiteral("db enabled")), 0);

    // The first plan with rows switches the database on by itself, with the reason "vod-ingest".
    // The plan for "b" finds it on already, which is why one log line is expected for both.
    runTask(library.vod().applyVodPlan(planOf(vodItems(QStringLiteral("a"), 3, QStringLiteral("a")), QStringLiteral("a")),
                                       true, QStringLiteral("a")));
    runTask(library.vod().applyVodPlan(planOf(vodItems(QStringLiteral("b"), 2, QStringLiteral("b")), QStringLiteral("b")),
                                       false, QStringLiteral("b")));
    EXPECT_EQ(linesContaining(QStringLiteral("db enabled reason=vod-ingest")), 1);
    EXPECT_EQ(rowsBySource(), QStringLiteral("a|3\nb|2"));
    EXPECT_EQ(library.vod().sourceIds(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(library.vod().vodCacheCount(), 5);
    // The replace asks for a relink twice, first for its progress and then for the finished
    // replace, while the small upsert asks once. The list also fixes the order.
    EXPECT_EQ(library.vod().trackerRelinkRequests(),
              (QStringList{QStringLiteral("vod-progress:a"), QStringLiteral("vod-replace:a"),
                           QStringLiteral("vod-upsert:b")}));

    const int revision = library.vodDbRevision;
    runTask(library.vod().applyVodPlan(VodIngestPlan{}, false, QStringLiteral("b")));
    EXPECT_EQ(library.vodDbRevision, revision);
    // Replacing "a" by nothing removes its three rows and leaves b's two, so the count goes from 5
    // to 2, "a" leaves the source ids and the revision moves.
    runTask(library.vod().applyVodPlan(VodIngestPlan{}, true, QStringLiteral("a")));
    EXPECT_EQ(rowsBySource(), QStringLiteral("b|2"));
    EXPECT_EQ(library.vod().sourceIds(), QSet<QString>{QStringLiteral("b")});
    EXPECT_EQ(library.vod().vodCacheCount(), 2);
    EXPECT_GT(library.vodDbRevision, revision);
}

// The held items are only a part of the source, so persisting them must add or update and not
// replace: a replace would cut the 50 rows down to the two in memory.
TEST_F(LibraryVodDb, PersistingTheHeldItemsKeepsTheRestOfTheirSourcesRows) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    runTask(storeFor().saveSources({source(QStringLiteral("a"))}));
    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(boot(library));
    runTask(library.vod().applyVodPlan(planOf(vodItems(QStringLiteral("a"), 50, QStringLiteral("a")), QStringLiteral("a")),
                                       true, QStringLiteral("a")));
    // A category load holds two of the source's titles, one of them changed.
    std::vector<MediaItem> held = vodItems(QStringLiteral("a"), 2, QStringLiteral("a"));
    // The changed title shows that the persist really wrote. Without it, 50 untouched rows would
    // pass the test as well.
    held[1].title = QStringLiteral("Renamed");
    library.vod().mergeIntoCache(held);
    runTask(library.vod().persistVodCache());
    EXPECT_EQ(rowsBySource(), QStringLiteral("a|50"));
    EXPECT_EQ(sqlite(QStringLiteral("SELECT title FROM vod_items WHERE id = 'a1';")), QStringLiteral("Renamed"));
    EXPECT_EQ(library.vod().vodCacheCount(), 50);
}

// The result splits an import: `rest` holds what doesn't belong in the VOD database, `count` the
// number of titles stored. A count of -1 means the database was left out altogether, which differs
// from 0, a replace that stored nothing.
TEST_F(LibraryVodDb, ImportedItemsGoToTheDatabaseOnlyWhenThereAreTitlesOrAReplace) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    runTask(storeFor().saveSources({source(QStringLiteral("a"))}));
    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(boot(library));
    std::vector<MediaItem> live = {item(QStringLiteral("ch1"), QStringLiteral("a"), MediaKind::live),
                                   item(QStringLiteral("ch2"), QStringLiteral("a"), MediaKind::live)};
    VodImportResult kept = runTask(library.vod().takeImportedVodToSqlite(live, false, QStringLiteral("a")));
    EXPECT_EQ(kept.count, -1);
    ASSERT_EQ(kept.rest.size(), 2u);
    EXPECT_EQ(kept.rest[0].id, QStringLiteral("ch1"));
    EXPECT_FALSE(library.vod().dbActive());

    std::vector<MediaItem> mixed = live;
    for (const MediaItem &m : vodItems(QStringLiteral("f"), 3, QStringLiteral("a")))
        mixed.push_back(m);
    // Two live channels and three titles go in: three are stored and the two channels come back in
    // `rest`.
    VodImportResult taken = runTask(library.vod().takeImportedVodToSqlite(mixed, true, QStringLiteral("a")));
    EXPECT_EQ(taken.count, 3);
    EXPECT_EQ(taken.rest.size(), 2u);
    EXPECT_EQ(rowsBySource(), QStringLiteral("a|3"));

    // Live channels only, but as a replace: the source now has no titles, so its three earlier
    // rows must go and the count is 0, not -1.
    VodImportResult emptied = runTask(library.vod().takeImportedVodToSqlite(live, true, QStringLiteral("a")));
    EXPECT_EQ(emptied.count, 0);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT COUNT(*) FROM vod_items;")), QStringLiteral("0"));
}

TEST_F(LibraryVodDb, TheSortTitleReindexWaits45SecondsAndThenForAnIdleMoment) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    runTask(storeFor().saveSources({source(QStringLiteral("a"))}));
    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(boot(library));
    runTask(library.vodDb().replaceSourceVod(vodItems(QStringLiteral("a"), 5, QStringLiteral("a")), QStringLiteral("a")));
    // Marks the stored sort titles as built by other logic, so that switching the database on
    // finds a reason to reindex. The value is back at '1' once the reindex has ended.
    sqlite(QStringLiteral("INSERT OR REPLACE INTO vod_meta (key, value) VALUES ('sort_title_logic', '0');"));
    // Active playback keeps the library from being idle. It must be set before the switch-on, from
    // which the delay runs.
    library.lifecycle().setPlaybackActive(true);
    runTask(library.vod().enableVodDb(QStringLiteral("vod-ingest")));
    const int revision = library.vodDbRevision;

    // The clock stops one millisecond short of the delay. The next step adds that millisecond and
    // two idle polls, so the reindex is then held back by playback alone.
    advance(LibraryVod::kSortTitleReindexDelayMs - 1);
    EXPECT_EQ(linesContaining(QStringLiteral("sort-title reindex begin")), 0);
    advance(1 + 2 * LibraryVod::kSortTitleIdlePollMs); // past the delay, still playing
    EXPECT_EQ(linesContaining(QStringLiteral("sort-title reindex begin")), 0);
    library.lifecycle().setPlaybackActive(false);
    // One poll interval is enough for the waiting task to notice that playback has stopped.
    advance(LibraryVod::kSortTitleIdlePollMs);
    ASSERT_TRUE(runUntil([&] { return linesContaining(QStringLiteral("sort-title reindex end")) == 1; }));
    EXPECT_EQ(linesContaining(QStringLiteral("sort-title reindex begin (deferred idle)")), 1);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT value FROM vod_meta WHERE key = 'sort_title_logic';")), QStringLiteral("1"));
    // The whole reindex counts as one change, however many rows it rewrites.
    EXPECT_EQ(library.vodDbRevision, revision + 1);
}

TEST_F(LibraryVodDb, ADemandCallOpensTheIdleGateOfADelayedHydrationAndBothFinishTogether) {
    runTask(storeFor().saveSources({source(QStringLiteral("a"))}));
    runTask(storeFor().saveVodCache(vodItems(QStringLiteral("a"), 4, QStringLiteral("a"))));
    LibraryProvider &library = makeLibrary();
    // Not booted, so no migration ran: hydration finds the JSON cache.
    library.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("a"))}));
    library.sources().setSourcesKnown(true);
    bool delayed = false;
    bool demand = false;
    start(library.vod().ensureVodDiskHydrated(8000), delayed);
    ASSERT_TRUE(runUntil([&] { return library.vod().state().hydrateIdleWaiting; }));
    EXPECT_EQ(linesContaining(QStringLiteral("disk hydrate idle-wait begin delayMs=8000")), 1);
    // Only 1000 of the 8000 ms pass, so the delayed call can't end by its own timer. When both
    // flags turn true below, the demand call must have opened the gate, which the log reports as
    // early=true.
    advance(1000);
    EXPECT_FALSE(delayed);
    start(library.vod().ensureVodDiskHydrated(), demand);
    ASSERT_TRUE(runUntil([&] { return delayed && demand; }));
    EXPECT_TRUE(library.vod().hydrated());
    EXPECT_TRUE(library.vod().dbActive()); // the demand call's probe moved the cache
    EXPECT_EQ(linesContaining(QStringLiteral("disk hydrate idle-wait end early=true")), 1);
    EXPECT_FALSE(library.vod().state().hydrateRun);
    EXPECT_FALSE(library.vod().state().hydrateIdleWaiting);
    // Hydration completes once: later calls return at once.
    bool again = false;
    start(library.vod().ensureVodDiskHydrated(), again);
    ASSERT_TRUE(runUntil([&] { return again; }));
    // The delayed call, the demand call and the late one led to a single scheduled run: the second
    // joined the first, and the third found the work done.
    EXPECT_EQ(linesContaining(QStringLiteral("disk hydrate scheduled")), 1);
}

TEST_F(LibraryVodDb, WithoutTheDatabaseTheJsonCacheIsMergedAndAMissingFileHydratesEmpty) {
    // The database cannot open, so the JSON store stays in use.
    ASSERT_TRUE(QDir().mkpath(dbPath()));
    runTask(storeFor().saveSources({source(QStringLiteral("a"))}));
    LibraryProvider &library = makeLibrary();
    // No cache file has been written yet. That still counts as a finished hydration with zero
    // items, not as a failure.
    runTask(library.vod().ensureVodDiskHydrated());
    EXPECT_TRUE(library.vod().hydrated());
    EXPECT_EQ(linesContaining(QStringLiteral("disk hydrate done items=0 (empty/missing)")), 1);

    libraries.clear();
    settle();
    runTask(storeFor().saveVodCache(vodItems(QStringLiteral("a"), 900, QStringLiteral("a"))));
    LibraryProvider &again = makeLibrary();
    // As this provider isn't booted either, its source list is set by hand before the 900 items
    // are read.
    again.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("a"))}));
    again.sources().setSourcesKnown(true);
    runTask(again.vod().ensureVodDiskHydrated());
    EXPECT_TRUE(again.vod().hydrated());
    EXPECT_FALSE(again.vod().dbActive());
    EXPECT_EQ(again.vod().state().cache.size(), 900);
    EXPECT_EQ(again.vod().vodCacheCount(), 900);
    EXPECT_EQ(linesContaining(QStringLiteral("disk hydrate done items=900")), 1);
    // The search text follows: built once, current for this revision.
    again.vod().scheduleVodSearchHayBuild();
    // currentSearchHay() gives null until a text for the current revision is ready, so the test
    // waits for it before using the pointer. The text is keyed by item id, one entry for each of
    // the 900 items.
    ASSERT_TRUE(runUntil([&] { return again.vod().currentSearchHay() != nullptr; }));
    EXPECT_EQ(again.vod().currentSearchHay()->size(), 900);
    EXPECT_TRUE(again.vod().currentSearchHay()->value(QStringLiteral("a12")).contains(QStringLiteral("a12")));
}

// The merge goes in steps and lets the event loop run between them, so a source can be removed
// halfway. The merge has to notice this and stop, or it would bring back items of a source that no
// longer exists.
TEST_F(LibraryVodDb, ASourceRemovedDuringTheMergeCancelsIt) {
    ASSERT_TRUE(QDir().mkpath(dbPath()));
    runTask(storeFor().saveSources({source(QStringLiteral("a")), source(QStringLiteral("b"))}));
    std::vector<MediaItem> cache = vodItems(QStringLiteral("a"), 3000, QStringLiteral("a"));
    for (const MediaItem &m : vodItems(QStringLiteral("b"), 3000, QStringLiteral("b")))
        cache.push_back(m);
    runTask(storeFor().saveVodCache(cache));
    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(boot(library));
    bool done = false;
    start(library.vod().ensureVodDiskHydrated(), done);
    // Reading and decoding the 6 000-title file runs first, on a worker: slow on a loaded machine.
    ASSERT_TRUE(runUntil([&] { return library.vod().state().cache.size() >= 400; }, std::chrono::seconds(60)));
    // Guards the test itself: had all 6000 items been merged by now, there would be no merge left
    // to cancel.
    ASSERT_LT(library.vod().state().cache.size(), 6000);
    start(library.sources().removeSource(QStringLiteral("b")), done);
    ASSERT_TRUE(runUntil([&] { return !library.vod().state().hydrateRun; }));
    EXPECT_EQ(linesContaining(QStringLiteral("disk hydrate cancelled epoch-mismatch during-merge")), 1);
    // A cancelled run does not count as hydration, so `hydrated` stays false although part of the
    // items is in memory.
    EXPECT_FALSE(library.vod().hydrated());
    EXPECT_FALSE(library.uiQuiet());
    // What was merged stays, without the removed source's items.
    EXPECT_GE(library.vod().state().cache.size(), 400);
    EXPECT_EQ(library.vod().cachedItemCount(QStringLiteral("b")), 0);
    // Equal numbers mean that every item left belongs to "a".
    EXPECT_EQ(library.vod().cachedItemCount(QStringLiteral("a")), library.vod().state().cache.size());
}

// ---- The cache map

QStringList vodIdsOf(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out.append(m.id);
    return out;
}

// Every item gets the source "a" unless the test changes it afterwards.
MediaItem cacheItem(const QString &id, MediaKind kind = MediaKind::vod) {
    MediaItem m(id, QStringLiteral("Title ") + id, QStringLiteral("http://x/") + id, kind, MediaOrigin::url);
    m.sourceId = QStringLiteral("a");
    return m;
}

// Passed to copyInto as its filter; items for which it returns false are left out of the copy.
bool notLive(const MediaItem &item) {
    return item.kind != MediaKind::live;
}

TEST(VodCacheMapTest, LentItemsAreCopiedUntilAChangeTakesThemBackWithoutCopyingTheList) {
    VodCacheMap map;
    // Every third item, starting with v0, is live: 200 of the 600. The filter therefore leaves
    // 400, from v1 to v599, as 599 is not divisible by 3.
    for (int i = 0; i < 600; ++i)
        map.insert(cacheItem(QStringLiteral("v%1").arg(i), i % 3 == 0 ? MediaKind::live : MediaKind::vod));
    std::shared_ptr<VodCacheLoan> loan = map.lend();
    EXPECT_EQ(loan->size(), 600);
    std::vector<MediaItem> copied;
    ASSERT_TRUE(loan->copyInto(copied, &notLive));
    ASSERT_EQ(copied.size(), 400u);
    EXPECT_EQ(copied.front().id, QStringLiteral("v1"));
    EXPECT_EQ(copied.back().id, QStringLiteral("v599"));
    // Given back once copied: the map's list is its own again.
    EXPECT_TRUE(map.items().isDetached());

    loan = map.lend();
    EXPECT_FALSE(map.items().isDetached());
    // The id v0 is already held, so this replaces the item and the size stays 600. It also ends
    // the loan: the later copyInto returns false and leaves the output empty.
    map.insert(cacheItem(QStringLiteral("v0"), MediaKind::series));
    EXPECT_TRUE(map.items().isDetached());
    EXPECT_EQ(map.find(QStringLiteral("v0"))->kind, MediaKind::series);
    std::vector<MediaItem> late;
    EXPECT_FALSE(loan->copyInto(late, nullptr));
    EXPECT_TRUE(late.empty());

    // A worker copying while the map changes either gets every lent item or
    // none, and the change never copies the list.
    for (int round = 0; round < 20; ++round) {
        loan = map.lend();
        std::vector<MediaItem> out;
        bool whole = false;
        // The copy and the insert race on purpose, and either may win. `out` and `whole` are read
        // only after join(), which makes the worker's writes visible here.
        std::thread worker([&] { whole = loan->copyInto(out, nullptr); });
        map.insert(cacheItem(QStringLiteral("r%1").arg(round)));
        worker.join();
        EXPECT_TRUE(map.items().isDetached());
        // Both outcomes are right, so the size is checked only for a completed copy. Each round
        // inserts one item after lending, so the loan of round 5 holds 605, without the item
        // inserted during that round.
        if (whole) {
            EXPECT_EQ(out.size(), size_t(600 + round));
        }
    }
    EXPECT_EQ(map.size(), 620);
}

TEST(VodCacheMapTest, ALoanTellsTheSourcesOfItsItemsUntilAChangeTakesItBack) {
    VodCacheMap map;
    MediaItem held = cacheItem(QStringLiteral("v1"));
    held.sourceId = QStringLiteral("s1");
    map.insert(held);
    map.insert(cacheItem(QStringLiteral("v2")));
    std::shared_ptr<VodCacheLoan> loan = map.lend();
    std::optional<QString> source;
    bool found = false;
    // The return value says whether the loan still stands, `found` whether the id is in it. An
    // unknown id such as v3 gives true with `found` false; after a change the call itself returns
    // false.
    ASSERT_TRUE(loan->sourceOf(QStringLiteral("v1"), source, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(source, QStringLiteral("s1"));
    ASSERT_TRUE(loan->sourceOf(QStringLiteral("v3"), source, found));
    EXPECT_FALSE(found);
    // The change takes the items and their index back without copying either.
    map.insert(cacheItem(QStringLiteral("v3")));
    EXPECT_TRUE(map.items().isDetached());
    EXPECT_FALSE(loan->sourceOf(QStringLiteral("v1"), source, found));
    EXPECT_EQ(map.find(QStringLiteral("v3"))->id, QStringLiteral("v3"));
}

TEST(VodCacheMapTest, RoomMadeElsewhereTakesTheHeldItemsInOrderWhenLarger) {
    VodCacheMap map;
    for (const char *id : {"a", "b", "c"})
        map.insert(cacheItem(QString::fromLatin1(id)));
    // Making room needs no map, so the costly allocation can happen away from the map's owner.
    // adoptRoom then moves the held items into it.
    QList<MediaItem> room = VodCacheMap::makeRoom(1000);
    EXPECT_GE(room.capacity(), 1000);
    ASSERT_TRUE(map.adoptRoom(std::move(room)));
    EXPECT_GE(map.items().capacity(), 1000);
    std::vector<MediaItem> held(map.items().cbegin(), map.items().cend());
    EXPECT_EQ(vodIdsOf(held), QStringList({"a", "b", "c"}));
    EXPECT_EQ(map.find(QStringLiteral("b"))->title, QStringLiteral("Title b"));
    // One new id and one known id after the move check that lookups still match the positions in
    // the new list: "d" is added, "a" is replaced in place, which gives 4 items and not 5.
    map.insert(cacheItem(QStringLiteral("d")));
    map.insert(cacheItem(QStringLiteral("a"), MediaKind::series));
    EXPECT_EQ(map.size(), 4);
    EXPECT_EQ(map.find(QStringLiteral("a"))->kind, MediaKind::series);
    // A smaller room, or one holding items, is refused and the map stays as it is.
    EXPECT_FALSE(map.adoptRoom(VodCacheMap::makeRoom(10)));
    // This room is large enough, so only the item in it can be the reason for the refusal.
    QList<MediaItem> used = VodCacheMap::makeRoom(5000);
    used.append(cacheItem(QStringLiteral("x")));
    EXPECT_FALSE(map.adoptRoom(std::move(used)));
    EXPECT_EQ(map.size(), 4);
    EXPECT_FALSE(map.contains(QStringLiteral("x")));
}

TEST(VodProgressThrottle, ReportsEvery750MsAndCountRefreshesEvery2000Ms) {
    // One call at a given time with its expected answers: `taken` for the report itself, `counts`
    // for a report that should also refresh the counts.
    struct Report {
        std::int64_t atMs;
        bool finalized;
        bool taken;
        bool counts;
    };
    // Both intervals run from the last accepted one, not from zero: 1400 is refused because 750
    // was taken, 1500 passes. Counts refresh at 0 and again at 2250; 3051 is only 801 ms later,
    // 4251 is 2001 ms later. The finalized report at 2300 is taken although just 50 ms have
    // passed.
    const std::vector<Report> reports = {
        {0, false, true, true},       {300, false, false, false},  {749, false, false, false},
        {750, false, true, false},    {1400, false, false, false}, {1500, false, true, false},
        {2250, false, true, true},    {2300, true, true, false},   {2400, false, false, false},
        {3051, false, true, false},   {4251, false, true, true},
    };
    VodProgressThrottle throttle;
    for (const Report &r : reports) {
        const bool taken = throttle.take(r.atMs, r.finalized);
        EXPECT_EQ(taken, r.taken) << r.atMs;
        // countDue is asked only for reports that were taken. Answering true starts its next 2000
        // ms, so the short-circuit keeps refused reports from touching that window.
        EXPECT_EQ(taken && throttle.countDue(r.atMs, r.finalized), r.counts) << r.atMs;
    }
}

} // namespace
