/*
 * Fetches a panel's catalogue dumps, feeds each body to a JSON worker over an exchange, and passes
 * the resulting rows to the caller's writers. A job runs from start (body fingerprint) through
 * advanceToIdsMeta (ids fingerprint and count) to drain or cancel, and both of those end in close.
 * Between the stages the two ingest functions ask the caller's checks whether the catalogue is
 * already known, and cancel instead of draining if it is. Live channels use one job; films and
 * series use two, whose fingerprints are joined and judged together.
 */
#include "services/iptv/xtream/xtream_catalog_ingest.h"

#include "compat/ui_yield.h"
#include "core/errors.h"
#include "core/uri.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/network/http_client.h"

#include <QElapsedTimer>
#include <QTimer>
#include <exception>

namespace kivo {

// Tasks are named before they are awaited: GCC 12 destroys temporaries of a
// co_await expression twice.

XtreamCategoryIndex XtreamCategoryIndex::of(const std::vector<IptvCategory> &categories) {
    // Names are kept for each category, ids in the adult set only for flagged ones, so an id
    // missing from that set counts as not adult.
    XtreamCategoryIndex index;
    for (const IptvCategory &category : categories) {
        index.names.insert(category.id, category.name);
        if (category.isAdult)
            index.adult.insert(category.id);
    }
    return index;
}

namespace {

const QString kJobMetaWait = QStringLiteral("job-meta-wait");

QString kindName(IptvCategoryKind kind) { return QString(kIptvCategoryKindNames.name(kind)); }

// Trims the address and drops every trailing slash, so that a path starting with a slash can be
// appended without doubling it. An unset address gives an empty text, which dumpAddress refuses.
QString serverBase(const IptvSource &source) {
    QString base = source.serverUrl.value_or(QString()).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

UserFacingError dumpFailed(int status) {
    return UserFacingError(QStringLiteral("Xtream dump failed (%1)").arg(status));
}

// Marks a wait on the trace every 250 ms: at the first beat and every eighth.
class WaitBeat {
public:
    // The clock starts even without a trace, so waitedMs() works either way; only the timer is
    // left off. The marks then fall at about 250 ms, 2 s and 4 s, and only while the awaiting
    // coroutine lets the event loop run.
    WaitBeat(std::shared_ptr<HwndSyncTrace> trace, std::function<QString(qint64 waitedMs, int beat)> detail) {
        m_clock.start();
        if (!trace)
            return;
        m_timer.setInterval(250);
        // Capturing this is sound because the timer is a member: it goes with the object, and its
        // connection with it.
        QObject::connect(&m_timer, &QTimer::timeout, [this, trace, detail = std::move(detail)] {
            ++m_beats;
            if (m_beats == 1 || m_beats % 8 == 0)
                trace->mark(kJobMetaWait, detail(m_clock.elapsed(), m_beats));
        });
        m_timer.start();
    }
    qint64 waitedMs() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    int m_beats = 0;
};

// The rows are taken by value so that they live in this coroutine's frame until the sink has
// finished with them. The sinks are only pointed to and must outlast the task.
QCoro::Task<> writeVodChunk(const XtreamVodDumpSinks *sinks, PackedRows rows) {
    QCoro::Task<> writing = sinks->rowChunk(rows);
    co_await writing;
}

// Runs `step`; on its failure cancels the job (dropping a second failure)
// and passes the first on.
template <typename Step> QCoro::Task<> orCancel(XtreamPackedJob &job, Step step) {
    // The step is held by value: a lambda that is itself a coroutine reads its captures from the
    // lambda object, which must therefore live until the step has finished. The job is only
    // referenced and must outlast the task.
    std::exception_ptr failure;
    try {
        QCoro::Task<> running = step();
        co_await running;
    } catch (...) {
        // The failure is carried out of the handler because co_await is not allowed inside a catch
        // block.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    try {
        QCoro::Task<> cancelling = job.cancel();
        co_await cancelling;
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

// Gives back a job that already knows its ids fingerprint, count and list flag. The source and
// index are taken by reference, so the caller must keep both until the task is done. If the second
// stage fails, the job is cancelled before the error goes on.
QCoro::Task<std::unique_ptr<XtreamPackedJob>> startAdvanced(HttpClient &http, const IptvSource &source,
                                                            const XtreamCategoryIndex &index, IptvCategoryKind kind,
                                                            XtreamPackedJob::Options options,
                                                            std::shared_ptr<HwndSyncTrace> trace) {
    QCoro::Task<std::unique_ptr<XtreamPackedJob>> starting =
        XtreamPackedJob::start(http, source, index.adult, index.names, kind, std::move(options));
    std::unique_ptr<XtreamPackedJob> job = co_await starting;
    // The lambda uses a plain pointer, since the unique_ptr stays here as the owner until the job
    // is returned.
    XtreamPackedJob *j = job.get();
    QCoro::Task<> advancing = orCancel(*j, [j, trace] { return j->advanceToIdsMeta(trace); });
    co_await advancing;
    co_return job;
}

} // namespace

namespace xtream {

QString dumpAction(IptvCategoryKind kind) {
    switch (kind) {
    case IptvCategoryKind::live:
        return QStringLiteral("get_live_streams");
    case IptvCategoryKind::series:
        return QStringLiteral("get_series");
    case IptvCategoryKind::vod:
        // Films share the return after the switch, which also gives a value outside the
        // enumeration a valid action.
        break;
    }
    return QStringLiteral("get_vod_streams");
}

// Builds the request for one dump from the source's server, login and kind. A missing server,
// username or password, an address that does not parse and one without a host all end in the same
// error for the user.
QUrl dumpAddress(const IptvSource &source, IptvCategoryKind kind) {
    const QString base = serverBase(source);
    const QString user = source.username.value_or(QString());
    const QString password = source.password.value_or(QString());
    std::optional<Uri> uri = Uri::parse(base + QStringLiteral("/player_api.php"));
    if (base.isEmpty() || user.isEmpty() || password.isEmpty() || !uri || uri->host().isEmpty())
        throw UserFacingError(QStringLiteral("Xtream source has no server address, username or password"));
    uri->setQueryItems({{QStringLiteral("username"), user},
                        {QStringLiteral("password"), password},
                        {QStringLiteral("action"), dumpAction(kind)}});
    uri->setFragment(std::nullopt);
    return QUrl(uri->toString(), QUrl::StrictMode);
}

} // namespace xtream

XtreamPackedJob::XtreamPackedJob(IptvCategoryKind kind) : m_kind(kind) {}

// A destructor cannot await the worker's end, so a job dropped without close() only ends the
// exchange's input. After close() there is nothing left to tell it.
XtreamPackedJob::~XtreamPackedJob() {
    if (!closed && m_exchange)
        m_exchange->endInput();
}

// Returns once the whole body has been forwarded and the worker has answered with its fingerprint.
// Source, categories and options are taken by value because the coroutine goes on after the
// caller's statement; the HTTP client is a reference and must outlast the task. A failure in the
// request or the answer closes the job first and is then raised.
QCoro::Task<std::unique_ptr<XtreamPackedJob>> XtreamPackedJob::start(HttpClient &http, IptvSource source,
                                                                     XtreamAdultCategories adult,
                                                                     XtreamCategoryNames names, IptvCategoryKind kind,
                                                                     Options options) {
    // Done before the exchange is made, so a source without usable login data throws while there
    // is no worker to end.
    const QUrl address = xtream::dumpAddress(source, kind);
    std::unique_ptr<XtreamPackedJob> job(new XtreamPackedJob(kind));
    job->m_pacer = options.pacer;
    job->m_exchange = std::make_unique<XtreamJsonExchange>(xtream::runJsonWorker);

    XtreamJobParams params;
    params.kind = kind;
    params.sourceId = source.id;
    params.serverUrl = serverBase(source);
    params.names = std::move(names);
    params.adult = std::move(adult);
    params.sqlOnly = options.sqlOnly;
    if (options.livePlan) {
        params.livePlan = true;
        params.epgNames = std::move(options.epgDisplayNames);
        params.preferred = std::move(options.preferredLiveQualities);
    }
    // The parameters go first, ahead of any body bytes.
    job->m_exchange->send(XtreamToWorker::withParams(std::move(params)));

    const std::shared_ptr<HwndSyncTrace> trace = HwndSyncTrace::of(source.id);
    const QString kindText = kindName(kind);
    std::exception_ptr failure;
    try {
        // The beat lives inside the try block, so its marks end with the wait, whether that
        // succeeds or throws.
        WaitBeat beat(trace, [kindText](qint64 waited, int beats) {
            return QStringLiteral("kind=%1 phase=body waited=%2ms hb=%3").arg(kindText).arg(waited).arg(beats);
        });
        QCoro::Task<HttpResponse> sending = http.send(HttpRequest::get(address));
        HttpResponse response = co_await sending;
        // An error status is raised before its body can reach the worker, which would otherwise
        // read an error page as a catalogue.
        if (response.status >= 400) {
            response.body->cancel();
            throw dumpFailed(response.status);
        }
        QCoro::Task<> forwarding = xtream::forwardBytesToJsonWorker(*job->m_exchange, *response.body);
        co_await forwarding;
        QCoro::Task<std::optional<XtreamFromWorker>> receiving = job->receive();
        std::optional<XtreamFromWorker> message = co_await receiving;
        if (!message)
            throw UserFacingError(QStringLiteral("xtream json isolate exited before body fingerprint"));
        if (message->kind != XtreamFromWorker::Kind::meta)
            throw UserFacingError(QStringLiteral("xtream json isolate missing body fingerprint meta"));
        // Takes the first that is not empty: the body fingerprint, the general one, then the text
        // 0. The result is therefore never empty, and the joined film and series fingerprint has
        // something on both sides of its bar.
        const QString fp = !message->bodyFingerprint.isEmpty() ? message->bodyFingerprint
                           : !message->fingerprint.isEmpty()   ? message->fingerprint
                                                               : QStringLiteral("0");
        // Both fields start out with the body's value; advanceToIdsMeta later replaces this one
        // with the fingerprint of the ids.
        job->fingerprint = fp;
        job->bodyFingerprint = fp;
        if (trace)
            trace->mark(QStringLiteral("job-body-meta"),
                        QStringLiteral("kind=%1 waited=%2ms").arg(kindText).arg(beat.waitedMs()));
    } catch (...) {
        failure = std::current_exception();
    }
    // Closing has to be awaited, which a catch block does not allow, so it happens here before the
    // error is passed on.
    if (failure) {
        QCoro::Task<> closing = job->close();
        co_await closing;
        std::rethrow_exception(failure);
    }
    co_return job;
}

// An empty result is read by the callers as the end of the worker's output: an error while a meta
// message is due, the normal end in drain and cancel.
QCoro::Task<std::optional<XtreamFromWorker>> XtreamPackedJob::receive() {
    QCoro::Task<std::optional<XtreamFromWorker>> receiving = m_exchange->receive();
    co_return co_await receiving;
}

// Sends the go-ahead for the ids at most once. The on-demand ingest calls it early so that both
// workers run side by side; the call inside advanceToIdsMeta then does nothing. For the same
// reason only the first call's sink counts.
void XtreamPackedJob::requestIdsMeta(std::shared_ptr<VodSqlWriterPort> sqlSink) {
    if (closed || advanced || m_idsRequested)
        return;
    m_idsRequested = true;
    m_exchange->send(XtreamToWorker::decide(true, std::move(sqlSink)));
}

// Expects the very next message to be the ids meta and throws on anything else, leaving the job
// for the caller to cancel. Calling it again after success does nothing.
QCoro::Task<> XtreamPackedJob::advanceToIdsMeta(std::shared_ptr<HwndSyncTrace> trace) {
    if (closed || advanced)
        co_return;
    requestIdsMeta();
    // A copy, because the fingerprint member is overwritten further down while the beat still
    // exists.
    const QString body = fingerprint;
    WaitBeat beat(trace, [body](qint64 waited, int beats) {
        return QStringLiteral("phase=ids waited=%1ms hb=%2 body=%3").arg(waited).arg(beats).arg(body);
    });
    QCoro::Task<std::optional<XtreamFromWorker>> receiving = receive();
    std::optional<XtreamFromWorker> message = co_await receiving;
    if (!message)
        throw UserFacingError(QStringLiteral("xtream json isolate exited before ids fingerprint"));
    if (message->kind != XtreamFromWorker::Kind::meta)
        throw UserFacingError(QStringLiteral("xtream json isolate missing ids fingerprint meta"));
    fingerprint = message->fingerprint.isEmpty() ? QStringLiteral("0") : message->fingerprint;
    // A negative count is taken as 0, so a later test for an empty dump needs to look at one value
    // only.
    n = std::max<qint64>(0, message->n);
    list = message->list;
    // A message without a body fingerprint leaves the one from start in place.
    if (!message->bodyFingerprint.isEmpty())
        bodyFingerprint = message->bodyFingerprint;
    // Set last, so a missing or wrong message leaves the job marked as not advanced.
    advanced = true;
    if (trace)
        trace->mark(QStringLiteral("job-meta"), QStringLiteral("n=%1 waited=%2ms").arg(n).arg(beat.waitedMs()));
}

// Sends the rows one of two ways and closes the job at the end. With a SQL sink the sink travels
// to the worker and the messages are only counted off until the output ends, so the row writers
// are not called. Without one, each message goes to the writer for its kind and is answered with a
// go-ahead. A job that has not reached its ids yet is advanced first; a closed one is left alone.
QCoro::Task<> XtreamPackedJob::drain(std::shared_ptr<HwndSyncTrace> trace, RowsWriter rows, RowsWriter onListing,
                                     RowsWriter onVariant, std::shared_ptr<VodSqlWriterPort> sqlSink) {
    if (closed)
        co_return;
    if (!advanced) {
        QCoro::Task<> advancing = advanceToIdsMeta(trace);
        co_await advancing;
    }
    if (sqlSink) {
        m_exchange->send(XtreamToWorker::decide(true, std::move(sqlSink)));
        for (;;) {
            // The contents are dropped here; the loop only waits for the end of the worker's
            // output.
            QCoro::Task<std::optional<XtreamFromWorker>> receiving = receive();
            std::optional<XtreamFromWorker> message = co_await receiving;
            if (!message)
                break;
        }
        if (trace)
            trace->mark(QStringLiteral("sql-sink-drain-done"), QStringLiteral("n=%1").arg(n));
        QCoro::Task<> closing = close();
        co_await closing;
        co_return;
    }

    // The first go-ahead. Each later one is sent only after the rows of the message before it are
    // written, so a slow writer is not handed a second batch meanwhile.
    m_exchange->send(XtreamToWorker::decide(true));
    QElapsedTimer decode;
    decode.start();
    for (;;) {
        QCoro::Task<std::optional<XtreamFromWorker>> receiving = receive();
        std::optional<XtreamFromWorker> message = co_await receiving;
        if (!message)
            break;
        // Stays null for messages that carry no rows for a writer; they are still paced and
        // answered below.
        const RowsWriter *writer = nullptr;
        switch (message->kind) {
        case XtreamFromWorker::Kind::index:
            indexFingerprint = message->text;
            break;
        case XtreamFromWorker::Kind::sql: {
            // Read before the write starts, so the two times stay separate: the first runs from
            // the last go-ahead to the arrival of this message.
            const qint64 decodeMs = decode.elapsed();
            // Counted before the rows are moved into the writer, since the trace needs the number
            // afterwards.
            const qint64 count = static_cast<qint64>(message->rows.size());
            QElapsedTimer write;
            write.start();
            if (count > 0 && rows) {
                QCoro::Task<> writing = rows(std::move(message->rows));
                co_await writing;
            }
            const qint64 writeMs = write.elapsed();
            QElapsedTimer pump;
            pump.start();
            QCoro::Task<> painting = m_pacer.frame(QStringLiteral("xtream-sql-chunk"));
            co_await painting;
            if (trace)
                trace->noteSqlChunk(decodeMs, pump.elapsed(), count, writeMs);
            // This case sends its own go-ahead and then continues; falling through to the shared
            // end of the loop would send a second one for the same message.
            m_exchange->send(XtreamToWorker::decide(true));
            decode.restart();
            continue;
        }
        case XtreamFromWorker::Kind::listing:
            writer = &onListing;
            break;
        case XtreamFromWorker::Kind::variants:
            writer = &onVariant;
            break;
        case XtreamFromWorker::Kind::entries:
        case XtreamFromWorker::Kind::meta:
            break;
        }
        // A writer passed as {} tests false, so its rows are dropped, but the message is still
        // answered and the loop goes on.
        if (writer && *writer && !message->rows.empty()) {
            QCoro::Task<> writing = (*writer)(std::move(message->rows));
            co_await writing;
        }
        QCoro::Task<> painting = m_pacer.frame(QStringLiteral("xtream-drain"));
        co_await painting;
        m_exchange->send(XtreamToWorker::decide(true));
        decode.restart();
    }
    QCoro::Task<> closing = close();
    co_await closing;
}

// Tells the worker to stop, then reads and drops whatever it still sends until its output ends,
// and only then closes. On a closed job it returns at once, so it can follow a finished drain.
QCoro::Task<> XtreamPackedJob::cancel() {
    if (closed)
        co_return;
    m_exchange->send(XtreamToWorker::decide(false));
    try {
        for (;;) {
            QCoro::Task<std::optional<XtreamFromWorker>> receiving = receive();
            std::optional<XtreamFromWorker> message = co_await receiving;
            if (!message)
                break;
        }
    } catch (...) {
        // The job is being dropped; a late failure of its worker changes nothing.
    }
    QCoro::Task<> closing = close();
    co_await closing;
}

QCoro::Task<> XtreamPackedJob::close() {
    if (closed)
        co_return;
    // Set before the wait, so that a second close() or the destructor does not end the exchange
    // again while finish() is still running.
    closed = true;
    QCoro::Task<> finishing = m_exchange->finish();
    co_await finishing;
}

namespace xtream {

// Gives a reason only when rows are stored and the new dump brings none. A series dump that is a
// list of 0 entries, with 120 stored, gives "Xtream series list is empty; the 120 stored series
// are kept"; with 0 stored, or with any entries in the list, there is no reason.
std::optional<QString> refusedDumpList(IptvCategoryKind kind, bool list, qint64 n, qint64 stored) {
    if (stored <= 0 || (list && n > 0))
        return std::nullopt;
    const bool series = kind == IptvCategoryKind::series;
    const QString what = series ? QStringLiteral("series") : QStringLiteral("film");
    const QString held = series ? QStringLiteral("series") : QStringLiteral("films");
    return QStringLiteral("Xtream %1 list %2; the %3 stored %4 are kept")
        .arg(what, list ? QStringLiteral("is empty") : QStringLiteral("is not a list"),
             QString::number(stored), held);
}

// Runs one live job from categories to stored rows. The result is marked as skipped only when the
// caller's check recognises the fingerprint; an empty dump returns a count of 0 without that mark.
QCoro::Task<XtreamPackedIngest> streamLiveCatalog(HttpClient &http, XtreamLiveDumpRequest request,
                                                  XtreamLiveDumpSinks sinks, CategoriesFetch fetchCategories) {
    // Refers to the request held in this coroutine's frame, so it stays valid across the waits.
    const IptvSource &source = request.source;
    std::shared_ptr<HwndSyncTrace> trace = HwndSyncTrace::of(source.id);
    if (!trace)
        trace = HwndSyncTrace::begin(QStringLiteral("live-stream"), source.id);
    trace->mark(QStringLiteral("live-cats-start"));
    std::vector<IptvCategory> categories;
    // Categories the caller already has are used as they are, even an empty list, which saves the
    // fetch.
    if (request.categories) {
        categories = std::move(*request.categories);
    } else {
        QCoro::Task<std::vector<IptvCategory>> fetching = fetchCategories(IptvCategoryKind::live);
        categories = co_await fetching;
    }
    const XtreamCategoryIndex index = XtreamCategoryIndex::of(categories);
    trace->mark(QStringLiteral("live-job-spawn"), QStringLiteral("cats=%1").arg(categories.size()));

    XtreamPackedJob::Options options;
    options.livePlan = true;
    options.epgDisplayNames = std::move(request.epgDisplayNames);
    options.preferredLiveQualities = std::move(request.preferredLiveQualities);
    options.pacer = request.pacer;
    QCoro::Task<std::unique_ptr<XtreamPackedJob>> starting =
        startAdvanced(http, source, index, IptvCategoryKind::live, std::move(options), trace);
    std::unique_ptr<XtreamPackedJob> job = co_await starting;
    trace->mark(QStringLiteral("live-job-meta"), QStringLiteral("n=%1").arg(job->n));

    XtreamPackedIngest result{job->fingerprint, job->n, QString(), false};
    // An empty dump ends here, before the fingerprint check and the writers, so none of the sinks
    // is called for it.
    if (job->n == 0) {
        QCoro::Task<> cancelling = job->cancel();
        co_await cancelling;
        co_return result;
    }
    XtreamPackedJob *j = job.get();
    bool unchanged = false;
    // The captures by reference are valid because the task is awaited right below, while these
    // locals still exist. If the check throws, the job is cancelled before the error goes on.
    QCoro::Task<> checking = orCancel(*j, [&]() -> QCoro::Task<> {
        QCoro::Task<bool> check = sinks.fingerprintCheck(j->fingerprint, j->n);
        unchanged = co_await check;
    });
    co_await checking;
    if (unchanged) {
        QCoro::Task<> cancelling = job->cancel();
        co_await cancelling;
        trace->mark(QStringLiteral("live-skip-fingerprint"), QStringLiteral("n=%1").arg(result.count));
        result.skipped = true;
        co_return result;
    }
    trace->mark(QStringLiteral("live-drain-start"), QStringLiteral("n=%1").arg(result.count));
    QCoro::Task<> draining = orCancel(*j, [&] {
        return j->drain(trace, sinks.channelChunk, sinks.listingChunk, sinks.variantChunk);
    });
    co_await draining;
    trace->mark(QStringLiteral("live-drain-done"), QStringLiteral("n=%1").arg(result.count));
    // Read only now, because the index message that carries it arrives during the drain.
    result.indexFingerprint = job->indexFingerprint;
    co_return result;
}

// Prepares what the ingest needs, in order: the login first, as it may give another server address
// for the dumps, then the film and the series categories one after the other.
QCoro::Task<XtreamPackedIngest> streamOnDemandCatalog(HttpClient &http, IptvSource source,
                                                      std::shared_ptr<HwndSyncTrace> trace, XtreamVodDumpSinks sinks,
                                                      PanelLogin login, CategoriesFetch fetchCategories) {
    if (!trace)
        trace = HwndSyncTrace::begin(QStringLiteral("vod-stream"), source.id);
    trace->mark(QStringLiteral("vod-auth-start"));
    QCoro::Task<QString> loggingIn = login();
    const QString resolved = (co_await loggingIn).trimmed();
    trace->mark(QStringLiteral("vod-auth-done"));
    // A login that returns only blanks counts as no address, and the source's own one is used,
    // trimmed.
    source.serverUrl = resolved.isEmpty() ? source.serverUrl.value_or(QString()).trimmed() : resolved;

    trace->mark(QStringLiteral("vod-cats-start"));
    QCoro::Task<std::vector<IptvCategory>> fetchingFilms = fetchCategories(IptvCategoryKind::vod);
    const std::vector<IptvCategory> films = co_await fetchingFilms;
    QCoro::Task<std::vector<IptvCategory>> fetchingSeries = fetchCategories(IptvCategoryKind::series);
    const std::vector<IptvCategory> series = co_await fetchingSeries;
    trace->mark(QStringLiteral("vod-cats-done"),
                QStringLiteral("vodCats=%1 seriesCats=%2").arg(films.size()).arg(series.size()));
    QCoro::Task<XtreamPackedIngest> ingesting =
        ingestOnDemandCatalog(http, std::move(source), trace, std::move(sinks), XtreamCategoryIndex::of(films),
                              XtreamCategoryIndex::of(series));
    co_return co_await ingesting;
}

// Judges films and series as one catalogue, in up to two checks. A known body fingerprint skips
// all packing; otherwise the ids are fingerprinted, and only an unknown result is drained.
// Whichever way it goes, both jobs are ended before the result or the first error leaves.
QCoro::Task<XtreamPackedIngest> ingestOnDemandCatalog(HttpClient &http, IptvSource source,
                                                      std::shared_ptr<HwndSyncTrace> trace,
                                                      XtreamVodDumpSinks sinks, XtreamCategoryIndex films,
                                                      XtreamCategoryIndex series) {
    if (!trace)
        trace = HwndSyncTrace::begin(QStringLiteral("vod-stream"), source.id);
    // Each dump is downloaded once: its worker keeps the body through both
    // checks and packs the rows from it.
    XtreamPackedJob::Options sqlOnly;
    sqlOnly.sqlOnly = true;
    // Declared outside the try block so that the clean-up after it can reach both, including after
    // a failure.
    std::unique_ptr<XtreamPackedJob> filmsJob;
    std::unique_ptr<XtreamPackedJob> seriesJob;
    XtreamPackedIngest result;
    std::exception_ptr failure;
    try {
        trace->mark(QStringLiteral("vod-jobs-spawn"));
        QCoro::Task<std::unique_ptr<XtreamPackedJob>> startingFilms =
            XtreamPackedJob::start(http, source, films.adult, films.names, IptvCategoryKind::vod, sqlOnly);
        // start returns only after the whole body is forwarded, so the two dumps are downloaded
        // one after the other.
        filmsJob = co_await startingFilms;
        QCoro::Task<std::unique_ptr<XtreamPackedJob>> startingSeries = XtreamPackedJob::start(
            http, source, series.adult, series.names, IptvCategoryKind::series, sqlOnly);
        seriesJob = co_await startingSeries;
        // Films first, then series: a1 and b2 give a1|b2. The order is part of the value the
        // caller compares, so swapping it would make an unchanged catalogue look new.
        const QString bodyFingerprint =
            filmsJob->bodyFingerprint + QLatin1Char('|') + seriesJob->bodyFingerprint;
        trace->mark(QStringLiteral("vod-body-meta"), QStringLiteral("fp=") + bodyFingerprint);

        QCoro::Task<bool> checkingBody = sinks.bodyFingerprintCheck(bodyFingerprint);
        if (co_await checkingBody) {
            trace->mark(QStringLiteral("vod-skip-body"), QStringLiteral("fp=") + bodyFingerprint);
            // The ids were not read on this path, so the count is 0 and says nothing about the
            // size of the catalogue.
            result = XtreamPackedIngest{bodyFingerprint, 0, QString(), true};
        } else {
            // The films go to the SQL writer while their ids are packed; the
            // series follow them once both fingerprints are checked, so the
            // rows keep their order. An unchanged catalogue drops the staged
            // films with the replace.
            std::shared_ptr<VodSqlWriterPort> sink;
            // Without an opener the sink stays null, and the rows come back through writeRows
            // instead.
            if (sinks.openSink) {
                QCoro::Task<std::shared_ptr<VodSqlWriterPort>> opening = sinks.openSink();
                sink = co_await opening;
            }
            // Both workers fingerprint their ids at the same time.
            filmsJob->requestIdsMeta(sink);
            // No sink is handed over yet; the series job receives it in its drain.
            seriesJob->requestIdsMeta();
            // Waiting for the films first costs little, as the series worker has already been
            // asked and goes on meanwhile.
            QCoro::Task<> advancingFilms = filmsJob->advanceToIdsMeta(trace);
            co_await advancingFilms;
            QCoro::Task<> advancingSeries = seriesJob->advanceToIdsMeta(trace);
            co_await advancingSeries;
            const QString idsFingerprint = filmsJob->fingerprint + QLatin1Char('|') + seriesJob->fingerprint;
            const qint64 total = filmsJob->n + seriesJob->n;
            trace->mark(
                QStringLiteral("vod-jobs-meta"),
                QStringLiteral("n=%1 vodN=%2 seriesN=%3").arg(total).arg(filmsJob->n).arg(seriesJob->n));
            // A list the panel did not serve keeps the rows of its kind; with
            // neither served the dump is empty and replaces nothing anyway.
            if (sinks.storedCount && total > 0) {
                for (XtreamPackedJob *job : {filmsJob.get(), seriesJob.get()}) {
                    // Only a kind that brought nothing is looked up in the store. With 500 films,
                    // 0 series and 120 stored series, the films pass and the series stop the
                    // ingest.
                    if (job->list && job->n > 0)
                        continue;
                    QCoro::Task<std::int64_t> counting = sinks.storedCount(job->kind());
                    const qint64 stored = co_await counting;
                    if (std::optional<QString> reason =
                            refusedDumpList(job->kind(), job->list, job->n, stored)) {
                        trace->mark(QStringLiteral("vod-list-refused"), *reason);
                        // Thrown before the ids check and the drain, so the whole ingest ends
                        // here, including the kind that was served properly.
                        throw UserFacingError(*reason);
                    }
                }
            }
            QCoro::Task<bool> checkingIds = sinks.idsFingerprintCheck(idsFingerprint, total);
            const bool unchanged = co_await checkingIds;
            result = XtreamPackedIngest{idsFingerprint, total, QString(), unchanged};
            if (unchanged) {
                trace->mark(QStringLiteral("vod-skip-fingerprint"), QStringLiteral("n=%1").arg(total));
            } else {
                // A pointer is enough, since the sinks live in this frame and both drains are
                // awaited inside it.
                const XtreamVodDumpSinks *vodSinks = &sinks;
                const XtreamPackedJob::RowsWriter writeRows = [vodSinks](PackedRows rows) {
                    return writeVodChunk(vodSinks, std::move(rows));
                };
                trace->mark(QStringLiteral("vod-drain-start"),
                            QStringLiteral("n=%1 sink=%2").arg(total).arg(sink ? "true" : "false"));
                // The films are drained to their end before the series start, and both receive the
                // same sink. Each drain closes its job.
                for (XtreamPackedJob *job : {filmsJob.get(), seriesJob.get()}) {
                    QCoro::Task<> draining = job->drain(trace, writeRows, {}, {}, sink);
                    co_await draining;
                }
                trace->mark(QStringLiteral("vod-drain-done"), QStringLiteral("n=%1").arg(total));
            }
            // Stored only after the drains are complete or the ids proved unchanged. Storing it
            // earlier would let a broken ingest be skipped at the next run as already known. In
            // the unchanged case it lets the same body be recognised next time without packing its
            // ids.
            QCoro::Task<> storing = sinks.storeBodyFingerprint(bodyFingerprint);
            co_await storing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Ends what is still open: a skipped or failed job, or one a failure cut short.
    for (XtreamPackedJob *job : {filmsJob.get(), seriesJob.get()}) {
        // Null when starting that job, or the one before it, failed.
        if (!job)
            continue;
        // Each job has its own try block, so trouble in ending the films still leaves the series
        // to be ended, and neither hides the failure kept above. Drained jobs are closed already
        // and return at once.
        try {
            QCoro::Task<> cancelling = job->cancel();
            co_await cancelling;
        } catch (...) {
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace xtream

} // namespace kivo
