// Media-server stream quality, the slow-load offer, the Plex live keepalive
// and the hand-off to a cast receiver.
#include "playback_fixture.h"

#include "services/cast/cast_proxy_urls.h"
#include "services/cast/cast_service.h"
#include "services/cast/cast_test_support.h"

#include <QUrlQuery>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// One call of the keepalive seam, kept in order of arrival. Tests read the sequence: running,
// paused, then a last one marked as stopped.
struct Ping {
    QString itemId;
    QString path;
    bool paused = false;
    bool stopped = false;
};

// Replaces the media server with seams that write down what they are asked. The chosen step can be
// read in two places, the list of resolved qualities and the file name in the address the engine
// gets.
class PlaybackServerQuality : public PlaybackFixture {
protected:
    // Seams whose media server answers "<base>/<quality>.mkv" and that
    // record the keepalive pings and session closes.
    PlaybackSeams serverSeams() {
        PlaybackSeams s = recordingSeams();
        s.resolveServerStreamUrl = [this](MediaItem item, MediaServerStreamQuality q) -> QCoro::Task<std::optional<QString>> {
            // Noted before the answer is chosen, so live channels are listed too.
            resolved.append(MediaServerStreamQualityX::name(q));
            // A live channel's server answers with its transcode session.
            if (item.kind == MediaKind::live)
                co_return liveStreamUrl;
            co_return QStringLiteral("http://203.0.113.9/Videos/") + item.serverItemId.value_or(QString()) + u'/' +
                MediaServerStreamQualityX::name(q) + QStringLiteral(".mkv");
        };
        s.pingPlexLiveSession = [this](const MediaItem &item, const QString &path, bool paused, bool stopped) {
            pings.push_back({item.id, path, paused, stopped});
        };
        s.closeMediaServerLiveSession = [this](const MediaItem &item) { closes.append(item.id); };
        return s;
    }
    static MediaItem serverFilm(MediaOrigin origin, const QString &quality) {
        MediaItem m = vod(QStringLiteral("srv:f1"));
        m.origin = origin;
        // Without an address of its own, the film can only play through the resolver.
        m.playUrl.clear();
        m.serverItemId = QStringLiteral("f1");
        // The resolution text names the step the item is opened at, and playback takes the current
        // step from it.
        m.resolution = quality;
        m.title = QStringLiteral("Server Film");
        return m;
    }
    // A finished task is not yet a working stream: a failed open also passes here, since it shows
    // as the provider's error text and not as an error of the task.
    void openAndSettle(PlaybackProvider &p, const MediaItem &m) {
        auto run = start(p.open(m, true));
        ASSERT_TRUE(driveUntilDone(run));
        ASSERT_FALSE(run->error);
    }
    // Moves in steps of 500 ms and spins after each, so that work queued by a timer runs close to
    // its time. The amount is rounded up to a full step, so 10700 moves the clock by 11000. Zero
    // or less moves nothing.
    void advance(std::int64_t ms) {
        for (std::int64_t t = 0; t < ms; t += 500) {
            clock.advanceMs(500);
            spin();
        }
    }

    QStringList resolved;
    // Must be set before a live item is opened, as the resolver hands it out as it is.
    QString liveStreamUrl;
    std::vector<Ping> pings;
    QStringList closes;
};

} // namespace

TEST_F(PlaybackServerQuality, ASlowServerFilmRaisesTheLowerQualityOfferAfter12Seconds) {
    PlaybackProvider &p = makePlayback(serverSeams());
    // The engine opens but shows nothing.
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(false); });
    // The open may itself move the test clock, so its share is measured and taken into account in
    // the waits below.
    const std::int64_t openedAt = clock.monotonicMs();
    openAndSettle(p, serverFilm(MediaOrigin::plex, QStringLiteral("original")));
    const std::int64_t openTook = clock.monotonicMs() - openedAt;
    // Keeps the wait of 11000 less this amount above zero.
    ASSERT_LT(openTook, 10000);
    ASSERT_TRUE(p.session().awaitingInitialPlayback);
    EXPECT_TRUE(p.live().canPickMediaServerQuality());
    EXPECT_EQ(p.live().mediaServerStreamQuality(), MediaServerStreamQuality::original);
    EXPECT_EQ(p.live().nextLowerMediaServerQuality(), MediaServerStreamQuality::high);
    // Counted from the start of the open this ends before 11500 ms, even when rounded up to a full
    // step, so the limit of 12 s is not reached.
    advance(11000 - openTook);
    EXPECT_FALSE(p.live().suggestLowerQuality());
    // The two waits add up to at least 12500 ms after the open has finished, because its share
    // cancels out. The limit is therefore passed whether it is counted from the start or the end
    // of the open.
    advance(openTook + 1500);
    EXPECT_TRUE(p.live().suggestLowerQuality());
    p.live().dismissLowerQualitySuggestion();
    EXPECT_FALSE(p.live().suggestLowerQuality());

    // The lowest step has nothing to offer; neither has an IPTV channel.
    openAndSettle(p, serverFilm(MediaOrigin::plex, QStringLiteral("dataSaver")));
    // No step lies below dataSaver, so even 20 s without a picture must not raise the offer.
    EXPECT_FALSE(p.live().nextLowerMediaServerQuality());
    advance(20000);
    EXPECT_FALSE(p.live().suggestLowerQuality());
    MediaItem live = channel(QStringLiteral("News"), QStringLiteral("n1"));
    live.playUrl = QStringLiteral("http://203.0.113.9/live/n1.ts");
    lib->catalog = makeSharedList<MediaItem>({live});
    openAndSettle(p, live);
    advance(20000);
    EXPECT_FALSE(p.live().suggestLowerQuality());
    // A channel from an IPTV source has no server quality to choose, so neither the offer nor the
    // choice appears.
    EXPECT_FALSE(p.live().canPickMediaServerQuality());

    // A film that starts within the 12 s raises nothing.
    engine()->setStartsOnOpen(true);
    openAndSettle(p, serverFilm(MediaOrigin::jellyfin, QStringLiteral("original")));
    // Together with the start on open, this marks the film as showing before the limit, so the
    // long wait that follows changes nothing.
    engine()->emitBuffering(false);
    advance(20000);
    EXPECT_FALSE(p.live().suggestLowerQuality());
}

TEST_F(PlaybackServerQuality, ChoosingAStepSavesItAndReloadsAndAFailedOpenOffersTheNext) {
    PlaybackProvider &p = makePlayback(serverSeams());
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    openAndSettle(p, serverFilm(MediaOrigin::jellyfin, QStringLiteral("original")));
    ASSERT_TRUE(engine());
    const int opensBefore = int(engine()->openedMedia().size());

    // Choosing a step does three things: it saves the setting, writes the step into the current
    // item and opens the item again through the resolver.
    auto choosing = start(p.live().reopenWithMediaServerQuality(MediaServerStreamQuality::medium));
    ASSERT_TRUE(driveUntilDone(choosing));
    ASSERT_FALSE(choosing->error);
    EXPECT_EQ(lib->playbackSettings().mediaServerStreamQuality(), MediaServerStreamQuality::medium);
    EXPECT_EQ(p.session().current->resolution, QStringLiteral("medium"));
    EXPECT_EQ(p.live().mediaServerStreamQuality(), MediaServerStreamQuality::medium);
    // Back at zero, so the reload has left its retune level behind.
    EXPECT_EQ(p.session().retuneDepth, 0);
    ASSERT_GT(engine()->openedMedia().size(), opensBefore);
    EXPECT_EQ(engine()->openedMedia().last().url, QStringLiteral("http://203.0.113.9/Videos/f1/medium.mkv"));
    EXPECT_EQ(resolved.last(), QStringLiteral("medium"));

    // A failed open at high offers medium.
    engines.onCreate([](ScriptedPlaybackEngine &e) {
        // The next open is refused with this message, and the engine does not start by itself.
        e.setStartsOnOpen(false);
        e.failNext(QStringLiteral("open"), QStringLiteral("Failed to open the stream"));
    });
    // The first provider already has its engine, and the new hook acts on engines as they are
    // created. A second provider is needed to get one that fails.
    p.dispose();
    playback.reset();
    PlaybackProvider &q = makePlayback(serverSeams());
    openAndSettle(q, serverFilm(MediaOrigin::plex, QStringLiteral("high")));
    ASSERT_TRUE(q.errorText());
    // Offered because the open failed, with no 12 s to wait for.
    EXPECT_TRUE(q.live().suggestLowerQuality());
    auto lowering = start(q.live().tryLowerMediaServerQuality());
    ASSERT_TRUE(driveUntilDone(lowering));
    // The setting was already medium from the first half. The item was opened at high, so the step
    // below is medium. Had the step been counted from the setting, the result would have been low.
    EXPECT_EQ(lib->playbackSettings().mediaServerStreamQuality(), MediaServerStreamQuality::medium);
    EXPECT_EQ(q.session().current->resolution, QStringLiteral("medium"));
}

// The engine takes the address, then reports that it cannot open it: that
// open failed as well, and the next lower step is offered.
TEST_F(PlaybackServerQuality, AnEngineErrorBeforeTheFirstFramesOffersTheNextStep) {
    PlaybackProvider &p = makePlayback(serverSeams());
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(false); });
    openAndSettle(p, serverFilm(MediaOrigin::jellyfin, QStringLiteral("medium")));
    // The open itself ends without an error and without an offer. The failure comes only with the
    // engine's later report.
    ASSERT_FALSE(p.errorText());
    EXPECT_FALSE(p.live().suggestLowerQuality());
    engine()->emitError(QStringLiteral("Failed to open http://203.0.113.9/Videos/f1/medium.mkv (HTTP error 500)"));
    spin();
    ASSERT_TRUE(p.errorText());
    EXPECT_TRUE(p.live().suggestLowerQuality());
    // The step is counted from the item's medium.
    EXPECT_EQ(p.live().nextLowerMediaServerQuality(), MediaServerStreamQuality::low);

    // Once dismissed, a later error offers nothing until the next open.
    p.live().dismissLowerQualitySuggestion();
    // The same error as before, so the only difference is the dismissal.
    engine()->emitError(QStringLiteral("Failed to open http://203.0.113.9/Videos/f1/medium.mkv (HTTP error 500)"));
    spin();
    EXPECT_FALSE(p.live().suggestLowerQuality());
}

// The keepalive runs on the test clock: one ping at the open, one every 30 s, and a last one
// marked as stopped. The session is then closed once.
TEST_F(PlaybackServerQuality, APlexLiveSessionIsPingedEvery30SecondsAndEndedOnStop) {
    PlaybackProvider &p = makePlayback(serverSeams());
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    IptvSource plex(QStringLiteral("px"), QStringLiteral("Plex"), IptvSourceType::plex, DateTime());
    // The item names px as its source, so that source must be in the list with the Plex type.
    lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1")), plex}));
    MediaItem live = item(QStringLiteral("plex:live:1"), QStringLiteral("px"), MediaKind::live, MediaOrigin::plex);
    live.title = QStringLiteral("Plex Live");
    live.streamId = QStringLiteral("c1");
    live.serverItemId = QStringLiteral("live:1:c1");
    live.playUrl.clear();
    // The session path travels as the percent-encoded path parameter of the address. The ping must
    // carry it decoded, as /livetv/sessions/abc-123, so it is read from the query and not from the
    // address as a whole.
    liveStreamUrl = QStringLiteral("http://203.0.113.9/video/:/transcode/universal/start.m3u8?path=") +
                    QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("/livetv/sessions/abc-123")));
    lib->catalog = makeSharedList<MediaItem>({live});
    openAndSettle(p, live);
    ASSERT_EQ(pings.size(), 1u) << p.errorText().value_or(QString()).toStdString() << " "
                                << p.currentPlayUrl().value_or(QString()).toStdString();
    EXPECT_EQ(pings[0].path, QStringLiteral("/livetv/sessions/abc-123"));
    EXPECT_FALSE(pings[0].paused);
    EXPECT_FALSE(pings[0].stopped);

    // 29 s are short of the interval. The next 1.5 s bring the total to 30.5 s and cause the
    // second ping.
    advance(29000);
    EXPECT_EQ(pings.size(), 1u);
    advance(1500);
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_FALSE(pings[1].paused);
    // Paused: the next ping says so.
    auto pausing = start(p.controls().togglePlayPause());
    ASSERT_TRUE(driveUntilDone(pausing));
    // The engine has to report the pause itself, as the scripted one is told here what to say.
    engine()->emitPlaying(false);
    spin();
    advance(30000);
    ASSERT_EQ(pings.size(), 3u);
    EXPECT_TRUE(pings[2].paused);

    auto stopping = start(p.stop());
    ASSERT_TRUE(driveUntilDone(stopping));
    ASSERT_EQ(pings.size(), 4u);
    EXPECT_TRUE(pings[3].stopped);
    EXPECT_EQ(pings[3].itemId, live.id);
    // One close, for this item only.
    EXPECT_EQ(closes, QStringList{live.id});
    // Two more intervals pass without a ping, so the stop has ended the timer.
    advance(60000);
    EXPECT_EQ(pings.size(), 4u);
}

namespace {

// Puts a real cast service on a scripted channel, so that tests can play the part of the receiver.
// Inside this fixture `channel` is that cast channel, which hides the helper of the same name that
// makes live items elsewhere.
class PlaybackCast : public PlaybackServerQuality {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        LibraryProviderOptions o = options();
        // The library calls this with its clock, and the service keeps time by it, so waits for
        // the receiver move with the test clock.
        o.castService = [this](Clock &c) {
            CastServiceOptions cast;
            cast.clock = &c;
            cast.chromecast = channel;
            cast.multicastLock = std::make_shared<CountingMulticastLock>();
            // Chromecast is available and LAN casting is not, which leaves one road to the
            // receiver.
            cast.chromecastCapability = [] { return true; };
            cast.lanCastCapability = [] { return false; };
            // The proxy gives out loopback addresses, so the test does not depend on the machine's
            // network.
            cast.proxy.lanAddress = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
            return std::make_unique<CastService>(std::move(cast));
        };
        // From here on `lib` is another library, so the source list and the catalogue have to be
        // set after this line.
        lib = &makeLibraryWith(std::move(o));
        lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
        lib->catalog = makeSharedList<MediaItem>();
    }
    void TearDown() override {
        // Playback goes first because its seams ask the cast service of this library. The service
        // and its proxy follow, and the base comes last. A test may have made no provider, hence
        // the check.
        if (playback)
            playback->dispose();
        lib->castService().dispose();
        runTask(lib->castService().hlsProxy().stop());
        PlaybackServerQuality::TearDown();
    }
    PlaybackSeams castSeams() {
        PlaybackSeams s = serverSeams();
        // Asked anew at each call, so playback sees a cast begin or end as it happens.
        s.isCasting = [this] { return lib->castService().isCasting(); };
        return s;
    }
    // The receiver takes every load; loads up to `refuse` fail, the next plays.
    void receiver(int refuse = 0) {
        // Only loadMedia gets an answer and is counted. Other methods return an empty value and
        // can still be checked through the channel's records.
        channel->answer = [this, refuse](const QString &method, const QVariant &) -> QVariant {
            if (method != QLatin1String("loadMedia"))
                return QVariant();
            const int n = ++loads;
            CastService *service = &lib->castService();
            // With a refusal count of 2, loads 1 and 2 fail and load 3 plays. The outcome arrives
            // 200 ms later as an event, after the call itself has returned.
            if (n <= refuse)
                clock.callAfter(200, service, [this] { channel->deliver(QStringLiteral("onLoadFailed"), QStringLiteral("MEDIA_SRC_NOT_SUPPORTED")); });
            else
                clock.callAfter(200, service, [this] {
                    // 61000 ms differs from the 60000 ms a test sends, so the receiver's position
                    // can be told from the engine's.
                    channel->deliver(QStringLiteral("onMediaStatus"),
                                     QVariantMap{{QStringLiteral("playing"), true}, {QStringLiteral("positionMs"), 61000}});
                });
            // True says only that the load was accepted. Whether it plays is told by the later
            // event.
            return true;
        };
    }
    // Counts from 0 while `loads` counts from 1, so load(0) belongs to the first attempt. An
    // attempt that was not made gives an empty map, because value() returns a default outside the
    // list.
    QVariantMap load(int n) const { return channel->argumentsOf(QStringLiteral("loadMedia")).value(n).toMap(); }

    std::shared_ptr<ScriptedCastChannel> channel = std::make_shared<ScriptedCastChannel>();
    int loads = 0;
};

} // namespace

TEST_F(PlaybackCast, CastCurrentSendsTheItemAndTheSessionThenFollowsTheReceiver) {
    PlaybackProvider &p = makePlayback(castSeams());
    // Nothing plays: nothing is cast.
    auto idle = start(p.casting().castCurrent());
    ASSERT_TRUE(driveUntilDone(idle));
    EXPECT_TRUE(channel->argumentsOf(QStringLiteral("loadMedia")).isEmpty());

    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    MediaItem film = vod(QStringLiteral("f9"));
    film.title = QStringLiteral("Cast Film");
    film.playUrl = QStringLiteral("http://203.0.113.9/films/f9.mp4");
    openAndSettle(p, film);
    // The playhead to be handed over. The load must start at 60000 ms, so the film goes on where
    // the engine was.
    engine()->emitPosition(60000ms);
    spin();
    receiver();
    auto casting = start(p.casting().castCurrent());
    ASSERT_TRUE(driveUntilDone(casting));
    ASSERT_FALSE(casting->error);
    ASSERT_EQ(loads, 1);
    EXPECT_EQ(load(0).value(QStringLiteral("url")).toString(), film.playUrl);
    EXPECT_EQ(load(0).value(QStringLiteral("title")).toString(), film.title);
    EXPECT_EQ(load(0).value(QStringLiteral("positionMs")).toLongLong(), 60000);
    EXPECT_TRUE(resolved.isEmpty()); // the transcode fallback is off
    ASSERT_TRUE(p.isCasting());
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("pause")));
    // The engine is paused by now, so both the playing state and the position of 61 s come from
    // the receiver.
    EXPECT_TRUE(p.playing());
    EXPECT_EQ(p.position(), 61000ms);

    // Pause and seeks go to the receiver, not to the engine.
    engine()->clearCalls();
    auto pausing = start(p.controls().togglePlayPause());
    ASSERT_TRUE(driveUntilDone(pausing));
    auto seeking = start(p.progress().seekTo(90000ms));
    ASSERT_TRUE(driveUntilDone(seeking));
    EXPECT_TRUE(channel->methods().contains(QStringLiteral("pause")));
    EXPECT_TRUE(channel->methods().contains(QStringLiteral("seek")));
    // Other engine calls may happen, but none that seeks or starts playing.
    for (const QString &call : engine()->calls())
        EXPECT_FALSE(call.startsWith(u"seek") || call == u"play") << call.toStdString();

    // The next item opened while casting goes to the receiver as well.
    MediaItem next = vod(QStringLiteral("f10"));
    next.title = QStringLiteral("Next Film");
    next.playUrl = QStringLiteral("http://203.0.113.9/films/f10.mp4");
    openAndSettle(p, next);
    // The load may reach the receiver after the open has settled, so it is waited for.
    ASSERT_TRUE(driveUntil([&] { return loads >= 2; }));
    EXPECT_EQ(load(1).value(QStringLiteral("url")).toString(), next.playUrl);
    EXPECT_FALSE(p.isExpanded());
}

TEST_F(PlaybackCast, AJellyfinItemCarriesTheHighTranscodeWhenTheFallbackIsOn) {
    // Needed for the third attempt: with the fallback off, as in the test above, the resolver is
    // not asked when a cast begins.
    lib->playbackSettings().setCastServerTranscodeFallback(true);
    PlaybackProvider &p = makePlayback(castSeams());
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    openAndSettle(p, serverFilm(MediaOrigin::jellyfin, QStringLiteral("original")));
    // The open has already asked for the original step. Clearing leaves only what the cast itself
    // asks for.
    resolved.clear();
    // The receiver refuses the original directly and through the proxy.
    receiver(2);
    auto casting = start(p.casting().castCurrent());
    ASSERT_TRUE(driveUntilDone(casting));
    // The high step is asked for once, although three loads are sent.
    EXPECT_EQ(resolved, QStringList{QStringLiteral("high")});
    ASSERT_EQ(loads, 3);
    EXPECT_EQ(load(0).value(QStringLiteral("url")).toString(), QStringLiteral("http://203.0.113.9/Videos/f1/original.mkv"));
    // The third attempt is the high transcode through the proxy, named by an id.
    const QString proxied = load(2).value(QStringLiteral("url")).toString();
    // The path has the form /u/id/v.mkv. The slash at its start makes the first part empty, so the
    // split gives four parts and the id is at index 2.
    const QStringList parts = QUrl(proxied).path().split(u'/');
    ASSERT_GE(parts.size(), 4);
    EXPECT_EQ(parts.value(1), QStringLiteral("u"));
    EXPECT_TRUE(looksLikeProxiedId(parts.value(2))) << proxied.toStdString();
    EXPECT_EQ(parts.value(3), QStringLiteral("v.mkv"));
    // The receiver gets the id alone and must not see the media server's address.
    EXPECT_FALSE(proxied.contains(QStringLiteral("203.0.113.9")));
}

namespace {

// An empty end marks a segment whose end is not known, which changes how it may be skipped.
MediaSegment segment(MediaSegmentType type, std::chrono::milliseconds start,
                     std::optional<std::chrono::milliseconds> end) {
    MediaSegment s;
    s.type = type;
    s.start = start;
    s.end = end;
    s.source = QStringLiteral("catalog");
    return s;
}

class PlaybackCastSegments : public PlaybackCast {
protected:
    // Casts a film carrying `segments`; the receiver then plays at 61 s.
    PlaybackProvider &castFilm(QList<MediaSegment> segments) {
        // The film is opened on the engine first, since castCurrent has nothing to send without a
        // playing item.
        PlaybackProvider &p = makePlayback(castSeams());
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        MediaItem film = vod(QStringLiteral("f9"));
        film.playUrl = QStringLiteral("http://203.0.113.9/films/f9.mp4");
        film.segments = std::move(segments);
        openAndSettle(p, film);
        receiver();
        auto casting = start(p.casting().castCurrent());
        EXPECT_TRUE(driveUntilDone(casting));
        // Waits for the first status of the receiver, so that a test starts from a known position
        // of 61 s and its own reports come after it.
        EXPECT_TRUE(driveUntil([&] { return p.isCasting() && p.position() == 61000ms; }));
        return p;
    }
    // Reports a position as the receiver would and lets playback react before the test goes on.
    void receiverAt(std::int64_t positionMs) {
        channel->deliver(QStringLiteral("onMediaStatus"),
                         QVariantMap{{QStringLiteral("playing"), true}, {QStringLiteral("positionMs"), qint64(positionMs)}});
        spin();
    }
    // Lists all seeks sent since the test began, in order. Tests compare the whole list, so an
    // unwanted extra seek fails them as well.
    QList<qint64> seeks() const {
        QList<qint64> out;
        for (const QVariant &arg : channel->argumentsOf(QStringLiteral("seek")))
            out.append(arg.toMap().value(QStringLiteral("positionMs")).toLongLong());
        return out;
    }
};

} // namespace

TEST_F(PlaybackCastSegments, EnteringTheCreditsOnTheReceiverSeeksOnceToTheirEnd) {
    // Set before the cast begins. Only the credits switch is changed, and the other skip settings
    // keep their values.
    lib->playbackSettings().setSkipSegments(
        lib->playbackSettings().skipSegments().copyWith({.autoSkipCredits = true}));
    // The intro runs to 30 s and the credits from 100 s to 120 s. The receiver starts at 61 s,
    // between the two, so no segment is active at first.
    PlaybackProvider &p = castFilm({segment(MediaSegmentType::intro, 0ms, 30000ms),
                                    segment(MediaSegmentType::credits, 100000ms, 120000ms)});
    // The cast loaded the item's segments.
    ASSERT_TRUE(p.casting().castSegments());
    EXPECT_EQ(p.casting().castSegments()->key, QStringLiteral("catalog:f9"));
    EXPECT_EQ(p.casting().castSegments()->segments.size(), 2);
    EXPECT_FALSE(p.casting().activeSkipSegment());

    // 105 s lies inside the credits, so one seek to their end at 120000 ms is sent without a
    // request.
    receiverAt(105000);
    EXPECT_EQ(seeks(), QList<qint64>{120000});
    // Both positions lie past the end of the credits, so the list must stay at one seek.
    receiverAt(121000);
    receiverAt(125000);
    EXPECT_EQ(seeks(), QList<qint64>{120000});
    EXPECT_FALSE(p.casting().activeSkipSegment());

    // The intro is not skipped by itself, but on request to its end.
    receiverAt(5000);
    // 5 s lies inside the intro, which is offered but causes no seek, as only the credits are set
    // to skip by themselves.
    ASSERT_TRUE(p.casting().activeSkipSegment());
    EXPECT_EQ(p.casting().activeSkipSegment()->type, MediaSegmentType::intro);
    EXPECT_EQ(seeks().size(), 1);
    auto skipping = start(p.casting().skipActiveSegment());
    ASSERT_TRUE(driveUntilDone(skipping));
    // The request leads to the intro's end at 30000 ms, which is added after the earlier seek.
    EXPECT_EQ(seeks(), (QList<qint64>{120000, 30000}));
}

TEST_F(PlaybackCastSegments, CreditsWithoutAnEndAreSkippedOnlyOnRequestToOneSecondPastTheirStart) {
    lib->playbackSettings().setSkipSegments(
        lib->playbackSettings().skipSegments().copyWith({.autoSkipCredits = true}));
    PlaybackProvider &p = castFilm({segment(MediaSegmentType::credits, 100000ms, std::nullopt)});
    // Without an end the credits still count as active 5 s after their start, but the automatic
    // skip has no target and sends nothing.
    receiverAt(105000);
    ASSERT_TRUE(p.casting().activeSkipSegment());
    EXPECT_EQ(p.casting().activeSkipSegment()->type, MediaSegmentType::credits);
    EXPECT_TRUE(seeks().isEmpty());
    auto skipping = start(p.casting().skipActiveSegment());
    ASSERT_TRUE(driveUntilDone(skipping));
    // The target is counted from the start of the segment and not from the playhead: 100000 + 1000
    // = 101000 ms.
    EXPECT_EQ(seeks(), QList<qint64>{101000});
}

TEST_F(PlaybackCastSegments, WithAutoSkipOffTheCreditsAreOfferedButNotSkipped) {
    PlaybackProvider &p = castFilm({segment(MediaSegmentType::credits, 100000ms, 120000ms)});
    // The same position as in the first credits test, but with the skip setting left alone: the
    // segment is offered and no seek follows.
    receiverAt(105000);
    EXPECT_TRUE(p.casting().activeSkipSegment());
    EXPECT_TRUE(seeks().isEmpty());
}
