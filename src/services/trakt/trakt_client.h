#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "models/device_sign_in.h"
#include "models/tracker_credentials.h"
#include "models/trakt_records.h"
#include "services/network/http_client.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// Where Trakt's API is served (scheme and host); KIVO_TRAKT_API_BASE
// overrides the public host.
struct TraktEndpoints {
    QString apiBase;

    static TraktEndpoints fromEnvironment();
};

// The answer of a successful token poll or refresh.
struct TraktTokenResult {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<std::int64_t> expiresIn; // seconds

    static TraktTokenResult fromJson(const Json &answer);
};

// Reads fail with this when the stored sign-in can no longer be used (the
// token expired and could not be refreshed, or Trakt refused it).
class TraktSignInNeeded : public UserFacingError {
public:
    TraktSignInNeeded() : UserFacingError(QStringLiteral("Trakt sign-in expired \u2014 connect Trakt again")) {}
};

// The client of the Trakt API version 2, read only. The credentials go into
// every call. Account reads fail on an error status, a body of the wrong
// shape or a transport failure: only a well-formed empty answer is empty.
// Lookups give the empty answer for an error status. Access tokens close to
// their expiry, or refused once with 401, are refreshed with the refresh
// token and the user's client secret; the new pair goes to the refresh
// handler for the caller to store. Calls must not outlive the client.
class TraktClient {
public:
    static constexpr const char *kUserAgent = "kivo/0.1.0";
    // A token is refreshed when less than this is left of it.
    static constexpr std::int64_t kRefreshMarginSeconds = 10 * 60;
    static constexpr int kDroppedPageSize = 100;
    static constexpr int kDroppedMaxPages = 20;

    explicit TraktClient(std::shared_ptr<HttpClient> http, Clock &clock = Clock::system(),
                         TraktEndpoints endpoints = TraktEndpoints::fromEnvironment());

    // Called with the whole new credentials after every refresh.
    void setRefreshHandler(std::function<void(const TraktCredentials &)> handler) {
        m_onRefreshed = std::move(handler);
    }

    // ---- Device sign-in

    QCoro::Task<TraktDeviceSession> requestDeviceCode(TraktCredentials credentials) const;
    // Polls at the session's interval (clamped to 3..30 s; "slow_down" waits
    // twice that) until a token comes, the code expires, the user denies or
    // `cancelled` answers true. The tokens are registered with the redactor.
    QCoro::Task<TraktTokenResult> waitForDeviceToken(TraktCredentials credentials,
                                                     std::function<bool()> cancelled,
                                                     TraktDeviceSession session) const;
    // The stored form of a poll's answer: tokens, expiry from now, and the
    // client id and secret the user entered.
    TraktCredentials credentialsFromToken(const TraktCredentials &entered, const TraktTokenResult &token) const;
    // Asks Trakt to forget the access token ("/oauth/revoke"); false when
    // there is no token or Trakt answered an error status.
    QCoro::Task<bool> revokeToken(TraktCredentials credentials) const;

    // ---- Account lists (empty without a sign-in, no request)

    QCoro::Task<std::vector<TraktIdHit>> getWatchlistMovies(TraktCredentials credentials);
    QCoro::Task<std::vector<TraktIdHit>> getWatchlistShows(TraktCredentials credentials);
    // Films, then shows; fails when either fails.
    QCoro::Task<std::vector<TraktIdHit>> getWatchlist(TraktCredentials credentials);
    QCoro::Task<std::vector<TraktPlayback>> getPlaybacks(TraktCredentials credentials);
    // Pages of 100 until a shorter page, at most 20 pages.
    QCoro::Task<std::vector<TraktIdHit>> getDroppedShows(TraktCredentials credentials);
    QCoro::Task<std::optional<TraktLastActivities>> getLastActivities(TraktCredentials credentials);
    QCoro::Task<std::vector<TraktIdHit>> getShowRecommendations(TraktCredentials credentials);
    QCoro::Task<std::vector<TraktIdHit>> getMovieRecommendations(TraktCredentials credentials);
    // A public list (only the client id needed), at most 8 titles; an error
    // status gives the empty list.
    QCoro::Task<std::vector<TraktIdHit>> publicList(TraktCredentials credentials, QString path, QString kind) const;
    // The same, none for an error status.
    QCoro::Task<std::optional<std::vector<TraktIdHit>>> publicListAnswer(TraktCredentials credentials,
                                                                         QString path, QString kind) const;
    // "/shows/<tmdb:id>/related" or "/movies/<tmdb:id>/related", the id as one segment.
    static QString relatedPath(bool show, std::int64_t tmdbId);

    // ---- Lookups (a client id needed, no sign-in)

    QCoro::Task<std::vector<Json>> search(TraktCredentials credentials, QString query, QString type) const;
    QCoro::Task<std::vector<Json>> searchById(TraktCredentials credentials, QString id, QString idType,
                                              std::optional<QString> type = std::nullopt) const;
    QCoro::Task<std::optional<Json>> fetchMovie(TraktCredentials credentials, QString id) const;
    QCoro::Task<std::optional<Json>> fetchShow(TraktCredentials credentials, QString id) const;
    QCoro::Task<std::optional<Json>> fetchPeople(TraktCredentials credentials, QString id, bool show) const;
    // A lost connection or a 5xx or 429 answer throws (transient, see
    // isTransientNetworkError); any other failure gives the empty list.
    QCoro::Task<std::vector<Json>> fetchSeasonEpisodes(TraktCredentials credentials, QString showId,
                                                       std::int64_t season) const;

    // ---- The request frame (public for its tests)

    using Query = QList<QPair<QString, QString>>;
    static HttpHeaders frameHeaders(const TraktCredentials &credentials);
    // The API base and the path, with the query only when it is not empty.
    QUrl uri(const QString &path, const Query &query = {}) const;
    const TraktEndpoints &endpoints() const { return m_endpoints; }

private:
    struct Answer {
        int status = 0;
        Json body;
    };
    QCoro::Task<HttpResult> send(HttpRequest request) const;
    // A signed-in GET: credentials freshened first, refreshed once on 401.
    QCoro::Task<HttpResult> accountGet(TraktCredentials &credentials, QString path, Query query);
    QCoro::Task<TraktCredentials> freshCredentials(TraktCredentials credentials);
    QCoro::Task<TraktCredentials> refresh(TraktCredentials credentials);
    // An account read's JSON array (fails on an error status or another shape).
    QCoro::Task<Json> accountArray(TraktCredentials &credentials, QString path, Query query, QString what);
    QCoro::Task<std::vector<TraktIdHit>> authList(TraktCredentials credentials, QString path, QString kind,
                                                  int limit, Query query, QString what);
    QCoro::Task<std::optional<Json>> fetchRecord(TraktCredentials credentials, QString path) const;
    QCoro::Task<std::vector<Json>> lookupList(TraktCredentials credentials, QString path, Query query) const;

    std::shared_ptr<HttpClient> m_http;
    Clock *m_clock;
    TraktEndpoints m_endpoints;
    std::function<void(const TraktCredentials &)> m_onRefreshed;
    // The newest credentials by the access token they replaced, so a caller
    // that has not stored them yet does not refresh a rotated token twice.
    QHash<QString, TraktCredentials> m_refreshed;
};

} // namespace kivo
