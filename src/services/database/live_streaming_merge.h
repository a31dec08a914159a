#pragma once

#include "models/packed_row.h"

#include <QSet>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LiveChannelDb;

// One streaming write of a source's whole live dump while it is decoded:
// channel chunks are inserted (replacing by id) as they come, the source's
// listings and variants are replaced by the listing and variant chunks, and
// finish() deletes the source's channels the dump did not hold and stores
// the fingerprints and stamps. Each call is awaited before the next; the
// merge finishes, is skipped or is aborted once. Made by
// LiveChannelDb::beginStreamingMerge; the database must outlive it.
class LiveStreamingMerge {
public:
    // Awaited after every channel chunk with (rows committed, expected total).
    using Progress = std::function<QCoro::Task<>(qint64 committed, qint64 expected)>;

    LiveStreamingMerge(LiveChannelDb &db, QString sourceId, Progress progress);

    // True (and the merge is over) when `fingerprint` is the one stored for
    // the source; an empty or "0" fingerprint never skips.
    QCoro::Task<bool> skipIfFingerprint(QString fingerprint);
    QCoro::Task<> addChannelChunk(PackedRows rows, qint64 expectedTotal);
    QCoro::Task<> addListingChunk(PackedRows rows);
    QCoro::Task<> addVariantChunk(PackedRows rows);
    // Applies the merge and stores `fingerprint`; false when skipped, closed
    // or no channel came (then nothing is deleted or stored).
    QCoro::Task<bool> finish(QString fingerprint);
    // Ends the merge; what was written stays, no fingerprint is stored.
    void abort() { m_closed = true; }

    bool isSkipped() const { return m_skipped; }
    bool isClosed() const { return m_closed; }
    const QString &sourceId() const { return m_sourceId; }

    // The dump's live index fingerprint, stored under "fingerprint" by finish().
    QString indexFingerprint;

private:
    bool idle(const PackedRows &rows) const { return m_closed || m_skipped || rows.empty(); }

    LiveChannelDb &m_db;
    QString m_sourceId;
    Progress m_progress;
    QSet<QString> m_keptIds;
    std::vector<QString> m_seenGroups;
    QSet<QString> m_seenGroupSet;
    qint64 m_committed = 0;
    bool m_listingsCleared = false;
    qint64 m_nextPosition = 0;
    bool m_skipped = false;
    bool m_closed = false;
};

} // namespace kivo
