// The ad chrome over the video under the offscreen platform, on a session
// whose ad comes from a loopback ad server; any QML warning fails the test.
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/playback_fixture.h"
#include "screens/player/player_screen_model.h"
#include "screens/player/vast_ad_overlay.h"
#include "services/platform/external_player.h"
#include "support/fake_ad_server.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

using Ad = FakeAdServer::Ad;

// Stands in for the system browser: it reports success and keeps the addresses in the order they
// were opened.
struct RecordingOpener final : UrlOpener {
    bool openUrl(const QUrl &url) override {
        urls << url.toString();
        return true;
    }
    QStringList urls;
};

class VastAdOverlayQml : public WidgetGalleryTestOn<PlaybackFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        // The QML engine takes ownership of the image provider, so nothing here deletes it.
        engine.addImageProvider(QStringLiteral("kivo"), new PixelArtwork);
        browser = std::make_unique<ExternalBrowser>(opener);
        // The provider is built here instead of through makePlayback(), so that it gets the test's
        // clock, the scripted engines and a browser hook that ends in the recording opener.
        PlaybackProviderOptions o;
        o.clock = &clock;
        o.prefs = prefs.get();
        o.engineFactory = engines.factory();
        o.seams = recordingSeams();
        o.openInBrowser = [this](const QString &url) { return browser->open(url); };
        playback = std::make_unique<PlaybackProvider>(*lib, std::move(o));
    }
    void TearDown() override {
        // The window goes first and the loop then settles, so the QML items that read playback and
        // texts are gone before the base class tears down the rest.
        window.reset();
        settle();
        WidgetGalleryTestOn<PlaybackFixture>::TearDown();
    }

    QQuickWindow *openOverlay() {
        // The overlay reads its objects from properties of the root item, which are filled from
        // the map below. They are passed as plain pointers, so the fixture has to keep them alive
        // as long as the window.
        return open(R"(
    VastAdOverlay {
        anchors.fill: parent
        playback: root.playback
        texts: root.texts
    })",
                    {{QStringLiteral("playback"), QVariant::fromValue<QObject *>(playback.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}});
    }

    // Opens a film whose pre-roll is the ad, and ticks the ad to `at`.
    void playAd(const Ad &ad, std::chrono::milliseconds at) {
        // The server hands out the ad under a tag address, and the film carries that address.
        // Opening the film therefore makes the ad current first, which is checked before any
        // position is sent.
        const QString tag = ads.serveTag(ad.id, ads.vast({ad}));
        MediaItem m = vod(QStringLiteral("film"), 10min);
        m.vastUrl = tag;
        auto run = start(playback->open(m, true));
        ASSERT_TRUE(driveUntilDone(run));
        ASSERT_TRUE(playback->ads().adIsCurrent());
        engines.last()->emitPlaying(true);
        tick(at);
    }
    // The time is an absolute position in the ad, not a step. The order matters: the position is
    // reported, the clock passes the notification interval, and then the bindings and the layout
    // catch up, so texts and rectangles can be read right after the call.
    void tick(std::chrono::milliseconds at) {
        engines.last()->emitPosition(at);
        // Position notifications are spaced on the clock.
        clock.advanceMs(PlaybackProvider::kPositionNotifyMs);
        settle();
        window->grabWindow(); // lays out what the tick changed
    }
    void press(QQuickItem *target) {
        ASSERT_TRUE(target);
        // The click goes through the window at the item's centre, so it reaches the item only if
        // nothing above it takes the click.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // A missing item gives an empty string, so a comparison with an expected text fails instead of
    // crashing.
    QString textOf(const QString &name) const {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // In Qt Quick an item inside a hidden parent counts as not visible, so this covers the whole
    // chain above it.
    bool shown(const QString &name) const {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    // In window coordinates. A missing item gives an empty rectangle, which intersects nothing, so
    // checks for overlap need a separate check that it is not empty.
    QRectF rectOf(const QString &name) const {
        QQuickItem *i = item(name);
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }

    Texts texts;
    FakeAdServer ads;
    RecordingOpener opener;
    // Declared after the opener it is built on, so it is destroyed before it.
    std::unique_ptr<ExternalBrowser> browser;
};

} // namespace

TEST_F(VastAdOverlayQml, CountsDownThenOffersTheSkip) {
    // The overlay is opened before the ad exists, so the checks below also show that it reacts
    // when an ad becomes current.
    ASSERT_TRUE(openOverlay());
    // No ad: nothing drawn.
    EXPECT_FALSE(shown(QStringLiteral("vastAdOverlay")));

    Ad ad{QStringLiteral("s1"), ads.server.url("/media/s1.mp4")};
    ad.duration = QStringLiteral("00:00:30");
    ad.skipOffset = QStringLiteral("00:00:05");
    playAd(ad, 2400ms);
    EXPECT_TRUE(shown(QStringLiteral("vastAdOverlay")));
    QQuickItem *badge = item(QStringLiteral("vastAdBadge"));
    ASSERT_TRUE(badge);
    // The badge is a container whose first child carries the text. At 2.4 s of 30 s there are 27.6
    // s left, shown as 27.
    EXPECT_EQ(badge->childItems().first()->property("text").toString(), QStringLiteral("Ad \u00b7 27s"));
    // The label gives the time left in the ad, the same 27 s as the badge; the skip offset decides
    // when the control becomes enabled.
    EXPECT_EQ(textOf(QStringLiteral("vastAdSkip")), QStringLiteral("Skip in 27s"));
    EXPECT_FALSE(item(QStringLiteral("vastAdSkip"))->isEnabled());
    // No click-through: no "Learn more".
    EXPECT_FALSE(shown(QStringLiteral("vastAdLearnMore")));
    // The action row sits 16 from the right and 36 from the bottom.
    const QRectF row = rectOf(QStringLiteral("vastAdActions"));
    EXPECT_EQ(row.right(), 1280 - 16);
    EXPECT_EQ(row.bottom(), 720 - 36);

    // Exactly at the offset of 5 s the skip is already offered.
    tick(5s);
    EXPECT_EQ(textOf(QStringLiteral("vastAdSkip")), QStringLiteral("Skip ad"));
    ASSERT_TRUE(item(QStringLiteral("vastAdSkip"))->isEnabled());
    press(item(QStringLiteral("vastAdSkip")));
    // The skip finishes asynchronously, so the test drives the session until the ad is no longer
    // current.
    ASSERT_TRUE(driveUntil([&] { return !playback->ads().adIsCurrent(); }));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("vastAdOverlay")));
    // The tracking request travels over the loopback network, so it is awaited for up to 10 s
    // instead of being read at once.
    EXPECT_TRUE(runUntil([&] { return ads.hits(QStringLiteral("s1"), QStringLiteral("skip")) == 1; }, 10s));
}

TEST_F(VastAdOverlayQml, LearnMoreSendsTheClickPixelAndOpensTheBrowser) {
    ASSERT_TRUE(openOverlay());
    Ad ad{QStringLiteral("c1"), ads.server.url("/media/c1.mp4")};
    ad.clickThrough = true;
    ad.duration.clear(); // no Duration: the engine's, once it has one
    playAd(ad, 1s);
    // With neither a Duration in the ad nor a length from the engine there is nothing to count
    // down, so the label is plain.
    EXPECT_EQ(textOf(QStringLiteral("vastAdSkip")), QStringLiteral("Ad"));
    engines.last()->emitDuration(20s);
    // The tick after the new length makes the overlay recompute: 20 - 2 = 18.
    tick(2s);
    EXPECT_EQ(textOf(QStringLiteral("vastAdSkip")), QStringLiteral("Skip in 18s"));
    ASSERT_TRUE(shown(QStringLiteral("vastAdLearnMore")));
    EXPECT_EQ(textOf(QStringLiteral("vastAdLearnMore")), QStringLiteral("Learn more"));
    EXPECT_FALSE(rectOf(QStringLiteral("vastAdLearnMore")).intersects(rectOf(QStringLiteral("vastAdSkip"))));
    press(item(QStringLiteral("vastAdLearnMore")));
    EXPECT_TRUE(runUntil([&] { return ads.hits(QStringLiteral("c1"), QStringLiteral("click")) == 1; }, 10s));
    EXPECT_EQ(opener.urls, QStringList{ads.landing(QStringLiteral("c1"))});
    // Opening the landing page leaves the ad current; it does not count as a skip.
    EXPECT_TRUE(playback->ads().adIsCurrent());
}

TEST_F(VastAdOverlayQml, IconsAndTheCompanionTakeTheirClampedSizesAndPlaces) {
    ASSERT_TRUE(openOverlay());
    const QString image = ads.server.url("/img/icon.png");
    Ad ad{QStringLiteral("i1"), ads.server.url("/media/i1.mp4")};
    // The first icon uses named sides and gives no height and no offset. The second uses numbers
    // for its position and is due from 5 s for 10 s, so until 15 s. The suffixes ?a, ?b and ?c
    // keep the three image addresses apart. Both arguments go into one arg() call, which replaces
    // them in a single pass, so a percent sign inside an address is not taken for a placeholder.
    ad.iconXml = QStringLiteral(
                     "<Icon program=\"AdChoices\" width=\"200\" xPosition=\"left\" yPosition=\"bottom\">"
                     "<StaticResource creativeType=\"image/png\"><![CDATA[%1?a]]></StaticResource></Icon>"
                     "<Icon program=\"Other\" width=\"10\" height=\"30\" xPosition=\"20\" yPosition=\"75\" "
                     "offset=\"00:00:05\" duration=\"00:00:10\">"
                     "<StaticResource creativeType=\"image/png\"><![CDATA[%1?b]]></StaticResource>"
                     "<IconViewTracking><![CDATA[%2]]></IconViewTracking></Icon>")
                     .arg(image, ads.pixel(QStringLiteral("i1"), QStringLiteral("iconView")));
    ad.companionXml = QStringLiteral("<Companion width=\"728\" height=\"90\"><StaticResource "
                                     "creativeType=\"image/png\"><![CDATA[%1?c]]></StaticResource></Companion>")
                          .arg(image);
    playAd(ad, 1s);

    // Left and bottom, 80 by 40 (200 clamped, no height).
    QRectF first = rectOf(QStringLiteral("vastAdIcon:0"));
    // Icons end 96 above the bottom, at 720 - 96 = 624, so one 40 high starts at 584.
    EXPECT_EQ(first, QRectF(16, 720 - 96 - 40, 80, 40));
    // The second waits for its offset.
    EXPECT_FALSE(item(QStringLiteral("vastAdIcon:1")));
    tick(5s);
    // xPosition 20 and yPosition 75: left and bottom; 16 by 30.
    EXPECT_EQ(rectOf(QStringLiteral("vastAdIcon:1")), QRectF(16, 720 - 96 - 30, 16, 30));
    EXPECT_TRUE(runUntil([&] { return ads.hits(QStringLiteral("i1"), QStringLiteral("iconView")) == 1; }, 10s));
    // The end is inclusive: 5 + 10 = 15 s still shows the icon, and one millisecond later it is
    // gone.
    tick(15s);
    EXPECT_TRUE(item(QStringLiteral("vastAdIcon:1")));
    tick(15001ms);
    EXPECT_FALSE(item(QStringLiteral("vastAdIcon:1")));

    // The banner: 728 by 90 becomes 400 by 90, 88 above the bottom.
    ASSERT_TRUE(shown(QStringLiteral("vastAdCompanion")));
    // The top edge is 720 - 88 - 90 = 542. The width is cut to 400 while the height stays 90, so
    // the two sides are limited independently and the proportions are not kept.
    EXPECT_EQ(rectOf(QStringLiteral("vastAdCompanion")), QRectF(16, 720 - 88 - 90, 400, 90));
}

// The player route with a pre-roll at both window sizes: the badge, the skip
// control and "Learn more" lie inside the picture and apart. The grabs stay
// in the build tree (test-artefacts/ad-overlay).
TEST_F(VastAdOverlayQml, ThePlayersAdChromeFitsAtBothWindowSizes) {
    // The duration is left at the default of the fake ad; the skip label further down depends on
    // it.
    Ad ad{QStringLiteral("p1"), ads.server.url("/media/p1.mp4")};
    ad.clickThrough = true;
    ad.skipOffset = QStringLiteral("00:00:05");
    // playAd() is not used here because the film is opened by the player route and not by the
    // test.
    const QString tag = ads.serveTag(ad.id, ads.vast({ad}));
    MediaItem m = vod(QStringLiteral("film"), 10min);
    m.title = QStringLiteral("A film after an ad");
    m.vastUrl = tag;
    KivoRouter router{RouterOptions{}};
    // The route is set before the scene loads, so the stack comes up directly on the player.
    router.go(QStringLiteral("/player"), m);
    ASSERT_TRUE(open(R"(
    RouteStack {
        anchors.fill: parent
        router: root.router
        shell: root.shell
        texts: root.texts
        scope: -1
    })",
                     {{QStringLiteral("router"), QVariant::fromValue<QObject *>(&router)},
                      {QStringLiteral("playback"), QVariant::fromValue<QObject *>(playback.get())},
                      {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                      {QStringLiteral("messenger"), QVariant::fromValue<QObject *>(&messenger)},
                      {QStringLiteral("shell"), QVariant::fromValue<QObject *>(&model)}}));
    // The second function plays the engine's part by reporting that it plays and no longer
    // buffers. The engine may not exist yet while the route is still opening the film, hence the
    // null check.
    ASSERT_TRUE(driveUntil(
        [&] {
            settle();
            return playback->ads().adIsCurrent() && !playback->isLoading();
        },
        [this] {
            if (ScriptedPlaybackEngine *e = engines.last()) {
                e->emitPlaying(true);
                e->emitBuffering(false);
            }
        }));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/ad-overlay");
    // Saving an image does not create missing directories, so the path is made first.
    QDir().mkpath(artefacts);
    // One moment before the skip offset of 5 s and one after it, so both forms of the skip control
    // are measured.
    for (const auto &[at, name] : {std::pair{2s, "countdown"}, std::pair{6s, "skip"}}) {
        tick(at);
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            window->resize(size);
            // The new size has to pass through the bindings before the rectangles are read.
            settle();
            const QRectF picture = rectOf(QStringLiteral("playerVideoSurface"));
            const QRectF badge = rectOf(QStringLiteral("vastAdBadge"));
            const QRectF skip = rectOf(QStringLiteral("vastAdSkip"));
            const QRectF more = rectOf(QStringLiteral("vastAdLearnMore"));
            // Names the moment and the width in each failure message, since the same checks run
            // four times.
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size.width()));
            // The picture beside the browse panel.
            const double panel = PlayerPageFrame::sidePanelWidth(size.width(), true);
            // The picture starts at the left edge and takes the full height; the panel takes its
            // width from the right.
            EXPECT_EQ(picture, QRectF(0, 0, size.width() - panel, size.height()));
            for (const QRectF &r : {badge, skip, more}) {
                // Needed before the overlap checks, which an item that is missing or has no size
                // would pass.
                EXPECT_FALSE(r.isEmpty());
                EXPECT_TRUE(picture.contains(r));
            }
            EXPECT_FALSE(skip.intersects(more));
            EXPECT_FALSE(badge.intersects(skip) || badge.intersects(more));
            // While the player's bars show, the ad chrome stays clear of them.
            if (QQuickItem *chrome = item(QStringLiteral("playerChrome")); chrome && chrome->isEnabled()) {
                for (const char *control : {"playerMinimize", "playerTitleBlock", "playerSettingsButton",
                                            "playerScrubber", "playerTimeLabel", "playerDurationLabel",
                                            "playerFullscreen"}) {
                    const QRectF c = rectOf(QLatin1String(control));
                    // Stops at a control that was not found, because an empty rectangle would make
                    // the overlap check below meaningless.
                    ASSERT_FALSE(c.isEmpty()) << control;
                    for (const QRectF &r : {badge, skip, more})
                        EXPECT_FALSE(r.intersects(c)) << control;
                }
            }
            // At 2 s the label shows 38, so the default ad lasts 40 s; at 6 s the offset has
            // passed.
            EXPECT_EQ(textOf(QStringLiteral("vastAdSkip")),
                      at < 5s ? QStringLiteral("Skip in 38s") : QStringLiteral("Skip ad"));
            // Four images result, such as countdown-1280.png and skip-1920.png.
            window->grabWindow().save(
                QDir(artefacts).filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(name)).arg(size.width())));
        }
    }
}

TEST(VastAdOverlayModel, ReadsIconSidesAndClampsSizes) {
    struct Case {
        QString text;
        bool horizontal;
        // Near means left on the horizontal axis and top on the vertical one.
        bool near;
    };
    // Words are trimmed and read without regard to case, and they count on their own axis. Numbers
    // below 50 are near and 50 itself is far, so 49.9 gives top and 50 gives right. Other text
    // falls back to the far side horizontally and the near side vertically: "centre" means right
    // on one axis and top on the other.
    const QList<Case> cases{
        {"left", true, true},     {" Right ", true, false}, {"top", false, true},   {"BOTTOM", false, false},
        {"20", true, true},       {"75", false, false},     {"50", true, false},    {"49.9", false, true},
        {"centre", true, false},  {"centre", false, true},  {"top", true, false},   {"", false, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VastAdOverlayModel::iconNearSide(c.text, c.horizontal), c.near)
            << c.text.toStdString() << " " << c.horizontal;
    // A missing icon size becomes 40, and given sizes are held between 16 and 80.
    EXPECT_EQ(VastAdOverlayModel::iconSide(std::nullopt), 40);
    EXPECT_EQ(VastAdOverlayModel::iconSide(200), 80);
    EXPECT_EQ(VastAdOverlayModel::iconSide(4), 16);
    // Companions have limits of their own: a missing width becomes 300 and 50 is raised to 80,
    // while a missing height becomes 60 and 200 is cut to 120. The upper width limit of 400 shows
    // in the 728 wide banner above.
    EXPECT_EQ(VastAdOverlayModel::companionWidthFor(std::nullopt), 300);
    EXPECT_EQ(VastAdOverlayModel::companionWidthFor(50), 80);
    EXPECT_EQ(VastAdOverlayModel::companionHeightFor(std::nullopt), 60);
    EXPECT_EQ(VastAdOverlayModel::companionHeightFor(200), 120);
}
