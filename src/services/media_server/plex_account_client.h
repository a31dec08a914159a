#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/json.h"
#include "services/media_server/plex_web_services.h"
#include "services/network/http_client.h"

#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kivo {

class Completion;

// One PIN sign-in in progress.
struct PlexPinRequest {
    qint64 id = 0;
    QString code;
    QString clientID;
    // The sign-in page to open in the browser.
    QString authUrl;
};

// One address of an account's server.
struct PlexServerConnection {
    QString uri;
    bool local = false;
    bool relay = false;
    std::optional<QString> protocol;
    bool ipv6 = false;

    static PlexServerConnection fromJson(const Json &object);
};

// One server device of the account.
struct PlexServerResource {
    QString name;
    QString clientIdentifier;
    QString accessToken;
    QList<PlexServerConnection> connections;
    bool owned = false;
    bool presence = false;
    bool httpsRequired = false;

    // Connections without a uri are left out.
    static PlexServerResource fromJson(const Json &object);
};

// One entry of the account's watchlist: a film or a show (an episode
// entry stands for its show).
struct PlexWatchlistHit {
    QString ratingKey;
    QString title;
    bool isShow = false;
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> imdbId;
    // Absolute addresses only.
    std::optional<QString> thumb;
    std::optional<DateTime> watchlistedAt;
};

// The wake-up of the PIN poll, owned by the sign-in form: a nudge ends the
// current wait at once, or the next one when none is pending.
class PlexAuthWake {
public:
    static constexpr std::int64_t kWaitMs = 1000;

    explicit PlexAuthWake(Clock &clock = Clock::system()) : m_clock(&clock) {}
    PlexAuthWake(const PlexAuthWake &) = delete;
    PlexAuthWake &operator=(const PlexAuthWake &) = delete;

    void nudge();
    // Completes after a nudge or a second.
    QCoro::Task<> waitOrTimeout();

    bool isNudged() const { return m_nudged; }
    bool isWaiting() const { return bool(m_pending); }

private:
    Clock *m_clock;
    std::shared_ptr<Completion> m_pending;
    bool m_nudged = false;
};

// The client of the Plex account and discover services: PIN sign-in, the
// account's servers and how to reach them, and the account's watchlist.
// Every token it sees is registered with the log redactor. A server's access
// token goes only to an address that proved, without it, to be that server.
// A client owned by a shared pointer stays alive until its running
// operations end.
class PlexAccountClient : public std::enable_shared_from_this<PlexAccountClient> {
public:
    static constexpr std::chrono::seconds kSignInDeadline{900};
    static constexpr std::chrono::milliseconds kProbeTimeout{4000};

    explicit PlexAccountClient(std::shared_ptr<HttpClient> http,
                               PlexWebServices services = PlexWebServices::fromEnvironment(),
                               Clock *clock = nullptr);

    QString product = QStringLiteral("KIVO");
    QString version = QStringLiteral("0.1.0");
    QString deviceName = QStringLiteral("KIVO Android");

    const PlexWebServices &services() const { return m_services; }
    // Shortened in tests.
    void setProbeTimeout(std::chrono::milliseconds timeout) { m_probeTimeout = timeout; }

    QCoro::Task<PlexPinRequest> createPin(QString clientIdentifier);
    // Polls the PIN about once a second (at once after a nudge) until it
    // carries the account token; fails when cancelled, after 900 s, or on a
    // check that fails for a reason other than a passing network fault.
    QCoro::Task<QString> waitForAuthToken(PlexPinRequest request, std::function<bool()> cancelled,
                                          std::shared_ptr<PlexAuthWake> wake);
    // Servers of the account with an identifier, a token and a connection:
    // owned first, then present, then by name ignoring case.
    QCoro::Task<QList<PlexServerResource>> listServers(QString accountToken, QString clientIdentifier);
    // The first ranked address whose "/identity" answers below 400 with the
    // resource's machine identifier.
    QCoro::Task<QString> resolveReachableUrl(PlexServerResource resource, QString clientIdentifier);

    // Lower is better; see the table in the source.
    static int connectionRank(const PlexServerResource &resource, const PlexServerConnection &connection);
    static QList<PlexServerConnection> orderedConnections(const PlexServerResource &resource);
    static QStringList orderedConnectionUris(const PlexServerResource &resource);
    static std::optional<QString> preferredRemoteUri(const PlexServerResource &resource);

    // The account's watchlist from the discover service, at most
    // kMaxWatchlistHits, in pages of at most 100 entries. Any page that
    // fails throws, and the earlier pages are not returned.
    QCoro::Task<QList<PlexWatchlistHit>> fetchWatchlist(QString accountToken, QString clientIdentifier);
    static constexpr int kMaxWatchlistHits = 500;
    static constexpr int kWatchlistPageSize = 100;
    // The hits of one page and its raw entry count; a body of another shape
    // has none.
    struct WatchlistPage {
        QList<PlexWatchlistHit> hits;
        qsizetype entries = 0;
    };
    static WatchlistPage parseWatchlistPage(const Json &body);
    static std::optional<PlexWatchlistHit> watchlistHitFromMeta(const Json &entry);

    HttpHeaders headers(const QString &clientIdentifier, const std::optional<QString> &token = {}) const;

private:
    QCoro::Task<std::optional<QString>> checkPin(PlexPinRequest request);
    QUrl accountUrl(const QString &path, const QList<QPair<QString, QString>> &query = {}) const;
    std::shared_ptr<PlexAccountClient> keepAlive() { return weak_from_this().lock(); }

    std::shared_ptr<HttpClient> m_http;
    PlexWebServices m_services;
    Clock *m_clock;
    std::chrono::milliseconds m_probeTimeout = kProbeTimeout;
};

} // namespace kivo
