#include "library_fixture.h"

#include "providers/library/library_lifecycle.h"
#include "providers/library/vod/library_vod.h"

#include "services/database/vod_catalog_db.h"

#include <QDir>
#include <QFileInfo>

using namespace kivo;
using namespace kivo::test;

namespace {

class LibraryVodDb : public LibraryFixture {
protected:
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
    static std::vector<MediaItem> vodItems(const QString &prefix, int n, const QString &sourceId) {
        std::vector<MediaItem> out;
        for (const MediaItem &m : items(prefix, n, sourceId))
            out.push_back(m);
        return out;
    }
};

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
    EXPECT_EQ(linesContaining(QStringLiteral("migrating json cache")), 1);
}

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
    for (const QString &id : {QStringLiteral("on"), QStringLiteral("vodOff"), QStringLiteral("off"),
                              QStringLiteral("m3u"), QStringLiteral("unknown")})
        runTask(library.vodDb().replaceSourceVod(vodItems(id, 1, id), id));
    runTask(library.vod().enableVodDb(QStringLiteral("vod-ingest")));
    EXPECT_TRUE(library.vod().state().dbActive);
    EXPECT_EQ(library.vod().state().sourceIds, (QSet<QString>{QStringLiteral("on"), QStringLiteral("m3u")}));
    EXPECT_EQ(library.vod().state().cacheCount, 5);

    // Once in use, a second switch-on does nothing.
    const int revision = library.vodDbRevision;
    runTask(library.vod().enableVodDb(QStringLiteral("again")));
    EXPECT_EQ(library.vodDbRevision, revision);
    EXPECT_EQ(linesContaining(QStringLiteral("db enabled reason=")), 1);
}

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

} // namespace
