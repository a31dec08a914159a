// HLS masters made by ffmpeg, served on loopback and played by the libmpv
// engine (null outputs): the plan of the prepare step, quality locks switched
// in place on a muxed master or by reloading a variant of a demuxed one.
#include "playback_fixture.h"

#include "services/playback/mpv_engine.h"
#include "support/generated_media.h"
#include "support/run_task.h"

#include <QProcess>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Limits each wait for libmpv, in real time.
constexpr auto kPlayWait = 60s;

// Runs ffmpeg in a folder of the media.
bool ffmpegIn(GeneratedMedia &media, const QString &folder, const QStringList &args) {
    // A failure returns false and leaves its reason in `media.error`, which SetUp later prints as
    // the reason for skipping.
    if (findProgram(QStringLiteral("ffmpeg")).isEmpty()) {
        media.error = QStringLiteral("needs the program 'ffmpeg', which is not installed");
        return false;
    }
    const QString dir = media.dir.filePath(folder);
    // The folder must exist before the start, because it becomes the working directory and the
    // relative output names in `args` are resolved against it.
    QDir().mkpath(dir);
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    // waitForFinished is also false when the program could not start or runs past two minutes; in
    // the latter case the QProcess destructor kills it on return.
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0) {
        media.error = QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(ffmpeg.readAllStandardError());
        return false;
    }
    return true;
}

// Two synthetic inputs: input 0 is a 640x360 picture at 10 frames per second and input 1 a tone,
// which the maps below call `0:v` and `1:a`. The `-t 8` after both of them limits the output to
// eight seconds.
const QStringList kSources{"-f", "lavfi", "-i", "testsrc=size=640x360:rate=10", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=44100", "-t", "8"};
// At 10 frames per second `-g 10` gives a key frame each second, so segments can be cut at exactly
// two seconds. In the file names `%v` becomes the variant's number, or its name where the stream
// map gives one.
const QStringList kHlsOut{"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-c:a", "aac", "-b:a", "64k",
                          "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod", "-master_pl_name",
                          "master.m3u8", "-hls_segment_filename", "v%v/seg%d.ts"};

// Two masters are generated once and shared by the suite: in `mux` each variant carries its own
// sound, in `demux` the sound is a separate rendition. The difference decides whether a quality
// change can happen inside the running engine or needs a reload.
class PlaybackHlsMpv : public PlaybackFixture {
protected:
    static void SetUpTestSuite() {
        media = new GeneratedMedia;
        // Three variants, each with its own sound: libmpv lists them as video tracks of one demuxer.
        const bool muxed = ffmpegIn(
            *media, QStringLiteral("mux"),
            kSources + QStringList{"-filter_complex", "[0:v]split=3[a][b][c];[b]scale=320:180[b2];[c]scale=160:90[c2]",
                                   "-map", "[a]", "-map", "[b2]", "-map", "[c2]", "-map", "1:a", "-map", "1:a", "-map",
                                   "1:a", "-b:v:0", "800k", "-b:v:1", "400k", "-b:v:2", "200k"} +
                kHlsOut + QStringList{"-var_stream_map", "v:0,a:0 v:1,a:1 v:2,a:2", "v%v/index.m3u8"});
        // Two picture variants and the sound as a rendition of its own.
        const bool demuxed =
            muxed && ffmpegIn(*media, QStringLiteral("demux"),
                              kSources + QStringList{"-filter_complex", "[0:v]split=2[a][b];[b]scale=320:180[b2]",
                                                     "-map", "[a]", "-map", "[b2]", "-map", "1:a", "-b:v:0", "800k",
                                                     "-b:v:1", "400k"} +
                                  kHlsOut +
                                  QStringList{"-var_stream_map",
                                              "v:0,agroup:aud v:1,agroup:aud a:0,agroup:aud,language:en,name:English",
                                              "v%v/index.m3u8"});
        // The second ffmpeg run starts only if the first worked, so this one flag covers both and
        // the first error is not overwritten. `media` is kept on failure for SetUp to read the
        // reason.
        if (!demuxed)
            return;
        media->serve();
        ready = true;
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
        ready = false;
    }
    void SetUp() override {
        PlaybackFixture::SetUp();
        if (!ready)
            GTEST_SKIP() << media->error.toStdString();
        if (!MpvEngine({}, MpvOutputs::none).valid())
            GTEST_SKIP() << "libmpv could not start a player";
        // The server is shared by the suite, so requests of earlier tests are dropped before a
        // test counts its own.
        media->server.clearRequests();
    }

    // A session on the real clock with libmpv engines.
    PlaybackProvider &makeMpvPlayback() {
        // Unlike in makePlayback no clock is set, since the manual clock would not move along with
        // libmpv's playback.
        PlaybackProviderOptions o;
        o.prefs = prefs.get();
        o.engineFactory = [](const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
            return std::make_unique<MpvEngine>(options, MpvOutputs::none);
        };
        o.seams = recordingSeams();
        playback = std::make_unique<PlaybackProvider>(*lib, std::move(o));
        return *playback;
    }
    // The cast holds only for a session from makeMpvPlayback, whose factory makes nothing but
    // MpvEngine objects. The pointer is dereferenced, so an open must have made an engine first.
    MpvEngine &mpv() const { return *static_cast<MpvEngine *>(playback->engine()); }

    // Each film gets the same id, so a test that needs a different item has to change it. The 100
    // minutes that vod sets by default stay on the item, though the generated media lasts eight
    // seconds.
    static MediaItem film(const QString &path) {
        MediaItem m = vod(QStringLiteral("film"));
        m.title = QStringLiteral("Loopback Film");
        m.playUrl = media->server.url(path);
        return m;
    }

    // Opens (or reopens) and waits until the engine plays and lists `videos` video tracks.
    void openAndPlay(QCoro::Task<> opening, int videos) {
        // The caller has already called open or retry; the task it got is followed here. The
        // method returns void because gtest's ASSERT macros require that.
        auto run = start(std::move(opening));
        PlaybackProvider &p = *playback;
        // A finished task does not mean that libmpv is playing: the position and the track list
        // arrive later, so all of them are awaited together.
        ASSERT_TRUE(runUntil(
            [&] {
                return run->done && p.engine() && p.engine()->position() &&
                       p.hls().demuxerVideoTracks().size() >= videos;
            },
            kPlayWait))
            << "done=" << run->done << " error=" << p.errorText().value_or(QString()).toStdString()
            << " videos=" << p.hls().demuxerVideoTracks().size();
        ASSERT_FALSE(run->error);
    }

    QString variantUrl(const QString &path) const { return media->server.url(path); }

    static inline GeneratedMedia *media = nullptr;
    static inline bool ready = false;
};

} // namespace

TEST_F(PlaybackHlsMpv, AMuxedMasterOpensAsTheMasterAndALockSwitchesInPlace) {
    PlaybackProvider &p = makeMpvPlayback();
    const QString master = variantUrl(QStringLiteral("/mux/master.m3u8"));
    // Three tracks are asked for because the master itself is opened and libmpv lists each of its
    // variants.
    openAndPlay(p.open(film(QStringLiteral("/mux/master.m3u8")), true), 3);
    EXPECT_EQ(p.currentPlayUrl(), master);
    EXPECT_TRUE(p.hls().hlsAbr());
    QStringList ids;
    for (const EngineVideoTrack &t : p.hls().selectableVideoTracks())
        ids.append(t.id + u' ' + t.title);
    // An id is "hls:" followed by the variant's full address, and the title is its height. The
    // variants are expected in the order of the master, here from the highest bit rate to the
    // lowest.
    EXPECT_EQ(ids, (QStringList{"hls:" + variantUrl("/mux/v0/index.m3u8") + " 360p",
                                "hls:" + variantUrl("/mux/v1/index.m3u8") + " 180p",
                                "hls:" + variantUrl("/mux/v2/index.m3u8") + " 90p"}));
    EXPECT_TRUE(p.hasSelectableVideo());
    EXPECT_EQ(p.hls().selectedVideoTrackId(), u"auto");
    // The pin is the size of the largest variant. It is checked again after the lock on 180p,
    // where it must not shrink.
    EXPECT_EQ(p.hls().videoOutputPin(), (VideoSize{640, 360}));

    // The 180p variant is the demuxer's second video track.
    const QString middle = variantUrl(QStringLiteral("/mux/v1/index.m3u8"));
    // Noted before the lock, so that the comparison below can show that no new engine was made.
    const int revision = p.engineRevision();
    runTask(p.hls().setVideoTrack({QStringLiteral("hls:") + middle}), kPlayWait);
    EXPECT_EQ(p.hls().selectedVideoTrackId(), QStringLiteral("hls:") + middle);
    // libmpv numbers tracks from 1, so variant v0 is track 1 and v1 is track 2. The property is
    // polled because the switch may take effect after the task has ended.
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("vid") == u"2"; }, kPlayWait))
        << "vid=" << mpv().propertyText("vid").toStdString();
    // The track number shows only what was selected; this height shows that the smaller picture is
    // really being decoded.
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("video-params/h") == u"180"; }, kPlayWait))
        << "h=" << mpv().propertyText("video-params/h").toStdString();
    // In place: the master still plays on the same engine, and the pin stays.
    EXPECT_EQ(p.currentPlayUrl(), master);
    EXPECT_EQ(p.engineRevision(), revision);
    EXPECT_EQ(p.hls().videoOutputPin(), (VideoSize{640, 360}));

    // Back to automatic quality.
    runTask(p.hls().setVideoTrack({QStringLiteral("auto")}), kPlayWait);
    EXPECT_EQ(p.hls().selectedVideoTrackId(), u"auto");
    // libmpv reads back the track it chose for "auto"; its option keeps "auto".
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("options/vid") == u"auto"; }, kPlayWait))
        << "vid=" << mpv().propertyText("options/vid").toStdString();
    // A variant the master does not list changes nothing.
    runTask(p.hls().setVideoTrack({QStringLiteral("hls:") + variantUrl("/other/index.m3u8")}), kPlayWait);
    EXPECT_EQ(p.hls().selectedVideoTrackId(), u"auto");
}

TEST_F(PlaybackHlsMpv, ALockSurvivesReopeningTheSameMaster) {
    PlaybackProvider &p = makeMpvPlayback();
    openAndPlay(p.open(film(QStringLiteral("/mux/master.m3u8")), true), 3);
    const QString smallest = variantUrl(QStringLiteral("/mux/v2/index.m3u8"));
    runTask(p.hls().setVideoTrack({QStringLiteral("hls:") + smallest}), kPlayWait);
    // v2 is the third variant, so its track number is 3. The lock has to be in effect before the
    // retry, or the retry would prove nothing.
    ASSERT_TRUE(runUntil([&] { return mpv().propertyText("vid") == u"3"; }, kPlayWait));

    // A retry reopens the master and switches to the lock again.
    openAndPlay(p.retry(), 3);
    EXPECT_EQ(p.hls().hlsLockedVariantUrl(), smallest);
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("vid") == u"3"; }, kPlayWait))
        << "vid=" << mpv().propertyText("vid").toStdString();

    // The same master under another query string keeps it too.
    MediaItem again = film(QStringLiteral("/mux/master.m3u8?session=2"));
    // With an id of its own this counts as another item, so a lock that is kept must follow the
    // master's address and not the item.
    again.id = QStringLiteral("film-again");
    openAndPlay(p.open(again, true), 3);
    EXPECT_EQ(p.hls().hlsLockedVariantUrl(), smallest);
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("vid") == u"3"; }, kPlayWait))
        << "vid=" << mpv().propertyText("vid").toStdString();

    // A master on another host starts on automatic quality.
    MediaItem elsewhere = film(QStringLiteral("/mux/master.m3u8"));
    elsewhere.id = QStringLiteral("film-elsewhere");
    // Both host names lead to the same loopback server and the path is unchanged, so the host
    // alone makes this a different master.
    elsewhere.playUrl.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    openAndPlay(p.open(elsewhere, true), 3);
    // The lock is gone from the session, not just unused: there is no locked address and the
    // selection reads "auto".
    EXPECT_EQ(p.hls().hlsLockedVariantUrl(), std::nullopt);
    EXPECT_EQ(p.hls().selectedVideoTrackId(), u"auto");
}

TEST_F(PlaybackHlsMpv, ADemuxedMasterOpensItsBestVariantAndAQualityChangeReloadsAtThePosition) {
    PlaybackProvider &p = makeMpvPlayback();
    const QString best = variantUrl(QStringLiteral("/demux/v0/index.m3u8"));
    const QString lower = variantUrl(QStringLiteral("/demux/v1/index.m3u8"));
    // One track is enough here: a variant's playlist is opened instead of the master, so libmpv
    // sees a single picture.
    openAndPlay(p.open(film(QStringLiteral("/demux/master.m3u8")), true), 1);
    EXPECT_FALSE(p.hls().hlsAbr());
    EXPECT_EQ(p.currentPlayUrl(), best);
    ASSERT_TRUE(p.session().current);
    // The variant's playlist has no sound of its own, so the session has to attach the rendition
    // as a separate audio track.
    ASSERT_EQ(p.session().current->audioTracks.size(), 1);
    // The folder is called vEnglish because the stream map names this rendition, and the name
    // takes the place of `%v`.
    EXPECT_EQ(p.session().current->audioTracks.first().url, variantUrl(QStringLiteral("/demux/vEnglish/index.m3u8")));
    EXPECT_EQ(p.session().current->audioTracks.first().language, u"en");
    QStringList ids;
    for (const EngineVideoTrack &t : p.hls().selectableVideoTracks())
        ids.append(t.id);
    // The list also holds the sound's own playlist, after the two picture variants.
    EXPECT_EQ(ids, (QStringList{"hls:" + best, "hls:" + lower,
                                "hls:" + variantUrl(QStringLiteral("/demux/vEnglish/index.m3u8"))}));

    // Playback must have moved on, or a reload at the start would look the same as one at the
    // position. From at least 2000 ms, the 600 ms allowed below still demand 1400 ms or more.
    ASSERT_TRUE(runUntil([&] { return p.position() >= 2000ms; }, kPlayWait));
    const auto before = p.position();
    std::optional<std::chrono::milliseconds> firstAfter;
    const int engineRevision = p.engineRevision();
    runTask(p.hls().setVideoTrack({QStringLiteral("hls:") + lower}), kPlayWait);
    EXPECT_EQ(p.currentPlayUrl(), lower);
    EXPECT_EQ(p.hls().selectedVideoTrackId(), QStringLiteral("hls:") + lower);
    // The address changed but the engine did not: the variant is loaded into the engine that is
    // already there.
    EXPECT_EQ(p.engineRevision(), engineRevision);
    // The position can be empty right after the reload, so the first value that turns up is the
    // one compared.
    ASSERT_TRUE(runUntil([&] { return p.engine()->position().has_value(); }, kPlayWait));
    firstAfter = p.engine()->position();
    // The variant opened where the other stood, not at its start.
    EXPECT_GE(*firstAfter, before - 600ms) << "before=" << before.count() << " after=" << firstAfter->count();
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("video-params/h") == u"180"; }, kPlayWait));
    // The requests were cleared in SetUp, so this one comes from the quality change in this test.
    EXPECT_GT(media->server.requestCount(QStringLiteral("/demux/v1/index.m3u8")), 0);

    // Automatic quality reloads the best variant.
    runTask(p.hls().setVideoTrack({QStringLiteral("auto")}), kPlayWait);
    // The best variant is v0 again, the one the master opened with; automatic quality does not go
    // back to the master's address here.
    EXPECT_EQ(p.currentPlayUrl(), best);
    EXPECT_EQ(p.hls().selectedVideoTrackId(), u"auto");
}

// A media playlist has no variants to choose from.
TEST_F(PlaybackHlsMpv, AMediaPlaylistOpensUnchanged) {
    PlaybackProvider &p = makeMpvPlayback();
    openAndPlay(p.open(film(QStringLiteral("/mux/v0/index.m3u8")), true), 1);
    EXPECT_EQ(p.currentPlayUrl(), variantUrl(QStringLiteral("/mux/v0/index.m3u8")));
    EXPECT_TRUE(p.hls().hlsVariants().isEmpty());
    EXPECT_FALSE(p.hasSelectableVideo());
    // The engine's own size pins the output.
    EXPECT_TRUE(runUntil(
        [&] {
            // 640x360 is the picture size of v0. It is polled because the engine knows its size
            // only once it has read the video.
            return p.hls().videoOutputPin() == VideoSize{640, 360};
        },
        kPlayWait))
        << p.engine()->videoWidth() << "x" << p.engine()->videoHeight();
}
