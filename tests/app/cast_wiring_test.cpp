#include "app/kivo_app.h"
#include "providers/playback_provider.h"
#include "providers/library_fixture.h"
#include "services/cast/airplay/airplay_discovery.h"
#include "services/cast/cast_hls_proxy.h"
#include "services/cast/cast_service.h"
#include "services/cast/dlna/dlna_discovery.h"

#include <gtest/gtest.h>

using namespace kivo;

class CastWiringAppTest : public test::LibraryFixture {};

// The program's cast service holds the LAN transports, idle until a cast
// starts them, and its stream proxy fetches with the library's IPTV client.
TEST_F(CastWiringAppTest, TheAppRootsCastServiceHoldsTheTransports) {
    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    auto app = std::make_unique<KivoApp>(o);
    CastService &cast = app->library()->castService();
    EXPECT_TRUE(cast.hasStreamClientSource());
    EXPECT_FALSE(cast.dlnaDiscovery().isRunning());
    EXPECT_FALSE(cast.airPlayDiscovery().isRunning());
    EXPECT_FALSE(cast.hlsProxy().isRunning());
    EXPECT_TRUE(cast.dlnaDiscovery().renderers().isEmpty());
    app->dispose();
    app.reset();
    settle();
}

// The profile's cast service waits on the library's clock; with no target
// and no sender on this host, a cast fails with its reason and leaves nothing
// casting.
TEST_F(CastWiringAppTest, TheCastServiceRunsOnTheLibrarysClock) {
    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    auto app = std::make_unique<KivoApp>(o);
    CastService &cast = app->library()->castService();

    // The wait for a receiver ends when the library's clock has moved 12 s.
    std::optional<std::optional<QString>> answer;
    auto waiting = [&]() -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> w = cast.waitForPlaybackOrError(false);
        answer = co_await w;
    };
    auto task = waiting();
    int steps = 0;
    for (; steps < 70 && !answer; ++steps) {
        QCoreApplication::processEvents();
        clock.advanceMs(200);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_GE(steps, 59);
    EXPECT_EQ(*answer, QStringLiteral("This content cannot be cast to this device"));

    CastMediaRequest request;
    request.url = QStringLiteral("rtsp://203.0.113.9/live");
    request.title = QStringLiteral("Channel");
    EXPECT_FALSE(test::runTask(cast.castMedia(request)));
    EXPECT_EQ(cast.lastError(), QStringLiteral("This stream cannot be cast (need an HTTP URL)"));

    request.url = QStringLiteral("http://203.0.113.9/film.mp4");
    EXPECT_FALSE(test::runTask(cast.castMedia(request)));
    EXPECT_TRUE(cast.lastError().has_value());
    EXPECT_FALSE(cast.isCasting());

    app->dispose();
    app.reset();
    settle();
}

// The program's playback session reads the profile's cast session while one
// is active (here one the Cast sender's native side reports), so the player
// hands over to the cast remote.
TEST_F(CastWiringAppTest, ThePlaybackSessionFollowsTheCastSession) {
    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    auto app = std::make_unique<KivoApp>(o);
    CastService &cast = app->library()->castService();
    PlaybackProvider &playback = *app->playback();
    int changes = 0;
    QObject::connect(&playback, &PlaybackProvider::changed, [&] { ++changes; });
    EXPECT_FALSE(playback.isCasting());

    cast.handleChannelCall(QStringLiteral("onSessionStarted"), QStringLiteral("Living room"));
    cast.handleChannelCall(QStringLiteral("onMediaStatus"),
                           QVariantMap{{QStringLiteral("playing"), true},
                                       {QStringLiteral("positionMs"), 42000},
                                       {QStringLiteral("durationMs"), 600000}});
    settle();
    EXPECT_TRUE(playback.isCasting());
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(playback.playing());
    EXPECT_EQ(playback.position(), std::chrono::milliseconds(42000));
    EXPECT_EQ(playback.duration(), std::chrono::milliseconds(600000));

    cast.handleChannelCall(QStringLiteral("onSessionEnded"), {});
    settle();
    EXPECT_FALSE(playback.isCasting());
    EXPECT_FALSE(playback.playing());

    app->dispose();
    app.reset();
    settle();
}
