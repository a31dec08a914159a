// The TV player's remote control layers over a real playback session with a
// scripted engine, on the manual clock: seek steps and clamps, the key and
// Back tables, quick access and the chrome's hide timer.
#include "providers/library/guide/library_guide.h"
#include "providers/playback/playback_ads.h"
#include "providers/playback_fixture.h"
#include "screens/player/simple_tv_player_controls.h"
#include "screens/player/tv_remote_player_controls.h"
#include "screens/player/tv_seek_step.h"
#include "screens/player/tv_vod_info_bar.h"
#include "support/fake_ad_server.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

TEST(TvSeekStep, BurstsGrowByTheOptionsAndRestartAfter400Ms) {
    struct Case {
        const char *name;
        TvSeekStepOptions options;
        std::vector<int> steps;
    };
    const std::vector<Case> cases = {
        {"adds 10 up to 60", {}, {10, 20, 30, 40, 50, 60, 60}},
        {"doubles up to 120", {true, 120}, {10, 20, 40, 80, 120, 120}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int step = 10;
        std::optional<std::int64_t> at;
        std::int64_t now = 1000;
        for (int expected : c.steps) {
            step = nextTvSeekStepSeconds(step, at, now, c.options);
            EXPECT_EQ(step, expected);
            at = now;
            now += kTvSeekBurstMs - 1;
        }
        // 399 ms later the burst goes on; 400 ms later it starts again.
        EXPECT_GT(nextTvSeekStepSeconds(step, at, *at + 399, c.options), 10);
        EXPECT_EQ(nextTvSeekStepSeconds(step, at, *at + 400, c.options), 10);
        EXPECT_EQ(nextTvSeekStepSeconds(step, std::nullopt, *at + 1, c.options), 10);
    }
    EXPECT_EQ(tvVodSelectActionName(TvVodSelectAction::deferToActions), u"TvVodSelectAction.deferToActions");
    EXPECT_EQ(tvVodBackActionName(TvVodBackAction::dismissUpNext), u"TvVodBackAction.dismissUpNext");
    EXPECT_EQ(tvVodPanelName(TvVodPanel::related), u"_VodPanel.related");
}

TEST(TvVodBackTable, FirstRuleThatHoldsDecides) {
    using R = TvRemotePlayerControlsState;
    EXPECT_EQ(R::backAction(true, true, true, true), TvVodBackAction::closePanel);
    EXPECT_EQ(R::backAction(false, true, true, true), TvVodBackAction::dismissUpNext);
    EXPECT_EQ(R::backAction(false, false, false, true), TvVodBackAction::hideChrome);
    EXPECT_EQ(R::backAction(false, false, true, false), TvVodBackAction::hideChrome);
    EXPECT_EQ(R::backAction(false, false, false, false), TvVodBackAction::leavePlayer);
    EXPECT_EQ(SimpleTvPlayerControlsState::backAction(true, false), TvVodBackAction::hideChrome);
    EXPECT_EQ(SimpleTvPlayerControlsState::backAction(false, false), TvVodBackAction::leavePlayer);
    EXPECT_EQ(R::selectAction(false), TvVodSelectAction::openQuickAccess);
    EXPECT_EQ(SimpleTvPlayerControlsState::selectAction(true), TvVodSelectAction::deferToActions);
}

namespace {

class TvPlayerControls : public PlaybackFixture {
protected:
    void TearDown() override {
        remote.reset();
        simple.reset();
        PlaybackFixture::TearDown();
    }

    // A session playing `item` with the engine at `position` of `duration`.
    PlaybackProvider &playing(const MediaItem &item, milliseconds position = seconds(60),
                              milliseconds duration = minutes(100)) {
        PlaybackProvider &p = makePlayback();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        auto run = start(p.open(item, true));
        EXPECT_TRUE(driveUntilDone(run));
        at(position, duration);
        engine()->emitBuffering(false);
        engine()->emitPlaying(true);
        spin();
        engine()->clearCalls();
        return p;
    }
    void at(milliseconds position, milliseconds duration = minutes(100)) {
        engine()->emitDuration(duration);
        engine()->emitPosition(position);
        clock.advanceMs(PlaybackProvider::kPositionNotifyMs);
        spin();
    }
    TvRemotePlayerControlsOptions remoteOptions() {
        TvRemotePlayerControlsOptions o;
        o.onLeave = [this] { ++leaves; };
        o.panels.current = [this] { return panel; };
        o.panels.open = [this](TvVodPanel p) {
            panel = p;
            opened << tvVodPanelName(p);
            if (remote)
                remote->panelChanged();
        };
        o.panels.back = [this] {
            panel = TvVodPanel::none;
            ++panelBacks;
            if (remote)
                remote->panelChanged();
        };
        return o;
    }
    TvRemotePlayerControlsState &makeRemote(PlaybackProvider &p, TvRemotePlayerControlsOptions o) {
        remote = std::make_unique<TvRemotePlayerControlsState>(p, std::move(o));
        spin();
        return *remote;
    }
    TvRemotePlayerControlsState &makeRemote(PlaybackProvider &p) { return makeRemote(p, remoteOptions()); }
    SimpleTvPlayerControlsState &makeSimple(PlaybackProvider &p) {
        TvPlayerControlsOptions o;
        o.onLeave = [this] { ++leaves; };
        simple = std::make_unique<SimpleTvPlayerControlsState>(p, std::move(o));
        spin();
        return *simple;
    }
    void after(std::int64_t ms) {
        clock.advanceMs(ms);
        spin();
    }
    QStringList seeks() const {
        QStringList out;
        for (const QString &c : engine()->calls())
            if (c.startsWith(u"seek "))
                out << c;
        return out;
    }
    // Presses `key` `n` times, 100 ms apart, and gives the seek steps taken.
    std::vector<int> pressSteps(TvPlayerControlsState &c, int key, int n, bool repeat = false) {
        std::vector<int> steps;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(c.handleKey(key, repeat && i > 0));
            spin();
            steps.push_back(c.seekStep());
            after(100);
        }
        return steps;
    }
    static MediaItem episode(const QString &id) {
        MediaItem m = vod(id);
        m.seriesId = QStringLiteral("series");
        m.episodeNumber = 3;
        return m;
    }

    std::unique_ptr<TvRemotePlayerControlsState> remote;
    std::unique_ptr<SimpleTvPlayerControlsState> simple;
    TvVodPanel panel = TvVodPanel::none;
    QStringList opened;
    int panelBacks = 0;
    int leaves = 0;
};

} // namespace

TEST_F(TvPlayerControls, SimpleSeeksRepeatInStepsOfTenUpToSixtyAndClampToTheContent) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")), minutes(50));
    SimpleTvPlayerControlsState &c = makeSimple(p);
    // A held Right: the repeats count.
    EXPECT_EQ(pressSteps(c, Qt::Key_Right, 7, true), (std::vector<int>{10, 20, 30, 40, 50, 60, 60}));
    after(400);
    EXPECT_EQ(pressSteps(c, Qt::Key_Left, 1), (std::vector<int>{10}));

    at(seconds(5));
    engine()->clearCalls();
    after(400);
    c.handleKey(Qt::Key_Left, false);
    spin();
    EXPECT_EQ(seeks(), QStringList{QStringLiteral("seek 0")});

    at(minutes(100) - seconds(5));
    engine()->clearCalls();
    after(400);
    c.handleKey(Qt::Key_Right, false);
    spin();
    EXPECT_EQ(seeks(), QStringList{QStringLiteral("seek 6000000")}) << "lands on the duration";
}

TEST_F(TvPlayerControls, RemoteSeeksDoubleUpTo120IgnoreRepeatsAndClampOnlyBelowZero) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")), minutes(50));
    TvRemotePlayerControlsState &c = makeRemote(p);
    EXPECT_EQ(pressSteps(c, Qt::Key_Right, 6), (std::vector<int>{10, 20, 40, 80, 120, 120}));
    after(400);
    EXPECT_EQ(pressSteps(c, Qt::Key_AudioRewind, 1), (std::vector<int>{10}));
    // A held key does not repeat here.
    EXPECT_FALSE(c.handleKey(Qt::Key_Right, true));

    at(seconds(5));
    engine()->clearCalls();
    after(400);
    c.handleKey(Qt::Key_Comma, false);
    spin();
    EXPECT_EQ(seeks(), QStringList{QStringLiteral("seek 0")});

    at(minutes(100) - seconds(5));
    engine()->clearCalls();
    after(400);
    c.handleKey(Qt::Key_Period, false);
    spin();
    EXPECT_EQ(seeks(), QStringList{QStringLiteral("seek 6005000")}) << "no upper clamp";
}

// Select opens quick access: the chrome stays, the arrows are left to the
// focus; Back hides chrome and quick access in one step, and the next Back
// is not taken (the screen leaves).
TEST_F(TvPlayerControls, QuickAccessThenBackHidesTheChromeThenLeaves) {
    for (bool simpleLayer : {false, true}) {
        SCOPED_TRACE(simpleLayer ? "simple" : "remote");
        PlaybackProvider &p = playing(vod(QStringLiteral("film")));
        TvPlayerControlsState &c =
            simpleLayer ? static_cast<TvPlayerControlsState &>(makeSimple(p)) : makeRemote(p);
        EXPECT_TRUE(c.chromeVisible());
        after(TvPlayerControlsState::kHideMs - 1);
        EXPECT_TRUE(c.chromeVisible());
        after(1);
        EXPECT_FALSE(c.chromeVisible()) << "hidden 4 s after it showed";

        EXPECT_TRUE(c.handleKey(Qt::Key_Select, false));
        EXPECT_TRUE(c.chromeVisible());
        EXPECT_TRUE(c.quickAccess());
        EXPECT_FALSE(c.hideTimerActive());
        EXPECT_FALSE(c.handleKey(Qt::Key_Return, false)) << "the focused control acts";
        EXPECT_FALSE(c.handleKey(Qt::Key_Left, false));
        EXPECT_FALSE(c.handleKey(Qt::Key_Right, false));
        spin();
        EXPECT_TRUE(seeks().isEmpty()) << seeks().join(u',').toStdString();
        after(10'000);
        EXPECT_TRUE(c.chromeVisible()) << "quick access keeps the chrome";

        EXPECT_TRUE(c.consumeBack());
        EXPECT_FALSE(c.chromeVisible());
        EXPECT_FALSE(c.quickAccess());
        EXPECT_FALSE(c.consumeBack()) << "nothing left: the player is left";

        // Any key shows the chrome again; Back hides it first.
        EXPECT_TRUE(c.handleKey(Qt::Key_Up, false));
        EXPECT_TRUE(c.chromeVisible());
        EXPECT_TRUE(c.consumeBack());
        remote.reset();
        simple.reset();
        playback->dispose();
        playback.reset();
    }
}

TEST_F(TvPlayerControls, RemoteKeysOpenPanelsAndBackWalksPanelThenChrome) {
    PlaybackProvider &p = playing(episode(QStringLiteral("ep3")));
    TvRemotePlayerControlsState &c = makeRemote(p);
    EXPECT_TRUE(c.handleKey(Qt::Key_M, false));
    EXPECT_EQ(opened, QStringList{QStringLiteral("_VodPanel.settings")});
    EXPECT_FALSE(c.hideTimerActive());
    EXPECT_FALSE(c.handleKey(Qt::Key_Right, false)) << "the panel has the focus";
    after(10'000);
    EXPECT_TRUE(c.chromeVisible()) << "the chrome stays under a panel";

    EXPECT_TRUE(c.consumeBack());
    EXPECT_EQ(panelBacks, 1);
    EXPECT_TRUE(c.chromeVisible());
    EXPECT_TRUE(c.hideTimerActive()) << "closing the panel re-arms the hide timer";

    // Up and E open the episodes on an episode; R the related titles; P
    // only with the phone remote entry.
    EXPECT_FALSE(c.leftPanelOpen());
    for (int key : {Qt::Key_Up, Qt::Key_E, Qt::Key_R}) {
        opened.clear();
        EXPECT_TRUE(c.handleKey(key, false));
        EXPECT_EQ(opened.size(), 1);
        EXPECT_TRUE(c.leftPanelOpen());
        EXPECT_TRUE(c.consumeBack());
    }
    EXPECT_FALSE(c.handleKey(Qt::Key_P, false));
    EXPECT_TRUE(c.consumeBack()) << "hides the chrome the key showed";
    EXPECT_FALSE(c.consumeBack());
}

TEST_F(TvPlayerControls, EOnAFilmIsIgnoredButShowsTheChrome) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    TvRemotePlayerControlsState &c = makeRemote(p);
    after(TvPlayerControlsState::kHideMs);
    ASSERT_FALSE(c.chromeVisible());
    EXPECT_FALSE(c.handleKey(Qt::Key_E, false));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(c.chromeVisible());
    // Up on a film asks for the next episode instead of the picker.
    EXPECT_TRUE(c.handleKey(Qt::Key_Up, false));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(c.handleKey(Qt::Key_S, false)) << "nothing to skip";
}

TEST_F(TvPlayerControls, TheUpNextCardTakesBackBeforeTheChromeAndKeepsTheKeys) {
    PlaybackProvider &p = playing(episode(QStringLiteral("ep3")));
    TvRemotePlayerControlsState &c = makeRemote(p);
    bool shown = true;
    int dismissed = 0;
    c.setUpNext({[&] { return shown; },
                 [&] {
                     shown = false;
                     ++dismissed;
                 },
                 {},
                 {}});
    c.upNextChanged();
    EXPECT_FALSE(c.hideTimerActive());
    EXPECT_FALSE(c.handleKey(Qt::Key_Right, false)) << "the card has the focus";
    EXPECT_FALSE(c.handleKey(Qt::Key_Select, false));
    EXPECT_TRUE(c.consumeBack());
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(c.chromeVisible()) << "the chrome stays after the card";
    EXPECT_TRUE(c.consumeBack());
    EXPECT_FALSE(c.chromeVisible());
}

// The up-next card reads the credits segment through the remote controls:
// far from the end it comes while the credits hold the playhead and goes
// once the playhead is back before them.
TEST_F(TvPlayerControls, TheUpNextCardComesWithTheCreditsTheControlsRead) {
    const MediaItem next = episode(QStringLiteral("ep4"));
    PlaybackSeams seams = recordingSeams();
    seams.nextEpisodeItem = [next](MediaItem) -> QCoro::Task<std::optional<MediaItem>> { co_return next; };
    PlaybackProvider &p = makePlayback(std::move(seams));
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    auto run = start(p.open(episode(QStringLiteral("ep3")), true));
    ASSERT_TRUE(driveUntilDone(run));
    at(seconds(60));
    engine()->emitBuffering(false);
    engine()->emitPlaying(true);
    ASSERT_TRUE(driveUntil([&] { return p.session().nextEpisode.has_value(); }));
    TvRemotePlayerControlsOptions o = remoteOptions();
    o.segmentsFor = [](MediaItem item) -> QCoro::Task<std::optional<MediaSegmentBundle>> {
        MediaSegment credits;
        credits.type = MediaSegmentType::credits;
        credits.start = minutes(80);
        credits.end = minutes(95);
        co_return MediaSegmentBundle(item.id, std::nullopt, {credits});
    };
    TvRemotePlayerControlsState &c = makeRemote(p, std::move(o));
    TvVodInfoBarState bar(p, {[&c]() -> std::optional<MediaSegment> { return c.activeSegment(); }});
    QObject::connect(&c, &TvRemotePlayerControlsState::segmentChanged, &bar, &TvVodInfoBarState::sync);
    spin();
    EXPECT_FALSE(bar.upNext().visible());

    at(minutes(85));
    ASSERT_TRUE(driveUntil([&] { return bar.upNext().visible(); }));
    EXPECT_EQ(c.skipLabel(), u"Skip Credits");
    EXPECT_EQ(bar.upNext().title(), next.title);

    at(minutes(70));
    ASSERT_TRUE(driveUntil([&] { return !bar.upNext().visible(); }));
    EXPECT_FALSE(bar.upNext().dismissed());
    bar.dispose();
}

TEST_F(TvPlayerControls, SkipSegmentsSkipOnSAndTheIntroOnceByItself) {
    lib->playbackSettings().setSkipSegments(
        lib->playbackSettings().skipSegments().copyWith({.autoSkipIntro = true}));
    PlaybackProvider &p = playing(vod(QStringLiteral("film")), seconds(5));
    TvRemotePlayerControlsOptions o = remoteOptions();
    o.segmentsFor = [](MediaItem item) -> QCoro::Task<std::optional<MediaSegmentBundle>> {
        MediaSegment intro;
        intro.type = MediaSegmentType::intro;
        intro.start = seconds(0);
        intro.end = seconds(30);
        MediaSegment credits;
        credits.type = MediaSegmentType::credits;
        credits.start = seconds(90);
        co_return MediaSegmentBundle(item.id, std::nullopt, {intro, credits});
    };
    TvRemotePlayerControlsState &c = makeRemote(p, std::move(o));
    ASSERT_TRUE(driveUntil([&] { return !seeks().isEmpty(); }));
    EXPECT_EQ(seeks(), QStringList{QStringLiteral("seek 30000")}) << "the intro skipped by itself";
    engine()->clearCalls();
    at(seconds(31));
    EXPECT_TRUE(c.skipLabel().isEmpty());
    EXPECT_TRUE(seeks().isEmpty());

    at(seconds(95));
    EXPECT_EQ(c.skipLabel(), u"Skip Credits");
    EXPECT_TRUE(seeks().isEmpty()) << "credits are never skipped by themselves here";
    engine()->clearCalls();
    EXPECT_TRUE(c.handleKey(Qt::Key_S, false));
    ASSERT_TRUE(driveUntil([&] { return !seeks().isEmpty(); }));
    EXPECT_EQ(seeks(), QStringList{QStringLiteral("seek 91000")}) << "no end: a second past the start";
}

TEST_F(TvPlayerControls, SDuringAnAdThatCannotBeSkippedYetIsConsumed) {
    FakeAdServer ads;
    FakeAdServer::Ad ad{QStringLiteral("a1"), ads.server.url("/media/a1.mp4")};
    ad.duration = QStringLiteral("00:00:30");
    ad.skipOffset = QStringLiteral("00:00:05");
    MediaItem film = vod(QStringLiteral("film"), minutes(10));
    film.vastUrl = ads.serveTag(ad.id, ads.vast({ad}));
    PlaybackProvider &p = makePlayback();
    auto run = start(p.open(film, true));
    ASSERT_TRUE(driveUntilDone(run));
    ASSERT_TRUE(p.ads().adIsCurrent());
    engine()->emitPlaying(true);
    at(seconds(2), seconds(30));
    TvRemotePlayerControlsState &c = makeRemote(p);
    ASSERT_FALSE(p.ads().canSkipAd());
    EXPECT_TRUE(c.handleKey(Qt::Key_S, false));
    spin();
    EXPECT_TRUE(p.ads().adIsCurrent()) << "not skipped yet";

    at(seconds(6), seconds(30));
    ASSERT_TRUE(p.ads().canSkipAd());
    EXPECT_TRUE(c.handleKey(Qt::Key_S, false));
    EXPECT_TRUE(driveUntil([&] { return !p.ads().adIsCurrent(); }));
}

TEST_F(TvPlayerControls, TheSimpleTitleOfACatchupItemIsTheGuidesAndOfAFilmItsOwn) {
    MediaItem catchup = vod(QStringLiteral("cu"));
    catchup.kind = MediaKind::catchup;
    catchup.title = QStringLiteral("Evening News (Catchup)");
    PlaybackProvider &p = playing(catchup);
    EXPECT_EQ(makeSimple(p).title(), lib->guide().liveOrCatchupDisplayTitle(catchup));
    EXPECT_EQ(makeSimple(p).title(), u"Evening News (Catchup)");
    simple.reset();
    playback->dispose();
    playback.reset();
    MediaItem film = vod(QStringLiteral("film"));
    film.title = QStringLiteral("Loopback Film");
    EXPECT_EQ(makeSimple(playing(film)).title(), u"Loopback Film");
}
