#pragma once

#include "models/packed_row.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_sql_writer.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class SignalLatch;

// One streaming write of a source's whole dump, made by
// VodCatalogDb::beginStreamingReplace. Rows arrive through addChunk or an
// attached VodSqlWriter and wait in the staging table under the replace's
// generation (or, through the writer of a source that has the table to
// itself, in vod_items inside the writer's open transaction); finish swaps
// them in (one transaction), abort drops them, so the source's previous
// rows stay whole until the replace commits. While it
// lives the replace holds the source's write chain. Use on the owner's thread;
// the VodCatalogDb must outlive it.
class VodStreamingReplace {
public:
    ~VodStreamingReplace();
    VodStreamingReplace(const VodStreamingReplace &) = delete;
    VodStreamingReplace &operator=(const VodStreamingReplace &) = delete;

    const QString &sourceId() const { return m_sourceId; }
    std::optional<qint64> syncGeneration() const { return m_generation; }
    qint64 written() const { return m_written; }
    bool isFinished() const { return m_finished; }
    bool isSkipped() const { return m_skipped; }
    bool isClosed() const { return m_closed; }

    // True (and the replace is closed) when the stored "sbfp:" value equals
    // `bodyFingerprint`; "" and "0" never match.
    QCoro::Task<bool> skipIfBodyFingerprint(QString bodyFingerprint);
    void noteExpectedTotal(qint64 total);
    // The same with the stored "sfp:" value; a skip drops the rows the
    // writer staged.
    QCoro::Task<bool> skipIfFingerprint(QString fingerprint);
    // Starts the SQL writer once and gives its port; chunks then go there.
    // Its counts are reported once the expected total is noted.
    QCoro::Task<std::shared_ptr<VodSqlWriterPort>> ensureSqlWriterSink();
    // Writes one chunk itself (nothing once a writer is attached). The rows
    // are tagged with the replace's generation in place.
    QCoro::Task<> addChunk(PackedRows &rows, qint64 total);
    // The "sbfp:" value: kept for finish while the replace is open (stored
    // in the transaction that swaps the rows in), else stored at once.
    QCoro::Task<> storeBodyFingerprint(QString bodyFingerprint);
    // Commits: the staged rows replace the source's rows and `fingerprint`
    // (with the body fingerprint given) is stored in the same transaction;
    // with nothing written the source is emptied. Throws, leaving
    // the old rows, when the attached writer failed.
    QCoro::Task<> finish(QString fingerprint, qint64 total);
    // Drops the staged rows; failures are ignored.
    QCoro::Task<> abort();
    // Releases the writer and the write chain; idempotent.
    QCoro::Task<> close();

private:
    friend class VodCatalogDb;
    VodStreamingReplace(VodCatalogDb &db, QString sourceId, VodReplaceProgressFn onProgress,
                        std::shared_ptr<SignalLatch> writeLock);
    QCoro::Task<> report(qint64 committed, qint64 total, bool finalized);
    qint64 ensureGeneration();
    QCoro::Task<> detachWriter();
    void releaseChain();

    VodCatalogDb *m_db;
    // Expires with the database: after a wait that is not one of its jobs
    // (the writer's end, a progress report, a frame) a replace whose database
    // went stays suspended instead of touching it.
    std::weak_ptr<const void> m_dbLifetime;
    QString m_sourceId;
    VodReplaceProgressFn m_onProgress;
    std::shared_ptr<SignalLatch> m_writeLock;
    std::optional<qint64> m_generation;
    std::optional<QString> m_bodyFingerprint;
    qint64 m_written = 0;
    qint64 m_expectedTotal = 0;
    int m_chunks = 0;
    bool m_finished = false;
    bool m_skipped = false;
    bool m_closed = false;
    // Held while m_writer lives (it holds vod_items in one transaction).
    std::shared_ptr<void> m_writeHold;
    std::unique_ptr<VodSqlWriter> m_writer;
    // Alive while the writer's count subscription may call back.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
