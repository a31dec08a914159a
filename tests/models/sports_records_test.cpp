#include "core/errors.h"
#include "models/sports_records.h"
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {
using test::parse;
} // namespace

TEST(SportsPrefs, ReadsFollowsLeniently) {
    const auto prefs = SportsPrefs::fromJson(parse(R"({
        "apiKey":" k3y ",
        "followedLeagueIds":[4480, " 4328 ", "", "  ", "4480", null, "4335"],
        "followedTeams":[{"id":133604,"name":" Arsenal ","badgeUrl":" https://b/a.png "},
                         {"id":"1","name":"  "}, {"name":"No id"}, "Chelsea", 7,
                         {"id":" 133610","name":"Chelsea"}]})"));
    EXPECT_EQ(prefs.apiKey, "k3y");
    EXPECT_EQ(prefs.followedLeagueIds, (QStringList{"4480", "4328", "4335"}));
    ASSERT_EQ(prefs.followedTeams.size(), 2u);
    EXPECT_EQ(prefs.followedTeams[0].id, "133604");
    EXPECT_EQ(prefs.followedTeams[0].name, "Arsenal");
    EXPECT_EQ(prefs.followedTeams[0].badgeUrl, "https://b/a.png");
    EXPECT_EQ(prefs.followedTeams[1].id, " 133610"); // ids are not trimmed

    EXPECT_EQ(prefs.toJson().dump(),
              R"({"apiKey":"k3y","followedLeagueIds":["4328","4335","4480"],"followedTeams":[)"
              R"({"id":"133604","name":"Arsenal","badgeUrl":"https://b/a.png"},{"id":" 133610","name":"Chelsea"}]})");
    EXPECT_EQ(prefs.toFollowsJson().dump(),
              R"({"followedLeagueIds":["4328","4335","4480"],"followedTeams":[)"
              R"({"id":"133604","name":"Arsenal","badgeUrl":"https://b/a.png"},{"id":" 133610","name":"Chelsea"}]})");
    EXPECT_EQ(SportsPrefs::fromJson(prefs.toJson()).toJson(), prefs.toJson());
    EXPECT_EQ(prefs.copyWith({}).toJson(), prefs.toJson());

    const auto odd = SportsPrefs::fromJson(parse(R"({"followedLeagueIds":"4328","followedTeams":{}})"));
    EXPECT_TRUE(odd.followedLeagueIds.isEmpty());
    EXPECT_TRUE(odd.followedTeams.empty());
}

TEST(SportsPrefs, FollowsFormLeavesTheKeyOut) {
    SportsPrefs prefs;
    prefs.apiKey = QStringLiteral("secret");
    EXPECT_EQ(prefs.toFollowsJson().dump(), "{}");
    SportsPrefs::Changes c;
    c.followedLeagueIds = QStringList{QStringLiteral("4396")};
    c.apiKey = QString();
    const auto changed = prefs.copyWith(c);
    EXPECT_EQ(changed.apiKey, "");
    EXPECT_EQ(changed.toFollowsJson().dump(), R"({"followedLeagueIds":["4396"],"followedTeams":[]})");
}

TEST(SportsPrefs, WrongKindsOfTextFail) {
    EXPECT_THROW(SportsPrefs::fromJson(parse(R"({"apiKey":5})")), DecodeError);
    EXPECT_THROW(SportsPrefs::fromJson(parse(R"({"followedTeams":[{"id":"1","name":2}]})")), DecodeError);
    EXPECT_THROW(SportsPrefs::fromJson(parse(R"({"followedTeams":[{"id":"1","name":"a","badgeUrl":false}]})")),
                 DecodeError);
}

TEST(SportsRecords, LeagueCatalogueAndFixtureTitle) {
    const auto &leagues = followableSportsLeagues();
    ASSERT_EQ(leagues.size(), 10u);
    EXPECT_EQ(leagues.front().toJson().dump(), R"({"id":"4328","name":"English Premier League","country":"England"})");
    EXPECT_EQ(leagues[5].toJson().dump(), R"({"id":"4480","name":"UEFA Champions League"})");
    EXPECT_EQ(leagues.back().id, "4396");
    SportsTeamRef team;
    team.id = QStringLiteral("1");
    team.name = QStringLiteral("A");
    EXPECT_EQ(team.toJson().dump(), R"({"id":"1","name":"A"})");
    SportsFixture fixture;
    fixture.homeTeam = QStringLiteral("Arsenal");
    fixture.awayTeam = QStringLiteral("Chelsea");
    EXPECT_EQ(fixture.title(), "Arsenal vs Chelsea");
}
