// The address, headers and local flag the session hands to the engine for
// each kind of item, and the failures of the media-server and torrent roads.
#include "playback_fixture.h"
#include "providers/library/sources/library_sources.h"

#include "services/iptv/xtream_urls.h"
#include "services/torrent/rqbit_engine.h"
#include "services/torrent/torrent_stream_service.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

// The shared pattern: openedFor starts one session on the given seams and reports what reached the
// engine, and endSession takes that session down so that the next case starts on a new provider. A
// test that loops over items must call the two in pairs, and must read the state of `playback`
// between them.
class PlaybackPlayable : public PlaybackFixture {
protected:
    // Opens the item on a fresh session and gives the media the engine got,
    // or none when the engine opened nothing.
    std::optional<EngineMedia> openedFor(const MediaItem &item, PlaybackSeams seams) {
        // The seams are moved into the provider, so a caller that loops has to build a new set for
        // each item.
        PlaybackProvider &p = makePlayback(std::move(seams));
        // The hook is set before the open, since it acts on engines as they are created.
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        auto run = start(p.open(item, true));
        // These are EXPECT checks because ASSERT returns without a value, which a function with a
        // result does not allow.
        EXPECT_TRUE(driveUntilDone(run));
        EXPECT_FALSE(run->error);
        std::optional<EngineMedia> media;
        // An engine may be absent, or may exist without having opened anything. Both give an empty
        // result, and the second check also keeps last() from being called on an empty list.
        if (engine() && !engine()->openedMedia().isEmpty())
            media = engine()->openedMedia().last();
        return media;
    }
    // The short spin between dispose and reset gives queued events time to run while the provider
    // object still exists.
    void endSession() {
        playback->dispose();
        spinFor(milliseconds(10));
        playback.reset();
    }

    static MediaItem withOrigin(const QString &id, MediaOrigin origin, const QString &url) {
        MediaItem m = vod(id);
        m.origin = origin;
        m.playUrl = url;
        return m;
    }
};

// This text is used both as the address of the torrent items and, in one test, as an item's title,
// which stands for a torrent that has no real name yet.
const QString kMagnet = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567");
// The full header set expected for a network item that brings none of its own. Local files and the
// rtsp address are expected without it.
const EngineHeaders kDefaults{{QStringLiteral("User-Agent"), QStringLiteral("KIVO")},
                              {QStringLiteral("Accept"), QStringLiteral("*/*")}};

} // namespace

// The resolver seam below answers for every item, whatever its origin. An Xtream, local or rtsp
// case that still ends with its own address therefore shows that this road was not taken for it.
TEST_F(PlaybackPlayable, EachItemOpensItsPlayableAddress) {
    IptvSource panel = source(QStringLiteral("x1"));
    panel.type = IptvSourceType::xtream;
    panel.serverUrl = QStringLiteral("http://panel.invalid:8080");
    panel.username = QStringLiteral("user");
    panel.password = QStringLiteral("pass");
    lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1")), panel}));
    // The resolver writes the quality it was given into the address, so the ending q=low shows
    // that this setting reached it.
    lib->playbackSettings().setMediaServerStreamQuality(MediaServerStreamQuality::low);

    // The stored form is built without user or password. Server, type, id and extension go in
    // here, and the engine must get /movie/user/pass/7.mkv on the same server.
    const QString stored = xtreamStoredStreamUrl(panel.serverUrl.value_or(QString()), QStringLiteral("mkv"),
                                                 QStringLiteral("movie"), QStringLiteral("7"));
    MediaItem xtream = withOrigin(QStringLiteral("x"), MediaOrigin::iptvXtream, stored);
    // This id ties the item to the panel source above, which holds the user and password that the
    // stored address lacks.
    xtream.sourceId = QStringLiteral("x1");
    MediaItem local = withOrigin(QStringLiteral("l"), MediaOrigin::localFile, QStringLiteral("/media/a.mkv"));
    // A local file keeps a header of its own but gets neither the default User-Agent nor Accept.
    local.httpHeaders = {{QStringLiteral("X-Own"), QStringLiteral("1")}};
    const MediaItem download =
        withOrigin(QStringLiteral("d"), MediaOrigin::download, QStringLiteral("/data/downloads/d.mp4"));
    MediaItem server = withOrigin(QStringLiteral("j"), MediaOrigin::jellyfin, QStringLiteral("http://j/a"));
    server.serverItemId = QStringLiteral("77");
    // Two header rules in one item. The lower-case user-agent must replace the default despite its
    // different spelling, while the missing Accept is still filled in. The X-Kivo-Drm entry must
    // not reach the engine.
    server.httpHeaders = {{QStringLiteral("user-agent"), QStringLiteral("Mine")},
                          {QStringLiteral("X-Kivo-Drm"), QStringLiteral("clear")}};
    // Only the id differs from the server item, and the offline seam answers for that id alone.
    // The pair of cases shows that a stored copy wins over the stream, and that Accept is then no
    // longer added.
    MediaItem offline = server;
    offline.id = QStringLiteral("offline");
    const MediaItem rtsp =
        withOrigin(QStringLiteral("r"), MediaOrigin::url, QStringLiteral("rtsp://cam/live"));

    struct Case {
        const char *name;
        MediaItem item;
        QString url;
        bool local;
        // Compared as a whole, so a header too many fails the case just as a missing one does.
        EngineHeaders headers;
    };
    const Case cases[] = {
        {"xtream credentials put back", xtream,
         QStringLiteral("http://panel.invalid:8080/movie/user/pass/7.mkv"), false, kDefaults},
        {"local file with its own headers only", local, local.playUrl, true, local.httpHeaders},
        {"download", download, download.playUrl, true, {}},
        {"media-server stream for the chosen quality",
         server,
         QStringLiteral("http://j/stream/77?q=low"),
         false,
         {{QStringLiteral("user-agent"), QStringLiteral("Mine")},
          {QStringLiteral("Accept"), QStringLiteral("*/*")}}},
        {"offline copy first",
         offline,
         QStringLiteral("/data/offline/77.mkv"),
         true,
         {{QStringLiteral("user-agent"), QStringLiteral("Mine")}}},
        {"rtsp without the defaults", rtsp, rtsp.playUrl, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew in each round because openedFor moves it away.
        PlaybackSeams seams = recordingSeams();
        // The item is taken by value, so the coroutine keeps its own copy and does not depend on
        // the caller's object.
        seams.resolveServerStreamUrl =
            [](MediaItem item, MediaServerStreamQuality quality) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("http://j/stream/%1?q=%2")
                .arg(item.serverItemId.value_or(QString()), MediaServerStreamQualityX::name(quality));
        };
        seams.offlinePlayPathFor = [](const MediaItem &item) -> std::optional<QString> {
            if (item.id == u"offline")
                return QStringLiteral("/data/offline/77.mkv");
            return std::nullopt;
        };
        const std::optional<EngineMedia> media = openedFor(c.item, std::move(seams));
        // ASSERT leaves the test here, so the lines below do not read an empty optional.
        ASSERT_TRUE(media);
        EXPECT_EQ(media->url, c.url);
        EXPECT_EQ(media->localOrigin, c.local);
        EXPECT_EQ(media->headers, c.headers);
        EXPECT_FALSE(playback->errorText());
        // The provider must report the address that was really opened, not the one stored in the
        // item. For the Xtream case that is the one with the credentials in it.
        EXPECT_EQ(playback->currentPlayUrl(), c.url);
        endSession();
    }
}

// Two failures with different texts: an id of nothing but blanks counts as missing and adds the
// advice to sync again, while a usable id for which no address comes back gives the plain message.
TEST_F(PlaybackPlayable, MediaServerItemsWithoutAStreamShowWhy) {
    MediaItem blankId = withOrigin(QStringLiteral("p"), MediaOrigin::plex, QString());
    blankId.serverItemId = QStringLiteral("  ");
    MediaItem unresolved = withOrigin(QStringLiteral("e"), MediaOrigin::emby, QString());
    unresolved.serverItemId = QStringLiteral("5");
    const std::pair<MediaItem, QString> cases[] = {
        {blankId,
         QStringLiteral(
             "Could not resolve media server stream URL (missing server item id — re-sync the source)")},
        {unresolved, QStringLiteral("Could not resolve media server stream URL")},
    };
    for (const auto &[item, message] : cases) {
        SCOPED_TRACE(item.id.toStdString());
        EXPECT_FALSE(openedFor(item, recordingSeams()));
        EXPECT_EQ(playback->errorText(), message);
        // A failed open keeps the item as the current one and ends the opening state, so the error
        // belongs to an item that can still be named.
        ASSERT_TRUE(playback->session().current);
        EXPECT_EQ(playback->session().current->id, item.id);
        EXPECT_FALSE(playback->session().opening);
        endSession();
    }
}

namespace {

// The torrent engine's library entry points, answered by the loopback server.
struct ScriptedTorrentLibrary {
    // Static because the entry points are plain functions and cannot carry an object. SetUp fills
    // it before the engine is loaded, and start then answers with the port of the fake server, so
    // the engine's HTTP requests go there.
    static inline int port = 0;
    static int32_t start(const char *, const char *) { return port; }
    static int32_t setSocksProxy(const char *) { return port; }
    static const char *error() { return nullptr; }
    static void stop() {}
    static int32_t currentPort() { return port; }
};

// Here the torrent engine's HTTP calls go to a real loopback server, so these tests wait on real
// time. The engine, its loader and the timings outlive a single test, which is why they are set in
// SetUp and put back in TearDown.
class PlaybackTorrent : public PlaybackPlayable {
protected:
    void SetUp() override {
        PlaybackPlayable::SetUp();
        qputenv("KIVO_PUBLIC_TRACKERS_URL", "");
        RqbitEngine::resetForTesting();
        torrent_io::resetForTesting();
        ScriptedTorrentLibrary::port = server.port();
        RqbitEngine::setLoaderForTesting([] {
            return RqbitNative({&ScriptedTorrentLibrary::start, &ScriptedTorrentLibrary::stop,
                                &ScriptedTorrentLibrary::currentPort, &ScriptedTorrentLibrary::setSocksProxy,
                                &ScriptedTorrentLibrary::error});
        });
        // A reference to shared settings, so the changes last until TearDown. The limits of 2 s
        // let a failing wait end well inside the 20 s that openOnRealTime allows.
        auto &t = torrent_io::timing();
        t.pollPause = 10ms;
        t.streamWait = 2000ms;
        t.streamProbeTimeout = 2000ms;
        t.streamMetadataTimeout = 2000ms;
        // The answer to the add carries an empty file list, so the episodes can only be learned
        // from the GET route below.
        server.route("POST", "/torrents",
                     FakeResponse::json(R"({"id": 1, "details": {"name": "Pack", "files": []}})"));
        // Files are counted from 0: S01E02 is file 1, and its stream is /torrents/1/stream/1.
        server.route("GET", "/torrents/1",
                     FakeResponse::json(R"({"id": 1, "name": "Pack", "info_hash": "0123",
            "files": [{"name": "Pack/Show.S01E01.mkv", "length": 100}, {"name": "Pack/Show.S01E02.mkv", "length": 200}]})"));
        server.route("GET", "/torrents/1/stats/v1",
                     FakeResponse::json(R"({"state": "live", "progress_bytes": 10, "total_bytes": 200})"));
        server.route("POST", "/torrents/1/update_only_files", FakeResponse::json("{}"));
        // 206 is the HTTP status for partial content. The wildcard covers both files, so a wrong
        // choice of episode shows in the address and not as a failed request.
        server.route("HEAD", "/torrents/1/stream/*", FakeResponse::withStatus(206));
        server.route("GET", "/torrents/1/stream/*", FakeResponse::withStatus(206));
        server.route("POST", "/torrents/1/delete", FakeResponse::json("{}"));
        server.route("POST", "/torrents/1/forget", FakeResponse::json("{}"));
    }
    void TearDown() override {
        // The base goes first, so that its teardown still finds the scripted engine and the short
        // timings in place.
        PlaybackPlayable::TearDown();
        RqbitEngine::resetForTesting();
        RqbitEngine::setLoaderForTesting({});
        torrent_io::timing() = torrent_io::Timing{};
        torrent_io::resetForTesting();
    }

    // Runs the open on real time: the torrent engine answers over HTTP.
    void openOnRealTime(PlaybackProvider &p, const MediaItem &item) {
        auto run = start(p.open(item, true));
        // A failed ASSERT leaves only this helper, not the test that called it. That is why the
        // test checks the engine again before it uses it.
        ASSERT_TRUE(runUntil([&] { return run->done; }, 20s));
        ASSERT_FALSE(run->error);
    }

    // Season 1 and episode 2 choose the second file of the pack, not the first.
    static MediaItem magnet(const QString &id, const QString &title) {
        MediaItem m = withOrigin(id, MediaOrigin::torrent, kMagnet);
        m.title = title;
        m.seasonNumber = 1;
        m.episodeNumber = 2;
        return m;
    }

    FakeHttpServer server;
};

} // namespace

TEST_F(PlaybackTorrent, PlaysTheStreamAndStopsItForTheNextItem) {
    PlaybackProvider &p = makePlayback();
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    // The resolving state is over by the time the open is done, so it is noted at every change
    // signal and searched for afterwards.
    std::vector<bool> resolvingSeen;
    QObject::connect(&p, &PlaybackProvider::changed, [&] { resolvingSeen.push_back(p.session().resolving); });

    // A placeholder title takes the stream's; the chosen episode plays.
    const MediaItem placeholder = magnet(QStringLiteral("t1"), kMagnet);
    openOnRealTime(p, placeholder);
    const QString stream = server.baseUrl() + QStringLiteral("/torrents/1/stream/1");
    ASSERT_TRUE(engine());
    ASSERT_FALSE(engine()->openedMedia().isEmpty());
    EXPECT_EQ(engine()->openedMedia().last().url, stream);
    EXPECT_FALSE(engine()->openedMedia().last().localOrigin);
    EXPECT_FALSE(p.errorText());
    ASSERT_TRUE(p.session().current);
    // The title was the magnet link itself, so the torrent's name takes its place. The subtitle is
    // the file's name without the folder "Pack/".
    EXPECT_EQ(p.session().current->title, QStringLiteral("Pack"));
    EXPECT_EQ(p.session().current->subtitle, QStringLiteral("Show.S01E02.mkv"));
    EXPECT_FALSE(p.session().resolving);
    EXPECT_NE(std::find(resolvingSeen.begin(), resolvingSeen.end(), true), resolvingSeen.end());
    // The id 1 comes from the server's JSON answer to the add.
    EXPECT_EQ(lib->torrentStreams().activeTorrentId(), 1);

    // Another item stops the torrent before it plays.
    openOnRealTime(p, vod(QStringLiteral("film")));
    EXPECT_EQ(engine()->openedMedia().last().url, vod(QStringLiteral("film")).playUrl);
    EXPECT_FALSE(lib->torrentStreams().activeTorrentId());
    // The active id is already cleared at this point, but the delete request may reach the server
    // later, so it is waited for.
    EXPECT_TRUE(runUntil([&] { return server.requestCount("/torrents/1/delete") == 1; }));

    // A torrent with a title of its own keeps it.
    const MediaItem named = magnet(QStringLiteral("t2"), QStringLiteral("Episode Two"));
    openOnRealTime(p, named);
    EXPECT_EQ(engine()->openedMedia().last().url, stream);
    // Same link and same stream as the first item, yet this title is kept, as it is not the link.
    EXPECT_EQ(p.session().current->title, QStringLiteral("Episode Two"));
}
