// The native DVR of a live HLS window with the libmpv engine (null video and
// audio): sliding-window playlists that ffmpeg wrote, served on loopback.
#include "playback_fixture.h"

#include "services/playback/mpv_engine.h"
#include "support/generated_media.h"
#include "support/run_task.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// An upper bound for each wait and not a delay: runUntil() returns as soon as its condition holds.
constexpr auto kDvrMpvLimit = 90s;

// A test points a catalogue channel at one of two playlists with liveHls(), builds a provider on a
// real libmpv engine with makeMpvPlayback(), and then opens the channel. The engine plays on while
// a test looks at it, so positions are mostly checked against ranges.
class PlaybackDvrMpv : public PlaybackFixture {
protected:
    // Encoding is slow, so both playlists are made once for the suite. On failure it returns with
    // `ready` false and keeps `media`, whose error text SetUp() prints.
    static void SetUpTestSuite() {
        media = new GeneratedMedia;
        // 120 s of picture and tone in 2 s segments; the playlist keeps the
        // last 45 (a 90 s window) and, being live, never ends.
        const QStringList inputs{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100"};
        // At 10 frames a second, -g 10 gives a keyframe each second, which lets ffmpeg cut
        // segments of exactly 1 s or 2 s.
        const QStringList source{"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-c:a", "aac",
                                 "-f", "hls", "-hls_flags", "omit_endlist"};
        // The narrow playlist lists all of its segments, since a list size of 0 sets no limit: 59
        // s, one second short of a minute.
        if (!media->make("wide/live.m3u8", inputs + QStringList{"-t", "120"} + source +
                                               QStringList{"-hls_time", "2", "-hls_list_size", "45",
                                                           "-hls_segment_filename",
                                                           media->dir.filePath("wide") + "/seg%d.ts"}) ||
            !media->make("narrow/live.m3u8", inputs + QStringList{"-t", "59"} + source +
                                                 QStringList{"-hls_time", "1", "-hls_list_size", "0",
                                                             "-hls_segment_filename",
                                                             media->dir.filePath("narrow") + "/seg%d.ts"}))
            return;
        media->serve();
        // Set last, so it is true only when both playlists exist and are being served.
        ready = true;
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
        // Both statics return to their first state, so the suite can be set up again in the same
        // process.
        ready = false;
    }
    void SetUp() override {
        PlaybackFixture::SetUp();
        // A skip in SetUp() keeps the test body from running. `media` is not null here, as it is
        // created before the first possible return.
        if (!ready)
            GTEST_SKIP() << media->error.toStdString();
        if (!MpvEngine({}, MpvOutputs::none).valid())
            GTEST_SKIP() << "libmpv could not start a player";
    }

    // Only the engine is real; the preferences and seams are the fixture's. The fixture owns the
    // provider, so the reference is good until `playback` is replaced.
    PlaybackProvider &makeMpvPlayback() {
        PlaybackProviderOptions o;
        o.prefs = prefs.get();
        o.engineFactory = [](const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
            return std::make_unique<MpvEngine>(options, MpvOutputs::none);
        };
        o.seams = recordingSeams();
        playback = std::make_unique<PlaybackProvider>(*lib, std::move(o));
        return *playback;
    }
    // The returned item is also the one entry of the catalogue, so the library and the test speak
    // of the same channel.
    MediaItem liveHls(const QString &path) {
        MediaItem m = channel(QStringLiteral("Window"), QStringLiteral("w1"));
        m.playUrl = media->server.url(path);
        lib->catalog = makeSharedList<MediaItem>({m});
        return m;
    }
    // Seek targets are given in system time, as libmpv runs in real time and not on the fixture's
    // manual clock.
    static std::int64_t nowUs() { return Clock::system().nowUs(); }
    static double seconds(std::chrono::milliseconds ms) { return double(ms.count()) / 1000.0; }

    static inline GeneratedMedia *media = nullptr;
    static inline bool ready = false;
};

} // namespace

TEST_F(PlaybackDvrMpv, ANinetySecondWindowSeeksBackAndReturnsToLive) {
    const MediaItem channel = liveHls(QStringLiteral("/wide/live.m3u8"));
    PlaybackProvider &p = makeMpvPlayback();
    auto run = start(p.open(channel, true));
    ASSERT_TRUE(runUntil([&] { return run->done && settled(p); }, kDvrMpvLimit));
    ASSERT_FALSE(run->error);
    // The engine holds the whole window and the session moves to its live edge.
    ASSERT_TRUE(runUntil(
        [&] { return p.opening().engineDuration() >= 89s && p.position() >= 85s && p.dvr().isAtLiveEdge(); },
        kDvrMpvLimit))
        << "duration=" << p.opening().engineDuration().count() << " pos=" << p.position().count()
        << " error=" << p.errorText().value_or(QString()).toStdString();
    EXPECT_TRUE(p.dvr().canLiveDvr());
    EXPECT_NEAR(seconds(p.dvr().liveDvrWindow()), 90.0, 1.0);
    // This DVR seeks inside the playlist that is already open, so no timeshift clip starts.
    EXPECT_FALSE(p.session().timeshiftStartUs);

    // Going 60 s back in a 90 s window lands near 30 s. The range of 25 to 36 s leaves room for
    // playback to move on between the seek and the look.
    auto back = start(p.dvr().seekLiveDvrTo(nowUs() - 60'000'000));
    ASSERT_TRUE(runUntil([&] { return back->done; }, kDvrMpvLimit));
    ASSERT_TRUE(
        runUntil([&] { return p.opening().enginePosition() > 25s && p.opening().enginePosition() < 36s; },
                 kDvrMpvLimit))
        << "pos=" << p.opening().enginePosition().count();
    EXPECT_NEAR(seconds(p.session().sessionPosition), seconds(p.opening().engineDuration()) - 60.0, 1.5);
    EXPECT_FALSE(p.dvr().isAtLiveEdge());
    EXPECT_NEAR(seconds(p.dvr().liveDelay()), 60.0, 3.0);
    // Progress runs from 0 at the oldest point to 1 at live, so 60 s behind is (90 - 60) / 90,
    // about 0.33.
    EXPECT_NEAR(p.dvr().liveDvrProgress(), 30.0 / 90.0, 0.05);

    // One second behind counts as live: the seek goes to the edge, and the delay below is exactly
    // 0, not 1 s.
    auto live = start(p.dvr().seekLiveDvrTo(nowUs() - 1'000'000));
    ASSERT_TRUE(runUntil([&] { return live->done; }, kDvrMpvLimit));
    ASSERT_TRUE(runUntil([&] { return p.opening().enginePosition() > 80s; }, kDvrMpvLimit))
        << p.opening().enginePosition().count();
    EXPECT_TRUE(p.dvr().isAtLiveEdge());
    EXPECT_EQ(p.dvr().liveDelay(), 0ms);

    // 100 s back lies before the 90 s window, so the seek stops at its oldest point.
    auto oldest = start(p.dvr().seekLiveDvrTo(nowUs() - 100'000'000));
    ASSERT_TRUE(runUntil([&] { return oldest->done; }, kDvrMpvLimit));
    ASSERT_TRUE(runUntil([&] { return p.opening().enginePosition() < 5s; }, kDvrMpvLimit))
        << p.opening().enginePosition().count();
    // The session position is exact, while the engine, checked above, may already have played on.
    EXPECT_EQ(p.session().sessionPosition, 0ms);
    EXPECT_NEAR(p.dvr().liveDvrProgress(), 0.0, 0.05);
    EXPECT_FALSE(p.errorText());
}

TEST_F(PlaybackDvrMpv, AFiftyNineSecondWindowIsNoDvr) {
    const MediaItem channel = liveHls(QStringLiteral("/narrow/live.m3u8"));
    PlaybackProvider &p = makeMpvPlayback();
    auto run = start(p.open(channel, true));
    ASSERT_TRUE(runUntil([&] { return run->done && settled(p); }, kDvrMpvLimit));
    // The duration must be known first, or the missing DVR below would prove nothing.
    ASSERT_TRUE(runUntil([&] { return p.opening().engineDuration() >= 50s; }, kDvrMpvLimit))
        << p.opening().engineDuration().count();
    EXPECT_LT(p.opening().engineDuration(), 60s);
    EXPECT_FALSE(p.dvr().canLiveDvr());
    // Without a DVR the window is 0, yet the stream still counts as live, with progress 1.
    EXPECT_EQ(p.dvr().liveDvrWindow(), 0ms);
    EXPECT_TRUE(p.dvr().isAtLiveEdge());
    EXPECT_EQ(p.dvr().liveDvrProgress(), 1.0);
}
