#include "app/kivo_app.h"
#include "app/kivo_router.h"
#include "models/media_details.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/live/library_live.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_fixture.h"
#include "screens/app_screens.h"
#include "screens/tv/tv_focus.h"
#include "services/download/download_manager.h"
#include "services/storage/library_store.h"
#include "support/run_task.h"
#include "support/scripted_playback_engine.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// What the library holds before a screen opens, and what the route is given.
enum class Seed {
    nothing,
    film,     // a film with its details; the route gets the film
    series,   // a series with a season of episodes; the route gets the series
    channels, // a playlist source with live channels
    downloads, // a download waiting for Wi-Fi and a copy saved offline
};

// One screen of the TV layout's route table: where it is opened and whether
// it is a destination of the shell (whose rail keeps the focus until Right).
struct TvScreenCase {
    const char *location;
    bool branch;
    // Opened by the first start itself, before onboarding is done.
    bool firstRun = false;
    Seed seed = Seed::nothing;
    // Pressed once the screen is open, before the walk (OK brings up a player's controls).
    Qt::Key opening = Qt::Key_unknown;
    // A name the walk starts from (the item the opening key focuses).
    const char *startsAt = nullptr;
    // An open fault: the screen opens holding the focus itself and the arrows leave it there.
    const char *screenHoldsFault = nullptr;
};

// Every TV screen the walk covers; a new screen is one more line.
const TvScreenCase kTvScreens[] = {
    {"/welcome", false, true},
    {"/home", true},
    {"/tv", true},
    {"/tv?tab=categories", true},
    {"/tv?tab=guide", true},
    {"/catalog", true},
    {"/library", true},
    {"/settings", true},
    {"/mylist", false},
    {"/search", false},
    {"/sources", false},
    {"/history", false},
    {"/downloads", false},
    {"/downloads", false, false, Seed::downloads},
    {"/tv/watch", false},
    {"/tv/watch", false, false, Seed::channels, Qt::Key_Return, "tvLiveInfoPlay"},
    {"/player", false, false, Seed::film, Qt::Key_Return, "tvPlayerPlayPause"},
    {"/title", false, false, Seed::film},
    {"/series", false, false, Seed::series},
    {"/sports", false},
    {"/pair-device", false},
    {"/captions", false},
};

// The real window of the app in the TV layout under the offscreen platform,
// walked with the arrow keys.
class TvFocusWalkTest : public test::LibraryFixture, public ::testing::WithParamInterface<TvScreenCase> {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        TvPlatform::setShellOverride(true);
        // The sports page asks for today's fixtures: a loopback port that answers nothing.
        qputenv("KIVO_THESPORTSDB_API_BASE", "http://127.0.0.1:9");
    }
    void TearDown() override {
        if (app)
            app->dispose();
        app.reset();
        settle();
        TvPlatform::setShellOverride(std::nullopt);
        qunsetenv("KIVO_THESPORTSDB_API_BASE");
        LibraryFixture::TearDown();
    }
    QQuickWindow *start(const TvScreenCase &screen) {
        if (!screen.firstRun)
            test::runTask(storeFor(QStringLiteral("default")).saveOnboardingCompleted());
        if (screen.seed == Seed::channels)
            test::runTask(storeFor(QStringLiteral("default")).saveSources({channelSource()}));
        engines.onCreate([](test::ScriptedPlaybackEngine &engine) { engine.setStartsOnOpen(true); });
        KivoAppOptions o;
        o.library = options();
        o.parental = StoreHandles{prefs.get(), &secure, &clock};
        o.languageCode = QStringLiteral("en");
        // As the program starts with the TV layout.
        o.tvLayout = true;
        o.playbackEngines = engines.factory();
        app = std::make_unique<KivoApp>(o);
        installAppScreens(*app);
        EXPECT_TRUE(app->show());
        for (int i = 0; i < 1000 && !app->window(); ++i) // hang guard only
            settle();
        QQuickWindow *w = app->window();
        if (w) {
            w->resize(1920, 1080);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        settleFor(10);
        return w;
    }
    // The library's items of the seed; the route's item when there is one.
    RouteExtra seed(Seed what) {
        for (int i = 0; i < 500 && app->library()->isLoading; ++i) // hang guard only
            settle();
        LibraryProvider &library = *app->library();
        switch (what) {
        case Seed::nothing:
            return {};
        case Seed::channels: {
            std::vector<MediaItem> channels;
            for (int i = 1; i <= 3; ++i) {
                MediaItem m = item(QStringLiteral("ch%1").arg(i), QStringLiteral("walk"), MediaKind::live,
                                   MediaOrigin::iptvM3u);
                m.title = QStringLiteral("Channel %1").arg(i);
                m.group = QStringLiteral("News");
                m.playUrl = QStringLiteral("http://127.0.0.1:9/live/%1.ts").arg(i);
                channels.push_back(std::move(m));
            }
            test::runTask(library.live().replaceLiveSourceInDb(std::move(channels), QStringLiteral("walk")));
            return {};
        }
        case Seed::downloads: {
            MediaItem saved = item(QStringLiteral("saved"), std::nullopt, MediaKind::local, MediaOrigin::download);
            saved.title = QStringLiteral("Saved for the train");
            saved.playUrl = dir.write(QStringLiteral("docs/KIVO/downloads/saved.mkv"), "saved");
            library.localMedia = makeSharedList<MediaItem>({saved});
            DownloadManager &queue = library.downloads().manager();
            queue.setWifiOnly(true);
            queue.isUnmeteredNetwork = []() -> QCoro::Task<bool> { co_return false; };
            MediaItem film = item(QStringLiteral("queued"), std::nullopt, MediaKind::vod, MediaOrigin::url);
            film.title = QStringLiteral("Waiting for Wi-Fi");
            film.playUrl = QStringLiteral("http://127.0.0.2:9/queued.mp4");
            test::runTask(queue.enqueue(film, film.playUrl));
            library.notifyListeners();
            return {};
        }
        case Seed::film: {
            MediaItem film = item(QStringLiteral("heat"), std::nullopt, MediaKind::vod, MediaOrigin::url);
            film.title = QStringLiteral("Heat");
            film.year = 1995;
            film.playUrl = QStringLiteral("http://127.0.0.1:9/heat.mp4");
            library.vod().mergeIntoCache({film});
            MediaDetails d;
            d.id = film.id;
            d.title = film.title;
            d.plot = QStringLiteral("A crew of thieves and the detective on their trail.");
            d.updatedAt = DateTime::nowLocal(clock);
            library.vod().titles().cacheDetails(d, false);
            return RouteExtra{film};
        }
        case Seed::series: {
            MediaItem show = item(QStringLiteral("show"), std::nullopt, MediaKind::series, MediaOrigin::url);
            show.title = QStringLiteral("The Wire");
            show.playUrl.clear();
            library.vod().mergeIntoCache({show});
            MediaDetails d;
            d.id = show.id;
            d.title = show.title;
            QList<SeriesEpisodeDetails> rows;
            for (int i = 1; i <= 3; ++i) {
                SeriesEpisodeDetails r;
                r.id = QStringLiteral("show-e%1").arg(i);
                r.seasonNumber = 1;
                r.episodeNumber = i;
                r.title = QStringLiteral("Episode %1").arg(i);
                r.playUrl = QStringLiteral("http://127.0.0.1:9/show/%1.mp4").arg(i);
                rows.append(r);
            }
            d.seasons = {SeriesSeasonDetails{1, QStringLiteral("Season 1"), std::nullopt, rows}};
            d.updatedAt = DateTime::nowLocal(clock);
            library.vod().titles().cacheDetails(d, false);
            return RouteExtra{show};
        }
        }
        return {};
    }
    // A playlist on loopback that answers nothing; its channels are seeded.
    static IptvSource channelSource() {
        IptvSource s = source(QStringLiteral("walk"));
        s.playlistUrl = QStringLiteral("http://127.0.0.1:9/walk.m3u");
        return s;
    }
    static void settleFor(int turns) {
        for (int i = 0; i < turns; ++i)
            settle();
    }

    // What is wrong with the focus once the ring's animation and the rows
    // built between frames had their time (up to a second), or nothing.
    QString settledFocusFault(bool screenMayHold = false) const {
        QString fault;
        for (int i = 0; i < 30; ++i) {
            fault = focusFault(screenMayHold);
            if (fault.isEmpty())
                return fault;
            settle();
        }
        return fault;
    }
    // What is wrong with the focus now, or nothing. `screenMayHold`: the
    // screen itself may hold the focus none of its controls took.
    QString focusFault(bool screenMayHold) const {
        QQuickWindow *w = app->window();
        QQuickItem *f = w->activeFocusItem();
        if (!f || f == w->contentItem())
            return QStringLiteral("nothing focused");
        const QString what = describe(f);
        if (!screenMayHold && f->parentItem() && f->parentItem()->inherits("kivo::ScreenLoader"))
            return QStringLiteral("focus left on the screen itself: ") + what;
        if (isContainer(f))
            return QStringLiteral("focus on a container: ") + what;
        if (!drawsSomething(f, 4))
            return QStringLiteral("focus on an item that draws nothing: ") + what;
        const QRectF r = f->mapRectToScene(QRectF(0, 0, f->width(), f->height()));
        if (!r.intersects(QRectF(0, 0, w->width(), w->height())))
            return QStringLiteral("focus outside the window: ") + what;
        if (QQuickItem *ring = ringOf(f)) {
            const QObject *border = ring->property("border").value<QObject *>();
            const QColor color = border ? border->property("color").value<QColor>() : QColor();
            if (!ring->isVisible() || color != QColor(Qt::white))
                return QStringLiteral("focus ring not shown: ") + what;
        }
        return {};
    }
    // The window as the walk left it, kept in the build tree (test-artefacts/tv-focus-walk).
    void keepGrab(QString name) const {
        const QDir dir(QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/tv-focus-walk"));
        dir.mkpath(QStringLiteral("."));
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
        app->window()->grabWindow().save(dir.filePath(name + QStringLiteral(".png")));
    }
    // The nearest name of the focused item.
    QString focusName() const {
        for (const QQuickItem *p = app->window()->activeFocusItem(); p; p = p->parentItem())
            if (!p->objectName().isEmpty())
                return p->objectName();
        return {};
    }
    static QString describe(QQuickItem *f) {
        if (!f)
            return QStringLiteral("nothing");
        QString name;
        for (const QQuickItem *p = f; p && name.isEmpty(); p = p->parentItem())
            name = p->objectName();
        const QRectF r = f->mapRectToScene(QRectF(0, 0, f->width(), f->height()));
        return name + QStringLiteral(" (") + QString::fromLatin1(f->metaObject()->className()) +
               QStringLiteral(" at %1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    // Views, loaders, pages and bare scopes hold other items and draw no focus of their own.
    static bool isContainer(QQuickItem *f) {
        const QString type = QString::fromLatin1(f->metaObject()->className());
        if (f->inherits("QQuickFlickable") || f->inherits("QQuickLoader") || f->inherits("QQuickStackView") ||
            f->inherits("kivo::ScreenLoader") || f->inherits("QQuickPopupItem"))
            return true;
        if (f->objectName().startsWith(u"page:"))
            return true;

        return type == u"QQuickFocusScope" || type == u"QQuickItem";
    }
    static bool drawsSomething(QQuickItem *i, int depth) {
        if (!i->isVisible() || i->width() <= 0 || i->height() <= 0 || i->opacity() <= 0)
            return false;
        if (i->flags() & QQuickItem::ItemHasContents)
            return true;
        if (depth == 0)
            return false;
        for (QQuickItem *child : i->childItems())
            if (drawsSomething(child, depth - 1))
                return true;
        return false;
    }
    // The white ring of the TV tile the focus is in, when it is one.
    static QQuickItem *ringOf(QQuickItem *f) {
        QQuickItem *stop = SpatialNavigator::stopOf(f);
        if (!stop)
            return nullptr;
        for (QQuickItem *frame : stop->childItems())
            for (QQuickItem *child : frame->childItems())
                if (child->objectName() == u"tvFocusRing")
                    return child;
        return nullptr;
    }

    test::ScriptedEngineFactory engines;
    std::unique_ptr<KivoApp> app;
};

// Each screen opens with something focused that shows its ring, and no
// arrow press ever leaves the focus on a container or on nothing.
TEST_P(TvFocusWalkTest, EveryArrowLeavesAVisibleFocus) {
    const TvScreenCase screen = GetParam();
    QQuickWindow *w = start(screen);
    ASSERT_TRUE(w);
    const QString location = QString::fromLatin1(screen.location);
    const RouteExtra extra = seed(screen.seed);
    if (!screen.firstRun)
        app->router()->push(location, extra);
    for (int i = 0; i < 300 && !app->router()->location().startsWith(location.section(u'?', 0, 0)); ++i)
        settle(); // hang guard only
    settleFor(20);
    ASSERT_TRUE(app->router()->location().startsWith(location.section(u'?', 0, 0))) << location.toStdString();
    if (screen.branch) {
        // The shell's rail holds the focus; Right enters the page.
        EXPECT_EQ(settledFocusFault(true).toStdString(), "");
        QTest::keyClick(w, Qt::Key_Right);
        settleFor(6);
    }
    QStringList faults;
    // A full-screen picture holds the keys itself until OK brings up its
    // controls; every other screen opens on one of its controls (but for the
    // open faults of the table).
    if (screen.opening == Qt::Key_unknown)
        if (const QString fault = settledFocusFault(screen.screenHoldsFault != nullptr); !fault.isEmpty())
            faults << QStringLiteral("at open: ") + fault;
    if (screen.opening != Qt::Key_unknown) {
        QTest::keyClick(w, screen.opening);
        settleFor(6);
        if (screen.startsAt) {
            const QString name = QString::fromLatin1(screen.startsAt);
            for (int i = 0; i < 100 && focusName() != name; ++i) // hang guard only
                settle();
            EXPECT_EQ(focusName().toStdString(), screen.startsAt) << describe(w->activeFocusItem()).toStdString();
        }
    }
    keepGrab(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    const struct {
        Qt::Key key;
        int times;
    } walk[] = {{Qt::Key_Down, 8}, {Qt::Key_Right, 4}, {Qt::Key_Up, 8}, {Qt::Key_Left, 3}, {Qt::Key_Down, 3}};
    for (const auto &leg : walk)
        for (int i = 0; i < leg.times; ++i) {
            QTest::keyClick(w, leg.key);
            settleFor(4);
            if (const QString fault = settledFocusFault(screen.screenHoldsFault != nullptr); !fault.isEmpty())
                faults << QStringLiteral("after key %1 #%2: ").arg(int(leg.key), 0, 16).arg(i + 1) + fault;
        }
    faults.removeDuplicates();
    EXPECT_EQ(faults.join(u'\n').toStdString(), "") << location.toStdString();
}

INSTANTIATE_TEST_SUITE_P(TvRoutes, TvFocusWalkTest, ::testing::ValuesIn(kTvScreens),
                         [](const ::testing::TestParamInfo<TvScreenCase> &info) {
                             QString name = QString::fromLatin1(info.param.location);
                             if (info.param.seed == Seed::channels)
                                 name += QStringLiteral("_with_channels");
                             if (info.param.seed == Seed::downloads)
                                 name += QStringLiteral("_with_downloads");
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return name.toStdString();
                         });

} // namespace
