// Quality locks on a muxed HLS master with a scripted engine: the demuxer's
// video tracks the session remembers for when the engine lists fewer.
#include "playback_fixture.h"

#include "support/fake_http_server.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Sizes and bandwidths here match the tracks the test emits later: v0 is 640x360 at 800000 like
// track 1, v1 is 320x180 at 400000 like track 2, v2 is 160x90 at 200000 like track 3. Change both
// places together, or a lock no longer has a matching track.
const QByteArray kMaster = "#EXTM3U\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nv0/index.m3u8\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180\nv1/index.m3u8\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=160x90\nv2/index.m3u8\n";
const QByteArray kVariant = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nseg0.ts\n#EXT-X-ENDLIST\n";

class PlaybackHls : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        server.route("GET", QStringLiteral("/hls/master.m3u8"),
                     FakeResponse::text(kMaster, 200, "application/vnd.apple.mpegurl"));
        // One playlist answers for the three variants, because the scripted engine reads no
        // segments; seg0.ts therefore needs no route.
        server.route("GET", QStringLiteral("/hls/v*"), FakeResponse::text(kVariant, 200, "application/vnd.apple.mpegurl"));
    }

    // Locks one variant by its track id, which is "hls:" followed by the absolute variant address.
    // A failed ASSERT here leaves just this helper, so the test body carries on after it.
    void lock(PlaybackProvider &p, const QString &variant) {
        auto run = start(
            p.hls().setVideoTrack({QStringLiteral("hls:") + server.url(QStringLiteral("/hls/") + variant)}));
        ASSERT_TRUE(driveUntilDone(run));
        ASSERT_FALSE(run->error);
    }

    static EngineTracks videos(const QList<EngineVideoTrack> &list) {
        EngineTracks t;
        t.video = list;
        return t;
    }

    FakeHttpServer server;
};

} // namespace

TEST_F(PlaybackHls, LocksSwitchInPlaceFromTheRememberedTracksWhenTheDemuxerListsFewer) {
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    PlaybackProvider &p = makePlayback();
    MediaItem film = vod(QStringLiteral("film"));
    film.playUrl = server.url(QStringLiteral("/hls/master.m3u8"));
    auto opening = start(p.open(film, true));
    ASSERT_TRUE(driveUntilDone(opening));
    ASSERT_FALSE(opening->error);
    ASSERT_TRUE(p.hls().hlsAbr());
    ASSERT_EQ(p.currentPlayUrl(), film.playUrl);
    const EngineVideoTrack high{QStringLiteral("1"), {}, 640, 360, 800000};
    const EngineVideoTrack middle{QStringLiteral("2"), {}, 320, 180, 400000};
    const EngineVideoTrack low{QStringLiteral("3"), {}, 160, 90, 200000};
    // These tracks are the list the session has to remember. The spin lets it take them in before
    // the revision is read.
    engine()->emitTracks(videos({high, middle, low}));
    spin();
    const int revision = p.engineRevision();

    // Forgets the calls made while opening, so the final list holds what the locks asked for.
    engine()->clearCalls();
    lock(p, QStringLiteral("v1/index.m3u8"));
    lock(p, QStringLiteral("v2/index.m3u8"));
    // Mid-switch the demuxer lists only the track it plays; the next lock still
    // finds its track among the ones listed before.
    engine()->emitTracks(videos({low}));
    spin();
    lock(p, QStringLiteral("v0/index.m3u8"));
    // Traced through the locks: v1 gives "vid 2", v2 gives "vid 3", and v0 gives "vid 1" although
    // the latest list held track 3 alone. The unchanged revision and address show that the stream
    // was not reopened for it.
    EXPECT_EQ(engine()->calls().filter(QStringLiteral("vid ")), (QStringList{"vid 2", "vid 3", "vid 1"}));
    EXPECT_EQ(p.engineRevision(), revision);
    EXPECT_EQ(p.currentPlayUrl(), film.playUrl);
}
