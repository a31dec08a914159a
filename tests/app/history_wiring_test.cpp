/*
 * Runs the whole program object on a scripted playback engine to show that watch progress is kept
 * across a restart. A first app opens a film, receives its length and position, and stops; a
 * second app on the same fixture stores loads the history and hands the kept position to its own
 * engine. The stores belong to the fixture and outlive both apps.
 */
#include "app/kivo_app.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library_fixture.h"
#include "providers/playback_provider.h"
#include "support/run_task.h"
#include "support/scripted_playback_engine.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

class HistoryWiringAppTest : public test::LibraryFixture {
protected:
    std::unique_ptr<KivoApp> startApp(test::ScriptedEngineFactory &engines) {
        KivoAppOptions o;
        o.library = options();
        o.parental = StoreHandles{prefs.get(), &secure, &clock};
        o.languageCode = QStringLiteral("en");
        o.playbackEngines = engines.factory();
        auto app = std::make_unique<KivoApp>(o);
        // The second start reads the history without waiting, so loading must be over here.
        EXPECT_TRUE(test::runUntil([&] { return !app->library()->isLoading; }));
        return app;
    }
    static void stopApp(std::unique_ptr<KivoApp> &app) {
        app->dispose();
        app.reset();
        settle();
    }
    static MediaItem film() {
        MediaItem m = item(QStringLiteral("film"), std::nullopt, MediaKind::vod, MediaOrigin::url);
        m.playUrl = QStringLiteral("http://203.0.113.7/film.mp4");
        return m;
    }
    // The pointer leads into the live list, so each wait looks the entry up again.
    static const MediaItem *entryOf(const LibraryProvider &library) {
        for (const MediaItem &m : *library.historyList)
            if (m.id == QStringLiteral("film"))
                return &m;
        return nullptr;
    }
};

} // namespace

// The program's session records into the profile's watch history, and after
// the program starts again the film opens where it stopped.
TEST_F(HistoryWiringAppTest, ThePlaybackSessionRecordsIntoTheHistoryAndResumesAfterARestart) {
    test::ScriptedEngineFactory engines;
    engines.onCreate([](test::ScriptedPlaybackEngine &engine) { engine.setStartsOnOpen(true); });
    std::unique_ptr<KivoApp> app = startApp(engines);
    PlaybackProvider &p = *app->playback();
    test::runTask(p.open(film(), true));
    // Opening alone creates the entry; no position has been reported yet.
    ASSERT_TRUE(test::runUntil([&] { return entryOf(*app->library()) != nullptr; }));

    test::ScriptedPlaybackEngine &engine = *engines.last();
    // Progress is a fraction of the length: 40 s of 100 s gives 0.4.
    engine.emitDuration(100s);
    engine.emitPosition(40s);
    ASSERT_TRUE(test::runUntil([&] {
        const MediaItem *entry = entryOf(*app->library());
        return entry && std::abs(entry->progress - 0.4) < 1e-9;
    }));
    test::runTask(p.stop());
    // The next app reads the store, not this one's memory, so the entry must be written before the
    // stop.
    ASSERT_TRUE(test::runUntil(
        [&] { return !test::runTask(storeFor(QStringLiteral("default")).loadHistory()).empty(); }));
    stopApp(app);

    // A new factory, so last() can only be an engine of the second app.
    test::ScriptedEngineFactory again;
    again.onCreate([](test::ScriptedPlaybackEngine &engine) { engine.setStartsOnOpen(true); });
    app = startApp(again);
    const MediaItem *kept = entryOf(*app->library());
    ASSERT_TRUE(kept);
    EXPECT_NEAR(kept->progress, 0.4, 1e-9);
    test::runTask(app->playback()->open(film(), true));
    ASSERT_TRUE(again.last());
    ASSERT_FALSE(again.last()->openedMedia().isEmpty());
    const EngineMedia opened = again.last()->openedMedia().front();
    ASSERT_TRUE(opened.start);
    // film() sets no position; the 40 s come from the kept entry.
    EXPECT_EQ(*opened.start, 40s);
    stopApp(app);
}
