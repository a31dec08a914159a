#pragma once

#include "core/json.h"
#include "models/epg_program.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/packed_row.h"
#include "models/series_info.h"
#include "services/background/work_priority.h"
#include "services/iptv/xtream_catalog_rows.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class HttpClient;

// Query parameters of a panel request, in the order they are sent.
using XtreamQuery = QList<QPair<QString, QString>>;

// The details of one film from "get_vod_info".
struct XtreamVodInfo {
    std::optional<qint64> tmdbId;
    std::optional<QString> plot;
    QStringList genres;
    std::optional<qint64> year;
    std::optional<double> rating;
    std::optional<QString> posterUrl;
    std::optional<QString> backdropUrl;
    std::optional<QString> youtubeTrailer;
    std::optional<std::chrono::milliseconds> duration;
    // At most 10, in the panel's order.
    QList<CastMember> cast;
};

// What the summary sync of a panel gives.
struct XtreamSyncResult {
    QList<IptvCategory> liveCategories;
    QList<IptvCategory> vodCategories;
    QList<IptvCategory> seriesCategories;
    // The panel's XMLTV address without the account's credentials (they are
    // put back when the guide is fetched).
    QString epgUrl;
    // The base address that answered the login.
    QString serverUrl;
};

// Start forms of a catch-up address: "Y-M-D:h-m", "Y-M-D:h:m", "Y-M-D h:m:s".
enum class XtreamStartFormat { dashed, dashedColonTime, epgWall };

// Client of an Xtream Codes panel's player_api.php interface. It holds only
// its HTTP client, so any number of calls may run at once; every request goes
// through that client with the priority the caller passes. A source needs its
// serverUrl, username and password for requests.
//
// Failures are UserFacingError with a plain message ("Xtream get_vod_streams
// failed (500)"), the NetworkError of a request, or DecodeError for an answer
// that is not valid text or JSON.
class XtreamClient {
public:
    // Waits for an answer's head and between body pieces.
    static constexpr std::chrono::milliseconds kHeadersTimeout{30'000};
    static constexpr std::chrono::milliseconds kIdleTimeout{60'000};
    // Answers of this many characters or more are parsed on a worker thread.
    static constexpr qsizetype kWorkerJsonChars = 65'536;

    // Without a client, a plain platform client of its own.
    explicit XtreamClient(std::shared_ptr<HttpClient> httpClient = nullptr);
    ~XtreamClient();
    XtreamClient(const XtreamClient &) = delete;
    XtreamClient &operator=(const XtreamClient &) = delete;

    const std::shared_ptr<HttpClient> &httpClient() const { return m_http; }
    // Closes the HTTP client (for clients built for one job).
    void close();

    // Every trailing "/" removed; nothing else changes.
    static QString normalizeBase(const QString &address);
    // serverUrl, then alternateServerUrl: trimmed, normalised, blank ones and
    // repeats left out.
    static QStringList candidateBases(const IptvSource &source);
    // base + "/player_api.php" with the query "username", "password" and then
    // `query` (a later key replaces the value of an earlier one in place);
    // a query the base carried is dropped.
    static QUrl playerApi(const QString &base, const QString &username, const QString &password,
                          const XtreamQuery &query = {});
    // The answer text parsed as JSON, on a worker thread from kWorkerJsonChars
    // characters on. Throws DecodeError for malformed JSON.
    static QCoro::Task<Json> decodeJson(QString text);

    // Tries each candidate base; the panel's answer object with
    // "_resolved_server_url" set to the base that answered. Throws
    // UserFacingError "Xtream auth failed: " and the last base's failure.
    QCoro::Task<Json> authenticate(IptvSource source, WorkPriority priority = WorkPriority::background);

    // The JSON objects of a list answer of the main base, in order.
    QCoro::Task<std::vector<Json>> getList(IptvSource source, QString action, XtreamQuery extraQuery = {},
                                           WorkPriority priority = WorkPriority::background);
    QCoro::Task<QList<IptvCategory>> getCategories(IptvSource source, IptvCategoryKind kind,
                                                   WorkPriority priority = WorkPriority::background);
    // The entries of one category, or of all when categoryId is empty.
    QCoro::Task<std::vector<Json>> getStreams(IptvSource source, QString categoryId, IptvCategoryKind kind,
                                              WorkPriority priority = WorkPriority::background);
    QCoro::Task<QList<MediaItem>> loadCategoryStreams(IptvSource source, IptvCategory category,
                                                      WorkPriority priority = WorkPriority::background);
    // One live category as packed live_channels rows, in the panel's order.
    QCoro::Task<PackedRows> loadCategoryLivePacked(IptvSource source, IptvCategory category,
                                                   WorkPriority priority = WorkPriority::background);
    // Maps rows in order, keeping the items made, yielding the UI loop as it goes.
    static QCoro::Task<QList<MediaItem>>
    mapChunked(std::vector<Json> rows, std::function<std::optional<MediaItem>(const Json &)> mapper);

    // Nothing on an error status or an answer that is not an object.
    QCoro::Task<std::optional<XtreamVodInfo>> fetchVodInfo(IptvSource source, QString vodId,
                                                           WorkPriority priority = WorkPriority::background);
    // The details laid over a copy of the item (trailer and cast are not applied).
    static MediaItem applyVodInfo(const MediaItem &item, const XtreamVodInfo &info);
    QCoro::Task<SeriesInfo> fetchSeriesInfo(IptvSource source, QString seriesId,
                                            WorkPriority priority = WorkPriority::background);

    // Login, then the live, film and series categories of the base that answered.
    QCoro::Task<XtreamSyncResult> syncCatalog(IptvSource source,
                                              WorkPriority priority = WorkPriority::background);
    // serverUrl (or the given base), normalised, + "/xmltv.php" with the
    // account's credentials: the address to fetch, never to store.
    static QString xmltvUrl(const IptvSource &source, const std::optional<QString> &serverUrl = std::nullopt);
    // "/epgZip.xml", then the XMLTV address, of the main base; both without
    // credentials, which the caller puts back (injectXtreamCredentials) to fetch.
    static QStringList epgCandidateUrls(const IptvSource &source);

    // The channel's guide from get_short_epg (and get_simple_data_table for a
    // channel with catch-up, or when the short guide is empty), sorted by
    // start. An error status or an answer without "epg_listings" gives none.
    QCoro::Task<QList<EpgProgram>> fetchChannelEpg(IptvSource source, bool hasCatchup, QString streamId,
                                                   WorkPriority priority = WorkPriority::background);
    // One programme per start and lower-case title, the richer of two kept
    // (table first, so it wins ties), sorted by start.
    static QList<EpgProgram> mergeEpgPrograms(const QList<EpgProgram> &shortGuide,
                                              const QList<EpgProgram> &table);
    // The candidate when it scores strictly higher (archive 4, description 2, image 1).
    static const EpgProgram &richerEpgProgram(const EpgProgram &kept, const EpgProgram &candidate);
    // Trimmed; Base64 of UTF-8 text decoded.
    static QString decodeXtreamText(const QString &text);
    // The first present value whose trimmed text is neither empty nor "null".
    static std::optional<QString> firstNonEmptyString(const QList<const Json *> &values);
    // Epoch seconds (up to 10^12) or milliseconds, or ISO-8601 text read as
    // UTC when it has no zone; nothing when unreadable.
    static std::optional<DateTime> parseEpgTime(const Json &value);

    // The addresses below carry the account's credentials, each
    // percent-encoded as a path segment or encoded as a query value.
    static QString liveStreamUrl(const IptvSource &source, const QString &streamId);
    static QString seriesEpisodeUrl(const QString &episodeId, const QString &containerExtension,
                                    const IptvSource &source);
    // The start written in one form, from the fields of `start` in its zone.
    static QString formatStart(const DateTime &start, XtreamStartFormat format);
    // Every timeshift address to try, in order: per base (main, then a
    // differing alternate) and start form (UTC, then local ones that differ),
    // the path form as .m3u8, the timeshift.php form, the path form as .ts.
    static QStringList catchupUrlCandidates(std::chrono::milliseconds duration, const IptvSource &source,
                                            const DateTime &start, const QString &streamId);
    // The first candidate that is not .m3u8 (the timeshift.php address).
    static QString catchupUrl(std::chrono::milliseconds duration, const IptvSource &source,
                              const DateTime &start, const QString &streamId);
    // The channel's live address for a timeshift address, or nothing.
    static std::optional<QString> liveUrlFromTimeshift(const QString &url);

private:
    std::shared_ptr<HttpClient> m_http;
};

// Readers of a panel's decoded answers, as the client's requests use them.
// A login answer: throws UserFacingError "Unexpected Xtream auth payload" for
// one that does not say how the account stands, "Xtream credentials
// rejected" for one whose "auth" is 0.
void checkXtreamLoginAnswer(const Json &answer);
// A "get_vod_info" answer object.
XtreamVodInfo xtreamVodInfoFrom(const Json &answer);
// A "get_series_info" answer object: seasons by number, episodes by number.
SeriesInfo xtreamSeriesInfoFrom(const QString &seriesId, const Json &answer);
// The programmes of a "get_short_epg" or "get_simple_data_table" answer,
// sorted by start; none without "epg_listings".
QList<EpgProgram> xtreamGuideFrom(const Json &answer, const QString &streamId);
// The categories of a category list answer's objects; rows without an id are left out.
QList<IptvCategory> xtreamCategoriesFrom(const std::vector<Json> &rows, IptvCategoryKind kind,
                                         const QString &sourceId);

} // namespace kivo
