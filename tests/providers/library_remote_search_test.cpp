/*
 * Runs the library's remote search against three fake custom catalogues and two fake media
 * servers, one of which holds its search requests open. remoteLibrary() builds a provider whose
 * source list points at these fakes and puts two held titles into the catalogue list. searchAll()
 * then drives one search to its end, while passStalls() moves the fake clock and lets the held
 * requests go. The tests compare the final hits, the partial lists given to the callback, the
 * journal lines and the requests each server saw. The count of stalls already passed is kept
 * between searches of one test.
 */
#include "library_fixture.h"
#include "providers/library/search/library_search.h"
#include "providers/library/search/remote_search.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/media_server/jellyfin_client.h"
#include "services/parental/parental_lock_provider.h"
#include "support/fake_catalog_server.h"
#include "support/fake_jellyfin_server.h"

using namespace kivo;
using namespace kivo::test;

namespace {

Json catalogueFilm(const QString &id, const QString &title) {
    return Json{{"id", id.toStdString()},
                {"title", title.toStdString()},
                {"kind", "vod"},
                {"url", (QStringLiteral("https://v.test/") + id + QStringLiteral(".mp4")).toStdString()}};
}

// The root offers "search" but lists no items, so the remote titles a test sees must come from a
// search answer or from the held list.
Json catalogRoot() {
    return Json{{"version", 1}, {"capabilities", Json::array({"search"})}, {"items", Json::array()}};
}

Json jellyfinMovie(const QString &id, const QString &name) {
    return Json{{"Id", id.toStdString()}, {"Name", name.toStdString()}, {"Type", "Movie"}};
}

class RemoteSearchTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // All three catalogues offer search in the same way; they differ only in how they answer
        // it.
        for (FakeCatalogServer *c : {&withSearch, &without, &failing})
            c->setRoot(catalogRoot());
        // The id "dup" is also the id of a title held from another catalogue, which lets the tests
        // see which of the two is shown.
        withSearch.setSearch(
            Json{{"items", Json::array({catalogueFilm(QStringLiteral("c1"), QStringLiteral("Heat")),
                                        catalogueFilm(QStringLiteral("dup"), QStringLiteral("Heat Again"))})}});
        // A 404 is journalled as a catalogue without search, the 500 below as a failed search. In
        // both cases the titles already held from that catalogue are searched instead.
        without.setSearch(Json::object(), 404);
        failing.setSearch(Json::object(), 500);
        fast.setSearchResults({jellyfinMovie(QStringLiteral("m1"), QStringLiteral("Heat Wave"))});
        slow.setSearchResults({jellyfinMovie(QStringLiteral("m2"), QStringLiteral("Heat Slow"))});
        // Requests to this server stay open until releaseHeld(), so "Heat Slow" reaches a search
        // only if the answer beats the time-out. The tests expect that it never does.
        slow.holdSearch(true);
    }
    void TearDown() override {
        // Lets go of requests that are still open before the fixture is taken down.
        slow.server.releaseHeld();
        LibraryFixture::TearDown();
    }
    static IptvSource catalogSource(const QString &id, const FakeCatalogServer &server) {
        IptvSource s = source(id);
        s.type = IptvSourceType::custom;
        s.playlistUrl = server.rootUrl();
        // Written with spaces and a capital, unlike the "search" of the root document; the tests
        // expect these sources to be searched all the same.
        s.catalogCapabilities = {QStringLiteral(" Search ")};
        return s;
    }
    static IptvSource jellyfin(const QString &id, const FakeJellyfinServer &server) {
        IptvSource s = source(id);
        s.type = IptvSourceType::jellyfin;
        // A media server is reached by its server address and account, so a playlist address is
        // cleared.
        s.playlistUrl.reset();
        s.serverUrl = server.baseUrl();
        s.username = QString::fromLatin1(FakeJellyfinServer::kUser);
        s.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
        return s;
    }
    // Catalogue with search, without (404), failing, a stalling server, then a fast one.
    LibraryProvider &remoteLibrary() {
        LibraryProviderOptions o = options();
        // Both factories build the real clients on the HTTP client they are given, so the requests
        // truly go to the fake servers.
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        o.clients.jellyfin = [](std::shared_ptr<HttpClient> http) -> std::shared_ptr<JellyfinClient> {
            return std::make_shared<JellyfinClient>(std::move(http), false);
        };
        LibraryProvider &lib = makeLibraryWith(std::move(o));
        lib.sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        IptvSource offline = catalogSource(QStringLiteral("asset"), withSearch);
        offline.playlistUrl = QStringLiteral("asset://catalogs/demo.json");
        // The order matters: the stalled server stands before the fast one, so a search has to get
        // past the stall before it asks "j1". The test of a superseded search relies on this.
        lib.sources().setList(makeSharedList<IptvSource>(
            {catalogSource(QStringLiteral("cat"), withSearch), catalogSource(QStringLiteral("nos"), without),
             catalogSource(QStringLiteral("bad"), failing), offline, jellyfin(QStringLiteral("j2"), slow),
             jellyfin(QStringLiteral("j1"), fast)}));
        // Titles held from the catalogues whose search does not answer.
        MediaItem held =
            item(QStringLiteral("dup"), QStringLiteral("nos"), MediaKind::vod, MediaOrigin::customCatalog);
        // Has the id "dup", as "Heat Again" from "cat" has, so this title shows up only when "cat"
        // gives no hits.
        held.title = QStringLiteral("Heat (held)");
        MediaItem accented =
            item(QStringLiteral("cafe"), QStringLiteral("bad"), MediaKind::vod, MediaOrigin::customCatalog);
        // The accent and the hyphen make this title match "heat" or "cafe heat" only if title and
        // query are normalised alike.
        accented.title = QStringLiteral("Café-Heat");
        lib.catalog = makeSharedList<MediaItem>({held, accented});
        return lib;
    }
    // Keeps order and repeats, so comparing the result checks the ranking and would show a title
    // listed twice.
    static QStringList titlesOf(const std::vector<MediaItem> &list) {
        QStringList out;
        for (const MediaItem &m : list)
            out.append(m.title);
        return out;
    }
    // Moves the clock past the time-out once for every search the stalled
    // server holds; it answers only after that.
    bool passStalls() {
        // This counts the requests received so far, not those open now, so only a number above
        // m_stallsPassed means a new stall. After one search both are 1, and nothing happens until
        // a second search makes the count 2.
        const int held = int(slow.requestsTo(QStringLiteral("/Users/user/1 a/Items")).size());
        if (held <= m_stallsPassed)
            return false;
        m_stallsPassed = held;
        // The clock must move before the release. The other way round, the late answer could
        // arrive before the time-out and bring "Heat Slow" into the hits.
        advance(RemoteSearch::kServerTimeoutMs);
        slow.server.releaseHeld();
        return true;
    }
    // Runs the search, passing the stalled server's time-outs, and keeps every partial list.
    std::vector<MediaItem> searchAll(LibraryProvider &lib, const QString &query,
                                     std::vector<QStringList> &partials) {
        std::optional<std::vector<MediaItem>> answer;
        // The task and the target are parameters, not captures: the lambda object dies with this
        // statement, while parameters live on in the coroutine's frame. The target is a reference,
        // so the optional has to stay in scope until the task ends.
        [](QCoro::Task<std::vector<MediaItem>> t,
           std::optional<std::vector<MediaItem>> &out) -> QCoro::Task<> {
            out = co_await t;
        }(lib.search().remote().searchRemoteSources(query,
                                                       [&partials](const std::vector<MediaItem> &list) {
                                                           partials.push_back(titlesOf(list));
                                                       }),
                                                       answer);
        // The stall is passed from inside the condition, because the search reaches the slow
        // server only while the event loop is running.
        EXPECT_TRUE(runUntil([&] {
            passStalls();
            return answer.has_value();
        }));
        // If the wait ran out, the expectation above has already failed; the empty list lets the
        // test go on without reading an unset optional.
        return answer.value_or(std::vector<MediaItem>());
    }

    FakeCatalogServer withSearch;
    FakeCatalogServer without;
    FakeCatalogServer failing;
    FakeJellyfinServer slow;
    FakeJellyfinServer fast;
    // How many search requests to the slow server have had their time-out passed.
    int m_stallsPassed = 0;
};

} // namespace

// Hits follow the source order, catalogues first. "cat" gives Heat and Heat Again, "nos" falls
// back to its held "dup", which is dropped because that id is already there, "bad" adds Café-Heat,
// and the fast server adds Heat Wave.
TEST_F(RemoteSearchTest, CataloguesAndServersAnswerStepByStepWithEachIdOnce) {
    LibraryProvider &lib = remoteLibrary();
    EXPECT_TRUE(lib.search().remote().hasRemoteSearchTargets());
    std::vector<QStringList> partials;
    const std::vector<MediaItem> hits = searchAll(lib, QStringLiteral("heat"), partials);
    // The cached titles of the failing catalogue match the accented title
    // with a plain query, since the query is normalised as the titles are.
    const QStringList expected{"Heat", "Heat Again", "Café-Heat", "Heat Wave"};
    EXPECT_EQ(titlesOf(hits), expected);
    // Three steps bring new hits ("cat", "bad" and "j1"), so at least three lists are due; the
    // bound leaves room for more.
    ASSERT_GE(partials.size(), 3u);
    EXPECT_EQ(partials.front(), (QStringList{"Heat", "Heat Again"}));
    EXPECT_EQ(partials.back(), expected);
    EXPECT_EQ(linesContaining(QStringLiteral("Custom catalog has no /search (nos); using local titles")), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("Custom catalog search failed (bad)")), 1);
    // Of the four hits three come from catalogues, one of them a held title, and one from a media
    // server. The two servers include the one that timed out.
    EXPECT_EQ(linesContaining(QStringLiteral("n=4 catalog=3 mediaServer=1 servers=2")), 1);
    // Both servers were asked; the stalled one gave nothing.
    EXPECT_EQ(slow.requestsTo(QStringLiteral("/Users/user/1 a/Items")).size(), 1);
    EXPECT_EQ(fast.requestsTo(QStringLiteral("/Users/user/1 a/Items")).size(), 1);
    // The hits are in the catalogue list, films also in the VOD cache.
    EXPECT_TRUE(lib.vod().state().cache.contains(QStringLiteral("c1")));
    bool listed = false;
    for (const MediaItem &m : *lib.catalog)
        listed = listed || m.title == QStringLiteral("Heat Wave");
    EXPECT_TRUE(listed);

    // Again: the missing search is not journalled twice; a blank query raises nothing.
    partials.clear();
    searchAll(lib, QStringLiteral("heat"), partials);
    EXPECT_EQ(linesContaining(QStringLiteral("Custom catalog has no /search (nos); using local titles")), 1);
    // The 404 silences only the second journal line; the catalogue is still asked at each search.
    EXPECT_EQ(without.requestsTo(QStringLiteral("search")).size(), 2);
    // Read right before the blank query, so the comparison leaves out the two real searches above.
    const int generation = lib.search().remote().generation();
    EXPECT_TRUE(runTask(lib.search().remote().searchRemoteSources(QStringLiteral("  "))).empty());
    EXPECT_EQ(lib.search().remote().generation(), generation);
}

// The first search is started without waiting for it and left at the stalled server, and the
// second is then run to its end. The first must finish too, but without reporting another partial
// list.
TEST_F(RemoteSearchTest, ANewerSearchSupersedesOneWaitingOnASlowServer) {
    LibraryProvider &lib = remoteLibrary();
    std::vector<QStringList> firstPartials;
    std::optional<std::vector<MediaItem>> first;
    [](QCoro::Task<std::vector<MediaItem>> t,
       std::optional<std::vector<MediaItem>> &out) -> QCoro::Task<> {
        out = co_await t;
    }(lib.search().remote().searchRemoteSources(QStringLiteral("heat"),
                                                   [&firstPartials](const std::vector<MediaItem> &list) {
                                                       firstPartials.push_back(titlesOf(list));
                                                   }),
                                                   first);
    // Once this request is held, the first search is done with the catalogues and has not yet
    // reached the fast server.
    ASSERT_TRUE(
        runUntil([&] { return slow.requestsTo(QStringLiteral("/Users/user/1 a/Items")).size() == 1; }));
    const std::size_t before = firstPartials.size();
    // The second search's own wait on the stalled server passes with the first's:
    // the clock moves once its request is held, never while it asks the fast one.
    m_stallsPassed = 1;
    std::vector<QStringList> secondPartials;
    // With the counter at 1 the first search's held request does not move the clock; the second
    // one raises the count to 2, and that does.
    const std::vector<MediaItem> second = searchAll(lib, QStringLiteral("heat"), secondPartials);
    // A superseded search still completes its task, so whoever awaits it is not left hanging.
    ASSERT_TRUE(runUntil([&] { return first.has_value(); }));
    EXPECT_EQ(firstPartials.size(), before);
    EXPECT_EQ(linesContaining(QStringLiteral("superseded=1")), 1);
    // The newer search gets the full four hits, so the end of the older one took nothing from it.
    EXPECT_EQ(titlesOf(second).size(), 4);
    // The fast server was asked only by the newer search.
    EXPECT_EQ(fast.requestsTo(QStringLiteral("/Users/user/1 a/Items")).size(), 1);
}

// "cat" and "j1" are hidden. With "cat" gone nothing else claims the id "dup", so the held title
// of "nos" now appears, where the unlocked search showed "Heat Again".
TEST_F(RemoteSearchTest, TheParentalLockHidesSourcesAndHitsOfTheRemoteSearch) {
    LibraryProvider &lib = remoteLibrary();
    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    lib.parentalLock = &lock;
    runTask(lock.load());
    runTask(lock.setPin(QStringLiteral("4321")));
    runTask(lock.setHiddenSourceIds({QStringLiteral("j1"), QStringLiteral("cat")}));
    // The PIN and the hidden ids are in place before the session is locked, and the search starts
    // only after that.
    lock.lockSession();
    std::vector<QStringList> partials;
    const std::vector<MediaItem> hits = searchAll(lib, QStringLiteral("heat"), partials);
    EXPECT_EQ(titlesOf(hits), (QStringList{"Heat (held)", "Café-Heat"}));
    // Hidden sources are not merely filtered out of the hits: their servers get no search request.
    EXPECT_TRUE(fast.requestsTo(QStringLiteral("/Users/user/1 a/Items")).isEmpty());
    EXPECT_TRUE(withSearch.requestsTo(QStringLiteral("search")).isEmpty());
    // The lock is a local variable and the library belongs to the fixture, so the pointer has to
    // be cleared before the lock is destroyed.
    lib.parentalLock = nullptr;
}

// Calls the search of held titles directly, so no server has a part in the result.
TEST_F(RemoteSearchTest, HeldTitlesAreSearchedWithTheQueryNormalisedAsTheirTexts) {
    LibraryProvider &lib = remoteLibrary();
    struct Case {
        QString query;
        QString sourceId;
        QStringList ids;
    };
    // Case, accent and hyphen make no difference to a match. "cat" has no held titles and gives
    // nothing, although its server would answer "heat". "--" has no letter or digit and must match
    // nothing rather than everything.
    const std::vector<Case> cases{
        {QStringLiteral("café"), QStringLiteral("bad"), {"cafe"}},
        {QStringLiteral("CAFE heat"), QStringLiteral("bad"), {"cafe"}},
        {QStringLiteral("café-heat"), QStringLiteral("bad"), {"cafe"}},
        {QStringLiteral("heat"), QStringLiteral("nos"), {"dup"}},
        {QStringLiteral("heat"), QStringLiteral("cat"), {}},
        {QStringLiteral("--"), QStringLiteral("bad"), {}},
    };
    for (const Case &c : cases) {
        QStringList ids;
        for (const MediaItem &m :
             lib.search().remote().searchCachedCustomCatalogTitles(10, c.query, c.sourceId))
            ids.append(m.id);
        EXPECT_EQ(ids, c.ids) << c.query.toStdString();
    }
    // The same query and source gave "dup" with a first argument of 10, so 0 works as a limit that
    // lets no title through.
    EXPECT_TRUE(lib.search()
                    .remote()
                    .searchCachedCustomCatalogTitles(0, QStringLiteral("heat"), QStringLiteral("nos"))
                    .empty());
}
