// A film made by ffmpeg played through the session with libmpv (null video
// and audio) and the library's watch history behind the session's seams: it
// lands in the history, and a library opened again for the profile resumes it.
#include "playback_fixture.h"

#include "providers/library/history/library_history.h"
#include "providers/library/library_lifecycle.h"
#include "providers/playback/library_history_seams.h"
#include "services/playback/mpv_engine.h"
#include "support/generated_media.h"
#include "support/run_task.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

constexpr auto kHistoryPlayWait = 60s;
constexpr int kHistoryFilmSeconds = 20;

class PlaybackHistoryMpv : public PlaybackFixture {
protected:
    static void SetUpTestSuite() {
        media = new GeneratedMedia;
        if (!media->makeVideoHls("film/index.m3u8", kHistoryFilmSeconds))
            return;
        media->serve();
        ready = true;
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
        ready = false;
    }
    void SetUp() override {
        PlaybackFixture::SetUp();
        if (!ready)
            GTEST_SKIP() << media->error.toStdString();
        if (!MpvEngine({}, MpvOutputs::none).valid())
            GTEST_SKIP() << "libmpv could not start a player";
    }

    // A session on the real clock with libmpv engines over the library's history.
    PlaybackProvider &historyPlayback(LibraryProvider &library) {
        PlaybackProviderOptions o;
        o.prefs = prefs.get();
        o.engineFactory = [](const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
            return std::make_unique<MpvEngine>(options, MpvOutputs::none);
        };
        useLibraryHistorySeams(o.seams, library);
        playback = std::make_unique<PlaybackProvider>(library, std::move(o));
        return *playback;
    }

    // As the catalogue lists it: no duration and no progress of its own.
    static MediaItem film() {
        MediaItem m =
            item(QStringLiteral("film"), QStringLiteral("s1"), MediaKind::vod, MediaOrigin::iptvM3u);
        m.title = QStringLiteral("Loopback Film");
        m.playUrl = media->server.url(QStringLiteral("/film/index.m3u8"));
        return m;
    }
    static const MediaItem *entryOf(const LibraryProvider &library, const QString &id) {
        for (const MediaItem &m : *library.historyList)
            if (m.id == id)
                return &m;
        return nullptr;
    }

    static inline GeneratedMedia *media = nullptr;
    static inline bool ready = false;
};

} // namespace

TEST_F(PlaybackHistoryMpv, APlayedFilmLandsInTheHistoryAndANewLibraryResumesIt) {
    PlaybackProvider &p = historyPlayback(*lib);
    auto run = start(p.open(film(), true));
    // Past five seconds of the film the position ticks record its progress.
    ASSERT_TRUE(runUntil(
        [&] {
            const MediaItem *entry = entryOf(*lib, QStringLiteral("film"));
            return run->done && entry && entry->progress > 0.2;
        },
        kHistoryPlayWait))
        << "done=" << run->done << " error=" << p.errorText().value_or(QString()).toStdString()
        << " position=" << p.position().count();
    ASSERT_FALSE(run->error);
    runTask(p.stop(), kHistoryPlayWait);
    const MediaItem *entry = entryOf(*lib, QStringLiteral("film"));
    ASSERT_TRUE(entry);
    const double watched = entry->progress;
    EXPECT_GT(watched, 0.2);
    EXPECT_LT(watched, LibraryHistory::kWatched);
    ASSERT_TRUE(entry->duration);
    EXPECT_NEAR(double(entry->duration->count()), kHistoryFilmSeconds * 1000.0, 1500.0);
    // The stop wrote the history.
    ASSERT_TRUE(runUntil([&] { return !runTask(storeFor().loadHistory()).empty(); }, kHistoryPlayWait));

    // The profile opens again: its new library reads the history and the
    // session starts the film where it stopped.
    playback->dispose();
    playback.reset();
    lib->dispose();
    settle();
    LibraryProvider &reopened = makeLibrary();
    runTask(reopened.lifecycle().bootstrap(), kHistoryPlayWait);
    const MediaItem *kept = entryOf(reopened, QStringLiteral("film"));
    ASSERT_TRUE(kept);
    EXPECT_NEAR(kept->progress, watched, 1e-9);
    reopened.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));

    PlaybackProvider &again = historyPlayback(reopened);
    std::optional<std::chrono::milliseconds> firstPosition;
    QObject::connect(&again, &PlaybackProvider::changed, &again, [&] {
        if (!firstPosition && again.playing() && again.position() > 0ms)
            firstPosition = again.position();
    });
    auto resumed = start(again.open(film(), true));
    ASSERT_TRUE(runUntil([&] { return resumed->done && firstPosition; }, kHistoryPlayWait))
        << "done=" << resumed->done << " error=" << again.errorText().value_or(QString()).toStdString();
    ASSERT_FALSE(resumed->error);
    ASSERT_TRUE(again.session().current);
    EXPECT_NEAR(again.session().current->progress, watched, 1e-9);
    const double target = watched * kHistoryFilmSeconds * 1000.0;
    EXPECT_GE(double(firstPosition->count()), target - 2500.0) << "first=" << firstPosition->count();
}
