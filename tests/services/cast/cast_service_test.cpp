/*
 * Drives the cast service against a scripted Chromecast channel and a manual clock, so the waits
 * of the load ladder are measured in exact milliseconds instead of real time. A test sets
 * channel->answer to decide how outgoing calls are answered and uses deliver() to play the native
 * side's messages, then compares the service's state with the calls recorded by the channel.
 * Because the answer is consulted while a cast is running, it has to be in place before castMedia
 * starts. LAN casting is switched off in the fixture, which leaves Chromecast as the protocol
 * under test.
 */
#include "services/cast/cast_channel.h"
#include "services/cast/cast_mime.h"
#include "services/cast/cast_service.h"
#include "support/run_task.h"

#include "cast_test_support.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Builds the argument maps of channel messages; if a key is given twice, the later value replaces
// the earlier one.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries) {
    QVariantMap out;
    for (const auto &[k, v] : entries)
        out.insert(k, v);
    return out;
}

struct ServiceFixture : ::testing::Test {
    // Declared before the service, which keeps a pointer to it, so the clock is still there while
    // the service is being destroyed.
    ManualClock clock;
    std::shared_ptr<ScriptedCastChannel> channel = std::make_shared<ScriptedCastChannel>();
    std::shared_ptr<CountingMulticastLock> lock = std::make_shared<CountingMulticastLock>();
    bool chromecast = true;
    std::unique_ptr<CastService> service;
    int notifications = 0;
    // When each "loadMedia" came, on the manual clock.
    QList<std::int64_t> loadTimes;

    ServiceFixture() {
        CastServiceOptions options;
        options.clock = &clock;
        options.chromecast = channel;
        options.multicastLock = lock;
        // Reads the member on each query instead of copying it, so a test can withdraw the
        // capability from a service that is already running.
        options.chromecastCapability = [this] { return chromecast; };
        options.lanCastCapability = [] { return false; };
        options.proxy.lanAddress = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
        service = std::make_unique<CastService>(std::move(options));
        QObject::connect(service.get(), &CastService::changed, [this] { ++notifications; });
    }
    ~ServiceFixture() override {
        // Same order as in any shutdown here: dispose first, then wait for the proxy a cast may
        // have started.
        service->dispose();
        runTask(service->hlsProxy().stop());
    }
    // The receiver accepts every load; `onLoad` sees the load's number (from 1).
    void acceptLoads(std::function<void(int)> onLoad = {}) {
        // Replaces any earlier script. Methods other than loadMedia get a null answer, and onLoad
        // is captured by value because it is called long after acceptLoads has returned.
        channel->answer = [this, onLoad](const QString &method, const QVariant &) -> QVariant {
            if (method != QLatin1String("loadMedia"))
                return QVariant();
            // Recorded before onLoad runs, so the size of the list is the number of the current
            // load, counting from 1.
            loadTimes.append(clock.monotonicMs());
            if (onLoad)
                onLoad(loadTimes.size());
            return true;
        };
    }
    // A call from the native side, later on the manual clock.
    void deliverAfter(std::int64_t ms, QString method, QVariant argument) {
        // Method and argument are copied into the callback, since it runs after this function has
        // returned.
        clock.callAfter(ms, service.get(), [this, method, argument] { channel->deliver(method, argument); });
    }
    // Counts from 0, unlike the number passed to onLoad. A load that was not made gives an empty
    // map, so its values compare as missing.
    QVariantMap load(int n) const { return channel->argumentsOf(QStringLiteral("loadMedia")).value(n).toMap(); }
    static CastMediaRequest media(const QString &url, bool live = false) {
        CastMediaRequest r;
        r.url = url;
        r.title = QStringLiteral("Film");
        r.live = live;
        return r;
    }
    void startChromecastSession(const QVariant &name = QStringLiteral("Lounge")) {
        // A handled message is answered with a QVariant and a rejected one with a QString, so
        // std::get would throw if the start were refused.
        ASSERT_EQ(std::get<QVariant>(channel->deliver(QStringLiteral("onSessionStarted"), name)), QVariant(true));
    }
};

} // namespace

// Two starts share one search and one multicast lock, and the first stop only lowers the count;
// the second one ends the search and releases the lock. The devices come from the answer to
// startDiscovery itself, without a separate message.
TEST_F(ServiceFixture, DiscoveryIsCountedAndAsksTheChannel) {
    channel->answer = [](const QString &method, const QVariant &) -> QVariant {
        if (method == QLatin1String("startDiscovery"))
            return QVariantList{map({{QStringLiteral("id"), QStringLiteral("c1")}, {QStringLiteral("name"), QStringLiteral("Lounge")}})};
        return QVariant();
    };
    runTask(service->startDiscovery());
    runTask(service->startDiscovery());
    EXPECT_TRUE(service->discovering());
    EXPECT_EQ(lock->acquired, 1);
    EXPECT_EQ(channel->methods(), QStringList{QStringLiteral("startDiscovery")});
    ASSERT_EQ(service->devices().size(), 1);
    EXPECT_EQ(service->devices()[0].name, QStringLiteral("Lounge"));

    runTask(service->stopDiscovery());
    EXPECT_TRUE(service->discovering());
    EXPECT_EQ(lock->released, 0);
    runTask(service->stopDiscovery());
    EXPECT_FALSE(service->discovering());
    EXPECT_EQ(lock->released, 1);
    EXPECT_EQ(channel->methods().last(), QStringLiteral("stopDiscovery"));
    // Below zero it stays at zero and stops again.
    runTask(service->stopDiscovery());
    EXPECT_EQ(lock->released, 2);
    // Shows that the count did not drop below zero: had the extra stop left it at -1, this start
    // would only bring it back to 0 and nothing would be discovering.
    runTask(service->startDiscovery());
    EXPECT_TRUE(service->discovering());

    // Without the capability the channel is not asked.
    runTask(service->stopDiscovery());
    // Withdrawn while no discovery is active, so both the start and the stop that follow run
    // without the capability.
    chromecast = false;
    channel->calls.clear();
    runTask(service->startDiscovery());
    runTask(service->stopDiscovery());
    EXPECT_TRUE(channel->calls.isEmpty());

    service->dispose();
    // After disposal a start is accepted quietly but has no effect.
    runTask(service->startDiscovery());
    EXPECT_FALSE(service->discovering());
}

TEST_F(ServiceFixture, ChannelMessages) {
    // Device lists: entries without a name or id, and non-maps, are dropped.
    const QVariantList devices{
        map({{QStringLiteral("id"), QStringLiteral("b")}, {QStringLiteral("name"), QStringLiteral("Beta")}}),
        map({{QStringLiteral("id"), QStringLiteral("x")}}),
        map({{QStringLiteral("id"), QString()}, {QStringLiteral("name"), QStringLiteral("No id")}}),
        QStringLiteral("not a map"),
        map({{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("alpha")}}),
    };
    EXPECT_EQ(std::get<QVariant>(channel->deliver(QStringLiteral("onCastDevices"), devices)), QVariant(true));
    const QList<CastTarget> listed = service->devices();
    ASSERT_EQ(listed.size(), 2);
    // Sorting ignores case; by character code, "Beta" would come before "alpha". The numeric id 7
    // is kept as the text "7".
    EXPECT_EQ(listed[0].name, QStringLiteral("alpha"));
    EXPECT_EQ(listed[0].id, QStringLiteral("7"));
    EXPECT_EQ(listed[1].name, QStringLiteral("Beta"));
    // An argument that is not a list is still answered true, and it empties the device list rather
    // than leaving the old one in place.
    EXPECT_EQ(std::get<QVariant>(channel->deliver(QStringLiteral("onCastDevices"), QStringLiteral("x"))), QVariant(true));
    EXPECT_TRUE(service->chromecastDevices().isEmpty());

    // Unknown methods are answered false; wrong argument kinds of the text
    // messages are error answers.
    EXPECT_EQ(std::get<QVariant>(channel->deliver(QStringLiteral("onSomethingElse"))), QVariant(false));
    EXPECT_TRUE(std::holds_alternative<QString>(channel->deliver(QStringLiteral("onSessionStarted"), 42)));
    EXPECT_TRUE(std::holds_alternative<QString>(channel->deliver(QStringLiteral("onLoadFailed"), QVariantList{})));
    EXPECT_FALSE(service->isCasting());

    // An unnamed session is "Chromecast".
    startChromecastSession(QVariant());
    EXPECT_TRUE(service->isCasting());
    EXPECT_EQ(service->activeProtocol(), CastProtocol::chromecast);
    // Without a name deviceName() stays empty; the fallback text appears only in the active
    // target.
    EXPECT_FALSE(service->deviceName());
    ASSERT_TRUE(service->activeTarget());
    EXPECT_EQ(service->activeTarget()->name, QStringLiteral("Chromecast"));

    // Status: a zero duration is kept out, positions lose their fraction.
    channel->deliver(QStringLiteral("onMediaStatus"),
                     map({{QStringLiteral("playing"), true}, {QStringLiteral("positionMs"), 1500.7},
                          {QStringLiteral("durationMs"), 90000}, {QStringLiteral("playbackRate"), 1.5}}));
    // Fields missing from a status keep their values: position and rate survive this one, and the
    // duration stays at 90000 because 0 is not accepted. The number 1 for playing counts as false.
    channel->deliver(QStringLiteral("onMediaStatus"), map({{QStringLiteral("durationMs"), 0}, {QStringLiteral("playing"), 1}}));
    EXPECT_EQ(service->position(), 1500ms);
    EXPECT_EQ(service->duration(), 90000ms);
    EXPECT_EQ(service->playbackRate(), 1.5);
    EXPECT_FALSE(service->playing()) << "1 is not the truth value true";
    // Remembered to show that a malformed status is dropped without even a notification.
    const int before = notifications;
    channel->deliver(QStringLiteral("onMediaStatus"), QStringLiteral("not a map"));
    EXPECT_EQ(notifications, before);

    // Volume maps: a missing mute is false, a missing level keeps the volume.
    channel->deliver(QStringLiteral("onVolume"), map({{QStringLiteral("level"), 1.7}, {QStringLiteral("mute"), true}}));
    EXPECT_EQ(service->volume(), 1.0);
    EXPECT_TRUE(service->muted());
    channel->deliver(QStringLiteral("onVolume"), map({{QStringLiteral("level"), QStringLiteral("loud")}}));
    EXPECT_EQ(service->volume(), 1.0);
    EXPECT_FALSE(service->muted());

    // With no text from the receiver, a default message goes through the same translation as a
    // real one.
    channel->deliver(QStringLiteral("onLoadFailed"), QVariant());
    EXPECT_EQ(service->lastError(), friendlyCastReceiverError(QStringLiteral("Cast load failed")));

    channel->deliver(QStringLiteral("onSessionEnded"));
    EXPECT_FALSE(service->isCasting());
    EXPECT_FALSE(service->activeTarget());
    // The end of a session resets the rate to normal but keeps the last position.
    EXPECT_EQ(service->playbackRate(), 1.0);
    EXPECT_EQ(service->position(), 1500ms);
}

TEST_F(ServiceFixture, AFailingListenerNeverEscapesTheChannel) {
    startChromecastSession();
    // Connected after the session has started, so the exception is first thrown by the status
    // message. The message is still answered true and its values are stored despite the failing
    // listener.
    QObject::connect(service.get(), &CastService::changed, [] { throw std::runtime_error("listener broke"); });
    EXPECT_EQ(std::get<QVariant>(channel->deliver(QStringLiteral("onMediaStatus"), map({{QStringLiteral("playing"), true}}))),
              QVariant(true));
    EXPECT_TRUE(service->playing());
    EXPECT_EQ(std::get<QVariant>(channel->deliver(QStringLiteral("onVolume"), map({{QStringLiteral("level"), 0.5}}))),
              QVariant(true));
    EXPECT_EQ(service->volume(), 0.5);
}

TEST_F(ServiceFixture, APauseHoldsOffPlayingReports) {
    startChromecastSession();
    const QVariantMap playing = map({{QStringLiteral("playing"), true}});
    const QVariantMap buffering = map({{QStringLiteral("buffering"), true}});
    const QVariantMap idle = map({{QStringLiteral("playing"), false}});
    runTask(service->pause());
    EXPECT_EQ(channel->methods().last(), QStringLiteral("pause"));
    // For 800 ms after a pause, reports of playing or buffering are ignored, since the receiver
    // may still be sending its old state. At 799 ms they are held back; one more millisecond and
    // the next report counts.
    clock.advanceMs(799);
    channel->deliver(QStringLiteral("onMediaStatus"), playing);
    channel->deliver(QStringLiteral("onMediaStatus"), buffering);
    EXPECT_FALSE(service->playing() || service->buffering());
    channel->deliver(QStringLiteral("onMediaStatus"), idle);
    EXPECT_FALSE(service->playing());
    clock.advanceMs(1);
    channel->deliver(QStringLiteral("onMediaStatus"), playing);
    EXPECT_TRUE(service->playing());

    runTask(service->pause());
    // Playing again ends the hold at once: the clock has not moved since the pause, yet the
    // buffering report is taken.
    runTask(service->play());
    EXPECT_EQ(channel->methods().last(), QStringLiteral("play"));
    channel->deliver(QStringLiteral("onMediaStatus"), buffering);
    EXPECT_TRUE(service->buffering());
}

TEST_F(ServiceFixture, ControlsClampAndNeedASession) {
    // Nothing cast: the controls do nothing, send nothing, notify nothing.
    const int before = notifications;
    runTask(service->play());
    runTask(service->pause());
    runTask(service->seek(5s));
    runTask(service->setPlaybackRate(1.5));
    EXPECT_TRUE(channel->calls.isEmpty());
    EXPECT_EQ(notifications, before);

    startChromecastSession();
    // The rate is kept between 0.5 and 2, so 3 is sent as 2 and 0.1 as 0.5. The service then
    // reports the limited value, not the one asked for.
    struct RateCase {
        double asked;
        double sent;
    } rates[] = {{3, 2.0}, {0.1, 0.5}, {1.25, 1.25}};
    for (const RateCase &c : rates) {
        runTask(service->setPlaybackRate(c.asked));
        EXPECT_EQ(channel->argumentsOf(QStringLiteral("setPlaybackRate")).last().toMap().value(QStringLiteral("rate")).toDouble(),
                  c.sent);
        EXPECT_EQ(service->playbackRate(), c.sent);
    }
    // A level below zero becomes 0, and zero volume also reads as muted.
    runTask(service->setRemoteVolume(-1));
    EXPECT_EQ(service->volume(), 0.0);
    EXPECT_TRUE(service->muted());
    EXPECT_EQ(channel->argumentsOf(QStringLiteral("setVolume")).last().toMap().value(QStringLiteral("level")).toDouble(), 0.0);
    runTask(service->seek(61234ms));
    EXPECT_EQ(channel->argumentsOf(QStringLiteral("seek")).last().toMap().value(QStringLiteral("positionMs")).toLongLong(), 61234);
    channel->answer = [](const QString &method, const QVariant &) -> QVariant {
        if (method == QLatin1String("getVolume"))
            return map({{QStringLiteral("level"), 0.3}, {QStringLiteral("mute"), false}});
        return QVariant();
    };
    // Takes both level and mute from the receiver's answer, which undoes the muting left by the
    // zero volume above.
    runTask(service->refreshVolume());
    EXPECT_EQ(service->volume(), 0.3);
    EXPECT_FALSE(service->muted());

    // Channel failures are ignored.
    channel->answer = [](const QString &, const QVariant &) -> QVariant { throw CastChannelError(QStringLiteral("gone")); };
    EXPECT_NO_THROW(runTask(service->setPlaybackRate(1.0)));

    service->setPreferredTarget(CastTarget{CastProtocol::chromecast, QStringLiteral("c9"), QStringLiteral("Hall")});
    // The channel still throws at this point. The stop is recorded as sent, and the session and
    // preferred target are cleared regardless, while the volume from the last refresh remains.
    runTask(service->stop());
    EXPECT_EQ(channel->methods().last(), QStringLiteral("stop"));
    EXPECT_FALSE(service->isCasting());
    EXPECT_FALSE(service->preferredTarget());
    EXPECT_EQ(service->volume(), 0.3);
}

TEST_F(ServiceFixture, ASlowDirectLoadIsRetriedThroughTheProxy) {
    // The second load starts a second into its wait.
    acceptLoads([this](int n) {
        if (n == 2)
            deliverAfter(1000, QStringLiteral("onMediaStatus"), map({{QStringLiteral("playing"), true}}));
    });
    const QString url = QStringLiteral("http://203.0.113.9/film.mp4");
    std::int64_t took = 0;
    EXPECT_TRUE(runOnClock(service->castMedia(media(url)), clock, &took));
    ASSERT_EQ(loadTimes.size(), 2);
    // Without a status report the direct load is given 6 seconds before the ladder moves on. The
    // upper bound leaves some room for the steps between the two loads.
    EXPECT_GE(loadTimes[1] - loadTimes[0], 6000);
    EXPECT_LT(loadTimes[1] - loadTimes[0], 6600);
    EXPECT_EQ(service->triedLoadModes(), (QList<CastLoadMode>{CastLoadMode::direct, CastLoadMode::proxy}));
    EXPECT_EQ(load(0).value(QStringLiteral("url")).toString(), url);
    EXPECT_TRUE(load(1).value(QStringLiteral("url")).toString().startsWith(
        QStringLiteral("http://127.0.0.1:%1/u/").arg(service->hlsProxy().port())));
    EXPECT_EQ(load(0).value(QStringLiteral("contentType")).toString(), QStringLiteral("video/mp4"));
    // The cast named no device, so the load carries no route.
    EXPECT_FALSE(load(0).contains(QStringLiteral("routeId")));
    EXPECT_TRUE(service->isCasting());
    EXPECT_FALSE(service->lastError());
    EXPECT_FALSE(service->lastFailureKind());
    EXPECT_EQ(runOnClock(service->waitForPlaybackOrError(false), clock), std::nullopt);

    // The proxy rung waits 10 seconds: with no start, the ladder ends there.
    loadTimes.clear();
    acceptLoads();
    runTask(service->stop());
    EXPECT_FALSE(runOnClock(service->castMedia(media(url)), clock, &took));
    ASSERT_EQ(loadTimes.size(), 2);
    // Taking the gap between the loads from the total leaves the time spent on the second one:
    // 16000 in all with a gap of 6000 gives 10000.
    EXPECT_GE(took - (loadTimes[1] - loadTimes[0]), 10000);
    EXPECT_LT(took - (loadTimes[1] - loadTimes[0]), 10800);
}

TEST_F(ServiceFixture, ARefusedFirstRungStopsWithConnect) {
    channel->answer = [this](const QString &method, const QVariant &) -> QVariant {
        if (method == QLatin1String("loadMedia"))
            loadTimes.append(clock.monotonicMs());
        // False means the sender refused the load, which is different from a load that is accepted
        // and stays silent. A refusal ends the ladder after one attempt, although a proxy rung
        // would follow a slow load.
        return false;
    };
    EXPECT_FALSE(runOnClock(service->castMedia(media(QStringLiteral("http://203.0.113.9/film.mp4"))), clock));
    EXPECT_EQ(loadTimes.size(), 1);
    EXPECT_EQ(service->lastFailureKind(), CastFailureKind::connect);
    EXPECT_EQ(service->lastError(), kCastConnectText);
    EXPECT_EQ(runOnClock(service->waitForPlaybackOrError(false), clock), kCastConnectText);
}

TEST_F(ServiceFixture, AnHevcStreamThatNeverStartsIsAVideoCodecFailure) {
    acceptLoads();
    CastMediaRequest request = media(QStringLiteral("http://203.0.113.9/film.mkv"));
    request.codecHint = QStringLiteral("hevc eac3");
    request.transcodeUrl = QStringLiteral("http://203.0.113.9/transcode/film.mp4");
    EXPECT_FALSE(runOnClock(service->castMedia(request), clock));
    // The transcode address adds a third rung after direct and proxy, and it is fetched through
    // the proxy too. When all three stay silent, the hevc in the codec hint makes the failure a
    // video codec one.
    EXPECT_EQ(service->triedLoadModes(),
              (QList<CastLoadMode>{CastLoadMode::direct, CastLoadMode::proxy, CastLoadMode::serverTranscode}));
    EXPECT_EQ(load(2).value(QStringLiteral("url")).toString().contains(QStringLiteral("/u/")), true);
    EXPECT_EQ(service->lastFailureKind(), CastFailureKind::codecVideo);
    EXPECT_EQ(service->lastError(), kCastStandardFailureText);
    EXPECT_FALSE(service->isCasting());
    // The loads were accepted, so the receiver is told to stop once the ladder has given up.
    EXPECT_EQ(channel->methods().last(), QStringLiteral("stop"));
    // The wait answers at once.
    std::int64_t took = -1;
    EXPECT_EQ(runOnClock(service->waitForPlaybackOrError(true), clock, &took), kCastStandardFailureText);
    EXPECT_EQ(took, 0);
}

TEST_F(ServiceFixture, ALoadFailureEndsTheRungsWait) {
    acceptLoads([this](int n) {
        // The reported failure at 400 ms cuts the 6 second wait short, hence the gap below 1200.
        // On the second load buffering alone is enough to count as started, and the success leaves
        // no error behind.
        if (n == 1)
            deliverAfter(400, QStringLiteral("onLoadFailed"), QStringLiteral("MEDIA_SRC_NOT_SUPPORTED"));
        if (n == 2)
            deliverAfter(200, QStringLiteral("onMediaStatus"), map({{QStringLiteral("buffering"), true}}));
    });
    EXPECT_TRUE(runOnClock(service->castMedia(media(QStringLiteral("http://203.0.113.9/film.mp4"))), clock));
    ASSERT_EQ(loadTimes.size(), 2);
    EXPECT_LT(loadTimes[1] - loadTimes[0], 1200);
    EXPECT_FALSE(service->lastError());
}

TEST_F(ServiceFixture, LiveRungsWaitLongerAndHlsAndTsDeferTheSeek) {
    acceptLoads();
    std::int64_t took = 0;
    const std::int64_t start = clock.monotonicMs();
    EXPECT_FALSE(runOnClock(service->castMedia(media(QStringLiteral("http://203.0.113.9/live/channel.ts"), true)), clock, &took));
    // A live MPEG-TS stream has the one proxied rung.
    ASSERT_EQ(loadTimes.size(), 1);
    // Time from the one load to the end of the cast, at least 16 seconds for a live stream. The
    // content type is that of a playlist because the transport stream is wrapped in one.
    EXPECT_GE(start + took - loadTimes[0], 16000);
    EXPECT_LT(start + took - loadTimes[0], 16600);
    EXPECT_EQ(load(0).value(QStringLiteral("contentType")).toString(), QStringLiteral("application/x-mpegURL"));

    struct Case {
        const char *url;
        bool deferSeek;
        // An invalid QVariant means the key is absent from the load, as for a plain MP4, which
        // also needs no deferred seek.
        QVariant segmentFormat;
    } cases[] = {
        // An upstream that cannot be reached: the proxy's peek finds no format.
        {"http://0.0.0.1/a/index.m3u8", true, QStringLiteral("ts")},
        {"http://203.0.113.9/a/channel.ts", true, QStringLiteral("ts")},
        {"http://203.0.113.9/a/film.mp4", false, QVariant()},
    };
    for (const Case &c : cases) {
        // Calls and times are cleared for each case, so that load(0) is the load of this address.
        channel->calls.clear();
        loadTimes.clear();
        acceptLoads([this](int) { deliverAfter(200, QStringLiteral("onMediaStatus"), map({{QStringLiteral("playing"), true}})); });
        runTask(service->stop());
        EXPECT_TRUE(runOnClock(service->castMedia(media(QString::fromLatin1(c.url))), clock)) << c.url;
        EXPECT_EQ(load(0).value(QStringLiteral("deferSeek")).toBool(), c.deferSeek) << c.url;
        EXPECT_EQ(load(0).value(QStringLiteral("hlsSegmentFormat")), c.segmentFormat) << c.url;
    }
}

TEST_F(ServiceFixture, ChromecastWithoutCapabilityOrSender) {
    // The capability is checked before the channel is touched, so the cast fails with its own text
    // and no call is made.
    chromecast = false;
    EXPECT_FALSE(runOnClock(service->castMedia(media(QStringLiteral("http://203.0.113.9/film.mp4"))), clock));
    EXPECT_EQ(service->lastError(), kCastAndroidOnlyText);
    EXPECT_TRUE(channel->calls.isEmpty());

    // A host whose channel has no native side: the null channel.
    ManualClock other;
    // No channel and no multicast lock are set here. The capability is on, so the cast gets as far
    // as the missing sender and fails as a connection problem.
    CastServiceOptions options;
    options.clock = &other;
    options.chromecastCapability = [] { return true; };
    options.lanCastCapability = [] { return false; };
    CastService bare(options);
    EXPECT_FALSE(runOnClock(bare.castMedia(media(QStringLiteral("http://203.0.113.9/film.mp4"))), other));
    EXPECT_EQ(bare.lastError(), kCastNoBridgeText);
    EXPECT_EQ(bare.lastFailureKind(), CastFailureKind::connect);
    // Discovery and stops ignore the missing sender and lock.
    EXPECT_NO_THROW(runTask(bare.startDiscovery()));
    EXPECT_NO_THROW(runTask(bare.stopDiscovery()));
    EXPECT_NO_THROW(runTask(bare.stop()));
    // The fixture disposes only its own service, so this one has to be shut down here.
    bare.dispose();
}

TEST_F(ServiceFixture, ANonHttpAddressTouchesNoTarget) {
    // The preferred target is a DLNA device although LAN casting is off. The error still concerns
    // the address, which shows that the address is checked before any target or capability.
    service->setPreferredTarget(CastTarget{CastProtocol::dlna, QStringLiteral("uuid:x"), QStringLiteral("TV")});
    for (const char *url : {"rtsp://203.0.113.9/live", "file:///tmp/film.mp4", "not a url"}) {
        EXPECT_FALSE(runTask(service->castMedia(media(QString::fromLatin1(url)))));
        EXPECT_EQ(service->lastError(), kCastNotHttpText) << url;
    }
    EXPECT_TRUE(channel->calls.isEmpty());
    EXPECT_FALSE(service->isCasting());
}
