// Ad breaks of the playback session against a loopback ad server, on a
// scripted engine and a manual clock: the pod, tracking, viewability,
// skipping, failures, mid-rolls and post-rolls.
#include "playback_fixture.h"

#include "providers/playback/playback_ad_state.h"
#include "services/platform/external_player.h"
#include "support/fake_ad_server.h"
#include "support/run_task.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

using Ad = FakeAdServer::Ad;

// Takes the place of the system browser: it keeps each address in order and reports success, so a
// click-through can be checked without opening anything.
struct RecordingOpener final : UrlOpener {
    bool openUrl(const QUrl &url) override {
        urls << url.toString();
        return true;
    }
    QStringList urls;
};

class PlaybackVast : public PlaybackFixture {
protected:
    // The base fixture is set up first. The browser wraps the opener member, which is declared
    // before it and so outlives it, and tests read the opened addresses back from that same
    // opener.
    void SetUp() override {
        PlaybackFixture::SetUp();
        browser = std::make_unique<ExternalBrowser>(opener);
    }

    // Builds the provider on the manual clock and the scripted engines, so a test decides when
    // time passes and what the player reports. Only the ad server's pings and tag requests run in
    // real time, which is why those are waited for with runUntil() rather than by moving the
    // clock.
    PlaybackProvider &makeAdPlayback() {
        PlaybackProviderOptions o;
        o.clock = &clock;
        o.prefs = prefs.get();
        o.engineFactory = engines.factory();
        o.host = KivoHostKind::android;
        o.seams = recordingSeams();
        o.openInBrowser = [this](const QString &url) { return browser->open(url); };
        playback = std::make_unique<PlaybackProvider>(*lib, std::move(o));
        return *playback;
    }

    // A film with the tag as its own ad tag.
    static MediaItem film(const QString &tag, double progress = 0) {
        // The progress is a fraction of the 10 minutes: 0.3 gives a resume point of 0.3 * 600 =
        // 180 s, and the default of 0 starts at the beginning. The play address need not answer,
        // because the scripted engine only records what it is told to open.
        MediaItem m = vod(QStringLiteral("film"), 10min);
        m.playUrl = QStringLiteral("http://127.0.0.1:9/film.mp4");
        m.vastUrl = tag;
        m.progress = progress;
        return m;
    }

    // Opens the item and waits until the open ended (the pod started or the content opened).
    void openAndSettle(PlaybackProvider &p, const MediaItem &item) {
        // A failed ASSERT in here returns from this helper alone, not from the calling test, so
        // callers still check the state they rely on afterwards.
        auto run = start(p.open(item, true));
        ASSERT_TRUE(driveUntilDone(run));
        ASSERT_FALSE(run->error);
    }

    QStringList opened() const {
        // Walks the engines in the order the list holds them and skips null entries. The result is
        // in order of opening within one engine; the tests read it as a timeline, with the ads and
        // the content as successive entries.
        QStringList urls;
        for (ScriptedPlaybackEngine *e : engines.engines())
            if (e)
                for (const EngineMedia &m : e->openedMedia())
                    urls << m.url;
        return urls;
    }

    bool waitForHits(const QString &ad, const QString &event, int n = 1) {
        // Polls in real time and returns as soon as the count is reached. Because the test is "at
        // least n", a duplicate ping passes here; an exact count needs quiesce() and then a
        // comparison of hits().
        return runUntil([&] { return ads.hits(ad, event) >= n; }, 10s);
    }
    // Lets pings still in flight arrive before a count is checked for none.
    void quiesce() {
        // The condition below is false on purpose, so the full 300 ms go by and the result is
        // ignored. Without this pause a count of 0 or 1 could pass merely because a surplus ping
        // had not arrived yet.
        spin();
        runUntil([] { return false; }, 300ms);
    }

    const PlaybackAdState &adState() const { return playback->ads().adState(); }
    QString currentAdId() const {
        // Ads are told apart by the file name of their media, so "/media/v2.mp4" gives "v2". This
        // works as long as a test names the file after the ad's id. With no current ad the result
        // is an empty string.
        const VastLinearAd *ad = playback->ads().currentAd();
        return ad ? QUrl(ad->mediaUrl).fileName().section(u'.', 0, 0) : QString();
    }

    FakeAdServer ads;
    RecordingOpener opener;
    std::unique_ptr<ExternalBrowser> browser;
};

} // namespace

TEST_F(PlaybackVast, APrerollPodPlaysBothAdsThenTheContentAtItsResumePoint) {
    const QString tag = ads.serveTag(QStringLiteral("pod"),
                                     ads.vast({Ad{QStringLiteral("a1"), ads.server.url("/media/a1.mp4")},
                                               Ad{QStringLiteral("a2"), ads.server.url("/media/a2.mp4")}}));
    PlaybackProvider &p = makeAdPlayback();
    // The progress of 0.3 is set here and pays off only after both ads: it must reach the
    // content's open, not the ads'.
    openAndSettle(p, film(tag, 0.3));
    EXPECT_EQ(ads.server.requestCount(QStringLiteral("/tag/pod")), 1);
    ASSERT_EQ(opened(), QStringList{ads.server.url("/media/a1.mp4")});
    ASSERT_TRUE(p.ads().adIsCurrent());
    EXPECT_EQ(p.session().current->id, u"film");

    // Ticks at 0:05 and 0:31 of the 40-second ad: the second reports the
    // three quartiles, in order.
    engine()->emitDuration(40s);
    // With a duration of 40 s the quartiles lie at 10, 20 and 30 s. The tick at 5 s passes none of
    // them, and the one at 31 s passes all three at once, so the provider has to catch up on each
    // instead of reporting just the latest.
    engine()->emitPlaying(true);
    engine()->emitPosition(5s);
    // eventsFired is the provider's own record and is filled in order, so it can be compared as a
    // list, unlike the hits on the server.
    EXPECT_EQ(adState().eventsFired, (QStringList{"loaded", "start", "creativeView"}));
    engine()->emitPosition(31s);
    EXPECT_EQ(adState().eventsFired,
              (QStringList{"loaded", "start", "creativeView", "firstQuartile", "midpoint", "thirdQuartile"}));
    // Pings arrive in no fixed order: wait for each.
    for (const char *event : {"thirdQuartile", "impression", "firstQuartile", "midpoint"})
        ASSERT_TRUE(waitForHits(QStringLiteral("a1"), QLatin1String(event))) << event;

    // The first ad ends: "complete", and the second plays.
    engine()->emitCompleted(true);
    ASSERT_TRUE(driveUntil([&] { return opened().size() == 2; }));
    EXPECT_EQ(opened().last(), ads.server.url("/media/a2.mp4"));
    ASSERT_TRUE(waitForHits(QStringLiteral("a1"), QStringLiteral("complete")));
    // Takes the completed state back before the second ad plays, so that the next true is a fresh
    // end and belongs to a2. The duration of 40 s is not sent again.
    engine()->emitCompleted(false);
    engine()->emitPosition(1s);
    engine()->emitPosition(40s);
    engine()->emitCompleted(true);

    // Then the content, at the resume point (30 % of 10 minutes).
    ASSERT_TRUE(driveUntil([&] { return opened().size() == 3 && !p.isLoading(); }, [&] {
        engine()->emitDuration(10min);
        engine()->emitPlaying(true);
    }));
    EXPECT_FALSE(p.ads().adIsCurrent());
    EXPECT_EQ(opened().last(), u"http://127.0.0.1:9/film.mp4");
    // 30 % of 600 s is 180 s, handed to the engine as the start of the open itself rather than as
    // a later seek.
    EXPECT_EQ(engine()->openedMedia().last().start, std::optional<std::chrono::milliseconds>(180s));
    ASSERT_TRUE(waitForHits(QStringLiteral("a2"), QStringLiteral("complete")));
    EXPECT_EQ(ads.hits(QStringLiteral("a1"), QStringLiteral("complete")), 1);
    // Both ads ended before they were seen for 2 seconds in a row on the clock.
    EXPECT_TRUE(waitForHits(QStringLiteral("a2"), QStringLiteral("viewUndetermined")));
    quiesce();
    // Checked only after the pause above, so a ping sent twice would have shown up as a count of
    // 2.
    for (const char *event : {"impression", "firstQuartile", "midpoint", "thirdQuartile", "complete"})
        EXPECT_EQ(ads.hits(QStringLiteral("a1"), QLatin1String(event)), 1) << event;
    EXPECT_EQ(ads.hits(QStringLiteral("a2"), QStringLiteral("viewUndetermined")), 1);
    EXPECT_FALSE(p.errorText());
}

// Covers the controls during one 30-second ad that can be skipped from 5 s on. The steps build on
// each other: the ad must still be current after the toggles, the ignored seek and the early skip
// for the real skip to mean anything.
TEST_F(PlaybackVast, PauseAndResumeAreReportedOnceAndTheSkipOffsetHolds) {
    Ad ad{QStringLiteral("s1"), ads.server.url("/media/s1.mp4")};
    ad.duration = QStringLiteral("00:00:30");
    ad.skipOffset = QStringLiteral("00:00:05");
    const QString tag = ads.serveTag(QStringLiteral("skip"), ads.vast({ad}));
    PlaybackProvider &p = makeAdPlayback();
    openAndSettle(p, film(tag));
    ASSERT_TRUE(p.ads().adIsCurrent());
    engine()->emitPlaying(true);
    engine()->emitPosition(1s);

    // Pause, resume, pause again: each reported once.
    for (int i = 0; i < 3; ++i) {
        auto toggling = start(p.controls().togglePlayPause());
        ASSERT_TRUE(driveUntilDone(toggling));
        // The engine confirms each toggle. From playing, i = 0 reports paused, i = 1 playing and i
        // = 2 paused again, so two pauses happen although the final count must be 1.
        engine()->emitPlaying(i % 2 == 1);
    }
    ASSERT_TRUE(waitForHits(QStringLiteral("s1"), QStringLiteral("resume")));
    ASSERT_TRUE(waitForHits(QStringLiteral("s1"), QStringLiteral("pause")));
    // A seek during the ad is ignored.
    auto seeking = start(p.progress().seekTo(20s));
    ASSERT_TRUE(driveUntilDone(seeking));
    // The scripted engine logs its calls as text with milliseconds, so a seek to 20 s let through
    // to it would read "seek 20000".
    EXPECT_FALSE(engine()->calls().contains(u"seek 20000"));

    // Not at 4.9 s; skipping then does nothing. At 5.0 s it can.
    engine()->emitPosition(4900ms);
    EXPECT_FALSE(p.ads().canSkipAd());
    // The call itself has to finish normally; that it had no effect shows in the ad still being
    // current and in the missing _skipReady.
    auto early = start(p.ads().skipAd());
    ASSERT_TRUE(driveUntilDone(early));
    EXPECT_TRUE(p.ads().adIsCurrent());
    EXPECT_FALSE(adState().eventsFired.contains(u"_skipReady"));
    engine()->emitPosition(5000ms);
    EXPECT_TRUE(p.ads().canSkipAd());
    EXPECT_TRUE(adState().eventsFired.contains(u"_skipReady"));
    // 30 s of announced duration less the position of 5 s leaves 25 s.
    EXPECT_EQ(*p.ads().adRemaining(), 25s);

    auto skipping = start(p.ads().skipAd());
    ASSERT_TRUE(driveUntilDone(skipping));
    // The second open is the content: the pod held one ad, so skipping it ends the break.
    ASSERT_TRUE(driveUntil([&] { return opened().size() == 2; }));
    EXPECT_FALSE(p.ads().adIsCurrent());
    ASSERT_TRUE(waitForHits(QStringLiteral("s1"), QStringLiteral("skip")));
    quiesce();
    EXPECT_EQ(ads.hits(QStringLiteral("s1"), QStringLiteral("pause")), 1);
    EXPECT_EQ(ads.hits(QStringLiteral("s1"), QStringLiteral("resume")), 1);
    // A skipped ad must not count as watched to the end as well.
    EXPECT_EQ(ads.hits(QStringLiteral("s1"), QStringLiteral("complete")), 0);
}

TEST_F(PlaybackVast, AnAdWhoseMediaFailsReports405AndTheNextAdPlays) {
    const QString tag = ads.serveTag(QStringLiteral("fail"),
                                     ads.vast({Ad{QStringLiteral("bad"), ads.server.url("/media/bad.mp4")},
                                               Ad{QStringLiteral("good"), ads.server.url("/media/good.mp4")}}));
    // The hook has to be installed before the provider makes its engine. It makes an open fail,
    // which hits "bad", the first in the pod; the open of "good" goes through.
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.failNext(QStringLiteral("open"), QStringLiteral("no such file")); });
    PlaybackProvider &p = makeAdPlayback();
    openAndSettle(p, film(tag));
    ASSERT_TRUE(p.ads().adIsCurrent());
    // By the time open() has ended the provider has already moved past the failed ad, so no
    // further driving is needed. The error ping travels on its own and is waited for below.
    EXPECT_EQ(currentAdId(), u"good");
    ASSERT_TRUE(runUntil([&] { return !ads.errorCodes(QStringLiteral("bad")).isEmpty(); }, 10s));
    EXPECT_EQ(ads.errorCodes(QStringLiteral("bad")), QStringList{"405"});
    EXPECT_TRUE(ads.errorCodes(QStringLiteral("good")).isEmpty());
    // A failed ad is a matter for the ad server alone; the user must see no playback error for it.
    EXPECT_FALSE(p.errorText());
}

TEST_F(PlaybackVast, StoppingDuringThePrerollClosesItAndNeverOpensTheContent) {
    const QString tag =
        ads.serveTag(QStringLiteral("stop"), ads.vast({Ad{QStringLiteral("a1"), ads.server.url("/media/a1.mp4")}}));
    PlaybackProvider &p = makeAdPlayback();
    openAndSettle(p, film(tag));
    engine()->emitPlaying(true);
    engine()->emitPosition(1s);
    // Pins down the starting point: one ad opened and nothing else, so the same comparison after
    // the stop proves that the content was not opened.
    ASSERT_EQ(opened(), QStringList{ads.server.url("/media/a1.mp4")});
    auto stopping = start(p.stop());
    ASSERT_TRUE(driveUntilDone(stopping));
    EXPECT_FALSE(p.ads().adIsCurrent());
    EXPECT_FALSE(p.session().current);
    ASSERT_TRUE(waitForHits(QStringLiteral("a1"), QStringLiteral("closeLinear")));
    ASSERT_TRUE(waitForHits(QStringLiteral("a1"), QStringLiteral("viewUndetermined")));
    quiesce();
    // The engine, kept after the stop, opened nothing more; no other was
    // made for the content.
    EXPECT_EQ(engines.created(), 1);
    // The kept engine must be the very one that played the ad, not merely some engine; together
    // with the count of 1 this rules out a replacement.
    EXPECT_EQ(p.spareEngine(), engines.engines().front());
    EXPECT_EQ(opened(), QStringList{ads.server.url("/media/a1.mp4")});
    // The three view outcomes exclude each other. Stopped before the viewing time was reached, the
    // ad has already reported viewUndetermined, so neither of the others may follow.
    EXPECT_EQ(ads.hits(QStringLiteral("a1"), QStringLiteral("viewable")), 0);
    EXPECT_EQ(ads.hits(QStringLiteral("a1"), QStringLiteral("notViewable")), 0);
}

TEST_F(PlaybackVast, ViewabilityIsReportedOnceEitherWay) {
    const QString tag = ads.serveTag(QStringLiteral("view"),
                                     ads.vast({Ad{QStringLiteral("v1"), ads.server.url("/media/v1.mp4")},
                                               Ad{QStringLiteral("v2"), ads.server.url("/media/v2.mp4")}}));
    PlaybackProvider &p = makeAdPlayback();
    openAndSettle(p, film(tag));
    // Seen for 2 seconds in the full player: viewable.
    engine()->emitPlaying(true);
    engine()->emitPosition(1s);
    // The two position ticks lie 2000 ms apart on the manual clock, which is what counts as
    // viewing time. The tick after the advance gives the provider the occasion to notice it.
    clock.advanceMs(2000);
    engine()->emitPosition(3s);
    engine()->emitCompleted(true);
    ASSERT_TRUE(driveUntil([&] { return currentAdId() == u"v2"; }));
    // Minimised 1 second after the start: collapse and not viewable; the end reports nothing more.
    engine()->emitCompleted(false);
    engine()->emitPosition(1s);
    // 1000 ms is short of the 2 seconds needed, so minimising settles v2 as not viewable before
    // its end is reported.
    clock.advanceMs(1000);
    p.minimize();
    engine()->emitCompleted(true);
    ASSERT_TRUE(driveUntil([&] { return !p.ads().adIsCurrent(); }));
    ASSERT_TRUE(waitForHits(QStringLiteral("v1"), QStringLiteral("viewable")));
    ASSERT_TRUE(waitForHits(QStringLiteral("v2"), QStringLiteral("notViewable")));
    ASSERT_TRUE(waitForHits(QStringLiteral("v2"), QStringLiteral("playerCollapse")));
    quiesce();
    // v1 reached its outcome while playing, so its later end must not add a second one.
    for (const QString &outcome : {QStringLiteral("viewUndetermined"), QStringLiteral("notViewable")})
        EXPECT_EQ(ads.hits(QStringLiteral("v1"), outcome), 0) << outcome.toStdString();
    EXPECT_EQ(ads.hits(QStringLiteral("v2"), QStringLiteral("viewable")), 0);
    EXPECT_EQ(ads.hits(QStringLiteral("v2"), QStringLiteral("viewUndetermined")), 0);
}

// Follows one film of 10 minutes through a break at 50 %, which falls at 5:00, and one at the end.
// The number of opens marks the stages: 1 is the film, 2 the mid-roll, 3 the film again and 4 the
// post-roll.
TEST_F(PlaybackVast, AHalfwayMidrollPlaysOnceAndThePostrollBeforeTheItemCountsAsWatched) {
    const QString tag = ads.serveTag(
        QStringLiteral("vmap"),
        ads.vmap({{QStringLiteral("50%"), {Ad{QStringLiteral("mid"), ads.server.url("/media/mid.mp4")}}},
                  {QStringLiteral("end"), {Ad{QStringLiteral("post"), ads.server.url("/media/post.mp4")}}}}));
    PlaybackProvider &p = makeAdPlayback();
    openAndSettle(p, film(tag));
    // No pre-roll: the content opens; its breaks stay armed.
    ASSERT_EQ(opened(), QStringList{QStringLiteral("http://127.0.0.1:9/film.mp4")});
    EXPECT_FALSE(p.ads().adIsCurrent());
    engine()->emitDuration(10min);
    engine()->emitPlaying(true);
    // One second before the break at 5:00: nothing may start yet. The next tick lands exactly on
    // the offset, which must be enough.
    engine()->emitPosition(4min + 59s);
    EXPECT_FALSE(p.ads().adIsCurrent());
    engine()->emitPosition(5min);
    ASSERT_TRUE(driveUntil([&] { return opened().size() == 2; }));
    EXPECT_EQ(opened().last(), ads.server.url("/media/mid.mp4"));
    EXPECT_TRUE(p.ads().adIsCurrent());

    engine()->emitDuration(40s);
    engine()->emitPosition(40s);
    engine()->emitCompleted(true);
    // The content again, where the break interrupted it.
    ASSERT_TRUE(driveUntil([&] { return opened().size() == 3 && !p.isLoading(); }, [&] {
        // Plays the engine's part for the reopened film: it clears the ad's completed state and
        // gives the film's duration back in place of the ad's 40 s.
        engine()->emitCompleted(false);
        engine()->emitDuration(10min);
        engine()->emitPlaying(true);
    }));
    // The film resumes at the 5:00 where it was interrupted, not at the position of 40 s the ad
    // reached last.
    EXPECT_EQ(engine()->openedMedia().last().start, std::optional<std::chrono::milliseconds>(5min));
    ASSERT_TRUE(waitForHits(QStringLiteral("mid"), QStringLiteral("complete")));

    // Back to 4:00 and forward again: no second mid-roll.
    engine()->emitPosition(5min + 1s);
    // Going back before 5:00 and past it again crosses the offset a second time; a break that has
    // played must stay spent.
    engine()->emitPosition(4min);
    engine()->emitPosition(5min + 30s);
    // Lets queued work run first, since a mid-roll started by mistake would not show in the list
    // of opens at once.
    spin();
    EXPECT_EQ(opened().size(), 3);
    EXPECT_FALSE(p.ads().adIsCurrent());

    // Near the end: the post-roll first, and nothing recorded as watched yet.
    engine()->emitPosition(9min + 59s);
    ASSERT_TRUE(driveUntil([&] { return opened().size() == 4; },
                           [&] {
                               // Ends only the film. Once the post-roll is current the callback
                               // must keep quiet, or it would complete the ad before the test has
                               // looked at it.
                               if (!p.ads().adIsCurrent())
                                   engine()->emitCompleted(true);
                           }));
    EXPECT_EQ(opened().last(), ads.server.url("/media/post.mp4"));
    const auto watched = [&] {
        // Counts records of exactly 1.0 for this film; progress saved along the way has smaller
        // values and does not matter here.
        return std::count_if(progressRecords.begin(), progressRecords.end(),
                             [](const ProgressRecord &r) { return r.itemId == u"film" && r.progress == 1.0; });
    };
    EXPECT_EQ(watched(), 0);
    engine()->emitCompleted(false);
    engine()->emitDuration(40s);
    engine()->emitPosition(40s);
    engine()->emitCompleted(true);
    // The record of the film as watched appears only now, after the post-roll's own end.
    ASSERT_TRUE(driveUntil([&] { return watched() == 1; }));
    EXPECT_FALSE(p.ads().adIsCurrent());
    ASSERT_TRUE(waitForHits(QStringLiteral("post"), QStringLiteral("complete")));

    // Ending the same item again plays no second post-roll.
    engine()->emitCompleted(false);
    // False and then true makes a second end of the same film. The watched count has to stay at 1
    // as well, not just the number of opens.
    engine()->emitCompleted(true);
    spin();
    EXPECT_EQ(opened().size(), 4);
    EXPECT_EQ(watched(), 1);
}

// The source carries the tag, so each item below would inherit it unless its kind or its own
// setting prevents that. The plain film at the end is the counter-check.
TEST_F(PlaybackVast, LiveChannelsDownloadedFilmsAndItemsWithAnEmptyTagFetchNothing) {
    const QString tag =
        ads.serveTag(QStringLiteral("none"), ads.vast({Ad{QStringLiteral("a1"), ads.server.url("/media/a1.mp4")}}));
    IptvSource s = source(QStringLiteral("s1"));
    s.vastUrl = tag;
    lib->sources().setList(makeSharedList<IptvSource>({s}));
    PlaybackSeams seams = recordingSeams();
    // Only the item with this id has a local file; for the others the seam answers that there is
    // none, so they open from their own address.
    seams.offlinePlayPathFor = [](const MediaItem &item) -> std::optional<QString> {
        if (item.id == u"downloaded")
            return QStringLiteral("/tmp/downloaded.mp4");
        return std::nullopt;
    };
    makePlayback(seams);
    MediaItem live = channel(QStringLiteral("News"), QStringLiteral("7"));
    MediaItem downloaded = vod(QStringLiteral("downloaded"));
    MediaItem optedOut = vod(QStringLiteral("opted-out"));
    // Assigning a tag of its own is what sets this film apart from "plain" below, whose tag is
    // left untouched and so falls back to the source's.
    optedOut.vastUrl = QString();
    for (const MediaItem &m : {live, downloaded, optedOut}) {
        auto run = start(playback->open(m, true));
        ASSERT_TRUE(driveUntilDone(run)) << m.id.toStdString();
        EXPECT_FALSE(playback->ads().adIsCurrent()) << m.id.toStdString();
    }
    EXPECT_EQ(ads.server.requestCount(QStringLiteral("/tag/none")), 0);
    // A film of the source without a tag of its own gets the source's.
    auto run = start(playback->open(vod(QStringLiteral("plain")), true));
    ASSERT_TRUE(driveUntilDone(run));
    EXPECT_TRUE(playback->ads().adIsCurrent());
    // One request in total, and for the same address that counted 0 above, so the zero was not due
    // to a tag that could not be reached.
    EXPECT_EQ(ads.server.requestCount(QStringLiteral("/tag/none")), 1);
}

TEST_F(PlaybackVast, TheClickThroughSendsItsPixelAndOpensInTheBrowser) {
    Ad ad{QStringLiteral("c1"), ads.server.url("/media/c1.mp4")};
    // Makes the served ad carry a landing address and a click pixel; the ads of the other tests
    // leave this off.
    ad.clickThrough = true;
    const QString tag = ads.serveTag(QStringLiteral("click"), ads.vast({ad}));
    PlaybackProvider &p = makeAdPlayback();
    openAndSettle(p, film(tag));
    auto clicking = start(p.ads().openAdClickThrough());
    ASSERT_TRUE(driveUntilDone(clicking));
    // Exactly one address, and the landing page rather than the pixel: the pixel goes to the ad
    // server as a ping of its own.
    EXPECT_EQ(opener.urls, QStringList{ads.landing(QStringLiteral("c1"))});
    ASSERT_TRUE(waitForHits(QStringLiteral("c1"), QStringLiteral("click")));
    EXPECT_TRUE(p.ads().adIsCurrent()); // playback goes on
}
