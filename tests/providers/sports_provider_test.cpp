/*
 * Runs a SportsProvider against a fake fixture server and checks which refreshes send a request,
 * which fixtures survive the follow filter, and what state is left by an error, a profile switch
 * or a destroyed provider. The fixture class queues two events for the clock's day, makeSports
 * builds and bootstraps the provider, and libraryWithChannels supplies the channels to match
 * against. Tests count requests to the day endpoint, so a refresh answered without the network
 * shows as an unchanged count. An answer has to be set on the fake before the refresh that should
 * read it.
 */
#include "library_fixture.h"
#include "providers/library/sources/library_sources.h"
#include "providers/sports_provider.h"
#include "services/network/app_http_client.h"
#include "support/fake_sportsdb_server.h"
#include "support/gone_object.h"
#include "support/local_zone.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// 2023-11-14 in UTC, the fixture clock's day.
const QString kToday = QStringLiteral("2023-11-14");

// The date is fixed to the day in kToday, so an event belongs under that key. The league name is
// the same whatever leagueId says, so a test that filters by league can pass only through the id.
// Names go into the JSON unescaped and must not contain quotes or backslashes.
QByteArray event(int id, const char *home, const char *away, const char *leagueId = "4328",
                 const char *time = "19:00:00") {
    // The id is filled in first, which leaves %2 to %5 for the single four-string call; that call
    // replaces them in one pass, so a percent sign in a team name is not expanded again.
    return QStringLiteral(R"({"idEvent":"%1","strHomeTeam":"%2","strAwayTeam":"%3","idLeague":"%4",)"
                          R"("strLeague":"English Premier League","dateEvent":"2023-11-14","strTime":"%5"})")
        .arg(id)
        .arg(QLatin1String(home), QLatin1String(away), QLatin1String(leagueId), QLatin1String(time))
        .toUtf8();
}

// Joins objects that are already encoded; an empty list gives "[]", a day without events.
QByteArray list(const QList<QByteArray> &events) {
    return "[" + events.join(',') + "]";
}

// Lets a test act while a refresh is still suspended. The flag is set after the await, so it stays
// false if the refresh throws; the three pointers must stay valid until the task ends.
QCoro::Task<> refreshAndMark(SportsProvider *provider, LibraryProvider *library, bool *finished) {
    co_await provider->refreshToday(*library);
    *finished = true;
}

class Sports : public LibraryFixture {
protected:
    // The base set-up has to come first. Lyon is listed second but kicks off at 18:00, before
    // Arsenal at 19:00, so a sorted result differs from the served order.
    void SetUp() override {
        LibraryFixture::SetUp();
        fake.setEvents(kToday,
                       list({event(1, "Arsenal", "Chelsea"), event(2, "Lyon", "Nice", "4334", "18:00:00")}));
    }

    // Returns a reference into the sports member. A second call replaces that provider, and
    // references from the first call are then dangling. The bootstrap has finished on return, so
    // stored preferences can be read at once.
    SportsProvider &makeSports(const QString &profileId = kProfileId) {
        SportsProvider::Options o;
        o.stores = {prefs.get(), &secure, &clock};
        o.openHttp = [] { return createAppHttpClient(); };
        o.endpoints = {fake.apiBase()};
        o.clock = &clock;
        // The callback counts change reports on the fixture, so the count carries over to a
        // provider made later in the same test.
        sports = std::make_unique<SportsProvider>(
            storeFor(profileId), [this] { ++changes; }, o);
        runTask(sports->bootstrap());
        return *sports;
    }
    // "Arsenal TV" shares a word with a team of the first queued event and "News 24" with none, so
    // one of the two default fixtures should get a channel.
    LibraryProvider &libraryWithChannels() {
        LibraryProvider &library = makeLibrary();
        std::vector<MediaItem> catalog;
        MediaItem arsenal = item(QStringLiteral("ars"), std::nullopt, MediaKind::live);
        arsenal.title = QStringLiteral("Arsenal TV");
        catalog.push_back(arsenal);
        MediaItem news = item(QStringLiteral("news"), std::nullopt, MediaKind::live);
        news.title = QStringLiteral("News 24");
        catalog.push_back(news);
        library.catalog = makeSharedList(std::move(catalog));
        return library;
    }

    LocalZone zone{"UTC"};
    FakeSportsDbServer fake;
    // Declared after the fake server, so it is destroyed while that server still exists.
    std::unique_ptr<SportsProvider> sports;
    int changes = 0;
};

// The request count is the measure: 1 after the first refresh and its repeat, 2 after the forced
// one, 3 after following a league, 4 after adding a source.
TEST_F(Sports, OpeningTwiceMakesOneRequestAndFollowsOrSourcesChangeTheFingerprint) {
    SportsProvider &provider = makeSports();
    LibraryProvider &library = libraryWithChannels();
    runTask(provider.refreshToday(library));
    ASSERT_EQ(provider.fixtures().size(), 2u);
    EXPECT_FALSE(provider.loading());
    // Sorted by kick-off; each fixture with its channel.
    EXPECT_EQ(provider.fixtures()[0].fixture.homeTeam, QStringLiteral("Lyon"));
    // No channel fits Lyon or Nice; the fixture stays in the list without a match.
    EXPECT_FALSE(provider.fixtures()[0].match);
    ASSERT_TRUE(provider.fixtures()[1].match);
    EXPECT_EQ(provider.fixtures()[1].match->channel.id, QStringLiteral("ars"));
    EXPECT_DOUBLE_EQ(provider.fixtures()[1].match->score, 2);

    runTask(provider.refreshToday(library));
    EXPECT_EQ(fake.count(QStringLiteral("eventsday.php")), 1);
    runTask(provider.refreshToday(library, true));
    EXPECT_EQ(fake.count(QStringLiteral("eventsday.php")), 2);

    // A league followed: a new request keeps only its fixtures.
    runTask(provider.toggleLeague({QStringLiteral("4334"), QStringLiteral("Ligue 1"), std::nullopt}, true));
    EXPECT_TRUE(provider.hasFollows());
    runTask(provider.refreshToday(library));
    EXPECT_EQ(fake.count(QStringLiteral("eventsday.php")), 3);
    ASSERT_EQ(provider.fixtures().size(), 1u);
    EXPECT_EQ(provider.fixtures()[0].fixture.homeTeam, QStringLiteral("Lyon"));

    // A source added changes the fingerprint too.
    library.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
    runTask(provider.refreshToday(library));
    EXPECT_EQ(fake.count(QStringLiteral("eventsday.php")), 4);
}

// The events carry no team ids, so names have to decide. "Manchester United FC" contains the
// followed name once its outer spaces are gone, "United" is contained in it, and Chelsea against
// Fulham fits neither way.
TEST_F(Sports, FollowedTeamsMatchByNameAndADayWithoutThemAsksAgain) {
    fake.setEvents(kToday, list({event(1, "Manchester United FC", "Everton", "1"),
                                 event(2, "Leeds", "United", "1"), event(3, "Chelsea", "Fulham", "1")}));
    SportsProvider &provider = makeSports();
    LibraryProvider &library = libraryWithChannels();
    runTask(provider.followTeam({QStringLiteral("66"), QStringLiteral(" Manchester United "), std::nullopt}));
    runTask(provider.refreshToday(library));
    ASSERT_EQ(provider.fixtures().size(), 2u);
    EXPECT_EQ(provider.fixtures()[0].fixture.homeTeam, QStringLiteral("Manchester United FC"));
    EXPECT_EQ(provider.fixtures()[1].fixture.awayTeam, QStringLiteral("United"));

    // A day without a followed fixture is fetched again on every open.
    fake.setEvents(kToday, list({event(3, "Chelsea", "Fulham", "1")}));
    runTask(provider.refreshToday(library, true));
    EXPECT_TRUE(provider.fixtures().empty());
    runTask(provider.refreshToday(library));
    // The first refresh, the forced one, and the unforced one after an empty result make three.
    EXPECT_EQ(fake.count(QStringLiteral("eventsday.php")), 3);
}

TEST_F(Sports, FollowsAreStoredOnceEachAndTheKeyGoesToTheSecureStore) {
    SportsProvider &provider = makeSports();
    runTask(provider.followTeam({QStringLiteral("1"), QStringLiteral("Arsenal"), std::nullopt}));
    runTask(provider.followTeam({QStringLiteral("2"), QStringLiteral("Chelsea"), std::nullopt}));
    // The same id with a new name replaces the old entry and goes to the end: Chelsea first, then
    // Arsenal FC.
    runTask(provider.followTeam({QStringLiteral("1"), QStringLiteral("Arsenal FC"), std::nullopt}));
    ASSERT_EQ(provider.prefs().followedTeams.size(), 2u);
    EXPECT_EQ(provider.prefs().followedTeams[1].name, QStringLiteral("Arsenal FC"));
    runTask(provider.unfollowTeam(QStringLiteral("2")));
    SportsPrefs withKey = provider.prefs();
    withKey.apiKey = QStringLiteral("personal-key-42");
    runTask(provider.savePrefs(withKey));
    // Three follows, one unfollow and one save: five reports, none from the bootstrap.
    EXPECT_EQ(changes, 5);

    // Another provider reads both back; the key is not in the follows.
    const SportsPrefs stored = runTask(storeFor().loadSportsFollows());
    EXPECT_TRUE(stored.apiKey.isEmpty());
    ASSERT_EQ(stored.followedTeams.size(), 1u);
    // This destroys the first provider, so the provider reference must not be used below.
    SportsProvider &again = makeSports();
    EXPECT_EQ(again.prefs().apiKey, QStringLiteral("personal-key-42"));
    EXPECT_EQ(again.prefs().followedTeams[0].id, QStringLiteral("1"));

    // The typed key travels in the path.
    runTask(again.searchTeams(QStringLiteral("arsenal")));
    EXPECT_EQ(fake.lastRawKey(), QStringLiteral("personal-key-42"));
}

TEST_F(Sports, AProfileSwitchDuringASlowAnswerLeavesTheNewProfileEmpty) {
    SportsProvider &provider = makeSports();
    // The held answer contains a fixture of this league, so it would show up in the list if it
    // were applied after the switch.
    runTask(provider.toggleLeague({QStringLiteral("4328"), QStringLiteral("EPL"), std::nullopt}, true));
    LibraryProvider &library = libraryWithChannels();
    fake.setHeld(true);
    bool finished = false;
    QCoro::Task<> refreshing = refreshAndMark(&provider, &library, &finished);
    // Waiting until the server holds the request makes sure the switch happens after it was sent;
    // otherwise no late answer would be tested.
    ASSERT_TRUE(runUntil([&] { return fake.server.heldCount() == 1; }));
    EXPECT_TRUE(provider.loading());

    const QString other = QStringLiteral("7d3e1c2b-9a8f-4b6e-8d1c-2f3a4b5c6d7e");
    runTask(provider.bindProfile(other));
    EXPECT_EQ(provider.profileId(), other);
    EXPECT_FALSE(provider.hasFollows());
    fake.setHeld(false);
    fake.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return finished; }));
    EXPECT_FALSE(provider.loading());
    // The late answer is dropped quietly: it leaves neither an error nor fixtures in the new
    // profile.
    EXPECT_FALSE(provider.error());
    EXPECT_TRUE(provider.fixtures().empty());
}

TEST_F(Sports, AFailureSetsTheErrorAndALaterSuccessClearsIt) {
    SportsProvider &provider = makeSports();
    LibraryProvider &library = libraryWithChannels();
    runTask(provider.refreshToday(library));
    ASSERT_FALSE(provider.fixtures().empty());

    fake.setStatus(429);
    runTask(provider.refreshToday(library, true));
    EXPECT_EQ(provider.error(), QStringLiteral("TheSportsDB HTTP 429"));
    EXPECT_TRUE(provider.fixtures().empty());
    EXPECT_FALSE(provider.loading());
    EXPECT_EQ(linesContaining(QStringLiteral("SportsProvider refresh failed: TheSportsDB HTTP 429")), 1);

    fake.setStatus(0);
    // Not forced, yet it has to ask again: a failed refresh must not count as the day's answer.
    runTask(provider.refreshToday(library));
    EXPECT_FALSE(provider.error());
    EXPECT_EQ(provider.fixtures().size(), 2u);
}

// The 45 events have the ids 1 to 45, so the drop to 40 comes from the limit and not from merging
// duplicates.
TEST_F(Sports, WithoutFollowsAtMostFortyFixturesAreKept) {
    QList<QByteArray> many;
    for (int i = 0; i < 45; ++i)
        many.append(event(i + 1, "Home", "Away"));
    fake.setEvents(kToday, list(many));
    SportsProvider &provider = makeSports();
    runTask(provider.refreshToday(libraryWithChannels()));
    EXPECT_EQ(provider.fixtures().size(), 40u);
}

// A provider destroyed while its first load still waits for the preference
// file (an app that goes right after it started) is never touched again by
// that load, and its bootstrap stays suspended.
TEST_F(Sports, ALoadWaitingForThePreferencesNeverTouchesTheProviderThatWent) {
    // Built by hand because makeSports runs the bootstrap to its end, while here it has to be left
    // suspended.
    SportsProvider::Options o;
    o.stores = {prefs.get(), &secure, &clock};
    o.openHttp = [] { return createAppHttpClient(); };
    o.endpoints = {fake.apiBase()};
    o.clock = &clock;
    LibraryStore store = storeFor();
    GoneObject<SportsProvider> provider(
        store, [] {}, o);
    QCoro::Task<> booting = provider->bootstrap();
    ASSERT_FALSE(booting.isReady()) << "the load waits for the preference file";
    provider.destroy();

    // Callers of the store's first load resume in the order they asked.
    runTask(store.loadSportsFollows());

    EXPECT_TRUE(provider.untouched());
    // The bootstrap asked before the load above, so its turn has passed; it is not merely still
    // waiting.
    EXPECT_FALSE(booting.isReady());
}

} // namespace
