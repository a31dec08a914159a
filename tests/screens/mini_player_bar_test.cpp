/*
 * Checks the small player that stays on screen while a session is minimised, in three layers.
 * Plain MiniPlayerRules functions come first, driven by tables of inputs and expected results. The
 * bar, dock and scroll-inset models follow, wired to a playback session and a router owned by the
 * fixture, and last the dock's QML in a window, found by object name and clicked. In the fixture
 * tests a film or channel is played until it has finished loading, then usually minimised, and
 * pending events are run before the models are read. Route changes reach the dock through a queue
 * of frame callbacks that the model tests drain by hand.
 */
#include "screens/player/mini_player_bar.h"
#include "screens/player/persistent_mini_player.h"

#include "app/kivo_router.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/media_hints.h"
#include "providers/playback_fixture.h"
#include "widgets/widget_gallery_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

// Where the dock shows: not on the players, the cast remote and the shell's
// tab pages, which show the session their own way; on every other page.
TEST(MiniPlayerRules, TheDockShowsOnPagesTheShellDoesNotHost) {
    // A page can be excluded without being a tab: /player, /tv/watch and /cast have tab false and
    // excluded true. The near misses pin down the matching. /settings/x counts as a tab but
    // /settingsx does not, /homes is not /home, and /catalog/category is an ordinary page although
    // /catalog is a tab.
    struct Case {
        const char *path;
        bool tab, excluded;
    } cases[] = {
        {"/home", true, true},
        {"/tv", true, true},
        {"/catalog", true, true},
        {"/music", true, true},
        {"/library", true, true},
        {"/settings", true, true},
        {"/settings/x", true, true},
        {"/settings/general", true, true},
        {"/settingsx", false, false},
        {"/player", false, true},
        {"/tv/watch", false, true},
        {"/cast", false, true},
        {"/sources", false, false},
        {"/captions", false, false},
        {"/catalog/category", false, false},
        {"/title", false, false},
        {"/homes", false, false},
    };
    for (const Case &c : cases) {
        const QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(MiniPlayerRules::isShellTabPath(path), c.tab) << c.path;
        EXPECT_EQ(MiniPlayerRules::overlayExcluded(path), c.excluded) << c.path;
        // The path alone is not enough: with the first flag false the dock is refused on all the
        // paths in the table, including /sources, where it would otherwise show.
        EXPECT_EQ(MiniPlayerRules::shouldHostDock(true, path), !c.excluded) << c.path;
        EXPECT_FALSE(MiniPlayerRules::shouldHostDock(false, path)) << c.path;
        // Insets follow the same exclusion as the dock, but only with the first two flags true and
        // the last one false. The three checks after this one flip one flag at a time and expect
        // false whatever the path.
        EXPECT_EQ(MiniPlayerRules::shouldInflateInsets(true, true, path, false), !c.excluded) << c.path;
        EXPECT_FALSE(MiniPlayerRules::shouldInflateInsets(true, true, path, true)) << c.path;
        EXPECT_FALSE(MiniPlayerRules::shouldInflateInsets(false, true, path, false)) << c.path;
        EXPECT_FALSE(MiniPlayerRules::shouldInflateInsets(true, false, path, false)) << c.path;
    }
}

// Pages above the dock lose their bottom padding, and the keyboard's room
// shrinks by the dock's height, never below 0.
TEST(MiniPlayerRules, PagesAboveTheDockSeeTheKeyboardReducedByIt) {
    MiniPlayerRules::ViewInsets window;
    window.size = QSizeF(1280, 720);
    window.bottomPadding = 12;
    window.bottomViewPadding = 12;
    window.bottomViewInset = 300;
    // The page's height is the window's less the dock's, 720 - 66 = 654, and the keyboard's room
    // shrinks the same way, 300 - 66 = 234.
    const auto above = MiniPlayerRules::insetsAboveDock(QSizeF(1280, 654), window, 66);
    EXPECT_EQ(above.size, QSizeF(1280, 654));
    EXPECT_EQ(above.bottomPadding, 0);
    EXPECT_EQ(above.bottomViewPadding, 0);
    EXPECT_EQ(above.bottomViewInset, 234);
    // A keyboard inset smaller than the dock would give 40 - 66 = -26, so this is the case that
    // needs the clamp to 0.
    window.bottomViewInset = 40;
    EXPECT_EQ(MiniPlayerRules::insetsAboveDock(QSizeF(1280, 654), window, 66).bottomViewInset, 0);
}

// The larger room of 280 needs both flags, the TV shell and a minimised session; the other three
// combinations keep 88.
TEST(MiniPlayerRules, ListsLeaveMoreRoomOnTheTvShellOnlyWhileASessionIsMinimised) {
    EXPECT_EQ(MiniPlayerRules::scrollBottomInset(false, false), 88);
    EXPECT_EQ(MiniPlayerRules::scrollBottomInset(false, true), 88);
    EXPECT_EQ(MiniPlayerRules::scrollBottomInset(true, false), 88);
    EXPECT_EQ(MiniPlayerRules::scrollBottomInset(true, true), 280);
}

// The rows fix an order of precedence. The live edge gives 1 even though the window's progress
// says 0.3, then the window's value is used, and only then position over duration: 30000 / 120000
// = 0.25. A zero duration must give 0 rather than a division by zero, and 130000 / 120000 is cut
// to 1. The rows outside the window carry a dvrProgress of 1, so using it by mistake would fail
// the first two of them.
TEST(MiniPlayerRules, TheStripIsFullAtTheLiveEdgeAndFollowsTheWindowOrThePlayhead) {
    struct Case {
        const char *what;
        bool edge, dvr;
        double dvrProgress;
        std::chrono::milliseconds position, duration;
        double expected;
    } cases[] = {
        {"live edge", true, true, 0.3, 0ms, 0ms, 1},
        {"behind live in the window", false, true, 0.4, 5000ms, 0ms, 0.4},
        {"no duration", false, false, 1, 5000ms, 0ms, 0},
        {"on demand", false, false, 1, 30000ms, 120000ms, 0.25},
        {"past the end clamps", false, false, 1, 130000ms, 120000ms, 1},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(MiniPlayerRules::progress(c.edge, c.dvr, c.dvrProgress, c.position, c.duration),
                         c.expected)
            << c.what;
}

TEST(MiniPlayerRules, TheTwoLinesNameTheChannelTheSeriesOrTheItem) {
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    // Season 2 and episode 5 are what the expected "S02E05" is built from. No series id or series
    // title is set here, so the series name has to come from the label input or from the subtitle.
    const auto episode = [](const QString &title, std::optional<QString> subtitle = std::nullopt) {
        MediaItem m;
        m.id = QStringLiteral("ep");
        m.kind = MediaKind::vod;
        m.title = title;
        m.seasonNumber = 2;
        m.episodeNumber = 5;
        m.subtitle = std::move(subtitle);
        return m;
    };
    MediaItem channel;
    channel.id = QStringLiteral("ch");
    channel.kind = MediaKind::live;
    // Differs in case from the guide's "News HD", so a label taken from the item instead of the
    // guide would fail.
    channel.title = QStringLiteral("news hd");
    channel.group = QStringLiteral("News");
    // The copies build on each other: the group is cleared here before radio is copied, so neither
    // item can fall back to "News".
    MediaItem ungrouped = channel;
    ungrouped.group.reset();
    MediaItem radio = ungrouped;
    // Sound only is recognised in two ways, by this tag on the item or by the last flag of the
    // input. The "sound only" row uses the untagged item to test the flag by itself.
    radio.tags = withAudioOnlyTag({});
    MediaItem film;
    film.kind = MediaKind::vod;
    film.title = QStringLiteral("Heat");
    MediaItem localFile = film;
    localFile.subtitle = QStringLiteral("Local file");
    // Has a series id but no series title, subtitle, season or episode number, so there is nothing
    // to build a series line from and its own title is shown.
    MediaItem loose;
    loose.kind = MediaKind::vod;
    loose.title = QStringLiteral("Pilot");
    loose.seriesId = QStringLiteral("show-1");

    // The inputs are filled by position: the item, the live flag, the guide's title, the
    // programme, the series title and the sound-only flag. For an episode the series becomes the
    // first line and the number plus the episode's title the second. When the title only repeats
    // the series, as "SHOW" does for "Show", it is dropped and "S02E05" stands alone.
    struct Case {
        const char *what;
        MiniPlayerRules::LabelInput in;
        QString title, subtitle;
    } cases[] = {
        {"live: the guide's title and the programme",
         {channel, true, "News HD", "Morning Show", {}, false},
         "News HD",
         "Morning Show"},
        {"live without a programme: the group", {channel, true, "News HD", {}, {}, false}, "News HD", "News"},
        {"radio without a group", {radio, true, "Radio One", {}, {}, false}, "Radio One", "Radio"},
        {"sound only", {ungrouped, true, "Radio One", {}, {}, true}, "Radio One", "Radio"},
        {"live without group or programme",
         {ungrouped, true, "News HD", {}, {}, false},
         "News HD",
         "Now playing"},
        {"an episode of a known series",
         {episode("Pilot"), false, {}, {}, "Show", false},
         "Show",
         "S02E05 · Pilot"},
        {"the title equals the series in another case",
         {episode("SHOW"), false, {}, {}, "Show", false},
         "Show",
         "S02E05"},
        {"the series from the subtitle",
         {episode("Pilot", "Show · S02E05"), false, {}, {}, {}, false},
         "Show",
         "S02E05 · Pilot"},
        {"a blank series title counts as none",
         {episode("Pilot", "Show · S02E05"), false, {}, {}, "  ", false},
         "Show",
         "S02E05 · Pilot"},
        {"no series and no separator: the plain title",
         {loose, false, {}, {}, {}, false},
         "Pilot",
         "Now playing"},
        {"a film", {film, false, {}, {}, {}, false}, "Heat", "Now playing"},
        {"a stored origin subtitle", {localFile, false, {}, {}, {}, false}, "Heat", "Local file"},
    };
    for (const Case &c : cases) {
        const MiniPlayerRules::Labels l = MiniPlayerRules::labels(c.in, en);
        EXPECT_EQ(l.title, c.title) << c.what;
        EXPECT_EQ(l.subtitle, c.subtitle) << c.what;
    }
}

TEST(MiniPlayerRules, RestoreGoesToTheCastRemoteTheTvWatchScreenOrThePlayer) {
    using T = MiniPlayerRules::RestoreTarget;
    // Order of precedence: without an item nothing is restored, even while casting; casting then
    // wins over the TV shell. The watch screen needs both the TV shell and a live item, so a film
    // on TV and a live channel off TV both go to the player.
    struct Case {
        bool item, casting, tv, live;
        T expected;
    } cases[] = {
        {false, true, true, true, T::nothing},   {true, true, false, false, T::castRemote},
        {true, true, true, true, T::castRemote}, {true, false, true, true, T::tvWatch},
        {true, false, true, false, T::player},   {true, false, false, true, T::player},
        {true, false, false, false, T::player},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MiniPlayerRules::restoreTarget(c.item, c.casting, c.tv, c.live), c.expected)
            << c.item << c.casting << c.tv << c.live;
}

namespace {

// The bar and the dock over a real playback session with scripted engines
// and the app's router.
class MiniPlayerTest : public PlaybackFixture {
protected:
    // The base fixture runs first because the engines and the recording seams come from it. The
    // engine hook is set before playback is made, so engines created later start on open. The
    // router begins at /tv, a tab page of the shell, so a later push puts a page over the shell.
    void SetUp() override {
        PlaybackFixture::SetUp();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        PlaybackSeams seams = recordingSeams();
        // Reads the member at each call rather than a copy, so a test can change casting after
        // playback has been built.
        seams.isCasting = [this] { return casting; };
        makePlayback(std::move(seams));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        router->go(QStringLiteral("/tv"));
        texts.setLanguageCode(QStringLiteral("en"));
    }
    // Undoes SetUp in reverse, the router before the session's fixture. Models that are locals of
    // a test are already gone by then, so the plain pointers they were given stay valid for their
    // whole life.
    void TearDown() override {
        router.reset();
        PlaybackFixture::TearDown();
    }
    // Opening is asynchronous, so this waits both for the task to finish and for loading to end,
    // with a step that makes the scripted engine report playing and not buffering once there is
    // one. A failed ASSERT here only leaves this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void play(const MediaItem &m) {
        auto run = start(playback->open(m, true));
        ASSERT_TRUE(driveUntil([&] { return run->done && !playback->isLoading(); },
                               [this] {
                                   if (ScriptedPlaybackEngine *e = engine()) {
                                       e->emitPlaying(true);
                                       e->emitBuffering(false);
                                   }
                               }));
    }
    // Each round takes the whole queue out before running it, since a callback may queue another
    // and growing the vector during the loop would invalidate its iterators. New callbacks wait
    // for the next round, and the limit of ten stops one that always queues itself again from
    // hanging the test.
    void runFrames() {
        for (int i = 0; i < 10 && !frames.empty(); ++i) {
            auto pending = std::move(frames);
            frames.clear();
            for (auto &f : pending)
                f();
            spin();
        }
    }
    PersistentMiniPlayerModel::Options dockOptions(bool tvShell = false) {
        PersistentMiniPlayerModel::Options o;
        o.tvShell = tvShell;
        // Stores the callback instead of waiting for a real frame, so the test decides when the
        // frame has ended by calling runFrames().
        o.afterFrame = [this](std::function<void()> callback) { frames.push_back(std::move(callback)); };
        return o;
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    std::vector<std::function<void()>> frames;
    bool casting = false;
};

} // namespace

// A minimised film shows on the shell's bar with its picture; a page over
// the shell takes the bar's picture away; close stops the session.
TEST_F(MiniPlayerTest, TheShellsBarShowsTheMinimisedSessionAndItsCloseStopsIt) {
    // Set up before anything plays, so the first checks cover a bar with no session: not shown and
    // no height.
    MiniPlayerBarModel bar(false, nullptr);
    bar.setPlayback(playback.get());
    bar.setRouter(router.get());
    bar.setTexts(&texts);
    EXPECT_FALSE(bar.shown());
    EXPECT_EQ(bar.barHeight(), 0);

    MediaItem film = vod(QStringLiteral("heat"));
    film.title = QStringLiteral("Heat");
    ASSERT_NO_FATAL_FAILURE(play(film));
    // In full view the room stays, empty.
    EXPECT_FALSE(bar.shown());
    EXPECT_EQ(bar.barHeight(), 66);

    playback->minimize();
    spin();
    EXPECT_TRUE(bar.shown());
    EXPECT_EQ(bar.title(), QStringLiteral("Heat"));
    EXPECT_EQ(bar.subtitle(), QStringLiteral("Now playing"));
    EXPECT_TRUE(bar.playing());
    EXPECT_TRUE(bar.hostVideo());

    // Being shown and hosting the picture are separate states: under the pushed page the bar stays
    // shown but gives up the video, and gets it back after the pop.
    router->push(QStringLiteral("/sources"));
    spin();
    EXPECT_TRUE(bar.shown());
    EXPECT_FALSE(bar.hostVideo());
    router->pop();
    spin();
    EXPECT_TRUE(bar.hostVideo());

    // The change reaches the bar through the session and the engine, so the test drives until it
    // arrives instead of reading it at once.
    bar.togglePlayPause();
    ASSERT_TRUE(driveUntil([&] { return !bar.playing(); }));

    bar.close();
    ASSERT_TRUE(driveUntil([&] { return !playback->session().current.has_value(); }));
    EXPECT_FALSE(bar.shown());
    EXPECT_EQ(bar.barHeight(), 0);
    EXPECT_EQ(playback->engine(), nullptr);
}

// A press on the bar brings the film back to the player with the session's
// item, in full view and holding the picture, without reopening it.
TEST_F(MiniPlayerTest, RestoringAFilmPushesThePlayerAndClaimsThePicture) {
    const MediaItem film = vod(QStringLiteral("heat"));
    ASSERT_NO_FATAL_FAILURE(play(film));
    playback->minimize();
    spin();
    // Both values are taken before the restore and compared at the end. An unchanged revision and
    // an unchanged count of opened media show that the same engine carried on without a second
    // open.
    const int revision = playback->engineRevision();
    const std::size_t opened = engine()->openedMedia().size();

    // Created after the session was minimised, so it has to pick up the present state when it is
    // given the playback, not from a later change.
    MiniPlayerBarModel bar(false, nullptr);
    bar.setPlayback(playback.get());
    bar.setRouter(router.get());
    bar.restore();
    spin();
    EXPECT_EQ(router->location(), QStringLiteral("/player"));
    const RoutePage *top = router->topPage();
    ASSERT_TRUE(top);
    // The page's extra is a variant, and std::get throws on the wrong alternative, so the type is
    // asserted first.
    ASSERT_TRUE(std::holds_alternative<MediaItem>(top->extra));
    EXPECT_EQ(std::get<MediaItem>(top->extra).id, film.id);
    EXPECT_TRUE(playback->isExpanded());
    EXPECT_FALSE(playback->isMinimized());
    EXPECT_TRUE(playback->session().surfaceClaimed);
    EXPECT_FALSE(bar.shown());
    EXPECT_FALSE(bar.hostVideo());
    EXPECT_EQ(playback->engineRevision(), revision);
    EXPECT_EQ(engine()->openedMedia().size(), opened);
}

TEST_F(MiniPlayerTest, RestoringALiveSessionOnTheTvShellOpensTheWatchScreen) {
    ASSERT_NO_FATAL_FAILURE(play(channel(QStringLiteral("News"), QStringLiteral("7"))));
    playback->minimize();
    spin();
    // The last argument is the TV shell flag. With a live channel playing it selects the watch
    // screen, where the film restored above went to /player.
    pushMiniPlayerRestore(router.get(), playback.get(), true);
    EXPECT_EQ(router->location(), QStringLiteral("/tv/watch"));
    EXPECT_TRUE(playback->session().surfaceClaimed);
}

// While casting, restore always opens the cast remote, in place of the
// player when that is the current page, and the bar names the receiver.
TEST_F(MiniPlayerTest, WhileCastingRestoreOpensTheCastRemote) {
    ASSERT_NO_FATAL_FAILURE(play(vod(QStringLiteral("heat"))));
    playback->minimize();
    // A plain flag that notifies nobody, so it is set before the bar is built and read.
    casting = true;
    spin();
    MiniPlayerBarModel bar(false, nullptr);
    bar.setPlayback(playback.get());
    bar.setRouter(router.get());
    bar.setTexts(&texts);
    EXPECT_TRUE(bar.casting());
    EXPECT_FALSE(bar.hostVideo());
    EXPECT_TRUE(bar.subtitle().startsWith(QStringLiteral("Casting to"))) << bar.subtitle().toStdString();

    bar.restore();
    EXPECT_EQ(router->location(), QStringLiteral("/cast"));
    // Two pages: /tv and the cast remote pushed over it. The second restore finds the remote
    // already on top and must not stack another.
    EXPECT_EQ(router->rootStack().size(), 2u);
    bar.restore();
    EXPECT_EQ(router->rootStack().size(), 2u);

    router->pop();
    router->push(QStringLiteral("/player"), vod(QStringLiteral("heat")));
    // A push would make the stack one deeper, so an equal depth together with the new location
    // shows that the player was replaced.
    const std::size_t depth = router->rootStack().size();
    pushMiniPlayerRestore(router.get(), playback.get(), false);
    EXPECT_EQ(router->location(), QStringLiteral("/cast"));
    EXPECT_EQ(router->rootStack().size(), depth);
}

// The dock takes the route after the frame, once for several changes, and
// shows only on pages the shell does not host.
TEST_F(MiniPlayerTest, TheDockFollowsTheRouteAfterTheFrameAndLeavesTheKeyboardRoomAboveIt) {
    ASSERT_NO_FATAL_FAILURE(play(vod(QStringLiteral("heat"))));
    PersistentMiniPlayerModel dock(dockOptions(), nullptr);
    dock.setRouter(router.get());
    dock.setPlayback(playback.get());
    // The first path is taken as soon as the router is set, with no frame needed; only later
    // changes wait.
    EXPECT_EQ(dock.path(), QStringLiteral("/tv"));
    EXPECT_FALSE(dock.dockShown());

    // Two pushes within one frame queue a single callback. It reads the route when it runs, so the
    // dock goes straight from /tv to /captions and never takes /sources.
    router->push(QStringLiteral("/sources"));
    router->push(QStringLiteral("/captions"));
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(dock.path(), QStringLiteral("/tv"));
    runFrames();
    EXPECT_EQ(dock.path(), QStringLiteral("/captions"));
    // Not minimised: the page has the window.
    EXPECT_FALSE(dock.dockShown());
    EXPECT_EQ(dock.dockHeight(), 0);

    // Unlike a route change, a change of session needs no frame callback: running pending events
    // is enough for the dock to appear.
    playback->minimize();
    spin();
    EXPECT_TRUE(dock.dockShown());
    EXPECT_EQ(dock.dockHeight(), 66);
    dock.setKeyboardHeight(300);
    EXPECT_EQ(dock.contentKeyboardInset(), 234);

    // One path of each excluded kind, a player page and a tab page. The session stays minimised
    // throughout, so the path alone hides the dock, and the keyboard inset returns from 234 to the
    // full 300.
    for (const QString &path : {QStringLiteral("/player"), QStringLiteral("/settings/general")}) {
        router->go(path, vod(QStringLiteral("heat")));
        runFrames();
        EXPECT_FALSE(dock.dockShown()) << path.toStdString();
        EXPECT_EQ(dock.contentKeyboardInset(), 300) << path.toStdString();
    }
    router->go(QStringLiteral("/sources"));
    runFrames();
    EXPECT_TRUE(dock.dockShown());

    auto stopping = start(playback->stop());
    ASSERT_TRUE(driveUntilDone(stopping));
    EXPECT_FALSE(dock.dockShown());
}

// Both insets watch the same session, so the difference comes from the flag alone: the TV one goes
// from 88 to 280 and back on expanding, while the other holds 88.
TEST_F(MiniPlayerTest, TheScrollRoomFollowsTheMinimisedSessionOnTheTvShell) {
    MiniPlayerScrollInset tv(true, nullptr);
    MiniPlayerScrollInset desktop(false, nullptr);
    tv.setPlayback(playback.get());
    desktop.setPlayback(playback.get());
    EXPECT_EQ(tv.value(), 88);
    ASSERT_NO_FATAL_FAILURE(play(channel(QStringLiteral("News"), QStringLiteral("7"))));
    playback->minimize();
    spin();
    EXPECT_EQ(tv.value(), 280);
    EXPECT_EQ(desktop.value(), 88);
    auto expanding = start(playback->expand());
    ASSERT_TRUE(driveUntilDone(expanding));
    EXPECT_EQ(tv.value(), 88);
}

namespace {

// The dock in a window under the offscreen platform over a plain page.
class PersistentMiniPlayerQmlTest : public WidgetGalleryTestOn<MiniPlayerTest> {
protected:
    // These become the properties that the QML below reads as root.router, root.playback and
    // root.texts. They are passed as plain QObject pointers, and the fixture goes on owning the
    // objects.
    QVariantMap roots() {
        return {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                {QStringLiteral("playback"), QVariant::fromValue<QObject *>(playback.get())},
                {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}};
    }
    // The rectangle is the dock's content. It fills the space the dock leaves it, so its height
    // tells the tests how much room the bar takes.
    QQuickWindow *openDock() {
        return open(R"(
    PersistentMiniPlayer {
        anchors.fill: parent
        router: root.router
        playback: root.playback
        texts: root.texts
        Rectangle {
            objectName: "page"
            anchors.fill: parent
            color: Theme.surface
        }
    })",
                    roots());
    }
    // Lets the window settle before each check, so a condition on QML items is not judged on a
    // stale scene.
    bool settleUntil(const std::function<bool()> &done) {
        return driveUntil([&] {
            settle();
            return done();
        });
    }
};

} // namespace

// On a detail page the page ends above the bar, which names the film; a
// click on the bar opens the player; on a tab page there is no dock.
TEST_F(PersistentMiniPlayerQmlTest, ADetailPageEndsAboveTheBarAndAClickRestoresThePlayer) {
    MediaItem film = vod(QStringLiteral("heat"));
    film.title = QStringLiteral("Heat");
    ASSERT_NO_FATAL_FAILURE(play(film));
    playback->minimize();
    router->push(QStringLiteral("/captions"));
    ASSERT_TRUE(openDock());
    QQuickItem *page = item(QStringLiteral("page"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(settleUntil([&] { return item(QStringLiteral("miniPlayer")) != nullptr; }));
    // The bar's item exists only while the dock shows, so this pointer must not be used after the
    // click below. The page's item stays for the whole test.
    QQuickItem *bar = item(QStringLiteral("miniPlayer"));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(page->height(), 720 - 66);
    const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    // Full width along the bottom edge of the 1280 by 720 window, starting at 720 - 66 = 654,
    // exactly where the page ends.
    EXPECT_EQ(barRect, QRectF(0, 654, 1280, 66));
    EXPECT_EQ(item(QStringLiteral("miniPlayerTitle"))->property("text").toString(), QStringLiteral("Heat"));
    QQuickItem *video = item(QStringLiteral("miniPlayerVideo"));
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->isVisible());

    click(item(QStringLiteral("miniPlayerTitle")));
    ASSERT_TRUE(settleUntil([&] { return router->location() == QStringLiteral("/player"); }));
    ASSERT_TRUE(settleUntil([&] { return item(QStringLiteral("miniPlayer")) == nullptr; }));
    EXPECT_EQ(page->height(), 720);
    EXPECT_TRUE(playback->isExpanded());

    playback->minimize();
    router->go(QStringLiteral("/tv"));
    // Waits for the model's path and not for the bar to be missing. The bar was already gone on
    // /player, so that condition could pass before the dock had seen /tv. Since the session is
    // minimised again, the tab page is what keeps the dock away.
    ASSERT_TRUE(settleUntil([&] {
        return item(QStringLiteral("persistentMiniPlayer"))
                   ->property("model")
                   .value<QObject *>()
                   ->property("path")
                   .toString() == QStringLiteral("/tv");
    }));
    EXPECT_EQ(item(QStringLiteral("miniPlayer")), nullptr);
    EXPECT_EQ(page->height(), 720);
}

// The bar's close button stops the session and the dock goes.
TEST_F(PersistentMiniPlayerQmlTest, TheCloseButtonStopsPlaybackAndTheDockGoes) {
    ASSERT_NO_FATAL_FAILURE(play(vod(QStringLiteral("heat"))));
    playback->minimize();
    router->push(QStringLiteral("/captions"));
    ASSERT_TRUE(openDock());
    ASSERT_TRUE(settleUntil([&] { return item(QStringLiteral("miniPlayerClose")) != nullptr; }));
    click(item(QStringLiteral("miniPlayerClose")));
    // Waits for both effects, the session ending and the bar's item going, since they need not
    // come in the same turn. The page then has the full height back and the route has not moved.
    ASSERT_TRUE(
        settleUntil([&] { return !playback->session().current && !item(QStringLiteral("miniPlayer")); }));
    EXPECT_EQ(item(QStringLiteral("page"))->height(), 720);
    EXPECT_EQ(router->location(), QStringLiteral("/captions"));
}
