// A downloaded episode played through the session with the libmpv engine
// (null video and audio), with the episode seams the program fills from the
// library: the offline copy plays before any remote address.
#include "playback_fixture.h"

#include "providers/library/downloads/library_downloads.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/playback/library_episode_seams.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/download/download_manager.h"
#include "services/playback/mpv_engine.h"
#include "support/fake_catalog_server.h"
#include "support/generated_media.h"
#include "support/run_task.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Limits each single wait, not the whole test: the test below waits four times, in real time,
// because libmpv plays at its own pace.
constexpr auto kOfflinePlayLimit = 90s;

// The video is generated once for the suite and shared through static members. Tests are skipped,
// not failed, when it could not be made or libmpv cannot start.
class PlaybackEpisodeOfflineMpv : public PlaybackFixture {
protected:
    // When generation fails, `media` is kept and `ready` stays false, because SetUp still reads
    // the reason from `media->error`.
    static void SetUpTestSuite() {
        media = new GeneratedMedia;
        if (!media->makeVideoFile(QStringLiteral("downloads/show-s01e02.mp4")))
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
        // The base runs before any skip, since gtest calls TearDown for a skipped test too and the
        // fixture's TearDown works on what this set up.
        PlaybackFixture::SetUp();
        if (!ready)
            GTEST_SKIP() << media->error.toStdString();
        if (!MpvEngine({}, MpvOutputs::none).valid())
            GTEST_SKIP() << "libmpv could not start a player";
    }

    static inline GeneratedMedia *media = nullptr;
    static inline bool ready = false;
};

// Builds one episode entry of the catalogue's JSON. The address is both the `url` and the only
// variant, so whichever of them is read leads to the same counted path.
Json remoteRow(int number, const QString &id, const QString &url) {
    return Json{{"id", id.toStdString()},
                {"episode", number},
                {"title", ("Episode " + QString::number(number)).toStdString()},
                {"url", url.toStdString()},
                {"variants", Json::array({Json{{"url", url.toStdString()}, {"label", "HD"}}})}};
}

} // namespace

TEST_F(PlaybackEpisodeOfflineMpv, ADownloadedEpisodePlaysBeforeItsRemoteAddress) {
    FakeCatalogServer catalog;
    // Both episodes share this address, so one request count at the end covers them. The suite
    // generates no file for this path.
    const QString remote = media->server.url(QStringLiteral("/remote/e2.mp4"));
    catalog.setItem(
        QStringLiteral("show"),
        Json{{"item", Json{{"id", "show"},
                           {"title", "The Show"},
                           {"kind", "series"},
                           {"seasons",
                            Json::array({Json{{"season", 1},
                                              {"episodes", Json::array({remoteRow(1, "e1", remote),
                                                                        remoteRow(2, "e2", remote)})}}})}}}});
    // The fixture's SetUp has already made a library. Another one is made here because the
    // catalogue client is chosen through the options, and so its sources and catalogue are filled
    // again below.
    LibraryProviderOptions o = options();
    o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
        return std::make_shared<CustomCatalogClient>(std::move(http));
    };
    lib = &makeLibraryWith(std::move(o));
    lib->sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
    IptvSource c1 = source(QStringLiteral("c1"));
    c1.type = IptvSourceType::custom;
    c1.playlistUrl = catalog.rootUrl();
    lib->sources().setList(makeSharedList<IptvSource>({c1}));
    MediaItem show(QStringLiteral("show"), QStringLiteral("The Show"), QString(), MediaKind::series,
                   MediaOrigin::customCatalog);
    show.sourceId = QStringLiteral("c1");
    show.streamId = QStringLiteral("show");
    lib->catalog = makeSharedList<MediaItem>({show});

    // The finished download of episode 2.
    const QString file = media->dir.filePath(QStringLiteral("downloads/show-s01e02.mp4"));
    // The copy's id matches neither item opened below. What it shares with them is the source, the
    // series, the season and episode numbers, and the title.
    MediaItem copy(QStringLiteral("dl-7"), QStringLiteral("Episode 2"), file, MediaKind::local,
                   MediaOrigin::download);
    copy.sourceId = QStringLiteral("c1");
    copy.seriesId = QStringLiteral("show");
    copy.seasonNumber = 1;
    copy.episodeNumber = 2;
    lib->downloads().manager().restoreCompletedItems({copy});

    // Built by hand instead of with makePlayback, which would bring in the manual clock and
    // scripted engines; libmpv needs real time.
    PlaybackProviderOptions po;
    po.prefs = prefs.get();
    po.engineFactory = [](const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
        return std::make_unique<MpvEngine>(options, MpvOutputs::none);
    };
    // The recording seams go in first and the episode seams are added to the same object. In the
    // other order this assignment would wipe them out.
    po.seams = recordingSeams();
    fillLibraryEpisodeSeams(po.seams, *lib);
    playback = std::make_unique<PlaybackProvider>(*lib, std::move(po));
    PlaybackProvider &p = *playback;
    // Latched from the change signal, so a moment of playback between two polls of runUntil is not
    // missed.
    bool sawPictures = false;
    QObject::connect(&p, &PlaybackProvider::changed, &p, [&] {
        if (p.playing() && !p.isLoading() && p.position() > 0ms)
            sawPictures = true;
    });

    // An episode from a tracker: no address, completed from its series.
    MediaItem tracked(QStringLiteral("trakt-e2"), QStringLiteral("Episode 2"), QString(), MediaKind::vod,
                      MediaOrigin::customCatalog);
    tracked.sourceId = QStringLiteral("c1");
    tracked.seriesId = QStringLiteral("show");
    tracked.seasonNumber = 1;
    tracked.episodeNumber = 2;
    tracked.progress = 0.1;
    auto run = start(p.open(tracked, true));
    // The finished task alone is not enough: settled also asks that no open and no live fallback
    // is still running.
    ASSERT_TRUE(runUntil([&] { return run->done && settled(p); }, kOfflinePlayLimit))
        << "error=" << p.errorText().value_or(QString()).toStdString();
    ASSERT_FALSE(run->error);
    ASSERT_TRUE(runUntil([&] { return sawPictures; }, kOfflinePlayLimit))
        << "error=" << p.errorText().value_or(QString()).toStdString();
    ASSERT_TRUE(p.session().current);
    // The tracked item had no address, and here the session's current item is the download itself,
    // with its id and its file path.
    EXPECT_EQ(p.session().current->id, QStringLiteral("dl-7"));
    EXPECT_EQ(p.session().current->playUrl, file);

    // The episode item with its remote address plays the copy too.
    MediaItem listed(QStringLiteral("e2"), QStringLiteral("Episode 2"), remote, MediaKind::vod,
                     MediaOrigin::customCatalog);
    listed.sourceId = QStringLiteral("c1");
    listed.seriesId = QStringLiteral("show");
    listed.seasonNumber = 1;
    listed.episodeNumber = 2;
    // Still true from the first playback; without the reset the wait for pictures below could end
    // before the second one plays.
    sawPictures = false;
    auto again = start(p.open(listed, true));
    ASSERT_TRUE(runUntil([&] { return again->done && settled(p); }, kOfflinePlayLimit))
        << "error=" << p.errorText().value_or(QString()).toStdString();
    ASSERT_TRUE(runUntil([&] { return sawPictures; }, kOfflinePlayLimit))
        << "error=" << p.errorText().value_or(QString()).toStdString();
    // Unlike the first case the listed item keeps its own id, so it is the request count below
    // that shows the copy was played.
    EXPECT_EQ(p.session().current->id, QStringLiteral("e2"));
    // The count is not cleared between the two opens, so zero holds for both of them.
    EXPECT_EQ(media->server.requestCount(QStringLiteral("/remote/e2.mp4")), 0);
    EXPECT_TRUE(catalog.violations().isEmpty()) << catalog.violations().join(u'\n').toStdString();
}
