/*
 * Checks how the library syncs, adds, edits, repairs and searches Plex, Jellyfin and Emby sources,
 * with fake servers in place of the real ones. The fixture points the Plex account and cloud
 * addresses at its own fakes, and a test starts with libraryWith, which installs the client
 * factories and then the source list. Results are checked on three sides: the requests a fake
 * recorded, the library's source list and statuses, and the database rows as read by the sqlite3
 * program. Long runs such as the deep pass are started without waiting and moved along by stepping
 * the manual clock.
 */
#include "library_fixture.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"

#include "core/errors.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/media_server/emby_client.h"
#include "services/media_server/jellyfin_client.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_client.h"
#include "services/storage/library_store.h"
#include "support/fake_jellyfin_server.h"
#include "support/fake_plex_server.h"
#include "support/test_env.h"

#include <QProcess>

using namespace kivo;
using namespace kivo::test;

namespace {

Json movie(const QString &id) {
    return Json{{"Id", id.toStdString()}, {"Name", ("Movie " + id).toStdString()}, {"Type", "Movie"}};
}

// Ids are the prefix and a running number: movies("f", 3) gives f0, f1 and f2. Libraries in one
// test take different prefixes so that their titles stay apart in the row counts.
std::vector<Json> movies(const QString &prefix, int n) {
    std::vector<Json> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back(movie(prefix + QString::number(i)));
    return out;
}

// The type has to be TvChannel, as these entries are served from the live channel list and not
// from a library.
Json channel(const QString &id) {
    return Json{{"Id", id.toStdString()}, {"Name", ("Channel " + id).toStdString()}, {"Type", "TvChannel"}};
}

// plex.tv's server list, as the account client reads it.
struct FakePlexAccount {
    FakeHttpServer server;
    // Scripts the list that the account hands out, including the addresses and access token of
    // each server. It has to be set before the step that asks the account.
    void resources(const Json &answer) {
        server.route("GET", QStringLiteral("/api/v2/resources"),
                     FakeResponse::json(QByteArray::fromStdString(answer.dump())));
    }
};

class MediaServers : public LibraryFixture {
protected:
    // The service addresses are copied into the Plex factories by value, since the factories are
    // used after this method returns. The factories must be in the options before the library is
    // made.
    LibraryProvider &libraryWith(std::vector<IptvSource> list) {
        LibraryProviderOptions o = options();
        PlexWebServices services = PlexWebServices::defaults();
        services.account = account.server.baseUrl();
        services.epgProvider = cloud.epgBase();
        services.cloudVod = cloud.vodBase();
        services.discover = cloud.discoverBase();
        services.webApp = cloud.webBase();
        o.clients.jellyfin = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<JellyfinClient>(std::move(http), false);
        };
        // The return type is written out so that the lambda yields the base pointer and not a
        // pointer to EmbyClient.
        o.clients.emby = [](std::shared_ptr<HttpClient> http) -> std::shared_ptr<JellyfinClient> {
            return std::make_shared<EmbyClient>(std::move(http));
        };
        o.clients.plex = [services](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexClient>(std::move(http), services);
        };
        o.clients.plexAccount = [services](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexAccountClient>(std::move(http), services);
        };
        LibraryProvider &lib = makeLibraryWith(std::move(o));
        lib.sources().setList(makeSharedList<IptvSource>(std::move(list)));
        return lib;
    }
    // Takes the type from the fake and fills in the credentials it accepts, so a sync can sign in
    // without further setup.
    static IptvSource jellyfin(const QString &id, const FakeJellyfinServer &server) {
        IptvSource s = source(id);
        s.type = server.isEmby() ? IptvSourceType::emby : IptvSourceType::jellyfin;
        s.playlistUrl.reset();
        s.serverUrl = server.baseUrl();
        s.username = QString::fromLatin1(FakeJellyfinServer::kUser);
        s.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
        return s;
    }
    // Asks for sync errors to be rethrown, so a failure reaches the test that awaits the sync.
    static SourceSyncOptions manual() {
        SourceSyncOptions o;
        o.reason = QStringLiteral("manual");
        o.rethrowErrors = true;
        return o;
    }
    // Runs the task while polling the status of one source, and returns the texts in the order
    // seen. Repeats in a row are folded: A, A, B, A gives A, B, A. A status replaced between two
    // polls is not seen. An error from the task is thrown again after the polling.
    static QStringList statusesOf(LibraryProvider &lib, const QString &id, QCoro::Task<> task) {
        QStringList seen;
        bool done = false;
        std::exception_ptr error;
        // The coroutine lambda captures nothing and takes all it needs as parameters. Parameters
        // are kept in the coroutine's frame, whereas captures would be gone with the temporary
        // lambda at the first suspension.
        [](QCoro::Task<> t, bool &finished, std::exception_ptr &failure) -> QCoro::Task<> {
            try {
                co_await t;
            } catch (...) {
                // The error is parked here, since it arises inside the event loop, and the
                // function rethrows it once the task is done.
                failure = std::current_exception();
            }
            finished = true;
        }(std::move(task), done, error);
        // Appends only when the source has a status and it differs from the last one kept.
        const auto sample = [&] {
            if (const std::optional<QString> s = lib.sources().status().syncStatusFor(id);
                s && (seen.isEmpty() || seen.last() != *s))
                seen.append(*s);
        };
        EXPECT_TRUE(runUntil([&] {
            // Sampled before done is returned, so the status left by the finished task is still
            // recorded.
            sample();
            return done;
        }));
        if (error)
            std::rethrow_exception(error);
        return seen;
    }
    // Reads the profile's database file with the command line tool, so the checks see what was
    // really written and not what the library holds in memory. Tests that use it call
    // KIVO_REQUIRE_PROGRAM first. The output is trimmed because the tool ends it with a line
    // break.
    QString sqlite(const QString &file, const QString &query) {
        const QString path = runTask(AppDocuments::profileFilePath(file, kProfileId));
        QProcess tool;
        tool.start(findProgram(QStringLiteral("sqlite3")), {path, query});
        EXPECT_TRUE(tool.waitForFinished(20'000));
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // The count comes back as text, so it is compared with "5" and not with 5.
    QString vodRows(const QString &sourceId) {
        return sqlite(VodCatalogDb::kFileName,
                      QStringLiteral("SELECT COUNT(*) FROM vod_items WHERE source_id = '%1';").arg(sourceId));
    }
    QString liveRows(const QString &sourceId) {
        return sqlite(LiveChannelDb::kFileName,
                      QStringLiteral("SELECT COUNT(*) FROM live_channels WHERE source_id = '%1';").arg(sourceId));
    }
    // Moves the clock `stepMs` at a time, letting the work run between
    // steps, until `ready` holds; false after `maxSteps`.
    bool advanceUntil(const std::function<bool()> &ready, int stepMs, int maxSteps = 1000) {
        for (int i = 0; i < maxSteps; ++i) {
            // Gives the work up to 20 ms of real time before each step of the clock, so requests
            // can be answered between steps. With the default 1000 steps, a condition that is
            // never met costs about 20 seconds.
            if (runUntil(ready, std::chrono::milliseconds(20)))
                return true;
            clock.advanceMs(stepMs);
        }
        // Looks once more, because the last turn of the loop moved the clock without checking
        // afterwards.
        return ready();
    }
    // Counts the requests to the sign-in path, which shows whether a session was reused or made
    // anew.
    static int signIns(const FakeJellyfinServer &server) {
        return int(server.requestsTo(QStringLiteral("/Users/AuthenticateByName")).size());
    }

    // Both fakes belong to the fixture, so their addresses are there when libraryWith reads them.
    FakePlexAccount account;
    FakePlexCloud cloud;
};

// False runs the test against Jellyfin, true against Emby.
class MediaServerKinds : public MediaServers, public ::testing::WithParamInterface<bool> {};

TEST_P(MediaServerKinds, ASyncSkipsNonVideoLibrariesAsksFirstPagesAtOnceAndStoresTitlesAndLive) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    FakeJellyfinServer server(GetParam());
    // The padded " Music " must still be recognised as a music library, and the padded " Films "
    // must be stored trimmed. The library without a CollectionType counts as video and is synced.
    server.setViews(Json::array({Json{{"Id", "films"}, {"Name", " Films "}, {"CollectionType", "movies"}},
                                 Json{{"Id", "music"}, {"Name", "Music"}, {"CollectionType", " Music "}},
                                 Json{{"Id", "mixed"}, {"Name", "Mixed"}}}));
    server.setLibraryItems(QStringLiteral("films"), movies(QStringLiteral("f"), 3));
    server.setLibraryItems(QStringLiteral("mixed"), movies(QStringLiteral("m"), 2));
    // The songs are there to be missed: if the music library were fetched, the title count would
    // be 9 and not 5.
    server.setLibraryItems(QStringLiteral("music"), movies(QStringLiteral("song"), 4));
    server.setLiveChannels(Json::array({channel(QStringLiteral("c1")), channel(QStringLiteral("c2"))}));
    // Held pages stay unanswered, so the second request can only arrive if it does not wait for
    // the first. Fetching one library after the other would stop at a held count of 1.
    server.holdLibraryPages(true);
    LibraryProvider &lib = libraryWith({jellyfin(QStringLiteral("j"), server)});

    bool done = false;
    std::exception_ptr error;
    // Started without waiting, because the test has to look at the held requests while the sync is
    // still running.
    [](QCoro::Task<> t, bool &finished, std::exception_ptr &failure) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    }(lib.sources().syncSource(QStringLiteral("j"), manual()), done, error);
    // Both first pages are in flight together.
    ASSERT_TRUE(runUntil([&] { return server.server.heldCount() == 2; })) << server.server.heldCount();
    EXPECT_EQ(lib.sources().status().syncStatusFor(QStringLiteral("j")),
              QStringLiteral("Fetching 2 libraries…"));
    // Holding is switched off before the release, so that a page asked for afterwards is answered
    // and the sync can finish.
    server.holdLibraryPages(false);
    server.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return done; }));
    if (error)
        std::rethrow_exception(error);

    EXPECT_TRUE(server.violations().isEmpty()) << server.violations().join(u", ").toStdString();
    for (const RecordedRequest &r : server.requestsTo(QStringLiteral("/Users/user/1 a/Items")))
        EXPECT_NE(r.queryValue(QStringLiteral("ParentId")), QStringLiteral("music"));
    // Three films and two mixed titles.
    EXPECT_EQ(vodRows(QStringLiteral("j")), QStringLiteral("5"));
    EXPECT_EQ(liveRows(QStringLiteral("j")), QStringLiteral("2"));
    const IptvSource synced = lib.sources().list()->front();
    EXPECT_EQ(synced.vodCount, 5);
    EXPECT_EQ(synced.channelCount, 2);
    // The library list, the title pages and the live channels all share one sign-in.
    EXPECT_EQ(signIns(server), 1);
    EXPECT_TRUE(lib.sources().mediaServers().hasSession(QStringLiteral("j")));
    // The films took their library's title as their group.
    EXPECT_EQ(sqlite(VodCatalogDb::kFileName,
                     QStringLiteral("SELECT DISTINCT group_name FROM vod_items WHERE id LIKE '%f0%';")),
              QStringLiteral("Films"));
}

TEST_P(MediaServerKinds, AFailingLiveFetchKeepsThePreviousChannelsAndSaysSo) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    FakeJellyfinServer server(GetParam());
    server.setViews(Json::array({Json{{"Id", "films"}, {"Name", "Films"}, {"CollectionType", "movies"}}}));
    server.setLibraryItems(QStringLiteral("films"), movies(QStringLiteral("f"), 2));
    server.setLiveChannels(Json::array({channel(QStringLiteral("c1")), channel(QStringLiteral("c2"))}));
    LibraryProvider &lib = libraryWith({jellyfin(QStringLiteral("j"), server)});
    runTask(lib.sources().syncSource(QStringLiteral("j"), manual()));
    // The two stored channels are the baseline; without them the kept rows further down would
    // prove nothing.
    ASSERT_EQ(liveRows(QStringLiteral("j")), QStringLiteral("2"));

    // From here the channel list answers with status 500, while the library pages still work.
    server.setLiveChannels(Json::array(), 500);
    const QStringList statuses =
        statusesOf(lib, QStringLiteral("j"), lib.sources().syncSource(QStringLiteral("j"), manual()));
    EXPECT_TRUE(statuses.contains(QStringLiteral("2 titles · Live TV sync failed (kept previous)")))
        << statuses.join(u" | ").toStdString();
    // The rows of the first sync survive, because a failed answer says nothing about which
    // channels exist.
    EXPECT_EQ(liveRows(QStringLiteral("j")), QStringLiteral("2"));

    // A live fetch that answers without channels empties them.
    server.setLiveChannels(Json::array());
    const QStringList after =
        statusesOf(lib, QStringLiteral("j"), lib.sources().syncSource(QStringLiteral("j"), manual()));
    EXPECT_TRUE(after.contains(QStringLiteral("2 titles (paged libraries)"))) << after.join(u" | ").toStdString();
    // An empty list that arrives properly is a real answer, so here the old rows do go.
    EXPECT_EQ(liveRows(QStringLiteral("j")), QStringLiteral("0"));
}

TEST_P(MediaServerKinds, ARevokedTokenIsRenewedOnce) {
    FakeJellyfinServer server(GetParam());
    server.setViews(Json::array({Json{{"Id", "films"}, {"Name", "Films"}}}));
    server.setLibraryItems(QStringLiteral("films"), movies(QStringLiteral("f"), 1));
    const IptvSource s = jellyfin(QStringLiteral("j"), server);
    LibraryProvider &lib = libraryWith({s});
    runTask(lib.sources().syncSource(QStringLiteral("j"), manual()));
    // One sign-in so far. The later counts of 2, 3 and 4 build on it.
    ASSERT_EQ(signIns(server), 1);

    // Signing the same device in elsewhere revokes the library's token.
    auto other = std::make_shared<JellyfinClient>(lib.network().http().direct, GetParam());
    // The second client takes the device id stored for the library, so the server sees one device
    // signing in twice and drops the first token.
    other->setDeviceId(runTask(storeFor().mediaServerDeviceId()));
    runTask(other->authenticate(s));
    ASSERT_EQ(signIns(server), 2);

    runTask(lib.sources().syncSource(QStringLiteral("j"), manual()));
    EXPECT_EQ(signIns(server), 3); // renewed once, then every request went through
    EXPECT_EQ(lib.sources().list()->front().vodCount, 1);

    // A server that refuses every signed request fails after one renewal.
    server.failEverythingWith(401);
    // Whether this sync throws is left open; the count after it is what matters.
    try {
        runTask(lib.sources().syncSource(QStringLiteral("j"), manual()));
    } catch (const UserFacingError &) {
    }
    // One more than before: the refused request led to a single renewal, and the refusal after it
    // did not start another round.
    EXPECT_EQ(signIns(server), 4);
}

TEST_P(MediaServerKinds, AddingAndEditingSignInFirstAndKeepTheSession) {
    FakeJellyfinServer server(GetParam());
    server.setServerName(QStringLiteral("Attic"));
    LibraryProvider &lib = libraryWith({});
    const IptvSourceType type = GetParam() ? IptvSourceType::emby : IptvSourceType::jellyfin;

    // A refused sign-in adds nothing.
    AddMediaServerSourceOptions options;
    // The padding must be gone from the stored user name, as must the spaces around the address
    // and the blank guide address given below.
    options.username = QStringLiteral(" alice ");
    EXPECT_THROW(runTask(lib.sources().addMediaServerSource(type, QStringLiteral("Mine"), server.baseUrl() + "/",
                                                            QStringLiteral("wrong"), options)),
                 UserFacingError);
    EXPECT_TRUE(lib.sources().list()->empty());

    options.epgUrl = QStringLiteral("  ");
    runTask(lib.sources().addMediaServerSource(type, QStringLiteral("Mine"), " " + server.baseUrl() + " ",
                                               QString::fromLatin1(FakeJellyfinServer::kPassword), options));
    ASSERT_EQ(lib.sources().list()->size(), 1u);
    // A copy and not a reference, so it still holds the original values when the edits are
    // compared with it.
    const IptvSource added = lib.sources().list()->front();
    EXPECT_EQ(added.name, QStringLiteral("Attic")); // the server's reported name
    EXPECT_EQ(added.serverUrl, server.baseUrl());
    EXPECT_EQ(added.username, QStringLiteral("alice"));
    EXPECT_FALSE(added.epgUrl.has_value());
    // The sign-in that checked the password is kept as the source's session.
    EXPECT_TRUE(lib.sources().mediaServers().hasSession(added.id));
    // One stored source, so the refused attempt left nothing on disk either.
    EXPECT_EQ(runTask(storeFor().loadSources()).size(), 1);

    // An edit with a wrong password changes nothing; a right one signs in again.
    SourceDetailsUpdate bad;
    bad.password = QStringLiteral("nope");
    // The new name is sent along with the wrong password, so a name changed before the sign-in
    // check would show in the next line.
    EXPECT_THROW(runTask(lib.sources().updateSourceDetails(QStringLiteral("Renamed"), added.id, bad)), UserFacingError);
    EXPECT_EQ(lib.sources().list()->front().name, QStringLiteral("Attic"));
    // Taken after the refused edit, so only the sign-ins of the accepted one are counted.
    const int before = signIns(server);
    // The server stops reporting a name, and the edited source is expected to carry the typed one.
    server.setServerName(QString());
    SourceDetailsUpdate good;
    good.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
    good.epgUrl = QStringLiteral("http://guide.test/x.xml");
    runTask(lib.sources().updateSourceDetails(QStringLiteral("Renamed"), added.id, good));
    const IptvSource edited = lib.sources().list()->front();
    EXPECT_EQ(edited.name, QStringLiteral("Renamed"));
    EXPECT_EQ(edited.epgUrl, QStringLiteral("http://guide.test/x.xml"));
    // An edit keeps the creation time and the colour, neither of which is part of the update.
    EXPECT_EQ(edited.createdAt, added.createdAt);
    EXPECT_EQ(edited.color, added.color);
    // At least one more sign-in is required; the exact number is left open.
    EXPECT_GE(signIns(server), before + 1);

    // Only the address is set and it is all spaces. The error is caught by hand because its text
    // is checked as well.
    SourceDetailsUpdate blank;
    blank.serverUrl = QStringLiteral("  ");
    try {
        runTask(lib.sources().updateSourceDetails({}, added.id, blank));
        ADD_FAILURE() << "a blank server address was taken";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Enter a server URL"));
    }
}

INSTANTIATE_TEST_SUITE_P(JellyfinAndEmby, MediaServerKinds, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Emby" : "Jellyfin"; });

TEST_F(MediaServers, APlexSourceWhoseAddressMovedIsRepairedFromItsAccount) {
    FakePlexServer plex;
    plex.setSections(Json::array({Json{{"key", "1"}, {"title", "Films"}, {"type", "movie"}}}));
    plex.setSectionEntries(QStringLiteral("1"),
                           {Json{{"ratingKey", "11"}, {"key", "/library/metadata/11"}, {"title", "A"}, {"type", "movie"}}});
    // The account lists the same machine identifier as the source, together with the address and
    // token that work now. The identifier is what ties the stale source to this entry.
    account.resources(Json::array({Json{{"name", "Den"},
                                        {"provides", "server"},
                                        {"clientIdentifier", FakePlexServer::kMachineId},
                                        {"accessToken", FakePlexServer::kToken},
                                        {"owned", true},
                                        {"connections", Json::array({Json{{"uri", plex.baseUrl().toStdString()},
                                                                          {"local", true}}})}}}));
    IptvSource s = source(QStringLiteral("p"));
    s.type = IptvSourceType::plex;
    s.playlistUrl.reset();
    // Nothing is expected to listen on this port, so the sync has to turn to the account. The
    // token below is out of date too, so a new address alone would not be enough.
    s.serverUrl = QStringLiteral("http://127.0.0.1:1");
    s.username = QString::fromLatin1(FakePlexServer::kMachineId);
    s.password = QStringLiteral("stale-token");
    s.plexAccountToken = QStringLiteral("account-token");
    LibraryProvider &lib = libraryWith({s});

    // One call covers the failed contact, the lookup in the account and the sync at the new
    // address; the title count further down shows that it went through.
    runTask(lib.sources().syncSource(QStringLiteral("p"), manual()));

    const IptvSource repaired = lib.sources().list()->front();
    EXPECT_EQ(repaired.serverUrl, plex.baseUrl());
    EXPECT_EQ(repaired.password, QString::fromLatin1(FakePlexServer::kToken));
    // The repair replaces the server's address and token but keeps the account token, which a
    // later repair would need again.
    EXPECT_EQ(repaired.plexAccountToken, QStringLiteral("account-token"));
    // The repaired values must also be on disk, or the next start would begin with the stale
    // address.
    const QList<IptvSource> saved = runTask(storeFor().loadSources());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.front().serverUrl, plex.baseUrl());
    EXPECT_EQ(saved.front().password, QString::fromLatin1(FakePlexServer::kToken));
    // The account is asked with the account token and not with the server token held in password.
    EXPECT_EQ(account.server.lastRequest(QStringLiteral("/api/v2/resources"))->header("X-Plex-Token"),
              QByteArray("account-token"));
    EXPECT_EQ(lib.sources().list()->front().vodCount, 1);
    EXPECT_EQ(runTask(storeFor().loadPlexActiveUrl(QStringLiteral("p"))), plex.baseUrl());

    // Without an account token there is nothing to repair from.
    IptvSource lone = s;
    // Copied from the source as first written, so its address and token are still stale and only
    // the missing account token explains the empty result.
    lone.id = QStringLiteral("lone");
    lone.plexAccountToken.reset();
    EXPECT_FALSE(runTask(lib.sources().mediaServers().refreshPlexConnections(lone)).has_value());
}

TEST_F(MediaServers, StoredPlexConnectionsPutTheReachableAddressFirst) {
    PlexServerResource r;
    r.name = QStringLiteral("Den");
    r.clientIdentifier = QStringLiteral("m");
    r.accessToken = QStringLiteral("t");
    PlexServerConnection local{QStringLiteral("http://10.0.0.2:32400"), true, false, QStringLiteral("http"), false};
    PlexServerConnection remote{QStringLiteral("https://1-2-3-4.plex.direct:32400"), false, false,
                                QStringLiteral("https"), false};
    PlexServerConnection relay{QStringLiteral("https://relay.plex.direct:8443"), false, true, QStringLiteral("https"),
                               false};
    // Listed with the relay first and the local address last, so the expected results cannot come
    // from simply keeping the list's order.
    r.connections = {relay, remote, local};
    // The reachable address is given with a slash at the end and must still match the listed one.
    // It becomes the server address, and the others follow as extras, local before relay, with no
    // alternate set.
    const PlexStoredConnections atRemote = PlexStoredConnections::fromResource(r, remote.uri + "/");
    EXPECT_EQ(atRemote.serverUrl, remote.uri);
    EXPECT_FALSE(atRemote.alternateServerUrl.has_value());
    EXPECT_EQ(atRemote.extraServerUrls, (QStringList{local.uri, relay.uri}));
    // With no address known to answer, the order is local, then remote as the alternate, then the
    // relay as the only extra.
    const PlexStoredConnections none = PlexStoredConnections::fromResource(r, std::nullopt);
    EXPECT_EQ(none.serverUrl, local.uri);
    EXPECT_EQ(none.alternateServerUrl, remote.uri);
    EXPECT_EQ(none.extraServerUrls, (QStringList{relay.uri}));
}

TEST_F(MediaServers, GroupsItemsAndClientsFollowTheirRules) {
    // Has an episode number, which is what makes it keep the show as its group.
    MediaItem episode = item(QStringLiteral("e"), QStringLiteral("s"), MediaKind::vod, MediaOrigin::jellyfin);
    episode.episodeNumber = 2;
    episode.group = QStringLiteral("Show A");
    MediaItem film = item(QStringLiteral("f"), QStringLiteral("s"), MediaKind::vod, MediaOrigin::jellyfin);
    film.group = QStringLiteral("Elsewhere");
    // Has a season number but no episode number, so it takes the library's title like a film does.
    MediaItem series = item(QStringLiteral("s1"), QStringLiteral("s"), MediaKind::series, MediaOrigin::jellyfin);
    series.seasonNumber = 1;
    series.group = QStringLiteral("Kept?");
    // Each row gives an item, the library title passed in and the group expected afterwards. The
    // last row shows that a blank title leaves the group as it was.
    const struct {
        MediaItem item;
        const char *library;
        const char *group;
    } rows[] = {{episode, "Shows", "Show A"}, {film, "Films", "Films"}, {series, "Shows", "Shows"},
                {film, "", "Elsewhere"}};
    for (const auto &row : rows) {
        // Relabelling changes the item in place, so each row works on a copy.
        MediaItem copy = row.item;
        LibraryMediaServers::relabelGroup(copy, QString::fromUtf8(row.library));
        EXPECT_EQ(copy.group, QString::fromUtf8(row.group)) << row.item.id.toStdString() << "/" << row.library;
    }

    MediaItem server = item(QStringLiteral("x"), QStringLiteral("s"), MediaKind::vod, MediaOrigin::plex);
    server.serverItemId = QStringLiteral("11");
    EXPECT_TRUE(LibraryMediaServers::isMediaServerItem(server));
    // Only the origin changes and the server item id stays, which shows that having such an id is
    // not enough.
    server.origin = MediaOrigin::iptvXtream;
    EXPECT_FALSE(LibraryMediaServers::isMediaServerItem(server));

    LibraryProvider &lib = libraryWith({});
    // A wrong type is a mistake in the calling code, so it is a logic_error and not a message for
    // the user.
    try {
        lib.sources().mediaServers().clientFor(IptvSourceType::m3u);
        ADD_FAILURE();
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "Not a media server type: IptvSourceType.m3u");
    }
}

TEST_F(MediaServers, APlexServerChosenFromTheAccountIsAddedUpdatedAndItsLiveServiceToo) {
    FakePlexServer plex;
    // The sign-in takes two steps: the POST hands out PIN 7 with its code, and asking for PIN 7
    // then returns the account token.
    account.server.route("POST", QStringLiteral("/api/v2/pins"),
                         FakeResponse::json(R"({"id": 7, "code": "abcd"})"));
    account.server.route("GET", QStringLiteral("/api/v2/pins/7"),
                         FakeResponse::json(R"({"id": 7, "authToken": "account-token"})"));
    // The dead address is listed before the working one, so adding the server must try them and
    // not just take the first.
    const Json den{{"name", "Den"},
                   {"provides", "server"},
                   {"clientIdentifier", FakePlexServer::kMachineId},
                   {"accessToken", FakePlexServer::kToken},
                   {"owned", true},
                   {"connections", Json::array({Json{{"uri", "http://127.0.0.1:1"}, {"local", true}},
                                                Json{{"uri", plex.baseUrl().toStdString()}, {"local", true}}})}};
    account.resources(Json::array({den}));
    LibraryProvider &lib = libraryWith({});
    LibraryMediaServers &servers = lib.sources().mediaServers();

    // The PIN sign-in, with the profile's identifier, made once and kept.
    const PlexPinRequest pin = runTask(servers.beginPlexSignIn());
    EXPECT_EQ(pin.code, QStringLiteral("abcd"));
    // Read from the store after the sign-in began, so it is the saved value that is compared with
    // the header sent.
    const std::optional<QString> identifier = runTask(storeFor().loadPlexClientId());
    ASSERT_TRUE(identifier && !identifier->isEmpty());
    EXPECT_EQ(account.server.lastRequest(QStringLiteral("/api/v2/pins"))->header("X-Plex-Client-Identifier"),
              identifier->toUtf8());
    EXPECT_EQ(runTask(servers.completePlexSignIn(pin, [] { return false; }, nullptr)),
              QStringLiteral("account-token"));
    const QList<PlexServerResource> listed = runTask(servers.listPlexServers(QStringLiteral("account-token")));
    ASSERT_EQ(listed.size(), 1);
    // Listing the servers must not make a new identifier, as the account would take that for
    // another device.
    EXPECT_EQ(runTask(storeFor().loadPlexClientId()), identifier);

    // Added at the address that answers, under "Plex" for a blank name.
    PlexGuideChoice guide;
    guide.epgUrl = QStringLiteral("http://guide.test/plex.xml");
    runTask(servers.addPlexServerFromAccount(guide, QStringLiteral("  "), QStringLiteral("account-token"),
                                             listed.front()));
    ASSERT_EQ(lib.sources().list()->size(), 1u);
    const IptvSource added = lib.sources().list()->front();
    EXPECT_EQ(added.type, IptvSourceType::plex);
    EXPECT_EQ(added.name, QStringLiteral("Plex"));
    EXPECT_EQ(added.serverUrl, plex.baseUrl());
    // The address that did not answer is kept as an extra.
    EXPECT_EQ(added.extraServerUrls, QStringList{QStringLiteral("http://127.0.0.1:1")});
    EXPECT_EQ(added.username, QString::fromLatin1(FakePlexServer::kMachineId));
    EXPECT_EQ(added.password, QString::fromLatin1(FakePlexServer::kToken));
    EXPECT_EQ(added.plexAccountToken, QStringLiteral("account-token"));
    EXPECT_EQ(added.epgUrl, QStringLiteral("http://guide.test/plex.xml"));
    EXPECT_EQ(runTask(storeFor().loadSources()).size(), 1);

    // Updated under a new name, the same way.
    runTask(servers.updatePlexServerFromAccount({}, QStringLiteral(" Den "), QStringLiteral("account-token"),
                                                listed.front(), added.id));
    EXPECT_EQ(lib.sources().list()->front().name, QStringLiteral("Den"));
    EXPECT_EQ(lib.sources().list()->front().serverUrl, plex.baseUrl());
    EXPECT_EQ(lib.sources().list()->front().createdAt, added.createdAt);

    // A server none of whose addresses answers is refused and nothing is stored.
    PlexServerResource away = listed.front();
    away.name = QStringLiteral("Away");
    // Only the dead address is left, so every try fails and the error has to name the server.
    away.connections = {PlexServerConnection{QStringLiteral("http://127.0.0.1:1"), true, false,
                                             QStringLiteral("http"), false}};
    try {
        runTask(servers.addPlexServerFromAccount({}, QStringLiteral("Away"), QStringLiteral("account-token"), away));
        ADD_FAILURE() << "an unreachable server was added";
    } catch (const UserFacingError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not reach Away"))) << e.message().toStdString();
    }
    // An empty list is a case of its own, with a message that differs from the one for addresses
    // that do not answer.
    away.connections.clear();
    try {
        runTask(servers.addPlexServerFromAccount({}, QStringLiteral("Away"), QStringLiteral("account-token"), away));
        ADD_FAILURE() << "a server without connections was added";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No connections listed for Away"));
    }
    // Both refusals left the list with the one source added earlier.
    EXPECT_EQ(lib.sources().list()->size(), 1u);

    // The account's live TV and films service.
    runTask(servers.addPlexFastLiveFromAccount(QString::fromLatin1(FakePlexCloud::kToken), {}, QString()));
    // The service becomes a second source beside the server, with its name and user name set by
    // the library and the token as its password.
    ASSERT_EQ(lib.sources().list()->size(), 2u);
    const IptvSource fast = lib.sources().list()->back();
    EXPECT_EQ(fast.name, QStringLiteral("Plex Live TV & Movies"));
    EXPECT_EQ(fast.username, QStringLiteral("plex-fast"));
    EXPECT_EQ(fast.password, QString::fromLatin1(FakePlexCloud::kToken));
    EXPECT_EQ(fast.serverUrl, cloud.epgBase());
    EXPECT_EQ(runTask(storeFor().loadSources()).size(), 2);
}

TEST_F(MediaServers, AServerWithoutVideoLibrariesSaysSoAndLoadsNoTitles) {
    FakeJellyfinServer server;
    server.setViews(Json::array({Json{{"Id", "music"}, {"Name", "Music"}, {"CollectionType", "music"}}}));
    LibraryProvider &lib = libraryWith({jellyfin(QStringLiteral("j"), server)});
    // The statuses are collected while the sync runs, because the first two are replaced before it
    // ends.
    const QStringList statuses =
        statusesOf(lib, QStringLiteral("j"), lib.sources().syncSource(QStringLiteral("j"), manual()));
    const QStringList wanted{QStringLiteral("Connecting to jellyfin…"), QStringLiteral("Fetching Live TV…"),
                             QStringLiteral("0 titles (paged libraries)")};
    for (const QString &text : wanted)
        EXPECT_TRUE(statuses.contains(text)) << text.toStdString() << " in " << statuses.join(u" | ").toStdString();
    // The only library is music, so no title page may be asked for.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/Users/user/1 a/Items")).isEmpty());
}

TEST_F(MediaServers, OneServerSearchesAndTheStreamQualitySetting) {
    FakeJellyfinServer server;
    server.setSearchResults(movies(QStringLiteral("found"), 3));
    LibraryProvider &lib = libraryWith({jellyfin(QStringLiteral("j"), server)});
    LibraryMediaServers &servers = lib.sources().mediaServers();

    // Works without a sync before it. The search text must arrive unchanged, its space included,
    // and one search asks for the first 40 results.
    const MediaServerPage page = runTask(servers.browseMediaServer(QStringLiteral("found it"), QStringLiteral("j")));
    EXPECT_EQ(page.items.size(), 3);
    const RecordedRequest asked = server.requestsTo(QStringLiteral("/Users/user/1 a/Items")).last();
    EXPECT_EQ(asked.queryValue(QStringLiteral("SearchTerm")), QStringLiteral("found it"));
    EXPECT_EQ(asked.queryValue(QStringLiteral("Limit")), QStringLiteral("40"));
    EXPECT_EQ(asked.queryValue(QStringLiteral("StartIndex")), QStringLiteral("0"));
    // An unknown source id gives an empty page with a total of 0 and no error.
    const MediaServerPage none = runTask(servers.browseMediaServer(QStringLiteral("x"), QStringLiteral("gone")));
    EXPECT_TRUE(none.items.isEmpty());
    EXPECT_EQ(none.total, 0);

    // The same quality again changes and stores nothing; another one is
    // shown at once and stored after the next frame.
    ASSERT_EQ(lib.playbackSettings().mediaServerStreamQuality(), MediaServerStreamQuality::original);
    runTask(servers.saveMediaServerStreamQuality(MediaServerStreamQuality::original));
    // Time passes first, so a write that was merely put off would have landed before the keys are
    // looked at.
    advance(100);
    EXPECT_TRUE(prefs->keys().filter(LibraryStore::kMediaServerStreamQualityKey).isEmpty());
    bool saved = false;
    // Started without waiting, so the next check can see the new setting while the write is still
    // open.
    [](LibraryMediaServers &m, bool &finished) -> QCoro::Task<> {
        co_await m.saveMediaServerStreamQuality(MediaServerStreamQuality::medium);
        finished = true;
    }(servers, saved);
    EXPECT_EQ(lib.playbackSettings().mediaServerStreamQuality(), MediaServerStreamQuality::medium);
    // Up to 50 steps of 20 ms, so the write has one second of clock time to finish.
    for (int i = 0; i < 50 && !saved; ++i)
        advance(20);
    ASSERT_TRUE(saved);
    EXPECT_EQ(runTask(storeFor().loadMediaServerStreamQuality()), MediaServerStreamQuality::medium);
}

// ---- Deep pass

TEST_F(MediaServers, ADeepPassPagesFromIndex200Within12000PerLibraryAnd30000PerPass) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    FakeJellyfinServer server;
    server.setViews(Json::array({Json{{"Id", "big"}, {"Name", "Big"}}, Json{{"Id", "huge"}, {"Name", "Huge"}},
                                 Json{{"Id", "more"}, {"Name", "More"}}}));
    server.setLibraryItems(QStringLiteral("big"), movies(QStringLiteral("b"), 20'000));
    // The false leaves out the total, so the pass has to find its end from its own limits and the
    // page lengths.
    server.setLibraryItems(QStringLiteral("huge"), movies(QStringLiteral("h"), 20'000), false);
    server.setLibraryItems(QStringLiteral("more"), movies(QStringLiteral("m"), 20'000));
    const IptvSource s = jellyfin(QStringLiteral("j"), server);
    LibraryProvider &lib = libraryWith({s});
    bool done = false;
    // The source is passed by value and so lives in the coroutine's frame for the whole pass.
    [](LibraryProvider &l, IptvSource src, bool &finished) -> QCoro::Task<> {
        co_await l.sources().mediaServers().deepSyncMediaServer(std::move(src));
        finished = true;
    }(lib, s, done);

    const auto pages = [&] { return server.requestsTo(QStringLiteral("/Users/user/1 a/Items")); };
    ASSERT_TRUE(advanceUntil([&] { return pages().size() >= 1; }, 10));
    // Taken when the first page was seen. The clock then moves 10 ms at a time, so the measured
    // gap can be one step short, and the check allows 140.
    const qint64 firstAt = clock.monotonicMs();
    EXPECT_EQ(pages().first().queryValue(QStringLiteral("StartIndex")), QStringLiteral("200"));
    EXPECT_EQ(pages().first().queryValue(QStringLiteral("Limit")), QStringLiteral("200"));
    ASSERT_TRUE(advanceUntil([&] { return pages().size() >= 2; }, 10));
    EXPECT_GE(clock.monotonicMs() - firstAt, 140); // 150 ms apart
    ASSERT_TRUE(advanceUntil([&] { return pages().size() >= 4; }, 150));
    // Three pages of 200 titles are written by the time the fourth is asked for, so rows reach the
    // database during the pass and not only at its end.
    EXPECT_EQ(vodRows(QStringLiteral("j")), QStringLiteral("600")); // pages 1 to 3 made the first batch
    ASSERT_TRUE(advanceUntil([&] { return done; }, 150, 8000)) << pages().size();
    const QList<RecordedRequest> all = pages();
    // 60 pages for each of the first two libraries and 30 for the third: 150 pages of 200 titles
    // make 30 000.
    ASSERT_EQ(all.size(), 150);
    // 12 000 of each library (indexes 200 to 12 000, with or without a
    // reported total), until the pass fetched 30 000.
    for (const int at : {59, 119}) {
        // Page n of a library starts at 200 + 200 × n, counting from 0. Its 60th page, n = 59,
        // therefore starts at 12 000, and the request after it begins the next library at 200.
        EXPECT_EQ(all[at].queryValue(QStringLiteral("StartIndex")), QStringLiteral("12000"));
        EXPECT_EQ(all[at + 1].queryValue(QStringLiteral("StartIndex")), QStringLiteral("200"));
    }
    EXPECT_EQ(all[60].queryValue(QStringLiteral("ParentId")), QStringLiteral("huge"));
    EXPECT_EQ(all.last().queryValue(QStringLiteral("ParentId")), QStringLiteral("more"));
    // The third library gets 30 pages, and the last starts at 200 + 29 × 200 = 6000. It has more
    // titles, so the limit of the whole pass ended it.
    EXPECT_EQ(all.last().queryValue(QStringLiteral("StartIndex")), QStringLiteral("6000"));
    EXPECT_EQ(vodRows(QStringLiteral("j")), QStringLiteral("30000"));
    EXPECT_EQ(lib.sources().status().syncStatusFor(QStringLiteral("j")),
              QStringLiteral("Paged 30000 titles"));
}

TEST_F(MediaServers, ADeepPassEndsALibraryOnAShortPageAndAtRemoval) {
    KIVO_REQUIRE_PROGRAM("sqlite3");
    FakeJellyfinServer server;
    server.setViews(Json::array({Json{{"Id", "a"}, {"Name", "A"}}, Json{{"Id", "b"}, {"Name", "B"}}}));
    // With 450 titles and no total, the page from 400 holds only 50, and that is the only sign
    // that the library is finished.
    server.setLibraryItems(QStringLiteral("a"), movies(QStringLiteral("a"), 450), false);
    server.setLibraryItems(QStringLiteral("b"), movies(QStringLiteral("b"), 1'000));
    const IptvSource s = jellyfin(QStringLiteral("j"), server);
    LibraryProvider &lib = libraryWith({s});
    bool done = false;
    [](LibraryProvider &l, IptvSource src, bool &finished) -> QCoro::Task<> {
        co_await l.sources().mediaServers().deepSyncMediaServer(std::move(src));
        finished = true;
    }(lib, s, done);
    const auto pages = [&] { return server.requestsTo(QStringLiteral("/Users/user/1 a/Items")); };
    // Library a: 200..399, then 400..449 (short, ends it).
    ASSERT_TRUE(advanceUntil([&] { return pages().size() >= 3; }, 150));
    // The requests are copied here, before the source is removed, and the count is compared again
    // after the pass has ended.
    const QList<RecordedRequest> seen = pages();
    EXPECT_EQ(seen[1].queryValue(QStringLiteral("StartIndex")), QStringLiteral("400"));
    EXPECT_EQ(seen[2].queryValue(QStringLiteral("ParentId")), QStringLiteral("b"));
    EXPECT_EQ(seen[2].queryValue(QStringLiteral("StartIndex")), QStringLiteral("200"));
    // The source disappears while library b still has pages from index 400 on, so the pass has to
    // notice the removal by itself.
    lib.sources().setList(makeSharedList<IptvSource>());
    ASSERT_TRUE(advanceUntil([&] { return done; }, 150));
    // No further page was asked for after the removal.
    EXPECT_EQ(pages().size(), 3);
    // Titles fetched before the removal must not remain under a source that no longer exists.
    EXPECT_EQ(vodRows(QStringLiteral("j")), QStringLiteral("0"));
}

} // namespace
