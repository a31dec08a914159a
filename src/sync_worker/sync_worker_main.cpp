/*
 * Runs one sync job in a process of its own, talking in JSON lines over the standard streams.
 * runSyncWorkerMain prepares the streams, SQLite and the journal, says hello and starts the event
 * loop, from which runJob reads the job and drives the engine. Events go out through writeEvent,
 * and the result of runJob becomes the exit code.
 */
#include "sync_worker/sync_worker_main.h"

#include "compat/detach.h"
#include "compat/work_pacer.h"
#include "core/errors.h"
#include "services/database/db_connection.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "sync_worker/sync_engine.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace kivo {

namespace {

const QString kSyncWorkerMainTag = QStringLiteral("sync");

void writeEvent(const SyncEvent &event) {
    const QByteArray line = event.toLine();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Output to a pipe is normally buffered in full, so without the flush the app would see events
    // late.
    std::fflush(stdout);
}

// Reads standard input up to the first job line.
SyncJob readJobFromStdin() {
    SyncLineSplitter splitter;
    std::string raw;
    const auto jobIn = [&splitter](const QStringList &lines) -> std::optional<SyncJob> {
        // Tested before the lines are parsed, because text decoded from malformed bytes is still
        // returned by the splitter.
        if (splitter.hasError())
            throw DecodeError(QStringLiteral("sync worker: standard input is not valid UTF-8"));
        for (const QString &line : lines) {
            if (std::optional<SyncJob> job = readSyncJobLine(line))
                return job;
        }
        return std::nullopt;
    };
    while (std::getline(std::cin, raw)) {
        // getline strips the newline, and the splitter needs it to see that the line has ended.
        raw.push_back('\n');
        if (std::optional<SyncJob> job = jobIn(splitter.feed(QByteArray::fromStdString(raw))))
            return std::move(*job);
    }
    if (std::optional<SyncJob> job = jobIn(splitter.finish()))
        return std::move(*job);
    throw UserFacingError(QStringLiteral("sync worker: no job on stdin"));
}

// Reading the job blocks the event loop until a job line or the end of input arrives. Any
// std::exception, from reading or from the engine, ends as one error event and code 1.
QCoro::Task<int> runJob(XtreamCatalogDumpFactory xtream) {
    try {
        SyncJob job = readJobFromStdin();
        // Before anything else is journalled.
        LogRedactor::instance().registerSecrets(job.secrets());
        KivoLog::i(kSyncWorkerMainTag,
                   QStringLiteral("worker job op=%1 source=%2 reason=%3")
                       .arg(kSyncOpNames.name(job.op), job.source.id, kSyncReasonNames.name(job.reason)));
        SyncEngineOptions options;
        options.xtream = std::move(xtream);
        options.pacer = WorkPacer::headless();
        SyncEngine engine(std::move(options));
        // Named before it is awaited: GCC 12 destroys temporaries of a
        // co_await expression twice.
        QCoro::Task<SyncJobResult> running =
            engine.run(std::move(job), [](const SyncEvent &event) { writeEvent(event); });
        // The returned result is not used: the app learns the outcome from the events passed to
        // the callback.
        co_await running;
        KivoLog::i(kSyncWorkerMainTag, QStringLiteral("worker done"));
        std::fflush(stdout);
        std::fflush(stderr);
        co_return 0;
    } catch (const std::exception &error) {
        const QString text = errorText(error);
        KivoLog::e(kSyncWorkerMainTag, QStringLiteral("worker failed: ") + text);
        // Error text can quote an address or a login, so it is scrubbed before it leaves on
        // standard output.
        writeEvent(SyncEvent::failure(LogRedactor::instance().scrub(text)));
        std::fflush(stderr);
        co_return 1;
    }
}

} // namespace

std::optional<SyncJob> readSyncJobLine(const QString &line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    Json json;
    try {
        json = Json::parse(trimmed.toStdString());
    } catch (const Json::parse_error &error) {
        throw DecodeError(
            QStringLiteral("sync worker: job line is not JSON (%1)").arg(QString::fromUtf8(error.what())));
    }
    // Valid JSON such as 42 or [1] is skipped, while a broken line such as {"t": throws above.
    if (!json.is_object())
        return std::nullopt;
    const auto t = json.find("t");
    // The kind is tested first because get_ref throws on a value that is not a string.
    if (t == json.end() || !t->is_string() || t->get_ref<const std::string &>() != "job")
        return std::nullopt;
    return SyncJob::fromJson(json);
}

int runSyncWorkerMain(const QStringList &args, XtreamCatalogDumpFactory xtream) {
#ifdef Q_OS_WIN
    // In text mode Windows would write each LF as CR LF and take byte 0x1A on input as the end of
    // the stream.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Standard output carries protocol lines only.
    KivoLog::setUseStderr(true);
    // SQLite accepts most process-wide settings only before sqlite3_initialize, so keep this
    // order.
    DbConnection::configureProcess();
    sqlite3_initialize();
    KivoLog::instance().start();
    KivoLog::i(kSyncWorkerMainTag, QStringLiteral("worker start args=") + args.join(QLatin1Char(' ')));
    writeEvent(SyncEvent::hello());

    // Stays 1 if the event loop ends before the job has stored its own code.
    int code = 1;
    // Deferred until exec() runs, since QCoreApplication::exit has no effect before that.
    QTimer::singleShot(0, [&code, xtream = std::move(xtream)]() mutable {
        // The factory and the pointer are passed as parameters, which the coroutine frame keeps.
        // Captures would be lost with the temporary lambda at the first suspension.
        detach(
            [](XtreamCatalogDumpFactory factory, int *out) -> QCoro::Task<> {
                QCoro::Task<int> running = runJob(std::move(factory));
                *out = co_await running;
                QCoreApplication::exit(*out);
            }(std::move(xtream), &code),
            kSyncWorkerMainTag);
    });
    QCoreApplication::exec();
    return code;
}

} // namespace kivo
