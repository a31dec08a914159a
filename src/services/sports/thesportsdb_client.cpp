/*
 * Asks TheSportsDB for soccer teams and a day's fixtures over HTTP and turns the JSON answers into
 * the app's records. The two request methods build their query pairs and await getJson, which
 * forms the URL, opens a client, fetches, checks the status and parses. The request method then
 * walks the returned array and drops elements it cannot use. The members stay as the constructor
 * left them, so requests need no order among themselves, but the object must outlive its running
 * tasks because they read members after suspending.
 */
#include "services/sports/thesportsdb_client.h"

#include "core/errors.h"
#include "core/json_answer.h"
#include "core/json_read.h"
#include "core/uri.h"
#include "models/json_fields.h"
#include "services/diagnostics/log_redactor.h"
#include "services/network/http_client.h"
#include "services/network/network_error.h"
#include "services/network/response_text.h"
#include "services/network/service_base.h"

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#ifndef KIVO_THESPORTSDB_API_KEY
// A definition from the build takes precedence. It must be a string literal, since defaultApiKey
// passes it to QStringLiteral.
#define KIVO_THESPORTSDB_API_KEY "123"
#endif

namespace kivo {

namespace {

constexpr QLatin1String kDefaultApiBase("https://www.thesportsdb.com");
constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;
constexpr int kSearchTimeoutSeconds = 15;
constexpr int kEventsTimeoutSeconds = 20;

// Closes the call's client however the call ends.
struct ClientCloser {
    // Null until the factory has delivered a client, so a factory that throws leaves nothing to
    // close.
    std::shared_ptr<HttpClient> client;
    ~ClientCloser() {
        if (client)
            client->close();
    }
};

// Without a charset and without a JSON content type the body is read as Latin-1, where each byte
// maps to one character. For example, plain "text/html" takes that path, while "Application/JSON"
// goes to responseText, with UTF-8 as the fallback.
QString answerText(const HttpResult &result) {
    if (responseCharset(result).isEmpty() &&
        !result.headers.value("Content-Type").value_or(QByteArray()).toLower().contains("application/json"))
        return QString::fromLatin1(result.body);
    return responseText(result).value_or(QString::fromUtf8(result.body));
}

// Uses the value's text form instead of reading it as a text field. A missing key gives an empty
// string, by which searchTeams and parseEvent recognise an element without an id.
QString idText(const Json &object, std::string_view key) {
    const Json *value = json::find(object, key);
    return value ? json::textFormOrEmpty(*value).trimmed() : QString();
}

QString trimmedOrEmpty(const Json &object, std::string_view key) {
    return fields::trimmedText(object, key).value_or(QString());
}

// Text that does not parse gives nothing, which lets parseEvent try its next source.
std::optional<DateTime> localTime(const QString &text) {
    const std::optional<DateTime> parsed = DateTime::parseIso(text);
    if (!parsed)
        return std::nullopt;
    return parsed->toLocal();
}

} // namespace

TheSportsDbEndpoints TheSportsDbEndpoints::fromEnvironment() {
    return {serviceBaseFromEnvironment("KIVO_THESPORTSDB_API_BASE", kDefaultApiBase)};
}

TheSportsDbClient::TheSportsDbClient(QString apiKey, HttpFactory openHttp, TheSportsDbEndpoints endpoints,
                                     const Clock &clock)
    : m_apiKey(std::move(apiKey)), m_openHttp(std::move(openHttp)), m_endpoints(std::move(endpoints)),
      m_clock(&clock) {
    // uri appends a path that starts with a slash, so a slash kept here would be doubled.
    m_endpoints.apiBase = serviceBaseWithoutSlash(m_endpoints.apiBase);
    // The trimmed form is registered because that is the form effectiveKey sends. A blank key is
    // skipped, as the public key is used then.
    if (!m_apiKey.trimmed().isEmpty())
        LogRedactor::instance().registerSecret(m_apiKey.trimmed());
}

QString TheSportsDbClient::defaultApiKey() {
    return QStringLiteral(KIVO_THESPORTSDB_API_KEY);
}

QString TheSportsDbClient::effectiveKey() const {
    const QString key = m_apiKey.trimmed();
    return key.isEmpty() ? defaultApiKey() : key;
}

QUrl TheSportsDbClient::uri(const QString &endpoint, const Query &query) const {
    // Encoding keeps a key with a slash in one path segment: "a/b" becomes "a%2Fb".
    QString text = m_endpoints.apiBase + QStringLiteral("/api/v1/json/") +
                   Uri::encodeComponent(effectiveKey()) + QLatin1Char('/') + endpoint;
    QStringList pairs;
    for (const auto &[name, value] : query)
        pairs.append(Uri::encodeComponent(name) + QLatin1Char('=') + Uri::encodeComponent(value));
    if (!pairs.isEmpty())
        text += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    // The parts are already percent-encoded, so the text is read as such. StrictMode gives an
    // invalid URL for malformed text instead of repairing it.
    return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
}

QString TheSportsDbClient::masked(QString text) const {
    // A short key the redactor does not take is masked here, in its raw and
    // its encoded form.
    const QString key = m_apiKey.trimmed();
    // Replacing an empty string would insert the mask between the characters of the text.
    if (key.isEmpty())
        return text;
    // The encoded form goes first because it can contain the raw one: "50%" is encoded as "50%25",
    // and replacing the raw key first would leave "***25".
    text.replace(Uri::encodeComponent(key), QStringLiteral("***"));
    text.replace(key, QStringLiteral("***"));
    return text;
}

QCoro::Task<Json> TheSportsDbClient::getJson(QString endpoint, Query query, int timeoutSeconds) {
    HttpHeaders headers;
    headers.add("Accept", "application/json");
    HttpRequest request = HttpRequest::get(uri(endpoint, query), std::move(headers));
    request.options.timeout = std::chrono::seconds(timeoutSeconds);
    request.options.priority = WorkPriority::interactive;
    // Declared outside the try block so that the client stays open through the fetch and is closed
    // when the coroutine's locals go, after a result or an exception.
    ClientCloser closer;
    HttpResult result;
    try {
        QCoro::Task<std::shared_ptr<HttpClient>> opening = m_openHttp();
        closer.client = co_await opening;
        QCoro::Task<HttpResult> fetching = closer.client->fetch(std::move(request), kMaxAnswerBytes);
        result = co_await fetching;
    } catch (const NetworkError &error) {
        // The kind is kept so that callers can still tell failures apart; only the message is
        // changed.
        throw NetworkError(error.kind(), masked(error.message()));
    }
    // Checked before parsing, so an error page is reported by its status, such as "TheSportsDB
    // HTTP 404", and not as bad JSON.
    if (!result.ok())
        throw UserFacingError(QStringLiteral("TheSportsDB HTTP ") + QString::number(result.status));
    co_return json::parseAnswer(answerText(result));
}

QCoro::Task<std::vector<SportsTeamRef>> TheSportsDbClient::searchTeams(QString query) {
    const QString trimmed = query.trimmed();
    if (trimmed.size() < 2)
        co_return std::vector<SportsTeamRef>{};
    Query params;
    params.append({QStringLiteral("t"), trimmed});
    QCoro::Task<Json> getting =
        getJson(QStringLiteral("searchteams.php"), std::move(params), kSearchTimeoutSeconds);
    const Json root = co_await getting;
    std::vector<SportsTeamRef> teams;
    // Points into root, which must stay alive during the loop. A missing or non-array "teams"
    // counts as no teams, not as an error.
    const Json *list = root.is_object() ? json::find(root, "teams") : nullptr;
    if (!list || !list->is_array())
        co_return teams;
    for (const Json &team : *list) {
        if (!team.is_object())
            continue;
        // The request carries no sport, so other sports are dropped here. Case is ignored, and a
        // team without a sport is dropped too.
        if (fields::trimmedText(team, "strSport").value_or(QString()).toLower() != QLatin1String("soccer"))
            continue;
        SportsTeamRef ref;
        ref.id = idText(team, "idTeam");
        ref.name = trimmedOrEmpty(team, "strTeam");
        ref.badgeUrl = fields::trimmedText(team, "strBadge");
        if (ref.id.isEmpty() || ref.name.isEmpty())
            continue;
        teams.push_back(std::move(ref));
    }
    co_return teams;
}

QCoro::Task<std::vector<SportsFixture>> TheSportsDbClient::eventsForDay(DateTime day) {
    const DateTime::Fields f = day.fields();
    // Zero padding gives the fixed width: year 2025, month 3, day 7 becomes "2025-03-07".
    const QString date = QStringLiteral("%1-%2-%3")
                             .arg(f.year, 4, 10, QLatin1Char('0'))
                             .arg(f.month, 2, 10, QLatin1Char('0'))
                             .arg(f.day, 2, 10, QLatin1Char('0'));
    Query query;
    query.append({QStringLiteral("d"), date});
    query.append({QStringLiteral("s"), QStringLiteral("Soccer")});
    QCoro::Task<Json> getting =
        getJson(QStringLiteral("eventsday.php"), std::move(query), kEventsTimeoutSeconds);
    const Json root = co_await getting;
    std::vector<SportsFixture> fixtures;
    const Json *list = root.is_object() ? json::find(root, "events") : nullptr;
    if (!list || !list->is_array())
        co_return fixtures;
    for (const Json &event : *list) {
        if (!event.is_object())
            continue;
        if (std::optional<SportsFixture> fixture = parseEvent(event, *m_clock))
            fixtures.push_back(std::move(*fixture));
    }
    // A stable sort keeps the service's order for fixtures with the same kick-off.
    std::stable_sort(fixtures.begin(), fixtures.end(),
                     [](const SportsFixture &a, const SportsFixture &b) { return a.startsAt < b.startsAt; });
    co_return fixtures;
}

std::optional<SportsFixture> TheSportsDbClient::parseEvent(const Json &event, const Clock &clock) {
    SportsFixture fixture;
    fixture.homeTeam = trimmedOrEmpty(event, "strHomeTeam");
    fixture.awayTeam = trimmedOrEmpty(event, "strAwayTeam");
    fixture.leagueId = idText(event, "idLeague");
    fixture.leagueName = trimmedOrEmpty(event, "strLeague");
    // Scores and status stay optional, so a match without a score differs from one with a score of
    // 0.
    fixture.homeScore = fields::trimmedText(event, "intHomeScore");
    fixture.awayScore = fields::trimmedText(event, "intAwayScore");
    fixture.status = fields::trimmedText(event, "strStatus");

    const std::optional<QString> stamp = fields::trimmedText(event, "strTimestamp");
    const std::optional<QString> dateEvent = fields::trimmedText(event, "dateEvent");
    const std::optional<QString> timeEvent = fields::trimmedText(event, "strTime");
    std::optional<DateTime> kickOff;
    if (stamp && !stamp->isEmpty()) {
        kickOff = localTime(*stamp);
        // Else the date and the time, both needed.
        if (!kickOff && dateEvent && timeEvent)
            kickOff = localTime(*dateEvent + QLatin1Char('T') + *timeEvent);
    } else {
        // Without a timestamp, a missing time counts as midnight: the date "2025-03-07" alone is
        // read as "2025-03-07T00:00:00".
        kickOff = localTime(dateEvent.value_or(QString()) + QLatin1Char('T') +
                            timeEvent.value_or(QStringLiteral("00:00:00")));
    }
    // A fixture without a readable time gets the current moment, so it stays in the list and can
    // be sorted.
    fixture.startsAt = kickOff.value_or(DateTime::nowLocal(clock));

    if (idText(event, "idEvent").isEmpty() || fixture.homeTeam.isEmpty() || fixture.awayTeam.isEmpty())
        return std::nullopt;
    return fixture;
}

} // namespace kivo
