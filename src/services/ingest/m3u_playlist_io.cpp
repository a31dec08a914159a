#include "services/ingest/m3u_playlist_io.h"

#include "compat/release_on_worker.h"
#include "compat/worker_exchange.h"
#include "core/uri.h"
#include "services/database/vod_catalog_rows.h"
#include "services/database/vod_sql_writer.h"
#include "services/database/vod_streaming_replace.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/local_source_path.h"

#include <algorithm>
#include <deque>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>
#include <variant>

namespace kivo {
namespace {

// The first message of the worker: what the rows are for and how many follow.
struct IngestMeta {
    std::optional<QString> epgUrl;
    QString contentFp;
    QString indexFp;
    bool listingsPlanned = true;
    size_t channels = 0;
    size_t listings = 0;
    size_t variants = 0;
};

// How many on-demand rows, families and canonical names follow in the result.
struct IngestVodMeta {
    size_t vod = 0;
    qsizetype families = 0;
    qsizetype canonical = 0;
};

// The live plan and the families are whole; on-demand rows still going to
// the sink follow.
struct IngestPlanned {
    qsizetype vodToCome = 0;
};

// What went to the sink.
struct IngestVodSent {
    qsizetype rows = 0;
    QString fingerprint;
};

enum class SliceTag { channels, listings, variants, vod, vodFamilies, vodCanonical };

// What an ingest on the worker tells as it goes; each may move its part out
// of the result.
struct IngestSteps {
    // The on-demand rows go there instead of into the result.
    const VodRowSink *sink = nullptr;
    // False: the live plan is the channel rows and their fingerprint alone,
    // told before the families are sent.
    bool planListings = true;
    // The live plan is whole.
    std::function<void(M3uIngestResult &)> live;
    // The on-demand rows (without a sink) and the families are whole.
    std::function<void(M3uIngestResult &)> vod;
    // Both plans were told (the families may follow the live plan after it).
    std::function<void(M3uIngestResult &)> planned;
};

// ingestM3uBytesSync on entries already read (a local playlist's with `baseDir`).
M3uIngestResult ingestEntries(M3uEntries entries, const QString &sourceId, const std::optional<QString> &baseDir,
                              const GuideDisplayNames &epgNames, const PreferredStreams &preferred,
                              const IngestSteps &steps = {});

// ingestM3uBytesSync on bytes it may let go once they are read.
M3uIngestResult ingestOwnedBytes(QByteArray bytes, const QString &sourceId,
                                 const std::optional<QString> &baseDir, const GuideDisplayNames &epgNames,
                                 const PreferredStreams &preferred, const IngestSteps &steps = {});

// What the worker reads: the playlist's bytes, or a stream parser that has
// read them as they came.
using IngestInput = std::variant<QByteArray, std::shared_ptr<M3uStreamParser>>;

// Rows a sink takes at once when they were built elsewhere.
constexpr size_t kSinkBatch = 4000;

// The rows through the sink in order, counted and fingerprinted into the result.
void sendVodRows(PackedRows &rows, const VodRowSink &sink, M3uIngestResult &result) {
    VodRowsFingerprint fingerprint(qint64(rows.size()));
    for (const PackedRow &row : rows)
        fingerprint.add(row);
    result.sentVodRows = qsizetype(rows.size());
    result.sentVodFingerprint = fingerprint.result();
    for (size_t at = 0; at < rows.size(); at += kSinkBatch) {
        const auto from = rows.begin() + std::ptrdiff_t(at);
        const auto to = rows.begin() + std::ptrdiff_t(std::min(rows.size(), at + kSinkBatch));
        sink.write(PackedRows(std::make_move_iterator(from), std::make_move_iterator(to)));
    }
    PackedRows().swap(rows);
    sink.drain();
}

QString tagName(SliceTag tag) {
    switch (tag) {
    case SliceTag::channels:
        return QStringLiteral("channels");
    case SliceTag::listings:
        return QStringLiteral("listings");
    case SliceTag::variants:
        return QStringLiteral("variants");
    case SliceTag::vod:
        return QStringLiteral("vod");
    case SliceTag::vodFamilies:
        return QStringLiteral("vodFamilies");
    case SliceTag::vodCanonical:
        return QStringLiteral("vodCanonical");
    }
    return {};
}

// At most kM3uIngestSliceRows rows or pairs of one tag.
struct IngestSlice {
    SliceTag tag = SliceTag::channels;
    LiveChannelRows channels;
    PackedRows rows;
    std::vector<std::pair<QString, QStringList>> families;
    std::vector<std::pair<QString, QString>> canonical;

    qsizetype size() const {
        return static_cast<qsizetype>(channels.size() + rows.size() + families.size() + canonical.size());
    }
};

using IngestOut = std::variant<IngestMeta, IngestVodMeta, IngestSlice, IngestPlanned, IngestVodSent>;
// The worker takes no messages: the bytes travel with its start.
using IngestExchange = WorkerExchange<std::monostate, IngestOut>;

constexpr size_t kSlice = static_cast<size_t>(kM3uIngestSliceRows);

// Sends the rows in slices, moving them out; stops early when the caller has stopped.
template <typename Rows>
void sendRows(IngestExchange::Worker &worker, SliceTag tag, Rows &rows, Rows IngestSlice::*field) {
    const std::stop_token stop = worker.stopToken();
    for (size_t at = 0; at < rows.size() && !stop.stop_requested(); at += kSlice) {
        IngestSlice slice;
        slice.tag = tag;
        const auto from = rows.begin() + static_cast<std::ptrdiff_t>(at);
        const auto to = rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), at + kSlice));
        (slice.*field).assign(std::make_move_iterator(from), std::make_move_iterator(to));
        worker.send(std::move(slice));
    }
    Rows().swap(rows);
}

// Sends the map's entries as pairs in its order, kSlice per slice.
template <typename V, typename Pairs>
void sendPairs(IngestExchange::Worker &worker, SliceTag tag, const InsertionOrderedMap<V> &map,
               Pairs IngestSlice::*field) {
    const std::stop_token stop = worker.stopToken();
    IngestSlice slice;
    slice.tag = tag;
    for (const auto &entry : map.entries()) {
        if (stop.stop_requested())
            return;
        (slice.*field).emplace_back(entry.first, entry.second);
        if ((slice.*field).size() == kSlice) {
            worker.send(std::move(slice));
            slice = IngestSlice{};
            slice.tag = tag;
        }
    }
    if (!(slice.*field).empty())
        worker.send(std::move(slice));
}

// Sends the live plan (with the guide address), moving it out.
void sendLivePlan(IngestExchange::Worker &worker, M3uIngestResult &result) {
    LiveIngestPlan &live = result.livePlan;
    worker.send(IngestMeta{result.epgUrl, live.contentFingerprint, live.indexFingerprint, live.listingsPlanned,
                           live.channelRows.size(), live.listingRows.size(), live.variantRows.size()});
    sendRows(worker, SliceTag::channels, live.channelRows, &IngestSlice::channels);
    sendRows(worker, SliceTag::listings, live.listingRows, &IngestSlice::rows);
    sendRows(worker, SliceTag::variants, live.variantRows, &IngestSlice::rows);
}

// Sends the on-demand rows that do not go to a sink and the families.
void sendVodPlan(IngestExchange::Worker &worker, M3uIngestResult &result) {
    VodIngestPlan &vod = result.vodPlan;
    worker.send(IngestVodMeta{vod.rows.size(), vod.families.size(), vod.canonical.size()});
    sendRows(worker, SliceTag::vod, vod.rows, &IngestSlice::rows);
    sendPairs(worker, SliceTag::vodFamilies, vod.families, &IngestSlice::families);
    sendPairs(worker, SliceTag::vodCanonical, vod.canonical, &IngestSlice::canonical);
    vod.families = {};
    vod.canonical = {};
}

// Everything of the result but on-demand rows that go to a sink, then the
// mark that the plans are whole.
void sendPlans(IngestExchange::Worker &worker, M3uIngestResult &result, qsizetype vodToCome) {
    sendLivePlan(worker, result);
    sendVodPlan(worker, result);
    worker.send(IngestPlanned{vodToCome});
}

void runWorker(IngestExchange::Worker &worker, IngestInput input, const QString &sourceId,
               const std::optional<QString> &baseDir, const GuideDisplayNames &epgNames,
               const PreferredStreams &preferred, const M3uIngestWork &work,
               const std::optional<VodRowSink> &sink, bool planListings) {
    auto *streamed = std::get_if<std::shared_ptr<M3uStreamParser>>(&input);
    if (!work || streamed) {
        IngestSteps steps;
        steps.sink = sink ? &*sink : nullptr;
        steps.planListings = planListings;
        steps.live = [&worker](M3uIngestResult &r) { sendLivePlan(worker, r); };
        steps.vod = [&worker](M3uIngestResult &r) { sendVodPlan(worker, r); };
        steps.planned = [&worker](M3uIngestResult &r) { worker.send(IngestPlanned{r.sentVodRows}); };
        M3uIngestResult result =
            streamed ? ingestEntries((*streamed)->finish(), sourceId, baseDir, epgNames, preferred, steps)
                     : ingestOwnedBytes(std::get<QByteArray>(std::move(input)), sourceId, baseDir, epgNames,
                                        preferred, steps);
        if (sink)
            worker.send(IngestVodSent{result.sentVodRows, result.sentVodFingerprint});
        return;
    }
    QByteArray bytes = std::get<QByteArray>(std::move(input));
    M3uIngestResult result = work(bytes, sourceId, baseDir, epgNames, preferred);
    // The playlist is read: its bytes go before the rows travel.
    bytes = QByteArray();
    PackedRows toSink;
    if (sink)
        toSink.swap(result.vodPlan.rows);
    sendPlans(worker, result, qsizetype(toSink.size()));
    if (sink) {
        sendVodRows(toSink, *sink, result);
        worker.send(IngestVodSent{result.sentVodRows, result.sentVodFingerprint});
    }
}

template <typename Rows> void appendRows(Rows &to, Rows &from) {
    if (to.empty() && to.capacity() < from.size()) {
        to = std::move(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

void takeMeta(M3uIngestResult &result, IngestMeta &meta) {
    if (meta.epgUrl && !meta.epgUrl->isEmpty())
        result.epgUrl = std::move(meta.epgUrl);
    result.livePlan.contentFingerprint = std::move(meta.contentFp);
    result.livePlan.indexFingerprint = std::move(meta.indexFp);
    result.livePlan.listingsPlanned = meta.listingsPlanned;
    result.livePlan.channelRows.reserve(meta.channels);
    result.livePlan.listingRows.reserve(meta.listings);
    result.livePlan.variantRows.reserve(meta.variants);
}

void absorb(M3uIngestResult &result, IngestSlice &slice) {
    switch (slice.tag) {
    case SliceTag::channels:
        appendRows(result.livePlan.channelRows, slice.channels);
        break;
    case SliceTag::listings:
        appendRows(result.livePlan.listingRows, slice.rows);
        break;
    case SliceTag::variants:
        appendRows(result.livePlan.variantRows, slice.rows);
        break;
    case SliceTag::vod:
        appendRows(result.vodPlan.rows, slice.rows);
        break;
    case SliceTag::vodFamilies:
        for (auto &[key, ids] : slice.families)
            result.vodPlan.families.insert(key, std::move(ids));
        break;
    case SliceTag::vodCanonical:
        for (auto &[key, family] : slice.canonical)
            result.vodPlan.canonical.insert(key, std::move(family));
        break;
    }
}

QCoro::Task<M3uIngestResult> ingestChunked(IngestInput input, std::optional<QString> baseDir,
                                           GuideDisplayNames epgNames, PreferredStreams preferred, QString sourceId,
                                           M3uIngestOptions options) {
    // ingestOwnedBytes when none is given.
    M3uIngestWork work = std::move(options.work);
    std::optional<VodRowSink> sink = std::move(options.vodRows);
    // The bytes are shared with the worker, not copied.
    IngestExchange exchange([input = std::move(input), baseDir = std::move(baseDir),
                             epgNames = std::move(epgNames), preferred = std::move(preferred),
                             sourceId = std::move(sourceId), work = std::move(work), sink = std::move(sink),
                             planListings = options.planLiveListings](IngestExchange::Worker &worker) mutable {
        runWorker(worker, std::move(input), sourceId, baseDir, epgNames, preferred, work, sink, planListings);
    });
    const WorkPacer pacer = options.pacer;
    M3uIngestResult result;
    std::exception_ptr failure;
    try {
        while (true) {
            QCoro::Task<std::optional<IngestOut>> receiving = exchange.receive();
            std::optional<IngestOut> message = co_await receiving;
            if (!message)
                break;
            if (auto *meta = std::get_if<IngestMeta>(&*message)) {
                takeMeta(result, *meta);
            } else if (auto *vodMeta = std::get_if<IngestVodMeta>(&*message)) {
                // Sized once: growing the large maps slice by slice rehashes
                // them whole on this loop.
                result.vodPlan.rows.reserve(vodMeta->vod);
                result.vodPlan.families.reserve(vodMeta->families);
                result.vodPlan.canonical.reserve(vodMeta->canonical);
            } else if (auto *slice = std::get_if<IngestSlice>(&*message)) {
                if (options.onSlice)
                    options.onSlice(tagName(slice->tag), slice->size());
                absorb(result, *slice);
                // What is left of it (the moved rows' husks, the family
                // lists) is freed off this loop.
                releaseOnWorker(std::move(*slice));
            } else if (auto *planned = std::get_if<IngestPlanned>(&*message)) {
                result.sentVodRows = planned->vodToCome;
                if (options.onPlanned)
                    options.onPlanned(result);
            } else if (auto *sent = std::get_if<IngestVodSent>(&*message)) {
                result.sentVodRows = sent->rows;
                result.sentVodFingerprint = std::move(sent->fingerprint);
            }
            message.reset();
            QCoro::Task<> pausing = pacer.pause();
            co_await pausing;
        }
        exchange.throwIfFailed();
    } catch (...) {
        failure = std::current_exception();
    }
    QCoro::Task<> finishing = exchange.finish();
    co_await finishing;
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace

M3uParseResult parseM3uBytesSync(const QByteArray &bytes, const QString &sourceId,
                                 const std::optional<QString> &baseDir) {
    const bool local = baseDir && !baseDir->isEmpty();
    M3uParseResult parsed =
        M3uParser::parseBytes(bytes, sourceId, local ? PlaylistLocation::local : PlaylistLocation::remote);
    if (!local || parsed.items.empty())
        return parsed;
    auto items = std::make_shared<const std::vector<MediaItem>>(std::move(parsed.items));
    const LocalSourcePath::Items resolved = LocalSourcePath::resolveEntryUrls(items, baseDir);
    items.reset();
    M3uParseResult out;
    out.items = *resolved;
    out.epgUrl = std::move(parsed.epgUrl);
    return out;
}

M3uIngestResult ingestM3uBytesSync(const QByteArray &bytes, const QString &sourceId,
                                   const std::optional<QString> &baseDir, const GuideDisplayNames &epgNames,
                                   const PreferredStreams &preferred) {
    return ingestOwnedBytes(bytes, sourceId, baseDir, epgNames, preferred);
}

namespace {

// Entries per thread that turns them into rows, and the most such threads.
constexpr qsizetype kEntriesPerRowThread = 25'000;
constexpr qsizetype kRowThreads = 4;

// The rows of a range of entries: live channels, and the on-demand rows.
struct EntryRows {
    explicit EntryRows(const QString &sourceId) : vod(sourceId) {}
    LiveChannelRows channels;
    VodIngestPlanBuilder vod;
};

// The item of entry `i`; a local playlist's relative entries are joined to `baseDir`.
MediaItem entryItem(const M3uEntries &entries, qsizetype i, const std::optional<QString> &baseDir) {
    MediaItem item = entries.item(i);
    if (baseDir)
        item.playUrl = LocalSourcePath::resolveEntryUrl(item.playUrl, *baseDir);
    return item;
}

// Turns entries [from, to) into rows; without `vodRows` the on-demand
// entries give only what their families need.
void rowsOfRange(const M3uEntries &entries, qsizetype from, qsizetype to,
                 const std::optional<QString> &baseDir, bool vodRows, EntryRows &out) {
    size_t live = 0;
    for (qsizetype i = from; i < to; ++i)
        live += entries.kind(i) == MediaKind::live ? 1 : 0;
    out.channels.reserve(live);
    if (vodRows)
        out.vod.reserve(size_t(to - from) - live);
    for (qsizetype i = from; i < to; ++i) {
        const MediaItem item = entryItem(entries, i, baseDir);
        if (item.kind == MediaKind::live)
            out.channels.push_back(liveChannelRow(item));
        else if (vodRows)
            out.vod.add(item);
        else
            out.vod.addFamilyMember(item);
    }
}

bool isVodRowKind(MediaKind kind) {
    return kind == MediaKind::vod || kind == MediaKind::series;
}

// Entries turned into on-demand rows at once for a sink.
constexpr qsizetype kSinkBlockEntries = 8192;

// The on-demand rows of every entry through the sink, in playlist order, a
// block of entries at a time; counted and fingerprinted into the result.
void streamVodRows(const M3uEntries &entries, const std::optional<QString> &baseDir, const QString &sourceId,
                   const VodRowSink &sink, M3uIngestResult &result) {
    const qsizetype n = entries.size();
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i)
        count += isVodRowKind(entries.kind(i)) ? 1 : 0;
    VodRowsFingerprint fingerprint(count);
    const std::optional<QString> fallback(sourceId);
    for (qsizetype from = 0; from < n && count > 0; from += kSinkBlockEntries) {
        const qsizetype to = std::min(n, from + kSinkBlockEntries);
        // Packed on this thread: every batch comes from one malloc arena,
        // which the writer frees it back into for the next ones; rows made
        // on short-lived threads left their memory held in several.
        PackedRows batch;
        for (qsizetype i = from; i < to; ++i) {
            if (!isVodRowKind(entries.kind(i)))
                continue;
            PackedRow row = VodRows::pack(entryItem(entries, i, baseDir), fallback);
            fingerprint.add(row);
            batch.push_back(std::move(row));
        }
        if (!batch.empty())
            sink.write(std::move(batch));
    }
    sink.drain();
    result.sentVodRows = count;
    result.sentVodFingerprint = fingerprint.result();
}

M3uIngestResult ingestOwnedBytes(QByteArray bytes, const QString &sourceId,
                                 const std::optional<QString> &baseDir, const GuideDisplayNames &epgNames,
                                 const PreferredStreams &preferred, const IngestSteps &steps) {
    const bool local = baseDir && !baseDir->isEmpty();
    // The entries keep the only copy of the bytes the caller gave away, and
    // let it go with them.
    M3uEntries entries =
        M3uParser::parseEntries(bytes, sourceId, local ? PlaylistLocation::local : PlaylistLocation::remote);
    bytes = QByteArray();
    return ingestEntries(std::move(entries), sourceId, baseDir, epgNames, preferred, steps);
}

M3uIngestResult ingestEntries(M3uEntries entries, const QString &sourceId, const std::optional<QString> &baseDir,
                              const GuideDisplayNames &epgNames, const PreferredStreams &preferred,
                              const IngestSteps &steps) {
    const bool local = baseDir && !baseDir->isEmpty();
    const VodRowSink *sink = steps.sink;
    M3uIngestResult result;
    LiveChannelRows channelRows;
    // Compact entries; each becomes its row as it is visited, so no list of
    // items is ever held.
    // Large playlists turn into rows in up to four ranges at once, each on a
    // thread of its own, joined in playlist order. With a sink the on-demand
    // rows are made after the live plan, a block at a time.
    const std::optional<QString> base = local ? baseDir : std::optional<QString>();
    const qsizetype n = entries.size();
    const qsizetype parts = std::clamp<qsizetype>(n / kEntriesPerRowThread, 1, kRowThreads);
    const bool vodRows = sink == nullptr;
    std::vector<EntryRows> ranges;
    ranges.reserve(size_t(parts));
    for (qsizetype k = 0; k < parts; ++k)
        ranges.emplace_back(sourceId);
    std::vector<std::future<void>> building;
    for (qsizetype k = 1; k < parts; ++k)
        building.push_back(std::async(std::launch::async, [&, k] {
            rowsOfRange(entries, n * k / parts, n * (k + 1) / parts, base, vodRows, ranges[size_t(k)]);
        }));
    rowsOfRange(entries, 0, n / parts, base, vodRows, ranges[0]);
    for (std::future<void> &part : building)
        part.get();
    size_t live = 0;
    for (const EntryRows &range : ranges)
        live += range.channels.size();
    channelRows.reserve(live);
    for (EntryRows &range : ranges) {
        channelRows.insert(channelRows.end(), std::make_move_iterator(range.channels.begin()),
                           std::make_move_iterator(range.channels.end()));
        LiveChannelRows().swap(range.channels);
        if (&range != &ranges[0])
            ranges[0].vod.append(std::move(range.vod));
    }
    if (entries.epgUrl && !entries.epgUrl->isEmpty())
        result.epgUrl = std::move(entries.epgUrl);
    if (sink) {
        qsizetype vodToCome = 0;
        for (qsizetype i = 0; i < n; ++i)
            vodToCome += isVodRowKind(entries.kind(i)) ? 1 : 0;
        result.sentVodRows = vodToCome;
        // Only the on-demand entries are read again: the playlist's bytes
        // and the other entries go.
        entries.keepOnly(isVodRowKind);
    } else {
        entries = M3uEntries();
    }
    const auto tell = [&result](const std::function<void(M3uIngestResult &)> &step) {
        if (step)
            step(result);
    };
    // The families first: their members are let go before the live rows
    // are planned. The plans go before the on-demand rows stream to the
    // sink, so the caller can write the live rows meanwhile.
    result.vodPlan = ranges[0].vod.finish();
    std::vector<EntryRows>().swap(ranges);
    // What the parse and the row threads freed goes back before the plans
    // and the writers take their share.
    detail::returnFreedHeap();
    if (steps.planListings) {
        result.livePlan = buildLiveIngestPlanFromRows(std::move(channelRows), epgNames, preferred, sourceId);
        tell(steps.live);
        tell(steps.vod);
        tell(steps.planned);
    } else {
        // The channel rows alone: their writer plans the listings while it
        // writes them, and the families follow the mark.
        result.livePlan.contentFingerprint = liveRowsContentFingerprint(channelRows);
        result.livePlan.channelRows = std::move(channelRows);
        result.livePlan.listingsPlanned = false;
        tell(steps.live);
        tell(steps.planned);
        tell(steps.vod);
    }
    // The plans have moved out to the caller.
    detail::returnFreedHeap();
    if (sink) {
        streamVodRows(entries, base, sourceId, *sink, result);
        entries = M3uEntries();
        detail::returnFreedHeap();
    }
    return result;
}

} // namespace

QCoro::Task<M3uIngestResult> ingestM3uBytesInIsolate(QByteArray bytes, std::optional<QString> baseDir,
                                                     GuideDisplayNames epgNames, PreferredStreams preferred,
                                                     QString sourceId, M3uIngestOptions options) {
    auto run = [bytes = std::move(bytes), baseDir = std::move(baseDir), epgNames = std::move(epgNames),
                preferred = std::move(preferred), sourceId = std::move(sourceId),
                options = std::move(options)]() mutable {
        return ingestChunked(IngestInput(std::move(bytes)), std::move(baseDir), std::move(epgNames),
                             std::move(preferred), std::move(sourceId), std::move(options));
    };
    return UiStallWatchdog::span(QStringLiteral("m3u-ingest"), std::move(run));
}

QCoro::Task<M3uIngestResult> ingestM3uStreamInIsolate(std::shared_ptr<M3uStreamParser> parser,
                                                      std::optional<QString> baseDir, GuideDisplayNames epgNames,
                                                      PreferredStreams preferred, QString sourceId,
                                                      M3uIngestOptions options) {
    auto run = [input = IngestInput(std::move(parser)), baseDir = std::move(baseDir), epgNames = std::move(epgNames),
                preferred = std::move(preferred), sourceId = std::move(sourceId),
                options = std::move(options)]() mutable {
        return ingestChunked(std::move(input), std::move(baseDir), std::move(epgNames), std::move(preferred),
                             std::move(sourceId), std::move(options));
    };
    return UiStallWatchdog::span(QStringLiteral("m3u-ingest"), std::move(run));
}

VodRowSink vodRowSinkFor(std::shared_ptr<VodSqlWriterPort> port, int inFlight) {
    struct Waiting {
        std::mutex lock;
        std::deque<std::future<void>> batches;
    };
    auto waiting = std::make_shared<Waiting>();
    const size_t most = size_t(std::max(inFlight, 1));
    VodRowSink sink;
    sink.write = [port, waiting, most](PackedRows rows) {
        std::future<void> oldest;
        {
            const std::lock_guard<std::mutex> held(waiting->lock);
            waiting->batches.push_back(port->send(std::move(rows)));
            if (waiting->batches.size() <= most)
                return;
            oldest = std::move(waiting->batches.front());
            waiting->batches.pop_front();
        }
        oldest.get();
    };
    sink.drain = [waiting] {
        std::deque<std::future<void>> batches;
        {
            const std::lock_guard<std::mutex> held(waiting->lock);
            batches.swap(waiting->batches);
        }
        for (std::future<void> &batch : batches)
            batch.get();
    };
    return sink;
}

QCoro::Task<bool> finishStreamedVod(VodStreamingReplace &replace, QString fingerprint, qint64 count) {
    replace.noteExpectedTotal(count);
    QCoro::Task<bool> checking = replace.skipIfFingerprint(fingerprint);
    if (co_await checking)
        co_return false;
    QCoro::Task<> finishing = replace.finish(std::move(fingerprint), count);
    co_await finishing;
    co_return true;
}

std::optional<QString> M3uPlaylistIo::localBaseDir(QStringView address) {
    return LocalSourcePath::localBaseDir(address);
}

std::optional<QString> M3uPlaylistIo::tryLocalFilePath(QStringView address) {
    return LocalSourcePath::tryLocalFilePath(address);
}

bool M3uPlaylistIo::looksLikeChannelListUrl(QStringView text) {
    const std::optional<Uri> uri = Uri::parse(text.trimmed());
    if (!uri)
        return false;
    const QString scheme = uri->scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    const QString path = uri->path().toLower();
    return path.endsWith(u".m3u") && !path.endsWith(u".m3u8");
}

} // namespace kivo
