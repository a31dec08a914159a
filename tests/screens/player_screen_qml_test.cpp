#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/playback_fixture.h"
#include "screens/player/player_screen_model.h"
#include "services/playback/video/mpv_video_item.h"
#include "widgets/playback_video_surface.h"
#include "widgets/widget_gallery_fixture.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// The router's root navigator in a window under the offscreen platform, on
// "/player" with an item; any QML warning fails the test.
class PlayerScreenQmlTest : public WidgetGalleryTestOn<PlaybackFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        makePlayback();
        router = std::make_unique<KivoRouter>(RouterOptions{});
    }
    void TearDown() override {
        window.reset();
        settle();
        WidgetGalleryTestOn<PlaybackFixture>::TearDown();
        router.reset();
    }
    QVariantMap roots() {
        return {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                {QStringLiteral("playback"), QVariant::fromValue<QObject *>(playback.get())},
                {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                {QStringLiteral("messenger"), QVariant::fromValue<QObject *>(&messenger)},
                {QStringLiteral("shell"), QVariant::fromValue<QObject *>(&model)}};
    }

    // The router's root navigator filling the window.
    QQuickWindow *openRoutes() {
        return open(R"(
    RouteStack {
        anchors.fill: parent
        router: root.router
        shell: root.shell
        texts: root.texts
        scope: -1
    })",
                    roots());
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
};

} // namespace

TEST_F(PlayerScreenQmlTest, TheRouteShowsThePlayerWithTheSessionsPictureInFullView) {
    const MediaItem film = vod(QStringLiteral("film"));
    router->go(QStringLiteral("/player"), film);
    ASSERT_TRUE(openRoutes());
    QQuickItem *page = item(QStringLiteral("playerScreen"));
    ASSERT_TRUE(page);
    QQuickItem *surface = item(QStringLiteral("playerVideoSurface"));
    ASSERT_TRUE(surface);
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(surface->size(), QSizeF(1280, 720));
    EXPECT_TRUE(playback->session().surfaceClaimed);
    QQuickItem *controls = item(QStringLiteral("playerControlLayer"));
    ASSERT_TRUE(controls);
    EXPECT_TRUE(controls->property("controls").value<QObject *>());

    auto *screenModel = qobject_cast<PlayerScreenModel *>(page->property("model").value<QObject *>());
    ASSERT_TRUE(screenModel);
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return !screenModel->openPending() && !playback->isLoading();
    }, [this] {
        if (ScriptedPlaybackEngine *e = engines.last()) {
            e->emitPlaying(true);
            e->emitBuffering(false);
        }
    }));
    ASSERT_TRUE(playback->session().current);
    EXPECT_EQ(playback->session().current->id, film.id);
    EXPECT_TRUE(playback->isExpanded());
    settle();
    EXPECT_FALSE(item(QStringLiteral("playerLoadingBadge"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("playerErrorOverlay"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("playerStatsLayer"))->isVisible());

    // The session's one video view is placed inside the player's surface.
    MpvVideoItem *view = PlaybackVideoView::of(*playback).item();
    ASSERT_TRUE(view);
    bool inside = false;
    for (QQuickItem *i = view->parentItem(); i && !inside; i = i->parentItem())
        inside = i == surface;
    EXPECT_TRUE(inside);
    EXPECT_TRUE(view->isVisible());
    EXPECT_GT(view->width(), 0);
}

TEST_F(PlayerScreenQmlTest, EscapeWithAnErrorOnScreenStopsTheSessionAndLeaves) {
    engines.onCreate([](ScriptedPlaybackEngine &e) {
        e.failNext(QStringLiteral("open"), QStringLiteral("no route to the stream"));
    });
    router->go(QStringLiteral("/captions"));
    router->push(QStringLiteral("/player"), vod(QStringLiteral("film")));
    ASSERT_TRUE(openRoutes());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return playback->errorText().has_value();
    }));
    QQuickItem *failure = item(QStringLiteral("playerErrorOverlay"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisible());
    QQuickItem *badge = item(QStringLiteral("playerLoadingBadge"));
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return router->location() == QStringLiteral("/captions");
    }));
    EXPECT_FALSE(playback->session().current);
}
