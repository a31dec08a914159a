/*
 * Checks the geometry, button states and closing of the cast side panel as the user would see it,
 * by measuring QML items found by object name. SetUp builds the library, its cast service and
 * playback around one scripted channel, and the test then opens an episode and delivers receiver
 * events through that channel. Those events reach the cast service, the sheet model reads them,
 * and the QML shows the model, so an expected text or slider value traces back to a delivered
 * event. The model has to be ready before the window opens, and the window has to go before the
 * model.
 */
#include "l10n/texts.h"
#include "models/media_segment.h"
#include "providers/playback_fixture.h"
#include "services/cast/cast_service.h"
#include "services/cast/cast_test_support.h"
#include "widgets/cast_device_sheet.h"
#include "widgets/cast_transport_extras.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>

using namespace kivo;
using namespace kivo::test;

namespace {

// The cast device sheet's view in a window under the offscreen platform,
// over a playback session cast through a scripted Chromecast channel; any
// QML warning fails the test.
class CastDeviceSheetQmlTest : public WidgetGalleryTestOn<PlaybackFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackFixture>::SetUp();
        // The expected strings, such as "Casting to Living room TV", are English, so the language
        // is fixed rather than left to a default.
        texts.setLanguageCode(QStringLiteral("en"));
        LibraryProviderOptions lo = options();
        // The factory captures its own shared pointer to the channel, so the service it builds and
        // the test talk through the same object. With LAN casting reported as unavailable, the
        // Chromecast channel is the receiver path under test.
        lo.castService = [sender = sender](Clock &libraryClock) {
            CastServiceOptions o;
            o.clock = &libraryClock;
            o.chromecast = sender;
            o.multicastLock = std::make_shared<CountingMulticastLock>();
            o.chromecastCapability = [] { return true; };
            o.lanCastCapability = [] { return false; };
            return std::make_unique<CastService>(o);
        };
        lib = &makeLibraryWith(std::move(lo), QStringLiteral("cast-sheet-qml"));
        lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
        lib->catalog = makeSharedList<MediaItem>();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        PlaybackSeams seams = recordingSeams();
        seams.isCasting = [this] { return lib->castService().isCasting(); };
        // Returns a copy of the asked item with only its id and episode number changed, so there
        // is a next episode to offer whatever was opened. Together with the empty answer for the
        // previous episode, this gives one enabled and one disabled episode button.
        seams.nextEpisodeItem = [](MediaItem item) -> QCoro::Task<std::optional<MediaItem>> {
            MediaItem next = item;
            next.id = QStringLiteral("e2");
            next.episodeNumber = 2;
            co_return next;
        };
        seams.previousEpisodeItem = [](MediaItem) -> QCoro::Task<std::optional<MediaItem>> {
            co_return std::nullopt;
        };
        makePlayback(std::move(seams));
    }
    // The order matters: the QML in the window uses the sheet as its model, so the window goes
    // first, then the sheet, which was given raw pointers to the playback, texts and modal host.
    // The cast service is disposed while the library that owns it still exists, before the base
    // fixture tears down.
    void TearDown() override {
        window.reset();
        settle();
        sheet.reset();
        lib->castService().dispose();
        WidgetGalleryTestOn<PlaybackFixture>::TearDown();
    }

    // An item that exists but is hidden or has no area counts as not shown, and the result is then
    // null. If several items share a name, the first visible one in allItems() is taken.
    QQuickItem *shown(const QString &name) const {
        for (QQuickItem *i : allItems())
            if (i->objectName() == name && i->isVisible() && i->width() > 0 && i->height() > 0)
                return i;
        return nullptr;
    }
    // A missing item records a failure but does not stop the test; the empty rectangle returned
    // lets the remaining checks run and report too.
    QRectF rectOf(const QString &name) const {
        QQuickItem *i = shown(name);
        EXPECT_TRUE(i) << name.toStdString();
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }
    // Each named item lies inside `frame` and apart from the others.
    void expectApart(const QStringList &names, const QRectF &frame) const {
        for (int i = 0; i < names.size(); ++i) {
            const QRectF a = rectOf(names[i]);
            // Half a pixel of slack on each side absorbs fractional layout positions: a frame from
            // 0 to 100 accepts an item from -0.5 to 100.5.
            EXPECT_TRUE(frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(a)) << names[i].toStdString();
            // Starting at i + 1 compares each pair once. Touching edges are allowed, since their
            // intersection has no area: spans 0 to 40 and 40 to 80 pass, while 0 to 41 and 40 to
            // 80 overlap and fail.
            for (int j = i + 1; j < names.size(); ++j)
                EXPECT_FALSE(a.intersected(rectOf(names[j])).isValid())
                    << names[i].toStdString() << " and " << names[j].toStdString();
        }
    }

    // Shared with the cast service, so what the test delivers here arrives as if the receiver had
    // sent it.
    std::shared_ptr<ScriptedCastChannel> sender = std::make_shared<ScriptedCastChannel>();
    Texts texts;
    std::unique_ptr<CastDeviceSheet> sheet;
};

} // namespace

// An episode inside its intro cast to a Chromecast: the side panel holds the
// header, the session card (head, transport, the extras with the skip,
// speed and episode buttons, the volume, the footer) and the device rows,
// at both window sizes, apart from one another. The grabs stay in the build
// tree (test-artefacts/cast-sheet-card).
TEST_F(CastDeviceSheetQmlTest, TheSessionCardFitsTheSidePanelAtBothWindowSizes) {
    MediaItem episode = vod(QStringLiteral("e1"));
    episode.title = QStringLiteral("The Lighthouse Keeper's Long Winter, Part One of Two");
    episode.seriesId = QStringLiteral("show");
    episode.seasonNumber = 1;
    episode.episodeNumber = 1;
    episode.playUrl = QStringLiteral("http://203.0.113.9/e1.mp4");
    MediaSegment intro;
    intro.type = MediaSegmentType::intro;
    // The intro covers 0 to 90000 ms and the receiver later reports 20000 ms, which lies inside
    // it; that is what makes the skip button appear.
    intro.start = std::chrono::milliseconds(0);
    intro.end = std::chrono::milliseconds(90000);
    intro.source = QStringLiteral("catalog");
    episode.segments = {intro};
    auto run = start(playback->open(episode, true));
    // The callback looks the engine up again each time it runs and tolerates null, because opening
    // is asynchronous and an engine may not exist yet.
    ASSERT_TRUE(driveUntil([&] { return run->done && !playback->isLoading(); },
                           [this] {
                               if (ScriptedPlaybackEngine *e = engines.last()) {
                                   e->emitPlaying(true);
                                   e->emitBuffering(false);
                               }
                           }));
    sender->deliver(QStringLiteral("onCastDevices"),
                    QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("a")},
                                             {QStringLiteral("name"), QStringLiteral("Living room TV")}},
                                 QVariantMap{{QStringLiteral("id"), QStringLiteral("b")},
                                             {QStringLiteral("name"), QStringLiteral("Bedroom")}}});
    sender->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Living room TV"));
    sender->deliver(QStringLiteral("onMediaStatus"),
                    QVariantMap{{QStringLiteral("playing"), true},
                                {QStringLiteral("positionMs"), qint64(20000)},
                                {QStringLiteral("durationMs"), qint64(2400000)}});
    sender->deliver(QStringLiteral("onVolume"), QVariantMap{{QStringLiteral("level"), 0.6}});
    CastDeviceSheet::Options o;
    o.playback = playback.get();
    o.texts = &texts;
    o.modals = &host;
    sheet = std::make_unique<CastDeviceSheet>(o);
    // The neighbouring episodes come from coroutines, so wait until the episode buttons and skip
    // label are there; otherwise the layout could be measured without them.
    ASSERT_TRUE(driveUntil(
        [&] { return sheet->extras().episodeButtons() && !sheet->extras().skipLabel().isEmpty(); }));
    ASSERT_TRUE(open(R"(
    CastDeviceSheet {
        anchors.fill: parent
        model: root.sheet
    })",
                     {{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(sheet.get())}}));

    const QString grabs = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/cast-sheet-card");
    // Old images are removed first, so the folder holds only what the current run grabbed.
    QDir(grabs).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(grabs));
    // The same window and sheet are resized for the second pass, so it also covers laying out an
    // already open panel again.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // The panel has slid in once it lies on the window's right edge.
        ASSERT_TRUE(runUntil(
            [&] {
                settle();
                // shown() is asked first because rectOf() would record a test failure each time
                // the panel is polled before it has appeared.
                const QRectF s = shown(QStringLiteral("castDeviceSheetSurface"))
                                     ? rectOf(QStringLiteral("castDeviceSheetSurface"))
                                     : QRectF();
                return s.isValid() && std::abs(s.right() - size.width()) < 0.5;
            },
            std::chrono::seconds(10)));
        const QRectF surface = rectOf(QStringLiteral("castDeviceSheetSurface"));
        EXPECT_EQ(surface.height(), size.height());
        const QRectF card = rectOf(QStringLiteral("castSessionCard"));
        EXPECT_TRUE(surface.contains(card));
        // Separation is checked one level at a time, panel, then card, then button rows, because a
        // container naturally overlaps its own children and must not be listed beside them.
        expectApart({"castSheetTitle", "castSheetClose", "castSessionCard", "castDevice:Bedroom",
                     "castDevice:Living room TV"},
                    surface);
        expectApart({"castSessionHead", "castSessionTransport", "castTransportExtras", "castSessionVolume",
                     "castSessionStop", "castSessionNowPlaying"},
                    card);
        expectApart({"castSessionRewind", "castSessionPlayPause", "castSessionForward"},
                    rectOf(QStringLiteral("castSessionTransport")));
        expectApart({"castSkipSegment", "castSpeedButton", "castPreviousEpisode", "castNextEpisode"},
                    rectOf(QStringLiteral("castTransportExtras")));
        // Each line of the wrapping row is centred.
        const QRectF row = rectOf(QStringLiteral("castTransportExtras"));
        // The bounding box of the two buttons stands for their line. Its centre is compared with
        // the row's centre to within one pixel, so buttons of unequal width still pass as long as
        // the pair is centred.
        const QRectF first =
            rectOf(QStringLiteral("castSkipSegment")).united(rectOf(QStringLiteral("castSpeedButton")));
        const QRectF second =
            rectOf(QStringLiteral("castPreviousEpisode")).united(rectOf(QStringLiteral("castNextEpisode")));
        EXPECT_LT(first.bottom(), second.top()) << "two lines in the card's width";
        EXPECT_NEAR(first.center().x(), row.center().x(), 1);
        EXPECT_NEAR(second.center().x(), row.center().x(), 1);
        EXPECT_TRUE(shown(QStringLiteral("castSkipSegment"))->isEnabled());
        // The previous button is disabled yet still has to be shown, as shown() would return null
        // for a hidden one.
        EXPECT_FALSE(shown(QStringLiteral("castPreviousEpisode"))->isEnabled());
        EXPECT_TRUE(shown(QStringLiteral("castNextEpisode"))->isEnabled());
        EXPECT_EQ(shown(QStringLiteral("castSpeedButton"))->property("text").toString(), u"1x");
        EXPECT_EQ(shown(QStringLiteral("castSessionDevice"))->property("text").toString(),
                  u"Casting to Living room TV");
        // 0.6 is the level delivered by onVolume, so this follows the value from the channel
        // through to the QML slider.
        EXPECT_DOUBLE_EQ(shown(QStringLiteral("castSessionVolumeSlider"))->property("value").toDouble(), 0.6);
        EXPECT_TRUE(window->grabWindow().save(
            QDir(grabs).filePath(QStringLiteral("card-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // A tap on the card's body stays in the sheet; a tap outside it closes
    // the sheet without a result.
    const QRectF surface = rectOf(QStringLiteral("castDeviceSheetSurface"));
    // The point is halfway across the panel and 20 pixels above its bottom edge. The rectangle is
    // read again here because the one in the loop is out of scope and the window now has the last
    // size.
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      QPointF(surface.center().x(), surface.bottom() - 20).toPoint());
    settle();
    EXPECT_FALSE(sheet->isClosed());
    // The panel lies against the right edge, so a point near the top left corner falls outside it.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(runUntil(
        [&] {
            settle();
            return sheet->isClosed();
        },
        std::chrono::seconds(10)));
    // Awaited only after the sheet is known to be closed, so the task has an outcome to return; an
    // empty optional means closed without a result.
    EXPECT_FALSE(runTask(sheet->waitClosed()).has_value());
}
