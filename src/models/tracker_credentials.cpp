/*
 * Loads and stores the login records of four trackers as JSON and works out which client id or key
 * applies. Plain fields fall back to empty text, while tokens stay optional. For the three
 * trackers with a client id or key, the user's own value wins over the one compiled in, and the
 * configured and authenticated checks build on that choice.
 */
#include "models/tracker_credentials.h"

#include "models/json_fields.h"

#include <nlohmann/json.hpp>

#ifndef KIVO_SIMKL_CLIENT_ID
// Gives the QStringLiteral below something to expand when the build defines no id. A build value
// must itself be a quoted string literal.
#define KIVO_SIMKL_CLIENT_ID ""
#endif
#ifndef KIVO_TRAKT_CLIENT_ID
#define KIVO_TRAKT_CLIENT_ID ""
#endif
#ifndef KIVO_BETASERIES_API_KEY
#define KIVO_BETASERIES_API_KEY ""
#endif

namespace kivo {

namespace {

// Plain strings arrive here as set optionals, so emptiness is tested as well as absence. An empty
// text occurs in every string and is no use as a value to redact. With secret "", access token
// "abc" and no refresh token the list is just "abc".
QStringList nonEmpty(std::initializer_list<std::optional<QString>> values) {
    QStringList out;
    for (const auto &v : values) {
        if (v && !v->isEmpty())
            out << *v;
    }
    return out;
}

QString textOrEmpty(const Json &json, std::string_view key) {
    return record_json::text(json, key).value_or(QString());
}

} // namespace

TraktCredentials TraktCredentials::fromJson(const Json &json) {
    json::requireObject(json, "Trakt credentials");
    TraktCredentials c;
    c.clientId = textOrEmpty(json, "clientId");
    c.clientSecret = textOrEmpty(json, "clientSecret");
    // Tokens keep absence apart from empty text; isAuthenticated rejects both.
    c.accessToken = record_json::text(json, "accessToken");
    c.refreshToken = record_json::text(json, "refreshToken");
    c.expiresAt = fields::optDate(json, "expiresAt");
    return c;
}

Json TraktCredentials::toJson() const {
    Json j = Json::object();
    j["clientId"] = fields::write(clientId);
    j["clientSecret"] = fields::write(clientSecret);
    j["accessToken"] = fields::write(accessToken);
    j["refreshToken"] = fields::write(refreshToken);
    j["expiresAt"] = fields::write(expiresAt);
    return j;
}

// The client id is left out, so it is not registered for redaction.
QStringList TraktCredentials::secrets() const { return nonEmpty({clientSecret, accessToken, refreshToken}); }

QString TraktCredentials::effectiveClientId() const {
    // Only the result is trimmed; the stored field keeps its blanks. " abc " gives "abc", and "  "
    // gives the built-in id.
    const QString own = clientId.trimmed();
    return own.isEmpty() ? bundledTraktClientId() : own;
}

QString bundledSimklClientId() { return QStringLiteral(KIVO_SIMKL_CLIENT_ID); }
QString bundledTraktClientId() { return QStringLiteral(KIVO_TRAKT_CLIENT_ID); }
QString bundledBetaseriesApiKey() { return QStringLiteral(KIVO_BETASERIES_API_KEY); }

SimklCredentials SimklCredentials::fromJson(const Json &json) {
    json::requireObject(json, "SIMKL credentials");
    SimklCredentials c;
    c.clientId = textOrEmpty(json, "clientId");
    c.accessToken = record_json::text(json, "accessToken");
    return c;
}

Json SimklCredentials::toJson() const {
    Json j = Json::object();
    j["clientId"] = fields::write(clientId);
    j["accessToken"] = fields::write(accessToken);
    return j;
}

QStringList SimklCredentials::secrets() const { return nonEmpty({accessToken}); }

QString SimklCredentials::effectiveClientId() const {
    const QString own = clientId.trimmed();
    // usesBundledClientId in the header repeats this blank test, so the two must change together.
    return own.isEmpty() ? bundledSimklClientId() : own;
}

BetaseriesCredentials BetaseriesCredentials::fromJson(const Json &json) {
    json::requireObject(json, "BetaSeries credentials");
    BetaseriesCredentials c;
    c.apiKey = textOrEmpty(json, "apiKey");
    c.apiSecret = textOrEmpty(json, "apiSecret");
    c.accessToken = record_json::text(json, "accessToken");
    c.login = record_json::text(json, "login");
    return c;
}

Json BetaseriesCredentials::toJson() const {
    Json j = Json::object();
    j["apiKey"] = fields::write(apiKey);
    j["apiSecret"] = fields::write(apiSecret);
    j["accessToken"] = fields::write(accessToken);
    j["login"] = fields::write(login);
    return j;
}

QString BetaseriesCredentials::effectiveApiKey() const {
    const QString own = apiKey.trimmed();
    return own.isEmpty() ? bundledBetaseriesApiKey() : own;
}

// The API key and the login name are not listed; a new secret field has to be added here to be
// redacted.
QStringList BetaseriesCredentials::secrets() const { return nonEmpty({apiSecret, accessToken}); }

SerializdCredentials SerializdCredentials::fromJson(const Json &json) {
    json::requireObject(json, "Serializd credentials");
    SerializdCredentials c;
    c.accessToken = record_json::text(json, "accessToken");
    c.username = record_json::text(json, "username");
    return c;
}

Json SerializdCredentials::toJson() const {
    Json j = Json::object();
    j["accessToken"] = fields::write(accessToken);
    j["username"] = fields::write(username);
    return j;
}

QStringList SerializdCredentials::secrets() const { return nonEmpty({accessToken}); }

SerializdCredentials SerializdCredentials::copyWith(const std::optional<QString> &newUsername) const {
    SerializdCredentials c = *this;
    // Empty text, unlike nothing, does replace the name, so a name once set cannot be made absent
    // this way.
    if (newUsername)
        c.username = newUsername;
    return c;
}

} // namespace kivo
