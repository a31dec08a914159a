/*
 * Carries one source's replace from its first row to a commit, a drop or a skip. Rows take one of
 * two paths, staged chunk by chunk on the database's connection or handed to a writer thread, and
 * both use one generation number made when first needed. A commit ends the writer first, then
 * chooses between rows already swapped in, staged rows and an emptied source. An orderly end goes
 * through close, which gives the source's write chain back. When a commit fails, the replace stays
 * open so that abort can still drop the staged rows.
 */
#include "services/database/vod_streaming_replace.h"

#include "compat/detach.h"
#include "compat/signal_latch.h"
#include "compat/ui_yield.h"
#include "services/database/vod_catalog_schema.h"
#include "services/database/vod_catalog_sql.h"
#include "services/diagnostics/kivo_log.h"

namespace kivo {

namespace {

const QString kVodStreamingReplaceTag = QStringLiteral("vod");

// Keeps the callback alive for as long as its task runs.
QCoro::Task<> callProgress(std::shared_ptr<VodReplaceProgressFn> fn, VodReplaceProgress progress) {
    QCoro::Task<> reporting = (*fn)(progress);
    co_await reporting;
}

// An empty value or "0" counts as no fingerprint: both skip checks and storeBodyFingerprint return
// early on it, before the stored values are touched.
bool usable(const QString &fingerprint) {
    return !fingerprint.isEmpty() && fingerprint != QLatin1String("0");
}

} // namespace

VodStreamingReplace::VodStreamingReplace(VodCatalogDb &db, QString sourceId, VodReplaceProgressFn onProgress,
                                         std::shared_ptr<SignalLatch> writeLock)
    : m_db(&db), m_dbLifetime(db.m_lifetime), m_sourceId(std::move(sourceId)),
      m_onProgress(std::move(onProgress)), m_writeLock(std::move(writeLock)) {}

VodStreamingReplace::~VodStreamingReplace() {
    *m_alive = false;
    if (m_closed)
        return;
    // Dropped without close: stop the writer and free the source's chain; the
    // staged rows are forgotten at a later open.
    m_closed = true;
    // The writer goes before the chain is released, so the next write of this source is not let in
    // while this object still owns one.
    m_writer.reset();
    releaseChain();
}

QCoro::Task<> VodStreamingReplace::report(qint64 committed, qint64 total, bool finalized) {
    if (!m_onProgress)
        co_return;
    QCoro::Task<> reporting = m_onProgress(VodReplaceProgress{committed, total, finalized});
    co_await reporting;
}

// Makes the number on first use and then repeats it, so every chunk and the writer share one
// generation. A replace that is skipped before any rows arrive never gets one, which is why the
// users of m_generation test it first.
qint64 VodStreamingReplace::ensureGeneration() {
    if (!m_generation) {
        m_generation = VodCatalogDb::nextGeneration(*m_db->m_clock);
        m_db->m_pendingGenerations.insert(m_sourceId, *m_generation);
    }
    return *m_generation;
}

void VodStreamingReplace::releaseChain() {
    // With the database gone m_db dangles, so only the latch, which this object shares, may still
    // be touched.
    if (m_dbLifetime.expired()) {
        if (m_writeLock && !m_writeLock->isOpen())
            m_writeLock->open();
        return;
    }
    if (m_generation)
        m_db->releaseStaging(*m_generation);
    // The entry is removed only while it still holds this generation; another replace of the same
    // source may have put its own number there. The chain entry below is compared with m_writeLock
    // for the same reason.
    if (m_generation && m_db->m_pendingGenerations.value(m_sourceId, -1) == *m_generation)
        m_db->m_pendingGenerations.remove(m_sourceId);
    if (m_db->m_writeChains.value(m_sourceId) == m_writeLock)
        m_db->m_writeChains.remove(m_sourceId);
    // Opened last, so whoever waits for the latch finds the entries of this replace already
    // cleared.
    if (m_writeLock && !m_writeLock->isOpen())
        m_writeLock->open();
}

QCoro::Task<> VodStreamingReplace::detachWriter() {
    if (!m_writer)
        co_return;
    // Moving the writer out empties m_writer before the first wait, so a second call made
    // meanwhile returns at once instead of closing the same writer again.
    std::unique_ptr<VodSqlWriter> writer = std::move(m_writer);
    QCoro::Task<> closing = writer->close();
    co_await closing;
    // The hold is let go only after close has returned, because until then the writer may still
    // have its transaction on vod_items open.
    m_writeHold.reset();
    writer->onCommitted({});
    m_written = writer->committed();
}

QCoro::Task<bool> VodStreamingReplace::skipIfBodyFingerprint(QString bodyFingerprint) {
    if (!usable(bodyFingerprint))
        co_return false;
    QCoro::Task<std::optional<QString>> reading = m_db->meta(VodCatalogDb::sourceBodyFpMetaKey(m_sourceId));
    const std::optional<QString> stored = co_await reading;
    if (stored && *stored == bodyFingerprint) {
        // From here addChunk ignores further rows, and storeBodyFingerprint writes its value at
        // once instead of leaving it for finish.
        m_skipped = true;
        co_await report(0, 0, true);
        QCoro::Task<> closing = close();
        co_await closing;
        KivoLog::i(kVodStreamingReplaceTag, QStringLiteral("body fingerprint hit source=") + m_sourceId +
                                                QStringLiteral(" (skip decode)"));
        co_return true;
    }
    KivoLog::i(kVodStreamingReplaceTag, QStringLiteral("body fingerprint miss source=") + m_sourceId +
                                            QStringLiteral(" have=") +
                                            (stored ? QStringLiteral("other") : QStringLiteral("none")));
    co_return false;
}

// Zero and negative totals are ignored and keep the earlier value. Until a positive total is
// noted, the writer's counts update m_written but are not reported.
void VodStreamingReplace::noteExpectedTotal(qint64 total) {
    if (total > 0)
        m_expectedTotal = total;
}

QCoro::Task<bool> VodStreamingReplace::skipIfFingerprint(QString fingerprint) {
    if (!usable(fingerprint))
        co_return false;
    QCoro::Task<std::optional<QString>> reading = m_db->meta(VodCatalogDb::sourceFpMetaKey(m_sourceId));
    const std::optional<QString> stored = co_await reading;
    if (!stored || *stored != fingerprint)
        co_return false;
    m_skipped = true;
    co_await report(0, 0, true);
    // A writer may already have staged rows, so abort is needed to delete them; abort ends in
    // close, so both branches release the chain.
    if (m_writer) {
        // Rows staged while the ids were packed go with the skip.
        QCoro::Task<> aborting = abort();
        co_await aborting;
    } else {
        QCoro::Task<> closing = close();
        co_await closing;
    }
    co_return true;
}

QCoro::Task<std::shared_ptr<VodSqlWriterPort>> VodStreamingReplace::ensureSqlWriterSink() {
    if (m_writer) {
        std::shared_ptr<VodSqlWriterPort> port = m_writer->port();
        co_return port;
    }
    const qint64 generation = ensureGeneration();
    // The generation's lock file is claimed before any row is staged, so a sweep of abandoned rows
    // does not take these for leftovers.
    QCoro::Task<> claiming = m_db->claimStaging(generation);
    co_await claiming;
    QCoro::Task<QString> locating = m_db->databaseFilePath();
    const QString path = co_await locating;
    m_writeHold = m_db->holdWholeTableWrite();
    // The last argument only asks for the direct write into vod_items. The writer stages its rows
    // if other sources have some too, and finish learns which it was from closeAndSwap.
    m_writer = VodSqlWriter::start(path, generation, m_sourceId, *m_db->m_clock, true);
    std::weak_ptr<bool> alive = m_alive;
    // The callback is shared rather than reached through this object, because a detached report
    // can outlive the replace.
    auto progress = std::make_shared<VodReplaceProgressFn>(m_onProgress);
    m_writer->onCommitted([this, alive, progress](qint64 count) {
        if (alive.expired())
            return;
        // The writer's count is a running total, so it replaces m_written, whereas addChunk adds
        // the size of each chunk.
        m_written = count;
        // Rows written before the total is known (while the dump is still
        // read) are counted in the first report after it.
        if (*progress && m_expectedTotal >= 1)
            detach(callProgress(progress, VodReplaceProgress{count, m_expectedTotal, false}),
                   kVodStreamingReplaceTag);
    });
    std::shared_ptr<VodSqlWriterPort> port = m_writer->port();
    co_return port;
}

QCoro::Task<> VodStreamingReplace::addChunk(PackedRows &rows, qint64 total) {
    if (m_closed || m_skipped || rows.empty() || m_writer)
        co_return;
    WhileOwnerLives dbAlive{m_dbLifetime};
    co_await dbAlive;
    QCoro::Task<std::shared_ptr<DbConnection>> getting = m_db->database();
    std::shared_ptr<DbConnection> db = co_await getting;
    const qint64 generation = ensureGeneration();
    QCoro::Task<> claiming = m_db->claimStaging(generation);
    co_await claiming;
    // The counter is raised first, so the first chunk is number 1. A failure raised here comes
    // before any row of the chunk is tagged or staged.
    m_db->failChunkIfDue(++m_chunks);
    for (PackedRow &row : rows)
        row.insert(VodColumns::syncGeneration, generation);
    // The job gets its own copy, made after tagging, so it does not depend on the caller's vector
    // while it runs.
    auto shared = std::make_shared<const PackedRows>(rows);
    QCoro::Task<> staging = db->run([shared](SqlSession &s) {
        s.transaction([&](SqlSession &t) {
            vod_sql::insertRows(t, vod_schema::kStaging, shared->begin(), shared->end(), std::nullopt);
        });
    });
    co_await staging;
    // Counted only once the transaction has succeeded: chunks of 500, 500 and 200 rows report 500,
    // 1000 and 1200, and a chunk that throws adds nothing.
    m_written += static_cast<qint64>(rows.size());
    co_await report(m_written, total, false);
    WhileOwnerLives stillAlive{m_dbLifetime};
    co_await stillAlive;
    QCoro::Task<> pacing = m_db->pacer().frame(QStringLiteral("vod-stream"));
    co_await pacing;
}

QCoro::Task<> VodStreamingReplace::storeBodyFingerprint(QString bodyFingerprint) {
    if (!usable(bodyFingerprint))
        co_return;
    if (!m_closed && !m_skipped) {
        // Stored by finish with the new rows: a replace that never commits
        // leaves no fingerprint that would skip the next sync.
        m_bodyFingerprint = std::move(bodyFingerprint);
        co_return;
    }
    // After a skip or a close no finish will store the value, so it is written on its own here.
    QCoro::Task<> storing = m_db->setMeta(VodCatalogDb::sourceBodyFpMetaKey(m_sourceId), bodyFingerprint);
    co_await storing;
    KivoLog::i(kVodStreamingReplaceTag, QStringLiteral("stored body fingerprint source=") + m_sourceId);
}

QCoro::Task<> VodStreamingReplace::finish(QString fingerprint, qint64 total) {
    if (m_closed)
        co_return;
    WhileOwnerLives entryAlive{m_dbLifetime};
    co_await entryAlive;
    std::optional<QString> writerFailure;
    bool swapped = false;
    if (m_writer) {
        // A writer that holds the whole table swaps its rows in itself.
        VodSqlWriter *writer = m_writer.get();
        // This must come before detachWriter, whose plain close would drop rows written straight
        // into vod_items. The close that follows finds the writer already closed and does nothing
        // more.
        QCoro::Task<bool> closing = writer->closeAndSwap(fingerprint, m_bodyFingerprint);
        swapped = co_await closing;
        // Read now, because detachWriter destroys the writer.
        writerFailure = writer->failure();
        QCoro::Task<> detaching = detachWriter();
        co_await detaching;
        WhileOwnerLives dbAlive{m_dbLifetime};
        co_await dbAlive;
    }
    // A writer that stopped on a failure has not written the whole dump:
    // keep the previous rows (abort drops the staged ones).
    if (writerFailure)
        throw DatabaseError(QStringLiteral("vod sql writer failed: ") + *writerFailure);
    QCoro::Task<std::shared_ptr<DbConnection>> getting = m_db->database();
    std::shared_ptr<DbConnection> db = co_await getting;
    const QString source = m_sourceId;
    // A catch handler cannot contain co_await, so the exception is kept here and thrown again
    // after the close below has been awaited.
    std::exception_ptr error;
    try {
        if (swapped) {
            db->checkpointLater();
            // Set before the report: if the progress callback throws, the rows are committed all
            // the same, and the replace must still be closed and not discarded.
            m_finished = true;
            m_db->m_committedGenerations.insert(source, *m_generation);
            co_await report(m_written, total, true);
        } else if (m_written > 0 && m_generation) {
            const qint64 generation = *m_generation;
            const std::optional<QString> body = m_bodyFingerprint;
            QCoro::Task<> swapping = db->run([source, generation, fingerprint, body](SqlSession &s) {
                vod_sql::commitStaged(s, source, generation, fingerprint, body);
            });
            co_await swapping;
            db->checkpointLater();
            m_finished = true;
            m_db->m_committedGenerations.insert(source, generation);
            co_await report(m_written, total, true);
        } else {
            // Nothing was written, so the source's old rows go as well and it no longer has a
            // committed generation.
            QCoro::Task<> emptying = db->run([source](SqlSession &s) { vod_sql::emptySource(s, source); });
            co_await emptying;
            m_db->m_committedGenerations.remove(source);
            m_finished = true;
            co_await report(0, 0, true);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // A failed swap leaves the replace open, because abort returns early on a closed one and could
    // not delete the staged rows.
    if (m_finished) {
        QCoro::Task<> closing = close();
        co_await closing;
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> VodStreamingReplace::abort() {
    if (m_closed)
        co_return;
    try {
        // The writer has to end before the delete below, or it could stage more rows after it.
        // Errors are swallowed so that the chain is released in any case.
        QCoro::Task<> detaching = detachWriter();
        co_await detaching;
    } catch (...) {
    }
    WhileOwnerLives dbAlive{m_dbLifetime};
    co_await dbAlive;
    if (m_generation && !m_finished) {
        const qint64 generation = *m_generation;
        try {
            QCoro::Task<std::shared_ptr<DbConnection>> getting = m_db->database();
            std::shared_ptr<DbConnection> db = co_await getting;
            QCoro::Task<> discarding = db->run([generation](SqlSession &s) { vod_sql::discardStaged(s, generation); });
            co_await discarding;
        } catch (...) {
        }
    }
    QCoro::Task<> closing = close();
    co_await closing;
}

QCoro::Task<> VodStreamingReplace::close() {
    if (m_closed)
        co_return;
    // Set before the first wait, so a call that arrives while the writer is still ending returns
    // at once and the chain is released once. That second caller does not wait for the first to
    // complete.
    m_closed = true;
    try {
        QCoro::Task<> detaching = detachWriter();
        co_await detaching;
    } catch (...) {
    }
    WhileOwnerLives dbAlive{m_dbLifetime};
    co_await dbAlive;
    releaseChain();
}

} // namespace kivo
