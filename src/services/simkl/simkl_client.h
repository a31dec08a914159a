#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "models/device_sign_in.h"
#include "models/pending_scrobble.h"
#include "models/simkl_records.h"
#include "models/tracker_credentials.h"
#include "services/network/http_client.h"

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

// Where SIMKL's API, its pictures and the public image proxy are served
// (scheme and host). KIVO_SIMKL_API_BASE, KIVO_SIMKL_IMAGE_BASE and
// KIVO_SIMKL_IMAGE_PROXY override the public hosts.
struct SimklEndpoints {
    QString apiBase;
    QString imageBase;
    QString imageProxy;

    static SimklEndpoints fromEnvironment();
};

// The client of the SIMKL API. Keeps nothing but its HTTP client: the
// credentials go into every call. Statuses of 400 and more fail the sign-in,
// list, playback, activity and history calls with a plain message (the
// lookups give the empty answer instead); transport failures pass through
// unchanged; the client never retries. Calls must not outlive the client.
class SimklClient {
public:
    static constexpr const char *kAppName = "kivo";
    static constexpr const char *kAppVersion = "0.1.0";
    static constexpr const char *kUserAgent = "kivo/0.1.0";

    explicit SimklClient(std::shared_ptr<HttpClient> http, Clock &clock = Clock::system(),
                         bool ownsHttp = false, SimklEndpoints endpoints = SimklEndpoints::fromEnvironment());

    // ---- Sign-in, lists, playbacks and scrobbles

    // A blank client id stands for the built-in one.
    QCoro::Task<SimklPinSession> requestPin(QString clientId) const;
    // Polls at the session's interval (clamped to 3..30 s) until SIMKL hands
    // out a token, the session expires or `cancelled` answers true. The token
    // is registered with the log redactor before it is returned.
    QCoro::Task<QString> waitForPinToken(QString clientId, std::function<bool()> cancelled,
                                         SimklPinSession session) const;

    // Each list fails as a whole when any media type it reads fails.
    QCoro::Task<std::vector<SimklLibraryItem>> getWatching(SimklCredentials credentials) const;
    QCoro::Task<std::vector<SimklLibraryItem>> getPlanToWatch(SimklCredentials credentials) const;
    QCoro::Task<std::vector<SimklLibraryItem>> getStatusItems(SimklCredentials credentials,
                                                              QString status) const;
    QCoro::Task<std::vector<SimklLibraryItem>> getHold(SimklCredentials credentials) const;
    QCoro::Task<std::vector<SimklLibraryItem>> getCompleted(SimklCredentials credentials) const;
    QCoro::Task<std::vector<SimklLibraryItem>> getDropped(SimklCredentials credentials) const;
    QCoro::Task<std::vector<SimklPlayback>> getPlaybacks(SimklCredentials credentials) const;
    QCoro::Task<SimklActivities> getActivities(SimklCredentials credentials) const;
    QCoro::Task<> scrobble(SimklCredentials credentials, SimklScrobbleEvent event) const;

    // ---- Search, details, episodes and images (no sign-in needed)

    QCoro::Task<std::vector<Json>> search(SimklCredentials credentials, QString query, QString type) const;
    QCoro::Task<std::optional<Json>> searchById(SimklCredentials credentials, std::optional<QString> imdbId,
                                                std::optional<std::int64_t> tmdbId,
                                                std::optional<std::int64_t> tvdbId, QString type) const;
    QCoro::Task<std::optional<Json>> fetchMovie(SimklCredentials credentials, QString simklId,
                                                std::optional<QString> language = std::nullopt) const;
    QCoro::Task<std::optional<Json>> fetchTv(SimklCredentials credentials, QString simklId,
                                             std::optional<QString> language = std::nullopt) const;
    QCoro::Task<std::optional<Json>> fetchAnime(SimklCredentials credentials, QString simklId,
                                                std::optional<QString> language = std::nullopt) const;
    // A lost connection or a 5xx or 429 answer throws (transient, see
    // isTransientNetworkError); any other failure gives the empty list.
    QCoro::Task<std::vector<Json>> fetchEpisodes(SimklCredentials credentials, QString simklId, bool anime,
                                                 QString language) const;
    QCoro::Task<std::vector<SimklRecHit>> fetchRelatedRecommendations(SimklCredentials credentials,
                                                                      QString type, QString simklId) const;
    // The same, none when no detail request of any kind got an answer (all
    // gave an error status); a blank id gives the empty list.
    QCoro::Task<std::optional<std::vector<SimklRecHit>>>
    fetchRelatedRecommendationsAnswer(SimklCredentials credentials, QString type, QString simklId) const;

    // Picture addresses through the image proxy; none for an empty path, an
    // absolute HTTP(S) address unchanged.
    std::optional<QString> posterUrl(const std::optional<QString> &path,
                                     const QString &size = QStringLiteral("_m")) const;
    std::optional<QString> fanartUrl(const std::optional<QString> &path) const;
    std::optional<QString> episodeStillUrl(const std::optional<QString> &path) const;

    // Closes the HTTP client when this instance owns it.
    void close();

    const SimklEndpoints &endpoints() const { return m_endpoints; }

    // ---- The request frame (public for its tests)

    using Query = QList<QPair<QString, QString>>;
    // The client id trimmed, else the built-in one.
    static QString effectiveClientId(const QString &clientId);
    static Query frameQuery(const QString &clientId);
    static HttpHeaders frameHeaders(const SimklCredentials &credentials);
    // The API base, the path, "/" and the segment (percent-encoded as one
    // segment) when one is given, and the frame query with `extra` after it.
    QUrl uri(const QString &path, const QString &clientId,
             const std::optional<QString> &segment = std::nullopt, const Query &extra = {}) const;

private:
    QCoro::Task<std::vector<SimklLibraryItem>>
    allItemsByStatus(SimklCredentials credentials, QString singular, QString status, QString plural) const;
    QCoro::Task<std::vector<SimklLibraryItem>> readTypes(SimklCredentials credentials, QString status,
                                                         QList<QPair<QString, QString>> types) const;
    QCoro::Task<HttpResult> get(QUrl url, HttpHeaders headers) const;
    // The body of a signed-in GET; a status of 400 or more fails with "SIMKL <what> failed (<status>)".
    QCoro::Task<QString> signedInText(QString path, SimklCredentials credentials, const char *what) const;
    QCoro::Task<std::optional<Json>> fetchDetail(SimklCredentials credentials, QString path, QString simklId,
                                                 std::optional<QString> language) const;
    std::optional<QString> imageUrl(const std::optional<QString> &path, const QString &picturePath,
                                    const QString &suffix) const;

    std::shared_ptr<HttpClient> m_http;
    Clock *m_clock;
    bool m_ownsHttp;
    SimklEndpoints m_endpoints;
};

// The SIMKL list entries of one all-items answer: elements of `listKey` that
// are objects, read for `mediaKey`, of the wanted status or none, with a title
// or a SIMKL, TMDB or IMDb id. Anything but an object with that list gives
// none; text that is no JSON throws DecodeError.
std::vector<SimklLibraryItem> parseSimklStatusList(const QString &text, const QString &listKey,
                                                   const QString &mediaKey, const QString &status);

} // namespace kivo
