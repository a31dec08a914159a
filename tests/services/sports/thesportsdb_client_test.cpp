/*
 * Checks TheSportsDbClient against a fake HTTP server: what it sends, which rows of an answer it
 * keeps, and how failures surface. A test loads rows into the fake, runs a client's task to its
 * end with runTask, then compares the parsed result and the request the fake recorded. Zone and
 * clock are fixed, because event times become local times and one fallback uses the current time.
 */
#include "core/errors.h"
#include "services/network/app_http_client.h"
#include "services/sports/thesportsdb_client.h"
#include "support/fake_sportsdb_server.h"
#include "support/local_zone.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// Members are built in the order of declaration and destroyed in reverse, so the Berlin zone is
// set before the others exist. Berlin is one hour ahead of UTC in January, which the expected
// times rely on.
class SportsDb : public ::testing::Test {
protected:
    LocalZone zone{"Europe/Berlin"};
    FakeSportsDbServer fake;
    // Microseconds since the epoch; 11:00 in Berlin, the time the now fallback must give.
    ManualClock clock{1'704'880'800'000'000}; // 2024-01-10 10:00 UTC

    // Often used as a temporary: it lives until the end of the full expression, so runTask has
    // finished before the client is destroyed.
    TheSportsDbClient client(const QString &key = {}) {
        return TheSportsDbClient(
            key, [] { return createAppHttpClient(); }, {fake.apiBase()}, clock);
    }
    static DateTime local(int y, int mo, int d, int h = 0, int mi = 0) {
        return *DateTime::fromFields({y, mo, d, h, mi, 0, 0}, false);
    }
};

TEST_F(SportsDb, TeamSearchSendsTwoLettersAndKeepsSoccerTeams) {
    fake.setTeams(R"([
        {"idTeam":"133604","strTeam":"Arsenal","strSport":"Soccer","strBadge":" https://img.test/a.png "},
        {"idTeam":134000,"strTeam":"Arsenal Tula","strSport":"SOCCER"},
        {"idTeam":"9","strTeam":"Arsenal Basket","strSport":"Basketball"},
        {"idTeam":"10","strTeam":"Arsenal Nameless"},
        {"idTeam":"","strTeam":"Arsenal Empty","strSport":"Soccer"},
        {"strTeam":"Arsenal Unknown","strSport":"Soccer"},
        {"idTeam":"11","strTeam":"  ","strSport":"Soccer"},
        {"idTeam":"12","strTeam":"AS Roma","strSport":"Soccer"}
    ])");
    auto sports = client();
    // Spaces are trimmed before the length is checked: five characters come down to one letter, so
    // no request goes out.
    EXPECT_TRUE(runTask(sports.searchTeams(QStringLiteral("  a  "))).empty());
    EXPECT_EQ(fake.server.requestCount(), 0);

    const std::vector<SportsTeamRef> teams = runTask(sports.searchTeams(QStringLiteral(" arsenal ")));
    // Two of the eight rows remain. The sport is compared without regard to case, so SOCCER
    // counts; another sport, no sport, or an empty or absent id drops the row.
    ASSERT_EQ(teams.size(), 2u);
    EXPECT_EQ(teams[0].id, QStringLiteral("133604"));
    EXPECT_EQ(teams[0].name, QStringLiteral("Arsenal"));
    EXPECT_EQ(teams[0].badgeUrl, QStringLiteral("https://img.test/a.png"));
    EXPECT_EQ(teams[1].id, QStringLiteral("134000")); // a number in its decimal text
    EXPECT_FALSE(teams[1].badgeUrl);
    const auto last = fake.server.lastRequest();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->queryValue(QStringLiteral("t")), QStringLiteral("arsenal"));

    // Two letters are sent; the service's null list is no team.
    EXPECT_TRUE(runTask(sports.searchTeams(QStringLiteral("zz"))).empty());
    EXPECT_EQ(fake.count(QStringLiteral("searchteams.php")), 2);
}

TEST_F(SportsDb, TheKeyIsOneEncodedSegmentAndTheDefaultStandsInForNone) {
    EXPECT_EQ(TheSportsDbClient::defaultApiKey().size(), 3);
    runTask(client().searchTeams(QStringLiteral("arsenal")));
    EXPECT_EQ(fake.lastRawKey(), TheSportsDbClient::defaultApiKey());
    runTask(client(QStringLiteral("   ")).searchTeams(QStringLiteral("arsenal")));
    EXPECT_EQ(fake.lastRawKey(), TheSportsDbClient::defaultApiKey());

    // A typed key cannot reach another path or add a query.
    runTask(client(QStringLiteral(" my/../key?x=1#f ")).searchTeams(QStringLiteral("arsenal")));
    // The outer spaces are trimmed first, then the slashes, question mark, equals sign and hash
    // are percent-encoded. The dots stay, but between encoded slashes they form no path segment of
    // their own.
    EXPECT_EQ(fake.lastRawKey(), QStringLiteral("my%2F..%2Fkey%3Fx%3D1%23f"));
    const auto last = fake.server.lastRequest();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->queryValue(QStringLiteral("x")), QString());
    EXPECT_EQ(last->queryValue(QStringLiteral("t")), QStringLiteral("arsenal"));
    EXPECT_EQ(
        client(QStringLiteral("k")).uri(QStringLiteral("eventsday.php"), {{"d", "2024-01-10"}}).toString(),
        fake.apiBase() + QStringLiteral("/api/v1/json/k/eventsday.php?d=2024-01-10"));
}

TEST_F(SportsDb, EventsOfTheDayAreReadSortedAndTimedInLocalTime) {
    fake.setEvents(QStringLiteral("2024-01-10"), R"([
        {"idEvent":"1","strHomeTeam":"Arsenal","strAwayTeam":"Chelsea","idLeague":4328,"strLeague":" English Premier League ",
         "strTimestamp":"2024-01-10T20:00:00+00:00","intHomeScore":" 2 ","intAwayScore":null,"strStatus":"FT"},
        {"idEvent":"2","strHomeTeam":"Lyon","strAwayTeam":"Nice","dateEvent":"2024-01-10"},
        {"idEvent":"3","strHomeTeam":"Roma","strAwayTeam":"Lazio","strTimestamp":"soon","dateEvent":"2024-01-10","strTime":"18:30:00"},
        {"idEvent":"4","strHomeTeam":"Porto","strAwayTeam":"Braga","strTimestamp":"later","dateEvent":"2024-01-10"},
        {"idEvent":"5","strHomeTeam":"Ajax","strAwayTeam":"PSV","strTimestamp":"2024-01-10T12:15:00"},
        {"idEvent":"6","strHomeTeam":"Celtic"},
        {"strHomeTeam":"A","strAwayTeam":"B"},
        "not an object"
    ])");
    const std::vector<SportsFixture> day = runTask(client().eventsForDay(local(2024, 1, 10, 15)));
    const auto last = fake.server.lastRequest();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->queryValue(QStringLiteral("d")), QStringLiteral("2024-01-10"));
    EXPECT_EQ(last->queryValue(QStringLiteral("s")), QStringLiteral("Soccer"));

    // Event 6 has no away team, the next row has no id and the last is no object. These three are
    // skipped without failing the call, which leaves five of eight.
    ASSERT_EQ(day.size(), 5u);
    // Midnight (no time), now (times that do not parse), 12:15 local, 18:30, 21:00 Berlin.
    EXPECT_EQ(day[0].homeTeam, QStringLiteral("Lyon"));
    // Without a timestamp, a date alone means local midnight.
    EXPECT_EQ(day[0].startsAt, local(2024, 1, 10));
    EXPECT_EQ(day[1].homeTeam, QStringLiteral("Porto"));
    // Porto has the same date and no time either, but its timestamp is present and unreadable, so
    // the clock decides: 11:00, which sorts before Ajax at 12:15.
    EXPECT_EQ(day[1].startsAt, DateTime::nowLocal(clock));
    EXPECT_EQ(day[2].homeTeam, QStringLiteral("Ajax"));
    EXPECT_EQ(day[2].startsAt, local(2024, 1, 10, 12, 15));
    EXPECT_EQ(day[3].homeTeam, QStringLiteral("Roma"));
    // An unreadable timestamp gives way to the date and time fields, read as local: 18:30 stays
    // 18:30.
    EXPECT_EQ(day[3].startsAt, local(2024, 1, 10, 18, 30));
    const SportsFixture &derby = day[4];
    // 20:00 at offset zero is 21:00 in Berlin. This row is first in the answer and last in the
    // result, so the order is by start time.
    EXPECT_EQ(derby.startsAt, local(2024, 1, 10, 21));
    EXPECT_TRUE(derby.startsAt.isLocal());
    EXPECT_EQ(derby.leagueId, QStringLiteral("4328"));
    EXPECT_EQ(derby.leagueName, QStringLiteral("English Premier League"));
    EXPECT_EQ(derby.homeScore, QStringLiteral("2"));
    EXPECT_FALSE(derby.awayScore);
    EXPECT_EQ(derby.status, QStringLiteral("FT"));

    // A day without events: null.
    EXPECT_TRUE(runTask(client().eventsForDay(local(2024, 1, 11))).empty());
}

TEST_F(SportsDb, FailuresAreReportedAndTheTypedKeyNeverShows) {
    fake.setStatus(429);
    try {
        runTask(client().eventsForDay(local(2024, 1, 10)));
        FAIL() << "no failure";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("TheSportsDB HTTP 429"));
    }
    // Zero ends the forced status, so the fake serves its rows again.
    fake.setStatus(0);

    // An answer of the wrong kind fails the call.
    fake.setEvents(QStringLiteral("2024-01-10"), R"([{"idEvent":"1","strHomeTeam":7,"strAwayTeam":"B"}])");
    // A number as team name has the wrong type and throws, unlike the incomplete rows in the test
    // above, which are skipped.
    EXPECT_THROW(runTask(client().eventsForDay(local(2024, 1, 10))), DecodeError);

    // A connection refused names neither the typed key nor its encoded form.
    TheSportsDbClient gone(
        QStringLiteral("k/1"), [] { return createAppHttpClient(); }, {QStringLiteral("http://127.0.0.1:1")},
        clock);
    try {
        // Nothing is expected to listen on port 1 of the loopback address, so the connection
        // itself fails, and an error text for that could carry the request address with the key in
        // its path.
        runTask(gone.searchTeams(QStringLiteral("arsenal")));
        FAIL() << "no failure";
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_FALSE(text.contains(QStringLiteral("k/1")) || text.contains(QStringLiteral("k%2F1")))
            << e.what();
    }
}

} // namespace
