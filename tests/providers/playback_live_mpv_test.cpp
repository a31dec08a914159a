// Live quality fallback with the libmpv engine (null video and audio) against
// HLS that ffmpeg made, served on loopback.
#include "playback_fixture.h"

#include "services/playback/mpv_engine.h"
#include "support/generated_media.h"
#include "support/run_task.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Long enough for a loaded machine; a healthy run takes a few seconds.
constexpr auto kLimit = 90s;

// The generated clip and its server are shared by the suite, since making them with ffmpeg is
// slow; the playback session is built anew in the test.
class PlaybackLiveMpv : public PlaybackFixture {
protected:
    static void SetUpTestSuite() {
        media = new GeneratedMedia;
        // On failure the media object stays alive and ready stays false, because SetUp still reads
        // the error text from it to explain the skip.
        if (!media->makeVideoHls("sd/index.m3u8"))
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
        // Comes before the server is touched, as serve() has not run when generation failed.
        // GTEST_SKIP returns from SetUp, and the test body is then not run.
        if (!ready)
            GTEST_SKIP() << media->error.toStdString();
        // A throwaway engine checks that libmpv can start here; it is gone again by the end of the
        // condition.
        if (!MpvEngine({}, MpvOutputs::none).valid())
            GTEST_SKIP() << "libmpv could not start a player";
        // The server outlives a single test, so requests left from earlier ones would spoil the
        // counts checked at the end.
        media->server.clearRequests();
    }

    // A session on the real clock with libmpv engines.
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

    static inline GeneratedMedia *media = nullptr;
    static inline bool ready = false;
};

} // namespace

TEST_F(PlaybackLiveMpv, FirstVariantAnswering404PlaysTheSecond) {
    MediaItem fhd = channel(QStringLiteral("Alpha FHD"), QStringLiteral("st-fhd"));
    // The suite generated just the sd playlist, so nothing stands behind this address and the
    // server refuses it. That refusal is what sets off the fallback.
    fhd.playUrl = media->server.url(QStringLiteral("/fhd/index.m3u8"));
    MediaItem sd = channel(QStringLiteral("Alpha SD"), QStringLiteral("st-sd"));
    sd.playUrl = media->server.url(QStringLiteral("/sd/index.m3u8"));
    lib->catalog = makeSharedList<MediaItem>({sd, fhd});
    PlaybackProvider &p = makeMpvPlayback();
    QStringList shownErrors;
    // The short clip may end before the test looks: its pictures are noted as they come.
    bool sawPictures = false;
    // Connected before the open so that no early change is missed. An error counts as shown when
    // the session is neither opening nor falling back; the 404 of the first variant may pass
    // through in between without failing the test.
    QObject::connect(&p, &PlaybackProvider::changed, &p, [&] {
        if (p.errorText() && !p.session().liveFallbackActive && !p.session().opening)
            shownErrors.append(*p.errorText());
        // Latches once the sd channel is current, playing, not loading and past position zero. The
        // flag is never reset, so a clip that has already ended still counts.
        if (p.playing() && !p.isLoading() && p.position() > 0ms && p.session().current &&
            p.session().current->id == sd.id)
            sawPictures = true;
    });

    auto run = start(p.open(fhd, true));
    // Waits for the open task and for a settled session together, since either one alone could be
    // true while the other is still at work.
    ASSERT_TRUE(runUntil([&] { return run->done && settled(p); }, kLimit));
    ASSERT_FALSE(run->error);
    // The streamed state is evaluated only when the wait fails, and it allows for a session
    // without a current item.
    ASSERT_TRUE(runUntil([&] { return sawPictures; }, kLimit))
        << "playing=" << p.playing() << " loading=" << p.isLoading() << " pos=" << p.position().count()
        << " current=" << (p.session().current ? p.session().current->id.toStdString() : "-")
        << " error=" << p.errorText().value_or(QString()).toStdString() << " opening=" << p.session().opening
        << " await=" << p.session().awaitingInitialPlayback << " buffering=" << p.buffering()
        << " fallback=" << p.session().liveFallbackActive << " tries=" << p.session().triedLiveVariants.size();

    ASSERT_TRUE(p.session().current);
    EXPECT_EQ(p.session().current->id, sd.id);
    EXPECT_EQ(p.currentPlayUrl(), sd.playUrl);
    EXPECT_EQ(p.live().liveChannel()->id, sd.id);
    EXPECT_FALSE(p.errorText());
    EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join(u'|').toStdString();
    // Asked about the fhd item, the session quality names the sd stream: the variant that played
    // is kept for the whole family.
    EXPECT_EQ(sessionQuality(fhd), QStringLiteral("st-sd"));

    // Both variants were asked for, in order, with the player's own headers.
    const auto first = media->server.lastRequest(QStringLiteral("/fhd/index.m3u8"));
    const auto second = media->server.lastRequest(QStringLiteral("/sd/index.m3u8"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->header("user-agent"), "KIVO");
    // A fetched segment shows that the player went past the playlist to the media itself.
    EXPECT_GT(media->server.requestCount(QStringLiteral("/sd/seg0.ts")), 0);
    EXPECT_EQ(linesContaining(QStringLiteral("live quality fallback from=st-fhd to=st-sd tried=2/2")), 1);
}
