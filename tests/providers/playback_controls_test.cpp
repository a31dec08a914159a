/*
 * Checks the player controls against a scripted engine: volume and boost, the sleep timer, play
 * and pause, cinema mode, the browse panel, display preferences and the reaction to repeated
 * decode errors. A control call changes the provider's state and is then followed to its effect,
 * which is an engine call, a recorded callback or a stored value. Engine events go the other way
 * and may be overruled by what the user just asked for. Stored values are written later, so those
 * tests wait for them to appear.
 */
#include "playback_fixture.h"

#include "providers/library/settings/library_settings.h"
#include "services/storage/preference_store.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

class PlaybackControls : public PlaybackFixture {
protected:
    // Passing false for expand opens the item minimised, which the cinema mode test relies on.
    void openAndSettle(PlaybackProvider &p, const MediaItem &item, bool expand = true) {
        auto run = start(p.open(item, expand));
        ASSERT_TRUE(driveUntilDone(run));
    }
    // All episodes get season 1 and the same length, so tests vary only the id, series and number.
    static MediaItem episode(const QString &id, const QString &series, int number) {
        MediaItem m = vod(id, minutes(40));
        m.seriesId = series;
        m.seasonNumber = 1;
        m.episodeNumber = number;
        return m;
    }
};

} // namespace

TEST_F(PlaybackControls, BoostHoldsAcrossEpisodesOfOneSeriesAndDropsForAFilm) {
    PlaybackProvider &p = makePlayback();
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    openAndSettle(p, episode(QStringLiteral("e1"), QStringLiteral("show"), 1));
    runTask(p.controls().setVolume(50));
    runTask(p.controls().setVolumeBoost(200));
    // The engine receives the volume scaled by the boost in percent: 50 at 200 gives 100. When the
    // film resets the boost to 100, the same volume gives 50 again.
    EXPECT_EQ(engine()->volume(), 100);

    openAndSettle(p, episode(QStringLiteral("e2"), QStringLiteral("show"), 2));
    EXPECT_EQ(p.volumeBoost(), 200);
    EXPECT_EQ(engine()->volume(), 100);

    openAndSettle(p, vod(QStringLiteral("film")));
    EXPECT_EQ(p.volumeBoost(), 100);
    EXPECT_EQ(engine()->volume(), 50);

    // The boost is tied to this key. The series id is trimmed and the episode number is left out,
    // so episode 9 shares the key of the others, while an item without a series gets a key of its
    // own.
    EXPECT_EQ(PlayerControls::volumeBoostScopeKey(episode(QStringLiteral("e9"), QStringLiteral(" show "), 9)),
              QStringLiteral("series:s1:show"));
    EXPECT_EQ(PlayerControls::volumeBoostScopeKey(vod(QStringLiteral("film"))), QStringLiteral("item:film"));

    // Stop drops the boost but keeps the volume.
    runTask(p.controls().setVolumeBoost(300));
    auto stopping = start(p.stop());
    ASSERT_TRUE(driveUntilDone(stopping));
    EXPECT_EQ(p.volumeBoost(), 100);
    EXPECT_EQ(p.volume(), 50);
}

// Muting sends 0 to the engine but remembers the 40 for unmuting. The nudge is limited: 40 plus 70
// would be 110, so 100 is returned and sent.
TEST_F(PlaybackControls, MuteAndNudgeReachTheEngine) {
    PlaybackProvider &p = makePlayback();
    openAndSettle(p, vod(QStringLiteral("film")));
    runTask(p.controls().setVolume(40));
    runTask(p.controls().toggleMute());
    EXPECT_EQ(engine()->volume(), 0);
    runTask(p.controls().toggleMute());
    EXPECT_EQ(engine()->volume(), 40);
    EXPECT_EQ(runTask(p.controls().nudgeVolume(70)), 100);
    EXPECT_EQ(engine()->volume(), 100);
}

// The timer counts as fired whether or not something plays; only the pause depends on it.
TEST_F(PlaybackControls, SleepTimerPausesOnlyAPlayingEngine) {
    struct Case {
        const char *name;
        bool playing;
        bool pauses;
    };
    const Case cases[] = {{"playing", true, true}, {"paused", false, false}};
    for (const Case &c : cases) {
        PlaybackProvider &p = makePlayback();
        openAndSettle(p, vod(QStringLiteral("film")));
        engine()->emitPlaying(c.playing);
        // Calls from opening are cleared, so a pause found later can only come from the timer.
        engine()->clearCalls();
        p.controls().setSleepTimer(minutes(30));
        EXPECT_EQ(p.controls().sleepRemaining(), minutes(30)) << c.name;
        clock.advanceMs(milliseconds(minutes(30)).count());
        spin();
        EXPECT_TRUE(p.controls().sleepFired()) << c.name;
        EXPECT_EQ(p.controls().sleepRemaining(), std::nullopt) << c.name;
        EXPECT_EQ(engine()->calls().contains(QStringLiteral("pause")), c.pauses) << c.name;
        // The fired mark outlasts the timer itself and stays until it is acknowledged, whereas the
        // remaining time is gone as soon as it fires.
        p.controls().acknowledgeSleepFired();
        EXPECT_FALSE(p.controls().sleepFired()) << c.name;
        // The provider is disposed and dropped so that the next case starts with a new one and no
        // leftover timer state.
        playback->dispose();
        playback.reset();
    }
}

TEST_F(PlaybackControls, PlayPauseShowsTheAskedStateUntilTheEngineAgrees) {
    PlaybackProvider &p = makePlayback();
    openAndSettle(p, vod(QStringLiteral("film")));
    engine()->emitPlaying(true);
    runTask(p.controls().togglePlayPause());
    EXPECT_FALSE(p.playing());
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("pause")));
    // A late report of the old state is ignored.
    engine()->emitPlaying(true);
    EXPECT_FALSE(p.playing());
    // The engine now agrees with the request, which ends the override; from here its reports count
    // again. The next toggle therefore starts from paused and shows playing before the engine has
    // said anything.
    engine()->emitPlaying(false);
    EXPECT_FALSE(p.session().playingOverride);
    runTask(p.controls().togglePlayPause());
    EXPECT_TRUE(p.playing());
}

TEST_F(PlaybackControls, CinemaModeAppliesImmersiveOnlyWhenExpanded) {
    QList<bool> modes;
    QList<bool> fullscreen;
    PlaybackSeams seams = recordingSeams();
    seams.applySystemUiMode = [&](bool immersive) { modes.append(immersive); };
    seams.setCinemaFullscreen = [&](bool on) { fullscreen.append(on); };
    PlaybackProvider &p = makePlayback(std::move(seams));
    openAndSettle(p, vod(QStringLiteral("film")), false);
    ASSERT_TRUE(p.isMinimized());
    // Opening may already have applied a mode, so the list is emptied to record only what cinema
    // mode causes.
    modes.clear();
    p.controls().setCinemaMode(true);
    EXPECT_TRUE(p.session().cinemaMode);
    EXPECT_TRUE(modes.isEmpty());
    // The fullscreen callback runs at once even while minimised, whereas the immersive mode waits
    // for expand() below.
    EXPECT_EQ(fullscreen, QList<bool>{true});
    runTask(p.expand());
    EXPECT_EQ(modes, QList<bool>{true});
    EXPECT_TRUE(p.controls().appliedChrome().cinema);
    p.controls().setCinemaMode(true); // no change
    EXPECT_EQ(fullscreen.size(), 1);
    // Minimising ends cinema mode, so a later expand does not bring it back.
    p.minimize();
    EXPECT_FALSE(p.session().cinemaMode);
}

TEST_F(PlaybackControls, BrowsePanelStateIsStoredForTheProfile) {
    // Stored before the provider exists, so that the provider has to read it. Loading is
    // asynchronous, hence the wait below.
    runTask(storeFor().saveBrowsePanelCollapsed(true));
    PlaybackProvider &p = makePlayback();
    ASSERT_TRUE(runUntil([&] { return p.controls().browsePanelCollapsed(); }));
    p.controls().toggleBrowsePanel();
    EXPECT_FALSE(p.controls().browsePanelCollapsed());
    ASSERT_TRUE(runUntil([&] { return !runTask(lib->settings().loadBrowsePanelCollapsed()); }));
    // A change made back before the frame was painted is not written.
    p.controls().setBrowsePanelCollapsed(true);
    p.controls().setBrowsePanelCollapsed(false);
    // The absence of a write can't be waited for, so the loop runs for a while to give a wrong one
    // time to land.
    spinFor(milliseconds(200));
    EXPECT_FALSE(runTask(lib->settings().loadBrowsePanelCollapsed()));
}

// The first provider is destroyed before the second is made, so the second can only know the
// values from the preference store.
TEST_F(PlaybackControls, DisplayPreferencesAreProcessWide) {
    {
        PlaybackProvider &p = makePlayback();
        p.controls().setVideoAspectMode(VideoAspectMode::zoom);
        p.controls().setShowStreamStats(true);
        runTask(p.opening().setDeinterlaceMode(VideoDeinterlaceMode::off));
        // The write of this setting is delayed; disposing before it lands could lose it.
        ASSERT_TRUE(runUntil([&] { return prefs->getBool(PlaybackProvider::kPrefStreamStats) == true; }));
        playback->dispose();
        playback.reset();
    }
    EXPECT_EQ(prefs->getString(PlaybackProvider::kPrefVideoAspect), QStringLiteral("zoom"));
    EXPECT_EQ(prefs->getString(PlaybackProvider::kPrefDeinterlace), QStringLiteral("off"));
    PlaybackProvider &q = makePlayback();
    EXPECT_EQ(q.controls().videoAspectMode(), VideoAspectMode::zoom);
    EXPECT_EQ(q.opening().deinterlaceMode(), VideoDeinterlaceMode::off);
    EXPECT_TRUE(q.controls().showStreamStats());
    openAndSettle(q, vod(QStringLiteral("film")));
    // The restored mode must also reach the engine on open, where off is sent as "no".
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("deinterlace no")));
}

TEST_F(PlaybackControls, AudioDecodeErrorFloodPausesAPlayingEngine) {
    PlaybackProvider &p = makePlayback();
    openAndSettle(p, vod(QStringLiteral("film")));
    engine()->emitPlaying(true);
    spin();
    engine()->clearCalls();
    // Eleven errors are tolerated and the twelfth pauses. The errors are not shown to the user,
    // and twelve of them leave just one line of each kind in the log.
    for (int i = 1; i <= 11; ++i)
        engine()->emitError(QStringLiteral("Error decoding audio."));
    spin();
    EXPECT_FALSE(engine()->calls().contains(QStringLiteral("pause")));
    EXPECT_FALSE(p.errorText());
    engine()->emitError(QStringLiteral("Error decoding audio."));
    spin();
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("pause")));
    EXPECT_EQ(linesContaining(QStringLiteral("audio decode errors flood")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("audio decode error n=")), 1); // once per 5 s

    // A 404 surfaces even while playing.
    engine()->emitError(QStringLiteral("HTTP error 404 Not Found"));
    EXPECT_EQ(p.errorText(), QStringLiteral("HTTP error 404 Not Found"));
}
