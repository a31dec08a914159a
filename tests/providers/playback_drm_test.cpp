// Protected streams end the open with one plain message; the rest play on.
#include "playback_fixture.h"

#include "services/playback/drm_kind.h"
#include "services/playback/mpv_engine.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"
#include "support/run_task.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The tests compare this text exactly, so a new wording in the provider has to be repeated here.
// It is the same for a refused manifest, playlist or item header and for an engine error.
const QString kDrmText = QStringLiteral("This stream is DRM-protected and cannot be played in KIVO.");
// Cut down to one ContentProtection element in an AdaptationSet. It names no Representation and no
// segment, so the test can only be about the protection mark, not about playing it.
const QByteArray kWidevineMpd =
    R"(<?xml version="1.0"?><MPD xmlns:cenc="urn:mpeg:cenc:2013"><Period><AdaptationSet>)"
    R"(<ContentProtection schemeIdUri="urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed"><cenc:pssh>AAAAQ3Bzc2g=</cenc:pssh>)"
    R"(</ContentProtection></AdaptationSet></Period></MPD>)";

// The tests judge a refusal by two things together: errorText() holds the DRM message, and
// opened() has not grown. A message alone would not show that the engine was left out.
class PlaybackDrm : public PlaybackFixture {
protected:
    // Opens the item to its end; the engine starts whatever it opens.
    void openToEnd(PlaybackProvider &p, const MediaItem &m) {
        // Set before the open, so that an engine created during it already has the setting.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        auto run = start(p.open(m, true));
        ASSERT_TRUE(driveUntilDone(run));
        // A refusal is not a failed task: run->error stays empty and the message is read from
        // errorText().
        ASSERT_FALSE(run->error);
    }
    // Zero while engine() is null, so a refusal before any engine exists reads the same as one
    // that left an engine unused.
    int opened() const { return engine() ? int(engine()->openedMedia().size()) : 0; }
};

} // namespace

TEST_F(PlaybackDrm, AProtectedDashManifestEndsTheOpenWithTheDrmMessage) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/vod/film.mpd"), FakeResponse::text(kWidevineMpd, 200, "application/dash+xml"));
    // The body is the same protected manifest as above; the 403 status is what makes the outcome
    // differ.
    server.route("GET", QStringLiteral("/vod/locked.mpd"), FakeResponse::text(kWidevineMpd, 403));
    PlaybackProvider &p = makePlayback();

    MediaItem film = vod(QStringLiteral("f1"));
    film.playUrl = server.url(QStringLiteral("/vod/film.mpd"));
    // The probe has to send the item's own headers, since a server may answer differently without
    // them; the Referer is checked on the recorded request below.
    film.httpHeaders = {{QStringLiteral("Referer"), QStringLiteral("https://portal.test/")}};
    openToEnd(p, film);
    EXPECT_EQ(p.errorText().value_or(QString()), kDrmText);
    // The session keeps the resolved address although no engine was given it.
    EXPECT_EQ(p.session().resolvedPlayUrl.value_or(QString()), film.playUrl);
    EXPECT_EQ(opened(), 0);
    // Empty if the path was never requested, hence the ASSERT before the headers are read. It also
    // shows that the refusal came after a fetch.
    const auto probe = server.lastRequest(QStringLiteral("/vod/film.mpd"));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->header("Referer"), QByteArray("https://portal.test/"));
    // The item sets no User-Agent, so this value was added to the request.
    EXPECT_EQ(probe->header("User-Agent"), QByteArray("KIVO"));

    // A manifest the probe may not read plays on: the engine decides.
    MediaItem locked = vod(QStringLiteral("f2"));
    locked.playUrl = server.url(QStringLiteral("/vod/locked.mpd"));
    openToEnd(p, locked);
    // The same provider has just refused the film, so this also checks that the old message is
    // gone.
    EXPECT_FALSE(p.errorText());
    // Allows more than one open of the address, and guards last() on the next line against an
    // empty list.
    ASSERT_GE(opened(), 1);
    EXPECT_EQ(engine()->openedMedia().last().url, locked.playUrl);

    // Retrying a protected item gives the same message without opening it.
    const int before = opened();
    MediaItem again = film;
    again.id = QStringLiteral("f3");
    openToEnd(p, again);
    auto retrying = start(p.retry());
    ASSERT_TRUE(driveUntilDone(retrying));
    EXPECT_EQ(p.errorText().value_or(QString()), kDrmText);
    // Compared with the earlier count and not with zero, because the locked item did reach the
    // engine. It covers both the open of the copy and the retry.
    EXPECT_EQ(opened(), before);
}

// Here the sign is a KEYFORMAT on the EXT-X-KEY line. A key line alone is not enough to refuse a
// stream, as the AES-128 test at the end shows.
TEST_F(PlaybackDrm, AnHlsPlaylistWithADrmKeyFormatEndsTheOpenWithTheDrmMessage) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/live/fairplay.m3u8"),
                 FakeResponse::text("#EXTM3U\n#EXT-X-VERSION:5\n#EXT-X-TARGETDURATION:6\n"
                                    "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
                                    "#EXTINF:6.0,\nseg0.ts\n",
                                    200, "application/vnd.apple.mpegurl"));
    PlaybackProvider &p = makePlayback();
    MediaItem film = vod(QStringLiteral("h1"));
    film.playUrl = server.url(QStringLiteral("/live/fairplay.m3u8"));
    openToEnd(p, film);
    EXPECT_EQ(p.errorText().value_or(QString()), kDrmText);
    EXPECT_EQ(opened(), 0);
}

// Both items use the same address, so the header alone makes the first one a refusal. The second
// opens normally and turns into a DRM error only through the engine's text.
TEST_F(PlaybackDrm, AHintedItemIsRefusedUnfetchedAndEngineDrmTextsReadAsDrm) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/live/one.ts"), FakeResponse::text("x", 200, "video/mp2t"));
    PlaybackProvider &p = makePlayback();

    MediaItem hinted = vod(QStringLiteral("h1"));
    hinted.playUrl = server.url(QStringLiteral("/live/one.ts"));
    hinted.httpHeaders = {{QStringLiteral("x-kivo-drm"), QStringLiteral("widevine")}};
    openToEnd(p, hinted);
    EXPECT_EQ(p.errorText().value_or(QString()), kDrmText);
    // Checked before the plain item opens, while any request could only come from the hinted one.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(opened(), 0);

    // The engine's own words for a key it lacks become the same message.
    MediaItem plain = vod(QStringLiteral("h2"));
    plain.playUrl = server.url(QStringLiteral("/live/one.ts"));
    openToEnd(p, plain);
    // The refused item need not have created an engine, so the pointer is first certain to be
    // needed here.
    ASSERT_TRUE(engine());
    // The hint of the item before must not stick to this one.
    EXPECT_FALSE(engine()->openedMedia().last().headers.contains({QStringLiteral("x-kivo-drm"), QStringLiteral("widevine")}));
    // The engine started on open, so it stops first and then reports the error.
    engine()->emitPlaying(false);
    engine()->emitError(QStringLiteral("Failed to decrypt segment: no key available"));
    spin();
    EXPECT_EQ(p.errorText().value_or(QString()), kDrmText);
}

// libmpv with null outputs plays an AES-128 HLS stream whose key it fetches:
// segment encryption is no DRM.
TEST_F(PlaybackDrm, AnAes128HlsStreamPlaysInLibmpv) {
    // A throwaway engine shows whether libmpv works on this machine, before ffmpeg is put to work.
    if (!MpvEngine({}, MpvOutputs::none).valid())
        GTEST_SKIP() << "libmpv could not start a player";
    GeneratedMedia media;
    // Sixteen bytes is the key length of AES-128.
    QByteArray key(16, '\0');
    // The values climb in steps of 7 from 0x30 to 0x30 + 15 * 7 = 0x99, so the key is the same on
    // each run and no two bytes are alike.
    for (int i = 0; i < key.size(); ++i)
        key[i] = char(0x30 + i * 7);
    // QFile does not create folders, so this must come before the key file is opened.
    QDir().mkpath(media.dir.filePath(QStringLiteral("aes")));
    QFile keyFile(media.dir.filePath(QStringLiteral("aes/clip.key")));
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(key);
    // Closing flushes the buffered bytes, which ffmpeg reads from disk in the next step.
    keyFile.close();
    // ffmpeg's key info file holds the key address to write into the playlist on its first line
    // and the local path of the key on its second.
    media.writeText(QStringLiteral("aes/keyinfo"),
                    (media.server.url(QStringLiteral("/aes/clip.key")) + u'\n' + keyFile.fileName() + u'\n').toUtf8());
    // At 10 frames a second, -g 10 puts a keyframe at each second, so the 6 s clip can be cut at 2
    // s and 4 s.
    if (!media.make(QStringLiteral("aes/index.m3u8"),
                    {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100", "-t", "6", "-c:v", "libx264", "-preset", "ultrafast", "-g",
                     "10", "-c:a", "aac", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                     "-hls_key_info_file", media.dir.filePath(QStringLiteral("aes/keyinfo")), "-hls_segment_filename",
                     media.dir.filePath(QStringLiteral("aes/seg%d.ts"))}))
        GTEST_SKIP() << media.error.toStdString();
    media.serve();
    QFile playlist(media.dir.filePath(QStringLiteral("aes/index.m3u8")));
    ASSERT_TRUE(playlist.open(QIODevice::ReadOnly));
    // Without this check the test could pass on a playlist that ffmpeg left unencrypted.
    ASSERT_TRUE(playlist.readAll().contains("METHOD=AES-128"));

    PlaybackProviderOptions po;
    po.prefs = prefs.get();
    po.engineFactory = [](const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
        return std::make_unique<MpvEngine>(options, MpvOutputs::none);
    };
    po.seams = recordingSeams();
    playback = std::make_unique<PlaybackProvider>(*lib, std::move(po));
    PlaybackProvider &p = *playback;
    bool sawPictures = false;
    // Latched, because the clip lasts 6 s and may have ended by the time the flag is looked at.
    QObject::connect(&p, &PlaybackProvider::changed, &p, [&] {
        if (p.playing() && !p.isLoading() && p.position() > 0ms)
            sawPictures = true;
    });
    MediaItem clip = vod(QStringLiteral("aes1"), 6s);
    clip.playUrl = media.server.url(QStringLiteral("/aes/index.m3u8"));
    auto run = start(p.open(clip, true));
    ASSERT_TRUE(runUntil([&] { return run->done && settled(p); }, 90s));
    // An error ends the wait too, so a failure shows at once and not after 90 s.
    ASSERT_TRUE(runUntil([&] { return sawPictures || p.errorText(); }, 90s));
    EXPECT_FALSE(p.errorText()) << p.errorText().value_or(QString()).toStdString();
    EXPECT_TRUE(sawPictures);
    // The request shows that libmpv fetched the key from the address in the playlist.
    EXPECT_GT(media.server.requestCount(QStringLiteral("/aes/clip.key")), 0);
}
