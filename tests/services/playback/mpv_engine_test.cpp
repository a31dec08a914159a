/*
 * Runs a real libmpv player without outputs on generated media, read from disk or from a test HTTP
 * server, and checks both what the engine reports and what it requests. The media and the server
 * are made once and shared by the fixture's tests, while each test builds its own engines. Where
 * signals matter, the log is attached before the open, so that the first ones are not missed.
 * Playback goes on after the task of an open, seek or stop has returned, so the tests wait with
 * runUntil for the state they need before they judge it.
 */
#include "models/playback_preferences.h"
#include "models/player_stream_state.h"
#include "services/playback/audio_only_hints.h"
#include "services/playback/mpv_engine.h"
#include "services/playback/player_error_classification.h"
#include "support/generated_media.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// Long enough for a loaded machine; a healthy run takes a few seconds.
constexpr auto kLimit = 60s;

// Where the media cannot be made or libmpv cannot start, the tests are skipped instead of failed,
// since neither says anything about the engine.
class MpvEngineTest : public ::testing::Test {
protected:
    // Runs once for the suite. A failed step returns before ready is set but keeps the media
    // object, because SetUp takes the skip message from it.
    static void SetUpTestSuite() {
        media = new test::GeneratedMedia;
        // The chain stops at the first file that cannot be made. The order of the audio tracks in
        // two-audio.mkv matters: English comes first and Japanese second, and a later test chooses
        // by number and checks by language.
        if (!media->makeVideoHls("vod/index.m3u8") || !media->makeAudioHls("radio/index.m3u8") ||
            !media->makeVideoFile("clip.mp4") ||
            !media->make("two-audio.mkv",
                         {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                          "sine=frequency=440", "-f", "lavfi", "-i", "sine=frequency=660", "-t", "4", "-map",
                          "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                          "aac", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=jpn"}))
            return;
        media->serve();
        ready = true;
    }
    static void TearDownTestSuite() {
        // The pointer and the flag are static, so they are reset for a suite that is set up again
        // in the same process.
        delete media;
        media = nullptr;
        ready = false;
    }
    void SetUp() override {
        if (!ready)
            GTEST_SKIP() << media->error.toStdString();
        // A throwaway player, made just to learn whether this machine can start one.
        if (!MpvEngine({}, MpvOutputs::none).valid())
            GTEST_SKIP() << "libmpv could not start a player";
        // The server outlives the single test, so requests of an earlier one would otherwise be
        // counted here.
        media->server.clearRequests();
    }

    static inline test::GeneratedMedia *media = nullptr;
    static inline bool ready = false;
};

// Collects every error message and every reported position.
struct EngineLog {
    // Attach it before the open: the tests take the front of positions as the place where playback
    // began.
    explicit EngineLog(IPlaybackEngine &engine) {
        QObject::connect(&engine, &IPlaybackEngine::errorReported,
                         [this](const QString &m) { errors.append(m); });
        QObject::connect(&engine, &IPlaybackEngine::positionChanged,
                         [this](std::chrono::milliseconds p) { positions.append(p); });
    }
    QStringList errors;
    QList<std::chrono::milliseconds> positions;
};

} // namespace

TEST_F(MpvEngineTest, HlsOverHttpCarriesHeadersStartsAtTheStartPositionAndReportsTheEnd) {
    MpvEngine engine({}, MpvOutputs::none);
    ASSERT_TRUE(engine.valid());
    EngineLog log(engine);
    QSignalSpy completed(&engine, &IPlaybackEngine::completedChanged);

    EngineMedia m;
    m.url = media->server.url("/vod/index.m3u8");
    m.start = 3s;
    // Each entry tests one rule. Of two names that differ only in case the first wins, a comma
    // inside a value must survive, the DRM marker stays inside the app, and a value with a line
    // break drops its whole header.
    m.headers = {{"user-agent", "KivoTest/1.0"},
                 {"User-Agent", "Second/2.0"},
                 {"X-Token", "a,b c"},
                 {"X-Kivo-Drm", "widevine"},
                 {"X-Split", "one\r\nX-Injected: yes"}};
    test::runTask(engine.open(m));

    ASSERT_TRUE(test::runUntil([&] { return engine.completed(); }, kLimit))
        << log.errors.join('\n').toStdString();
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join('\n').toStdString();
    // At the end the player holds the last frame, paused.
    EXPECT_TRUE(test::runUntil([&] { return !engine.playing(); }, kLimit));
    ASSERT_FALSE(log.positions.isEmpty());
    // Playback began at the start position, not at zero.
    EXPECT_GE(log.positions.front(), 2900ms);
    ASSERT_TRUE(engine.duration());
    // The duration is that of the whole stream, about 6 s, not the 3 s that remain after the start
    // position.
    EXPECT_NEAR(double(engine.duration()->count()), 6000.0, 300.0);
    EXPECT_EQ(engine.videoWidth(), 160);
    EXPECT_EQ(engine.videoHeight(), 120);
    EXPECT_GE(completed.count(), 1);

    const auto requests = media->server.requests();
    ASSERT_GE(requests.size(), 2);
    bool sawSegment = false;
    // The demuxer fetches the segments on its own, so the headers are checked on each request and
    // not just on the playlist's.
    for (const auto &req : requests) {
        sawSegment = sawSegment || req.path.endsWith(QLatin1String(".ts"));
        // Counting the names without regard to case catches a second agent header, whether it came
        // from the list above or from the player's own default.
        int agents = 0;
        for (const auto &[name, value] : req.headers) {
            agents += name.compare("user-agent", Qt::CaseInsensitive) == 0;
            EXPECT_NE(name.toLower(), QByteArray("x-kivo-drm"));
            // This name would appear if the line break in X-Split had reached the wire and begun a
            // header of its own.
            EXPECT_NE(name.toLower(), QByteArray("x-injected"));
            EXPECT_NE(name.toLower(), QByteArray("x-split"));
        }
        EXPECT_EQ(agents, 1) << req.path.toStdString();
        EXPECT_EQ(req.header("User-Agent"), QByteArray("KivoTest/1.0")) << req.path.toStdString();
        EXPECT_EQ(req.header("X-Token"), QByteArray("a,b c")) << req.path.toStdString();
    }
    EXPECT_TRUE(sawSegment);
}

TEST_F(MpvEngineTest, LocalFilePlaysPausesSeeksAndRestartsAfterTheEnd) {
    MpvEngine engine({}, MpvOutputs::none);
    EngineLog log(engine);
    test::runTask(engine.open({.url = media->dir.filePath("clip.mp4"), .localOrigin = true}));
    // The position is optional, and an empty optional compares less than a value, so this also
    // waits until a position is known.
    ASSERT_TRUE(test::runUntil([&] { return engine.playing() && engine.position() > 0ms; }, kLimit))
        << log.errors.join('\n').toStdString();
    EXPECT_FALSE(engine.tracks().audio.size() <= 2);
    EXPECT_GT(engine.tracks().video.size(), 2);

    test::runTask(engine.pause());
    ASSERT_TRUE(test::runUntil([&] { return !engine.playing(); }, kLimit));
    // A player paused by the user is not waiting for data and must not look as if it were.
    EXPECT_FALSE(engine.buffering());
    test::runTask(engine.seek(2500ms));
    // Both conditions are needed: the position can already show the target while the seek is still
    // filling its buffer.
    ASSERT_TRUE(test::runUntil([&] { return engine.position() >= 2400ms && !engine.buffering(); }, kLimit));
    test::runTask(engine.play());
    ASSERT_TRUE(test::runUntil([&] { return engine.completed(); }, kLimit));
    EXPECT_TRUE(test::runUntil([&] { return !engine.playing(); }, kLimit));

    // Play at the end starts again from the beginning.
    test::runTask(engine.play());
    // The completed flag has to clear as well, or a restarted clip would still count as finished.
    ASSERT_TRUE(test::runUntil([&] { return !engine.completed() && engine.position() < 2000ms; }, kLimit));
    test::runTask(engine.stop());
    ASSERT_TRUE(test::runUntil([&] { return !engine.playing() && !engine.buffering(); }, kLimit));
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join('\n').toStdString();
}

// The headers and the start position of one open are not the next open's,
// with or without a stop between them.
TEST_F(MpvEngineTest, EachOpenCarriesOnlyItsOwnHeadersAndStart) {
    MpvEngine engine({}, MpvOutputs::none);
    EngineLog log(engine);
    // The second media sets neither a start nor headers, so either one showing up there can only
    // be left over from this one.
    const EngineMedia tokened{.url = media->server.url("/vod/index.m3u8"), .start = 3s, .headers = {{"X-Token", "first"}}};
    // Another stream, so that a late request of the first is told apart.
    const EngineMedia plain{.url = media->server.url("/radio/index.m3u8")};
    // Opening over a running file is the harder case, as no stop comes between to clear the old
    // state.
    for (const bool stopBetween : {false, true}) {
        SCOPED_TRACE(stopBetween ? "stop between" : "open over open");
        test::runTask(engine.open(tokened));
        ASSERT_TRUE(test::runUntil([&] { return engine.position() >= 2900ms; }, kLimit))
            << log.errors.join('\n').toStdString();
        if (stopBetween) {
            test::runTask(engine.stop());
            ASSERT_TRUE(test::runUntil([&] { return !engine.playing() && !engine.buffering(); }, kLimit));
        }
        // Cleared after the stop and just before the open, so that the log's first position
        // belongs to the second media.
        media->server.clearRequests();
        log.positions.clear();
        test::runTask(engine.open(plain));
        ASSERT_TRUE(test::runUntil([&] { return !log.positions.isEmpty(); }, kLimit))
            << log.errors.join('\n').toStdString();
        // A start carried over would put the first position near 3 s.
        EXPECT_LT(log.positions.front(), 1000ms);
        int seen = 0;
        for (const auto &req : media->server.requests()) {
            if (!req.path.startsWith(QLatin1String("/radio/")))
                continue;
            ++seen;
            EXPECT_TRUE(req.header("X-Token").isEmpty()) << req.path.toStdString();
        }
        // Without a matching request the loop above would have checked nothing and still passed.
        EXPECT_GT(seen, 0);
    }
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join('\n').toStdString();
}

// A new open or a stop forgets the last media's playhead; the next media
// reports its own, even a duration equal to the last one's.
TEST_F(MpvEngineTest, EachOpenReportsItsOwnPlayhead) {
    MpvEngine engine({}, MpvOutputs::none);
    EngineLog log(engine);
    const EngineMedia clip{.url = media->dir.filePath("clip.mp4"), .localOrigin = true};
    test::runTask(engine.open(clip));
    // The wait for 500 ms makes sure that there is a playhead to forget.
    ASSERT_TRUE(test::runUntil([&] { return engine.duration() && engine.position() > 500ms; }, kLimit))
        << log.errors.join('\n').toStdString();
    const auto firstDuration = *engine.duration();

    // The spy is made after the first duration has arrived, so what it counts comes from the
    // second open.
    QSignalSpy durations(&engine, &IPlaybackEngine::durationChanged);
    test::runTask(engine.open(clip));
    // Read with no wait in between: the old values must be gone by the time the open returns, not
    // when the new file first reports.
    EXPECT_FALSE(engine.position());
    EXPECT_FALSE(engine.duration());
    ASSERT_TRUE(test::runUntil([&] { return engine.duration() && engine.position(); }, kLimit));
    // The same clip gives the same duration, so an engine that compared it with the old value and
    // kept quiet would fail the count below.
    EXPECT_EQ(*engine.duration(), firstDuration);
    EXPECT_GE(durations.count(), 1);

    test::runTask(engine.stop());
    ASSERT_TRUE(test::runUntil([&] { return !engine.playing() && !engine.buffering(); }, kLimit));
    EXPECT_FALSE(engine.position());
    EXPECT_FALSE(engine.duration());
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join('\n').toStdString();
}

// A track chosen as soon as the file lists its tracks, before it has loaded,
// is the one that plays; the next open lists none of the last file's tracks.
TEST_F(MpvEngineTest, ATrackChosenWhileTheFileLoadsHolds) {
    MpvEngine engine({}, MpvOutputs::none);
    EngineLog log(engine);
    const EngineMedia film{.url = media->server.url("/two-audio.mkv")};
    // From the second round on, the open replaces a film whose second track was already chosen, so
    // a stale list or selection would show.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        bool chosen = false;
        const auto choosing = QObject::connect(&engine, &IPlaybackEngine::tracksChanged, [&](const EngineTracks &t) {
            // The file has two audio tracks, yet the wait is for more than three entries, because
            // the list also holds entries that are not tracks of the file.
            if (!chosen && t.audio.size() > 3) {
                // Set before the selection runs, so that another tracksChanged raised by it does
                // not choose again.
                chosen = true;
                test::runTask(engine.selectAudioTrack(QStringLiteral("2")));
            }
        });
        test::runTask(engine.open(film));
        // The new file has not listed its tracks yet, so anything found here would be the last
        // round's.
        EXPECT_TRUE(engine.tracks().audio.isEmpty());
        EXPECT_TRUE(engine.trackSelection().audio.isEmpty());
        ASSERT_TRUE(test::runUntil([&] { return chosen && engine.position() > 500ms; }, kLimit))
            << log.errors.join('\n').toStdString() << "\nchosen " << chosen << ", aid "
            << engine.propertyText("aid").toStdString() << ", time-pos "
            << engine.propertyText("time-pos").toStdString() << ", cache "
            << engine.propertyText("demuxer-cache-state").toStdString();
        // The handler refers to this round's chosen flag, so it must be gone before the round ends
        // and the next one connects its own.
        QObject::disconnect(choosing);
        EXPECT_EQ(engine.trackSelection().audio, QStringLiteral("2"));
        // The selection above is the engine's own account; this asks the player which track is in
        // use. Japanese is the second track, so playback that stayed on the first would answer
        // eng.
        EXPECT_EQ(engine.propertyText("current-tracks/audio/lang"), QStringLiteral("jpn"));
    }
}

TEST_F(MpvEngineTest, DeinterlaceModesRaiseNoPlayerError) {
    MpvEngine engine({}, MpvOutputs::none);
    EngineLog log(engine);
    // In some mpv versions deinterlace is a plain yes or no, in others it also knows auto. Where
    // auto does not exist, the automatic mode must fall back to no, as setting it would raise an
    // error.
    const bool flag = engine.propertyText("option-info/deinterlace/type") == u"Flag";
    // Automatic comes twice, so that it is reached once from always and once from off.
    const std::pair<VideoDeinterlaceMode, const char *> cases[] = {
        {VideoDeinterlaceMode::always, "yes"},
        {VideoDeinterlaceMode::automatic, flag ? "no" : "auto"},
        {VideoDeinterlaceMode::off, "no"},
        {VideoDeinterlaceMode::automatic, flag ? "no" : "auto"},
    };
    for (const auto &[mode, value] : cases) {
        test::runTask(engine.setDeinterlace(mode));
        EXPECT_EQ(engine.propertyText("deinterlace"), value);
    }
    // Log lines of the settings arrive before the file plays.
    test::runTask(engine.open({.url = media->dir.filePath("clip.mp4"), .localOrigin = true}));
    ASSERT_TRUE(test::runUntil([&] { return engine.playing() && engine.position() > 0ms; }, kLimit));
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join('\n').toStdString();
}

TEST_F(MpvEngineTest, AudioOnlyStreamHasNoVideoTrackAndNoPictureSize) {
    MpvEngine engine({}, MpvOutputs::none);
    test::runTask(engine.open({.url = media->server.url("/radio/index.m3u8")}));
    ASSERT_TRUE(test::runUntil([&] { return engine.position() > 0ms; }, kLimit));
    // Zero stands for no picture. The wait above has already seen playback move, so the size is
    // not merely late.
    EXPECT_EQ(engine.videoWidth(), 0);
    EXPECT_EQ(engine.videoHeight(), 0);
    EXPECT_TRUE(demuxerLooksAudioOnly(engine.videoWidth(), engine.videoHeight(), engine.tracks(), false));
    // Release ends the engine itself, not just the file: afterwards it is no longer valid, but its
    // state can still be read.
    test::runTask(engine.release());
    EXPECT_FALSE(engine.valid());
    EXPECT_FALSE(engine.playing());
}

TEST_F(MpvEngineTest, VideoStreamIsNotAudioOnly) {
    MpvEngine engine({}, MpvOutputs::none);
    test::runTask(engine.open({.url = media->server.url("/vod/index.m3u8")}));
    // The width is known only once the video has been read, so waiting for it keeps the check from
    // judging a stream that is still loading.
    ASSERT_TRUE(test::runUntil([&] { return engine.videoWidth() > 0; }, kLimit));
    EXPECT_FALSE(demuxerLooksAudioOnly(engine.videoWidth(), engine.videoHeight(), engine.tracks(), true));
}

// A remote playlist may not make the demuxer read local files; a local one may.
TEST_F(MpvEngineTest, RemotePlaylistCannotReachLocalFiles) {
    QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    // The segments are listed as file addresses with full paths, so they lead to the disk even
    // when the playlist itself comes over HTTP.
    for (int i = 0; i < 3; ++i)
        playlist +=
            "#EXTINF:2.0,\n" +
            QUrl::fromLocalFile(media->dir.filePath(QStringLiteral("vod/seg%1.ts").arg(i))).toEncoded() +
            "\n";
    playlist += "#EXT-X-ENDLIST\n";
    media->dir.write("mixed/remote.m3u8", playlist);

    // Both rounds use the same playlist and differ in its address and origin, so the remote
    // refusal cannot be blamed on broken segments: the local round plays them.
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "local origin" : "remote origin");
        MpvEngine engine({}, MpvOutputs::none);
        EngineLog log(engine);
        const QString url =
            local ? media->dir.filePath("mixed/remote.m3u8") : media->server.url("/mixed/remote.m3u8");
        test::runTask(engine.open({.url = url, .localOrigin = local}));
        if (local) {
            EXPECT_TRUE(test::runUntil([&] { return engine.position() > 0ms; }, kLimit))
                << log.errors.join('\n').toStdString();
        } else {
            ASSERT_TRUE(test::runUntil([&] { return !log.errors.isEmpty(); }, kLimit));
            // This holds for a missing position as well as for zero, since an empty optional is
            // not greater than a value.
            EXPECT_FALSE(engine.position() > 0ms);
            EXPECT_TRUE(shouldSurfacePlayerError(log.errors.join('\n'), true, engine.playing()))
                << log.errors.join('\n').toStdString();
        }
    }
}

TEST_F(MpvEngineTest, MissingStreamAndRefusedConnectionSurface) {
    // The server is destroyed when the lambda returns, which leaves an address whose port no
    // longer listens.
    const QString refused = [] {
        test::FakeHttpServer gone;
        return gone.url("/live.m3u8");
    }();
    for (const QString &url : {media->server.url("/missing/index.m3u8"), refused}) {
        SCOPED_TRACE(url.toStdString());
        MpvEngine engine({}, MpvOutputs::none);
        EngineLog log(engine);
        test::runTask(engine.open({.url = url}));
        // Waiting for buffering to end matters too: a failed open must not leave the player
        // looking as if it were still loading.
        ASSERT_TRUE(test::runUntil([&] { return !log.errors.isEmpty() && !engine.buffering(); }, kLimit));
        EXPECT_FALSE(engine.playing());
        bool surfaced = false;
        // One failure can raise several messages, and it is enough that one of them is fit to show
        // to the user.
        for (const QString &message : log.errors)
            surfaced = surfaced || shouldSurfacePlayerError(message, false, true);
        EXPECT_TRUE(surfaced) << log.errors.join('\n').toStdString();
        // The message says why: the server's status, or the refused connection.
        const QString why =
            url == refused ? QStringLiteral("Connection refused") : QStringLiteral("HTTP error 404");
        EXPECT_TRUE(log.errors.join('\n').contains(why)) << log.errors.join('\n').toStdString();
    }
}

TEST_F(MpvEngineTest, DemuxerOptionsKeepTheHlsGuardsAndListProtocols) {
    MpvEngine engine({}, MpvOutputs::none);
    const QString options = engine.propertyText("demuxer-lavf-o");
    // Neither option may be set here, so that FFmpeg's own checks on the file extensions of HLS
    // segments stay in force.
    EXPECT_FALSE(options.contains("allowed_extensions"));
    EXPECT_FALSE(options.contains("extension_picky"));
    // These are the protocols a stream may lead to. The file protocol is left out, which is what
    // stops a remote playlist from reading the disk.
    EXPECT_TRUE(options.contains("protocol_whitelist=udp,rtp,tcp,tls,data,http,https,crypto"))
        << options.toStdString();
    EXPECT_FALSE(options.contains("file"));
    EXPECT_EQ(engine.propertyText("ytdl"), "no");
    EXPECT_EQ(engine.propertyText("load-unsafe-playlists"), "no");
    EXPECT_EQ(engine.propertyText("hwdec"), "auto-safe");
    // Software decoding is a setting of the engine's constructor, so it takes a second engine to
    // see it.
    EXPECT_EQ(MpvEngine({.softwareDecoding = true}, MpvOutputs::none).propertyText("hwdec"), "no");
}

// The values the screens and the session read come from observed properties:
// opening, playing, seeking and leaving a file never waits on the core to read.
TEST_F(MpvEngineTest, ReadsDuringASessionAreObservedValues) {
    MpvEngine engine({}, MpvOutputs::none);
    EngineLog log(engine);
    // What the player screen reads on each refresh.
    const auto readAll = [&] {
        // The results matter less than the calls: each must be answered from values already
        // observed, or the count at the end of the test rises above zero.
        const auto stats = engine.streamStats();
        const auto params = engine.videoParams();
        const auto readback = engine.readback();
        const int count = engine.demuxedTrackCount();
        for (int i = 0; i < count; ++i)
            engine.demuxedVideoTrack(i);
        return std::tuple{engine.bufferedPosition(), stats, params, readback};
    };
    // Reading inside the handlers covers the moments when the state is just changing, which the
    // waits below could miss.
    QObject::connect(&engine, &IPlaybackEngine::positionChanged, [&] { readAll(); });
    QObject::connect(&engine, &IPlaybackEngine::playingChanged, [&] { readAll(); });

    test::runTask(engine.open({.url = media->server.url("/vod/index.m3u8")}));
    // The observed values arrive one by one, so a single wait asks for all of them together
    // instead of checking each after the first has come.
    ASSERT_TRUE(test::runUntil(
        [&] {
            const auto [buffered, stats, params, readback] = readAll();
            return engine.playing() && engine.position() > 500ms && buffered > *engine.position() && stats &&
                   stats->displayWidth == 160 && params && params->width == 160 && params->height == 120 &&
                   params->videoTrack == u"1" && params->autoChoice && readback &&
                   readback->hardwareDecoding == u"auto-safe";
        },
        kLimit))
        << log.errors.join('\n').toStdString();
    // The wait above succeeded only with stats present, so the optional can be read without a
    // check.
    const auto stats = *engine.streamStats();
    EXPECT_EQ(stats.displayHeight, 120);
    EXPECT_EQ(stats.trackWidth, 160);
    EXPECT_TRUE(stats.videoCodec);
    EXPECT_TRUE(stats.cacheEnd);
    EXPECT_TRUE(stats.position);
    ASSERT_GE(engine.demuxedTrackCount(), 1);
    // The track list may hold audio too, for which no video entry comes back, so the loop looks
    // for the video track instead of expecting it at a fixed index.
    bool listedVideo = false;
    for (int i = 0; i < engine.demuxedTrackCount(); ++i)
        if (const auto video = engine.demuxedVideoTrack(i))
            listedVideo = listedVideo || (video->id == u"1" && video->height == 120);
    EXPECT_TRUE(listedVideo);

    test::runTask(engine.seek(4000ms));
    ASSERT_TRUE(test::runUntil([&] { return engine.position() >= 4000ms && !engine.buffering(); }, kLimit));
    readAll();
    test::runTask(engine.stop());
    ASSERT_TRUE(test::runUntil([&] { return !engine.playing() && !engine.buffering(); }, kLimit));
    // After a stop nothing is buffered, so the value goes back to zero instead of keeping the last
    // stream's end.
    EXPECT_EQ(engine.bufferedPosition(), 0ms);
    test::runTask(engine.release());
    // Reading after the release must still work and must not turn to the player that is gone.
    readAll();
    EXPECT_FALSE(engine.valid());
    // Checked last, so that it covers the open, the seek, the stop and the release alike.
    EXPECT_EQ(engine.syncPropertyReads(), 0);
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join('\n').toStdString();
}

// A new open while a file plays: what the last file still reports of its
// playhead is not the new one's, so a stream that never opens reports none.
TEST_F(MpvEngineTest, APlayheadOfTheLastFileIsNotReportedAfterANewOpen) {
    MpvEngine engine({}, MpvOutputs::none);
    EngineLog log(engine);
    test::runTask(engine.open({.url = media->server.url("/vod/index.m3u8")}));
    // Waiting past one second makes sure that the first file is really moving and has positions to
    // leave behind.
    ASSERT_TRUE(test::runUntil([&] { return engine.playing() && engine.position() > 1000ms; }, kLimit))
        << log.errors.join('\n').toStdString();
    // The window is busy for a moment: the playing file's events queue up.
    QThread::msleep(400);
    // The sleep ran no event loop, so the queued positions are not in the log yet. Cleared here,
    // it catches any that the engine lets through during or after the new open.
    log.positions.clear();
    test::runTask(engine.open({.url = media->server.url("/vod/missing.m3u8")}));
    // The error marks the end of the failed open; by then the old file's events have had their
    // chance to arrive.
    ASSERT_TRUE(test::runUntil([&] { return !log.errors.isEmpty() && !engine.playing(); }, kLimit));
    EXPECT_TRUE(log.positions.isEmpty()) << log.positions.size() << " positions, first "
                                         << (log.positions.isEmpty() ? 0 : log.positions.first().count());
    EXPECT_FALSE(engine.position());
}
