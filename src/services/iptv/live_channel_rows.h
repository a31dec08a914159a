#pragma once

#include "models/media_item.h"
#include "models/packed_row.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <array>
#include <initializer_list>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// Column names of the live_channels table, in table order (shared constants,
// so rows built from them share their key text).
struct LiveColumns {
    static const QString id;
    static const QString sourceId;
    static const QString title;
    static const QString playUrl;
    static const QString origin;
    static const QString thumbnailUrl;
    static const QString groupName;
    static const QString channelId;
    static const QString channelName;
    static const QString streamId;
    static const QString epgChannelId;
    static const QString serverItemId;
    static const QString catchupDays;
    static const QString httpHeadersJson;
    static const QString isAdult;
    // The fifteen columns in table order.
    static const QStringList &all();
    static bool isColumn(QStringView name);
};

// One live_channels row held compactly: its thirteen text columns as UTF-8
// one after another in one buffer (null ones apart), and the two integers.
// A row costs one allocation instead of one per column, and its texts are
// bound to SQLite as they are.
class LiveChannelRow {
public:
    // The text columns, in table order (catchup_days sits between
    // serverItemId and httpHeadersJson in the table).
    enum Text : quint8 {
        id,
        sourceId,
        title,
        playUrl,
        origin,
        thumbnailUrl,
        groupName,
        channelId,
        channelName,
        streamId,
        epgChannelId,
        serverItemId,
        httpHeadersJson,
    };
    static constexpr int kTexts = 13;

    LiveChannelRow() = default;
    // The texts in Text order (none: null), then the integers.
    LiveChannelRow(std::initializer_list<std::optional<QStringView>> texts, qint64 catchupDays, bool adult);

    QByteArrayView utf8(Text t) const {
        const quint32 from = t == 0 ? 0 : m_end[t - 1];
        return QByteArrayView(m_bytes.constData() + from, qsizetype(m_end[t] - from));
    }
    bool isNull(Text t) const { return (m_nulls >> t) & 1u; }
    // Empty for null.
    QString text(Text t) const { return QString::fromUtf8(utf8(t)); }
    std::optional<QString> optionalText(Text t) const {
        return isNull(t) ? std::nullopt : std::optional<QString>(text(t));
    }
    qint64 catchupDays() const { return m_catchupDays; }
    bool isAdult() const { return m_adult; }

    // The row with the fifteen columns in table order, as packLiveChannelRow gives it.
    PackedRow toPacked() const;
    // A packed row by column name: text columns take the value's text form
    // (absent and null give null), the integers their integer form (0 when
    // absent, null or not a number); other keys are dropped.
    static LiveChannelRow fromPacked(const PackedRow &row);

    bool operator==(const LiveChannelRow &other) const = default;

private:
    QByteArray m_bytes;
    std::array<quint32, kTexts> m_end{};
    quint16 m_nulls = 0;
    bool m_adult = false;
    qint64 m_catchupDays = 0;
};

using LiveChannelRows = std::vector<LiveChannelRow>;

// The compact row of a live item (the texts packLiveChannelRow gives).
LiveChannelRow liveChannelRow(const MediaItem &item);
// LiveChannelRow::fromPacked of every row.
LiveChannelRows liveChannelRowsOf(const PackedRows &rows);

// The live_channels row of a live item: the fifteen columns in table order;
// source_id is empty text without a source, http_headers_json is compact JSON
// object text or null for no headers, is_adult is 1 or 0.
PackedRow packLiveChannelRow(const MediaItem &item);
// packLiveChannelRow for every item, yielding to the UI loop ("live-pack-rows").
QCoro::Task<PackedRows> packLiveChannelRowsYielding(std::vector<MediaItem> items);
// The row itself when all its keys are live_channels columns; otherwise only
// those columns it has, in column order.
PackedRow sanitizeLiveChannelRow(const PackedRow &row);

} // namespace kivo
