/*
 * Plays live TV against fake Plex, Jellyfin and Emby servers and checks the requests those servers
 * recorded. A test builds its sources from a fake's address and credentials, gives them to a
 * library whose clients run on the fixture's manual clock, and awaits each library task with
 * runTask. Streams are opened with resolveServerStreamUrl and ended with
 * closeMediaServerLiveSession; the library keeps the open session between the two calls, so their
 * order decides which server must see a close. The last test fetches per-channel guides and counts
 * the program requests to tell a cached answer from a new one.
 */
#include "library_fixture.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"

#include "models/epg_program.h"
#include "services/media_server/emby_client.h"
#include "services/media_server/jellyfin_client.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_client.h"
#include "support/fake_jellyfin_server.h"
#include "support/fake_plex_server.h"

#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// The 12 and the 5.1 match the arguments the tests pass to liveServerItemId. If one side changes
// alone, the tune request misses the scripted answer.
const QString kTunePath = QStringLiteral("/livetv/dvrs/12/channels/5.1/tune");
// The two ids differ so that a close carrying the other server's session shows up in the compared
// paths.
const QString kUuid = QStringLiteral("0f3c1a2b-4d5e-6f70-8192-a3b4c5d6e7f8");
const QString kOtherUuid = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");

QByteArray dump(const Json &value) {
    return QByteArray::fromStdString(value.dump());
}

class MediaServerLive : public LibraryFixture {
protected:
    // Network clients are rebuilt before the sources are set, and the returned reference points at
    // the library the fixture made.
    LibraryProvider &libraryWith(std::vector<IptvSource> list) {
        LibraryProviderOptions o = options();
        // The factories are called after this method has returned, so they copy a pointer to the
        // fixture's clock and hold no reference to a local.
        ManualClock *manual = &clock;
        o.clients.jellyfin = [manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<JellyfinClient>(std::move(http), false, manual);
        };
        // The written return type turns the EmbyClient pointer into the base pointer that both
        // kinds of server share.
        o.clients.emby = [manual](std::shared_ptr<HttpClient> http) -> std::shared_ptr<JellyfinClient> {
            return std::make_shared<EmbyClient>(std::move(http), manual);
        };
        o.clients.plex = [manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexClient>(std::move(http), PlexWebServices::defaults(), manual);
        };
        LibraryProvider &lib = makeLibraryWith(std::move(o));
        runTask(lib.network().rebuildNetworkClients());
        lib.sources().setList(makeSharedList<IptvSource>(std::move(list)));
        return lib;
    }
    // The fake decides between Emby and Jellyfin, so a parameterized test only has to choose the
    // server. The playlist address is dropped because these sources are reached through serverUrl.
    static IptvSource jellyfin(const QString &id, const FakeJellyfinServer &server) {
        IptvSource s = source(id);
        s.type = server.isEmby() ? IptvSourceType::emby : IptvSourceType::jellyfin;
        s.playlistUrl.reset();
        s.serverUrl = server.baseUrl();
        s.username = QString::fromLatin1(FakeJellyfinServer::kUser);
        s.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
        return s;
    }
    // A Plex source keeps the server's machine identifier in username and its access token in
    // password; there is no real user name here.
    static IptvSource plex(const QString &id, const FakePlexServer &server) {
        IptvSource s = source(id);
        s.type = IptvSourceType::plex;
        s.playlistUrl.reset();
        s.serverUrl = server.baseUrl();
        s.username = QString::fromLatin1(FakePlexServer::kMachineId);
        s.password = QString::fromLatin1(FakePlexServer::kToken);
        return s;
    }
    // Derives the origin from the source's type, with Jellyfin for whatever is neither Plex nor
    // Emby. Source "a" with "live:c1" gives the item id "a-live:c1". The empty playUrl leaves
    // serverItemId as the way to find the stream.
    static MediaItem liveOf(const IptvSource &s, const QString &serverItemId) {
        const MediaOrigin origin = s.type == IptvSourceType::plex  ? MediaOrigin::plex
                                   : s.type == IptvSourceType::emby ? MediaOrigin::emby
                                                                    : MediaOrigin::jellyfin;
        MediaItem m = item(s.id + "-" + serverItemId, s.id, MediaKind::live, origin);
        m.serverItemId = serverItemId;
        m.playUrl.clear();
        return m;
    }
    // Returns the paths of the DELETE requests in the order they were recorded, so a test can
    // compare both which sessions were closed and how often.
    static QStringList deletes(const FakePlexServer &server) {
        QStringList out;
        for (const RecordedRequest &r : server.server.requests())
            if (r.method == "DELETE")
                out << r.path;
        return out;
    }
};

// The parameter goes straight into FakeJellyfinServer: false gives a Jellyfin server, true an Emby
// one.
class MediaServerLiveKinds : public MediaServerLive, public ::testing::WithParamInterface<bool> {};

// ---- Live sessions

TEST_F(MediaServerLive, APlexHeartbeatSendsItsStateAndAStopClosesTheSession) {
    FakePlexServer server;
    const IptvSource s = plex(QStringLiteral("p"), server);
    LibraryProvider &lib = libraryWith({s, source(QStringLiteral("m3u"))});
    // Saved before the first ping, so the header check in the loop can tell the stored identifier
    // from one made up on the way.
    runTask(lib.store().savePlexClientId(QStringLiteral("profile-plex-id")));
    const MediaItem channel = liveOf(s, PlexClient::liveServerItemId(QStringLiteral("5.1"), QStringLiteral("12")));
    const QString key = QStringLiteral("/livetv/sessions/") + kUuid;

    // Pairs the paused flag with the state text the server must receive.
    const struct {
        bool paused;
        const char *state;
    } rows[] = {{false, "playing"}, {true, "paused"}};
    for (const auto &row : rows) {
        runTask(lib.live().pingPlexLiveSession(channel, row.paused, key));
        const std::optional<RecordedRequest> ping = server.server.lastRequest(QStringLiteral("/:/timeline"));
        ASSERT_TRUE(ping);
        EXPECT_EQ(ping->queryValue(QStringLiteral("state")), QString::fromUtf8(row.state));
        EXPECT_EQ(ping->queryValue(QStringLiteral("key")), key);
        EXPECT_EQ(ping->header("X-Plex-Client-Identifier"), "profile-plex-id");
        EXPECT_EQ(ping->header("X-Plex-Token"), FakePlexServer::kToken);
    }
    // Neither a playing nor a paused ping may end the session; a DELETE here would cut off a
    // running stream.
    EXPECT_TRUE(deletes(server).isEmpty());

    // Stopped wins over paused, and the session is closed after the ping.
    server.server.clearRequests();
    runTask(lib.live().pingPlexLiveSession(channel, true, key, true));
    const QList<RecordedRequest> sent = server.server.requests();
    // The exact count comes first because the next lines index into the list, and it also rules
    // out a second ping.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, QStringLiteral("/:/timeline"));
    EXPECT_EQ(sent[0].queryValue(QStringLiteral("state")), QStringLiteral("stopped"));
    EXPECT_EQ(sent[1].method, "DELETE");
    EXPECT_EQ(sent[1].path, key);

    // Items of a removed source, of another origin or of a source of another
    // kind send nothing.
    server.server.clearRequests();
    MediaItem foreign = channel;
    foreign.origin = MediaOrigin::iptvM3u;
    runTask(lib.live().pingPlexLiveSession(foreign, false, key));
    // The item still says Plex but its source is the M3U one, so here the source's type has to
    // hold the ping back.
    MediaItem elsewhere = channel;
    elsewhere.sourceId = QStringLiteral("m3u");
    runTask(lib.live().pingPlexLiveSession(elsewhere, false, key));
    lib.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("m3u"))}));
    // The item is unchanged and the stop flag is set, yet with its source gone from the list
    // neither the ping nor the DELETE may go out.
    runTask(lib.live().pingPlexLiveSession(channel, false, key, true));
    EXPECT_EQ(server.server.requestCount(), 0);
}

TEST_F(MediaServerLive, APlexLiveSessionIsClosedOnTheServerThatTunedIt) {
    FakePlexServer den;
    FakePlexServer attic;
    // Each server answers the tune with its own uuid, and that uuid becomes the last part of the
    // path the close must use.
    den.server.route("POST", kTunePath, FakeResponse::json(dump(Json{{"uuid", kUuid.toStdString()}})));
    attic.server.route("POST", kTunePath, FakeResponse::json(dump(Json{{"uuid", kOtherUuid.toStdString()}})));
    const IptvSource a = plex(QStringLiteral("a"), den);
    const IptvSource b = plex(QStringLiteral("b"), attic);
    LibraryProvider &lib = libraryWith({a, b});
    const QString itemId = PlexClient::liveServerItemId(QStringLiteral("5.1"), QStringLiteral("12"));

    ASSERT_TRUE(runTask(lib.sources().mediaServers().resolveServerStreamUrl(liveOf(a, itemId))));
    // Ending the session of b's item closes a's session where it was tuned.
    runTask(lib.live().closeMediaServerLiveSession(liveOf(b, itemId)));
    EXPECT_EQ(deletes(den), QStringList{QStringLiteral("/livetv/sessions/") + kUuid});
    EXPECT_TRUE(deletes(attic).isEmpty());
    // Nothing is open any more: a second end sends nothing.
    runTask(lib.live().closeMediaServerLiveSession(liveOf(a, itemId)));
    EXPECT_EQ(deletes(den).size(), 1);

    // A server that went away: the end is quiet.
    ASSERT_TRUE(runTask(lib.sources().mediaServers().resolveServerStreamUrl(liveOf(b, itemId))));
    // Set after the tune, so the session opens normally and only its close fails. The close must
    // still be sent once, and its 500 must not come out of runTask.
    attic.server.route("DELETE", QStringLiteral("/livetv/sessions/*"), FakeResponse::withStatus(500));
    runTask(lib.live().closeMediaServerLiveSession(liveOf(b, itemId)));
    EXPECT_EQ(deletes(attic).size(), 1);
}

TEST_P(MediaServerLiveKinds, TheLiveStreamIsClosedOnTheServerOfTheItemThatOpenedIt) {
    FakeJellyfinServer first(GetParam());
    FakeJellyfinServer second(GetParam());
    // The stream id names the server that opened it, so the closed lists show at once if an id was
    // sent to the wrong place.
    first.setLiveOpenAnswer(Json::parse(R"({"MediaSource": {"LiveStreamId": "from-first"}})"));
    second.setLiveOpenAnswer(Json::parse(R"({"MediaSource": {"LiveStreamId": "from-second"}})"));
    const IptvSource a = jellyfin(QStringLiteral("a"), first);
    const IptvSource b = jellyfin(QStringLiteral("b"), second);
    LibraryProvider &lib = libraryWith({a, b, source(QStringLiteral("m3u"))});

    ASSERT_TRUE(runTask(lib.sources().mediaServers().resolveServerStreamUrl(liveOf(a, QStringLiteral("live:c1")))));
    // Another channel of the same kind of server: the first stream closes first.
    ASSERT_TRUE(runTask(lib.sources().mediaServers().resolveServerStreamUrl(liveOf(b, QStringLiteral("live:c2")))));
    EXPECT_EQ(first.closedLiveStreams(), QStringList{"from-first"});
    runTask(lib.live().closeMediaServerLiveSession(liveOf(b, QStringLiteral("live:c2"))));
    EXPECT_EQ(second.closedLiveStreams(), QStringList{"from-second"});
    // Still a single entry: the stream closed by the channel change is not closed again when the
    // second one ends.
    EXPECT_EQ(first.closedLiveStreams(), QStringList{"from-first"});

    // An M3U item, and an item whose source is gone, close nothing.
    ASSERT_TRUE(runTask(lib.sources().mediaServers().resolveServerStreamUrl(liveOf(a, QStringLiteral("live:c1")))));
    runTask(lib.live().closeMediaServerLiveSession(
        item(QStringLiteral("tv"), QStringLiteral("m3u"), MediaKind::live, MediaOrigin::iptvM3u)));
    // The stream opened just above is still running on the first server, but an item whose source
    // id is unknown must not close it.
    MediaItem orphan = liveOf(a, QStringLiteral("live:c1"));
    orphan.sourceId = QStringLiteral("gone");
    runTask(lib.live().closeMediaServerLiveSession(orphan));
    EXPECT_EQ(first.closedLiveStreams(), QStringList{"from-first"});
    // A failing close is ignored.
    first.failEverythingWith(500);
    runTask(lib.live().closeMediaServerLiveSession(liveOf(a, QStringLiteral("live:c1"))));
    EXPECT_TRUE(first.violations().isEmpty()) << first.violations().join(u", ").toStdString();
    EXPECT_TRUE(second.violations().isEmpty()) << second.violations().join(u", ").toStdString();
}

// ---- Per-channel guides

TEST_P(MediaServerLiveKinds, AChannelOfTheServerGetsItsGuideFromIt) {
    FakeJellyfinServer server(GetParam());
    // Program times are set around the fixture's clock: the first runs from 10 minutes ago to 30
    // minutes ahead, the second from there to 60 minutes ahead, so "now" falls in the first.
    const DateTime now = DateTime::nowUtc(clock);
    server.setPrograms(Json::array({Json{{"Id", "p1"},
                                         {"Name", "Morning News"},
                                         {"StartDate", now.addMs(-600'000).toIso().toStdString()},
                                         {"EndDate", now.addMs(1'800'000).toIso().toStdString()}},
                                    Json{{"Id", "p2"},
                                         {"Name", "Weather"},
                                         {"StartDate", now.addMs(1'800'000).toIso().toStdString()},
                                         {"EndDate", now.addMs(3'600'000).toIso().toStdString()}}}));
    const IptvSource s = jellyfin(QStringLiteral("j"), server);
    LibraryProvider &lib = libraryWith({s});
    // Carries both a stream id and a padded guide id. The request must use the guide id, trimmed
    // to "epg-news".
    MediaItem news = liveOf(s, QStringLiteral("live:ch1"));
    news.streamId = QStringLiteral("ch1");
    news.epgChannelId = QStringLiteral(" epg-news ");

    // Read before the fetch, so the check can demand exactly one step up.
    const int revision = lib.epgRevision;
    const QList<EpgProgram> guide = runTask(lib.guide().fetchChannelGuide(news));
    ASSERT_EQ(guide.size(), 2);
    EXPECT_EQ(guide[0].title, QStringLiteral("Morning News"));
    EXPECT_EQ(lib.epgRevision, revision + 1);
    EXPECT_EQ(lib.guide().programAt(news)->title, QStringLiteral("Morning News"));
    const QList<RecordedRequest> asked = server.requestsTo(QStringLiteral("/LiveTv/Programs"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].queryValue(QStringLiteral("ChannelIds")), QStringLiteral("epg-news"));
    // No sync has run in this test, so the session can only come from the guide fetch signing in
    // by itself.
    EXPECT_TRUE(lib.sources().mediaServers().hasSession(QStringLiteral("j")));
    // Cached: not asked again.
    runTask(lib.guide().fetchChannelGuide(news));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/LiveTv/Programs")).size(), 1);

    // Without a guide id the stream id names the channel; with neither there is nothing to ask.
    MediaItem byStream = liveOf(s, QStringLiteral("live:ch2"));
    byStream.streamId = QStringLiteral(" ch2 ");
    runTask(lib.guide().fetchChannelGuide(byStream));
    EXPECT_EQ(server.requestsTo(QStringLiteral("/LiveTv/Programs")).last().queryValue(QStringLiteral("ChannelIds")),
              QStringLiteral("ch2"));
    // Has a server item id but neither a guide id nor a stream id. The request count stays at 2,
    // one for the news channel and one for ch2.
    MediaItem blank = liveOf(s, QStringLiteral("live:ch3"));
    EXPECT_TRUE(runTask(lib.guide().fetchChannelGuide(blank)).isEmpty());
    EXPECT_EQ(server.requestsTo(QStringLiteral("/LiveTv/Programs")).size(), 2);
    // The early return must leave no loading mark behind.
    EXPECT_FALSE(lib.guide().isGuideLoading(blank));

    // A server that cannot sign in gives an empty guide, stored so it is not asked again.
    lib.sources().mediaServers().forgetAllSessions();
    // The refusal only takes effect because the session was dropped first; a kept one would need
    // no new sign-in.
    server.setSignInStatus(401);
    MediaItem other = liveOf(s, QStringLiteral("live:ch4"));
    other.epgChannelId = QStringLiteral("ch4");
    EXPECT_TRUE(runTask(lib.guide().fetchChannelGuide(other)).isEmpty());
    EXPECT_FALSE(lib.guide().isGuideLoading(other));
    EXPECT_TRUE(server.violations().isEmpty()) << server.violations().join(u", ").toStdString();
}

// Runs each parameterized test twice and ends its name in Jellyfin or Emby, so a failure names the
// kind of server.
INSTANTIATE_TEST_SUITE_P(JellyfinAndEmby, MediaServerLiveKinds, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Emby" : "Jellyfin"; });

} // namespace
