/*
 * Tests the cast remote's screen model against a real playback session and the library's cast
 * service, checking what the model shows, what reaches the receiver and where the router ends up.
 * The fixture builds library, session, router and model in that order. Most tests then push
 * receiver messages through a scripted channel and read back the calls it recorded. The last one
 * drives a real UPnP renderer and asks it for its transport state and position over HTTP. Local
 * playback is started before a cast in each test, because the model takes the title, and the
 * duration a receiver does not report, from that session.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/playback_fixture.h"
#include "screens/cast/cast_remote_screen_model.h"
#include "services/cast/cast_service.h"
#include "services/cast/cast_test_support.h"
#include "services/cast/dlna/dlna_discovery.h"
#include "services/network/platform_http_client.h"
#include "support/cast_netns.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The cast remote over a real playback session (scripted engines) and the
// library's real cast service: with a scripted Chromecast channel on the
// manual clock, or with a real UPnP renderer in a network namespace.
class CastRemoteModelTest : public PlaybackFixture {
protected:
    // The remote holds plain pointers to the router, the playback and the library, so it goes
    // first, then the router, and only then what the base fixture tears down.
    void TearDown() override {
        remote.reset();
        router.reset();
        PlaybackFixture::TearDown();
    }

    // A library whose cast service is made from `o`, a session that casts
    // while that service does, and the remote on both.
    void build(CastServiceOptions o) {
        // The options are captured by value, so the factory can run after the caller's copy is
        // gone. The clock passed to the factory is ignored: a test that wants the manual clock has
        // to put it in the options.
        LibraryProviderOptions lo = options();
        lo.castService = [o](Clock &) { return std::make_unique<CastService>(o); };
        lib = &makeLibraryWith(std::move(lo), QStringLiteral("cast-remote"));
        lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
        lib->catalog = makeSharedList<MediaItem>();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        PlaybackSeams seams = recordingSeams();
        // Asked anew at each call, so the session follows a cast that starts or ends after it was
        // made.
        seams.isCasting = [this] { return lib->castService().isCasting(); };
        makePlayback(std::move(seams));
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        // Three pages deep on purpose: one leave from /cast lands on /captions, and a second one
        // by mistake would show as /home.
        router->go(QStringLiteral("/home"));
        router->push(QStringLiteral("/captions"));
        router->push(QStringLiteral("/cast"));
        remote = std::make_unique<CastRemoteScreenModel>();
        remote->setPlaybackObject(playback.get());
        remote->setLibraryObject(lib);
        remote->setRouterObject(router.get());
        remote->setTextsObject(&texts);
    }
    // The service and the fixture share one channel object, so a test can deliver receiver
    // messages and read the recorded calls on it. LAN casting is off, which leaves Chromecast as
    // the only kind of receiver.
    void buildWithChromecast() {
        CastServiceOptions o;
        o.clock = &clock;
        o.chromecast = sender;
        o.multicastLock = std::make_shared<CountingMulticastLock>();
        o.chromecastCapability = [] { return true; };
        o.lanCastCapability = [] { return false; };
        build(o);
    }
    CastService &cast() { return lib->castService(); }

    // Plays the item on the engine, as the session did before the cast.
    void playLocally(const MediaItem &m, std::chrono::milliseconds engineDuration) {
        // Opening needs engine events to finish, so playing and not buffering are emitted again
        // and again until the task is done and the loading flag is clear. The engine may not exist
        // yet in the first rounds, hence the null check.
        auto run = start(playback->open(m, true));
        ASSERT_TRUE(driveUntil([&] { return run->done && !playback->isLoading(); }, [this] {
            if (ScriptedPlaybackEngine *e = engine()) {
                e->emitPlaying(true);
                e->emitBuffering(false);
            }
        }));
        // Passing 0ms emits nothing, which leaves the engine without a duration.
        if (engineDuration > 0ms)
            engine()->emitDuration(engineDuration);
        spin();
    }
    // Drives a task to its end, then spins once more so that work queued by its last step has run
    // before the test checks anything.
    void runToEnd(QCoro::Task<> task) {
        auto r = start(std::move(task));
        ASSERT_TRUE(driveUntilDone(r));
        spin();
    }
    // Delivers one status as the receiver would send it. A durationMs of 0 stands for a receiver
    // that knows no duration.
    void receiverStatus(std::int64_t positionMs, std::int64_t durationMs, bool playing = true) {
        sender->deliver(QStringLiteral("onMediaStatus"),
                         QVariantMap{{QStringLiteral("playing"), playing},
                                     {QStringLiteral("positionMs"), qint64(positionMs)},
                                     {QStringLiteral("durationMs"), qint64(durationMs)}});
    }
    // The targets of the recorded seeks in the order they were sent. A seek without a positionMs
    // entry would read as 0, since an invalid QVariant converts to 0.
    QList<qint64> seeksSent() const {
        QList<qint64> out;
        for (const QVariant &a : sender->argumentsOf(QStringLiteral("seek")))
            out << a.toMap().value(QStringLiteral("positionMs")).toLongLong();
        return out;
    }

    std::shared_ptr<ScriptedCastChannel> sender = std::make_shared<ScriptedCastChannel>();
    // Declared before the remote, which keeps a pointer to it and is therefore destroyed earlier.
    Texts texts;
    std::unique_ptr<KivoRouter> router;
    std::unique_ptr<CastRemoteScreenModel> remote;
};

} // namespace

// Nothing cast: the first frame leaves to the page before, minimised,
// with nothing stopped; a session that ends later leaves the same way.
TEST_F(CastRemoteModelTest, LeavesAfterTheFirstFrameWhenNothingIsCastWithoutStopping) {
    buildWithChromecast();
    playLocally(vod(QStringLiteral("film")), 100min);
    EXPECT_FALSE(remote->castActive());
    EXPECT_EQ(router->location(), u"/cast");
    // The check runs with the frame, not inside start(), so the location is only looked at after
    // the spin.
    remote->start();
    spin();
    EXPECT_TRUE(remote->leaving());
    EXPECT_EQ(router->location(), u"/captions");
    EXPECT_TRUE(playback->isMinimized());
    EXPECT_TRUE(playback->session().current.has_value()) << "the local session goes on";
    EXPECT_FALSE(sender->methods().contains(QStringLiteral("stop")));
    EXPECT_FALSE(engine()->calls().contains(QStringLiteral("stop")));

    // The session ends on the receiver after the remote showed it.
    remote = std::make_unique<CastRemoteScreenModel>();
    // The first leave popped /cast, so it is pushed again for a fresh remote, whose leaving()
    // starts out false.
    router->push(QStringLiteral("/cast"));
    remote->setPlaybackObject(playback.get());
    remote->setLibraryObject(lib);
    remote->setRouterObject(router.get());
    // Comes before start(), so the check after the first frame finds a running cast and stays.
    sender->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Living room"));
    remote->start();
    spin();
    EXPECT_FALSE(remote->leaving());
    // The recorded calls are not cleared in this test, so the count of one also shows that the
    // first remote, with nothing cast, did not ask.
    EXPECT_EQ(sender->methods().count(QStringLiteral("getVolume")), 1) << "the volume is asked once shown";
    sender->deliver(QStringLiteral("onSessionEnded"));
    EXPECT_FALSE(remote->leaving()) << "the check waits for the frame";
    spin();
    EXPECT_TRUE(remote->leaving());
    EXPECT_EQ(router->location(), u"/captions");
    EXPECT_FALSE(sender->methods().contains(QStringLiteral("stop")));
}

// The jumps use the receiver's position and stay inside 0..duration when it
// is known; a drag shows its position at once and seeks on release only.
TEST_F(CastRemoteModelTest, JumpsAreClampedAndADragSeeksOnRelease) {
    buildWithChromecast();
    // Neither the item nor the engine has a duration, so the receiver's status is the only source
    // of one.
    playLocally(vod(QStringLiteral("film"), 0ms), 0ms);
    sender->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Living room"));
    // The direction is multiplied by kJump, which is 10 s. From 5000 a step back gives -5000 and
    // is raised to 0; from 115000 a step forward gives 125000 and is cut to 120000. With duration
    // 0 there is no upper limit, so 5000 becomes 15000.
    struct Case {
        std::int64_t positionMs;
        std::int64_t durationMs;
        int direction;
        std::int64_t wantMs;
    };
    // No duration first: the receiver keeps the last one it reported.
    for (const Case &c : {Case{5000, 0, -1, 0}, Case{5000, 0, 1, 15000}, Case{5000, 120000, -1, 0},
                          Case{9999, 120000, -1, 0}, Case{60000, 120000, -1, 50000}, Case{60000, 120000, 1, 70000},
                          Case{115000, 120000, 1, 120000}, Case{120000, 120000, 1, 120000}}) {
        SCOPED_TRACE(testing::Message() << c.positionMs << " of " << c.durationMs << " by " << c.direction);
        receiverStatus(c.positionMs, c.durationMs);
        if (c.durationMs == 0)
            ASSERT_EQ(remote->duration(), 0ms) << "no duration from the receiver nor the engine";
        // Dropped before each jump, so the list compared below holds this jump's seek alone.
        sender->calls.clear();
        runToEnd(remote->jumpTask(c.direction * CastRemoteScreenModel::kJump));
        EXPECT_EQ(seeksSent(), QList<qint64>{c.wantMs});
        // The service takes the target as its position at once; the test sends no new status in
        // between.
        EXPECT_EQ(cast().position(), std::chrono::milliseconds(c.wantMs));
    }

    receiverStatus(30000, 120000);
    sender->calls.clear();
    // 0.75 of 120000 ms is 90000 ms, shown as 1:30, while the service still holds the 30 s last
    // reported.
    remote->dragSeek(0.75);
    EXPECT_TRUE(remote->seekDragging());
    EXPECT_EQ(remote->positionLabel(), u"1:30");
    EXPECT_DOUBLE_EQ(remote->seekFraction(), 0.75);
    EXPECT_TRUE(seeksSent().isEmpty()) << "no seek while dragging";
    EXPECT_EQ(cast().position(), 30s);
    runToEnd(remote->releaseSeekTask(0.75));
    EXPECT_FALSE(remote->seekDragging());
    EXPECT_EQ(seeksSent(), QList<qint64>{90000});
    // No longer the dragged value: the drag is over and the label now follows the service's
    // position of 90 s.
    EXPECT_EQ(remote->positionLabel(), u"1:30");
    EXPECT_EQ(remote->durationLabel(), u"2:00");
}

// A receiver and an engine without a duration: a disabled slider at 0 and
// zero on both labels; a live item offers no seek at all.
TEST_F(CastRemoteModelTest, NoDurationDisablesTheSliderAndLiveHasNoSeekRow) {
    buildWithChromecast();
    playLocally(vod(QStringLiteral("film"), 0ms), 0ms);
    sender->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Living room"));
    receiverStatus(0, 0);
    EXPECT_FALSE(remote->seekEnabled());
    // With both values 0 the fraction has to be a plain 0, not the result of 0 / 0.
    EXPECT_DOUBLE_EQ(remote->seekFraction(), 0);
    EXPECT_EQ(remote->positionLabel(), u"0:00");
    EXPECT_EQ(remote->durationLabel(), u"0:00");
    EXPECT_FALSE(remote->live());
    // The engine's duration stands in while the receiver reports none.
    engine()->emitDuration(100min);
    spin();
    EXPECT_TRUE(remote->seekEnabled());
    EXPECT_EQ(remote->durationLabel(), u"1:40:00");

    // The cast session is still on; live() and title() follow the item that is now open.
    playLocally(channel(QStringLiteral("News"), QStringLiteral("101")), 0ms);
    EXPECT_TRUE(remote->live());
    EXPECT_EQ(remote->title(), u"News");
}

// Chromecast receivers have a volume: muted shows 0, a drag shows its value
// and only the release sets it; play and pause go to the receiver.
TEST_F(CastRemoteModelTest, TheChromecastVolumeAndPlayPause) {
    buildWithChromecast();
    MediaItem film = vod(QStringLiteral("film"));
    film.title = QStringLiteral("The Film");
    // The outer spaces are there to be trimmed by subtitle().
    film.subtitle = QStringLiteral("  2024 · Drama ");
    playLocally(film, 0ms);
    EXPECT_EQ(remote->title(), u"The Film");
    sender->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Living room"));
    EXPECT_EQ(remote->castingToText(), u"Casting to Living room");
    EXPECT_EQ(remote->subtitle(), u"2024 · Drama");
    EXPECT_TRUE(remote->volumeVisible());
    sender->deliver(QStringLiteral("onVolume"), QVariantMap{{QStringLiteral("level"), 0.4}});
    EXPECT_DOUBLE_EQ(remote->volumeValue(), 0.4);
    sender->deliver(QStringLiteral("onVolume"),
                     QVariantMap{{QStringLiteral("level"), 0.4}, {QStringLiteral("mute"), true}});
    // The level reported is still 0.4; muting changes only what is shown.
    EXPECT_DOUBLE_EQ(remote->volumeValue(), 0);
    sender->calls.clear();
    // Starts from the muted state: the dragged value wins over the 0 shown for mute, and stays
    // after the release although the test delivers no new onVolume.
    remote->dragVolume(0.7);
    EXPECT_DOUBLE_EQ(remote->volumeValue(), 0.7);
    EXPECT_TRUE(sender->argumentsOf(QStringLiteral("setVolume")).isEmpty());
    runToEnd(remote->releaseVolumeTask(0.7));
    ASSERT_EQ(sender->argumentsOf(QStringLiteral("setVolume")).size(), 1);
    EXPECT_DOUBLE_EQ(sender->argumentsOf(QStringLiteral("setVolume"))[0].toMap()[QStringLiteral("level")].toDouble(),
                     0.7);
    EXPECT_DOUBLE_EQ(remote->volumeValue(), 0.7);

    receiverStatus(1000, 60000, true);
    EXPECT_TRUE(remote->playing());
    sender->calls.clear();
    // Both logs are emptied, so a pause found later in either can only come from the toggle.
    engine()->clearCalls();
    runToEnd(playback->controls().togglePlayPause());
    // Compared as a whole list: exactly one call, with no other command beside it.
    EXPECT_EQ(sender->methods(), QStringList{QStringLiteral("pause")});
    EXPECT_FALSE(remote->playing());
    EXPECT_FALSE(engine()->calls().contains(QStringLiteral("pause"))) << "the engine is not the receiver";
}

// Stop pressed twice: one stop, one leave.
TEST_F(CastRemoteModelTest, StopTwiceStopsAndLeavesOnce) {
    buildWithChromecast();
    playLocally(vod(QStringLiteral("film")), 0ms);
    sender->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Living room"));
    sender->calls.clear();
    // Returns before the stop is finished, so the second call comes while the first is still under
    // way.
    remote->stopCasting();
    remote->stopCasting();
    // One more request to leave, and the one whose end can be awaited; the count below still has
    // to be one.
    runToEnd(remote->leaveTask(true));
    spin();
    EXPECT_EQ(sender->methods().count(QStringLiteral("stop")), 1);
    EXPECT_FALSE(cast().isCasting());
    // A second leave would have gone on to /home.
    EXPECT_EQ(router->location(), u"/captions") << "one page left";
    EXPECT_TRUE(playback->isMinimized());
}

// gmediarender in a network namespace: the UPnP receiver gets the
// remote's seeks and pauses, shows no volume, and Stop ends it.
TEST_F(CastRemoteModelTest, DrivesARealRenderer) {
    // Outside the namespace the test hands its own full name to a run inside it and returns that
    // result. The string has to match the suite and test name above.
    if (!insideCastNamespace())
        return runInsideCastNamespace("CastRemoteModelTest.DrivesARealRenderer");
    for (const char *tool : {"gmediarender", "ffmpeg"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    QString error;
    ASSERT_TRUE(setUpCastLan(&error)) << error.toStdString();

    TempDir dir;
    // The path is appended after the split, so a space in it does not break the arguments. At 25
    // frames a second, -g 25 puts a key frame at least every second, which lets a seek land close
    // to its target; +faststart moves the index to the front of the file. The 120 s match the
    // durations given to the item, the engine and the cast request below.
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
                        QStringLiteral("-v error -y -f lavfi -i testsrc=duration=120:size=320x240:rate=25 -f lavfi -i "
                                       "sine=frequency=440:duration=120 -c:v mpeg4 -q:v 8 -g 25 -c:a aac -b:a 64k -movflags +faststart")
                                .split(QLatin1Char(' '))
                            << dir.path() + QStringLiteral("/film.mp4"),
                        &error))
        << error.toStdString();
    FakeHttpServer upstream;
    const QString folder = dir.path();
    // A progressive file: the renderer seeks it by byte ranges.
    upstream.route("*", QStringLiteral("/media/film.mp4"), [folder](const RecordedRequest &req) {
        QFile file(folder + QStringLiteral("/film.mp4"));
        if (!file.open(QIODevice::ReadOnly))
            return FakeResponse::withStatus(404);
        return FakeResponse::bytesWithRange(req, file.readAll(), "video/mp4");
    });

    TestProcess renderer;
    // Standard error is merged in, so the failure messages below show all the renderer printed.
    renderer.process.setProcessChannelMode(QProcess::MergedChannels);
    renderer.process.start(QStringLiteral("gmediarender"),
                           gmediarenderArguments(QStringLiteral("Kivo Test Renderer"),
                                                 QStringLiteral("7d2b4c11-kivo-remote")));
    // Only says that the process runs; whether the renderer answers on the network is settled by
    // the discovery wait below.
    ASSERT_TRUE(renderer.process.waitForStarted(5000));

    CastServiceOptions o;
    o.chromecastCapability = [] { return false; };
    o.lanCastCapability = [] { return true; };
    o.dlnaDiscovery.searchPeriod = 500ms;
    build(o);
    MediaItem film = vod(QStringLiteral("film"), 2min);
    film.title = QStringLiteral("Test pattern");
    film.playUrl = upstream.url(QStringLiteral("/media/film.mp4"));
    playLocally(film, 120s);

    runTask(cast().startDiscovery());
    ASSERT_TRUE(runUntil([&] { return !cast().devices().isEmpty(); }, 40s))
        << "renderer not found: " << renderer.process.readAll().toStdString();
    // Copies are taken because discovery goes on and may change the list. The renderer's details
    // let the test query it directly.
    const CastTarget target = cast().devices().first();
    const DlnaRenderer found = *cast().dlnaDiscovery().renderer(target.id);
    CastMediaRequest request;
    request.url = film.playUrl;
    request.title = film.title;
    request.duration = 120s;
    ASSERT_TRUE(runTask(cast().castMedia(request, target), 60s)) << cast().lastError().value_or(QString()).toStdString();
    // As the cast picker does: the renderer's report marks it playing.
    EXPECT_EQ(runTask(cast().waitForPlaybackOrError(false), 30s), std::nullopt);

    auto http = createPlatformHttpClient();
    QString state;
    // Polls the renderer itself, not the cast service, until it reports the wanted state, pausing
    // 200 ms between tries. The last answer stays in `state` for the failure messages.
    const auto waitFor = [&](const QString &wanted) {
        return runUntil(
            [&] {
                state = runTask(transportState(*http, found));
                if (state != wanted)
                    spinFor(200ms);
                return state == wanted;
            },
            30s);
    };
    // The same polling for the playback position in whole seconds. It reports a timeout itself, so
    // callers may ignore the result; -1 means that nothing was read.
    const auto waitForSecond = [&](const std::function<bool(int)> &ok) {
        int at = -1;
        const bool reached = runUntil(
            [&] {
                at = relTimeSeconds(runTask(relTime(*http, found)));
                if (!ok(at))
                    spinFor(200ms);
                return ok(at);
            },
            30s);
        EXPECT_TRUE(reached) << "at " << at << "\n" << renderer.process.readAll().toStdString();
        return at;
    };
    ASSERT_TRUE(waitFor(QStringLiteral("PLAYING"))) << state.toStdString() << "\n"
                                                    << renderer.process.readAll().toStdString();
    // The renderer says PLAYING before its pipeline runs, and drops a seek
    // that comes before the clock does.
    waitForSecond([](int s) { return s >= 1; });

    remote->start();
    spin();
    EXPECT_FALSE(remote->leaving());
    EXPECT_TRUE(remote->castActive());
    EXPECT_TRUE(remote->playing());
    EXPECT_FALSE(remote->volumeVisible()) << "a DLNA receiver has no volume row";
    EXPECT_EQ(remote->castingToText(), u"Casting to Kivo Test Renderer");
    EXPECT_EQ(remote->title(), u"Test pattern");
    // The renderer reports no duration; the session's stands in.
    EXPECT_EQ(remote->duration(), 120s);
    EXPECT_TRUE(remote->seekEnabled());

    // A drag seeks once, on release.
    remote->dragSeek(0.5);
    EXPECT_EQ(remote->positionLabel(), u"1:00");
    // The renderer has played for a second or more, but the service still holds 0, so a seek sent
    // by the drag would show here.
    EXPECT_EQ(cast().position(), 0ms);
    runTask(remote->releaseSeekTask(0.5), 30s);
    EXPECT_EQ(cast().position(), 60s);
    // Ten seconds of slack below the 60 s target, yet more than playing on from the start would
    // reach within this 30 s wait.
    waitForSecond([](int s) { return s >= 50; });

    // Rewind at 0:05 seeks to 0, not to -5 s.
    runTask(remote->releaseSeekTask(5.0 / 120), 30s);
    EXPECT_EQ(cast().position(), 5s);
    // The renderer settles each seek before it takes the next.
    EXPECT_TRUE(waitFor(QStringLiteral("PLAYING"))) << state.toStdString();
    // The upper bound rules out the old position of 50 s or more, so the match proves that the
    // seek back took effect.
    waitForSecond([](int s) { return s >= 5 && s < 40; });
    // 5 s minus 10 s is -5 s, which is raised to 0.
    runTask(remote->jumpTask(-CastRemoteScreenModel::kJump), 30s);
    EXPECT_EQ(cast().position(), 0ms);
    EXPECT_TRUE(waitFor(QStringLiteral("PLAYING"))) << state.toStdString();
    // Below 5 s the renderer must have gone back, since it had reached at least 5 s before the
    // jump.
    waitForSecond([](int s) { return s >= 0 && s < 5; });

    runTask(playback->controls().togglePlayPause(), 30s);
    EXPECT_FALSE(remote->playing());
    EXPECT_TRUE(waitFor(QStringLiteral("PAUSED_PLAYBACK"))) << state.toStdString();

    remote->stopCasting();
    remote->stopCasting();
    // Stopping and leaving run in the background here, so both ends are awaited together before
    // the renderer is asked.
    EXPECT_TRUE(runUntil([&] { return !cast().isCasting() && router->location() == u"/captions"; }, 30s))
        << router->location().toStdString();
    EXPECT_TRUE(waitFor(QStringLiteral("STOPPED"))) << state.toStdString();
    // Gives a second leave the chance to run; it would move the location on to /home.
    spin();
    EXPECT_EQ(router->location(), u"/captions") << "left once";
    runTask(cast().stopDiscovery());
}
