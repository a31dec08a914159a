/*
 * Checks the banner's state object without any QML, on a clock and a frame scheduler moved by
 * hand. A test fills the guide, opens an item with playing(), folds the browse panel and then
 * calls controls(), which builds the controls state whose banner() is read. The order matters,
 * because controls() takes its item from the session that playing() has started. Later changes
 * reach the banner once spin() has let pending work run, and after() combines that with a step of
 * the clock.
 */
#include "providers/playback_fixture.h"

#include "providers/library/guide/library_guide.h"

#include "compat/frame_scheduler.h"
#include "l10n/text_lookup.h"
#include "models/epg_program.h"
#include "providers/playback/player_controls.h"
#include "screens/player/gesture_player_controls_state.h"
#include "screens/player/now_playing_banner.h"
#include "screens/player/now_playing_banner_state.h"
#include "screens/player/player_time_labels.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

class BannerControls : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        FrameScheduler::install(&frames);
    }
    void TearDown() override {
        // The state was built with this scheduler installed, so it goes before the scheduler is
        // taken out. The installed pointer has to be cleared too, because frames dies with the
        // fixture.
        state.reset();
        FrameScheduler::install(nullptr);
        PlaybackFixture::TearDown();
    }

    // Opens the item and waits for the open to finish before sending events, since they need an
    // engine. Each call makes a new provider, so a controls state built on the previous one has to
    // be reset first.
    PlaybackProvider &playing(const MediaItem &item, milliseconds duration) {
        PlaybackProvider &p = makePlayback();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        auto run = start(p.open(item, true));
        EXPECT_TRUE(driveUntilDone(run));
        engine()->emitDuration(duration);
        engine()->emitPosition(seconds(60));
        engine()->emitBuffering(false);
        engine()->emitPlaying(true);
        spin();
        return p;
    }

    // Needs a current item, which is dereferenced unchecked, so playing() has to come first. The
    // returned reference is valid until the next call or a reset of state.
    GesturePlayerControlsState &controls(PlaybackProvider &p) {
        GesturePlayerControlsOptions o;
        o.clock = &clock;
        o.item = *p.session().current;
        state = std::make_unique<GesturePlayerControlsState>(p, std::move(o));
        state->setWidth(900);
        state->insert();
        frames.runFrame();
        spin();
        return *state;
    }

    void after(std::int64_t ms) {
        clock.advanceMs(ms);
        spin();
    }

    ManualFrameScheduler frames;
    std::unique_ptr<GesturePlayerControlsState> state;
};

EpgProgram programme(const QString &title, const DateTime &start, int minutes) {
    EpgProgram e;
    e.channelId = QStringLiteral("1");
    e.title = title;
    e.start = start;
    // Widened before the multiplication: in 32-bit int the product would overflow from 35,792
    // minutes on.
    e.end = start.addMs(std::int64_t(minutes) * 60'000);
    return e;
}

// The banner names the programme at the playhead of a live channel, counts
// its minutes down, folds a description unfolded on the last programme, and
// hides past the guide and while the browse panel shows.
TEST_F(BannerControls, TheBannerFollowsTheProgrammeAtThePlayhead) {
    const DateTime now = DateTime::nowUtc(clock);
    // Ten of 30 minutes have passed, which gives the 20m left and the progress of 1/3 below. The
    // blanks around title and description must be gone in what the banner shows.
    EpgProgram airing = programme(QStringLiteral(" Morning News "), now.addMs(-10 * 60'000), 30);
    airing.description = QStringLiteral("  Headlines and weather.  ");
    EpgProgram next = programme(QStringLiteral("Weather"), airing.end, 30);
    next.description = QStringLiteral("Maps.");
    lib->guide().state().guideByChannel.insert(QStringLiteral("1"), {airing, next});
    PlaybackProvider &p = playing(channel(QStringLiteral("One"), QStringLiteral("1")), milliseconds(0));
    p.controls().setBrowsePanelCollapsed(true);
    spin();
    GesturePlayerControlsState &s = controls(p);
    NowPlayingBannerState &b = s.banner();
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    const PlayerTimeLabels labels(clock, en);
    // The expected times go through the same label code as the player's, so the check doesn't
    // depend on time zone or clock format.
    const auto fmt = [&](const DateTime &t) { return labels.fmtClock(t); };

    ASSERT_TRUE(b.shown());
    EXPECT_EQ(b.badge(), QStringLiteral("NOW"));
    EXPECT_EQ(b.title(), QStringLiteral("Morning News"));
    EXPECT_EQ(b.timeLine(), fmt(airing.start) + QStringLiteral("\u2013") + fmt(airing.end) +
                                QStringLiteral(" \u00B7 20m left \u00B7 Guide"));
    EXPECT_NEAR(b.progress(), 1.0 / 3.0, 0.01);
    EXPECT_EQ(b.description(), QStringLiteral("Headlines and weather."));
    EXPECT_FALSE(b.startOverShown()); // no DVR window
    EXPECT_FALSE(b.expanded());
    b.toggleExpanded();
    EXPECT_TRUE(b.expanded());

    // The minutes count down with the clock: 0 in the last minute.
    after(19 * 60'000 + 30'000);
    EXPECT_TRUE(b.timeLine().endsWith(QStringLiteral(" \u00B7 0m left \u00B7 Guide"))) << b.timeLine().toStdString();
    EXPECT_TRUE(b.expanded());

    // A new programme starts folded.
    after(60'000);
    EXPECT_EQ(b.title(), QStringLiteral("Weather"));
    EXPECT_EQ(b.shownKey(), NowPlayingBanner::key(next));
    EXPECT_FALSE(b.expanded());

    // Dragging the timeline turns the badge to "DVR".
    s.beginScrub();
    spin();
    EXPECT_EQ(b.badge(), QStringLiteral("DVR"));
    s.endScrub();
    spin();
    EXPECT_EQ(b.badge(), QStringLiteral("NOW"));

    // The browse panel hides it; collapsed again, it is back.
    p.controls().setBrowsePanelCollapsed(false);
    spin();
    EXPECT_FALSE(b.shown());
    p.controls().setBrowsePanelCollapsed(true);
    spin();
    EXPECT_TRUE(b.shown());

    // Past the guide: no programme, no banner.
    after(40 * 60'000);
    EXPECT_FALSE(b.shown());
}

// A film never has the banner, nor does a channel without a guide.
TEST_F(BannerControls, NoBannerWithoutALiveProgramme) {
    {
        PlaybackProvider &p = playing(vod(QStringLiteral("film")), minutes(100));
        p.controls().setBrowsePanelCollapsed(true);
        spin();
        EXPECT_FALSE(controls(p).banner().shown());
    }
    // The next playing() makes a new provider, so the state that refers to the old one has to go
    // first.
    state.reset();
    // No guide was stored under id "2", so the channel is live but has no programme.
    PlaybackProvider &p = playing(channel(QStringLiteral("Two"), QStringLiteral("2")), milliseconds(0));
    p.controls().setBrowsePanelCollapsed(true);
    spin();
    EXPECT_FALSE(controls(p).banner().shown());
}

} // namespace
