#pragma once

#include "core/json.h"
#include "models/serializd_records.h"
#include "models/tracker_credentials.h"
#include "services/network/http_client.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// Where the Serializd web API, its web origin and TMDB's pictures are served
// (scheme and host, the API with its "/api" path). KIVO_SERIALIZD_API_BASE,
// KIVO_SERIALIZD_WEB_ORIGIN and KIVO_TMDB_IMAGE_BASE override them.
struct SerializdEndpoints {
    QString apiBase;
    QString webOrigin;
    QString tmdbImageBase;

    static SerializdEndpoints fromEnvironment();
};

// The client of the web API behind the Serializd site (shows are known by
// their TMDB id). A list read fails on an error status, a bot-check page, a
// body that is not JSON or a transport failure: the pages read so far are
// never passed off as the whole list. The password goes only into the login
// body; tokens are registered with the log redactor. Calls must not outlive
// the client.
class SerializdClient {
public:
    static constexpr const char *kUserAgent = "kivo/0.3.3";
    static constexpr int kMaxListPages = 20;

    explicit SerializdClient(std::shared_ptr<HttpClient> http, bool ownsHttp = false,
                             SerializdEndpoints endpoints = SerializdEndpoints::fromEnvironment());

    QCoro::Task<SerializdCredentials> login(QString email, QString password) const;
    // The five lists by user name (asked for by the token when the stored
    // credentials lack it), else from the user context.
    QCoro::Task<SerializdUserLists> getUserLists(SerializdCredentials credentials) const;
    // Never fails: any failure gives none.
    QCoro::Task<std::optional<std::int64_t>> resolveSeasonId(std::int64_t seasonNumber, std::int64_t showId) const;
    QCoro::Task<bool> logEpisodes(SerializdCredentials credentials, std::vector<std::int64_t> episodeNumbers,
                                  std::int64_t seasonId, std::int64_t showId) const;

    // Closes the HTTP client when this instance owns it.
    void close();

    // ---- Parts of the frame (public for their tests)

    HttpHeaders headers(bool jsonBody = false, const std::optional<QString> &token = std::nullopt) const;
    // One list entry; none without a show id and a title.
    std::optional<SerializdShowHit> hitFromMap(const Json &entry, TrackerStatusKind status) const;
    std::optional<QString> normalizeImage(const std::optional<QString> &text) const;
    // The body as an object (empty for an empty or non-object body); throws
    // for a bot-check page or text that is not JSON.
    static Json decodeMap(const HttpResult &result, const QString &word);
    const SerializdEndpoints &endpoints() const { return m_endpoints; }

private:
    QCoro::Task<HttpResult> send(HttpRequest request) const;
    QCoro::Task<std::optional<QString>> validateForUsername(QString token) const;
    QCoro::Task<SerializdUserLists> fetchUsernameLists(QString name) const;
    QCoro::Task<std::vector<SerializdShowHit>> fetchList(QString name, QString listKey,
                                                         TrackerStatusKind status) const;
    QCoro::Task<SerializdUserLists> fetchUserContext(QString token, std::optional<QString> name) const;
    QUrl url(const QString &path) const;

    std::shared_ptr<HttpClient> m_http;
    bool m_ownsHttp;
    SerializdEndpoints m_endpoints;
};

} // namespace kivo
