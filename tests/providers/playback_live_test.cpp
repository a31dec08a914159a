/*
 * Opens live channels on a scripted engine and checks quality fallback, zapping and the end of an
 * open. The tests that play fill the library's catalogue with the variants first, then start the
 * open or zap as a task and pump the event loop until it is done. While pumping, the engine is
 * made to answer its opened addresses, either through a step function or by starting on open.
 * Results are read from the session, from the engine's list of opened media and from the log.
 */
#include "playback_fixture.h"
#include "providers/library/live/library_live.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

const QString k404 = QStringLiteral("http: HTTP error 404 Not Found");

class PlaybackLive : public PlaybackFixture {
protected:
    // Each opened address is answered once: a 404 for the failing ones,
    // playing for the others.
    std::function<void()> answerOpens(QSet<QString> failing) {
        auto answered = std::make_shared<qsizetype>(engine() ? engine()->openedMedia().size() : 0);
        return [this, failing, answered] {
            ScriptedPlaybackEngine *e = engine();
            // Without an engine or a new address there is nothing to answer yet, and the step is
            // simply tried again at the next turn.
            if (!e || e->openedMedia().size() <= *answered)
                return;
            const QString url = e->openedMedia().at(*answered).url;
            // Counted before the report goes out, so the number is already right if the report
            // leads straight to another open.
            ++*answered;
            if (failing.contains(url))
                e->emitError(k404);
            else
                e->emitPlaying(true);
        };
    }
};

} // namespace

TEST_F(PlaybackLive, FirstVariantAnswering404FallsBackToTheNextWithoutAnError) {
    const MediaItem fhd = channel(QStringLiteral("Alpha FHD"), QStringLiteral("st-fhd"));
    const MediaItem sd = channel(QStringLiteral("Alpha SD"), QStringLiteral("st-sd"));
    // The catalogue lists sd before fhd, yet the open begins with fhd, the item that was asked
    // for.
    lib->catalog = makeSharedList<MediaItem>({sd, fhd});
    PlaybackProvider &p = makePlayback();
    std::vector<std::optional<QString>> shownErrors;
    QObject::connect(&p, &PlaybackProvider::changed, &p, [&] {
        if (p.errorText() && !p.session().liveFallbackActive && !p.session().opening)
            shownErrors.push_back(p.errorText());
    });

    auto run = start(p.open(fhd, true));
    ASSERT_TRUE(driveUntil([&] { return run->done && settled(p); }, answerOpens({fhd.playUrl})));
    // Lets late change signals arrive, so that an error shown after settling would still be noted.
    spin();

    ASSERT_TRUE(p.session().current);
    EXPECT_EQ(p.session().current->id, sd.id);
    EXPECT_FALSE(p.errorText());
    EXPECT_TRUE(shownErrors.empty());
    EXPECT_FALSE(p.session().opening);
    EXPECT_FALSE(p.session().liveFallbackActive);
    EXPECT_FALSE(p.isLoading());
    EXPECT_EQ(sessionQuality(fhd), QStringLiteral("st-sd"));
    // A failed variant is remembered under both its stream id and its item id, hence two entries
    // for one failure. The sd variant played and is not among them.
    EXPECT_EQ(p.session().triedLiveVariants, (QSet<QString>{QStringLiteral("st-fhd"), fhd.id}));
    QStringList opened;
    for (const EngineMedia &m : engine()->openedMedia())
        opened.append(m.url);
    EXPECT_EQ(opened, (QStringList{fhd.playUrl, sd.playUrl}));
    EXPECT_EQ(linesContaining(QStringLiteral("live quality fallback from=st-fhd to=st-sd tried=2/2")), 1);
    EXPECT_EQ(p.live().liveChannel()->id, sd.id);
}

TEST_F(PlaybackLive, EveryVariantFailingLeavesTheLastErrorAndReopeningTriesNothingMore) {
    const MediaItem fhd = channel(QStringLiteral("Alpha FHD"), QStringLiteral("st-fhd"));
    const MediaItem hd = channel(QStringLiteral("Alpha HD"), QStringLiteral("st-hd"));
    const MediaItem sd = channel(QStringLiteral("Alpha SD"), QStringLiteral("st-sd"));
    lib->catalog = makeSharedList<MediaItem>({sd, hd, fhd});
    PlaybackProvider &p = makePlayback();
    auto run = start(p.open(fhd, true));
    ASSERT_TRUE(driveUntil([&] { return run->done && settled(p); },
                           answerOpens({fhd.playUrl, hd.playUrl, sd.playUrl})));
    spin();
    EXPECT_EQ(p.errorText(), k404.trimmed());
    EXPECT_FALSE(p.session().opening);
    EXPECT_FALSE(p.isLoading());
    EXPECT_EQ(engine()->openedMedia().size(), 3);
    // Three failed variants with two ids each make six entries.
    EXPECT_EQ(p.session().triedLiveVariants.size(), 6);

    // The same family again: every variant was tried, so no fallback runs.
    const auto answerAgain = answerOpens({sd.playUrl});
    auto again = start(p.open(sd, true));
    ASSERT_TRUE(driveUntil([&] { return again->done && settled(p); }, answerAgain));
    // One more address and no others: sd was opened because the user asked for it, and its failure
    // leads to no further variant. The tried set survived because sd belongs to the family that
    // failed before.
    EXPECT_EQ(engine()->openedMedia().size(), 4);
    EXPECT_TRUE(p.errorText());
}

TEST_F(PlaybackLive, SingleVariantThatNeverStartsEndsWithFailedToOpen) {
    const MediaItem only = channel(QStringLiteral("Solo"), QStringLiteral("solo"));
    lib->catalog = makeSharedList<MediaItem>({only});
    PlaybackProvider &p = makePlayback();
    auto run = start(p.open(only, true));
    // No step function is given, so the engine reports neither playing nor an error and the wait
    // has to run out by itself.
    ASSERT_TRUE(driveUntilDone(run));
    EXPECT_EQ(p.errorText(), QStringLiteral("Failed to open"));
    EXPECT_FALSE(p.session().opening);
    // A benign seekability notice does not end the wait.
    auto again = start(p.open(channel(QStringLiteral("Solo"), QStringLiteral("solo")), true));
    bool noticed = false;
    // The first turn with an engine sends just the notice and returns; playing follows on a later
    // turn. The gap gives the session a chance to end the wait wrongly on the notice.
    ASSERT_TRUE(driveUntilDone(again, [&] {
        if (!noticed && engine()) {
            noticed = true;
            engine()->emitError(QStringLiteral("Cannot seek in this stream."));
            return;
        }
        if (engine())
            engine()->emitPlaying(true);
    }));
    EXPECT_FALSE(p.errorText());
}

TEST_F(PlaybackLive, AnotherFamilyClearsTheTriedVariants) {
    const MediaItem alpha = channel(QStringLiteral("Alpha FHD"), QStringLiteral("a-fhd"));
    const MediaItem alphaSd = channel(QStringLiteral("Alpha SD"), QStringLiteral("a-sd"));
    const MediaItem beta = channel(QStringLiteral("Beta"), QStringLiteral("b"));
    lib->catalog = makeSharedList<MediaItem>({alpha, alphaSd, beta});
    PlaybackProvider &p = makePlayback();
    auto run = start(p.open(alpha, true));
    // The FHD variant fails and SD plays, which leaves entries in the tried set for the next open
    // to clear.
    ASSERT_TRUE(driveUntilDone(run, answerOpens({alpha.playUrl})));
    EXPECT_FALSE(p.session().triedLiveVariants.isEmpty());
    auto zap = start(p.open(beta, true));
    ASSERT_TRUE(driveUntilDone(zap, answerOpens({})));
    EXPECT_TRUE(p.session().triedLiveVariants.isEmpty());
    // The tried set belongs to one family at a time, and its key must now be Beta's; otherwise
    // Alpha's failures would be held against another channel.
    EXPECT_EQ(p.session().triedFamilyKey, lib->live().liveFamilyKey(beta));
}

TEST_F(PlaybackLive, ZapByIndexCountsFromOne) {
    const MediaItem a = channel(QStringLiteral("Alpha"), QStringLiteral("a"));
    const MediaItem b = channel(QStringLiteral("Beta"), QStringLiteral("b"));
    lib->catalog = makeSharedList<MediaItem>({a, b});
    PlaybackProvider &p = makePlayback();
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    p.live().setLiveZapList({a, b});
    // With two channels the valid numbers are 1 and 2, so 0, 3 and -1 lie just outside at both
    // ends. They are refused before an engine is created.
    const std::pair<int, bool> cases[] = {{0, false}, {3, false}, {-1, false}};
    for (const auto &[n, opens] : cases)
        EXPECT_EQ(runTask(p.live().zapLiveByIndex(n)), opens) << n;
    EXPECT_EQ(engines.created(), 0);

    auto zapping = std::make_shared<bool>(false);
    // The lambda captures nothing and takes its values as parameters, since those are kept in the
    // coroutine frame. Captures would live in the temporary lambda, which is gone before the
    // coroutine resumes.
    auto zap = start([](PlaybackProvider &pp, std::shared_ptr<bool> out) -> QCoro::Task<> {
        *out = co_await pp.live().zapLiveByIndex(2);
    }(p, zapping));
    ASSERT_TRUE(driveUntilDone(zap));
    EXPECT_TRUE(*zapping);
    EXPECT_EQ(p.session().current->id, b.id);
    // Zapping opens without the full player.
    EXPECT_TRUE(p.isMinimized());
}

TEST_F(PlaybackLive, ZapByNumberOpensTheResolvedVariantOfTheNamedChannel) {
    const MediaItem fhd = channel(QStringLiteral("Alpha FHD"), QStringLiteral("a-fhd"));
    const MediaItem sd = channel(QStringLiteral("Alpha SD"), QStringLiteral("a-sd"));
    const MediaItem beta = channel(QStringLiteral("Beta"), QStringLiteral("05"));
    const MediaItem gamma = channel(QStringLiteral("Gamma"), QStringLiteral("g"));
    lib->catalog = makeSharedList<MediaItem>({sd, fhd, beta, gamma});
    // Chosen before zapping: the zap list below holds fhd, and this is what turns position 1 into
    // sd.
    runTask(lib->live().setSessionLiveQuality(sd));
    PlaybackProvider &p = makePlayback();
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    p.live().setLiveZapList({fhd, beta, gamma});

    // Neither a position in the list of three nor a stream id fits these numbers; 4 is the first
    // one past the end.
    for (const int n : {0, 4, 9, -2})
        EXPECT_FALSE(runTask(p.live().zapLiveByNumber(n))) << n;
    EXPECT_EQ(engines.created(), 0);

    // Zaps and returns the id of the item then playing. It uses EXPECT because a fatal ASSERT
    // cannot be used in a function that returns a value.
    const auto zapTo = [&](int n) {
        auto zapped = std::make_shared<bool>(false);
        auto zap = start([](PlaybackProvider &pp, int number, std::shared_ptr<bool> out) -> QCoro::Task<> {
            *out = co_await pp.live().zapLiveByNumber(number);
        }(p, n, zapped));
        EXPECT_TRUE(driveUntilDone(zap)) << n;
        EXPECT_TRUE(*zapped) << n;
        return p.session().current ? p.session().current->id : QString();
    };
    // Position 1 is the Alpha family, which plays its session quality.
    EXPECT_EQ(zapTo(1), sd.id);
    EXPECT_EQ(engine()->openedMedia().constLast().url, sd.playUrl);
    // Stream id 05 is channel 5 although the list holds three.
    EXPECT_EQ(zapTo(5), beta.id);
    // No stream id here reads as 3, so the number falls back to the position, and the third entry
    // is Gamma.
    EXPECT_EQ(zapTo(3), gamma.id);
    EXPECT_FALSE(p.errorText());
    EXPECT_TRUE(p.isMinimized());
}

TEST_F(PlaybackLive, AnOpenMadeWhileAZapLoadsWins) {
    const MediaItem a = channel(QStringLiteral("Alpha"), QStringLiteral("a"));
    const MediaItem b = channel(QStringLiteral("Beta"), QStringLiteral("b"));
    lib->catalog = makeSharedList<MediaItem>({a, b});
    PlaybackProvider &p = makePlayback();
    engines.onCreate([](ScriptedPlaybackEngine &e) {
        e.setStartsOnOpen(true);
        // Keeps the engine's open pending, which makes the overlap of the two opens certain
        // instead of a matter of timing.
        e.holdOpens(true);
    });
    p.live().setLiveZapList({a, b});

    auto zapped = std::make_shared<bool>(false);
    auto zap = start([](PlaybackProvider &pp, std::shared_ptr<bool> out) -> QCoro::Task<> {
        *out = co_await pp.live().zapLiveByNumber(1);
    }(p, zapped));
    // One held open proves that the zap has reached the engine before the second open begins.
    ASSERT_TRUE(driveUntil([&] { return engine() && engine()->heldOpens() == 1; }));
    auto other = start(p.open(b, true));
    spin();
    // Released after the second open has had its turn, so the zap finishes as the older of the
    // two.
    engine()->holdOpens(false);
    ASSERT_TRUE(driveUntil([&] { return zap->done && other->done; }));
    // The overtaken zap still reports true, while the current item is the one from the later open.
    EXPECT_TRUE(*zapped);
    ASSERT_TRUE(p.session().current);
    EXPECT_EQ(p.session().current->id, b.id);
    EXPECT_FALSE(p.session().opening);
    EXPECT_FALSE(p.errorText());
}

TEST_F(PlaybackLive, CatchupItemRebuildsItsLiveChannel) {
    MediaItem catchup = item(QStringLiteral("dvr-9-1700000000000"), QStringLiteral("s1"), MediaKind::catchup,
                             MediaOrigin::iptvM3u);
    catchup.title = QStringLiteral("Evening news");
    catchup.subtitle = QStringLiteral("Channel Nine");
    catchup.group = QStringLiteral("News");
    catchup.streamId = QStringLiteral("9");
    catchup.progress = 0.4;
    catchup.httpHeaders = {{QStringLiteral("Referer"), QStringLiteral("x")}};
    PlaybackProvider &p = makePlayback();
    const MediaItem live = p.live().asLiveChannel(catchup);
    // Built from "live-", the source id s1 and the stream id 9; the catch-up item's own id plays
    // no part.
    EXPECT_EQ(live.id, QStringLiteral("live-s1-9"));
    // The fields move up one place: the subtitle becomes the title and the group becomes the
    // subtitle. Progress and headers belong to the recording and are dropped.
    EXPECT_EQ(live.title, QStringLiteral("Channel Nine"));
    EXPECT_EQ(live.subtitle, QStringLiteral("News"));
    EXPECT_EQ(live.group, QStringLiteral("News"));
    EXPECT_EQ(live.kind, MediaKind::live);
    EXPECT_EQ(live.progress, 0);
    EXPECT_TRUE(live.httpHeaders.isEmpty());

    catchup.subtitle.reset();
    // Without a subtitle there is no channel name to take, so the item's own title stays.
    EXPECT_EQ(p.live().asLiveChannel(catchup).title, QStringLiteral("Evening news"));
}

TEST_F(PlaybackLive, ALiveOpenEndsAtTheEnginesFirstReportNotAtThePoll) {
    const MediaItem alpha = channel(QStringLiteral("Alpha"), QStringLiteral("st-a"));
    lib->catalog = makeSharedList<MediaItem>({alpha});
    PlaybackProvider &p = makePlayback();
    auto run = start(p.open(alpha, true));
    // Waits with runUntil, which leaves the clock alone; driving it could let the poll end the
    // open and hide a missed report.
    ASSERT_TRUE(runUntil([&] { return engine() && engine()->openedMedia().size() == 1; }));
    spin();
    ASSERT_FALSE(run->done);
    // The clock stands still: only the engine's report ends the wait.
    engine()->emitPlaying(true);
    ASSERT_TRUE(runUntil([&] { return run->done; }));
    EXPECT_FALSE(p.session().opening);
    EXPECT_FALSE(p.errorText());
}
