/*
 * Drives the casting remote page through the real router while a scripted channel stands in for
 * the receiver. A test starts an item with play(), reports a running session with castTo() and
 * only then calls openRemote(), so the page meets an active cast when it is built. Receiver events
 * enter through sender->deliver(); what the page asks of the receiver is read back from the calls
 * the same sender recorded. Leaving the page is judged by the router's location.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/playback_fixture.h"
#include "services/cast/cast_service.h"
#include "services/cast/cast_test_support.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>

using namespace kivo;
using namespace kivo::test;

namespace {

// The router's root navigator on "/cast" in a window under the offscreen
// platform, over a playback session and the library's cast service driven
// through a scripted Chromecast channel; any QML warning fails the test.
class CastRemoteQmlTest : public WidgetGalleryTestOn<PlaybackFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        LibraryProviderOptions lo = options();
        // The lambda copies the shared pointer, so the cast service and the test hold the same
        // channel: events the test delivers reach the service, and the service's calls land where
        // the test reads them.
        lo.castService = [sender = sender](Clock &libraryClock) {
            CastServiceOptions o;
            o.clock = &libraryClock;
            o.chromecast = sender;
            o.multicastLock = std::make_shared<CountingMulticastLock>();
            o.chromecastCapability = [] { return true; };
            o.lanCastCapability = [] { return false; };
            return std::make_unique<CastService>(o);
        };
        lib = &makeLibraryWith(std::move(lo), QStringLiteral("cast-remote"));
        lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
        lib->catalog = makeSharedList<MediaItem>();
        // Registered before the playback session is made, so that engines the session creates
        // later get this setting too.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        PlaybackSeams seams = recordingSeams();
        // The session asks the library's own cast service whether a cast is running, so session
        // and page answer from one source. The lambda reads lib when called, which is why lib is
        // assigned first.
        seams.isCasting = [this] { return lib->castService().isCasting(); };
        makePlayback(std::move(seams));
        router = std::make_unique<KivoRouter>(RouterOptions{});
    }
    void TearDown() override {
        // The page holds plain pointers to the router, playback, library and texts, so the window
        // goes while all of them still exist. The router is released last, after the base
        // fixture's teardown.
        window.reset();
        settle();
        WidgetGalleryTestOn<PlaybackFixture>::TearDown();
        router.reset();
    }

    // "/cast" over a page that is not built yet, in the root navigator.
    QQuickWindow *openRemote() {
        // go() sets the page underneath and push() lays the remote over it. Both ways out that are
        // tested, Escape and the page leaving by itself, are recognised by the location returning
        // to "/genres".
        router->go(QStringLiteral("/genres"));
        router->push(QStringLiteral("/cast"));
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
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(lib)},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("shell"), QVariant::fromValue<QObject *>(&model)}});
    }
    // Opens the item and keeps reporting a playing, unbuffered engine until the open has finished
    // and loading is over. The engine is looked up on each step because there may be none yet. A
    // failed assertion ends this helper only, not the calling test.
    void play(const MediaItem &m) {
        auto run = start(playback->open(m, true));
        ASSERT_TRUE(driveUntil([&] { return run->done && !playback->isLoading(); }, [this] {
            if (ScriptedPlaybackEngine *e = engines.last()) {
                e->emitPlaying(true);
                e->emitBuffering(false);
            }
        }));
    }
    // Reports the receiver's side in its natural order: the session with the device name, then the
    // media status, then a volume of 0.6. The casts to qint64 matter where std::int64_t is long, a
    // type QVariant has no exact constructor for.
    void castTo(const QString &name, std::int64_t positionMs, std::int64_t durationMs) {
        sender->deliver(QStringLiteral("onSessionStarted"), name);
        sender->deliver(QStringLiteral("onMediaStatus"),
                        QVariantMap{{QStringLiteral("playing"), true},
                                    {QStringLiteral("positionMs"), qint64(positionMs)},
                                    {QStringLiteral("durationMs"), qint64(durationMs)}});
        sender->deliver(QStringLiteral("onVolume"), QVariantMap{{QStringLiteral("level"), 0.6}});
    }
    // isVisible() also takes the parents into account, so an item inside a hidden row counts as
    // not shown. The result is null both for a hidden item and for one that does not exist.
    QQuickItem *shown(const QString &name) const {
        for (QQuickItem *i : allItems())
            if (i->objectName() == name && i->isVisible())
                return i;
        return nullptr;
    }
    // A missing item records a failure and yields an empty rectangle, so the geometry checks can
    // carry on without dereferencing null.
    QRectF rectOf(const QString &name) const {
        QQuickItem *i = shown(name);
        EXPECT_TRUE(i) << name.toStdString();
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }
    // Clicks the window at the item's centre instead of calling a handler, so an item lying on top
    // would take the click and the test would notice.
    void tap(const QString &name) {
        QQuickItem *target = shown(name);
        ASSERT_TRUE(target) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

    // Created with the fixture object, since SetUp() already copies it into the cast service's
    // factory.
    std::shared_ptr<ScriptedCastChannel> sender = std::make_shared<ScriptedCastChannel>();
    Texts texts;
    std::unique_ptr<KivoRouter> router;
};

} // namespace

// At both window sizes the centre block is at most 420 wide and centred,
// its parts follow one another without overlapping, and the bar's title and
// Stop button stay apart. KIVO_TEST_GRABS names a folder to keep the grabs in.
TEST_F(CastRemoteQmlTest, TheCentreBlockFitsAtBothWindowSizes) {
    MediaItem film = vod(QStringLiteral("film"));
    film.title = QStringLiteral("A film with a rather long title that has to be cut somewhere, even on a wide window");
    film.subtitle = QStringLiteral("Drama \u00B7 1999");
    play(film);
    // 65000 ms is the 1:05 expected on the position label, and 6000000 ms is 100 minutes, shown as
    // 1:40:00.
    castTo(QStringLiteral("Living room TV"), 65000, 6000000);
    ASSERT_TRUE(openRemote());
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("castRemoteBlock"));
    }, std::chrono::seconds(10)));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        const QRectF block = rectOf(QStringLiteral("castRemoteBlock"));
        EXPECT_LE(block.width(), 420);
        EXPECT_NEAR(block.center().x(), size.width() / 2.0, 1);
        EXPECT_TRUE(whole.contains(block));
        // Starts as a null rectangle whose bottom is 0, so the first part only has to begin at or
        // below the window's top. QRectF's bottom() is top plus height, so parts that touch
        // without a gap still pass.
        QRectF previous;
        for (const char *name : {"castPoster", "castTitle", "castSubtitle", "castDeviceLine", "castSeekRow",
                                 "castTransport", "castVolumeRow", "castStop"}) {
            const QRectF r = rectOf(QString::fromLatin1(name));
            EXPECT_TRUE(block.contains(r)) << name;
            EXPECT_GE(r.top(), previous.bottom()) << name;
            previous = r;
        }
        // An empty rectangle intersects nothing, so a missing title or button would pass this
        // line; the check inside rectOf() is what reports it.
        EXPECT_FALSE(rectOf(QStringLiteral("castBarTitle")).intersects(rectOf(QStringLiteral("castBarStop"))));
        EXPECT_TRUE(whole.contains(rectOf(QStringLiteral("castBarStop"))));
        EXPECT_TRUE(shown(QStringLiteral("castMinimize")));
        EXPECT_EQ(shown(QStringLiteral("castBarTitle"))->property("text").toString(), u"Casting to Living room TV");
        EXPECT_EQ(shown(QStringLiteral("castPositionLabel"))->property("text").toString(), u"1:05");
        EXPECT_EQ(shown(QStringLiteral("castDurationLabel"))->property("text").toString(), u"1:40:00");
        EXPECT_DOUBLE_EQ(shown(QStringLiteral("castVolumeSlider"))->property("value").toDouble(), 0.6);
        const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS");
        // The width is part of the file name, giving cast-1280.png and cast-1920.png, so the
        // second size does not overwrite the first.
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            window->grabWindow().save(QDir(keep).filePath(QStringLiteral("cast-%1.png").arg(size.width())));
        }
    }

    // The transport goes to the receiver: pause, then a rewind from 1:05.
    sender->calls.clear();
    tap(QStringLiteral("castPlayPause"));
    tap(QStringLiteral("castRewind"));
    // Waits for the seek before the whole list is compared. The comparison then covers order and
    // number too: one pause, one seek and nothing else since the calls were cleared.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return sender->methods().contains(QStringLiteral("seek"));
    }, std::chrono::seconds(10)));
    EXPECT_EQ(sender->methods(), (QStringList{QStringLiteral("pause"), QStringLiteral("seek")}));
    // The request carries an absolute position, not a step: 65000 as last reported less 10000 for
    // the rewind gives 55000.
    EXPECT_EQ(sender->argumentsOf(QStringLiteral("seek")).value(0).toMap().value(QStringLiteral("positionMs")).toLongLong(),
              55000);
    EXPECT_EQ(shown(QStringLiteral("castPlayPause"))->property("text").toString(), u"Play");

    // Back leaves and the cast goes on.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] {
        settle();
        return router->location() == u"/genres";
    }, std::chrono::seconds(10)));
    // Leaving the remote must not end anything: the session still casts, no stop was sent and
    // playback is minimized.
    EXPECT_TRUE(lib->castService().isCasting());
    EXPECT_FALSE(sender->methods().contains(QStringLiteral("stop")));
    EXPECT_TRUE(playback->isMinimized());
}

// A live channel keeps play and pause only; with nothing cast the page
// leaves by itself after its first frame.
TEST_F(CastRemoteQmlTest, LiveHasNoSeekingAndNothingCastLeaves) {
    play(channel(QStringLiteral("News"), QStringLiteral("101")));
    // The receiver reports neither a position nor a length for the live channel.
    castTo(QStringLiteral("Kitchen"), 0, 0);
    ASSERT_TRUE(openRemote());
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("castRemoteBlock"));
    }, std::chrono::seconds(10)));
    // The play button and the block are confirmed first; on a page not built yet, the missing seek
    // controls would prove nothing.
    EXPECT_TRUE(shown(QStringLiteral("castPlayPause")));
    for (const char *name : {"castSeekRow", "castRewind", "castForward"})
        EXPECT_FALSE(shown(QString::fromLatin1(name))) << name;

    // The receiver's session ends.
    sender->deliver(QStringLiteral("onSessionEnded"));
    // No key or tap is sent here, so the return to "/genres" has to come from the page itself.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return router->location() == u"/genres";
    }, std::chrono::seconds(10)));
    // The calls are not cleared in this test, so this covers it from the start: a session the
    // receiver ended is not answered with a stop.
    EXPECT_FALSE(sender->methods().contains(QStringLiteral("stop")));
}
