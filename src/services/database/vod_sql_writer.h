#pragma once

#include "core/clock.h"
#include "models/packed_row.h"

#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

namespace detail {
struct VodSqlWriterShared;
struct VodSqlWriterDriver;
} // namespace detail

// The command side of a VodSqlWriter, safe to use from any thread (the
// catalogue dump worker holds it). Batches are written in the order sent.
class VodSqlWriterPort {
public:
    explicit VodSqlWriterPort(std::shared_ptr<detail::VodSqlWriterShared> shared) : m_shared(std::move(shared)) {}
    // Queues a batch. The future completes once the batch was handled (empty
    // rows are skipped), and holds a DatabaseError instead when the writer has
    // failed or was closed, so a sender waiting on it never waits forever.
    std::future<void> send(PackedRows rows);
    // Queues a batch without an acknowledgement.
    void post(PackedRows rows);

private:
    std::shared_ptr<detail::VodSqlWriterShared> m_shared;
};

// A worker thread with its own connection to vod_catalog.db that inserts the
// row batches of one streaming replace into the staging table under its
// generation. Committed row counts come back to the thread that started it
// (which needs an event loop) at most once per 2000 rows or 500 ms, plus a
// final count; then the writer has ended.
class VodSqlWriter {
public:
    static constexpr qint64 kReportRows = 2000;
    static constexpr qint64 kReportMs = 500;
    // Batches queued together are written in one transaction of up to this many rows.
    static constexpr size_t kTransactionRows = 4000;
    static constexpr int kCloseWaitMs = 30000;

    // Starts the worker; it opens the existing file (no creation). Throws
    // DatabaseError("vod sql writer handshake failed") when the thread cannot start.
    // With `wholeTable`, when the source is the only one with rows, the rows
    // go straight into vod_items in one transaction that closeAndSwap
    // commits (vod_sql::WholeTableReplace); otherwise they are staged.
    static std::unique_ptr<VodSqlWriter> start(QString dbPath, qint64 generation, QString sourceId,
                                               Clock &clock = Clock::system(), bool wholeTable = false);
    ~VodSqlWriter();
    VodSqlWriter(const VodSqlWriter &) = delete;
    VodSqlWriter &operator=(const VodSqlWriter &) = delete;

    std::shared_ptr<VodSqlWriterPort> port() const { return m_port; }
    qint64 generation() const;
    // Called on the starting thread with each reported count.
    void onCommitted(std::function<void(qint64)> fn);
    // The last count reported to this thread.
    qint64 committed() const;
    // The worker reported its end (after close, or after a failure).
    bool hasEnded() const;
    // The failure that ended the worker, if one did.
    std::optional<QString> failure() const;
    // Sends the close command, waits for the final count (at most 30 s),
    // then stops the worker. Idempotent. Rows written straight into
    // vod_items are dropped.
    QCoro::Task<> close();
    // Closes as close does, but a writer that wrote rows straight into
    // vod_items first swaps them in with the fingerprints, waiting for as
    // long as that takes. True when it did; false when its rows are staged
    // (or none were written), for the caller to swap or empty.
    QCoro::Task<bool> closeAndSwap(QString fingerprint, std::optional<QString> bodyFingerprint);

private:
    VodSqlWriter() = default;
    QCoro::Task<> closeWith(std::optional<std::pair<QString, std::optional<QString>>> swap);
    std::shared_ptr<detail::VodSqlWriterShared> m_shared;
    std::shared_ptr<detail::VodSqlWriterDriver> m_driver;
    std::shared_ptr<VodSqlWriterPort> m_port;
    bool m_closed = false;
};

} // namespace kivo
