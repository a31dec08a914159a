/*
 * Builds a real KivoApp over the fixture's stores and a fake sports service, then takes its sports
 * provider through start, a league toggle, a refresh and a reload. The service's address travels
 * in an environment variable, so it has to be set before the app is made. App and test share the
 * same preferences, secure store and clock, which is how follows saved through storeFor() reach
 * the provider. The app is taken down inside the test body, before TearDown removes the variable.
 */
#include "app/kivo_app.h"
#include "providers/library_fixture.h"
#include "providers/sports_provider.h"
#include "support/fake_sportsdb_server.h"
#include "support/local_zone.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

class SportsWiringAppTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // The fake is a member, so it is already constructed and knows its address when SetUp
        // runs.
        qputenv("KIVO_THESPORTSDB_API_BASE", fake.apiBase().toUtf8());
    }
    void TearDown() override {
        qunsetenv("KIVO_THESPORTSDB_API_BASE");
        LibraryFixture::TearDown();
    }
    std::unique_ptr<KivoApp> makeApp() {
        KivoAppOptions o;
        o.profileId = test::kProfileId;
        o.library = options();
        o.parental = StoreHandles{prefs.get(), &secure, &clock};
        o.languageCode = QStringLiteral("en");
        return std::make_unique<KivoApp>(o);
    }
    static SportsPrefs follows(const QString &leagueId) {
        SportsPrefs p;
        p.followedLeagueIds = {leagueId};
        return p;
    }

    test::LocalZone zone{"UTC"};
    test::FakeSportsDbServer fake;
};

// The app root's sports provider reads the active profile's follows, asks for
// a profile sync when they change, reads them again after a sync brought
// them, and fetches the day's fixtures from the service.
TEST_F(SportsWiringAppTest, TheAppRootsSportsProviderFollowsTheProfile) {
    test::runTask(storeFor().saveSportsFollows(follows(QStringLiteral("4328"))));
    fake.setEvents(QStringLiteral("2023-11-14"),
                   R"([{"idEvent":"1","strHomeTeam":"Arsenal","strAwayTeam":"Chelsea","idLeague":"4328",
                        "dateEvent":"2023-11-14","strTime":"20:00:00"},
                       {"idEvent":"2","strHomeTeam":"Lyon","strAwayTeam":"Nice","idLeague":"4334",
                        "dateEvent":"2023-11-14","strTime":"19:00:00"}])");
    auto app = makeApp();
    SportsProvider *sports = app->sports();
    ASSERT_TRUE(sports);
    EXPECT_EQ(sports->profileId(), test::kProfileId);
    ASSERT_TRUE(test::runUntil([&] { return sports->hasFollows(); }));
    EXPECT_EQ(sports->prefs().followedLeagueIds, QStringList{"4328"});

    int syncRequests = 0;
    // The hook captures a local counter by reference, so the test detaches it again before the app
    // goes down.
    app->library()->onSyncableChange = [&](bool) { ++syncRequests; };
    test::runTask(
        sports->toggleLeague({QStringLiteral("4334"), QStringLiteral("Ligue 1"), std::nullopt}, true));
    EXPECT_EQ(syncRequests, 1);

    test::runTask(sports->refreshToday(*app->library()));
    ASSERT_EQ(sports->fixtures().size(), 2u);
    // Both leagues are followed by now; Lyon at 19:00 comes ahead of Arsenal at 20:00 although the
    // fake lists it second.
    EXPECT_EQ(sports->fixtures()[0].fixture.homeTeam, QStringLiteral("Lyon"));
    EXPECT_EQ(fake.lastRawKey(), TheSportsDbClient::defaultApiKey());

    // A profile sync brought other follows.
    test::runTask(storeFor().saveSportsFollows(follows(QStringLiteral("9"))));
    // The save above went straight to the store, behind the provider's back; this signal, naming
    // the section, is what makes it read again.
    emit app->library()->syncedSectionsReloaded({QStringLiteral("sportsFollows")}, false, false, false);
    ASSERT_TRUE(test::runUntil([&] { return sports->prefs().followedLeagueIds == QStringList{"9"}; }));

    app->library()->onSyncableChange = nullptr;
    app->dispose();
    app.reset();
    settle();
}

} // namespace
