#pragma once

#include "models/packed_row.h"
#include "services/iptv/live_channel_rows.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LiveChannelDb;
class Stopwatch;

// One write of a source's whole live dump while it is decoded: channel,
// listing and variant chunks are gathered as they come (a channel id that
// comes again keeps its last row), and finish() replaces the source's
// channels, listings and variants with them in one transaction (readers see
// the old source or the new one) and stores the fingerprints and stamps.
// Each call is awaited before the next; the merge finishes, is skipped or is
// aborted once. Made by LiveChannelDb::beginStreamingMerge; the database
// must outlive it.
class LiveStreamingMerge {
public:
    // Awaited after every channel chunk with (rows taken, expected total).
    using Progress = std::function<QCoro::Task<>(qint64 committed, qint64 expected)>;

    LiveStreamingMerge(LiveChannelDb &db, QString sourceId, Progress progress);
    ~LiveStreamingMerge();
    LiveStreamingMerge(const LiveStreamingMerge &) = delete;
    LiveStreamingMerge &operator=(const LiveStreamingMerge &) = delete;

    // True (and the merge is over) when `fingerprint` is the one stored for
    // the source; an empty or "0" fingerprint never skips.
    QCoro::Task<bool> skipIfFingerprint(QString fingerprint);
    QCoro::Task<> addChannelChunk(PackedRows rows, qint64 expectedTotal);
    QCoro::Task<> addListingChunk(PackedRows rows);
    QCoro::Task<> addVariantChunk(PackedRows rows);
    // Applies the merge and stores `fingerprint`; false when skipped, closed
    // or no channel came (then nothing is deleted or stored).
    QCoro::Task<bool> finish(QString fingerprint);
    // Ends the merge; the stored source stays as it was.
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
    LiveChannelRows m_channels;
    PackedRows m_listings;
    PackedRows m_variants;
    std::vector<QString> m_seenGroups;
    QSet<QString> m_seenGroupSet;
    qint64 m_taken = 0;
    // The UI slice the gathering runs in.
    std::unique_ptr<Stopwatch> m_slice;
    bool m_skipped = false;
    bool m_closed = false;
};

} // namespace kivo
