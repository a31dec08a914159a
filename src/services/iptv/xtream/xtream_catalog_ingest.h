#pragma once

#include "compat/work_pacer.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/packed_row.h"
#include "services/iptv/live_channel_index_builder.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/iptv/xtream/xtream_json_worker.h"
#include "services/iptv/xtream_catalog_rows.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class HttpClient;
class HwndSyncTrace;
class VodSqlWriterPort;

// The outcome of a streamed Xtream dump.
struct XtreamPackedIngest {
    // The ids fingerprint ("ids:..."; films and series joined by "|"), or the
    // joined body fingerprints when the bodies were found unchanged.
    QString fingerprint;
    // Entries of the dump (films plus series); 0 when the bodies were skipped.
    std::int64_t count = 0;
    // The live plan's index fingerprint after a written live dump; else empty.
    QString indexFingerprint;
    // Found unchanged; nothing was written.
    bool skipped = false;
};

// Where a live dump's rows go, and the check that may skip it.
struct XtreamLiveDumpSinks {
    std::function<QCoro::Task<>(PackedRows rows)> listingChunk;
    std::function<QCoro::Task<>(PackedRows rows)> channelChunk;
    std::function<QCoro::Task<>(PackedRows rows)> variantChunk;
    // (ids fingerprint, entry count); true: unchanged, skip.
    std::function<QCoro::Task<bool>(QString fingerprint, std::int64_t total)> fingerprintCheck;
};

struct XtreamLiveDumpRequest {
    IptvSource source;
    GuideDisplayNames epgDisplayNames;
    // None: the dump fetches the categories itself.
    std::optional<std::vector<IptvCategory>> categories;
    PreferredStreams preferredLiveQualities;
    // How the drain gives way between chunks (headless: no frame waits).
    WorkPacer pacer;
};

// Where an on-demand dump's rows go, and its two fingerprint checks.
struct XtreamVodDumpSinks {
    std::function<QCoro::Task<>(PackedRows &rows)> rowChunk;
    // Opens the SQL writer; rows then go to its port. Null: rows go to rowChunk.
    // It opens once the bodies changed, before the ids check, and the films
    // are written while their ids are packed: a skip drops what was staged.
    std::function<QCoro::Task<std::shared_ptr<VodSqlWriterPort>>()> openSink;
    std::function<QCoro::Task<>(QString bodyFingerprint)> storeBodyFingerprint;
    // (ids fingerprint, entry total); true: unchanged, skip.
    std::function<QCoro::Task<bool>(QString fingerprint, std::int64_t total)> idsFingerprintCheck;
    // true: the bodies are unchanged, skip.
    std::function<QCoro::Task<bool>(QString bodyFingerprint)> bodyFingerprintCheck;
    // Rows of a kind (films or series) the source holds. With it, a list
    // that is not a JSON array or is empty while rows of its kind are held
    // and the other list is not empty fails the dump before the ids check,
    // naming why.
    std::function<QCoro::Task<std::int64_t>(IptvCategoryKind kind)> storedCount;
};

// Category names (id to name) and adult ids of one kind.
struct XtreamCategoryIndex {
    XtreamCategoryNames names;
    XtreamAdultCategories adult;

    static XtreamCategoryIndex of(const std::vector<IptvCategory> &categories);
};

namespace xtream {

// "get_live_streams", "get_vod_streams" or "get_series".
QString dumpAction(IptvCategoryKind kind);
// The panel's player_api.php address for the whole dump of a kind, with the
// source's credentials. Never stored or journalled. Throws UserFacingError
// when the source lacks its server address, username or password.
QUrl dumpAddress(const IptvSource &source, IptvCategoryKind kind);

} // namespace xtream

// One catalogue job of an Xtream JSON worker, seen from the parent: the dump
// is downloaded through the caller's HTTP client and streamed into the
// worker, which fingerprints, decodes and packs it. The job keeps its worker
// until it is drained or cancelled (or destroyed, which only asks it to end).
class XtreamPackedJob {
public:
    struct Options {
        GuideDisplayNames epgDisplayNames;
        bool livePlan = false;
        PreferredStreams preferredLiveQualities;
        bool sqlOnly = false;
        // Gives way between the chunks a drain receives.
        WorkPacer pacer;
    };
    using RowsWriter = std::function<QCoro::Task<>(PackedRows rows)>;

    // Starts the job; ready once the body meta arrived.
    static QCoro::Task<std::unique_ptr<XtreamPackedJob>> start(HttpClient &http, IptvSource source,
                                                               XtreamAdultCategories adult,
                                                               XtreamCategoryNames names, IptvCategoryKind kind,
                                                               Options options);
    ~XtreamPackedJob();
    XtreamPackedJob(const XtreamPackedJob &) = delete;
    XtreamPackedJob &operator=(const XtreamPackedJob &) = delete;

    // Lets the worker decode (once); jobs asked together decode side by side.
    // An on-demand job of sqlOnly sends its rows to `sqlSink` while it packs
    // their ids (its drain then only waits for them to be written).
    void requestIdsMeta(std::shared_ptr<VodSqlWriterPort> sqlSink = {});
    // Lets the worker decode and waits for the ids meta.
    QCoro::Task<> advanceToIdsMeta(std::shared_ptr<HwndSyncTrace> trace);
    // Receives every chunk and closes the job. With a sink the rows go to the
    // SQL writer instead and nothing comes back.
    QCoro::Task<> drain(std::shared_ptr<HwndSyncTrace> trace, RowsWriter rows, RowsWriter onListing = {},
                        RowsWriter onVariant = {}, std::shared_ptr<VodSqlWriterPort> sqlSink = {});
    // Stops the worker, waits for its end and closes the job.
    QCoro::Task<> cancel();

    IptvCategoryKind kind() const { return m_kind; }
    // The body fingerprint once started; the ids fingerprint once advanced.
    QString fingerprint;
    // Entries of the dump; 0 until advanced.
    qint64 n = 0;
    QString bodyFingerprint;
    // The last index fingerprint the worker sent; empty before.
    QString indexFingerprint;
    // Whether the body was a JSON array; known once advanced.
    bool list = true;
    bool advanced = false;
    bool closed = false;

private:
    explicit XtreamPackedJob(IptvCategoryKind kind);
    QCoro::Task<std::optional<XtreamFromWorker>> receive();
    QCoro::Task<> close();

    IptvCategoryKind m_kind;
    WorkPacer m_pacer;
    std::unique_ptr<XtreamJsonExchange> m_exchange;
    bool m_idsRequested = false;
};

namespace xtream {

// Why a dump list of `kind` must not replace the `stored` rows of its kind:
// it is not a JSON array, or it is empty; none when it may.
std::optional<QString> refusedDumpList(IptvCategoryKind kind, bool list, qint64 n, qint64 stored);

// The categories of one kind (the panel's get_*_categories).
using CategoriesFetch = std::function<QCoro::Task<std::vector<IptvCategory>>(IptvCategoryKind kind)>;
// Logs in; gives the base address that answered, or empty for the source's own.
using PanelLogin = std::function<QCoro::Task<QString>()>;

// The live dump: the given categories, else those fetched; one job with the
// live plan, skipped when the fingerprint check finds it unchanged.
QCoro::Task<XtreamPackedIngest> streamLiveCatalog(HttpClient &http, XtreamLiveDumpRequest request,
                                                  XtreamLiveDumpSinks sinks, CategoriesFetch fetchCategories);

// The on-demand dump: login, film and series categories, then
// ingestOnDemandCatalog against the address that answered the login.
QCoro::Task<XtreamPackedIngest> streamOnDemandCatalog(HttpClient &http, IptvSource source,
                                                      std::shared_ptr<HwndSyncTrace> trace, XtreamVodDumpSinks sinks,
                                                      PanelLogin login, CategoriesFetch fetchCategories);

// The on-demand dump after login and categories, each dump downloaded once:
// the body fingerprints of the films and series dumps are checked first, then
// their ids fingerprints, then the rows are written. With `storedCount`,
// each list of a dump that is not empty is checked on its own first: one
// that is not an array, or is empty, while the source holds rows of its kind
// fails with UserFacingError and nothing is swapped in.
QCoro::Task<XtreamPackedIngest> ingestOnDemandCatalog(HttpClient &http, IptvSource source,
                                                      std::shared_ptr<HwndSyncTrace> trace,
                                                      XtreamVodDumpSinks sinks, XtreamCategoryIndex films,
                                                      XtreamCategoryIndex series);

} // namespace xtream

} // namespace kivo
