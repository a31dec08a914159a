#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

// Tracker credentials live as JSON in the secure store only, under their
// `secureStoreKey`; `secrets()` lists the values to register with the log
// redaction when a record is loaded.

struct TraktCredentials {
    static constexpr const char *secureStoreKey = "trakt_credentials";

    QString clientId;
    QString clientSecret;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<DateTime> expiresAt;

    static TraktCredentials fromJson(const Json &json);
    Json toJson() const;
    QStringList secrets() const;

    // The user's client id trimmed, else the built-in one.
    QString effectiveClientId() const;
    QString effectiveClientSecret() const { return clientSecret.trimmed(); }
    bool isConfigured() const { return !effectiveClientId().isEmpty(); }
    bool isAuthenticated() const { return isConfigured() && accessToken && !accessToken->isEmpty(); }
};

// The public ids built into this program for Trakt and BetaSeries (build
// settings KIVO_TRAKT_CLIENT_ID and KIVO_BETASERIES_API_KEY); empty when the
// build sets none.
QString bundledTraktClientId();
QString bundledBetaseriesApiKey();

// The client id built into this program for SIMKL (a build setting, 64
// lower-case hex digits); empty when the build sets none.
QString bundledSimklClientId();

struct SimklCredentials {
    static constexpr const char *secureStoreKey = "simkl_credentials";

    QString clientId; // blank: the built-in client id
    std::optional<QString> accessToken;

    static SimklCredentials fromJson(const Json &json);
    Json toJson() const;
    QStringList secrets() const;

    QString effectiveClientId() const;
    bool usesBundledClientId() const { return clientId.trimmed().isEmpty(); }
    bool isConfigured() const { return !effectiveClientId().isEmpty(); }
    bool isAuthenticated() const { return isConfigured() && accessToken && !accessToken->isEmpty(); }
};

struct BetaseriesCredentials {
    static constexpr const char *secureStoreKey = "betaseries_credentials";

    QString apiKey; // also the OAuth client id
    QString apiSecret;
    std::optional<QString> accessToken;
    std::optional<QString> login;

    static BetaseriesCredentials fromJson(const Json &json);
    Json toJson() const;
    QStringList secrets() const;

    // The user's key trimmed, else the built-in one.
    QString effectiveApiKey() const;
    QString effectiveApiSecret() const { return apiSecret.trimmed(); }
    bool isConfigured() const { return !effectiveApiKey().isEmpty(); }
    bool isAuthenticated() const { return isConfigured() && accessToken && !accessToken->isEmpty(); }
};

struct SerializdCredentials {
    static constexpr const char *secureStoreKey = "serializd_credentials";

    std::optional<QString> accessToken;
    std::optional<QString> username;

    static SerializdCredentials fromJson(const Json &json);
    Json toJson() const;
    QStringList secrets() const;

    bool isAuthenticated() const { return accessToken && !accessToken->trimmed().isEmpty(); }
    // A copy with a new user name (nothing keeps the old one); the token stays.
    SerializdCredentials copyWith(const std::optional<QString> &newUsername) const;
};

} // namespace kivo
