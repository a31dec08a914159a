// A Jellyfin film opened through the session with the library's history
// behind its seams: the server's progress is taken before the open and the
// session's position reports reach the loopback server.
#include "playback_fixture.h"

#include "providers/library/history/library_history.h"
#include "providers/library/network/connectivity_probe.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/playback/library_history_seams.h"
#include "services/media_server/jellyfin_client.h"
#include "services/simkl/simkl_client.h"
#include "support/fake_jellyfin_server.h"
#include "support/fake_simkl_server.h"

#include <QElapsedTimer>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

class PlaybackHistory : public PlaybackFixture {
protected:
    // Waits with the manual clock moving in step with real time, so that the
    // loopback server answers before any wait measured on the clock ends.
    bool inStep(const std::function<bool()> &done) {
        QElapsedTimer real;
        real.start();
        // Milliseconds already given to the manual clock. Each poll adds only the difference: with
        // 12 ms and then 30 ms of real time gone, the clock moves by 12 and then by 18.
        std::int64_t moved = 0;
        return runUntil([&] {
            if (const std::int64_t due = real.elapsed(); due > moved) {
                clock.advanceMs(due - moved);
                moved = due;
            }
            return done();
        });
    }
};

} // namespace

TEST_F(PlaybackHistory, AServerFilmOpensAtTheServersProgressAndReportsItsPosition) {
    FakeJellyfinServer jf;
    // Jellyfin counts time in ticks of 100 ns, so 60,000,000,000 ticks are 6000 s, the same 100
    // minutes the film is given below.
    jf.setItem(
        QStringLiteral("m1"),
        Json{{"Id", "m1"}, {"RunTimeTicks", 60000000000LL}, {"UserData", {{"PlayedPercentage", 40.0}}}});
    LibraryProviderOptions o = options();
    o.clients.jellyfin = [](std::shared_ptr<HttpClient> http) {
        return std::make_shared<JellyfinClient>(std::move(http), false);
    };
    lib = &makeLibraryWith(std::move(o));
    IptvSource s(QStringLiteral("j"), QStringLiteral("Den"), IptvSourceType::jellyfin, DateTime());
    s.serverUrl = jf.baseUrl();
    s.username = QString::fromLatin1(FakeJellyfinServer::kUser);
    s.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
    lib->sources().setList(makeSharedList<IptvSource>({s}));

    // The item is tied to the server twice: its source id `j` names the source above, and
    // `serverItemId` names the item the fake server holds.
    MediaItem film =
        item(QStringLiteral("jf:j:m1"), QStringLiteral("j"), MediaKind::vod, MediaOrigin::jellyfin);
    film.serverItemId = QStringLiteral("m1");
    film.duration = 100min;
    // This address lies in a range reserved for documentation. Nothing has to answer there,
    // because the scripted engine only notes what it was asked to open.
    film.playUrl = QStringLiteral("http://203.0.113.7/m1.mkv");
    lib->catalog = makeSharedList<MediaItem>({film});

    PlaybackSeams seams;
    // The address is passed as a by-value parameter, not captured. A coroutine keeps its
    // parameters in its own frame, while the captures would vanish with the temporary lambda
    // before the task is awaited.
    seams.resolveServerStreamUrl = [](MediaItem item, MediaServerStreamQuality) {
        return [](QString url) -> QCoro::Task<std::optional<QString>> { co_return url; }(item.playUrl);
    };
    // Adds the history seams to the resolver set above. As makePlayback is given these seams, the
    // fixture's recording ones are not used and its record lists stay empty.
    useLibraryHistorySeams(seams, *lib);
    PlaybackProvider &p = makePlayback(seams);
    auto run = start(p.open(film, true));
    ASSERT_TRUE(inStep([&] { return run->done; }))
        << "error=" << p.errorText().value_or(QString()).toStdString();
    ASSERT_FALSE(run->error);
    // The server's 40 % went into the catalogue, the history and the open.
    ASSERT_TRUE(p.session().current);
    EXPECT_DOUBLE_EQ(p.session().current->progress, 0.4);
    EXPECT_DOUBLE_EQ(lib->catalog->front().progress, 0.4);
    // The start comes from the progress and the duration: 0.4 of 100 minutes is 40 minutes.
    EXPECT_EQ(engine()->openedMedia().front().start, std::optional<std::chrono::milliseconds>(40min));

    // A position tick records the progress and reports it to the server.
    engine()->emitDuration(100min);
    engine()->emitPosition(45min);
    // The report travels over HTTP, so it is waited for and not expected at once.
    ASSERT_TRUE(inStep([&] { return jf.requestsTo(QStringLiteral("/Sessions/Playing")).size() == 1; }));
    const Json report =
        Json::parse(jf.requestsTo(QStringLiteral("/Sessions/Playing")).front().body.toStdString());
    // 45 minutes times 60 seconds times 10,000,000 ticks is 27,000,000,000. That does not fit a
    // 32-bit int, hence the LL on the first factor.
    EXPECT_EQ(report.at("PositionTicks").get<std::int64_t>(), 45LL * 60 * 10'000'000);
    EXPECT_DOUBLE_EQ(lib->historyList->front().progress, 0.45);
    EXPECT_TRUE(jf.violations().isEmpty()) << jf.violations().join(u", ").toStdString();
}

namespace {

// Gives a fixed answer, so the test does not depend on the network state of the machine it runs
// on.
class OnlineProbe final : public ConnectivityProbe {
public:
    QList<ConnectivityResult> currentResults() override { return {ConnectivityResult::ethernet}; }
};

// The SIMKL server and the network answer outlive the library.
class PlaybackScrobble : public PlaybackHistory {
protected:
    FakeSimklServer simkl;
    OnlineProbe online;
};

} // namespace

TEST_F(PlaybackScrobble, AFilmWatchedPastNinetyPercentIsScrobbledToSimkl) {
    LibraryProviderOptions o = options();
    o.connectivity = &online;
    const QString base = simkl.baseUrl();
    // Only `base` leads to the loopback server; the other two endpoints are names in the reserved
    // .test domain. The client gets the fixture's manual clock, so inStep moves its time as well.
    o.clients.simkl = [this, base](std::shared_ptr<HttpClient> http) {
        return std::make_shared<SimklClient>(
            std::move(http), clock, false,
            SimklEndpoints{base, QStringLiteral("https://img.test"), QStringLiteral("https://proxy.test")});
    };
    lib = &makeLibraryWith(std::move(o));
    // The credentials are put straight into the library's state, which stands for an account
    // already signed in.
    lib->state().simklCredentials.clientId = QString::fromLatin1(FakeSimklServer::kClientId);
    lib->state().simklCredentials.accessToken = QString::fromLatin1(FakeSimklServer::kToken);
    MediaItem film = item(QStringLiteral("f1"), QStringLiteral("s1"));
    film.title = QStringLiteral("The Matrix");
    film.tmdbId = 603;
    lib->catalog = makeSharedList<MediaItem>({film});

    PlaybackSeams seams;
    useLibraryHistorySeams(seams, *lib);
    PlaybackProvider &p = makePlayback(seams);
    auto run = start(p.open(film, true));
    ASSERT_TRUE(inStep([&] { return run->done; }))
        << "error=" << p.errorText().value_or(QString()).toStdString();

    engine()->emitDuration(100min);
    engine()->emitPosition(30min);
    // 30 of 100 minutes is 0.30; the limit of 0.29 leaves room for rounding. Waiting here makes
    // sure this progress is stored before the jump.
    ASSERT_TRUE(
        inStep([&] { return !lib->historyList->empty() && lib->historyList->front().progress > 0.29; }));
    // 91 of 100 minutes is 0.91, just past the ninety percent at which the film counts as watched.
    engine()->emitPosition(91min);
    ASSERT_TRUE(inStep([&] { return simkl.historyPosts().size() == 1; }));
    const Json movie = simkl.historyPosts().front()["movies"][0];
    EXPECT_EQ(movie["title"], "The Matrix");
    EXPECT_EQ(movie["status"], "completed");
    EXPECT_EQ(movie["ids"]["tmdb"], 603);
}
