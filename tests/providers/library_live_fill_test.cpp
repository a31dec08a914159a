/*
 * Tests how the library fills its live channel database from an Xtream panel: as one whole dump or
 * category by category, in the background or because the user opened a category. `LivePanel` plays
 * the panel and can hold its answers, so a test can stop in the middle of a run and look at the
 * loads under way. `LiveFillTest` builds a library on that panel, starts prefetches without
 * waiting for them and moves a test clock to get past delays and ages. What was filled is tracked
 * per category with the generation of its source; a category marked with the current generation is
 * not fetched again. Checks combine the panel's recorded requests, the library's live state, the
 * database and the journal lines.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"

#include "compat/detach.h"
#include "core/date_time.h"

#include "models/iptv_category.h"
#include "services/database/live_channel_db.h"
#include "services/iptv/iptv_locale_hints.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/parental/parental_lock_provider.h"

#include "services/iptv/xtream/fake_xtream_panel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <functional>

using namespace kivo;
using namespace kivo::test;

namespace {

// The source under test. The status text, the database counts, the journal lines and the category
// keys below all refer to this id.
const QString kSourceId = QStringLiteral("src1");

// Belongs to the source under test unless another one is given. The name is "Group " and the id,
// which is how a failed load is named in the journal, as in "Group 2".
IptvCategory liveCategory(const QString &id, std::optional<QString> sourceId = kSourceId) {
    return IptvCategory{id,           QStringLiteral("Group ") + id, IptvCategoryKind::live,
                        std::nullopt, std::move(sourceId),           false};
}

// Builds the key under which the live state holds a category, such as `src1|2`. It has to match
// the library's own form, since it is used to look into its maps and sets.
QString key(const QString &categoryId) {
    return kSourceId + QLatin1Char('|') + categoryId;
}

// One channel as the panel lists it. Category 3 gives stream id 103, the name "Channel 3" and the
// category id as the text "3". Fixed values per category mean that a second fetch returns the same
// rows.
QJsonObject streamRow(int category) {
    return QJsonObject{{QStringLiteral("stream_id"), 100 + category},
                       {QStringLiteral("name"), QStringLiteral("Channel ") + QString::number(category)},
                       {QStringLiteral("category_id"), QString::number(category)}};
}

// The whole live dump of categories 1..n, one channel each.
QByteArray wholeDump(int categories) {
    QJsonArray rows;
    for (int i = 1; i <= categories; ++i)
        rows.append(streamRow(i));
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

// A panel whose live streams answer one channel per category, stream id 100
// plus the category id. Held answers wait for the test to let them go;
// categories listed in `failing` answer 500. The whole live dump (no
// category asked for) is empty unless a test sets it.
class LivePanel {
public:
    // Answers the three kinds of requests the tests need from one route and gives an empty list
    // for other actions. The handler reads `hold` and `liveCategoriesJson` as atomics and the rest
    // under `mutex`, so a test may change them while requests are being answered.
    LivePanel() {
        panel.server.route("GET", QStringLiteral("/player_api.php"), [this](const RecordedRequest &req) {
            const QString action = panelParam(req, QStringLiteral("action"));
            if (action == QLatin1String("get_live_categories"))
                return FakeResponse::json(liveCategoriesJson.load()
                                              ? QByteArray(R"([{"category_id":"1","category_name":"News"},
                                                   {"category_id":"2","category_name":"Sport"}])")
                                              : QByteArray("[]"));
            if (action != QLatin1String("get_live_streams"))
                return FakeResponse::json("[]");
            // A missing category id is what tells a request for the whole dump from one for a
            // single category.
            const QString category = panelParam(req, QStringLiteral("category_id"));
            FakeResponse answer;
            {
                QMutexLocker lock(&mutex);
                // The dump is returned as it was set, before `hold` is looked at. A test that
                // wants the dump held must set `held` on that answer itself.
                if (category.isEmpty())
                    return dump;
                if (failing.contains(category))
                    return FakeResponse::withStatus(500);
            }
            answer = FakeResponse::json(
                QJsonDocument(QJsonArray{streamRow(category.toInt())}).toJson(QJsonDocument::Compact));
            // Read once for each request: clearing `hold` affects later requests, while answers
            // already held still need `releaseHeld()`.
            answer.held = hold.load();
            return answer;
        });
    }

    // The categories whose streams were asked for, in order.
    QStringList streamRequests() const {
        // A category fetched twice appears twice, and failed requests count too, so the list shows
        // repeated fetches as well as their order. Requests for the dump are left out and counted
        // by `dumpRequests()`.
        QStringList out;
        for (const RecordedRequest &req : panel.requestsFor(QStringLiteral("get_live_streams"))) {
            const QString category = panelParam(req, QStringLiteral("category_id"));
            if (!category.isEmpty())
                out.append(category);
        }
        return out;
    }
    int dumpRequests() const {
        int n = 0;
        for (const RecordedRequest &req : panel.requestsFor(QStringLiteral("get_live_streams")))
            n += panelParam(req, QStringLiteral("category_id")).isEmpty() ? 1 : 0;
        return n;
    }
    // Replaces the earlier set instead of adding to it, so an empty set makes the panel healthy
    // again.
    void setFailing(QSet<QString> ids) {
        QMutexLocker lock(&mutex);
        failing = std::move(ids);
    }
    void setDump(FakeResponse answer) {
        QMutexLocker lock(&mutex);
        dump = std::move(answer);
    }

    // The user name and password must be the ones `panelSource()` puts into the source.
    FakeXtreamPanel panel{QStringLiteral("user"), QStringLiteral("pw")};
    std::atomic<bool> hold{false};
    std::atomic<bool> liveCategoriesJson{true};
    // Guards `failing` and `dump`, which the request handler reads while a test may be replacing
    // them.
    QMutex mutex;
    QSet<QString> failing;
    // With an empty dump the library goes on to fetch category by category, so tests of that way
    // need not set anything here.
    FakeResponse dump = FakeResponse::json("[]");
};

// Holds the panel and the steps shared by the tests. Most tests go through `fillLibrary()`,
// `startPrefetch()` and `finishPrefetch()`, with `waitForHeld()` in between when the moment of
// loading matters.
class LiveFillTest : public LibraryFixture {
protected:
    // Builds a library with the categories "1" to `categoryCount` for the panel's source. A count
    // of 0 leaves just the foreign category "9", which the tests of missing categories use.
    // `adjust` changes the options before the library is made, and a profile id of its own keeps a
    // library apart from earlier ones.
    LibraryProvider &fillLibrary(int categoryCount, const QString &profileId = kProfileId,
                                 const std::function<void(LibraryProviderOptions &)> &adjust = {}) {
        LibraryProviderOptions o = options();
        if (adjust)
            adjust(o);
        // The real Xtream client is used, so requests reach the fake panel over HTTP. It is set
        // after `adjust` ran, which means that `adjust` cannot replace it.
        o.clients.xtream = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<XtreamClient>(http);
        };
        LibraryProvider &library = makeLibraryWith(o, profileId);
        runTask(library.network().rebuildNetworkClients());
        // The prefetch is background work, so the library is first told that the home screen has
        // settled.
        library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        library.sources().setList(makeSharedList<IptvSource>({panelSource()}));
        std::vector<IptvCategory> cats;
        for (int i = 1; i <= categoryCount; ++i)
            cats.push_back(liveCategory(QString::number(i)));
        // Another source's category is never filled.
        cats.push_back(liveCategory(QStringLiteral("9"), QStringLiteral("other")));
        library.categories = makeSharedList(std::move(cats));
        return library;
    }
    IptvSource panelSource() const {
        return xtreamSource(live.panel.base(), std::nullopt, QStringLiteral("user"), QStringLiteral("pw"));
    }

    // Does not wait for the prefetch: with held answers it could not end before the test lets them
    // go. The clock is then moved on to get it under way.
    void startPrefetch(LibraryProvider &library) {
        detach(library.live().prefetchXtreamLiveCategories(panelSource()), QStringLiteral("test"));
        advance(400);
    }
    // Lets held answers go (and the clock run) until the prefetch ended.
    void finishPrefetch(LibraryProvider &library) {
        // Releasing is repeated because a finished load lets the next one start, and its answer is
        // held again while `hold` is set. The clock moves too, since waits in the prefetch depend
        // on it.
        EXPECT_TRUE(runUntil([&] {
            live.panel.server.releaseHeld();
            clock.advanceMs(50);
            return library.livePrefetchingSourceIds.isEmpty();
        }));
        settle();
    }
    // Waits for at least `n` held answers and then settles, so that a load too many has the chance
    // to show up before the exact checks that follow.
    void waitForHeld(int n) {
        EXPECT_TRUE(runUntil([&] { return live.panel.server.heldCount() >= n; })) << n;
        settle();
    }
    // Counts the categories marked with exactly this generation; marks of older generations do not
    // count.
    static int filledAt(LibraryProvider &library, int generation) {
        int n = 0;
        for (auto it = library.live().state().liveGroupFilledGeneration.cbegin();
             it != library.live().state().liveGroupFilledGeneration.cend(); ++it)
            n += it.value() == generation ? 1 : 0;
        return n;
    }
    // Puts the library in the state of a source with new content: the generation goes up, from 0
    // to 1 the first time, and the marks are cleared. The rows in the database stay, so the next
    // run has to decide by their age.
    static void raiseGeneration(LibraryProvider &library) {
        LibraryLiveState &s = library.live().state();
        s.liveSourceGeneration[kSourceId] = s.liveSourceGeneration.value(kSourceId, 0) + 1;
        s.liveGroupFilledGeneration.clear();
    }

    LivePanel live;
};

// Runs the same library through four prefetches: a first fill, the same generation, a new
// generation with fresh rows, and a new generation with stale rows.
TEST_F(LiveFillTest, FillsEachCategoryOncePerGenerationWithAtMostTwoLoadsAtOnce) {
    LibraryProvider &library = fillLibrary(5);
    live.hold = true;
    const int revision = library.liveDbRevision;
    startPrefetch(library);

    // Two answers are held and the other three categories have not been asked for, which shows the
    // limit of two loads at once.
    waitForHeld(2);
    EXPECT_EQ(live.streamRequests(), (QStringList{"1", "2"}));
    EXPECT_EQ(library.live().state().liveCategoryLoads.size(), 2);
    EXPECT_EQ(library.sources().status().syncStatusFor(kSourceId),
              QStringLiteral("Filling live channels… 0 / 5"));
    // One answer lets exactly one more load start.
    live.panel.server.releaseHeld(1);
    waitForHeld(2);
    EXPECT_EQ(live.streamRequests(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(library.live().state().liveCategoryLoads.size(), 2);
    EXPECT_EQ(library.sources().status().syncStatusFor(kSourceId),
              QStringLiteral("Filling live channels… 1 / 5"));

    finishPrefetch(library);
    EXPECT_EQ(live.streamRequests().size(), 5);
    EXPECT_EQ(filledAt(library, 0), 5);
    // The category "9" belongs to another source. Neither the marks nor the total of 5 may include
    // it.
    EXPECT_FALSE(library.live().state().liveGroupFilledGeneration.contains(QStringLiteral("other|9")));
    EXPECT_EQ(runTask(library.liveDb().countChannels(kSourceId)), 5);
    // The number of channels is also written to the source in the list, where it can be read
    // without the database.
    EXPECT_EQ(library.sources().list()->front().channelCount, 5);
    EXPECT_TRUE(library.liveSourceIds.contains(kSourceId));
    // The rows written during the prefetch raise the revision once, at its end.
    EXPECT_EQ(library.liveDbRevision, revision + 1);
    EXPECT_FALSE(library.uiQuiet());
    // The status text has to go away with the end of the run; an old "Filling" text would suggest
    // that work still goes on.
    EXPECT_FALSE(library.sources().status().syncStatusFor(kSourceId));
    EXPECT_EQ(linesContaining(QStringLiteral("source=src1 filled=5 skipped=0 cats=5 paused=false")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("phase=live-prefetch source=src1")), 1);

    // The same generation again: nothing is fetched.
    live.hold = false;
    startPrefetch(library);
    finishPrefetch(library);
    EXPECT_EQ(live.streamRequests().size(), 5);
    // Categories already marked are counted as skipped. In the first run the same five were
    // counted as filled.
    EXPECT_EQ(linesContaining(QStringLiteral("filled=0 skipped=5 cats=5 paused=false")), 1);

    // A new generation finds the stored groups fresh and only marks them.
    raiseGeneration(library);
    startPrefetch(library);
    finishPrefetch(library);
    EXPECT_EQ(live.streamRequests().size(), 5);
    EXPECT_EQ(filledAt(library, 1), 5);

    // A day later the groups are stale: the next generation fetches them all.
    clock.setNowUs(clock.nowUs() + 25LL * 3600 * 1000 * 1000);
    raiseGeneration(library);
    startPrefetch(library);
    finishPrefetch(library);
    // The five requests of the first run and five new ones.
    EXPECT_EQ(live.streamRequests().size(), 10);
    EXPECT_EQ(filledAt(library, 2), 5);
    EXPECT_EQ(library.liveDbRevision, revision + 1); // same rows: nothing written
}

// Interrupts a prefetch of four categories after two have started, in three ways, and checks that
// the remaining two are fetched later without repeating the first two.
TEST_F(LiveFillTest, PausesWhenTheShellIsNotIdleAndResumesWithoutRefetching) {
    // `leave` takes the shell out of its idle state and `back` restores it. `cancelLine` is null
    // for playback, where no cancel line is looked for.
    struct Case {
        const char *name;
        std::function<void(LibraryProvider &)> leave;
        std::function<void(LibraryProvider &)> back;
        const char *cancelLine; // journalled when the running prefetch is cancelled
    };
    const Case cases[] = {
        {"playback", [](LibraryProvider &l) { l.lifecycle().setPlaybackActive(true); },
         [](LibraryProvider &l) { l.lifecycle().setPlaybackActive(false); }, nullptr},
        {"blur", [](LibraryProvider &l) { l.lifecycle().setDesktopShellActive(false); },
         [](LibraryProvider &l) { l.lifecycle().setDesktopShellActive(true); },
         "prefetch live categories cancel on blur n=1"},
        {"background", [](LibraryProvider &l) { l.lifecycle().setAppForeground(false); },
         [](LibraryProvider &l) { l.lifecycle().setAppForeground(true); },
         "prefetch live categories cancel on background n=1"},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        live.panel.server.clearRequests();
        // A profile of its own, so no rows of an earlier round are found.
        QString profileId = kProfileId;
        // Replaces the last character of the profile id with the round number, which keeps the
        // length and gives each case a different id.
        profileId.chop(1);
        profileId += QString::number(round++);
        LibraryProvider &library = fillLibrary(4, profileId);
        const QString pausedLine = QStringLiteral("filled=2 skipped=0 cats=4 paused=true");
        // The journal keeps the lines of earlier rounds and this line reads the same in each case,
        // so its growth is checked and not its total.
        const int pausedBefore = linesContaining(pausedLine);
        live.hold = true;
        startPrefetch(library);
        waitForHeld(2);

        c.leave(library);
        if (c.cancelLine) {
            // The text names the way of leaving, so it is different in each case and can be
            // counted from zero.
            EXPECT_EQ(linesContaining(QString::fromUtf8(c.cancelLine)), 1);
        }
        // The loads under way finish; no further category starts.
        EXPECT_TRUE(runUntil([&] {
            live.panel.server.releaseHeld();
            clock.advanceMs(50);
            return linesContaining(pausedLine) > pausedBefore;
        }));
        settle();
        // `hold` is still set here, so a third category would have been asked for and recorded if
        // the pause did not work.
        EXPECT_EQ(live.streamRequests(), (QStringList{"1", "2"}));
        EXPECT_EQ(filledAt(library, 0), 2);
        // This mark is what lets the library know later that the source has work left.
        EXPECT_TRUE(library.live().state().livePrefetchPausedSourceIds.contains(kSourceId));
        EXPECT_EQ(linesContaining(pausedLine), pausedBefore + 1);

        // Coming back queues the resume; it starts after 8 s of idle shell
        // and fetches only what is left.
        c.back(library);
        // Answers come at once from here on, so the loop just moves the clock. Steps of 500 ms
        // need 16 rounds to pass the 8 seconds of idle time.
        live.hold = false;
        EXPECT_TRUE(runUntil([&] {
            clock.advanceMs(500);
            // The fourth request is recorded before its channels are stored, so the loop also
            // waits for the end of the prefetch.
            return live.streamRequests().size() == 4 && library.livePrefetchingSourceIds.isEmpty();
        }));
        settle();
        EXPECT_EQ(live.streamRequests(), (QStringList{"1", "2", "3", "4"}));
        EXPECT_EQ(filledAt(library, 0), 4);
        EXPECT_FALSE(library.live().state().livePrefetchPausedSourceIds.contains(kSourceId));
        libraries.clear();
        settle();
    }
}

// The counterpart to the test above: here playback is already running when the prefetch is asked
// for, so no category may be started at all.
TEST_F(LiveFillTest, DoesNotStartWhilePlaybackRunsAndResumesWhenItStops) {
    LibraryProvider &library = fillLibrary(2);
    library.lifecycle().setPlaybackActive(true);
    startPrefetch(library);
    settle();
    // The source is noted as paused but not as prefetching, since the run ended before it began.
    EXPECT_TRUE(library.livePrefetchingSourceIds.isEmpty());
    EXPECT_TRUE(library.live().state().livePrefetchPausedSourceIds.contains(kSourceId));
    // The shell is active and the app is in the foreground, so playback is what stops the start.
    EXPECT_EQ(linesContaining(QStringLiteral("prefetch live categories pause before start source=src1 "
                                             "shell=true fg=true")),
              1);
    EXPECT_FALSE(library.sources().status().syncStatusFor(kSourceId));
    EXPECT_TRUE(live.streamRequests().isEmpty());

    // A resume while playback still runs does nothing.
    library.live().resumeLiveCategoryPrefetchAfterFocus();
    // 60 steps of 250 ms are 15 seconds, well past the 8 seconds after which a resume would start.
    for (int i = 0; i < 60; ++i)
        advance(250);
    EXPECT_TRUE(live.streamRequests().isEmpty());

    // Nothing else is called to resume: the end of playback has to pick up the source noted as
    // paused.
    library.lifecycle().setPlaybackActive(false);
    EXPECT_TRUE(runUntil([&] {
        clock.advanceMs(500);
        return live.streamRequests().size() == 2 && library.livePrefetchingSourceIds.isEmpty();
    }));
    EXPECT_TRUE(library.live().state().livePrefetchPausedSourceIds.isEmpty());
}

TEST_F(LiveFillTest, AFailedCategoryIsLeftUnfilledAndFetchedByTheNextRun) {
    LibraryProvider &library = fillLibrary(3);
    live.setFailing({QStringLiteral("2")});
    startPrefetch(library);
    finishPrefetch(library);
    EXPECT_EQ(filledAt(library, 0), 2);
    // A mark on the failed category would make the next run skip it, and its channels would be
    // missing for the whole generation.
    EXPECT_FALSE(library.live().state().liveGroupFilledGeneration.contains(key(QStringLiteral("2"))));
    EXPECT_EQ(linesContaining(QStringLiteral("loadLiveCategory Group 2 failed: ")), 1);
    // The failed category is counted neither as filled nor as skipped, so 2 and 0 do not add up to
    // the 3 categories. The failure does not pause the run either.
    EXPECT_EQ(linesContaining(QStringLiteral("filled=2 skipped=0 cats=3 paused=false")), 1);

    live.setFailing({});
    startPrefetch(library);
    finishPrefetch(library);
    // The second run has the same generation and asks for category 2 alone, because 1 and 3 are
    // marked.
    EXPECT_EQ(live.streamRequests(), (QStringList{"1", "2", "3", "2"}));
    EXPECT_EQ(filledAt(library, 0), 3);
    EXPECT_EQ(runTask(library.liveDb().countChannels(kSourceId)), 3);
}

// Covers the way by one whole dump: a first merge with its effects on state, status and database,
// then the same dump again in a new generation, which must not be merged a second time.
TEST_F(LiveFillTest, MergesTheWholeDumpThroughTheWorkerAndSkipsItWhenUnchanged) {
    LibraryProvider &library = fillLibrary(3);
    FakeResponse held = FakeResponse::json(wholeDump(3));
    // The answer is held so that the state during the merge can be checked before it finishes.
    held.held = true;
    live.setDump(held);
    const int revision = library.liveDbRevision;
    const QString clientKey = QStringLiteral("live:src1");
    // Another sync activity of the source keeps the last status text shown.
    library.vodPrefetchingSourceIds.insert(kSourceId);
    startPrefetch(library);

    waitForHeld(1);
    EXPECT_EQ(library.sources().status().syncStatusFor(kSourceId), QStringLiteral("Filling live channels…"));
    // The worker's client is registered under `live:` and the source id while the merge runs, and
    // it must be gone afterwards, whether the merge worked or failed.
    EXPECT_TRUE(library.network().syncClients().contains(clientKey));
    // Work on indexes gives way to the merge: the running one is told to stop and the rest is
    // noted as pending.
    EXPECT_TRUE(library.state().vodGroupIndexAbort);
    EXPECT_TRUE(library.state().postHydrateIndexesPending);
    finishPrefetch(library);
    EXPECT_EQ(live.dumpRequests(), 1);
    // The dump brought the channels of the three categories, so none of them is fetched on its
    // own.
    EXPECT_TRUE(live.streamRequests().isEmpty());
    EXPECT_FALSE(library.network().syncClients().contains(clientKey));
    // The text stays because the source is still listed as prefetching films. Once that entry is
    // removed, the second run below ends without a text.
    EXPECT_EQ(library.sources().status().syncStatusFor(kSourceId),
              QStringLiteral("Filling live channels… 3 / 3"));
    EXPECT_EQ(runTask(library.liveDb().countChannels(kSourceId)), 3);
    EXPECT_TRUE(library.liveDbActive);
    EXPECT_TRUE(library.liveSourceIds.contains(kSourceId));
    // The whole dump counts as one change, however many channels it brings.
    EXPECT_EQ(library.liveDbRevision, revision + 1);
    EXPECT_EQ(filledAt(library, 0), 3);
    EXPECT_EQ(library.sources().list()->front().channelCount, 3);
    // The source is saved apart from the prefetch, so the store is read until the new count
    // appears.
    EXPECT_TRUE(runUntil([&] {
        const QList<IptvSource> saved = runTask(storeFor().loadSources());
        return saved.size() == 1 && saved.front().channelCount == 3;
    }));
    EXPECT_EQ(linesContaining(QStringLiteral("live dump merge (oop) source=src1 channels=3 written=true "
                                             "skipped=false")),
              1);
    EXPECT_EQ(linesContaining(QStringLiteral("source=src1 filled=3 skipped=0 cats=3 paused=false")), 1);
    library.vodPrefetchingSourceIds.remove(kSourceId);

    // The same dump in the next generation: found unchanged, its time
    // written again, every category marked filled without a fetch.
    live.setDump(FakeResponse::json(wholeDump(3)));
    raiseGeneration(library);
    // Moves the clock by five hours before `started` is taken. The time written by the first run
    // is therefore older than `started` and cannot pass for the new one.
    clock.advanceMs(5LL * 3600 * 1000);
    const QString started = DateTime::fromUsSinceEpoch(clock.nowUs()).toIso();
    startPrefetch(library);
    finishPrefetch(library);
    EXPECT_EQ(live.dumpRequests(), 2);
    EXPECT_TRUE(live.streamRequests().isEmpty());
    EXPECT_EQ(filledAt(library, 1), 3);
    // The dump was fetched again, but the revision stays, so readers of the database are not made
    // to reload equal rows.
    EXPECT_EQ(library.liveDbRevision, revision + 1);
    const std::optional<QString> dumpedAt =
        runTask(library.liveDb().meta(LiveChannelDb::sourceLiveDumpAtMetaKey(kSourceId)));
    ASSERT_TRUE(dumpedAt);
    // Compares the times as text, which works because both limits are written with the same
    // `toIso()` form.
    EXPECT_TRUE(*dumpedAt >= started && *dumpedAt <= DateTime::fromUsSinceEpoch(clock.nowUs()).toIso())
        << dumpedAt->toStdString();
    // Both runs end with the same totals, so the line now stands twice. The merge line below is
    // still there once, which shows that the second dump was not merged.
    EXPECT_EQ(linesContaining(QStringLiteral("source=src1 filled=3 skipped=0 cats=3 paused=false")), 2);
    EXPECT_EQ(linesContaining(QStringLiteral("live dump merge (oop)")), 1);
    EXPECT_FALSE(library.sources().status().syncStatusFor(kSourceId));
}

// Lets the merge fail in two places, at the panel and in the worker process, and expects the same
// outcome: one journal line and a complete fill by categories.
TEST_F(LiveFillTest, AFailedDumpMergeFallsBackToTheCategoryFill) {
    struct Case {
        const char *name;
        FakeResponse dump;
        std::function<void(LibraryProviderOptions &)> adjust;
    };
    const Case cases[] = {
        {"panel error", FakeResponse::withStatus(500), {}},
        {"worker exits", FakeResponse::json(wholeDump(2)),
         [](LibraryProviderOptions &o) {
             // `/bin/false` ends at once with an error and does no work. `inProcess` has to be
             // off, or the executable would not be the one doing the merge.
             o.guideSyncClient = [] {
                 SyncClientOptions options;
                 options.executable = QStringLiteral("/bin/false");
                 options.inProcess = false;
                 return std::make_shared<SyncClient>(options);
             };
         }},
    };
    const QString failedLine =
        QStringLiteral("live dump merge failed source=src1; falling back to per-group fill: ");
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        live.panel.server.clearRequests();
        live.setDump(c.dump);
        QString profileId = kProfileId;
        profileId.chop(1);
        profileId += QString::number(round++);
        LibraryProvider &library = fillLibrary(2, profileId, c.adjust);
        // Both cases write this line with the same start, so it is counted from where the round
        // began.
        const int failedBefore = linesContaining(failedLine);
        startPrefetch(library);
        finishPrefetch(library);
        EXPECT_EQ(linesContaining(failedLine), failedBefore + 1);
        // The worker is what asks for the dump. A panel error is seen after one request; a worker
        // that exits at once never sends any. `adjust` is set just in the worker case and serves
        // to tell the two apart.
        EXPECT_EQ(live.dumpRequests(), c.adjust ? 0 : 1);
        EXPECT_EQ(live.streamRequests(), (QStringList{"1", "2"}));
        EXPECT_FALSE(library.network().syncClients().contains(QStringLiteral("live:src1")));
        EXPECT_EQ(filledAt(library, 0), 2);
        EXPECT_EQ(runTask(library.liveDb().countChannels(kSourceId)), 2);
        libraries.clear();
        settle();
    }
}

TEST_F(LiveFillTest, OneLoadPerCategoryAndTheUserOvertakesABackgroundLoad) {
    LibraryProvider &library = fillLibrary(1);
    const IptvCategory category = liveCategory(QStringLiteral("1"));
    live.hold = true;
    bool backgroundDone = false;
    bool secondBackgroundDone = false;
    // The coroutine reads its captures from this lambda object, so the lambda must live until the
    // tasks have ended. It is a local of the test, and the test waits for both flags before it
    // returns.
    auto background = [&](bool &flag) -> QCoro::Task<> {
        QCoro::Task<> loading = library.live().loadLiveCategory(category, true);
        co_await loading;
        flag = true;
    };
    // Two background loads of the same category. The second must join the first instead of sending
    // a request of its own, and both callers must still be told when it is done.
    detach(background(backgroundDone), QStringLiteral("test"));
    detach(background(secondBackgroundDone), QStringLiteral("test"));
    waitForHeld(1);
    EXPECT_EQ(live.streamRequests().size(), 1); // the second background call waits for the first

    // The user's load does not wait for the background one.
    bool userDone = false;
    auto user = [&]() -> QCoro::Task<> {
        QCoro::Task<> loading = library.live().loadLiveCategory(category);
        co_await loading;
        userDone = true;
    };
    const int revision = library.liveDbRevision;
    detach(user(), QStringLiteral("test"));
    // The second held answer is the user's. If that load had joined the background one, there
    // would still be one request and this wait would fail.
    waitForHeld(2);
    EXPECT_TRUE(library.live().state().userFacingLiveCategoryLoads.contains(key(QStringLiteral("1"))));
    // All three callers must end, including the background load that the user's load overtook.
    EXPECT_TRUE(runUntil([&] {
        live.panel.server.releaseHeld();
        return userDone && backgroundDone && secondBackgroundDone;
    }));
    settle();
    // One request for the two background calls and one for the user, with nothing fetched again
    // after they ended.
    EXPECT_EQ(live.streamRequests().size(), 2);
    // Entries left behind here would make later loads of the category wait for something that has
    // already ended.
    EXPECT_TRUE(library.live().state().liveCategoryLoads.isEmpty());
    EXPECT_TRUE(library.live().state().userFacingLiveCategoryLoads.isEmpty());
    // The default of -1 tells a missing mark from generation 0, which is the value expected here.
    EXPECT_EQ(library.live().state().liveGroupFilledGeneration.value(key(QStringLiteral("1")), -1), 0);
    EXPECT_GT(library.liveDbRevision, revision);
    // Both loads brought the same channel, and it must be stored once.
    EXPECT_EQ(runTask(library.liveDb().countChannels(kSourceId)), 1);
}

// Takes one category through the cases in turn: no rows, already marked, fresh rows in a new
// generation, stale rows, and categories that cannot be fetched at all.
TEST_F(LiveFillTest, TheCategoryCheckBeforePagingFetchesOnlyWhatIsMissingOrStale) {
    LibraryProvider &library = fillLibrary(1);
    const IptvCategory category = liveCategory(QStringLiteral("1"));

    // No rows yet: the user waits for the fetch.
    runTask(library.live().ensureLiveCategoryAvailable(category));
    EXPECT_EQ(live.streamRequests().size(), 1);
    EXPECT_EQ(runTask(library.liveDb().countChannels(kSourceId)), 1);

    // Filled in this generation: nothing.
    runTask(library.live().ensureLiveCategoryAvailable(category));
    EXPECT_EQ(live.streamRequests().size(), 1);

    // A new generation with fresh rows: marked filled without a fetch.
    raiseGeneration(library);
    runTask(library.live().ensureLiveCategoryAvailable(category));
    EXPECT_EQ(live.streamRequests().size(), 1);
    // The mark moves to generation 1, so the age of the rows need not be looked up again in this
    // generation.
    EXPECT_EQ(library.live().state().liveGroupFilledGeneration.value(key(QStringLiteral("1")), -1), 1);

    // Stale rows: refreshed in the background while the screen pages them.
    clock.setNowUs(clock.nowUs() + 25LL * 3600 * 1000 * 1000);
    raiseGeneration(library);
    runTask(library.live().ensureLiveCategoryAvailable(category));
    // The call does not wait for the refresh, so the test waits until the list of loads is empty
    // before it counts the requests.
    EXPECT_TRUE(runUntil([&] { return library.live().state().liveCategoryLoads.isEmpty(); }));
    EXPECT_EQ(live.streamRequests().size(), 2);
    EXPECT_EQ(library.live().state().liveGroupFilledGeneration.value(key(QStringLiteral("1")), -1), 2);

    // Categories of other kinds, without an id, or without an Xtream source.
    runTask(library.live().ensureLiveCategoryAvailable(
        IptvCategory{QStringLiteral("1"), QStringLiteral("Films"), IptvCategoryKind::vod, std::nullopt,
                     kSourceId, false}));
    runTask(library.live().ensureLiveCategoryAvailable(liveCategory(QString())));
    library.sources().setList(makeSharedList<IptvSource>({}));
    // The generation is raised again so that no mark can explain the missing request; with an
    // empty source list there is no panel to ask.
    raiseGeneration(library);
    runTask(library.live().ensureLiveCategoryAvailable(category));
    // Loading directly, without the check before it, must also do nothing when the source is not
    // found.
    runTask(library.live().loadLiveCategory(category));
    EXPECT_EQ(live.streamRequests().size(), 2);
}

// Starts with no live categories for the panel's source and covers the scope, calls at the same
// time, an empty answer, a failing panel and a parental lock that is not loaded.
TEST_F(LiveFillTest, MissingLiveCategoriesAreFetchedOnceAndSaved) {
    LibraryProvider &library = fillLibrary(0);
    IptvSource second = panelSource();
    second.id = QStringLiteral("src2");
    // Uses the same panel as the others. It never shows up in the journal checks, because a
    // disabled source is not asked.
    IptvSource disabled = panelSource();
    disabled.id = QStringLiteral("off");
    disabled.enabled = false;
    library.sources().setList(makeSharedList<IptvSource>({panelSource(), second, disabled}));

    // Scoped to one source; two calls at once share one run.
    const std::optional<QSet<QString>> scope = QSet<QString>{QString(), kSourceId};
    // Both calls are made before either is waited for. One request at the panel then means that
    // the second call joined the first.
    auto first = library.live().ensureXtreamLiveCategoryRows(scope);
    auto again = library.live().ensureXtreamLiveCategoryRows(scope);
    runTask(std::move(first));
    runTask(std::move(again));
    EXPECT_EQ(live.panel.requestsFor(QStringLiteral("get_live_categories")).size(), 1);
    QStringList held;
    for (const IptvCategory &c : *library.categories)
        held.append(c.sourceId.value_or(QString()) + QLatin1Char('/') + c.id);
    // The new rows are added behind the existing ones, and the category of the other source is
    // kept.
    EXPECT_EQ(held, (QStringList{"other/9", "src1/1", "src1/2"}));
    EXPECT_EQ(runTask(storeFor().loadCategories()).size(), 3);
    EXPECT_EQ(linesContaining(QStringLiteral("ensure live categories source=src1 n=2")), 1);

    // No scope: the other enabled source without categories; an empty answer
    // and a failing panel are journalled and change nothing.
    live.liveCategoriesJson = false;
    runTask(library.live().ensureXtreamLiveCategoryRows());
    EXPECT_EQ(linesContaining(QStringLiteral("ensure live categories empty source=src2")), 1);
    // Replaces the whole route with an error. The empty answer did not mark `src2` as done, so it
    // is asked again and fails this time.
    live.panel.server.route("GET", QStringLiteral("/player_api.php"), FakeResponse::withStatus(500));
    runTask(library.live().ensureXtreamLiveCategoryRows());
    EXPECT_EQ(linesContaining(QStringLiteral("ensure live categories source=src2 failed: ")), 1);
    EXPECT_EQ(library.categories->size(), 3);

    // Nothing runs before the parental lock has loaded.
    ParentalLockProvider lock(kProfileId);
    library.parentalLock = &lock;
    // Counts requests of any kind at the server, so a request with another action would be noticed
    // too.
    const int requests = live.panel.server.requestCount();
    runTask(library.live().ensureXtreamLiveCategoryRows());
    EXPECT_EQ(live.panel.server.requestCount(), requests);
    // The lock is a local and ends with the test body, while the library belongs to the fixture.
    // The pointer is cleared so that it does not outlive the lock.
    library.parentalLock = nullptr;
}

// Warming loads single categories until there is something to show, beginning with the ones that
// suit the user's locale.
TEST_F(LiveFillTest, WarmingLoadsLocaleCategoriesUntilOneYieldsChannels) {
    LibraryProvider &library = fillLibrary(0);
    const auto named = [](const char *id, const char *name) {
        IptvCategory c = liveCategory(QString::fromLatin1(id));
        c.name = QString::fromLatin1(name);
        return c;
    };
    // The start of each name carries a language or country code. The French one is put second, so
    // choosing it first cannot come from the list order.
    library.categories = makeSharedList<IptvCategory>(
        {named("1", "EN | News"), named("2", "FR | Sport"), named("3", "DE | Kino")});
    // Fixes the locale to French, so the result does not depend on the machine the test runs on.
    ScopedLocaleEnvironment env(std::make_shared<FixedLocaleEnvironment>(
        ContentLocale{QStringLiteral("fr"), QStringLiteral("FR")}, 3600));

    // Nothing before the parental lock has loaded.
    {
        // The inner block ends the life of the lock, so the pointer in the library is reset before
        // the closing brace.
        ParentalLockProvider lock(kProfileId);
        library.parentalLock = &lock;
        runTask(library.live().ensureLiveListingsWarm());
        library.parentalLock = nullptr;
    }
    EXPECT_TRUE(live.streamRequests().isEmpty());

    // The locale's category first; a failing one moves on to the next in list order.
    live.setFailing({QStringLiteral("2")});
    // Category 2 matches the locale but fails. Category 1 is next in the list and brings a
    // channel, so category 3 is never asked for.
    runTask(library.live().ensureLiveListingsWarm(QSet<QString>{kSourceId}));
    EXPECT_EQ(live.streamRequests(), (QStringList{"2", "1"}));
    // A page of up to ten holds the one channel of category 1.
    EXPECT_EQ(runTask(library.live().pageLiveChannels(10)).size(), 1u);

    // A first page exists: nothing more is loaded.
    runTask(library.live().ensureLiveListingsWarm());
    EXPECT_EQ(live.streamRequests().size(), 2);
}

} // namespace
