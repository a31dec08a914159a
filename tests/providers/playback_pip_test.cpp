/*
 * Checks picture-in-picture of a whole playback session against a recording native channel and a
 * fake mini window. Requests go from the session to the window, while native messages are
 * delivered into the channel and act on the session and its engine. The fixture shares both fakes
 * with the session, so a test can change them or read them while the session runs and after it is
 * disposed. The last test covers leaving multi-view, which hands the sound back to the same
 * session.
 */
#include "playback_fixture.h"

#include "models/media_hints.h"
#include "providers/multi_view_provider.h"
#include "providers/playback/playback_pip.h"
#include "providers/playback/player_controls.h"
#include "support/fake_pip.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// The session's picture-in-picture over a recording native channel and a
// fake desktop mini window.
class PlaybackPipTest : public PlaybackFixture {
protected:
    // The options are filled before makePlayback(), which builds the session from them.
    PlaybackProvider &make(bool tvLayout = false) {
        pipOptions.tvLayout = tvLayout;
        pipOptions.channel = channel;
        pipOptions.window = window;
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        return makePlayback();
    }
    void open(PlaybackProvider &p, const MediaItem &m) {
        auto run = start(p.open(m, true));
        ASSERT_TRUE(driveUntilDone(run)) << m.id.toStdString();
        // A finished open is not enough here: the tests need a film that plays and no longer
        // loads, so both signals are repeated until that holds.
        ASSERT_TRUE(driveUntil([&] { return p.playing() && !p.isLoading(); },
                               [this] {
                                   engine()->emitPlaying(true);
                                   engine()->emitBuffering(false);
                               }));
    }
    // A failed ASSERT leaves only this helper, so the test that called it goes on and reports the
    // failure.
    void go(QCoro::Task<> task) { ASSERT_TRUE(driveUntilDone(start(std::move(task)))); }
    // Uses EXPECT because ASSERT needs a function that returns void. The coroutine writes its
    // result into the local by reference, so it has to be driven to its end before the return.
    bool enter(PlaybackProvider &p) {
        bool entered = false;
        auto run = start([](PlaybackProvider &p, bool &out) -> QCoro::Task<> {
            out = co_await p.pip().enterPip();
        }(p, entered));
        EXPECT_TRUE(driveUntilDone(run));
        return entered;
    }

    std::shared_ptr<RecordingPipChannel> channel = std::make_shared<RecordingPipChannel>();
    std::shared_ptr<FakePipMiniWindow> window = std::make_shared<FakePipMiniWindow>();
};

} // namespace

TEST_F(PlaybackPipTest, TheTvLayoutHasNoPictureInPictureAndTellsTheNativeSideNothing) {
    PlaybackProvider &p = make(true);
    open(p, vod(QStringLiteral("film")));
    EXPECT_FALSE(p.pip().service().supported());
    EXPECT_FALSE(p.pip().canEnterPip());
    EXPECT_FALSE(enter(p));
    p.minimize();
    go(p.expand());
    go(p.stop());
    spin();
    // Minimise, expand and stop all ran by now, so an empty list covers every one of those steps.
    EXPECT_TRUE(channel->calls.isEmpty());
    EXPECT_TRUE(window->entered.isEmpty());
}

TEST_F(PlaybackPipTest, EntersWithTheAspectOfWhatPlays) {
    MediaItem song = vod(QStringLiteral("song"));
    song.tags = withAudioOnlyTag({});
    const struct {
        const char *what;
        MediaItem item;
        int width, height;
        QPair<double, double> aspect;
    } cases[] = {
        {"sound only", song, 1280, 720, {1, 1}},
        {"a wide film", vod(QStringLiteral("wide")), 1920, 800, {1920, 800}},
        {"no picture size yet", vod(QStringLiteral("unsized")), 0, 0, {16, 9}},
    };
    PlaybackProvider &p = make();
    for (const auto &c : cases) {
        open(p, c.item);
        // The song reports 1280 by 720 and still enters as 1 to 1, so the sound-only tag outranks
        // the size. A size of 0 by 0 falls back to 16 to 9.
        engine()->emitVideoSize(c.width, c.height);
        spin();
        ASSERT_TRUE(p.pip().canEnterPip()) << c.what;
        ASSERT_TRUE(enter(p)) << c.what;
        EXPECT_EQ(window->entered.constLast(), c.aspect) << c.what;
        EXPECT_TRUE(p.isInPip());
        EXPECT_FALSE(p.pip().canEnterPip()) << "not a second time: " << c.what;
        // Stopping leaves the mini window.
        go(p.stop());
        EXPECT_FALSE(window->mini) << c.what;
        EXPECT_FALSE(p.isInPip()) << c.what;
    }
    // Three rows with one exit each; a stop that left the window twice would show up here.
    EXPECT_EQ(window->exits, 3);
}

TEST_F(PlaybackPipTest, TheDesktopMiniWindowSendsNothingNativeAndExpandLeavesIt) {
    PlaybackProvider &p = make();
    EXPECT_TRUE(p.pip().service().desktop());
    EXPECT_EQ(p.pip().service().backgroundSettleDelay(), std::chrono::milliseconds(400));
    open(p, vod(QStringLiteral("film")));
    ASSERT_TRUE(enter(p));
    // Minimised in the mini window it does not count as docked.
    p.minimize();
    EXPECT_FALSE(p.isMinimized());
    go(p.expand());
    EXPECT_FALSE(window->mini);
    EXPECT_FALSE(p.isInPip());
    EXPECT_TRUE(p.isExpanded());
    go(p.stop());
    spin();
    EXPECT_TRUE(channel->calls.isEmpty()) << "auto-enter, aspect and playing stay on the desktop";
    EXPECT_FALSE(p.pip().service().enabled());
    EXPECT_EQ(p.pip().service().backgroundSettleDelay(), std::chrono::milliseconds(400));
}

TEST_F(PlaybackPipTest, ARefusedMiniWindowLeavesPictureInPictureOff) {
    PlaybackProvider &p = make();
    // Takes effect although the session already exists, because both hold the same window object.
    window->refuses = true;
    open(p, vod(QStringLiteral("film")));
    EXPECT_FALSE(enter(p));
    EXPECT_FALSE(p.isInPip());
    // A refusal does not use up the feature; another attempt stays possible.
    EXPECT_TRUE(p.pip().canEnterPip());
}

TEST_F(PlaybackPipTest, TheNativeWindowsPlayAndPauseToggleOnlyWhenTheyChangeSomething) {
    PlaybackProvider &p = make();
    open(p, vod(QStringLiteral("film")));
    engine()->clearCalls();
    // The film plays already, so "play" has nothing to change. An unknown action and a number in
    // place of a text must be ignored too.
    channel->deliver(QStringLiteral("onPipAction"), QStringLiteral("play"));
    channel->deliver(QStringLiteral("onPipAction"), QStringLiteral("rewind"));
    channel->deliver(QStringLiteral("onPipAction"), 7);
    spin();
    EXPECT_FALSE(engine()->calls().contains(QStringLiteral("pause")))
        << engine()->calls().join(u',').toStdString();
    EXPECT_FALSE(engine()->calls().contains(QStringLiteral("play")));
    channel->deliver(QStringLiteral("onPipAction"), QStringLiteral("pause"));
    // The pause reaches the engine through the event loop, so it is awaited and not checked at
    // once.
    ASSERT_TRUE(driveUntil([&] { return engine()->calls().contains(QStringLiteral("pause")); }));

    // The native side reports its window; the session follows.
    channel->deliver(QStringLiteral("onPipChanged"), true);
    EXPECT_TRUE(p.isInPip());
    channel->deliver(QStringLiteral("onPipChanged"), false);
    EXPECT_FALSE(p.isInPip());

    // Once the session is gone nothing reaches it.
    p.dispose();
    // The test's own reference keeps the channel alive, so it can still be asked after the session
    // is disposed.
    EXPECT_FALSE(channel->hasHandler());
}

TEST_F(PlaybackPipTest, LeavingMultiViewRaisesTheGenerationAndGivesTheSoundBack) {
    PlaybackProvider &p = make();
    open(p, vod(QStringLiteral("film")));
    MultiViewProvider multiView;
    multiView.attachPlayback(&p);
    multiView.attachPlayback(&p);
    EXPECT_EQ(multiView.playback(), &p);
    // Something silenced the main engine.
    go(engine()->setVolume(0));
    ASSERT_EQ(engine()->volume(), 0);
    int changes = 0;
    // Connected after the two attach calls, so the count takes in the exit alone.
    QObject::connect(&multiView, &MultiViewProvider::changed, [&] { ++changes; });

    go(multiView.exit());
    // Multi-view was never entered, and the exit raises the generation all the same; each further
    // exit adds one.
    EXPECT_EQ(multiView.generation(), 1);
    EXPECT_FALSE(multiView.active());
    EXPECT_EQ(multiView.pane(), MultiViewPane::primary);
    EXPECT_EQ(multiView.secondary().engine(), nullptr);
    EXPECT_EQ(engine()->volume(), 100) << "the session's volume again";
    EXPECT_EQ(changes, 1);
    go(multiView.exit());
    EXPECT_EQ(multiView.generation(), 2);

    // Without a session the exit still resets the view.
    multiView.attachPlayback(nullptr);
    go(multiView.exit());
    EXPECT_EQ(multiView.generation(), 3);
}
