// Pre-roll pods played by libmpv (null video and audio) from ads ffmpeg
// made, against a loopback ad server.
#include "playback_fixture.h"

#include "services/playback/mpv_engine.h"
#include "support/fake_ad_server.h"
#include "support/generated_media.h"
#include "support/run_task.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

using Ad = FakeAdServer::Ad;
// Upper limit of each wait in this file. libmpv really plays the clips, so how soon a condition
// holds depends on the machine; a wait that reaches the limit fails its assertion.
constexpr auto kPlayLimit = 90s;

// The generated media is made once and shared by both tests through static members, while the ad
// server is a plain member, so each test starts with its own tags and hit counts.
class PlaybackVastMpv : public PlaybackFixture {
protected:
    // On a failure this returns before serve() with ready still false. The media object stays
    // allocated, because SetUp() reads the reason for the skip from its error text.
    static void SetUpTestSuite() {
        media = new GeneratedMedia;
        if (!media->makeVideoFile(QStringLiteral("ads/a1.mp4")) || !media->makeVideoFile(QStringLiteral("ads/a2.mp4")) ||
            !media->makeVideoHls(QStringLiteral("film/index.m3u8"), 20))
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
        // Builds a throwaway engine only to learn whether a player can start here; it is gone
        // again before the test body makes its own.
        if (!MpvEngine({}, MpvOutputs::none).valid())
            GTEST_SKIP() << "libmpv could not start a player";
    }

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

    // A 20-second film a third watched, with the tag as its ad tag.
    MediaItem film(const QString &tag) const {
        MediaItem m = vod(QStringLiteral("film"), 20s);
        m.playUrl = media->server.url(QStringLiteral("/film/index.m3u8"));
        m.vastUrl = tag;
        // A progress of 0.3 on a 20-second item puts the resume point at 0.3 * 20 = 6 s, the
        // position both tests wait for.
        m.progress = 0.3;
        return m;
    }
    static Ad clip(const QString &id, const QString &url) {
        Ad ad{id, url};
        ad.duration = QStringLiteral("00:00:03");
        return ad;
    }

    static inline GeneratedMedia *media = nullptr;
    static inline bool ready = false;
    FakeAdServer ads;
};

} // namespace

TEST_F(PlaybackVastMpv, TwoAdsCompleteThenTheFilmOpensAtItsResumePoint) {
    const QString tag = ads.serveTag(QStringLiteral("pod"),
                                     ads.vast({clip(QStringLiteral("a1"), media->server.url("/ads/a1.mp4")),
                                               clip(QStringLiteral("a2"), media->server.url("/ads/a2.mp4"))}));
    PlaybackProvider &p = makeMpvPlayback();
    auto run = start(p.open(film(tag), true));
    ASSERT_TRUE(runUntil([&] { return run->done; }, kPlayLimit));
    ASSERT_FALSE(run->error);
    // The open has ended while an ad is still current, so a finished run says nothing about the
    // film yet; the film is waited for separately below.
    ASSERT_TRUE(p.ads().adIsCurrent()) << p.errorText().value_or(QString()).toStdString();

    // Waits for both conditions, since the tracking hit reaches the server separately from the
    // provider's own change of state.
    ASSERT_TRUE(
        runUntil([&] { return ads.hits("a2", "complete") == 1 && !p.ads().adIsCurrent(); }, kPlayLimit))
        << ads.eventsOf("a1").join(u' ').toStdString() << " / " << ads.eventsOf("a2").join(u' ').toStdString();
    EXPECT_EQ(ads.hits("a1", "complete"), 1);
    for (const char *event : {"impression", "start", "firstQuartile", "midpoint", "thirdQuartile"})
        EXPECT_EQ(ads.hits("a1", event), 1) << event;
    EXPECT_GT(media->server.requestCount(QStringLiteral("/ads/a1.mp4")), 0);
    EXPECT_GT(media->server.requestCount(QStringLiteral("/ads/a2.mp4")), 0);

    // The film plays from 30 % of its 20 seconds.
    ASSERT_TRUE(
        runUntil([&] { return p.engine() && p.opening().enginePosition() >= 6s && p.playing(); }, kPlayLimit))
        << "position=" << p.opening().enginePosition().count()
        << " error=" << p.errorText().value_or(QString()).toStdString();
    EXPECT_EQ(p.currentPlayUrl(), media->server.url(QStringLiteral("/film/index.m3u8")));
    // The wait above accepts any position from 6 s on, so this bound keeps a start far beyond the
    // resume point from passing.
    EXPECT_LT(p.opening().enginePosition(), 15s);
    EXPECT_FALSE(p.errorText());
    EXPECT_TRUE(ads.errorCodes("a1").isEmpty());
}

TEST_F(PlaybackVastMpv, AnAdWhoseMediaIsMissingReports405AndTheNextOnePlays) {
    const QString tag = ads.serveTag(QStringLiteral("missing"),
                                     ads.vast({clip(QStringLiteral("gone"), media->server.url("/ads/gone.mp4")),
                                               clip(QStringLiteral("a2"), media->server.url("/ads/a2.mp4"))}));
    PlaybackProvider &p = makeMpvPlayback();
    auto run = start(p.open(film(tag), true));
    ASSERT_TRUE(runUntil([&] { return run->done; }, kPlayLimit));
    ASSERT_TRUE(runUntil([&] { return ads.hits("a2", "complete") == 1; }, kPlayLimit))
        << ads.eventsOf("gone").join(u' ').toStdString();
    EXPECT_EQ(ads.errorCodes("gone"), QStringList{"405"});
    EXPECT_EQ(ads.hits("gone", "start"), 0);
    ASSERT_TRUE(
        runUntil([&] { return !p.ads().adIsCurrent() && p.opening().enginePosition() >= 6s; }, kPlayLimit));
    // The message dereferences errorText(), which works because gtest evaluates it only when the
    // expectation fails, that is, when there is a text.
    EXPECT_FALSE(p.errorText()) << p.errorText()->toStdString();
}
