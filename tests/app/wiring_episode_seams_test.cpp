/*
 * Drives a complete KivoApp with a scripted playback engine, checking two points where playback
 * and the download library meet. Each test builds options on the fixture's store and clock, starts
 * the app, registers a finished download, waits for the parental lock to open, and then opens an
 * item through the app's playback provider. The clock is manual, so progress comes from
 * alternating settle() with small clock steps. At the end the app is disposed, destroyed and
 * settled while the engines and options it was given still exist.
 */
#include "app/kivo_app.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/network/connectivity_probe.h"
#include "providers/library/network/library_network.h"
#include "providers/library_fixture.h"
#include "providers/playback_provider.h"
#include "services/download/download_manager.h"
#include "services/parental/parental_lock_provider.h"
#include "support/run_task.h"
#include "support/scripted_playback_engine.h"

#include <gtest/gtest.h>

using namespace kivo;

class EpisodeSeamsWiringTest : public test::LibraryFixture {};

class OnlineConnectivity final : public ConnectivityProbe {
public:
    QList<ConnectivityResult> currentResults() override { return {ConnectivityResult::ethernet}; }
};

// The program's playback session asks the library for the offline copy of
// what it opens: a downloaded episode opens its local file, not its address.
TEST_F(EpisodeSeamsWiringTest, TheAppsSessionOpensTheDownloadedCopyOfAnEpisode) {
    test::ScriptedEngineFactory engines;
    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    o.playbackEngines = engines.factory();
    auto app = std::make_unique<KivoApp>(o);
    ASSERT_TRUE(app->playback());

    const QString file = dir.write(QStringLiteral("downloads/e2.mkv"), "episode");
    // The copy and the episode opened below differ in id and address. They share title, series id,
    // season 1 and episode 2, so the library has to find the file through those.
    MediaItem copy(QStringLiteral("dl-4"), QStringLiteral("Episode 2"), file, MediaKind::local,
                   MediaOrigin::download);
    copy.seriesId = QStringLiteral("show");
    copy.seasonNumber = 1;
    copy.episodeNumber = 2;
    app->library()->downloads().manager().restoreCompletedItems({copy});

    MediaItem episode(QStringLiteral("e2"), QStringLiteral("Episode 2"),
                      QStringLiteral("http://cdn.invalid/e2.mkv"), MediaKind::vod, MediaOrigin::url);
    episode.seriesId = QStringLiteral("show");
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    // Opens wait until the parental lock has loaded.
    ASSERT_TRUE(
        test::runUntil([&] { return app->parental()->state() == ParentalLockProvider::State::open; }));
    bool done = false;
    // The coroutine reads its captures through the closure, so the closure is a named local that
    // outlives the task. The flag is set only if open() finishes without throwing.
    auto opening = [&]() -> QCoro::Task<> {
        QCoro::Task<> open = app->playback()->open(episode, true);
        co_await open;
        done = true;
    };
    auto task = opening();
    // The factory may not have made an engine yet, so last() is tested for null before its calls
    // are read.
    auto opened = [&] {
        return engines.last() && engines.last()->calls().filter(QStringLiteral("open ")).size() > 0;
    };
    // The session's timers run on the library's clock.
    for (int step = 0; step < 400 && !(done && opened()); ++step) {
        settle();
        clock.advanceMs(250);
    }
    ASSERT_TRUE(done && opened()) << "done=" << done << " engines=" << engines.created() << " error="
                                  << app->playback()->errorText().value_or(QString()).toStdString();
    // The match is on the whole logged entry, so the engine must have been given exactly the local
    // path.
    EXPECT_TRUE(engines.last()->calls().contains(QStringLiteral("open ") + file))
        << engines.last()->calls().join(u", ").toStdString();
    app->dispose();
    app.reset();
    settle();
}

// The program's session schedules the removal of a download it leaves
// watched, and opening the download again cancels it.
TEST_F(EpisodeSeamsWiringTest, LeavingAWatchedDownloadRemovesItUnlessItPlaysAgain) {
    test::ScriptedEngineFactory engines;
    OnlineConnectivity connectivity;
    KivoAppOptions o;
    o.library = options();
    // The options keep a pointer to the probe, which is declared before the app and so outlives
    // it.
    o.library.connectivity = &connectivity;
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    o.playbackEngines = engines.factory();
    auto app = std::make_unique<KivoApp>(o);
    LibraryProvider &library = *app->library();
    // The switch is set once the start-up has read the stored settings.
    test::Spy deferred(&library, &LibraryProvider::deferredBootstrapFinished);
    for (int step = 0; step < 200 && deferred.count() == 0; ++step) {
        settle();
        clock.advanceMs(100);
    }
    ASSERT_EQ(deferred.count(), 1);
    library.downloads().state().settings.removeAfterWatch = true;
    ASSERT_TRUE(
        test::runUntil([&] { return app->parental()->state() == ParentalLockProvider::State::open; }));

    const QString file = dir.write(QStringLiteral("downloads/film.mkv"), "film");
    MediaItem copy(QStringLiteral("dl-9"), QStringLiteral("Film"), file, MediaKind::local,
                   MediaOrigin::download);
    library.downloads().manager().restoreCompletedItems({copy});
    // Opens the item, steps the clock until the open completes, then reports progress. An ASSERT
    // in here leaves only the lambda, not the test around it.
    auto play = [&](const MediaItem &item) {
        bool done = false;
        auto opening = [&]() -> QCoro::Task<> {
            QCoro::Task<> open = app->playback()->open(item, true);
            co_await open;
            done = true;
        };
        auto task = opening();
        for (int step = 0; step < 400 && !done; ++step) {
            settle();
            clock.advanceMs(250);
        }
        ASSERT_TRUE(done);
        // Watched to 90 %.
        engines.last()->emitDuration(std::chrono::minutes(100));
        // The duration went out first, so this position can be read as 90 of 100 minutes.
        engines.last()->emitPosition(std::chrono::minutes(90));
        settle();
    };
    auto leave = [&] { test::runTask(app->playback()->stop()); };
    // The manager knows the task as "9", while the media item made from it carries the id "dl-9".
    auto present = [&] { return library.downloads().manager().taskById(QStringLiteral("9")).has_value(); };

    play(copy);
    leave();
    // Leaving at 90 % queues exactly one removal; the file itself is still there at this point.
    EXPECT_EQ(library.downloads().state().removeItems.size(), 1);
    clock.advanceMs(60'000);
    settle();
    play(copy);
    // The wait after the second leave below shows that 121 seconds are enough for a removal. Here
    // 60 and then 130 seconds have passed since the first leave, so a removal still pending would
    // have run.
    clock.advanceMs(130'000);
    settle();
    EXPECT_TRUE(present()) << "playing it again cancelled the removal";

    leave();
    // Again one entry and not two, because the cancelled removal left nothing behind.
    EXPECT_EQ(library.downloads().state().removeItems.size(), 1);
    clock.advanceMs(121'000);
    // The removal finishes through the event loop after the clock has moved, so its result is
    // polled for.
    EXPECT_TRUE(test::runUntil([&] { return !present(); }));
    app->dispose();
    app.reset();
    settle();
}
