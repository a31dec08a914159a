/*
 * Gathers one source's channels, listings and variants in memory as chunks arrive and hands them
 * to the database as a single plan. A caller can first ask skipIfFingerprint whether the stored
 * content is the same; a match closes the merge, and finish then writes nothing. Otherwise the
 * chunks are added and finish is called once, which writes the plan before it stamps the source
 * and the groups seen.
 */
#include "services/database/live_streaming_merge.h"

#include "compat/ui_yield.h"
#include "services/database/live_channel_db.h"
#include "services/database/live_channel_schema.h"
#include "services/database/live_channel_sql.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/live_ingest_plan.h"

#include <iterator>

namespace kivo {

namespace {
const QString &mergeLabel() {
    static const QString label = QStringLiteral("live-merge");
    return label;
}
} // namespace

LiveStreamingMerge::LiveStreamingMerge(LiveChannelDb &db, QString sourceId, Progress progress)
    : m_db(db), m_sourceId(std::move(sourceId)), m_progress(std::move(progress)),
      m_slice(std::make_unique<Stopwatch>()) {}

LiveStreamingMerge::~LiveStreamingMerge() = default;

QCoro::Task<bool> LiveStreamingMerge::skipIfFingerprint(QString fingerprint) {
    // An empty fingerprint or "0" cannot prove that the content is unchanged, so the merge goes on
    // without reading the stored value.
    if (fingerprint.isEmpty() || fingerprint == QLatin1String("0"))
        co_return false;
    QCoro::Task<std::optional<QString>> reading = m_db.meta(LiveChannelDb::sourceFpMetaKey(m_sourceId));
    const std::optional<QString> stored = co_await reading;
    if (stored && *stored == fingerprint) {
        m_skipped = true;
        m_closed = true;
        co_return true;
    }
    co_return false;
}

QCoro::Task<> LiveStreamingMerge::addChannelChunk(PackedRows rows, qint64 expectedTotal) {
    if (idle(rows))
        co_return;
    for (const PackedRow &row : rows) {
        // A row without an id is not kept.
        if (row.text(LiveColumns::id).isEmpty())
            continue;
        // Names are trimmed before they are compared, so " News " and "News" count as one group.
        // The set finds repeats, while the list keeps the order of first appearance for finish.
        const QString group = row.text(LiveColumns::groupName).trimmed();
        if (!group.isEmpty() && !m_seenGroupSet.contains(group)) {
            m_seenGroupSet.insert(group);
            m_seenGroups.push_back(group);
        }
        m_channels.push_back(LiveChannelRow::fromPacked(row));
    }
    // Counts the rows received, including those dropped for lack of an id, so that progress can be
    // measured against the expected total.
    m_taken += static_cast<qint64>(rows.size());
    if (m_progress) {
        QCoro::Task<> reporting = m_progress(m_taken, expectedTotal);
        co_await reporting;
    }
    QCoro::Task<> yielding = yieldUiIfDue(*m_slice, mergeLabel());
    co_await yielding;
}

QCoro::Task<> LiveStreamingMerge::addListingChunk(PackedRows rows) {
    if (idle(rows))
        co_return;
    // `rows` is the coroutine's own copy, so its rows can be moved out. They are appended in the
    // order of arrival.
    std::move(rows.begin(), rows.end(), std::back_inserter(m_listings));
    co_return;
}

QCoro::Task<> LiveStreamingMerge::addVariantChunk(PackedRows rows) {
    if (idle(rows))
        co_return;
    std::move(rows.begin(), rows.end(), std::back_inserter(m_variants));
    co_return;
}

QCoro::Task<bool> LiveStreamingMerge::finish(QString fingerprint) {
    if (m_closed || m_skipped)
        co_return false;
    // Set before the first suspension, so a second call made while the write is running returns
    // false and does not use the moved-out rows.
    m_closed = true;
    // Without a single kept channel nothing is written or stamped, even if listings or variants
    // were added.
    if (m_channels.empty())
        co_return false;
    LiveIngestPlan plan;
    plan.contentFingerprint = std::move(fingerprint);
    plan.indexFingerprint = indexFingerprint;
    plan.channelRows = std::move(m_channels);
    plan.listingRows = std::move(m_listings);
    plan.variantRows = std::move(m_variants);
    const QString sourceId = m_sourceId;
    QCoro::Task<> writing = m_db.writeSourceLivePlan(std::move(plan), sourceId);
    co_await writing;
    // The stamps follow the awaited write, so an exception from the write leaves the source and
    // its groups unstamped.
    QCoro::Task<> stamping = m_db.touchSourceLiveDumpAt(sourceId);
    co_await stamping;
    for (const QString &group : m_seenGroups) {
        QCoro::Task<> filled = m_db.touchGroupFilled(group, sourceId);
        co_await filled;
        QCoro::Task<> yielding = yieldUiIfDue(*m_slice, mergeLabel());
        co_await yielding;
    }
    co_return true;
}

} // namespace kivo
