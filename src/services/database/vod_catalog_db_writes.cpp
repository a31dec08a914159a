// Replaces, upserts, group replaces, deletion and generations.
#include "services/database/vod_catalog_db.h"

#include "compat/release_on_worker.h"
#include "compat/signal_latch.h"
#include "compat/ui_yield.h"
#include "services/database/row_inserter.h"
#include "services/database/vod_catalog_schema.h"
#include "services/database/vod_catalog_sql.h"
#include "services/database/vod_streaming_replace.h"

#include <deque>

namespace kivo {

namespace {

bool isCatalogKind(MediaKind kind) {
    return kind == MediaKind::vod || kind == MediaKind::series;
}

// An empty callback finishes at once, so callers can report progress without checking whether
// anyone listens. An exception from the callback passes through to the replace that is reporting.
QCoro::Task<> report(const VodReplaceProgressFn &onProgress, qint64 committed, qint64 total, bool finalized) {
    if (!onProgress)
        co_return;
    QCoro::Task<> reporting = onProgress(VodReplaceProgress{committed, total, finalized});
    co_await reporting;
}

} // namespace

// Chunks count from 1, which lets a setting of 0 or less switch the injection off.
void VodCatalogDb::failChunkIfDue(int chunk) const {
    if (m_failBeforeChunk > 0 && chunk == m_failBeforeChunk)
        throw DatabaseError(QStringLiteral("injected failure before chunk %1").arg(chunk));
}

// Turns items into packed rows, yielding as it goes. Items of other kinds are dropped silently, so
// the result can be shorter than the input or empty; replaceSourceVod given only such items
// therefore empties the source.
QCoro::Task<PackedRows> VodCatalogDb::buildRows(std::vector<MediaItem> items, std::optional<QString> fallbackSourceId,
                                                std::optional<QString> groupName) {
    PackedRows rows;
    rows.reserve(items.size());
    Stopwatch sw;
    const QString label = QStringLiteral("vod-build-rows");
    for (qsizetype i = 0; i < static_cast<qsizetype>(items.size()); ++i) {
        MediaItem &item = items[static_cast<size_t>(i)];
        if (isCatalogKind(item.kind)) {
            // The group is overwritten before packing, so the row is built from the caller's group
            // and not from the one the item arrived with.
            if (groupName)
                item.group = *groupName;
            rows.push_back(VodRows::pack(item, fallbackSourceId));
        }
        // Called for skipped items too, so a long run of other kinds still gives the loop its
        // chance to yield.
        QCoro::Task<> yielding = m_options.pacer.slice(sw, i, label);
        co_await yielding;
    }
    co_return rows;
}

// Looks for the generation in order of freshness: a replace now running, then the last one
// remembered here, then the highest one stored. A source without rows yields 0 through IFNULL. The
// value read is remembered, so later calls need no query until the entry is removed.
QCoro::Task<qint64> VodCatalogDb::writeGenerationFor(QString sourceId) {
    if (m_pendingGenerations.contains(sourceId))
        co_return m_pendingGenerations.value(sourceId);
    if (m_committedGenerations.contains(sourceId))
        co_return m_committedGenerations.value(sourceId);
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<qint64> reading = db->run([sourceId](SqlSession &s) {
        const QVariant g = s.queryValue(
            QStringLiteral("SELECT IFNULL(MAX(sync_generation), 0) AS g FROM vod_items WHERE source_id = ?"),
            {sourceId});
        bool ok = false;
        const qint64 value = g.toLongLong(&ok);
        return ok ? value : qint64(0);
    });
    const qint64 generation = co_await reading;
    m_committedGenerations.insert(sourceId, generation);
    co_return generation;
}

// Makes replaces of one source run one after another. Each caller leaves its own latch as the tail
// and waits for the one it found there: with A running, B waits for A and C waits for B. Other
// sources are not held up. The caller must open the returned latch however its work ends, or the
// next in line waits forever.
QCoro::Task<std::shared_ptr<SignalLatch>> VodCatalogDb::enterWriteChain(QString sourceId) {
    std::shared_ptr<SignalLatch> previous = m_writeChains.value(sourceId);
    auto mine = std::make_shared<SignalLatch>();
    // Must come before the wait. Otherwise a second caller arriving meanwhile would find the same
    // predecessor and both would start together.
    m_writeChains.insert(sourceId, mine);
    // The previous replace's outcome does not matter, only its end.
    if (previous)
        co_await previous->wait();
    co_return mine;
}

QCoro::Task<> VodCatalogDb::replaceSourceVod(std::vector<MediaItem> items, QString sourceId) {
    // The source id is copied here because it is needed again for the replace below.
    QCoro::Task<PackedRows> building = buildRows(std::move(items), sourceId, std::nullopt);
    PackedRows rows = co_await building;
    QCoro::Task<> replacing = replaceSourceVodPacked(std::move(rows), std::move(sourceId));
    co_await replacing;
}

QCoro::Task<> VodCatalogDb::replaceSourceVodPacked(PackedRows rows, QString sourceId,
                                                   VodReplaceProgressFn onProgress) {
    QCoro::Task<std::shared_ptr<SignalLatch>> entering = enterWriteChain(sourceId);
    std::shared_ptr<SignalLatch> mine = co_await entering;
    std::exception_ptr error;
    // A failure is kept rather than let through, so that the latch is opened before the caller
    // sees the exception.
    try {
        QCoro::Task<> replacing = replaceProgressive(std::move(rows), sourceId, std::move(onProgress));
        co_await replacing;
    } catch (...) {
        error = std::current_exception();
    }
    // Only the tail may clear the entry. If a later replace has already put its latch there,
    // removing it would let a third one start beside the second.
    if (m_writeChains.value(sourceId) == mine)
        m_writeChains.remove(sourceId);
    mine->open();
    if (error)
        std::rethrow_exception(error);
}

// Runs with the source's write chain held. An empty list clears the source, unchanged content
// writes nothing, and anything else is staged in chunks and then swapped in by one job, so a
// failure before the swap only has staged rows to discard.
QCoro::Task<> VodCatalogDb::replaceProgressive(PackedRows rows, QString sourceId, VodReplaceProgressFn onProgress) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    const qint64 n = static_cast<qint64>(rows.size());
    if (n == 0) {
        QCoro::Task<> emptying = db->run([sourceId](SqlSession &s) { vod_sql::emptySource(s, sourceId); });
        co_await emptying;
        // With the remembered generation gone, the next writeGenerationFor asks the database
        // again.
        m_committedGenerations.remove(sourceId);
        co_await report(onProgress, 0, 0, true);
        co_return;
    }
    // Hashed while the rows are still here; they are moved away further down.
    QCoro::Task<QString> hashing = VodRows::contentFingerprintAsync(rows);
    const QString fingerprint = co_await hashing;
    const QString fpKey = sourceFpMetaKey(sourceId);
    QCoro::Task<std::optional<QString>> reading =
        db->run([fpKey](SqlSession &s) { return vod_schema::getMetaOn(s, fpKey); });
    const std::optional<QString> stored = co_await reading;
    // Equal content is reported as complete without writing a row. A fingerprint of "0" never
    // counts as a match.
    if (stored && *stored == fingerprint && fingerprint != QLatin1String("0")) {
        co_await report(onProgress, n, n, true);
        co_return;
    }

    const qint64 generation = nextGeneration(*m_clock);
    // Published before the first staging write, so upserts tagged while this replace runs take its
    // generation instead of the stored one.
    m_pendingGenerations.insert(sourceId, generation);
    // Every queued job holds its own reference, so the rows stay alive and unchanged for as long
    // as a job may read them.
    auto shared = std::make_shared<const PackedRows>(std::move(rows));
    bool committed = false;
    std::exception_ptr error;
    try {
        QCoro::Task<> claiming = claimStaging(generation);
        co_await claiming;
        // The staging table is no reader's: its chunks of kChunk rows go
        // kChunksPerTransaction to a transaction, so the pages its id index
        // shares between chunks are written once per transaction instead of
        // once per chunk. Up to kTransactionsInFlight transactions are
        // queued on the connection at once, so its thread goes from one to
        // the next without waiting for this loop; each chunk is reported in
        // order once its transaction is written. A failed chunk fails the
        // replace after the queued transactions have ended.
        struct Staged {
            qint64 at = 0;
            // Chunks written, and the failure of the next one (an injected
            // failure leaves the chunks before it written).
            int chunks = 0;
            std::optional<QString> failure;
        };
        std::deque<QCoro::Task<Staged>> queued;
        int chunk = 0;
        qint64 next = 0;
        std::exception_ptr failure;
        // Each round tops up the queue and then awaits the oldest transaction. After a failure
        // nothing more is queued, but the rounds go on until the queue is empty.
        while (next < n || !queued.empty()) {
            while (!failure && next < n && queued.size() < kTransactionsInFlight) {
                const qint64 at = next;
                const qint64 end = std::min(n, at + kChunk * kChunksPerTransaction);
                const int first = chunk + 1;
                // Rounds up, so a short last chunk counts. With chunks of 100, four to a
                // transaction and 950 rows, the third transaction covers rows 800 to 949: (150 +
                // 99) / 100 = 2, making chunks 9 and 10.
                chunk += int((end - at + kChunk - 1) / kChunk);
                // Stays 0 when the injected failure lies outside this transaction, and 0 never
                // equals a chunk number.
                const int failAt = m_failBeforeChunk >= first && m_failBeforeChunk <= chunk ? m_failBeforeChunk : 0;
                queued.push_back(db->run([shared, at, end, generation, first, failAt](SqlSession &s) {
                    Staged staged;
                    staged.at = at;
                    s.transaction([&](SqlSession &t) {
                        for (qint64 from = at; from < end; from += kChunk) {
                            // For a transaction starting at chunk 5 with a failure set at 7, two
                            // chunks are inserted and 5 + 2 stops the third. It returns instead of
                            // throwing, so the transaction ends normally.
                            if (failAt == first + staged.chunks) {
                                staged.failure = QStringLiteral("injected failure before chunk %1").arg(failAt);
                                return;
                            }
                            vod_sql::insertRows(t, vod_schema::kStaging, shared->begin() + from,
                                                shared->begin() + std::min(end, from + kChunk), generation);
                            ++staged.chunks;
                        }
                    });
                    return staged;
                }));
                next = end;
            }
            if (queued.empty())
                break;
            // Taken from the front, which keeps progress in row order.
            QCoro::Task<Staged> staging = std::move(queued.front());
            queued.pop_front();
            Staged staged;
            try {
                staged = co_await staging;
            } catch (...) {
                // The first failure is the one reported; those of later transactions are dropped.
                if (!failure)
                    failure = std::current_exception();
            }
            if (failure)
                continue;
            for (int k = 1; k <= staged.chunks; ++k) {
                // A running total, capped for a short last chunk: from row 800 of 950 with chunks
                // of 100, it reports 900 and then 950.
                const qint64 written = std::min(n, staged.at + k * kChunk);
                QCoro::Task<> reporting = report(onProgress, written, n, false);
                co_await reporting;
            }
            // Handled after the progress reports, so the chunks written before the failure are
            // still announced.
            if (staged.failure) {
                failure = std::make_exception_ptr(DatabaseError(*staged.failure));
                continue;
            }
            QCoro::Task<> pacing = m_options.pacer.frame(QStringLiteral("vod-replace"));
            co_await pacing;
        }
        if (failure)
            std::rethrow_exception(failure);
        // Reached only when every row is staged. The fingerprint goes into the same job as the
        // swap.
        QCoro::Task<> swapping = db->run([sourceId, generation, fingerprint](SqlSession &s) {
            vod_sql::commitStaged(s, sourceId, generation, fingerprint);
        });
        co_await swapping;
        db->checkpointLater();
        // From here a throwing progress callback still reaches the caller, but no longer causes
        // the staged rows to be discarded.
        committed = true;
        m_committedGenerations.insert(sourceId, generation);
        co_await report(onProgress, n, n, true);
    } catch (...) {
        error = std::current_exception();
    }
    // The entry is removed only if it is still this run's; -1 stands for no entry.
    if (m_pendingGenerations.value(sourceId, -1) == generation)
        m_pendingGenerations.remove(sourceId);
    // Done here because a catch handler cannot contain co_await. An error while discarding is
    // swallowed, so the caller gets the original one.
    if (error && !committed) {
        try {
            QCoro::Task<> discarding =
                db->run([generation](SqlSession &s) { vod_sql::discardStaged(s, generation); });
            co_await discarding;
        } catch (...) {
        }
    }
    // Runs on success and failure alike, pairing with claimStaging.
    releaseStaging(generation);
    // The rows are let go on a worker, not on the caller's loop.
    releaseOnWorker(std::move(shared));
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> VodCatalogDb::upsertItems(std::vector<MediaItem> items) {
    QCoro::Task<PackedRows> building = buildRows(std::move(items), std::nullopt, std::nullopt);
    PackedRows rows = co_await building;
    QCoro::Task<> upserting = upsertItemsPacked(std::move(rows));
    co_await upserting;
}

// Works in two steps: generations are settled here, where the maps live, and then all rows are
// written in one transaction, so a failing row undoes the whole batch.
QCoro::Task<> VodCatalogDb::upsertItemsPacked(PackedRows rows) {
    if (rows.empty())
        co_return;
    // Per row: the generation of a running replace of its source (forced), or
    // the source's write generation for a row not stored yet.
    struct Tagged {
        PackedRow row;
        std::optional<qint64> forced;
        qint64 fallback = 0;
    };
    auto tagged = std::make_shared<std::vector<Tagged>>();
    tagged->reserve(rows.size());
    QHash<QString, qint64> generations;
    for (PackedRow &packed : rows) {
        Tagged t;
        const QString source = packed.text(VodColumns::sourceId);
        t.row = VodRows::sanitize(packed);
        // Both inserters below supply this column themselves, so a value carried by the row is
        // left out by copying the other entries.
        if (t.row.contains(VodColumns::syncGeneration)) {
            PackedRow without;
            for (const auto &entry : t.row.entries()) {
                if (entry.first != VodColumns::syncGeneration)
                    without.insertNew(entry.first, entry.second);
            }
            t.row = std::move(without);
        }
        // A row without a source is never forced and keeps a fallback of 0.
        if (!source.isEmpty()) {
            if (m_pendingGenerations.contains(source)) {
                t.forced = m_pendingGenerations.value(source);
            } else {
                // One lookup per source and call, however many rows share it.
                if (!generations.contains(source)) {
                    QCoro::Task<qint64> looking = writeGenerationFor(source);
                    generations.insert(source, co_await looking);
                }
                t.fallback = generations.value(source);
            }
        }
        tagged->push_back(std::move(t));
    }
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<> writing = db->run([tagged](SqlSession &s) {
        s.transaction([&](SqlSession &t) {
            RowInserter forced(t, vod_schema::kItems, OnConflict::replace, {VodColumns::syncGeneration},
                               {QStringLiteral("?")});
            // A stored row keeps its generation; a new one joins the newest
            // stored generation of its source, else the write generation.
            RowInserter keeping(t, vod_schema::kItems, OnConflict::replace, {VodColumns::syncGeneration},
                                {QStringLiteral("COALESCE((SELECT sync_generation FROM vod_items WHERE id = ?), "
                                                "(SELECT MAX(sync_generation) FROM vod_items WHERE source_id = ? "
                                                "AND source_id != ''), ?)")});
            for (const Tagged &row : *tagged) {
                if (row.forced)
                    forced.insert(row.row, {*row.forced});
                else
                    keeping.insert(row.row, {row.row.value(VodColumns::id), row.row.value(VodColumns::sourceId),
                                             row.fallback});
            }
        });
    });
    co_await writing;
}

// Replaces one group of a source by deleting and inserting in a single transaction, so a failed
// insert brings the old rows back. An empty list just clears the group.
QCoro::Task<> VodCatalogDb::upsertSourceGroupVod(QString groupName, std::vector<MediaItem> items, QString sourceId) {
    QCoro::Task<PackedRows> building = buildRows(std::move(items), sourceId, groupName);
    PackedRows built = co_await building;
    auto rows = std::make_shared<const PackedRows>(std::move(built));
    // Only its presence matters later. The value itself comes from writeGenerationFor, which
    // prefers the pending generation too.
    const std::optional<qint64> pending = m_pendingGenerations.contains(sourceId)
                                              ? std::optional<qint64>(m_pendingGenerations.value(sourceId))
                                              : std::nullopt;
    QCoro::Task<qint64> looking = writeGenerationFor(sourceId);
    const qint64 generation = co_await looking;
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<> writing = db->run([rows, pending, generation, groupName, sourceId](SqlSession &s) {
        s.transaction([&](SqlSession &t) {
            // With no replace running the whole group goes. During one, rows already carrying its
            // generation are spared and only those of other generations are deleted.
            if (!pending)
                t.execute(QStringLiteral("DELETE FROM vod_items WHERE source_id = ? AND group_name = ?"),
                          {sourceId, groupName});
            else
                t.execute(QStringLiteral("DELETE FROM vod_items WHERE source_id = ? AND group_name = ? AND "
                                         "sync_generation != ?"),
                          {sourceId, groupName, generation});
            vod_sql::insertRows(t, vod_schema::kItems, rows->begin(), rows->end(), generation);
        });
    });
    co_await writing;
}

// A source without rows matches nothing and is no error.
QCoro::Task<> VodCatalogDb::deleteSource(QString sourceId) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<> deleting = db->run([sourceId](SqlSession &s) {
        s.execute(QStringLiteral("DELETE FROM vod_items WHERE source_id = ?"), {sourceId});
    });
    co_await deleting;
}

// Waits for its turn in the source's write chain, then hands the latch to the returned object.
// Until that latch is opened, later replaces of the same source stay waiting.
QCoro::Task<std::unique_ptr<VodStreamingReplace>> VodCatalogDb::beginStreamingReplace(VodReplaceProgressFn onProgress,
                                                                                     QString sourceId) {
    QCoro::Task<std::shared_ptr<SignalLatch>> entering = enterWriteChain(sourceId);
    std::shared_ptr<SignalLatch> lock = co_await entering;
    std::unique_ptr<VodStreamingReplace> replace(
        new VodStreamingReplace(*this, std::move(sourceId), std::move(onProgress), std::move(lock)));
    co_return replace;
}

} // namespace kivo
