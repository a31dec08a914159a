#pragma once

#include "models/packed_row.h"
#include "services/iptv/live_channel_rows.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

namespace kivo {

// A planned live_listings row held beside the channel rows it was planned
// from: the id and group are those of channel row `channelRow`, the two
// titles sit as UTF-8 in one buffer. A few allocations fewer per row than
// the packed form, and every text is bound to SQLite as it is.
class LiveListingRow {
public:
    LiveListingRow() = default;
    LiveListingRow(size_t channelRow, std::optional<QString> familyKey, QStringView sortTitle,
                   QStringView searchTitle, qint64 variantCount, qint64 catchupDays);

    size_t channelRow() const { return m_channelRow; }
    // The listing's id: the channel row's.
    QByteArrayView id(const LiveChannelRows &rows) const { return rows[m_channelRow].utf8(LiveChannelRow::id); }
    // Null for a channel row with an empty group.
    std::optional<QByteArrayView> group(const LiveChannelRows &rows) const;
    const std::optional<QString> &familyKey() const { return m_familyKey; }
    QByteArrayView sortTitle() const { return QByteArrayView(m_titles.constData(), m_sortEnd); }
    QByteArrayView searchTitle() const {
        return QByteArrayView(m_titles.constData() + m_sortEnd, m_titles.size() - m_sortEnd);
    }
    qint64 variantCount() const { return m_variantCount; }
    qint64 catchupDays() const { return m_catchupDays; }

    // The row in the packed form of LivePlanRows, with `sourceId`.
    PackedRow toPacked(const LiveChannelRows &rows, const QString &sourceId) const;

private:
    std::optional<QString> m_familyKey;
    QByteArray m_titles;
    qsizetype m_sortEnd = 0;
    qint64 m_variantCount = 0;
    qint64 m_catchupDays = 0;
    size_t m_channelRow = 0;
};

// A planned live_variants row: the channel id is that of channel row `channelRow`.
struct LiveVariantRow {
    QString familyKey;
    size_t channelRow = 0;
    qint64 rank = 0;

    PackedRow toPacked(const LiveChannelRows &rows) const;
};

// The listing and variant rows of a plan in that form; they read the
// channel rows they came from, which must outlive them.
struct LiveCompactPlanRows {
    QString indexFingerprint = QStringLiteral("0");
    std::vector<LiveListingRow> listings;
    std::vector<LiveVariantRow> variants;
};

} // namespace kivo
