#pragma once

#include "models/packed_row.h"
#include "services/iptv/live_channel_index_builder.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/live_ingest_plan_rows.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// Family key to the stream id the user chose for that family.
using PreferredStreams = QHash<QString, QString>;
// The saved choices (family key, stream id) as a lookup.
PreferredStreams preferredStreamsFrom(const QList<QPair<QString, QString>> &choices);

// Column names of live_listings and live_variants rows.
struct LiveListingColumns {
    static const QString id;
    static const QString sourceId;
    static const QString groupName;
    static const QString familyKey;
    static const QString variantCount;
    static const QString sortTitle;
    static const QString searchTitle;
    static const QString catchupDays;
    static const QString position;
    static const QString channelId; // variants
    static const QString rank;      // variants
};

// The planned live rows of one source.
struct LiveIngestPlan {
    // liveContentFingerprint of the channel rows; "0" for none.
    QString contentFingerprint = QStringLiteral("0");
    // Fingerprint of the family index the plan came from; "0" for none.
    QString indexFingerprint = QStringLiteral("0");
    LiveChannelRows channelRows;
    // id, source_id, group_name, family_key, variant_count, sort_title,
    // search_title, catchup_days; one per family or lone channel.
    PackedRows listingRows;
    // family_key, channel_id, rank (0 = best).
    PackedRows variantRows;
    // False when the listing and variant rows (and the index fingerprint)
    // are left for the writer to plan from the channel rows.
    bool listingsPlanned = true;

    qsizetype liveCount() const { return static_cast<qsizetype>(channelRows.size()); }
};

// The listing and variant rows of a plan, for rows the caller keeps.
struct LivePlanRows {
    QString indexFingerprint = QStringLiteral("0");
    PackedRows listingRows;
    PackedRows variantRows;
};

// Plans from this many rows on are built on a worker thread.
inline constexpr qsizetype kLivePlanWorkerRows = 400;

// Guide names the rows need: all of them up to 512 entries, else those of
// the rows' trimmed guide ids. Empty without names or rows.
GuideDisplayNames scopedEpgDisplayNamesForPacked(const PackedRows &rows, const GuideDisplayNames &names);
// "count|first id|last id|name count"; "0" for no rows.
QString liveIndexFingerprint(const PackedRows &rows, const GuideDisplayNames &names);
// SHA-1 (lower-case hex) over the row count and, per row, every stored
// column; "0" for no rows.
QString liveContentFingerprint(const PackedRows &rows);
// The same digest, fed row by row with UI yields ("live-fingerprint").
// `rows` must outlive the task.
QCoro::Task<QString> liveContentFingerprintAsync(const PackedRows &rows);

// The same three for compact rows (the digest is the one of their packed form).
GuideDisplayNames scopedEpgDisplayNamesForRows(const LiveChannelRows &rows, const GuideDisplayNames &names);
QString liveIndexFingerprintOfRows(const LiveChannelRows &rows, const GuideDisplayNames &names);
QString liveRowsContentFingerprint(const LiveChannelRows &rows);

// The index row ("id", "title", "group", ...) of a channel row.
PackedRow indexRowFromPacked(const PackedRow &row);

// Pure; runs on any thread. The packed forms take their rows through
// LiveChannelRow::fromPacked.
LiveIngestPlan buildLiveIngestPlanFromRows(LiveChannelRows rows, const GuideDisplayNames &epgNames,
                                           const PreferredStreams &preferred, const QString &sourceId,
                                           QString knownFingerprint = QString());
LivePlanRows buildLivePlanRowsFromRows(const LiveChannelRows &rows, const GuideDisplayNames &epgNames,
                                       const PreferredStreams &preferred, const QString &sourceId);
// The same rows in compact form, reading `rows`.
LiveCompactPlanRows buildCompactLivePlanRows(const LiveChannelRows &rows, const GuideDisplayNames &epgNames,
                                             const PreferredStreams &preferred);
LiveIngestPlan buildLiveIngestPlan(PackedRows rows, const GuideDisplayNames &epgNames,
                                   const PreferredStreams &preferred, const QString &sourceId);
// The listing and variant rows buildLiveIngestPlan gives for `rows`.
LivePlanRows buildLivePlanRows(const PackedRows &rows, const GuideDisplayNames &epgNames,
                               const PreferredStreams &preferred, const QString &sourceId);
// The same with the rows' liveContentFingerprint already known (computed
// when empty).
LiveIngestPlan buildLiveIngestPlan(PackedRows rows, const GuideDisplayNames &epgNames,
                                   const PreferredStreams &preferred, const QString &sourceId,
                                   QString knownFingerprint);
// The plan, or none when the rows' liveContentFingerprint is
// `storedFingerprint` (nothing to write).
std::optional<LiveIngestPlan> buildLiveIngestPlanIfChanged(PackedRows rows, const GuideDisplayNames &epgNames,
                                                           const PreferredStreams &preferred,
                                                           const QString &sourceId,
                                                           const std::optional<QString> &storedFingerprint);
// The same plan; from kLivePlanWorkerRows rows on built on a worker thread
// (the rows move there and back), inside the watchdog span "live-ingest".
QCoro::Task<LiveIngestPlan> buildLiveIngestPlanInIsolate(PackedRows rows, GuideDisplayNames epgNames,
                                                         PreferredStreams preferred, QString sourceId);
// buildLiveIngestPlanIfChanged the same way.
QCoro::Task<std::optional<LiveIngestPlan>>
buildLiveIngestPlanInIsolateIfChanged(PackedRows rows, GuideDisplayNames epgNames, PreferredStreams preferred,
                                      QString sourceId, std::optional<QString> storedFingerprint);

} // namespace kivo
