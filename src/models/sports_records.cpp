#include "models/sports_records.h"

#include "models/json_fields.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

Json sortedIds(const QStringList &ids) {
    QStringList sorted = ids;
    std::sort(sorted.begin(), sorted.end()); // code-unit order
    return json::textList(sorted);
}

Json teamsJson(const std::vector<SportsTeamRef> &teams) {
    Json list = Json::array();
    for (const auto &team : teams)
        list.push_back(team.toJson());
    return list;
}

} // namespace

SportsTeamRef SportsTeamRef::fromJson(const Json &json) {
    json::requireObject(json, "sports team");
    SportsTeamRef team;
    team.id = json::textFormOrEmpty(record_json::at(json, "id"));
    team.name = fields::trimmedText(json, "name").value_or(QString());
    team.badgeUrl = fields::trimmedText(json, "badgeUrl");
    return team;
}

Json SportsTeamRef::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["name"] = json::text(name);
    if (badgeUrl)
        j["badgeUrl"] = json::text(*badgeUrl);
    return j;
}

Json SportsLeagueRef::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["name"] = json::text(name);
    if (country)
        j["country"] = json::text(*country);
    return j;
}

const std::vector<SportsLeagueRef> &followableSportsLeagues() {
    static const std::vector<SportsLeagueRef> leagues = {
        {QStringLiteral("4328"), QStringLiteral("English Premier League"), QStringLiteral("England")},
        {QStringLiteral("4335"), QStringLiteral("Spanish La Liga"), QStringLiteral("Spain")},
        {QStringLiteral("4332"), QStringLiteral("Italian Serie A"), QStringLiteral("Italy")},
        {QStringLiteral("4331"), QStringLiteral("German Bundesliga"), QStringLiteral("Germany")},
        {QStringLiteral("4334"), QStringLiteral("French Ligue 1"), QStringLiteral("France")},
        {QStringLiteral("4480"), QStringLiteral("UEFA Champions League"), std::nullopt},
        {QStringLiteral("4481"), QStringLiteral("UEFA Europa League"), std::nullopt},
        {QStringLiteral("4346"), QStringLiteral("American Major League Soccer"), QStringLiteral("USA")},
        {QStringLiteral("4330"), QStringLiteral("Scottish Premiership"), QStringLiteral("Scotland")},
        {QStringLiteral("4396"), QStringLiteral("FIFA World Cup"), std::nullopt},
    };
    return leagues;
}

SportsPrefs SportsPrefs::fromJson(const Json &json) {
    json::requireObject(json, "sports follows");
    SportsPrefs prefs;
    if (const Json *ids = fields::present(json, "followedLeagueIds"); ids && ids->is_array()) {
        for (const Json &element : *ids) {
            const QString id = json::textFormOrEmpty(element).trimmed();
            if (!id.isEmpty() && !prefs.followedLeagueIds.contains(id))
                prefs.followedLeagueIds << id;
        }
    }
    if (const Json *teams = fields::present(json, "followedTeams"); teams && teams->is_array()) {
        for (const Json &element : *teams) {
            if (!element.is_object())
                continue;
            auto team = SportsTeamRef::fromJson(element);
            if (!team.id.isEmpty() && !team.name.isEmpty())
                prefs.followedTeams.push_back(std::move(team));
        }
    }
    prefs.apiKey = fields::trimmedText(json, "apiKey").value_or(QString());
    return prefs;
}

Json SportsPrefs::toJson() const {
    Json j = Json::object();
    j["apiKey"] = json::text(apiKey);
    j["followedLeagueIds"] = sortedIds(followedLeagueIds);
    j["followedTeams"] = teamsJson(followedTeams);
    return j;
}

Json SportsPrefs::toFollowsJson() const {
    Json j = Json::object();
    if (followedLeagueIds.isEmpty() && followedTeams.empty())
        return j;
    j["followedLeagueIds"] = sortedIds(followedLeagueIds);
    j["followedTeams"] = teamsJson(followedTeams);
    return j;
}

SportsPrefs SportsPrefs::copyWith(const Changes &c) const {
    SportsPrefs prefs = *this;
    if (c.apiKey)
        prefs.apiKey = *c.apiKey;
    if (c.followedLeagueIds)
        prefs.followedLeagueIds = *c.followedLeagueIds;
    if (c.followedTeams)
        prefs.followedTeams = *c.followedTeams;
    return prefs;
}

} // namespace kivo
