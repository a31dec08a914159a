/*
 * Shows the player screen and its TV panels as real QML in a window, with a scripted engine behind
 * the session. A typical test puts a route on the router, opens a RouteStack over it and feeds
 * engine events until the session settles. It then sends keys or clicks to the window and reads
 * the outcome from the state objects, QML items found by objectName, the router's location or the
 * engine's recorded calls. Key and hide timings follow the fixture's clock, which tests advance by
 * hand, while qWaitFor covers what needs the real event loop.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_fixture.h"
#include "screens/player/gesture_player_controls_state.h"
#include "screens/player/player_screen_model.h"
#include "screens/player/tv_player_controls_state.h"
#include "screens/player/tv_episode_picker_state.h"
#include "screens/player/tv_library_search_overlay_state.h"
#include "screens/player/tv_related_overlay_state.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "screens/tv/tv_epg_overlay_state.h"
#include "screens/tv/tv_live_overlay_model.h"
#include "services/playback/video/mpv_video_item.h"
#include "services/segments/segment_resolver.h"
#include "support/fake_http_server.h"
#include "support/fake_pip.h"
#include "widgets/app_modal.h"
#include "widgets/playback_video_surface.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QKeyEvent>
#include <QSignalSpy>

using namespace kivo;
using namespace kivo::test;

namespace {

// The router's root navigator in a window under the offscreen platform, on
// "/player" with an item; any QML warning fails the test.
class PlayerScreenQmlTest : public WidgetGalleryTestOn<PlaybackFixture> {
protected:
    // The base fixture comes up first because texts, engines and makePlayback are used right after
    // it. The language is fixed to English since many tests compare label texts word for word.
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        // Set before makePlayback, so the hook is in place for whichever engine the session
        // creates first.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        makePlayback();
        router = std::make_unique<KivoRouter>(RouterOptions{});
    }
    // The window goes first, because its QML holds plain pointers to the router, the playback and
    // the texts. The router goes last, after the base fixture has taken down its own objects, so
    // nothing there is left pointing to a router that is gone.
    void TearDown() override {
        window.reset();
        settle();
        WidgetGalleryTestOn<PlaybackFixture>::TearDown();
        router.reset();
    }
    // The keys of this map become properties of the QML root, which is how a snippet can write
    // root.router or root.texts. The values are bare QObject pointers, so the map owns nothing and
    // the objects must outlive the window.
    QVariantMap roots() {
        return {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                {QStringLiteral("playback"), QVariant::fromValue<QObject *>(playback.get())},
                {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                {QStringLiteral("messenger"), QVariant::fromValue<QObject *>(&messenger)},
                {QStringLiteral("shell"), QVariant::fromValue<QObject *>(&model)}};
    }

    // The router's root navigator filling the window.
    QQuickWindow *openRoutes() {
        // The snippet binds to the properties that roots() supplies. Callers wrap the result in
        // ASSERT_TRUE, so a window that fails to load ends the test before an item is looked up in
        // it.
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

    // The engine plays 100 minutes from `position` until the session has
    // its item and no longer loads.
    bool playUntilSettled(std::chrono::milliseconds position = {}) {
        // driveUntil gets two functions: the condition to reach and the engine events to send
        // meanwhile. The events are sent repeatedly because there may be no engine yet when the
        // wait begins; engines.last() is then null and that round sends nothing.
        return driveUntil(
            [&] {
                settle();
                return playback->session().current && !playback->isLoading();
            },
            [this, position] {
                if (ScriptedPlaybackEngine *e = engines.last()) {
                    // 100 minutes are 6,000,000 ms, the length that the percentage seek further
                    // down is worked out from.
                    e->emitDuration(std::chrono::minutes(100));
                    // With the default of zero no position is reported at all, so tests that don't
                    // care about the playhead leave it as the session has it.
                    if (position > std::chrono::milliseconds(0))
                        e->emitPosition(position);
                    e->emitPlaying(true);
                    e->emitBuffering(false);
                }
            });
    }

    Texts texts;
    // Held by pointer so that SetUp can create it once the playback exists and TearDown can
    // destroy it after the base fixture's teardown.
    std::unique_ptr<KivoRouter> router;
};

} // namespace

// The film travels as the argument of the route, and go() runs before the window opens, so the
// navigator starts on the player. The checks move from the layout, to the session, to the place of
// the video view in the item tree.
TEST_F(PlayerScreenQmlTest, TheRouteShowsThePlayerWithTheSessionsPictureInFullView) {
    const MediaItem film = vod(QStringLiteral("film"));
    router->go(QStringLiteral("/player"), film);
    ASSERT_TRUE(openRoutes());
    QQuickItem *page = item(QStringLiteral("playerScreen"));
    ASSERT_TRUE(page);
    QQuickItem *surface = item(QStringLiteral("playerVideoSurface"));
    ASSERT_TRUE(surface);
    EXPECT_TRUE(surface->isVisible());
    // Beside the browse panel (0.3 of the width), and the whole window once
    // the panel is collapsed.
    EXPECT_EQ(surface->size(), QSizeF(1280 - 384, 720));
    // 1280 x 0.3 = 384, which leaves 896 for the picture beside the panel. Collapsing must hand
    // those 384 back, and opening the panel again must return to 896, so the size has to follow
    // the setting both ways and not just at the first layout.
    playback->controls().setBrowsePanelCollapsed(true);
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return surface->size() == QSizeF(1280, 720);
    }));
    playback->controls().setBrowsePanelCollapsed(false);
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return surface->size() == QSizeF(1280 - 384, 720);
    }));
    EXPECT_TRUE(playback->session().surfaceClaimed);
    QQuickItem *controls = item(QStringLiteral("playerControlLayer"));
    ASSERT_TRUE(controls);
    // An existing layer isn't enough: it must also have received its state object, or it would
    // have nothing to act on.
    EXPECT_TRUE(controls->property("controls").value<QObject *>());

    // The page hands out its model as a plain QObject property. The cast gives null for an object
    // of another type, and the ASSERT below then ends the test before the pointer is used.
    auto *screenModel = qobject_cast<PlayerScreenModel *>(page->property("model").value<QObject *>());
    ASSERT_TRUE(screenModel);
    // Two things have to finish here: the screen's own opening of the route's item, and the
    // session's loading. No duration or position is sent, so reaching the playing state must not
    // depend on them.
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return !screenModel->openPending() && !playback->isLoading();
    }, [this] {
        if (ScriptedPlaybackEngine *e = engines.last()) {
            e->emitPlaying(true);
            e->emitBuffering(false);
        }
    }));
    // Asserted because the next line dereferences the optional.
    ASSERT_TRUE(playback->session().current);
    EXPECT_EQ(playback->session().current->id, film.id);
    EXPECT_TRUE(playback->isExpanded());
    settle();
    // These layers exist in the tree even while hidden, so the lookup must find them and their
    // visibility is what tells whether they show.
    EXPECT_FALSE(item(QStringLiteral("playerLoadingBadge"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("playerErrorOverlay"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("playerStatsLayer"))->isVisible());

    // The session's one video view is placed inside the player's surface.
    MpvVideoItem *view = PlaybackVideoView::of(*playback).item();
    ASSERT_TRUE(view);
    // The view may sit several levels below the surface, so the loop climbs from parent to parent
    // until it meets the surface or runs out of parents.
    bool inside = false;
    for (QQuickItem *i = view->parentItem(); i && !inside; i = i->parentItem())
        inside = i == surface;
    EXPECT_TRUE(inside);
    EXPECT_TRUE(view->isVisible());
    EXPECT_GT(view->width(), 0);
}

TEST_F(PlayerScreenQmlTest, EscapeWithAnErrorOnScreenStopsTheSessionAndLeaves) {
    // The hook has to be set before the route opens, because showing the player is what leads to
    // the engine and its first "open", the call that is to fail.
    engines.onCreate([](ScriptedPlaybackEngine &e) {
        e.failNext(QStringLiteral("open"), QStringLiteral("no route to the stream"));
    });
    // The page underneath gives the player somewhere to return to. It is pushed over, not
    // replaced, so the location changing back to "/captions" shows that the player was left.
    router->go(QStringLiteral("/captions"));
    router->push(QStringLiteral("/player"), vod(QStringLiteral("film")));
    ASSERT_TRUE(openRoutes());
    // Items get active focus only in an active window, so without this the key below might reach
    // nobody.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // No engine events are sent in this wait: the failed open alone must produce the error text.
    // playUntilSettled would not do, since it waits for a session that has its item and has
    // stopped loading.
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return playback->errorText().has_value();
    }));
    QQuickItem *failure = item(QStringLiteral("playerErrorOverlay"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisible());
    // The error must also end the loading display; both showing at once would be contradictory.
    QQuickItem *badge = item(QStringLiteral("playerLoadingBadge"));
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return router->location() == QStringLiteral("/captions");
    }));
    // Changing the page is half of it: the failed item must not stay behind as the current
    // session.
    EXPECT_FALSE(playback->session().current);
}

// The TV layout: a real Escape on a playing film with its chrome hidden leaves the player 180 ms
// later (nothing on screen took it) and a second Escape inside 120 ms does
// not leave twice; the platform's Back leaves at once.
TEST_F(PlayerScreenQmlTest, OnTheTvLayoutBackKeysLeaveThePlayerOnce) {
    // Both overrides are set before the window opens, so the screen chooses its controls under the
    // TV layout. The check for "tvRemote" further down confirms that it did.
    TvPlatform::setShellOverride(true);
    DesktopUi::setEnabledOverride(false);
    struct Reset {
        // A destructor also runs when a failed ASSERT returns early from the test. A plain call at
        // the end would be skipped then, and later tests would start with this layout state.
        ~Reset() { LayoutModeResolver::resetForTesting(); }
    } reset;
    for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Back)}) {
        // Adds the key's number to the message of a failure inside the loop, which would otherwise
        // not tell which pass it came from.
        SCOPED_TRACE(key);
        // The second pass gets a new window, so no focus, chrome or half-finished leave of the
        // first pass carries over.
        window.reset();
        settle();
        // "/captions" is put on the stack twice so that leaving twice can be told from leaving
        // once. With the player on top the stack holds 3 pages; one leave makes it 2, a second
        // would make it 1, though the location would read "/captions" in both cases.
        router->go(QStringLiteral("/captions"));
        router->push(QStringLiteral("/captions"));
        ASSERT_TRUE(openRoutes());
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
        // From a page, as a user opens the player.
        router->push(QStringLiteral("/player"), vod(QStringLiteral("film")));
        ASSERT_TRUE(playUntilSettled());
        QQuickItem *page = item(QStringLiteral("playerScreen"));
        ASSERT_TRUE(page);
        auto *screenModel = qobject_cast<PlayerScreenModel *>(page->property("model").value<QObject *>());
        ASSERT_TRUE(screenModel);
        EXPECT_EQ(screenModel->controlLayer(), QStringLiteral("tvRemote"));
        ASSERT_TRUE(driveUntil([&] {
            settle();
            return !screenModel->openPending();
        }));
        // The key goes to whatever has the focus, so the page must hold it before the Back key is
        // tried.
        ASSERT_TRUE(page->hasActiveFocus());
        // The controls' chrome hides by itself; then nothing on screen takes the Back.
        ASSERT_TRUE(screenModel->tvControls());
        // The chrome's hide time runs on the fixture's clock, so advancing by exactly kHideMs is
        // enough and no real time passes.
        PlaybackFixture::clock.advanceMs(TvPlayerControlsState::kHideMs);
        settle();
        ASSERT_FALSE(screenModel->tvControls()->chromeVisible());

        QTest::keyClick(window.get(), Qt::Key(key));
        settle();
        // Escape alone is checked here because the platform's Back has already left by now. 100 ms
        // is inside both spans: below 120, so the second Escape counts as a repeat of the first,
        // and below 180, so the first one's leave has not happened yet.
        if (key == Qt::Key_Escape) {
            clock.advanceMs(100);
            QTest::keyClick(window.get(), Qt::Key(key));
            settle();
            EXPECT_EQ(router->location(), QStringLiteral("/player")) << "the leave waits 180 ms";
        }
        ASSERT_TRUE(driveUntil([&] {
            settle();
            return router->location() == QStringLiteral("/captions");
        }));
        EXPECT_FALSE(playback->session().current) << "on-demand items stop on the TV layout";
        // One second is well past both spans. If the second Escape had scheduled a leave of its
        // own, it would have run by now and shown up in the stack's size.
        clock.advanceMs(1000);
        settle();
        EXPECT_EQ(router->rootStack().size(), 2u) << "left once";
    }
}

// The chrome at both window sizes: the top bar and the bottom bar lie inside
// the window, apart from each other, and every control of the bottom bar
// inside it. KIVO_TEST_GRABS names a folder to keep the grabs in.
TEST_F(PlayerScreenQmlTest, ChromeBarsFitAndStayApartAtBothWindowSizes) {
    // The long title tests that the text is cut instead of pushing its neighbours away. The group
    // and the year are set because the detail line is made from them: "Films", a middle dot,
    // "1999".
    MediaItem film = vod(QStringLiteral("film"));
    film.title =
        QStringLiteral("A film with a rather long title that has to be cut somewhere on a narrow window");
    film.group = QStringLiteral("Films");
    film.year = 1999;
    router->go(QStringLiteral("/player"), film);
    ASSERT_TRUE(openRoutes());
    // The playhead is put at 61 seconds, which the time label must show as 1:01 and from which the
    // forward button later seeks.
    ASSERT_TRUE(playUntilSettled(std::chrono::seconds(61)));
    // Beside the browse panel the top bar has no detail line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("playerChrome"))->opacity() == 1; }));
    EXPECT_FALSE(item(QStringLiteral("playerDetailLine"))->isVisible());
    playback->controls().setBrowsePanelCollapsed(true);
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return item(QStringLiteral("playerDetailLine"))->isVisible();
    }));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        // The chrome fades in once; hidden, its rows lay out nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("playerChrome"))->opacity() == 1; }));
        // The items have different parents, so their rectangles are mapped to scene coordinates
        // before being compared. A missing item records a failure and yields an empty rectangle,
        // so the loop goes on and reports the other items too.
        const auto rectOf = [&](const char *name) {
            QQuickItem *i = item(QString::fromLatin1(name));
            EXPECT_TRUE(i) << name;
            return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
        };
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        const QRectF top = rectOf("playerTopBar");
        const QRectF bottom = rectOf("playerBottomBar");
        EXPECT_TRUE(whole.contains(top)) << size.width();
        EXPECT_TRUE(whole.contains(bottom)) << size.width();
        // The bars may touch but not overlap: the lower edge of the top bar is allowed to equal
        // the upper edge of the bottom bar.
        EXPECT_LE(top.bottom(), bottom.top()) << size.width();
        for (const char *name : {"playerMinimize", "playerTitle", "playerDetailLine"})
            EXPECT_TRUE(top.contains(rectOf(name))) << name << " " << size.width();
        for (const char *name : {"playerScrubber", "playerTimeLabel", "playerDurationLabel",
                                 "playerTransport", "playerFullscreen", "playerVolume", "playerSpeedChip"})
            EXPECT_TRUE(bottom.contains(rectOf(name))) << name << " " << size.width();
        // The neighbours in the bars are compared pair by pair, since lying inside the bar doesn't
        // keep two controls from covering each other. A missing item would give a null rectangle,
        // which intersects nothing, so in that case it is rectOf's own check that fails.
        EXPECT_FALSE(rectOf("playerTransport").intersects(rectOf("playerFullscreen"))) << size.width();
        EXPECT_FALSE(rectOf("playerTransport").intersects(rectOf("playerVolume"))) << size.width();
        EXPECT_FALSE(rectOf("playerVolume").intersects(rectOf("playerSpeedChip"))) << size.width();
        EXPECT_FALSE(rectOf("playerSpeedChip").intersects(rectOf("playerBrowseToggle"))) << size.width();
        EXPECT_TRUE(top.contains(rectOf("playerShortcutsButton"))) << size.width();
        EXPECT_FALSE(rectOf("playerTitleBlock").intersects(rectOf("playerShortcutsButton"))) << size.width();
        EXPECT_EQ(item(QStringLiteral("playerTimeLabel"))->property("text").toString(),
                  QStringLiteral("1:01"));
        EXPECT_EQ(item(QStringLiteral("playerDetailLine"))->property("text").toString(),
                  QStringLiteral("Films \u00B7 1999"));
        QQuickItem *play = item(QStringLiteral("playerPlayButton"));
        ASSERT_TRUE(play);
        // The button names what a press will do, not the present state: a playing film shows
        // "Pause".
        EXPECT_EQ(play->property("tip").toString(), QStringLiteral("Pause")) << size.width();
        // Without the variable this is an empty string and no pictures are written; the checks
        // above run either way.
        const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
        if (!keep.isEmpty()) {
            // The chrome fades in once.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return item(QStringLiteral("playerChrome"))->opacity() == 1; }));
            QDir().mkpath(keep);
            window->grabWindow().save(QDir(keep).filePath(QStringLiteral("player-%1.png").arg(size.width())));
        }
    }

    // The transport's buttons: play/pause acts on press, forward seeks ten seconds.
    ScriptedPlaybackEngine *e = engines.last();
    ASSERT_TRUE(e);
    // Drops the calls made while the film was opening, so that what is recorded from here on comes
    // from the two clicks.
    e->clearCalls();
    for (const char *name : {"playerPlayButton", "playerForward"}) {
        QQuickItem *button = item(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        // The centre is worked out just before the click, because the loop above left the window
        // at 1920 x 1080 and the buttons have moved since the film was opened.
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // The engine may record other calls as well, so only pauses and seeks are kept, in the order
    // they were made.
    QStringList calls;
    for (const QString &c : e->calls())
        if (c == u"pause" || c.startsWith(u"seek"))
            calls << c;
    // The scripted engine still reports 61 seconds, so ten seconds forward is 71 seconds, written
    // as "seek 71000" in milliseconds. The message lists the unfiltered calls, which helps when
    // the filter has hidden the cause.
    EXPECT_EQ(calls, (QStringList{"pause", "seek 71000"})) << e->calls().join(u',').toStdString();
}

// Keys reach the player through the window unless a modifier is held, a text
// field has the focus or a modal lies above the player.
TEST_F(PlayerScreenQmlTest, PlayerKeysGiveWayToTextFieldsModalsAndModifiers) {
    AppModalHost modals;
    router->go(QStringLiteral("/player"), vod(QStringLiteral("film")));
    QVariantMap r = roots();
    r.insert(QStringLiteral("modals"), QVariant::fromValue<QObject *>(&modals));
    // The extra field spans x from -400 to -300, left of the visible window, so it can take the
    // focus without covering any part of the player.
    ASSERT_TRUE(open(R"(
    RouteStack {
        anchors.fill: parent
        router: root.router
        shell: root.shell
        texts: root.texts
        scope: -1
    }
    TextField { objectName: "someField"; x: -400; width: 100 })",
                     r));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(playUntilSettled());
    ScriptedPlaybackEngine *e = engines.last();
    ASSERT_TRUE(e);
    // Reads the engine's whole record at each call. It is not cleared in this test, so the result
    // holds the toggles made since the film was opened.
    const auto toggles = [&] {
        QStringList out;
        for (const QString &c : e->calls())
            if (c == u"pause" || c == u"play")
                out << c;
        return out;
    };
    QTest::keyClick(window.get(), Qt::Key_Space);
    settle();
    EXPECT_EQ(toggles(), QStringList{"pause"});

    // Without a modifier F switches cinema mode on, so the flag staying false shows that Ctrl+F
    // was left alone. The plain F that follows is the counterproof: the key does work, and it was
    // the modifier that held it back.
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    settle();
    EXPECT_FALSE(playback->session().cinemaMode);
    QTest::keyClick(window.get(), Qt::Key_F);
    settle();
    EXPECT_TRUE(playback->session().cinemaMode);

    QQuickItem *field = item(QStringLiteral("someField"));
    ASSERT_TRUE(field);
    // With the focus in the field, F has to become text. The letter "f" in the field shows where
    // the key went, and the unchanged cinema mode shows that the player did not act on it as well.
    field->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_F);
    settle();
    EXPECT_TRUE(playback->session().cinemaMode);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("f"));
    // Gives up the field's focus, so that the next Escape is a test of the modal and not of the
    // field.
    field->setFocus(false);

    // show() suspends until the modal is dismissed, so the task is kept in a variable while the
    // modal is up. The lambda captures nothing and takes the host as a parameter, because captures
    // would be gone with the temporary lambda while the coroutine is still waiting.
    auto shown = start([](AppModalHost &host) -> QCoro::Task<> {
        co_await host.show(QUrl(QStringLiteral("qrc:/nothing.qml")), nullptr);
    }(modals));
    settle();
    ASSERT_EQ(modals.rowCount(), 1);
    // In the player the first effect of Escape would be to leave cinema mode, so the flag staying
    // true means that the key stopped at the modal.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(playback->session().cinemaMode);
    // Once the modal is gone, the same key must get through to the player again.
    modals.dismiss(modals.topModalId());
    settle();
    // Escape leaves cinema mode first and keeps the player.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(playback->session().cinemaMode);
    EXPECT_EQ(router->location(), QStringLiteral("/player"));
}

// A film whose intro the public segment service (a loopback fake) knows: the
// player shows "Skip Intro" while the playhead is in it, a click seeks past
// it, and the button goes. KIVO_TEST_GRABS keeps the grabs.
TEST_F(PlayerScreenQmlTest, TheSkipIntroButtonOfAResolvedFilmSeeksPastTheIntro) {
    FakeHttpServer introDb;
    FakeHttpServer theIntroDb;
    // Of the two servers, this one alone has an answer for the segments path. The answer is a
    // single intro from 10 to 40 seconds.
    introDb.route("GET", "/segments",
                  FakeResponse::json(R"([{"segment_type": "intro", "start_sec": 10, "end_sec": 40}])"));
    // The factory directs the resolver to the loopback servers. It must be in the options before
    // makeLibraryWith builds the library from them.
    LibraryProviderOptions o = options();
    o.clients.segments = [&](std::shared_ptr<HttpClient> http) {
        return std::make_shared<SegmentResolver>(std::move(http), clock,
                                                 SegmentServiceEndpoints{introDb.baseUrl(), theIntroDb.baseUrl()});
    };
    // This replaces the library that the fixture had made, so the source list and the catalogue
    // are set anew. The playback from SetUp was built on the earlier library, hence the second
    // makePlayback.
    lib = &makeLibraryWith(std::move(o));
    lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
    lib->catalog = makeSharedList<MediaItem>();
    makePlayback();

    MediaItem film = vod(QStringLiteral("film"));
    film.title = QStringLiteral("Resolved Film");
    // The lookup goes by this id: it must appear in the request's query and, later, in the key of
    // the cached entry.
    film.imdbId = QStringLiteral("tt0111161");
    router->go(QStringLiteral("/player"), film);
    ASSERT_TRUE(openRoutes());
    // 15 seconds lies between 10 and 40, so the button is due as soon as the segments have
    // arrived.
    ASSERT_TRUE(playUntilSettled(std::chrono::seconds(15)));
    // A missing button and a hidden one both give null, so the same function serves for waiting
    // until it appears and until it is gone. It settles first so that the answer fits the latest
    // state.
    const auto skipButton = [&]() -> QQuickItem * {
        settle();
        QQuickItem *button = item(QStringLiteral("playerSkipButton"));
        return button && button->isVisible() ? button : nullptr;
    };
    // The lookup is a real HTTP exchange, which takes real time that the fixture's clock can't
    // shorten; hence the long limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return skipButton() != nullptr; }, 10000));
    // value(0) gives an empty request if none came in, so the comparison fails instead of reading
    // past the end of the list.
    EXPECT_EQ(introDb.requests().value(0).queryValue(QStringLiteral("imdb_id")), QStringLiteral("tt0111161"));
    // The button's caption is held by a child item, so the children are searched for one that has
    // a text property.
    QString label;
    for (QQuickItem *child : skipButton()->childItems())
        if (child->property("text").isValid())
            label = child->property("text").toString();
    EXPECT_EQ(label, QStringLiteral("Skip Intro"));
    const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        QQuickItem *button = skipButton();
        ASSERT_TRUE(button) << size.width();
        const QRectF rect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).contains(rect)) << size.width();
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            window->grabWindow().save(QDir(keep).filePath(QStringLiteral("skip-intro-%1.png").arg(size.width())));
        }
    }

    ScriptedPlaybackEngine *e = engines.last();
    ASSERT_TRUE(e);
    e->clearCalls();
    QQuickItem *button = skipButton();
    ASSERT_TRUE(button);
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    settle();
    // The target is the intro's end: 40 seconds, thus "seek 40000". The wait allows for a seek
    // that reaches the engine some rounds after the click.
    ASSERT_TRUE(driveUntil([&] { return e->calls().contains(QStringLiteral("seek 40000")); }))
        << e->calls().join(u',').toStdString();
    // The test reports the new position on the engine's behalf. It is exactly the intro's end, so
    // the button vanishing also shows that the end itself no longer counts as inside.
    e->emitPosition(std::chrono::seconds(40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return skipButton() == nullptr; }));
    // The bundle is kept for the next time the film plays.
    ASSERT_EQ(lib->state().segmentCache.size(), 1);
    // A film has no season or episode, and both stand as 0 in the key, which gives the ending
    // "s0e0".
    EXPECT_EQ(lib->state().segmentCache[0].first, QStringLiteral("imdb:tt0111161:s0e0"));
}

namespace {

// Two sound tracks and one subtitle, the first sound on, subtitles off.
void listTvTracks(ScriptedPlaybackEngine &e) {
    // The entries "auto" and "no" are plain choices with an id alone. The real tracks follow with
    // an id, an empty title and a language code.
    EngineTracks tracks;
    tracks.audio = {{QStringLiteral("auto")},
                    {QStringLiteral("no")},
                    {QStringLiteral("1"), QString(), QStringLiteral("eng")},
                    {QStringLiteral("2"), QString(), QStringLiteral("jpn")}};
    tracks.subtitles = {{QStringLiteral("auto")},
                        {QStringLiteral("no")},
                        {QStringLiteral("1"), QString(), QStringLiteral("eng")}};
    // The tracks are announced before the selection, so the ids in the selection refer to tracks
    // that are already known. The last of the three values, "no", leaves the subtitles off.
    e.emitTracks(tracks);
    e.emitTrackSelection({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("no")});
}

} // namespace

// The TV layout's menu key opens the settings panel at the right edge; the
// first row has the focus, a sub-page's current row takes it once the page
// is built, Back steps to the root list and then closes the panel, and the
// screen has the keys again. KIVO_TEST_GRABS names a folder for the grabs.
TEST_F(PlayerScreenQmlTest, TvSettingsPanelTakesTheFocusPageByPage) {
    TvPlatform::setShellOverride(true);
    DesktopUi::setEnabledOverride(false);
    struct Reset {
        ~Reset() { LayoutModeResolver::resetForTesting(); }
    } reset;
    router->go(QStringLiteral("/player"), vod(QStringLiteral("film")));
    ASSERT_TRUE(openRoutes());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(playUntilSettled());
    listTvTracks(*engines.last());
    // Chosen so that the aspect page has a current row other than its first. Otherwise focus on
    // the current row and focus on row 0 would look the same.
    playback->controls().setVideoAspectMode(VideoAspectMode::ratio16x9);
    QQuickItem *page = item(QStringLiteral("playerScreen"));
    ASSERT_TRUE(page);
    auto *screenModel = qobject_cast<PlayerScreenModel *>(page->property("model").value<QObject *>());
    ASSERT_TRUE(screenModel);
    // The menu key needs both: the film opened by the screen, and the page holding the focus.
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return !screenModel->openPending() && page->hasActiveFocus();
    }));
    // Looks through all items instead of taking one by name. While one page of the panel gives way
    // to another, both may have a row with this index, and the one with the focus is the one that
    // counts.
    const auto focusedRow = [&](int index) {
        return QTest::qWaitFor([&] {
            for (QQuickItem *i : allItems())
                if (i->objectName() == QStringLiteral("tvPlayerSettingsRow:%1").arg(index) &&
                    i->hasActiveFocus())
                    return true;
            return false;
        });
    };
    const auto sceneRect = [&](const QString &name) {
        QQuickItem *i = item(name);
        EXPECT_TRUE(i) << name.toStdString();
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    };

    QTest::keyClick(window.get(), Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("tvPlayerSettings")) != nullptr; }));
    ASSERT_TRUE(focusedRow(0));
    // Fetched after the panel has appeared, because the model has no such state while the panel is
    // closed, as the end of this test checks.
    TvPlayerSettingsOverlayState *state = screenModel->tvSettings();
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->rowList().size() > 3);
    // Pins the aspect row to index 2, which is where the two Down presses below must land.
    EXPECT_EQ(state->rowList()[2].key, QStringLiteral("aspect"));

    const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        const QRectF panel = sceneRect(QStringLiteral("tvPlayerSettings"));
        // The width is the same at both window sizes while the height follows the window. The
        // panel therefore starts at x = 860 in the small window (1280 - 420) and at x = 1500 in
        // the large one (1920 - 420).
        EXPECT_EQ(panel.width(), 420) << size.width();
        EXPECT_EQ(panel.right(), size.width()) << size.width();
        EXPECT_EQ(panel.height(), size.height()) << size.width();
        const QRectF footer = sceneRect(QStringLiteral("tvPlayerSettingsFooter"));
        const QRectF list = sceneRect(QStringLiteral("tvPlayerSettingsList"));
        EXPECT_TRUE(whole.contains(footer)) << size.width();
        EXPECT_TRUE(panel.contains(list)) << size.width();
        EXPECT_LE(list.bottom(), footer.top()) << size.width();
        EXPECT_EQ(item(QStringLiteral("tvPlayerSettingsFooter"))->property("text").toString(),
                  QStringLiteral("\u2190 back   OK select"));
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            window->grabWindow().save(
                QDir(keep).filePath(QStringLiteral("tv-settings-%1.png").arg(size.width())));
        }
    }

    // Down twice to the aspect row; its page opens on the current ratio.
    QTest::keyClick(window.get(), Qt::Key_Down);
    // The focus goes from row 0 to row 1 and then to row 2. Waiting for row 2 before Return makes
    // sure that the right page is opened.
    QTest::keyClick(window.get(), Qt::Key_Down);
    ASSERT_TRUE(focusedRow(2));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->currentPage() == PlayerSettingsPage::aspect; }));
    // Index 3 is the row of the 16:9 mode set above. The state must name it first, and then the
    // row itself must take the focus once it exists.
    EXPECT_EQ(state->autofocusIndex(), 3);
    ASSERT_TRUE(focusedRow(3));
    EXPECT_EQ(item(QStringLiteral("tvPlayerSettingsTitle"))->property("text").toString(),
              QStringLiteral("Aspect"));
    if (!keep.isEmpty())
        window->grabWindow().save(QDir(keep).filePath(QStringLiteral("tv-settings-aspect-1920.png")));

    // Back: the root list, focus in the panel; Back again closes it.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Coming back, the root list starts again at its first row, not at the aspect row from which
    // the page was opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->onRoot(); }));
    ASSERT_TRUE(focusedRow(0));
    // Moves past the span in which a second Escape is dropped as a repeat of the first; without it
    // this press might not close the panel.
    PlaybackFixture::clock.advanceMs(1000);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("tvPlayerSettings")) == nullptr; }))
        << "state " << (screenModel->tvSettings() ? "open" : "closed") << " shown " << state->shown()
        << " root " << state->onRoot();
    EXPECT_FALSE(screenModel->tvSettings());
    // The focus returns to the page after the panel is gone, possibly some event-loop rounds
    // later, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->hasActiveFocus(); }));
    EXPECT_EQ(router->location(), QStringLiteral("/player"));
    // An Escape that also reached the screen would leave the player 180 ms later. One second gives
    // such a leave time to happen before the location is checked again.
    PlaybackFixture::clock.advanceMs(1000);
    settle();
    EXPECT_EQ(router->location(), QStringLiteral("/player")) << "the panel's back did not leave";
}

// The channel guide panel of a channel without a guide: 440 wide, its title
// and close button, and the empty text once the fetch has ended.
TEST_F(PlayerScreenQmlTest, TvEpgOverlayShowsItsEmptyStateWithoutAGuide) {
    // The panel is opened by itself, with no navigator around it, on a state that belongs to this
    // function. That is why the window has to be destroyed here and not left to TearDown, which
    // runs after the state is gone.
    TvEpgOverlayState state(*playback, channel(QStringLiteral("One"), QStringLiteral("1")), &texts,
                            &messenger);
    ASSERT_TRUE(open(R"(
    TvEpgOverlay {
        anchors.right: parent.right
        height: parent.height
        state: root.state
    })",
                     {{QStringLiteral("state"), QVariant::fromValue<QObject *>(&state)}}));
    window->resize(1280, 720);
    settle();
    QQuickItem *panel = item(QStringLiteral("tvEpgOverlay"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width(), 440);
    // The panel's upper right corner is mapped to the scene: it must lie at 1280, which puts the
    // left edge at 840.
    EXPECT_EQ(panel->mapToScene(QPointF(panel->width(), 0)).x(), 1280);
    EXPECT_EQ(item(QStringLiteral("tvEpgOverlayTitle"))->property("text").toString(),
              QStringLiteral("Guide"));
    // The wording is part of the condition, so the wait doesn't end early on an item that is
    // visible with some other text while the fetch is still running.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem *empty = item(QStringLiteral("tvEpgOverlayEmpty"));
        return empty && empty->isVisible() &&
               empty->property("text").toString() == QStringLiteral("No guide entries for this channel yet.");
    }));
    EXPECT_TRUE(state.rowList().empty());
    // The close button closes the panel.
    QSignalSpy closed(&state, &TvEpgOverlayState::closed);
    QQuickItem *close = item(QStringLiteral("tvEpgOverlayClose"));
    ASSERT_TRUE(close);
    // The button is worked by focus and Return, as with a remote control, not by a click. The spy
    // was attached before the key, so the signal can't be missed.
    close->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }));
    // The view goes before its state.
    window.reset();
    settle();
}

// The library search panel 440 wide at the left: "Type on phone" until a
// search arrives, then its rows, the first one focused.
TEST_F(PlayerScreenQmlTest, TvLibrarySearchPanelShowsThePhonesSearch) {
    std::vector<MediaItem> channels;
    // Two of the four names contain "news", which fixes the number of results expected below. The
    // stream ids are the names in lower case without spaces, such as "news24".
    for (const char *name : {"Arte HD", "News 24", "News Weekend", "Sport One"}) {
        MediaItem m = channel(QString::fromLatin1(name), QString::fromLatin1(name).toLower().remove(u' '));
        m.channelName = m.title;
        channels.push_back(m);
    }
    runTask(lib->live().replaceLiveSourceInDb(channels, QStringLiteral("s1")));
    TvLibrarySearchOverlayState state(*playback, nullptr, true, &texts);
    // Attached before the window opens, because showing the panel is what makes the state ask for
    // the remote.
    QSignalSpy wanted(&state, &TvLibrarySearchOverlayState::remoteWanted);
    ASSERT_TRUE(open(R"(
    TvLibrarySearchOverlay {
        height: parent.height
        state: root.state
        router: null
    })",
                     {{QStringLiteral("state"), QVariant::fromValue<QObject *>(&state)}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wanted.count() == 1; }));
    QQuickItem *query = item(QStringLiteral("tvLibrarySearchQuery"));
    ASSERT_TRUE(query);
    EXPECT_EQ(query->property("text").toString(), QStringLiteral("Type on phone"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem *phone = item(QStringLiteral("tvLibrarySearchPhone"));
        return phone && phone->hasActiveFocus();
    }));
    // The blanks around the word are deliberate: the panel must show the trimmed "news", and the
    // search must find "News 24" and "News Weekend".
    state.runSearch(QStringLiteral(" news "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.searching(); }, 10000));
    ASSERT_EQ(state.results().size(), 2u);
    // No key is pressed in between: the focus has to move by itself from the phone prompt to the
    // first result.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem *row = item(QStringLiteral("tvLibrarySearchRow:0"));
        return row && row->hasActiveFocus();
    }));
    EXPECT_EQ(query->property("text").toString(), QStringLiteral("news"));
    const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        QQuickItem *panel = item(QStringLiteral("tvLibrarySearchOverlay"));
        ASSERT_TRUE(panel);
        const QRectF r = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        EXPECT_EQ(r.width(), 440) << size.width();
        EXPECT_EQ(r.left(), 0) << size.width();
        EXPECT_EQ(r.height(), size.height()) << size.width();
        QQuickItem *row = item(QStringLiteral("tvLibrarySearchRow:1"));
        ASSERT_TRUE(row);
        EXPECT_TRUE(r.contains(row->mapRectToScene(QRectF(0, 0, row->width(), row->height())))) << size.width();
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            window->grabWindow().save(QDir(keep).filePath(QStringLiteral("tv-search-%1.png").arg(size.width())));
        }
    }
    // The state is a local of this function, so the view that points to it has to be destroyed
    // before the function ends.
    window.reset();
    settle();
}

// "/tv/watch" hosts its panels: M opens the settings panel 420 wide at the
// right with its first row focused; Back closes it.
TEST_F(PlayerScreenQmlTest, TvLiveScreenOpensItsHostedPanelsByKeys) {
    TvPlatform::setShellOverride(true);
    DesktopUi::setEnabledOverride(false);
    struct Reset {
        ~Reset() { LayoutModeResolver::resetForTesting(); }
    } reset;
    std::vector<MediaItem> channels{channel(QStringLiteral("One"), QStringLiteral("1")),
                                    channel(QStringLiteral("Two"), QStringLiteral("2"))};
    // The play URL ends in the channel's stream id, so channel One gets a path ending in "live/1".
    for (MediaItem &m : channels)
        m.playUrl = QStringLiteral("http://127.0.0.1:9/live/") + *m.streamId;
    lib->sources().setSourcesKnown(true);
    lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
    runTask(lib->live().replaceLiveSourceInDb(channels, QStringLiteral("s1")));
    {
        // The "/tv/watch" route is given no item, so the channel is opened on the session
        // beforehand. The inner block ends the life of the task once it is done.
        auto run = start(playback->open(channels.front(), true));
        ASSERT_TRUE(driveUntilDone(run));
    }
    router->go(QStringLiteral("/tv/watch"));
    ASSERT_TRUE(openRoutes());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("tvLiveOverlayScreen")) != nullptr; }))
        << router->location().toStdString();
    QQuickItem *screen = item(QStringLiteral("tvLiveOverlayScreen"));
    // The screen may take several rounds to build its root item and settle the focus, so the clock
    // is moved on and the focus is asked for again until the item holds it and the session has its
    // channel. The failure text tells which of the two was lacking: "focus" if the session was
    // there, "no session" if not.
    ASSERT_TRUE(driveUntil([&] {
        settle();
        PlaybackFixture::clock.advanceMs(100);
        QQuickItem *root = item(QStringLiteral("tvLiveRoot"));
        if (root && !root->hasActiveFocus())
            root->forceActiveFocus();
        return root && root->hasActiveFocus() && playback->session().current;
    })) << (playback->session().current ? "focus" : "no session");
    auto *live = qobject_cast<TvLiveOverlayModel *>(screen->property("model").value<QObject *>());
    ASSERT_TRUE(live);
    EXPECT_EQ(live->hostedPanels(), (QStringList{"settings", "guide", "epg"}));
    QTest::keyClick(window.get(), Qt::Key_M);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("tvPlayerSettings")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem *row = item(QStringLiteral("tvPlayerSettingsRow:0"));
        return row && row->hasActiveFocus();
    }));
    QQuickItem *panel = item(QStringLiteral("tvPlayerSettings"));
    const QRectF r = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    EXPECT_EQ(r.width(), 420);
    EXPECT_EQ(r.right(), window->width());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("tvPlayerSettings")) == nullptr; }));
    // The item being gone is not enough; the model must also have noted that no panel is open, and
    // the key must not have left the screen.
    EXPECT_EQ(live->overlayName(), QStringLiteral("none"));
    EXPECT_EQ(router->location(), QStringLiteral("/tv/watch"));
    window.reset();
    settle();
}

namespace {

// A key event as the window gets it; `repeat` for a held key's repeats.
void sendKey(QWindow *window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false,
             const QString &text = {}) {
    // QTest::keyClick sends a press and a release and can't mark a press as a held key's repeat,
    // so the event is built by hand with that flag last. sendEvent delivers it before returning,
    // which is why it can live on the stack.
    QKeyEvent event(type, key, modifiers, text, repeat);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace

// The desktop player's keys through the window, as the real item takes
// them: modifiers leave the keys alone, Shift+/ opens the shortcuts sheet
// (which then has the keys until Escape closes it), a held Right seeks at
// each repeat, a held K toggles once, 5 seeks to half, and Space toggles on a
// short press and boosts on a long one. The menu and the sheets are grabbed
// at both window sizes (test-artefacts/player-input).
TEST_F(PlayerScreenQmlTest, DesktopPlayerKeysOnTheRealItem) {
    router->go(QStringLiteral("/player"), vod(QStringLiteral("film")));
    ASSERT_TRUE(openRoutes());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(playUntilSettled(std::chrono::seconds(60)));
    ScriptedPlaybackEngine *e = engines.last();
    ASSERT_TRUE(e);
    auto *screen = qobject_cast<PlayerScreenModel *>(item(QStringLiteral("playerScreen"))->property("model").value<QObject *>());
    // This test sets no TV overrides, so the screen is expected to offer the gesture controls; the
    // pointer is checked before it is turned into a reference.
    ASSERT_TRUE(screen && screen->gestureControls());
    GesturePlayerControlsState &controls = *screen->gestureControls();
    const auto calls = [&](const QString &prefix) {
        QStringList out;
        for (const QString &c : e->calls())
            if (c.startsWith(prefix))
                out << c;
        return out;
    };
    e->clearCalls();

    // Each of these keys does something in the player without its modifier: F cinema mode, Left a
    // seek, K a toggle. With it, nothing at all may reach the engine.
    for (const auto &[key, modifier] : {std::pair{Qt::Key_F, Qt::ControlModifier}, std::pair{Qt::Key_Left, Qt::AltModifier},
                                        std::pair{Qt::Key_K, Qt::MetaModifier}}) {
        sendKey(window.get(), QEvent::KeyPress, key, modifier);
        sendKey(window.get(), QEvent::KeyRelease, key, modifier);
    }
    settle();
    EXPECT_FALSE(playback->session().cinemaMode);
    EXPECT_TRUE(e->calls().isEmpty()) << e->calls().join(' ').toStdString();
    EXPECT_TRUE(controls.sheet().isEmpty());

    // Shift+/ is a question mark: the shortcuts sheet, which then has the keys.
    QTest::keyClick(window.get(), Qt::Key_Question, Qt::ShiftModifier);
    settle();
    ASSERT_EQ(controls.sheet(), QStringLiteral("shortcuts"));
    // The sheet's rows may be built after the sheet's name has changed, so the row with index 11
    // is waited for before the pictures are taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("playerShortcut:11")) != nullptr; }));
    EXPECT_EQ(item(QStringLiteral("playerControlsSheetTitle"))->property("text").toString(),
              QStringLiteral("Keyboard shortcuts"));
    QTest::keyClick(window.get(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(calls(QStringLiteral("pause")).isEmpty()) << "the sheet has the keys";

    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/player-input");
    QDir().mkpath(artefacts);
    // Leaves the window at 1920 x 1080. Steps that click at fixed or computed points afterwards
    // first set it back to 1280 x 720.
    const auto grab = [&](const QString &name) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            window->resize(size);
            settle();
            window->grabWindow().save(
                QDir(artefacts).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
        }
    };
    grab(QStringLiteral("shortcuts"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(controls.sheet().isEmpty());
    EXPECT_EQ(router->location(), QStringLiteral("/player"));

    // A held Right seeks at the press and at each repeat; a held K toggles once.
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Right);
    // One press and two repeats make three seeks of ten seconds each, so the burst counts 30
    // seconds.
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Right, {}, true);
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Right, {}, true);
    sendKey(window.get(), QEvent::KeyRelease, Qt::Key_Right);
    settle();
    EXPECT_EQ(controls.seekBurstSeconds(), 30);
    EXPECT_EQ(calls(QStringLiteral("seek")).size(), 3) << e->calls().join(' ').toStdString();
    // Ends the burst here, so its sum doesn't reach into the keys that follow.
    controls.clearSeekBurst(true);
    // One press and four repeats must give a single pause. If repeats toggled too, the film would
    // go back and forth and more than one pause would be recorded.
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_K);
    for (int i = 0; i < 4; ++i)
        sendKey(window.get(), QEvent::KeyPress, Qt::Key_K, {}, true);
    sendKey(window.get(), QEvent::KeyRelease, Qt::Key_K);
    settle();
    EXPECT_EQ(calls(QStringLiteral("pause")).size(), 1) << e->calls().join(' ').toStdString();
    e->clearCalls();
    // Half of 100 minutes is 50 minutes, which is 3,000,000 ms.
    QTest::keyClick(window.get(), Qt::Key_5);
    settle();
    EXPECT_EQ(calls(QStringLiteral("seek")), QStringList{"seek 3000000"});

    // Space: a press of 200 ms toggles at the release, one of 300 ms boosts
    // until the release.
    PlaybackFixture::clock.advanceMs(1000);
    e->clearCalls();
    // The limit between a toggle and a boost lies between the two times tried, 200 and 300 ms.
    // While the key is down the player can't know yet which it will be, so nothing may be called
    // before the release.
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Space, {}, false, QStringLiteral(" "));
    PlaybackFixture::clock.advanceMs(200);
    settle();
    // The prefix "p" matches both "pause" and "play". K has paused the film above, so it doesn't
    // matter here which of the two the toggle sends.
    EXPECT_TRUE(calls(QStringLiteral("p")).isEmpty());
    sendKey(window.get(), QEvent::KeyRelease, Qt::Key_Space, {}, false, QStringLiteral(" "));
    settle();
    EXPECT_EQ(calls(QStringLiteral("p")).size(), 1) << e->calls().join(' ').toStdString();
    PlaybackFixture::clock.advanceMs(1000);
    e->clearCalls();
    sendKey(window.get(), QEvent::KeyPress, Qt::Key_Space, {}, false, QStringLiteral(" "));
    PlaybackFixture::clock.advanceMs(300);
    settle();
    EXPECT_TRUE(controls.holdBoosting());
    sendKey(window.get(), QEvent::KeyRelease, Qt::Key_Space, {}, false, QStringLiteral(" "));
    settle();
    EXPECT_FALSE(controls.holdBoosting());
    // The speed goes to 2 while the key is held and back to 1 at the release, with no further rate
    // calls between.
    EXPECT_EQ(calls(QStringLiteral("rate")), (QStringList{"rate 2", "rate 1"}));

    // The right-click menu: the speed entry names the speed.
    const QVariantList entries = controls.contextMenuEntries();
    // The number of entries is checked as a range because it may depend on what the player can
    // offer at the time.
    ASSERT_GE(entries.size(), 6);
    ASSERT_LE(entries.size(), 8);
    QStringList labels;
    for (const QVariant &v : entries)
        labels << v.toMap().value(QStringLiteral("label")).toString();
    // The speed is still 1x although the film has just been boosted to 2, so a boost must not
    // count as a chosen speed.
    EXPECT_TRUE(labels.contains(QStringLiteral("Playback speed (1x)"))) << labels.join(" | ").toStdString();
    window->resize(1280, 720);
    settle();
    QTest::mouseClick(window.get(), Qt::RightButton, {}, QPoint(300, 300));
    settle();
    QQuickItem *speedEntry = nullptr;
    // The pointer is set inside the condition, so the item found by the wait is the one clicked
    // below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (speedEntry = item(QStringLiteral("playerContextEntry:speed"))) != nullptr; }));
    grab(QStringLiteral("menu"));
    window->resize(1280, 720);
    settle();
    // Taking the pictures resized the window twice with the menu open, so the entry's place is
    // worked out only after the original size is back.
    const QPointF centre = speedEntry->mapToScene(QPointF(speedEntry->width() / 2, speedEntry->height() / 2));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    settle();
    ASSERT_EQ(controls.sheet(), QStringLiteral("speed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("playerSpeed:1.5x")) != nullptr; }));
    grab(QStringLiteral("speed"));
    window->resize(1280, 720);
    settle();
    QQuickItem *faster = item(QStringLiteral("playerSpeed:1.5x"));
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      faster->mapToScene(QPointF(faster->width() / 2, faster->height() / 2)).toPoint());
    settle();
    // Picking a speed does two things: it closes the sheet and it becomes the selected rate,
    // unlike the boost.
    EXPECT_TRUE(controls.sheet().isEmpty());
    EXPECT_DOUBLE_EQ(controls.selectedRate(), 1.5);
}

// The TV layout's E key on an episode opens the episode panel at the left
// edge: the playing episode's row has the focus, seasons show as chips, and
// Back closes the panel. KIVO_TEST_GRABS keeps the grabs.
TEST_F(PlayerScreenQmlTest, TvEpisodePanelOpensOnThePlayingEpisode) {
    TvPlatform::setShellOverride(true);
    DesktopUi::setEnabledOverride(false);
    struct Reset {
        ~Reset() { LayoutModeResolver::resetForTesting(); }
    } reset;
    // The qualified name reaches the maker of media items; the plain item() in these tests is the
    // lookup of QML items by name.
    MediaItem series = PlaybackFixture::item(QStringLiteral("show"), QStringLiteral("s1"), MediaKind::series,
                            MediaOrigin::customCatalog);
    series.streamId = QStringLiteral("show");
    series.title = QStringLiteral("Show");
    std::vector<MediaItem> items{series};
    for (int season = 1; season <= 2; ++season)
        for (int e = 1; e <= 12; ++e) {
            MediaItem ep = PlaybackFixture::item(QStringLiteral("s%1e%2").arg(season).arg(e), QStringLiteral("s1"), MediaKind::vod,
                                MediaOrigin::customCatalog);
            // Ties the episode to the series, whose stream id is also "show". Without this link
            // the panel could not tell which episodes belong together.
            ep.seriesId = QStringLiteral("show");
            ep.seasonNumber = season;
            ep.episodeNumber = e;
            ep.title = QStringLiteral("A rather long episode title number %1 of season %2").arg(e).arg(season);
            items.push_back(ep);
        }
    lib->catalog = makeSharedList<MediaItem>(items);
    // The list is the series, twelve episodes of season 1, then season 2. Index 1 + 12 + 9 = 22
    // skips the series, the first season and nine episodes, and so lands on episode 10.
    const MediaItem playingEpisode = items.at(1 + 12 + 9); // S02E10
    router->go(QStringLiteral("/player"), playingEpisode);
    ASSERT_TRUE(openRoutes());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(playUntilSettled());
    QQuickItem *page = item(QStringLiteral("playerScreen"));
    ASSERT_TRUE(page);
    auto *screenModel = qobject_cast<PlayerScreenModel *>(page->property("model").value<QObject *>());
    ASSERT_TRUE(screenModel);
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return !screenModel->openPending() && page->hasActiveFocus();
    }));

    QTest::keyClick(window.get(), Qt::Key_E);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("tvEpisodePicker")) != nullptr; }));
    TvEpisodePickerState *state = screenModel->tvEpisodes();
    ASSERT_TRUE(state);
    // The episodes are loaded after the panel has appeared, so rows and seasons are read only when
    // loading has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->loading(); }, 10000));
    EXPECT_TRUE(state->error().isEmpty()) << state->error().toStdString();
    // Twelve rows, not twenty-four: the list holds the season of the playing episode, and the
    // other season is reached through the chips. Episode 10 has index 9 in it.
    ASSERT_EQ(state->rows().size(), 12);
    EXPECT_EQ(state->seasons().size(), 2);
    EXPECT_EQ(state->autofocusIndex(), 9);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem *row = item(QStringLiteral("tvEpisodePickerRow:9"));
        return row && row->hasActiveFocus();
    }));
    const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        QQuickItem *panel = item(QStringLiteral("tvEpisodePicker"));
        ASSERT_TRUE(panel);
        const QRectF r = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        EXPECT_EQ(r.width(), 440) << size.width();
        EXPECT_EQ(r.left(), 0) << size.width();
        EXPECT_EQ(r.height(), size.height()) << size.width();
        QQuickItem *row = item(QStringLiteral("tvEpisodePickerRow:9"));
        ASSERT_TRUE(row);
        const QRectF rowRect = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        // The playing episode is far down the list, so it has to be scrolled into view; a row
        // below the panel's edge would fail here.
        EXPECT_TRUE(r.contains(rowRect)) << size.width();
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            window->grabWindow().save(QDir(keep).filePath(QStringLiteral("tv-episodes-%1.png").arg(size.width())));
        }
    }
    // Back closes the panel and the player keeps the keys.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel->tvEpisodes() == nullptr; }));
    // Compares the first 7 characters, the length of "/player", so that whatever may follow in the
    // location doesn't matter.
    EXPECT_EQ(router->location().left(7), QStringLiteral("/player"));
    window.reset();
    settle();
}

// The TV layout's R key opens "More like this" at the left edge, 440 wide,
// with the first title focused; S swaps in the library search; Back closes
// the panel. KIVO_TEST_GRABS keeps the grabs.
TEST_F(PlayerScreenQmlTest, TvRelatedPanelOpensOnItsFirstTitle) {
    TvPlatform::setShellOverride(true);
    DesktopUi::setEnabledOverride(false);
    struct Reset {
        ~Reset() { LayoutModeResolver::resetForTesting(); }
    } reset;
    std::vector<MediaItem> items;
    // Twenty films share one group and have neighbouring years, 1940 to 1959. The first one plays,
    // and the rest are enough to fill the list up to kLimit.
    for (int i = 0; i < 20; ++i) {
        MediaItem m = vod(QStringLiteral("noir%1").arg(i));
        m.title = QStringLiteral("A long film title of the noir shelf, number %1").arg(i);
        m.group = QStringLiteral("Noir");
        m.year = 1940 + i;
        items.push_back(m);
    }
    lib->catalog = makeSharedList<MediaItem>(items);
    router->go(QStringLiteral("/player"), items.front());
    ASSERT_TRUE(openRoutes());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(playUntilSettled());
    QQuickItem *page = item(QStringLiteral("playerScreen"));
    ASSERT_TRUE(page);
    auto *screenModel = qobject_cast<PlayerScreenModel *>(page->property("model").value<QObject *>());
    ASSERT_TRUE(screenModel);
    ASSERT_TRUE(driveUntil([&] {
        settle();
        return !screenModel->openPending() && page->hasActiveFocus();
    }));

    QTest::keyClick(window.get(), Qt::Key_R);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("tvRelatedOverlay")) != nullptr; }));
    // The kind tells which panel currently uses tvTitles. The cast that follows gives null if the
    // state belongs to a different one.
    EXPECT_EQ(screenModel->tvTitlesKind(), QStringLiteral("related"));
    auto *state = qobject_cast<TvRelatedOverlayState *>(screenModel->tvTitles());
    ASSERT_TRUE(state);
    // The suggestions arrive after the panel has opened, so the full list is waited for before the
    // focus on its first row is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->suggestions().size() == TvRelatedOverlayState::kLimit; }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem *row = item(QStringLiteral("tvRelatedRow:0"));
        return row && row->hasActiveFocus();
    }));
    const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        QQuickItem *panel = item(QStringLiteral("tvRelatedOverlay"));
        ASSERT_TRUE(panel);
        const QRectF r = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        EXPECT_EQ(r.width(), 440) << size.width();
        EXPECT_EQ(r.left(), 0) << size.width();
        EXPECT_EQ(r.height(), size.height()) << size.width();
        QQuickItem *row = item(QStringLiteral("tvRelatedRow:0"));
        ASSERT_TRUE(row);
        EXPECT_TRUE(r.contains(row->mapRectToScene(QRectF(0, 0, row->width(), row->height())))) << size.width();
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            window->grabWindow().save(QDir(keep).filePath(QStringLiteral("tv-related-%1.png").arg(size.width())));
        }
    }
    // Down moves to the next title; Back closes the panel.
    QTest::keyClick(window.get(), Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem *row = item(QStringLiteral("tvRelatedRow:1"));
        return row && row->hasActiveFocus();
    }));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // The model drops its state first, and the item may stay a little longer, so the two are
    // waited for one after the other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel->tvTitles() == nullptr; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("tvRelatedOverlay")) == nullptr; }));
    EXPECT_EQ(router->location().left(7), QStringLiteral("/player"));
    window.reset();
    settle();
}

// While the picture plays in the desktop mini window (entered from the
// right-click menu), the player's keys do nothing; the mini window keeps its
// own, and back in the full player the keys work again.
TEST_F(PlayerScreenQmlTest, PictureInPictureLeavesTheKeysToTheMiniWindow) {
    auto miniWindow = std::make_shared<FakePipMiniWindow>();
    // The playback takes its picture-in-picture window from these options when it is made. SetUp
    // has already made one without it, so that one is disposed of and a new one is built. The test
    // keeps its own share of the fake to read what it recorded.
    pipOptions.window = miniWindow;
    playback->dispose();
    makePlayback();
    router->go(QStringLiteral("/player"), vod(QStringLiteral("film")));
    ASSERT_TRUE(openRoutes());
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(playUntilSettled(std::chrono::seconds(60)));
    ScriptedPlaybackEngine *e = engines.last();
    ASSERT_TRUE(e);
    auto *screen = qobject_cast<PlayerScreenModel *>(item(QStringLiteral("playerScreen"))->property("model").value<QObject *>());
    ASSERT_TRUE(screen && screen->gestureControls());
    ASSERT_TRUE(screen->gestureControls()->canEnterPip());

    // The menu's entries are placed over a few frames: the entry is clicked
    // once it stands still, and a click that still missed opens the menu again.
    const auto pickPip = [&] {
        QTest::mouseClick(window.get(), Qt::RightButton, {}, QPoint(300, 300));
        // This start value lies outside the window, so the first position found can't pass for a
        // repeat of an earlier one.
        QPointF last(-1, -1);
        int still = 0;
        const bool placed = QTest::qWaitFor(
            [&] {
                settle();
                QQuickItem *entry = item(QStringLiteral("playerContextEntry:pip"));
                if (!entry || !entry->isVisible() || entry->width() <= 0)
                    return false;
                const QPointF at = entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2));
                // Counts how often in a row the entry's centre was unchanged. A move sets it back
                // to 0, so the click waits for three equal readings in succession.
                still = at == last ? still + 1 : 0;
                last = at;
                return still >= 2;
            },
            20'000);
        if (!placed)
            return false;
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, last.toPoint());
        // The model's flag and the mini window's own chrome can change at different moments; keys
        // are not sent until both are there.
        return QTest::qWaitFor(
            [&] {
                settle();
                return screen->pipActive() && item(QStringLiteral("desktopPipChrome")) != nullptr;
            },
            20'000);
    };
    bool inPip = false;
    // A failed attempt starts again with the right click, at most three times. The check after the
    // loop then makes sure that the retries led to a single entry into the mini window.
    for (int attempt = 0; attempt < 3 && !inPip; ++attempt)
        inPip = pickPip();
    ASSERT_TRUE(inPip);
    ASSERT_EQ(miniWindow->entered.size(), 1);

    e->clearCalls();
    // Read before the keys are sent, so that a key that changed the volume would show in the
    // comparison below.
    const double volume = playback->controls().volume();
    // F, Right, 5 and Shift+/ are shown to work in the full player by the tests above, so silence
    // here is due to the mini window. The checks cover the different outcomes: engine calls,
    // cinema mode, volume, sheet and settings panel.
    for (const int key : {int(Qt::Key_F), int(Qt::Key_Right), int(Qt::Key_5), int(Qt::Key_M), int(Qt::Key_Up),
                          int(Qt::Key_Period), int(Qt::Key_S), int(Qt::Key_Question)})
        QTest::keyClick(window.get(), Qt::Key(key));
    settle();
    EXPECT_TRUE(e->calls().isEmpty()) << e->calls().join(' ').toStdString();
    EXPECT_FALSE(playback->session().cinemaMode);
    EXPECT_EQ(playback->controls().volume(), volume);
    EXPECT_TRUE(screen->gestureControls()->sheet().isEmpty());
    EXPECT_EQ(screen->gestureControls()->settingsPanel(), nullptr);
    EXPECT_TRUE(screen->pipActive());

    // Escape brings the full player back without stopping.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return !screen->pipActive();
    }));
    EXPECT_FALSE(miniWindow->mini);
    EXPECT_EQ(router->location(), QStringLiteral("/player"));
    EXPECT_TRUE(playback->session().current.has_value());
    // The record was cleared before the keys, so this covers the time in the mini window and the
    // way back: the same playback goes on and is not stopped and opened again.
    EXPECT_TRUE(e->calls().filter(QStringLiteral("stop")).isEmpty()) << e->calls().join(' ').toStdString();

    e->clearCalls();
    // Cinema mode was still off after the same key in the mini window, so its being on now comes
    // from this press.
    QTest::keyClick(window.get(), Qt::Key_F);
    settle();
    EXPECT_TRUE(playback->session().cinemaMode) << "the player's keys are back";
}
