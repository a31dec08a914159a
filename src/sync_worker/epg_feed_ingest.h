#pragma once

#include "services/iptv/epg_parse_worker.h"
#include "services/iptv/epg_parser.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class EpgProgramDb;
class HttpClient;

// A guide feed as loaded: its bytes and the response's content encoding
// (none for a local file).
struct LoadedEpgFeed {
    QByteArray bytes;
    std::optional<QString> contentEncoding;
};

// The validators of a copy of a feed the caller already holds.
struct EpgFeedValidators {
    // A copy is held: a 304 answer means it is still current.
    bool cached = false;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
};

// A feed as fetched: the body (empty when `notModified`) with the answer's
// content encoding and validators.
struct FetchedFeedBody {
    QByteArray bytes;
    std::optional<QString> contentEncoding;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
    bool notModified = false;
};

// A feed fetched and stored in one stream.
struct StreamedFeed {
    // A 304 answer for a held copy: nothing was read or stored.
    bool notModified = false;
    EpgIngestResult stored;
    std::optional<QString> contentEncoding;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
};

// Loads guide feeds (local files or HTTP) and stores them in the programme
// guide database.
class EpgFeedIngest {
public:
    // Most bytes of one feed as it arrives (gzip or plain); the parse
    // limits bound its text and its gzip expansion.
    static constexpr qint64 kMaxFeedBytes = EpgParseLimits::kMaxInputBytes;

    EpgFeedIngest() = default;
    explicit EpgFeedIngest(std::shared_ptr<HttpClient> client) : client(std::move(client)) {}

    // Whether plain bytes open as an HTML page (a portal, login or maintenance page).
    static bool looksLikeHtml(const QByteArray &bytes);

    // Downloads with it; without one only local files load.
    std::shared_ptr<HttpClient> client;
    // Limits of a download: the response head, silence while the body
    // arrives, and the whole download (as long as an Xtream catalogue's).
    std::chrono::milliseconds headersTimeout{30'000};
    std::chrono::milliseconds stallTimeout{60'000};
    std::chrono::milliseconds totalTimeout{150'000};
    qint64 maxFeedBytes = kMaxFeedBytes;
    // Bounds of one guide: 2 GiB of input and of text, a gzip expansion of 100.
    EpgParseLimits limits;
    // Why the last fetch or load gave none ("URL returned 404"); none after
    // one that gave a body or a 304.
    std::optional<QString> lastFailure;

    // The feed at `url`: a local file read whole (a missing or empty file
    // gives none, one over maxFeedBytes throws "Guide file is too large"), or an
    // HTTP(S) download asking for gzip. A download that times out (one that
    // runs past totalTimeout says "Guide download took longer than N s"), answers
    // 400 or more, cannot be sent or is over maxFeedBytes gives none; any other
    // failure of its body is thrown. Any other address gives none.
    QCoro::Task<std::optional<LoadedEpgFeed>> loadBytes(QString url);
    // The same, as a conditional request when `validators` name a held copy
    // ("If-None-Match", "If-Modified-Since"); a 304 answer for a held copy
    // gives `notModified` and no bytes.
    QCoro::Task<std::optional<FetchedFeedBody>> fetch(QString url, EpgFeedValidators validators = {});

    // Fetches as fetch() and stores as ingestFeedDetailed() while the body
    // arrives: the guide is read on a worker thread piece by piece and its
    // rows are written aside, then swapped in with one transaction, so memory
    // stays bounded at any size. Gives none (with lastFailure) where fetch()
    // gives none, also for a download cut at maxFeedBytes ("Guide is too
    // large"); a guide that fails to read or store keeps the stored feed and
    // its failure passes on. `onBody` runs once the body starts to be read.
    QCoro::Task<std::optional<StreamedFeed>> fetchAndIngest(QString url, EpgProgramDb &db,
                                                           EpgFeedValidators validators = {},
                                                           std::function<void()> onBody = {});

    // Parses the feed on a worker thread (parseEpgRowsInIsolate) and
    // replaces the feed's stored programmes, channels and feed row with it
    // in one transaction; gives the number of programmes stored. Nothing is
    // written before the whole feed was read, so a guide that fails
    // (malformed, over the size limits, a database failure) leaves the stored
    // feed as it was and passes its failure on. An answer that reads but holds
    // no programme and no channel name (a web page, an empty guide) keeps the
    // stored feed too and fails with DecodeError naming why; a guide that
    // lists its channels and no programme replaces the feed and gives 0.
    QCoro::Task<qint64> ingestFeed(QByteArray bytes, std::optional<QString> contentEncoding, EpgProgramDb &db,
                                   QString url);
    // The same, giving the channel names and the programme count stored.
    QCoro::Task<EpgIngestResult> ingestFeedDetailed(QByteArray bytes, std::optional<QString> contentEncoding,
                                                    EpgProgramDb &db, QString url);

private:
    // A feed opened for reading: a local file or a download's answer.
    struct OpenedFeed;
    QCoro::Task<std::optional<OpenedFeed>> open(QString url, EpgFeedValidators validators);
    std::nullopt_t none(const QString &url, QString why);
};

} // namespace kivo
