// The sources part built over fakes of the interfaces it owns: the shell gate,
// the live and on-demand rows, the guide hooks and a removal listener. It
// reaches the live, on-demand and guide sides only through them.
#include "library_fixture.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_guide_hooks.h"
#include "providers/library/sources/source_live_rows.h"
#include "providers/library/sources/source_removal.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_sync_options.h"
#include "providers/library/sources/source_vod_rows.h"

#include "services/ingest/m3u_playlist_io.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/iptv/live_ingest_plan.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

class FakeShellGate final : public SourceShellGate {
public:
    bool homeRevealSettled() const override { return true; }
    QCoro::Task<> waitUntilHomeRevealSettled() override { co_return; }
    int idleGeneration() const override { return 0; }
    QCoro::Task<bool> yieldSoftSyncToShell(bool, int, QString) override { co_return true; }
    QCoro::Task<> yieldToBrowse(QString) override { co_return; }
    bool allowIdleBackgroundWork() const override { return true; }
    const LibraryShellState &shell() const override { return m_shell; }
    void setDesktopShellActive(bool active) override { m_shell.desktopShellActive = active; }
    int dropOpportunisticIdle(const QString &) override { return 0; }
    const QSet<QString> &opportunisticJobLabels() const override { return m_labels; }
    void resumePostHydrateIndexesIfNeeded() override {}
    void logSourcesFeatureSummary(const QString &reason) override { summaries << reason; }

    QStringList summaries;

private:
    LibraryShellState m_shell;
    QSet<QString> m_labels;
};

// Each call as one line: its name, the source and what it carried.
class FakeLiveRows final : public SourceLiveRows {
public:
    QCoro::Task<> replaceSourceLiveRows(std::vector<MediaItem> items, QString sourceId) override {
        calls << QStringLiteral("replace %1 %2").arg(sourceId).arg(items.size());
        co_return;
    }
    QCoro::Task<> replaceSourceLiveRowsFromPlan(LiveIngestPlan plan, QString sourceId) override {
        calls << QStringLiteral("replace-plan %1 %2").arg(sourceId).arg(plan.liveCount());
        co_return;
    }
    QCoro::Task<bool> shouldRefreshSourceLive(IptvSource, std::int64_t) override { co_return true; }
    QCoro::Task<> prefetchSourceLiveCategories(IptvSource) override { co_return; }
    QCoro::Task<> rebuildLiveIndexAfterSync() override {
        calls << QStringLiteral("rebuild-index");
        co_return;
    }
    void keepSourceLiveDump(const QString &) override {}
    void renewSourceLiveDump(const QString &) override {}
    QCoro::Task<> reloadPinnedChannels() override { co_return; }
    void forgetSource(const QString &sourceId) override { calls << QStringLiteral("forget ") + sourceId; }
    void dropSourceListCaches() override { calls << QStringLiteral("drop-caches"); }
    QCoro::Task<> refreshLiveSourceIds() override { co_return; }

    QStringList calls;
};

class FakeVodRows final : public SourceVodRows {
public:
    bool vodHydrated() const override { return true; }
    bool sourceHasVodRows(const QString &sourceId) const override { return withRows.contains(sourceId); }
    qint64 cachedSourceVodCount(const QString &) const override { return 0; }
    QCoro::Task<> applySourceVodPlan(QString sourceId, VodIngestPlan plan) override {
        calls << QStringLiteral("apply %1 %2").arg(sourceId).arg(plan.vodCount());
        co_return;
    }
    QCoro::Task<std::optional<VodRowSink>> beginStreamedSourceVod(QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<> applyStreamedSourceVod(QString, VodIngestPlan, QString, qint64) override { co_return; }
    QCoro::Task<> abortStreamedSourceVod(QString) override { co_return; }
    QCoro::Task<> removeSourceVodRows(QString sourceId) override {
        calls << QStringLiteral("remove ") + sourceId;
        co_return;
    }
    void dropVodCategoryItems() override {}
    QStringList forgetSourceVod(const QString &sourceId) override {
        calls << QStringLiteral("forget ") + sourceId;
        return {QStringLiteral("cached-") + sourceId};
    }
    QCoro::Task<> pruneVodToKnownSources(QSet<QString>) override { co_return; }
    QCoro::Task<> migrateVodJsonToDb() override { co_return; }
    QCoro::Task<> refreshVodSourceIds() override { co_return; }
    QCoro::Task<> prefetchSourceOnDemand(IptvSource) override { co_return; }
    void startIdleVodWarm(QString) override {}
    bool idleVodWarmNeeded() const override { return false; }
    bool vodDbInUse() const override { return false; }
    QCoro::Task<> switchToVodDb(QString) override { co_return; }
    QCoro::Task<VodImportResult> takeImportedSourceVod(std::vector<MediaItem> items, bool, QString) override {
        co_return VodImportResult{-1, std::move(items)};
    }

    QSet<QString> withRows;
    QStringList calls;
};

class FakeGuideHooks final : public SourceGuideHooks {
public:
    bool sourceContributesMergedXmltv(const IptvSource &) const override { return false; }
    QStringList collectMergedEpgUrls(const EpgReloadScope &) const override { return {}; }
    QSet<QString> epgWarmFeedUrls() const override { return {}; }
    bool epgHasAppliedPrograms() const override { return false; }
    void scheduleEpgReloadForSource(const QString &sourceId, const QString &) override {
        calls << QStringLiteral("schedule ") + sourceId;
    }
    QCoro::Task<> reloadMergedXmltvEpg(QString reason, EpgReloadScope scope) override {
        QStringList ids =
            scope ? QStringList(scope->begin(), scope->end()) : QStringList{QStringLiteral("*")};
        ids.sort();
        calls << QStringLiteral("reload %1 %2").arg(reason, ids.join(u','));
        co_return;
    }
    void deferEpgReloadUntilAfterVod(const QString &, const QString &) override {}
    void flushPendingEpgAfterVod(const QString &) override {}
    QCoro::Task<std::optional<QString>> resolveXtreamEpgUrl(IptvSource,
                                                            std::optional<QString> fallback) override {
        co_return fallback;
    }

    QStringList calls;
};

class RemovalRecorder final : public SourceRemovalListener {
public:
    SourceRemovalWrites dropRemovedSource(const SourceRemoval &removal) override {
        QStringList ids(removal.itemIds.begin(), removal.itemIds.end());
        ids.sort();
        heard << removal.sourceId + u'=' + ids.join(u',');
        return {};
    }
    QStringList heard;
};

class LibrarySourcesAlone : public LibraryFixture {
protected:
    // The sources part under test, over the fakes and a disposal flag of
    // its own; the holder only lends the context every part shares (store,
    // databases, clock, clients).
    LibrarySources &sourcesWith(std::vector<IptvSource> list) {
        LibraryProvider &lib = makeLibrary();
        LibrarySourcesContext context{lib.clock(),   lib.store(),           lib.liveDb(),
                                      lib.network(), lib.backgroundQueue(), DisposalToken(disposed)};
        m_sources = std::make_unique<LibrarySources>(lib, context, shell, live, vod);
        m_sources->setGuideHooks(guide);
        m_sources->addRemovalListener(removals);
        m_sources->setList(makeSharedList<IptvSource>(std::move(list)));
        m_sources->setSourcesKnown(true);
        return *m_sources;
    }
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    void TearDown() override {
        disposed = true;
        if (m_sources)
            m_sources->disposeSyncStatus();
        m_sources.reset();
        LibraryFixture::TearDown();
    }

    FakeShellGate shell;
    FakeLiveRows live;
    FakeVodRows vod;
    FakeGuideHooks guide;
    RemovalRecorder removals;
    bool disposed = false;
    std::unique_ptr<LibrarySources> m_sources;
};

} // namespace

TEST_F(LibrarySourcesAlone, APlaylistSyncWritesItsChannelsAndFilmsIntoTheRowsItWasGiven) {
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 0; i < 3; ++i)
        playlist += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(i) + "\" group-title=\"News\",Channel " +
                    QByteArray::number(i) + "\nhttp://streams.example/live/" + QByteArray::number(i) +
                    ".ts\n";
    for (int i = 0; i < 2; ++i)
        playlist += "#EXTINF:-1 group-title=\"Movies\",Film " + QByteArray::number(i) +
                    " (2001)\nhttp://streams.example/movie/" + QByteArray::number(i) + ".mp4\n";
    IptvSource a = source(QStringLiteral("a"));
    a.type = IptvSourceType::m3u;
    a.playlistUrl = writeFile(QStringLiteral("a.m3u"), playlist);
    LibrarySources &sources = sourcesWith({a});

    SourceSyncOptions manual;
    manual.reason = QStringLiteral("manual");
    manual.rethrowErrors = true;
    runTask(sources.syncSource(QStringLiteral("a"), manual));

    EXPECT_TRUE(live.calls.contains(QStringLiteral("replace-plan a 3")))
        << live.calls.join(u';').toStdString();
    EXPECT_EQ(vod.calls, QStringList{QStringLiteral("apply a 2")});
    EXPECT_EQ(sources.sourceById(QStringLiteral("a"))->channelCount, 3);
}

TEST_F(LibrarySourcesAlone, ARemovalReachesTheOtherSidesOnlyThroughItsInterfaces) {
    LibrarySources &sources = sourcesWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    LibraryProvider &lib = *libraries.back();
    lib.catalog = makeSharedList(
        std::vector<MediaItem>{item("a1", QStringLiteral("a")), item("b1", QStringLiteral("b"))});

    runTask(sources.removeSource(QStringLiteral("b")));

    ASSERT_EQ(sources.list()->size(), 1u);
    EXPECT_EQ(sources.list()->front().id, u"a");
    EXPECT_EQ(vod.calls, (QStringList{QStringLiteral("forget b"), QStringLiteral("remove b")}));
    EXPECT_EQ(removals.heard, QStringList{QStringLiteral("b=b1,cached-b")});
    EXPECT_TRUE(live.calls.isEmpty()) << live.calls.join(u';').toStdString(); // its listener drops its caches
    EXPECT_EQ(guide.calls, QStringList{QStringLiteral("reload source-remove b")});
    EXPECT_EQ(shell.summaries, QStringList{QStringLiteral("remove")});
}
