/*
 * Drives the player's QML in a window against a scripted playback engine and checks where the
 * now-playing banner and the nearby-programmes sheet lie and what they say. A test first puts a
 * guide into the library under channel id "1", then calls playChannelOneWithThePanelFolded, which
 * routes to the player, opens the window and feeds engine events until the channel plays. After
 * that, items are looked up by name and compared as rectangles in scene coordinates. The chrome
 * hides by itself during playback, so the waits keep moving the mouse. Both tests run 1280x720 and
 * 1920x1080 in the same window, so each round has to leave the player as it found it.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_fixture.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

class NowPlayingBannerQml : public WidgetGalleryTestOn<PlaybackFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        // Registered before anything is opened, so that the engine which later plays the channel
        // already has the setting.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        makePlayback();
        router = std::make_unique<KivoRouter>(RouterOptions{});
    }
    void TearDown() override {
        // The window goes first: its QML holds plain pointers to the router and the playback
        // provider. settle() then lets pending work run while both still exist, and the router is
        // freed last.
        window.reset();
        settle();
        WidgetGalleryTestOn<PlaybackFixture>::TearDown();
        router.reset();
    }
    QQuickWindow *openRoutes() {
        // The QML reads its objects from root, which gets them from the map below. They travel as
        // plain QObject pointers, so ownership stays with the fixture and each of them has to
        // outlive the window.
        return open(R"(
    RouteStack {
        anchors.fill: parent
        router: root.router
        shell: root.shell
        texts: root.texts
        scope: -1
    })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("playback"), QVariant::fromValue<QObject *>(playback.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("messenger"), QVariant::fromValue<QObject *>(&messenger)},
                     {QStringLiteral("shell"), QVariant::fromValue<QObject *>(&model)}});
    }
    // Opens the player on channel "One" and waits until it plays; the browse
    // panel is folded so that the banner shows.
    bool playChannelOneWithThePanelFolded() {
        // The location is set before the window opens, so the route stack comes up on the player
        // straight away.
        router->go(QStringLiteral("/player"), channel(QStringLiteral("One"), QStringLiteral("1")));
        if (!openRoutes())
            return false;
        // The first callback is the goal: a current item that is no longer loading. The second
        // plays the engine's part by reporting playback and the end of buffering; its null check
        // covers the time before an engine exists.
        const bool playing = driveUntil(
            [&] {
                settle();
                return playback->session().current && !playback->isLoading();
            },
            [this] {
                if (ScriptedPlaybackEngine *e = engines.last()) {
                    e->emitPlaying(true);
                    e->emitBuffering(false);
                }
            });
        if (playing)
            playback->controls().setBrowsePanelCollapsed(true);
        return playing;
    }
    // Maps the item's own rectangle into the scene, so that items with different parents can be
    // compared. A missing item fails the test but yields an empty rectangle, which lets the
    // remaining checks run without a null access.
    QRectF rectOf(const char *name) {
        QQuickItem *i = item(QString::fromLatin1(name));
        EXPECT_TRUE(i) << name;
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
};

} // namespace

// A live channel with a guide: the banner sits above the bottom bar inside
// the window at both sizes, names the programme and unfolds its description.
TEST_F(NowPlayingBannerQml, TheBannerSitsAboveTheBottomBarAndUnfolds) {
    // The programme is placed around the fixture's clock: begun 15 minutes ago, ending in 45. Its
    // guide key "1" has to equal the id of the channel that is opened, or the banner finds no
    // programme.
    const DateTime now = DateTime::nowUtc(clock);
    EpgProgram airing;
    airing.channelId = QStringLiteral("1");
    airing.title = QStringLiteral("Evening News with a rather long title that the banner has to cut somewhere");
    airing.start = now.addMs(-15 * 60'000);
    airing.end = now.addMs(45 * 60'000);
    airing.description = QStringLiteral("The day's headlines, sport and the weather for the region.");
    lib->guide().state().guideByChannel.insert(QStringLiteral("1"), {airing});
    ASSERT_TRUE(playChannelOneWithThePanelFolded());
    // The chrome hides after its delay while playing: a hover brings it back.
    int moves = 0;
    // Switches between x = 420 and x = 400, so that each call really changes the position; a move
    // to the same point might not count as a hover.
    const auto hover = [&] { QTest::mouseMove(window.get(), QPoint(400 + 20 * (++moves % 2), 300)); };
    // A slow machine may pass the delay before the banner is first seen.
    ASSERT_TRUE(driveUntil([&] {
        settle();
        hover();
        QQuickItem *b = item(QStringLiteral("nowPlayingBanner"));
        return b && b->isVisible();
    }));
    EXPECT_TRUE(item(QStringLiteral("nowPlayingTitle"))->property("text").toString().startsWith(u"Evening News"));
    // The text is read from the badge's first child item, so the label has to stay first in the
    // QML.
    EXPECT_EQ(item(QStringLiteral("nowPlayingBadge"))->childItems().value(0)->property("text").toString(),
              QStringLiteral("NOW"));
    EXPECT_TRUE(item(QStringLiteral("nowPlayingTimeLine"))->property("text").toString().endsWith(
        QStringLiteral("m left \u00B7 Guide")));
    QQuickItem *expand = item(QStringLiteral("nowPlayingExpand"));
    // Clicks the description toggle once the chrome shows.
    const auto clickExpand = [&] {
        // Waits for full opacity, so that the click doesn't fall on a chrome that is still fading.
        // The toggle's centre is mapped only at the click, since resizing and unfolding both move
        // it.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            hover();
            return item(QStringLiteral("playerChrome"))->opacity() == 1;
        }));
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          expand->mapToScene(QPointF(expand->width() / 2, expand->height() / 2)).toPoint());
    };
    // The toggle is looked up once and the pointer is used at both sizes, so the item has to
    // survive resizing and folding. The null check must come before the first clickExpand, which
    // dereferences it.
    ASSERT_TRUE(expand && expand->isVisible());
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            hover();
            return item(QStringLiteral("playerChrome"))->opacity() == 1;
        }));
        // Touching edges are allowed throughout: contains() accepts a shared border, and bottom()
        // of a QRectF is y + height, so equality with the bar's top means no overlap.
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        const QRectF banner = rectOf("nowPlayingBanner");
        EXPECT_TRUE(whole.contains(banner)) << size.width();
        EXPECT_LE(banner.bottom(), rectOf("playerBottomBar").top()) << size.width();
        EXPECT_GE(banner.top(), rectOf("playerTopBar").bottom()) << size.width();
        EXPECT_TRUE(banner.contains(rectOf("nowPlayingTitle"))) << size.width();
        EXPECT_FALSE(rectOf("nowPlayingTitle").intersects(rectOf("nowPlayingExpand"))) << size.width();

        // Unfolded, the description grows the banner upwards.
        clickExpand();
        ASSERT_TRUE(driveUntil([&] {
            settle();
            hover();
            return item(QStringLiteral("nowPlayingDescription"))->isVisible();
        }));
        // The description can be visible before the banner has grown enough to hold it, hence a
        // second wait on the geometry.
        ASSERT_TRUE(driveUntil([&] {
            settle();
            hover();
            return rectOf("nowPlayingBanner").contains(rectOf("nowPlayingDescription"));
        })) << size.width();
        EXPECT_LE(rectOf("nowPlayingBanner").bottom(), rectOf("playerBottomBar").top()) << size.width();
        // Pictures are kept only when the variable names a directory, one per width, such as
        // now-playing-banner-1280.png. The result of save() is not checked, so a failed write
        // doesn't fail the test.
        const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
        if (!keep.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] {
                hover();
                return item(QStringLiteral("playerChrome"))->opacity() == 1;
            }));
            QDir().mkpath(keep);
            window->grabWindow().save(
                QDir(keep).filePath(QStringLiteral("now-playing-banner-%1.png").arg(size.width())));
        }
        // The banner grows by an animation: the toggle is clicked where it comes to rest.
        QRectF lastExpand;
        // An invalid timer marks the first pass. Each change of position restarts it, so the wait
        // ends once the toggle has stood still for 100 ms: if it last moves at 250 ms, that is at
        // 350 ms or a little later.
        QElapsedTimer atRest;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                settle();
                hover();
                const QRectF now = rectOf("nowPlayingExpand");
                if (now != lastExpand || !atRest.isValid()) {
                    lastExpand = now;
                    atRest.start();
                    return false;
                }
                return atRest.elapsed() >= 100;
            },
            10'000));
        // Folds the description again, so that the next size starts from the same state.
        clickExpand();
        ASSERT_TRUE(driveUntil([&] {
            settle();
            hover();
            return !item(QStringLiteral("nowPlayingDescription"))->isVisible();
        }));
    }
}

// A tap on the banner opens the nearby programmes over the picture: inside
// the window at both sizes, the airing programme and an earlier one in
// view, each row's title clear of its chip and mark; Escape closes it.
TEST_F(NowPlayingBannerQml, ABannerTapOpensTheNearbyProgrammesAndEscapeClosesIt) {
    const DateTime now = DateTime::nowUtc(clock);
    QList<EpgProgram> guide;
    // Eleven hour-long programmes, end to end. For h = 0 the start is 20 minutes ago and the end
    // 40 minutes ahead; h = -1 ran from 80 to 20 minutes ago. The row number used below is h + 7,
    // which holds only while the starts fall on one day, as another day's header would shift the
    // rows.
    for (int h = -6; h <= 4; ++h) {
        EpgProgram p;
        p.channelId = QStringLiteral("1");
        p.title = h == 0 ? QStringLiteral("Evening News") : QStringLiteral("Programme %1 with a longer title").arg(h);
        p.start = now.addMs((h * 60 - 20) * 60'000);
        p.end = p.start.addMs(60 * 60'000);
        guide.append(p);
    }
    lib->guide().state().guideByChannel.insert(QStringLiteral("1"), guide);
    ASSERT_TRUE(playChannelOneWithThePanelFolded());
    int moves = 0;
    const auto hover = [&] { QTest::mouseMove(window.get(), QPoint(400 + 20 * (++moves % 2), 300)); };
    // Returns the outcome instead of asserting, so that the caller can add the window size to the
    // failure.
    const auto chromeUp = [&] {
        return QTest::qWaitFor([&] {
            settle();
            hover();
            QQuickItem *b = item(QStringLiteral("nowPlayingBanner"));
            return b && b->isVisible() && item(QStringLiteral("playerChrome"))->opacity() == 1;
        });
    };
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(size);
        settle();
        ASSERT_TRUE(chromeUp()) << size.width();
        // The tap lands on the time line, away from the banner's buttons.
        QQuickItem *line = item(QStringLiteral("nowPlayingTimeLine"));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, line->mapToScene(QPointF(20, line->height() / 2)).toPoint());
        // The sheet may show before its list has built the rows, so the airing row is awaited as
        // well.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            settle();
            QQuickItem *sheet = item(QStringLiteral("nearbyProgrammesSheet"));
            return sheet && sheet->isVisible() && item(QStringLiteral("nearbyRow:7"));
        })) << size.width();
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        const QRectF surface = rectOf("nearbyProgrammesSurface");
        EXPECT_TRUE(whole.contains(surface)) << size.width();
        // 62% of the window's height, give or take a pixel: 446.4 at 720 and 669.6 at 1080.
        EXPECT_NEAR(surface.height(), size.height() * 0.62, 1) << size.width();
        EXPECT_LE(surface.width(), 560) << size.width();
        EXPECT_EQ(item(QStringLiteral("nearbyProgrammesChannel"))->property("text").toString(), QStringLiteral("One"));
        // Rows: today's header, six earlier, the airing one (row 7) and four later.
        QQuickItem *list = item(QStringLiteral("nearbyProgrammesList"));
        ASSERT_TRUE(list);
        const QRectF listRect = rectOf("nearbyProgrammesList");
        // The list's rectangle is taken once, as the rows move and the viewport stays. The airing
        // row has to fit in completely, while for the earlier one a visible strip is enough.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            settle();
            return item(QStringLiteral("nearbyRow:7")) && listRect.contains(rectOf("nearbyRow:7")) &&
                   item(QStringLiteral("nearbyRow:6")) && listRect.intersects(rectOf("nearbyRow:6"));
        })) << size.width();
        EXPECT_EQ(item(QStringLiteral("nearbyTitle:7"))->property("text").toString(), QStringLiteral("Evening News"));
        for (int row = 1; row <= 11; ++row) {
            const QString n = QString::number(row);
            // Rows without an item at this moment are skipped, so only those the list has built
            // are checked. Row 0 is left out because it is the header.
            if (!item(QStringLiteral("nearbyRow:") + n))
                continue;
            const QRectF title = rectOf(("nearbyTitle:" + n).toLatin1().constData());
            EXPECT_FALSE(title.intersects(rectOf(("nearbyChip:" + n).toLatin1().constData()))) << row;
            // A hidden mark still has a geometry, so it is compared only when it shows.
            if (item(QStringLiteral("nearbyMark:") + n)->isVisible()) {
                EXPECT_FALSE(title.intersects(rectOf(("nearbyMark:" + n).toLatin1().constData()))) << row;
            }
        }
        const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            window->grabWindow().save(
                QDir(keep).filePath(QStringLiteral("nearby-programmes-%1.png").arg(size.width())));
        }
        QTest::keyClick(window.get(), Qt::Key_Escape);
        // Waits until the sheet is gone and not merely hidden, so that the next size opens a new
        // one.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            settle();
            return !item(QStringLiteral("nearbyProgrammesSheet"));
        })) << size.width();
        // Escape may close the sheet only. Had it left the player as well, the next round would
        // have no banner to tap.
        EXPECT_TRUE(router->location().startsWith(u"/player")) << router->location().toStdString();
    }
}
