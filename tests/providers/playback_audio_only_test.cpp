/*
 * Checks when playback counts as sound without a picture. The verdict combines hints on the item,
 * such as a tag or its address, with the picture size and tracks that a scripted engine reports
 * after opening. The tests open an item, emit engine events, let the event loop spin and then read
 * the flag; a mirror updated only by the change signal shows that listeners were told as well.
 */
#include "playback_fixture.h"

#include "models/media_hints.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

class PlaybackAudioOnly : public PlaybackFixture {
protected:
    // A failed ASSERT leaves only this helper, not the calling test, so later checks still run;
    // the item id in the message shows which open hung.
    void open(PlaybackProvider &p, const MediaItem &m) {
        auto run = start(p.open(m, true));
        ASSERT_TRUE(driveUntilDone(run)) << m.id.toStdString();
    }
    // The value the session last notified (false before any notification).
    void watch(PlaybackProvider &p) {
        // The provider is also the context object, so the connection ends with it. The mirror
        // changes only when the signal fires, so a flag that flips silently shows up as a
        // mismatch.
        QObject::connect(&p, &PlaybackProvider::changed, &p, [this, &p] { seen = p.isAudioOnly(); });
    }
    bool seen = false;
};

// Each audio id doubles as the second field of its track. Nothing is filtered, so a placeholder
// such as "auto" reaches the provider as given.
EngineTracks tracksOf(QList<EngineVideoTrack> video, QStringList audio) {
    EngineTracks t;
    t.video = std::move(video);
    for (const QString &id : audio)
        t.audio.append(EngineMediaTrack{id, id, {}, {}, false});
    return t;
}

} // namespace

TEST_F(PlaybackAudioOnly, TagsAddressesAndWhatTheEngineReportsDecide) {
    MediaItem tagged = vod(QStringLiteral("tagged"));
    tagged.tags = withAudioOnlyTag({});
    MediaItem mp3 = channel(QStringLiteral("Mp3"), QStringLiteral("mp3"));
    mp3.playUrl = QStringLiteral("http://example.invalid/live/stream.mp3?token=1");
    MediaItem radioHost = channel(QStringLiteral("Radio"), QStringLiteral("r"));
    radioHost.playUrl = QStringLiteral("http://radio.example.invalid/live");
    const MediaItem live = channel(QStringLiteral("Tv"), QStringLiteral("tv"));
    const MediaItem film = vod(QStringLiteral("film"));
    // The two tracks have the same size and differ only in id, so it is the id "auto" that marks
    // an entry as a placeholder and not as a picture.
    const EngineVideoTrack sized{QStringLiteral("1"), {}, 1920, 1080, 0};
    const EngineVideoTrack autoTrack{QStringLiteral("auto"), {}, 1920, 1080, 0};
    // A tag or, for a live item, an audio address outweighs a reported picture of 1280 by 720.
    // Otherwise live and film differ when nothing is known: a live item without a size counts as
    // sound, while a film needs an audio track and no real video track.
    struct Case {
        const char *what;
        MediaItem item;
        int width, height;
        EngineTracks tracks;
        bool expected;
    } cases[] = {
        {"tagged item despite a picture", tagged, 1280, 720, tracksOf({sized}, {"1"}), true},
        {"live on an audio file address", mp3, 1280, 720, {}, true},
        {"live on a radio host", radioHost, 1280, 720, {}, true},
        {"live without a picture size", live, 0, 0, {}, true},
        {"live with a picture", live, 1280, 720, {}, false},
        {"film with an audio track only", film, 0, 0, tracksOf({}, {"1"}), true},
        {"film with a sized video track", film, 0, 0, tracksOf({sized}, {"1"}), false},
        {"film whose only video entry is a placeholder", film, 0, 0, tracksOf({autoTrack}, {"auto", "1"}), true},
        {"film with nothing reported", film, 0, 0, {}, false},
    };
    PlaybackProvider &p = makePlayback();
    // The provider creates the engine itself, so the script is attached through the factory before
    // the first open.
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    EXPECT_FALSE(p.isAudioOnly());
    for (const Case &c : cases) {
        open(p, c.item);
        // One provider serves all rows. Size and tracks are sent for each row, even when zero or
        // empty, so that no report from the previous item decides the next.
        engine()->emitVideoSize(c.width, c.height);
        engine()->emitTracks(c.tracks);
        spin();
        EXPECT_EQ(p.isAudioOnly(), c.expected) << c.what;
    }
}

TEST_F(PlaybackAudioOnly, FollowsOpenRetryAndStopWithANotificationForEachChange) {
    PlaybackProvider &p = makePlayback();
    watch(p);
    engines.onCreate([](ScriptedPlaybackEngine &e) {
        e.setStartsOnOpen(true);
        // Only the first open fails. The engine remains, and tracks it reports after the error
        // still count.
        e.failNext(QStringLiteral("open"), QStringLiteral("no such file"));
    });
    open(p, vod(QStringLiteral("song")));
    ASSERT_EQ(p.errorText(), QStringLiteral("no such file"));
    EXPECT_FALSE(p.isAudioOnly());
    engine()->emitTracks(tracksOf({}, {"1"}));
    spin();
    EXPECT_TRUE(p.isAudioOnly());
    EXPECT_TRUE(seen);

    // Nothing counts as sound while the retry opens.
    engine()->holdOpens(true);
    auto retrying = start(p.retry());
    spin();
    ASSERT_EQ(engine()->heldOpens(), 1);
    EXPECT_FALSE(p.isAudioOnly());
    EXPECT_FALSE(seen);
    engine()->holdOpens(false);
    ASSERT_TRUE(driveUntilDone(retrying));
    EXPECT_FALSE(p.errorText());
    // No tracks are emitted again after the retry, yet the verdict returns once the open
    // completes.
    EXPECT_TRUE(p.isAudioOnly());
    EXPECT_TRUE(seen);

    // A live channel: sound only until a picture size arrives.
    engine()->emitTracks({});
    engine()->holdOpens(true);
    auto zapping = start(p.open(channel(QStringLiteral("Tv"), QStringLiteral("tv")), true));
    spin();
    EXPECT_FALSE(p.isAudioOnly());
    EXPECT_FALSE(seen);
    engine()->holdOpens(false);
    ASSERT_TRUE(driveUntilDone(zapping));
    EXPECT_TRUE(p.isAudioOnly());
    EXPECT_TRUE(seen);
    engine()->emitVideoSize(1280, 720);
    spin();
    EXPECT_FALSE(seen);
    // A size of zero takes the picture away again, so the verdict can move both ways during one
    // session.
    engine()->emitVideoSize(0, 0);
    spin();
    EXPECT_TRUE(seen);

    auto stopping = start(p.stop());
    ASSERT_TRUE(driveUntilDone(stopping));
    EXPECT_FALSE(p.isAudioOnly());
    EXPECT_FALSE(seen);
}

TEST_F(PlaybackAudioOnly, OnATvHostAPlayingLiveStreamCountsAsSound) {
    // The factory is replaced before makePlayback, so that the provider is built on the TV host
    // kind of engine.
    engines = ScriptedEngineFactory(PlaybackEngineKind::tvHost);
    PlaybackProvider &p = makePlayback(std::nullopt, KivoHostKind::tizen);
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    watch(p);
    open(p, channel(QStringLiteral("Tv"), QStringLiteral("tv")));
    EXPECT_TRUE(p.isAudioOnly());
    EXPECT_TRUE(seen);
    // No size or tracks are sent in this test. Once the engine reports neither playing nor
    // buffering, the channel no longer counts as sound, though it is still open.
    engine()->emitPlaying(false);
    engine()->emitBuffering(false);
    spin();
    EXPECT_FALSE(p.isAudioOnly());
    EXPECT_FALSE(seen);

    // The rule is for live items: a film with nothing reported stays a film.
    open(p, vod(QStringLiteral("film")));
    EXPECT_FALSE(p.isAudioOnly());
}
