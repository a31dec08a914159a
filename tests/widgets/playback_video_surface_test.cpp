/*
 * Checks three layers of the playback picture: the arithmetic that places it, the data shown when
 * there is only sound, and the QML surfaces that draw both. The first two groups are tables over
 * the plain functions `VideoAspectLayout::placement` and `AudioOnlyStageView::of`. The others load
 * QML into a window over a playback session with scripted engines; `play()` opens an item and
 * feeds the engine's signals until loading ends. The session has one video view, which surfaces
 * hand over through `hostsVideo`, so those tests follow its parent, geometry, visibility and
 * engine across each change.
 */
#include "widget_gallery_fixture.h"

#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/media_hints.h"
#include "providers/playback_fixture.h"
#include "services/playback/video/mpv_video_item.h"
#include "widgets/audio_only_stage.h"
#include "widgets/playback_video_surface.h"
#include "widgets/player/video_aspect_layout.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// A 16:9 area: a 16:9 frame covers it exactly, while a 4:3 frame fitted to the height is 900 * 4 /
// 3 = 1200 wide and leaves (1600 - 1200) / 2 = 200 on each side.
const QSizeF kWide(1600, 900);

} // namespace

// The picture's rectangle for each aspect mode, area and frame size.
TEST(VideoAspectLayout, PlacesThePictureByTheAspectMode) {
    // Expected rectangles are worked out by hand. Fit takes the smaller scale: 16/9 in a 900
    // square gives a height of 900 * 9 / 16 = 506.25 and a top of (900 - 506.25) / 2 = 196.875.
    // Zoom takes the larger: 640x480 on 1600x900 scales by 1600 / 640 = 2.5 to 1600x1200, so the
    // top is (900 - 1200) / 2 = -150. A negative origin means the picture overhangs the area.
    struct Case {
        const char *what;
        VideoAspectMode mode;
        QSizeF area;
        int frameWidth, frameHeight;
        QRectF expected;
    } cases[] = {
        {"fit, same ratio fills", VideoAspectMode::fit, kWide, 1920, 1080, {0, 0, 1600, 900}},
        {"fit, 4:3 frame pillarboxed", VideoAspectMode::fit, kWide, 640, 480, {200, 0, 1200, 900}},
        {"fit, wide frame on a square letterboxed", VideoAspectMode::fit, {900, 900}, 1920, 1080,
         {0, 196.875, 900, 506.25}},
        {"fit, no frame size lays out as 16/9", VideoAspectMode::fit, {900, 900}, 0, 0,
         {0, 196.875, 900, 506.25}},
        {"fit, one side unknown lays out as 16/9", VideoAspectMode::fit, {900, 900}, 1920, 0,
         {0, 196.875, 900, 506.25}},
        {"fill stretches over the area", VideoAspectMode::fill, kWide, 640, 480, {0, 0, 1600, 900}},
        {"zoom covers and crops", VideoAspectMode::zoom, kWide, 640, 480, {0, -150, 1600, 1200}},
        {"zoom of a wide frame on a square", VideoAspectMode::zoom, {900, 900}, 1920, 1080,
         {-350, 0, 1600, 900}},
        {"16:9 ignores the frame", VideoAspectMode::ratio16x9, {900, 900}, 640, 480, {0, 196.875, 900, 506.25}},
        {"4:3 on a 16:9 area: bars left and right", VideoAspectMode::ratio4x3, kWide, 1920, 1080,
         {200, 0, 1200, 900}},
        {"an empty area gives the area", VideoAspectMode::zoom, {0, 0}, 1920, 1080, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const QRectF r = VideoAspectLayout::placement(c.mode, c.area, c.frameWidth, c.frameHeight);
        // Compared side by side with a tolerance, since ratios such as 16/9 have no exact binary
        // value.
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-6) << c.what;
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-6) << c.what;
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-6) << c.what;
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-6) << c.what;
    }
}

// What the stage shows of an item, full and compact, loading or not.
TEST(AudioOnlyStage, ShowsTheItemsArtworkTitlesAndPill) {
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    // The prefix shows whether the callback was used: a live item must come out as "Official Night
    // Jazz", a `vod` item must keep its bare title.
    const auto displayTitle = [](const MediaItem &item) { return QStringLiteral("Official ") + item.title; };
    MediaItem plain;
    plain.kind = MediaKind::vod;
    plain.title = QStringLiteral("Night Jazz");
    // The variants build on one another: `localFile` and `custom` keep the group of `grouped`, so
    // their rows also prove that a subtitle wins over a group. The padding spaces test the
    // trimming.
    MediaItem grouped = plain;
    grouped.group = QStringLiteral("  Jazz stations ");
    MediaItem localFile = grouped;
    localFile.subtitle = QStringLiteral(" Local file ");
    MediaItem custom = grouped;
    custom.subtitle = QStringLiteral(" Live from Oslo ");
    MediaItem live = plain;
    live.kind = MediaKind::live;
    live.posterUrl = QStringLiteral("  https://art.example.invalid/jazz.png ");
    MediaItem blankArt = plain;
    blankArt.posterUrl = QStringLiteral("   ");

    // The three flags at the end are backdrop, centre and texts. Compact is decided before
    // loading: the live item when loading shows its backdrop without a centre, but when compact
    // and loading it shows the centre without a backdrop.
    struct Case {
        const char *what;
        MediaItem item;
        bool compact, loading;
        QString title, subtitle;
        bool backdrop, centre, texts;
    } cases[] = {
        {"no subtitle, no group: Radio", plain, false, false, "Night Jazz", "Radio", false, true, true},
        {"blank artwork counts as none", blankArt, false, false, "Night Jazz", "Radio", false, true, true},
        {"the group under the title", grouped, false, false, "Night Jazz", "Jazz stations", false, true, true},
        {"a stored origin subtitle is localised", localFile, false, false, "Night Jazz", "Local file", false,
         true, true},
        {"another subtitle as it stands, trimmed", custom, false, false, "Night Jazz", "Live from Oslo", false,
         true, true},
        {"live items take the display title", live, false, false, "Official Night Jazz", "Radio", true, true,
         true},
        {"loading keeps background, glow and backdrop only", live, false, true, "", "", true, false, false},
        {"compact: the small badge alone", live, true, false, "", "", false, true, false},
        {"compact ignores loading", live, true, true, "", "", false, true, false},
    };
    for (const Case &c : cases) {
        const AudioOnlyStageView v = AudioOnlyStageView::of(c.item, c.compact, c.loading, en, displayTitle);
        EXPECT_EQ(v.title, c.title) << c.what;
        EXPECT_EQ(v.subtitle, c.subtitle) << c.what;
        EXPECT_EQ(v.showBackdrop, c.backdrop) << c.what;
        EXPECT_EQ(v.showCentre, c.centre) << c.what;
        EXPECT_EQ(v.showTexts, c.texts) << c.what;
        // The remaining expectations follow from the row. The pill goes with the texts, whatever
        // the item's kind, so `plain` has it too.
        EXPECT_EQ(v.badgeText, c.texts ? QStringLiteral("LIVE") : QString()) << c.what;
        EXPECT_EQ(v.badgeSide, c.compact ? 40 : 148) << c.what;
        // Artwork is decoded at twice the badge's side: 80 for the compact badge of 40, 296 for
        // the full one of 148.
        EXPECT_EQ(v.badgeDecodeWidth, 2 * v.badgeSide) << c.what;
        EXPECT_EQ(v.badgeFadeIn, !c.compact) << c.what;
    }
    // The stored address has spaces around it and must come out trimmed.
    EXPECT_EQ(AudioOnlyStageView::of(live, false, false, en, displayTitle).artUrl,
              QStringLiteral("https://art.example.invalid/jazz.png"));
}

namespace {

// Surfaces over a real playback session with scripted engines, in a window.
class PlaybackSurfaceTest : public WidgetGalleryTestOn<PlaybackFixture> {
protected:
    // The hook goes in before `makePlayback()`, so an engine created during that call starts on
    // open as well.
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        makePlayback();
    }
    // Becomes `root.session` and `root.texts` in the QML. Both are passed as plain object pointers
    // that the fixture owns, and `playback` must exist by then, which `SetUp()` sees to.
    QVariantMap roots() {
        return {{QStringLiteral("session"), QVariant::fromValue<QObject *>(playback.get())},
                {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}};
    }
    // Opening an item finishes only with the engine's help, so the wait calls `playingFrames`,
    // which reports playing and no buffering. The wait needs both the finished open and the end of
    // loading. ASSERT needs a void function and leaves just this helper, so a caller goes on after
    // a failure here.
    void play(const MediaItem &m) {
        auto run = start(playback->open(m, true));
        const auto playingFrames = [this] {
            // There may be no engine yet while the open is under way.
            if (ScriptedPlaybackEngine *e = PlaybackFixture::engine()) {
                e->emitPlaying(true);
                e->emitBuffering(false);
            }
        };
        ASSERT_TRUE(driveUntil([&] { return run->done && !playback->isLoading(); }, playingFrames))
            << m.id.toStdString();
        settle();
    }
    // Asked from the session afresh on each call, so a test can compare it with a pointer taken
    // earlier and notice a replaced view.
    MpvVideoItem *view() const { return PlaybackVideoView::of(*playback).item(); }
    // Reads the `layout` property of the surface with this object name; the surface must be
    // loaded. The cast gives null if the property holds another type.
    VideoAspectLayout *layout(const QString &name) const {
        return qobject_cast<VideoAspectLayout *>(item(name)->property("layout").value<QObject *>());
    }

    Texts texts;
};

} // namespace

// Both surfaces bind `hostsVideo` to the one flag `miniHolds`, in opposite senses, so flipping it
// takes the view from one and gives it to the other in a single step.
TEST_F(PlaybackSurfaceTest, OneVideoViewMovesBetweenSurfacesAndFollowsTheAspectMode) {
    open(R"(
    property bool miniHolds: false
    PlaybackVideoSurface {
        objectName: "full"
        width: 1600; height: 900
        session: root.session; texts: root.texts
        hostsVideo: !root.miniHolds
        controls: Component { Item { objectName: "controlLayer" } }
    }
    PlaybackVideoSurface {
        objectName: "mini"
        x: 0; y: 900; width: 480; height: 270
        session: root.session; texts: root.texts
        fit: "cover"
        aspectLock: 2
        hostsVideo: root.miniHolds
    })",
         roots());
    ASSERT_TRUE(window);
    VideoAspectLayout *full = layout(QStringLiteral("full"));
    VideoAspectLayout *mini = layout(QStringLiteral("mini"));
    ASSERT_TRUE(full && mini);
    // A QPointer turns null when its object is destroyed, so testing it after a handover proves
    // that the view was moved and not rebuilt.
    QPointer<MpvVideoItem> shown = view();
    // The surface takes the view on loading, before any item plays.
    EXPECT_EQ(shown->parentItem(), full);
    EXPECT_TRUE(full->showsVideo());
    EXPECT_FALSE(mini->showsVideo());
    EXPECT_TRUE(item(QStringLiteral("controlLayer")));

    play(channel(QStringLiteral("News"), QStringLiteral("news")));
    EXPECT_EQ(shown->engine(), playback->engine());
    PlaybackFixture::engine()->emitVideoSize(640, 480);
    settle();
    // `videoRect()` is what the layout worked out, position and size are what the view really has;
    // both must agree on the 4:3 picture with bars of 200.
    EXPECT_EQ(full->videoRect(), QRectF(200, 0, 1200, 900));
    EXPECT_EQ(QRectF(shown->position(), shown->size()), QRectF(200, 0, 1200, 900));

    playback->controls().setVideoAspectMode(VideoAspectMode::zoom);
    settle();
    EXPECT_EQ(full->videoRect(), QRectF(0, -150, 1600, 1200));
    // Zoom makes the picture 1200 high on a surface of 900, so without clipping 150 would spill
    // out above and below.
    EXPECT_TRUE(full->clip());

    // The mini player takes the same view; its lock (zoom) places it.
    playback->controls().setVideoAspectMode(VideoAspectMode::fit);
    window->setProperty("miniHolds", true);
    settle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(view(), shown.data());
    EXPECT_EQ(shown->parentItem(), mini);
    // The session is back on fit, so zoom can come only from `aspectLock: 2`. The 640x480 frame
    // scales by 480 / 640 = 0.75 to 480x360, and its top is (270 - 360) / 2 = -45.
    EXPECT_EQ(mini->aspectMode(), VideoAspectMode::zoom);
    EXPECT_EQ(QRectF(shown->position(), shown->size()), QRectF(0, -45, 480, 360));
    EXPECT_FALSE(full->showsVideo());
    EXPECT_EQ(shown->engine(), playback->engine());

    // On the way back the full surface follows the session's fit mode again. No new frame size is
    // reported, so the 640x480 from before must still be known.
    window->setProperty("miniHolds", false);
    settle();
    EXPECT_EQ(shown->parentItem(), full);
    EXPECT_EQ(QRectF(shown->position(), shown->size()), QRectF(200, 0, 1200, 900));
}

// One sound-only item is seen through two surfaces: the full one shows the whole stage, the small
// one with `fit: "cover"` and no video view shows the compact form.
TEST_F(PlaybackSurfaceTest, SoundOnlySessionsGetTheStageAndThumbnailsItsBadgeAlone) {
    open(R"(
    PlaybackVideoSurface {
        objectName: "full"
        width: 800; height: 450
        session: root.session; texts: root.texts
    }
    PlaybackVideoSurface {
        objectName: "thumb"
        y: 450; width: 160; height: 90
        session: root.session; texts: root.texts
        fit: "cover"
        hostsVideo: false
    })",
         roots());
    ASSERT_TRUE(window);
    QQuickItem *full = item(QStringLiteral("full"));
    QQuickItem *thumb = item(QStringLiteral("thumb"));
    // The stage is found also while hidden: the checks below read `isVisible()` from it before any
    // sound-only item has played.
    const auto stageOf = [](QQuickItem *surface) {
        return surface->findChild<QQuickItem *>(QStringLiteral("audioOnlyStage"));
    };
    // A part that does not exist counts as not shown, and `isVisible()` is also false under a
    // hidden parent.
    const auto shownIn = [](QQuickItem *stage, const char *name) {
        auto *part = stage->findChild<QQuickItem *>(QString::fromLatin1(name));
        return part && part->isVisible();
    };
    // No item: the video view only.
    EXPECT_FALSE(stageOf(full)->isVisible());

    // A film reporting a picture: no stage.
    play(vod(QStringLiteral("film")));
    PlaybackFixture::engine()->emitVideoSize(1280, 720);
    settle();
    EXPECT_FALSE(stageOf(full)->isVisible());

    MediaItem radio = channel(QStringLiteral("Jazz FM"), QStringLiteral("jazz"));
    radio.tags = withAudioOnlyTag({});
    play(radio);
    ASSERT_TRUE(playback->isAudioOnly());
    ASSERT_FALSE(playback->isLoading());
    // On the 800x450 surface the expected rectangle is a centred square of full height: its left
    // edge is (800 - 450) / 2 = 175.
    EXPECT_EQ(layout(QStringLiteral("full"))->videoRect(), QRectF(175, 0, 450, 450));
    QQuickItem *stage = stageOf(full);
    ASSERT_TRUE(stage->isVisible());
    // Qt Quick sends no mouse or key events to a disabled item, so the stage does not take input
    // meant for other items.
    EXPECT_FALSE(stage->isEnabled());
    EXPECT_TRUE(shownIn(stage, "audioStageTitle"));
    EXPECT_EQ(stage->findChild<QQuickItem *>(QStringLiteral("audioStageTitle"))->property("text").toString(),
              QStringLiteral("Jazz FM"));
    EXPECT_EQ(
        stage->findChild<QQuickItem *>(QStringLiteral("audioStageSubtitle"))->property("text").toString(),
        QStringLiteral("Radio"));
    EXPECT_TRUE(shownIn(stage, "audioStagePill"));

    QQuickItem *small = stageOf(thumb);
    ASSERT_TRUE(small->isVisible());
    EXPECT_TRUE(shownIn(small, "audioStageBadge"));
    EXPECT_FALSE(shownIn(small, "audioStageTitle"));
    EXPECT_FALSE(shownIn(small, "audioStagePill"));
    // The compact side, the same 40 that `AudioOnlyStageView` gives in the table above.
    EXPECT_EQ(small->findChild<QQuickItem *>(QStringLiteral("audioStageBadge"))->width(), 40);

    auto stopping = start(playback->stop());
    ASSERT_TRUE(driveUntilDone(stopping));
    settle();
    EXPECT_FALSE(stageOf(full)->isVisible());
    EXPECT_FALSE(stageOf(thumb)->isVisible());
}

// A surface that gives the view up (the player docked) leaves it hidden in the
// window, still bound to the engine, also once that surface is gone; the next
// surface shows it again.
TEST_F(PlaybackSurfaceTest, AViewNoSurfaceHoldsStaysHiddenInItsWindow) {
    // Two flags separate two ways to lose the view: `holds` makes a living surface release it,
    // `pageShown` makes the Loader destroy the surface.
    open(R"(
    property bool pageShown: true
    property bool holds: true
    Loader {
        active: root.pageShown
        sourceComponent: Component {
            PlaybackVideoSurface {
                objectName: "full"
                width: 800; height: 450
                session: root.session; texts: root.texts
                hostsVideo: root.holds
            }
        }
    })",
         roots());
    ASSERT_TRUE(window);
    QPointer<MpvVideoItem> shown = view();
    ASSERT_EQ(shown->parentItem(), layout(QStringLiteral("full")));
    play(channel(QStringLiteral("News"), QStringLiteral("news")));
    EXPECT_TRUE(shown->isVisible());

    window->setProperty("holds", false);
    settle();
    EXPECT_FALSE(layout(QStringLiteral("full"))->showsVideo());
    // The released view moves to the window's content item. With no parent item it would leave the
    // scene and `window()` would be null.
    EXPECT_EQ(shown->parentItem(), window->contentItem());
    EXPECT_EQ(shown->window(), window.get());
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(shown->engine(), playback->engine());

    // The Loader destroys its surface here. The view outlives it because it was moved out of the
    // layout beforehand.
    window->setProperty("pageShown", false);
    settle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->window(), window.get());
    EXPECT_FALSE(shown->isVisible());

    // `holds` is set first, so the new surface claims the view as soon as it is created. It must
    // be the same view, visible again and on the same engine.
    window->setProperty("holds", true);
    window->setProperty("pageShown", true);
    settle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(view(), shown.data());
    EXPECT_EQ(shown->parentItem(), layout(QStringLiteral("full")));
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->engine(), playback->engine());
}
