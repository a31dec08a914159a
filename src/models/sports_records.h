#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kivo {

// A followed TheSportsDB team.
struct SportsTeamRef {
    QString id;
    QString name;
    std::optional<QString> badgeUrl;

    static SportsTeamRef fromJson(const Json &json);
    // "badgeUrl" only when present.
    Json toJson() const;
};

// A league that can be followed.
struct SportsLeagueRef {
    QString id;
    QString name;
    std::optional<QString> country;

    Json toJson() const;
};

// The leagues offered for following, in the order the settings show them.
const std::vector<SportsLeagueRef> &followableSportsLeagues();

// One match of a day. Not stored.
struct SportsFixture {
    QString leagueId;
    QString leagueName;
    QString homeTeam;
    QString awayTeam;
    DateTime startsAt; // local time
    std::optional<QString> homeScore;
    std::optional<QString> awayScore;
    std::optional<QString> status;

    // "Arsenal vs Chelsea"
    QString title() const { return homeTeam + QStringLiteral(" vs ") + awayTeam; }
};

// The follows of a profile and the user's own TheSportsDB key. The key is kept
// in the secure store; the follows form leaves it out.
struct SportsPrefs {
    struct Changes;

    QString apiKey; // empty: the client's default key
    QStringList followedLeagueIds; // a set in insertion order
    std::vector<SportsTeamRef> followedTeams;

    static SportsPrefs fromJson(const Json &json);
    // "apiKey", "followedLeagueIds" (sorted), "followedTeams".
    Json toJson() const;
    // The stored and synced form: no key; an empty object without follows.
    Json toFollowsJson() const;
    SportsPrefs copyWith(const Changes &changes) const;
};

struct SportsPrefs::Changes {
    std::optional<QString> apiKey;
    std::optional<QStringList> followedLeagueIds;
    std::optional<std::vector<SportsTeamRef>> followedTeams;
};

} // namespace kivo
