#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "models/media_details.h"
#include "models/tmdb_credentials.h"
#include "services/network/http_client.h"

#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// One entry of a TMDB search, find or list answer.
struct TmdbSearchHit {
    qint64 id = 0;
    // Never empty.
    QString title;
    // "tv" or "movie".
    QString mediaType;
    std::optional<int> year;
    // The complete poster URL at size w500.
    std::optional<QString> posterPath;
    std::optional<QString> overview;
};

struct TmdbSeasonEpisode {
    int episodeNumber = 0;
    int seasonNumber = 0;
    std::optional<QString> name;
    std::optional<QString> overview;
    // The complete still URL at size w300.
    std::optional<QString> stillPath;
    std::optional<std::chrono::microseconds> runtime;
    // A calendar date, held as local midnight.
    std::optional<DateTime> airDate;
};

struct TmdbCollectionPart {
    qint64 id = 0;
    QString title;
    std::optional<int> year;
};

struct TmdbCollectionInfo {
    QString name;
    std::optional<QString> overview;
    std::optional<QString> posterUrl;
    std::optional<QString> backdropUrl;
    QList<TmdbCollectionPart> parts;
};

// Where TMDB's API and images are served (scheme and host). Defaults are the
// public hosts; KIVO_TMDB_API_BASE and KIVO_TMDB_IMAGE_BASE override them.
struct TmdbEndpoints {
    QString apiBase;
    QString imageBase;

    static TmdbEndpoints fromEnvironment();
};

// The client of TMDB API version 3. Stateless besides its HTTP client: every
// operation takes the user's credentials, makes at most one request
// (findByExternalId two), never retries, caches or logs. A blank key gives the
// empty result without a request. Misses, failed requests, statuses of 400 or
// more and unreadable answers give the empty result too; an answer whose
// fields have unexpected JSON kinds throws DecodeError, and so does a search
// answer that is not an object. The key travels only as the "api_key" query
// parameter and is registered with the log redactor. Calls must not outlive
// the client (hold it in a shared_ptr across them).
class TmdbClient {
public:
    explicit TmdbClient(std::shared_ptr<HttpClient> http,
                        TmdbEndpoints endpoints = TmdbEndpoints::fromEnvironment(),
                        const Clock &clock = Clock::system());

    // Type "tv" searches series, "movie" films, anything else (none too) both.
    QCoro::Task<QList<TmdbSearchHit>> search(TmdbCredentials credentials, QString language, QString query,
                                             std::optional<QString> type, std::optional<int> year = {}) const;
    // By IMDb id first, then by a TVDB id of at least 1.
    QCoro::Task<std::optional<TmdbSearchHit>> findByExternalId(TmdbCredentials credentials,
                                                               std::optional<QString> imdbId,
                                                               QString language,
                                                               std::optional<qint64> tvdbId) const;
    // Details with credits, videos, external ids and release dates (films) or
    // content ratings (series) in the same answer; the certification is read
    // for the language tag's country, then US, then any.
    QCoro::Task<std::optional<MediaDetails>> fetchMovie(TmdbCredentials credentials, qint64 tmdbId,
                                                        QString language,
                                                        std::optional<QString> mediaItemId) const;
    QCoro::Task<std::optional<MediaDetails>> fetchTv(TmdbCredentials credentials, qint64 tmdbId,
                                                     QString language,
                                                     std::optional<QString> mediaItemId) const;
    // Empty for a missing season; a lost connection or a 5xx or 429 answer
    // throws (transient, see isTransientNetworkError).
    QCoro::Task<QList<TmdbSeasonEpisode>> fetchTvSeason(TmdbCredentials credentials, qint64 seriesId,
                                                        QString language, int seasonNumber) const;
    QCoro::Task<std::optional<TmdbCollectionInfo>>
    fetchCollection(TmdbCredentials credentials, qint64 collectionId, QString language) const;
    // First pages only.
    QCoro::Task<QList<TmdbSearchHit>> popularMovies(TmdbCredentials credentials, QString language) const;
    QCoro::Task<QList<TmdbSearchHit>> popularTv(TmdbCredentials credentials, QString language) const;
    QCoro::Task<QList<TmdbSearchHit>> trending(TmdbCredentials credentials, QString language) const;
    // Type "tv" for series, anything else for films.
    QCoro::Task<QList<TmdbSearchHit>> similar(TmdbCredentials credentials, QString type, qint64 tmdbId) const;
    QCoro::Task<QList<TmdbSearchHit>> recommendations(TmdbCredentials credentials, QString type,
                                                      qint64 tmdbId) const;
    // The same lists with a failure told apart from an empty answer: none
    // when TMDB could not be reached or answered with an error status or an
    // unreadable body. A blank key or an id below 1 gives the empty list.
    using ListAnswer = std::optional<QList<TmdbSearchHit>>;
    QCoro::Task<ListAnswer> popularMoviesAnswer(TmdbCredentials credentials, QString language) const;
    QCoro::Task<ListAnswer> popularTvAnswer(TmdbCredentials credentials, QString language) const;
    QCoro::Task<ListAnswer> trendingAnswer(TmdbCredentials credentials, QString language) const;
    QCoro::Task<ListAnswer> similarAnswer(TmdbCredentials credentials, QString type, qint64 tmdbId) const;
    QCoro::Task<ListAnswer> recommendationsAnswer(TmdbCredentials credentials, QString type,
                                                  qint64 tmdbId) const;
    // Whether TMDB accepts the key.
    QCoro::Task<bool> validate(TmdbCredentials credentials) const;

    // An image URL: none for a missing or empty path, a path starting with
    // "http" unchanged, otherwise the image base, "/t/p/", the size and the path.
    static std::optional<QString> imageUrl(const std::optional<QString> &path, const QString &size,
                                           const QString &imageBase);
    // The same over the default image base.
    static std::optional<QString> posterUrl(const std::optional<QString> &path,
                                            const QString &size = QStringLiteral("w500"));
    static std::optional<QString> backdropUrl(const std::optional<QString> &path);

    const TmdbEndpoints &endpoints() const { return m_endpoints; }

private:
    QCoro::Task<std::optional<Json>> getObject(QString path, QList<QPair<QString, QString>> params) const;
    // The same, but a lost connection or a 5xx or 429 answer throws (a
    // transient failure, see isTransientNetworkError).
    QCoro::Task<std::optional<Json>> getObjectOrTransient(QString path,
                                                          QList<QPair<QString, QString>> params) const;
    QCoro::Task<ListAnswer> list(TmdbCredentials credentials, QString path, QString language,
                                 std::optional<QString> defaultType) const;
    QCoro::Task<ListAnswer> relatedList(TmdbCredentials credentials, QString type, qint64 tmdbId,
                                        QString what) const;
    QCoro::Task<std::optional<TmdbSearchHit>> findOne(QString key, QString externalId, QString source,
                                                      QString language) const;
    QCoro::Task<std::optional<MediaDetails>> fetchDetails(TmdbCredentials credentials, bool series,
                                                          qint64 tmdbId, QString language,
                                                          std::optional<QString> mediaItemId) const;

    std::shared_ptr<HttpClient> m_http;
    TmdbEndpoints m_endpoints;
    const Clock *m_clock;
};

} // namespace kivo
