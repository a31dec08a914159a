/*
 * Drives the start of the library through its phases and checks what each one leaves in memory, in
 * the store and in the log. Tests store a profile first, build the library and run bootstrap(),
 * which covers the critical path only; advance() then moves time to the deferred phases, the home
 * reveal and the work after it. Exact delays are tested from both sides, one millisecond early and
 * on time. Where a phase also waits for storage, runUntil() polls for its end. Further tests cover
 * deletion marks, the follow-ups after hydration, the feature summary and the sync trigger file.
 */
#include "library_fixture.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/vod/library_vod.h"

#include "services/download/download_manager.h"
#include "services/library/agent_sync_trigger.h"
#include "sync_worker/sync_scheduler_state.h"

#include <QDir>
#include <QFile>
#include <functional>

using namespace kivo;
using namespace kivo::test;

namespace {

// The seed functions write through a store of their own, so they have to run before the bootstrap
// that is to read the rows.
class LibraryBoot : public LibraryFixture {
protected:
    // A profile with one source, a catalogue holding an item of a removed
    // source, a snapshot, a demo sample and a finished download.
    void seed() {
        LibraryStore store = storeFor();
        runTask(store.saveSources({source(QStringLiteral("s1"))}));
        // Only "b" names a source that no longer exists. "c" names none at all and must survive
        // the pruning.
        runTask(store.saveCatalog(
            {item(QStringLiteral("a"), QStringLiteral("s1"), MediaKind::vod, MediaOrigin::iptvM3u),
             item(QStringLiteral("b"), QStringLiteral("gone"), MediaKind::vod, MediaOrigin::iptvM3u),
             item(QStringLiteral("c"), std::nullopt, MediaKind::vod, MediaOrigin::iptvM3u)}));
        HomeShelfSnapshot snapshot;
        // The same split for the snapshot: "m1" stays and "m2" goes.
        snapshot.movies = HomeShelfSnapshot::makeShelf({item(QStringLiteral("m1"), QStringLiteral("s1")),
                                                        item(QStringLiteral("m2"), QStringLiteral("gone"))});
        runTask(store.saveHomeShelfSnapshot(snapshot));
        MediaItem local = item(QStringLiteral("x"), std::nullopt, MediaKind::local, MediaOrigin::localFile);
        // The two demo ids differ in case, because only the lower-case one is dropped as a sample.
        runTask(
            store.saveLocalMedia({item(QStringLiteral("demo-1")), item(QStringLiteral("DEMO-2")), local}));
        MediaItem done =
            item(QStringLiteral("dl-7"), QStringLiteral("s1"), MediaKind::local, MediaOrigin::download);
        // Stored twice on purpose: the rows read count as two, but they must become one task.
        runTask(store.saveDownloads({done, done}));
    }
    // Moving the clock only starts the deferred phases; their storage work has to be waited for.
    bool deferredDone(LibraryProvider &library) {
        return runUntil([&] { return library.lifecycle().deferredBootstrapDone(); });
    }
    // Keeps the order of the list, so comparisons check the order of rows as well.
    static QStringList ids(const SharedList<MediaItem> &list) {
        QStringList out;
        for (const MediaItem &m : *list)
            out << m.id;
        return out;
    }
    static QStringList ids(const std::vector<MediaItem> &list) {
        return ids(makeSharedList<MediaItem>(list));
    }
    static MediaItem at(const QString &id, MediaOrigin origin, const QString &url) {
        MediaItem m = item(id, std::nullopt, MediaKind::local, origin);
        m.playUrl = url;
        return m;
    }
    // History and local media holding rows that the deletion marks of an id
    // and of a file's address cover, next to rows they must leave alone.
    void seedDeletedRows() {
        const QString film = QStringLiteral("http://nas.invalid/film.mkv");
        LibraryStore store = storeFor();
        // The marks cover "f2" by its address, once the blanks around it are trimmed, and "gone"
        // by its id. "dl-3" has another address, and the empty address of "blank" matches no mark.
        runTask(store.saveHistory({
            at(QStringLiteral("f2"), MediaOrigin::localFile,
               QStringLiteral("  ") + film + QStringLiteral(" ")),
            at(QStringLiteral("x1"), MediaOrigin::iptvXtream, film), // matched by id only
            at(QStringLiteral("gone"), MediaOrigin::plex, QStringLiteral("http://plex.invalid/1")),
            at(QStringLiteral("dl-3"), MediaOrigin::download, QStringLiteral("/data/other.mkv")),
            at(QStringLiteral("blank"), MediaOrigin::url, QString()),
        }));
        // "u1" has the marked address and goes; "t1" stays.
        runTask(store.saveLocalMedia({
            at(QStringLiteral("u1"), MediaOrigin::url, film),
            at(QStringLiteral("t1"), MediaOrigin::torrent, QStringLiteral("magnet:?xt=other")),
        }));
    }
    // A mark is keyed either by an item id or by "url:" and the address of a file. Though stored
    // as history deletions, they apply to local media too.
    void markDeleted() {
        const DateTime t = DateTime::nowUtc(clock);
        runTask(storeFor().saveHistoryDeleted(
            {{QStringLiteral("gone"), t}, {QStringLiteral("url:http://nas.invalid/film.mkv"), t}}));
    }
    // The lists in memory must be right at once, while the stored ones are polled, since their
    // writes may end later.
    void expectDeletedRowsPurged(LibraryProvider &library) {
        const QStringList history{"x1", "dl-3", "blank"};
        const QStringList local{"t1"};
        EXPECT_EQ(ids(library.historyList), history);
        EXPECT_EQ(ids(library.localMedia), local);
        EXPECT_TRUE(runUntil([&] {
            return ids(runTask(storeFor().loadHistory())) == history &&
                   ids(runTask(storeFor().loadLocalMedia())) == local;
        }));
    }
};

TEST_F(LibraryBoot, ASeededProfileBootsInItsPhases) {
    seed();
    LibraryProvider &library = makeLibrary();
    bool snapshotAtFirstPaint = false;
    bool loadingAtFirstPaint = false;
    int notifications = 0;
    // Connected before bootstrap(), because the first notification comes while it runs. Only that
    // one is looked at: the snapshot must already be held while the library still counts as
    // loading.
    QObject::connect(&library, &LibraryProvider::changed, [&] {
        if (notifications++ == 0) {
            snapshotAtFirstPaint = library.home().heldHomeShelfSnapshot() != nullptr;
            loadingAtFirstPaint = library.isLoading;
        }
    });
    runTask(library.lifecycle().bootstrap());
    EXPECT_TRUE(snapshotAtFirstPaint);
    EXPECT_TRUE(loadingAtFirstPaint);
    EXPECT_FALSE(library.isLoading);
    EXPECT_FALSE(library.error);
    EXPECT_EQ(linesContaining(QStringLiteral("storage read in ")), 1);
    // Counts the rows as read, so the doubled download shows as 2 here and as one task below.
    EXPECT_EQ(linesContaining(QStringLiteral("sources=1 history=0 watchlist=0 downloads=2")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("critical path done in")), 1);
    EXPECT_TRUE(library.sources().sourcesKnown());
    // The finished download has joined the local media, ahead of the stored rows. The sample
    // "demo-1" is still there, as it is removed in the deferred phases.
    EXPECT_EQ(ids(library.localMedia), (QStringList{"dl-7", "demo-1", "DEMO-2", "x"}));
    EXPECT_EQ(library.downloads().manager().tasks().size(), 1u);
    // Pruned to the known sources.
    ASSERT_TRUE(library.home().homeShelfSnapshot());
    EXPECT_EQ(library.home().homeShelfSnapshot()->movies->size(), 1);

    // The deferred phases start after a 48 ms pause.
    advance(47);
    // 47 ms have passed, one short of the pause.
    EXPECT_FALSE(library.lifecycle().deferredBootstrapDone());
    advance(1);
    ASSERT_TRUE(deferredDone(library));
    EXPECT_FALSE(library.error);
    EXPECT_EQ(ids(library.catalog), (QStringList{"a", "c"}));
    // The pruned catalogue was also written back, so "b" can't return at the next start.
    EXPECT_EQ(runTask(storeFor().loadCatalog({}, true)).size(), 2u);
    EXPECT_EQ(ids(library.localMedia), (QStringList{"dl-7", "DEMO-2", "x"}));
    EXPECT_EQ(runTask(storeFor().loadLocalMedia()).size(), 3u);
    // Nothing in the seed sets this: a profile that has sources counts as through the onboarding,
    // and the result is stored. The empty profile of the next test stays at false.
    EXPECT_TRUE(library.lifecycle().onboardingCompleted());
    EXPECT_TRUE(runTask(storeFor().loadOnboardingCompleted()));
    EXPECT_EQ(linesContaining(QStringLiteral("phase=catalog in")), 1);
    EXPECT_TRUE(library.lifecycle().postRevealWorkArmed());

    // The reveal settles once; the post-reveal work starts 700 ms later.
    Spy started(&library, &LibraryProvider::postRevealWorkStarted);
    library.lifecycle().markHomeRevealSettled(QStringLiteral("reveal"));
    // The second call changes nothing: there is one log line, and the work below starts with the
    // first reason.
    library.lifecycle().markHomeRevealSettled(QStringLiteral("empty"));
    EXPECT_EQ(linesContaining(QStringLiteral("home reveal settled")), 1);
    advance(699);
    EXPECT_EQ(started.count(), 0);
    advance(1);
    ASSERT_TRUE(runUntil([&] { return started.count() == 1; }));
    EXPECT_EQ(started.at(0).at(0).toString(), QStringLiteral("reveal"));
    // Long enough for the 14 s reveal timeout to pass as well, which must not start the work
    // again.
    advance(20000);
    EXPECT_EQ(started.count(), 1);
}

TEST_F(LibraryBoot, AnEmptyProfileBootsWithDefaultsAndTheRevealTimesOut) {
    LibraryProvider &library = makeLibrary();
    runTask(library.lifecycle().bootstrap());
    EXPECT_EQ(linesContaining(QStringLiteral("sources=0 history=0 watchlist=0 downloads=0")), 1);
    // The suffix appears only when a load took 100 ms or more.
    EXPECT_EQ(linesContaining(QStringLiteral(" slowest=")), 0);
    advance(48);
    ASSERT_TRUE(deferredDone(library));
    EXPECT_FALSE(library.lifecycle().onboardingCompleted()); // had no sources
    Spy started(&library, &LibraryProvider::postRevealWorkStarted);
    // Nothing marks the reveal as settled here, so the timeout of 14 s does it, and the usual 700
    // ms follow.
    advance(14000);
    EXPECT_TRUE(library.lifecycle().homeRevealSettled());
    advance(700);
    ASSERT_TRUE(runUntil([&] { return started.count() == 1; }));
    EXPECT_EQ(started.at(0).at(0).toString(), QStringLiteral("timeout"));
}

TEST_F(LibraryBoot, AnUnreadableSecureEntryKeepsItsDefaultAndBootGoesOn) {
    // Text that can't be parsed as JSON stands in for a damaged entry. It costs one log line,
    // while the sources and the rest of the start are unaffected.
    runTask(
        secure.write(storeFor().secureKey(LibraryStore::kSimklCredentialsName), QStringLiteral("not json")));
    runTask(storeFor().saveSources({source(QStringLiteral("s1"))}));
    LibraryProvider &library = makeLibrary();
    runTask(library.lifecycle().bootstrap());
    EXPECT_FALSE(library.error);
    EXPECT_FALSE(library.isLoading);
    EXPECT_EQ(library.sources().list()->size(), 1u);
    EXPECT_EQ(linesContaining(QStringLiteral("load simkl unreadable")), 1);
}

TEST_F(LibraryBoot, RowsDeletedByIdOrByTheirFilesAddressArePurgedAndStored) {
    seedDeletedRows();
    markDeleted();
    LibraryProvider &library = makeLibrary();
    runTask(library.lifecycle().bootstrap());
    EXPECT_FALSE(library.error);
    expectDeletedRowsPurged(library);
}

TEST_F(LibraryBoot, DeletionMarksBroughtByAProfileSyncPurgeTheRowsTheyCover) {
    seedDeletedRows();
    LibraryProvider &library = makeLibrary();
    runTask(library.lifecycle().bootstrap());
    // All five rows are loaded first, so the purge below is the work of the reload and not of the
    // start.
    ASSERT_EQ(library.historyList->size(), 5u);
    markDeleted();
    // Only history is named as changed, yet the local media covered by the marks must go as well.
    runTask(library.lifecycle().reloadAfterSync({QStringLiteral("history")}));
    expectDeletedRowsPurged(library);
}

TEST_F(LibraryBoot, PostHydrateFollowUpsSettleThenBuildTheIndexesWhenTheShellIsIdle) {
    LibraryProvider &library = makeLibrary();
    Spy settled(&library, &LibraryProvider::postHydrateSettled);
    Spy indexes(&library, &LibraryProvider::postHydrateIndexesRequested);
    library.lifecycle().schedulePostHydrateFollowups();
    advance(3000);
    library.lifecycle().schedulePostHydrateFollowups(); // starts over
    // The second call restarted the 4 s wait at 3000 ms, so the settle is due at 7000. This is
    // 6999; with the first wait still running it would have come at 4000.
    advance(3999);
    EXPECT_EQ(settled.count(), 0);
    advance(1);
    EXPECT_EQ(settled.count(), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("post-hydrate settle -> hay + tracker relinks")), 1);
    // The indexes follow 2 s after the settle, again checked one millisecond early.
    advance(1999);
    EXPECT_EQ(indexes.count(), 0);
    advance(1);
    ASSERT_EQ(indexes.count(), 1);
    EXPECT_FALSE(indexes.at(0).at(0).toBool()); // VOD database not in use
    EXPECT_FALSE(library.state().postHydrateIndexesPending);
    advance(10000);
    EXPECT_EQ(settled.count(), 1);
    EXPECT_EQ(indexes.count(), 1);
}

TEST_F(LibraryBoot, PostHydrateIndexesOwedWhileBusyRunOnceNothingHoldsThemBack) {
    FixedSyncSchedulerState scheduler;
    LibraryProviderOptions o = options();
    // The library gets a pointer, so changing runningKey further down is seen by it at once.
    o.syncScheduler = &scheduler;
    LibraryProvider &library = makeLibraryWith(o);
    LibraryState &st = library.state();
    Spy indexes(&library, &LibraryProvider::postHydrateIndexesRequested);
    library.playbackActive = true;
    library.lifecycle().schedulePostHydrateFollowups();
    // 4 s to the settle and 2 s more make the indexes due, but playback holds them back. They are
    // noted as pending instead of being dropped.
    advance(6000);
    EXPECT_EQ(indexes.count(), 0);
    EXPECT_TRUE(st.postHydrateIndexesPending);
    EXPECT_EQ(linesContaining(QStringLiteral("post-hydrate indexes deferred allowIdle=false abort=false")),
              1);

    library.playbackActive = false;
    library.vod().state().hydrated = true;
    // Left set by hand, to show that the run which finally happens clears it.
    st.vodGroupIndexAbort = true;
    // Each of these holds the indexes back in turn.
    const std::vector<std::pair<const char *, std::function<void(bool)>>> holds = {
        {"manual sync focus",
         [&](bool on) {
             // Both casts to void are needed, since the branches of a conditional must agree in
             // type and insert() returns a value.
             on ? void(library.sources().status().state().manualSyncFocusHolds.insert("s1"))
                : library.sources().status().state().manualSyncFocusHolds.clear();
         }},
        {"sync job",
         [&](bool on) { scheduler.runningKey = on ? std::optional<QString>("xtreamVod:s1") : std::nullopt; }},
        {"thaw", [&](bool on) { library.lifecycle().shell().shellThawing = on; }},
        {"guide load",
         [&](bool on) {
             on ? void(library.epgLoadingSourceIds.insert("s1")) : library.epgLoadingSourceIds.clear();
         }},
    };
    // One hold is active at a time, so each must be enough by itself. A refused resume has to keep
    // the pending flag, or the indexes would never be built.
    for (const auto &[what, hold] : holds) {
        hold(true);
        library.lifecycle().resumePostHydrateIndexesIfNeeded();
        EXPECT_EQ(indexes.count(), 0) << what;
        EXPECT_TRUE(st.postHydrateIndexesPending) << what;
        hold(false);
    }
    // Of the four holds, only the guide load leaves this line.
    EXPECT_EQ(linesContaining(QStringLiteral("post-hydrate indexes wait for guide")), 1);

    library.lifecycle().endShellThaw(); // a thaw that ends resumes them
    ASSERT_EQ(indexes.count(), 1);
    EXPECT_FALSE(st.postHydrateIndexesPending);
    EXPECT_FALSE(st.vodGroupIndexAbort);
    // Nothing is pending any more, so a further resume asks for nothing.
    library.lifecycle().resumePostHydrateIndexesIfNeeded();
    EXPECT_EQ(indexes.count(), 1);
}

TEST_F(LibraryBoot, DisposeStopsPendingPostHydrateFollowUps) {
    LibraryProvider &library = makeLibrary();
    Spy settled(&library, &LibraryProvider::postHydrateSettled);
    library.lifecycle().schedulePostHydrateFollowups();
    library.dispose();
    // Well past the 4 s at which the settle would have come.
    advance(10000);
    EXPECT_EQ(settled.count(), 0);
}

// The limit includes 100 ms itself, so 99 gives no suffix. With "b" and "c" both at 250, the
// earlier entry is named.
TEST_F(LibraryBoot, SlowestLoadIsNamedFromOneHundredMilliseconds) {
    using T = std::vector<std::pair<QString, qint64>>;
    EXPECT_EQ(LibraryLifecycle::slowestLoadSuffix(T{}), QString());
    EXPECT_EQ(LibraryLifecycle::slowestLoadSuffix(T{{"a", 99}, {"b", 12}}), QString());
    EXPECT_EQ(LibraryLifecycle::slowestLoadSuffix(T{{"a", 100}, {"b", 12}}),
              QStringLiteral(" slowest=a:100ms"));
    EXPECT_EQ(LibraryLifecycle::slowestLoadSuffix(T{{"a", 5}, {"b", 250}, {"c", 250}}),
              QStringLiteral(" slowest=b:250ms"));
}

TEST_F(LibraryBoot, WaitersAreReleasedByTheSettleOrTheirOwnTimeout) {
    LibraryProvider &library = makeLibrary();
    int resumed = 0;
    // Library and counter are passed as arguments, because a coroutine keeps its parameters in its
    // own frame, while captures stay in the lambda object.
    auto wait = [](LibraryProvider &l, int &n) -> QCoro::Task<> {
        co_await l.lifecycle().waitUntilHomeRevealSettled();
        ++n;
    };
    auto first = wait(library, resumed);
    advance(5000);
    auto second = wait(library, resumed);
    // 5000 and 8999 make 13999 ms for the first waiter, but the second has waited only 8999.
    advance(8999);
    EXPECT_EQ(resumed, 0);
    advance(1); // the first waiter's 14 s
    // The timeout of the first waiter settles the reveal for everyone, so the second resumes after
    // 9 s instead of 14, and only one settle is logged.
    ASSERT_TRUE(runUntil([&] { return resumed == 2; }));
    EXPECT_EQ(linesContaining(QStringLiteral("home reveal settled reason=timeout")), 1);
    runTask(std::move(first));
    runTask(std::move(second));
}

TEST_F(LibraryBoot, TheFeatureSummaryIsJournalledAtEveryBootstrapAndOtherwiseWhenItChanged) {
    runTask(storeFor().saveSources({source(QStringLiteral("s1"))}));
    LibraryProvider &library = makeLibrary();
    runTask(library.lifecycle().bootstrap());
    advance(LibraryLifecycle::kDeferredPauseMs);
    ASSERT_TRUE(deferredDone(library));
    const QString first =
        QStringLiteral("I/sources: summary reason=bootstrap n=1 on=1 off=0 kinds=m3u:1 epgOn=1 "
                       "xtreamVodOff=0 channels=0 vod=0 syncAge=never:1 proxy=off trackers=- "
                       "parentalPin=unknown");
    EXPECT_EQ(linesContaining(first), 1);

    // Nothing has changed since the summary of the start, so a reason other than "bootstrap" logs
    // nothing.
    library.lifecycle().logSourcesFeatureSummary(QStringLiteral("enable"));
    EXPECT_EQ(linesContaining(QStringLiteral("summary reason=enable")), 0);
    // The added source is switched off, which gives n=2 on=1 off=1.
    library.sources().setList(
        makeSharedList<IptvSource>({source(QStringLiteral("s1")), source(QStringLiteral("s2"), false)}));
    // A key that isn't blank makes "tmdb" appear among the trackers.
    library.state().tmdbCredentials.apiKey = QStringLiteral(" key ");
    library.lifecycle().logSourcesFeatureSummary(QStringLiteral("enable"));
    EXPECT_EQ(linesContaining(QStringLiteral("summary reason=enable n=2 on=1 off=1")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("trackers=tmdb parentalPin=unknown")), 1);
    // The state equals the one just logged; another reason alone isn't a change.
    library.lifecycle().logSourcesFeatureSummary(QStringLiteral("remove"));
    EXPECT_EQ(linesContaining(QStringLiteral("summary reason=remove")), 0);
    // This reason is logged even without a change, so the count rises to 2.
    library.lifecycle().logSourcesFeatureSummary(QStringLiteral("bootstrap"));
    EXPECT_EQ(linesContaining(QStringLiteral("summary reason=bootstrap")), 2);
}

TEST_F(LibraryBoot, TheAgentTriggerWatchesFromTheDeferredPhasesUntilDispose) {
    if (!LibraryLifecycle::agentSyncTriggerBuiltIn())
        GTEST_SKIP() << "the sync trigger file is built into development builds only";
    runTask(storeFor().saveSources({source(QStringLiteral("s1"))}));
    LibraryProvider &library = makeLibrary();
    runTask(library.lifecycle().bootstrap());
    // The critical path must not start the trigger; it belongs to the deferred phases.
    EXPECT_FALSE(library.lifecycle().agentSyncTrigger());
    advance(LibraryLifecycle::kDeferredPauseMs);
    ASSERT_TRUE(deferredDone(library));
    ASSERT_TRUE(library.lifecycle().agentSyncTrigger());
    EXPECT_TRUE(library.lifecycle().agentSyncTrigger()->watching());

    const QString path = runTask(AgentSyncTrigger::triggerFilePath());
    // Opening a file for writing doesn't create its folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // Writes the id of the source to sync. The file is closed at the end of each call, so its
    // content is complete before the clock reaches the next poll.
    auto drop = [&path] {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("s1");
    };
    // The library syncs through its hook; without one a triggered sync fails.
    ASSERT_TRUE(bool(library.sources().syncSourceHook));
    library.sources().syncSourceHook = nullptr;
    drop();
    advance(AgentSyncTrigger::kPollMs);
    ASSERT_TRUE(runUntil([&] {
        return linesContaining(QStringLiteral("sync trigger failed: Source sync is not available")) == 1;
    }));

    std::vector<std::pair<QString, SourceSyncOptions>> calls;
    // Replaces the real sync and records the calls. The arguments are taken by value, as a
    // coroutine may outlive those of its caller.
    library.sources().syncSourceHook = [&calls](QString id, SourceSyncOptions options) -> QCoro::Task<> {
        calls.emplace_back(id, options);
        co_return;
    };
    drop();
    advance(AgentSyncTrigger::kPollMs);
    ASSERT_TRUE(
        runUntil([&] { return linesContaining(QStringLiteral("sync trigger finished source=s1")) == 1; }));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, QStringLiteral("s1"));
    // A sync started by the file refreshes VOD, runs without blocking the interface and keeps
    // errors to itself.
    EXPECT_TRUE(calls[0].second.refreshVod);
    EXPECT_FALSE(calls[0].second.blockUi);
    EXPECT_FALSE(calls[0].second.rethrowErrors);
    EXPECT_EQ(calls[0].second.reason, QStringLiteral("manual"));

    library.dispose();
    EXPECT_FALSE(library.lifecycle().agentSyncTrigger());
    drop();
    advance(2 * AgentSyncTrigger::kPollMs);
    EXPECT_EQ(calls.size(), 1u);
    // With the trigger gone, no poll takes the file up, so it stays where it was dropped.
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(LibraryBoot, WithoutTheDevelopmentSwitchNoTriggerIsStarted) {
    runTask(storeFor().saveSources({source(QStringLiteral("s1"))}));
    LibraryProviderOptions o = options();
    // The only difference from a normal start; the deferred phases still have to finish without
    // the trigger.
    o.agentSyncTrigger = false;
    LibraryProvider &library = makeLibraryWith(std::move(o));
    runTask(library.lifecycle().bootstrap());
    advance(LibraryLifecycle::kDeferredPauseMs);
    ASSERT_TRUE(deferredDone(library));
    EXPECT_FALSE(library.lifecycle().agentSyncTrigger());
    EXPECT_EQ(linesContaining(QStringLiteral("sync trigger watching")), 0);
}

} // namespace
