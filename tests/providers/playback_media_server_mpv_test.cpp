// A Jellyfin film played through the session with the libmpv engine (null
// video and audio): its stream address comes from the library at play time.
#include "playback_fixture.h"

#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "services/media_server/jellyfin_client.h"
#include "services/playback/mpv_engine.h"
#include "support/fake_jellyfin_server.h"
#include "support/generated_media.h"
#include "support/run_task.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Applies to each wait separately, so the two waits of the test can take up to 180 seconds
// together.
constexpr auto kServerPlayLimit = 90s;

// Two servers share the work: the fake Jellyfin server handles sign-in and the playlist, while the
// suite's media server delivers the generated segments.
class PlaybackMediaServerMpv : public PlaybackFixture {
protected:
    static void SetUpTestSuite() {
        media = new GeneratedMedia;
        // A failed generation leaves ready false but keeps the object, whose error text becomes
        // the skip message.
        if (!media->makeVideoHls("film/index.m3u8"))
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

    static inline GeneratedMedia *media = nullptr;
    static inline bool ready = false;
};

} // namespace

TEST_F(PlaybackMediaServerMpv, AJellyfinFilmPlaysAtTheChosenQuality) {
    FakeJellyfinServer jf;
    // The server's transcode: a playlist whose segments ffmpeg made.
    QFile index(media->dir.filePath(QStringLiteral("film/index.m3u8")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    QByteArray playlist;
    // Segment lines become absolute addresses on the media server. Left as "seg0.ts", they would
    // be resolved against the playlist's own address and asked of the Jellyfin server under
    // /Videos/m1/. The split removes the line ends, so one is put back after each line.
    for (const QByteArray &line : index.readAll().split('\n'))
        playlist += (line.endsWith(".ts") ? media->server.url(QStringLiteral("/film/") + QString::fromUtf8(line)).toUtf8()
                                          : line) +
                    "\n";
    jf.server.route("GET", QStringLiteral("/Videos/m1/master.m3u8"),
                    FakeResponse::text(playlist, 200, "application/vnd.apple.mpegurl"));

    LibraryProviderOptions o = options();
    o.clients.jellyfin = [](std::shared_ptr<HttpClient> http) {
        return std::make_shared<JellyfinClient>(std::move(http), false);
    };
    // The library is replaced before the session is built, because the session is constructed on
    // it and the resolver below points to it.
    lib = &makeLibraryWith(std::move(o));
    IptvSource s(QStringLiteral("j"), QStringLiteral("Den"), IptvSourceType::jellyfin, DateTime());
    s.serverUrl = jf.baseUrl();
    s.username = QString::fromLatin1(FakeJellyfinServer::kUser);
    s.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
    // The source carries a name and password but no token, so an authenticated stream address
    // first needs a sign-in.
    lib->sources().setList(makeSharedList<IptvSource>({s}));

    MediaItem film;
    // The source id has to match the source registered above, and m1 has to match the routed
    // playlist path. No play address is set: it is resolved when the film is opened.
    film.id = QStringLiteral("jf:j:m1");
    film.title = QStringLiteral("Loopback Film");
    film.kind = MediaKind::vod;
    film.origin = MediaOrigin::jellyfin;
    film.sourceId = QStringLiteral("j");
    film.serverItemId = QStringLiteral("m1");
    film.resolution = QStringLiteral("low"); // the quality the user chose

    PlaybackProviderOptions po;
    po.prefs = prefs.get();
    po.engineFactory = [](const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
        return std::make_unique<MpvEngine>(options, MpvOutputs::none);
    };
    po.seams = recordingSeams();
    LibraryProvider *library = lib;
    // Replaces this one seam so that the address comes from the library; the others stay as the
    // fixture made them. It has to be set before the options are moved into the session. The local
    // pointer is copied into the lambda, so a later change of lib would not redirect it.
    po.seams.resolveServerStreamUrl = [library](MediaItem item, MediaServerStreamQuality quality) {
        return library->sources().mediaServers().resolveServerStreamUrl(std::move(item), quality);
    };
    playback = std::make_unique<PlaybackProvider>(*lib, std::move(po));
    PlaybackProvider &p = *playback;
    bool sawPictures = false;
    // Connected before the open and never reset, so pictures count even if the clip ends before
    // the test looks.
    QObject::connect(&p, &PlaybackProvider::changed, &p, [&] {
        if (p.playing() && !p.isLoading() && p.position() > 0ms)
            sawPictures = true;
    });

    auto run = start(p.open(film, true));
    // The streamed counts tell where a stuck run stopped: at the sign-in, at the playlist request
    // or in the player.
    ASSERT_TRUE(runUntil([&] { return run->done && settled(p); }, kServerPlayLimit))
        << "done=" << run->done << " signIns=" << jf.requestsTo(QStringLiteral("/Users/AuthenticateByName")).size()
        << " master=" << jf.server.requestCount(QStringLiteral("/Videos/m1/master.m3u8"))
        << " error=" << p.errorText().value_or(QString()).toStdString() << " playing=" << p.playing()
        << " loading=" << p.isLoading();
    ASSERT_FALSE(run->error);
    ASSERT_TRUE(runUntil([&] { return sawPictures; }, kServerPlayLimit))
        << "error=" << p.errorText().value_or(QString()).toStdString();

    const std::optional<RecordedRequest> asked = jf.server.lastRequest(QStringLiteral("/Videos/m1/master.m3u8"));
    ASSERT_TRUE(asked);
    // The film's resolution "low" must arrive at the server as a limit of 3000000 bits per second.
    EXPECT_EQ(asked->queryValue(QStringLiteral("MaxStreamingBitrate")), QStringLiteral("3000000"));
    // Exactly one token means that one sign-in served the whole playback. It is asserted first
    // because first() needs a list that is not empty.
    ASSERT_EQ(jf.validTokens().size(), 1);
    EXPECT_EQ(asked->queryValue(QStringLiteral("api_key")), jf.validTokens().first());
    // A segment fetched here shows that the player followed the rewritten addresses from one
    // server to the other.
    EXPECT_GT(media->server.requestCount(QStringLiteral("/film/seg0.ts")), 0);
    EXPECT_TRUE(jf.violations().isEmpty()) << jf.violations().join(u", ").toStdString();
    EXPECT_TRUE(lib->sources().mediaServers().hasSession(QStringLiteral("j")));
}
