#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "core/local_zone_offsets.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo {

// One programme of the guide. Every maker sets all fields.
struct EpgProgram {
    // XMLTV channel id, or the portal's stream id.
    QString channelId;
    QString title;
    DateTime start;
    // Exclusive.
    DateTime end;
    std::optional<QString> description;
    std::optional<QString> imageUrl;
    // The portal's own programme id, for archive playback.
    std::optional<QString> catchupId;
    bool hasArchive = false;

    // "channelId", "title", "start" and "end" (ISO-8601 in UTC), then
    // "description", "imageUrl", "catchupId" when set, and "hasArchive".
    Json toJson() const;

    std::chrono::microseconds duration() const;
    // start <= t < end.
    bool isAiringAt(const DateTime &t) const;
    // Elapsed whole milliseconds over the length in whole milliseconds,
    // clamped to 0..1; 0 when not airing or the programme has no length.
    double progressAt(const DateTime &t) const;
    // "HH:MM–HH:MM" in local time.
    QString timeWindow() const;
    // The same, with the local offsets read beforehand.
    QString timeWindow(const LocalZoneOffsets &zone) const;

    // `t` in local time as "HH:MM".
    static QString clockOf(const DateTime &t);
    static QString clockOf(const DateTime &t, const LocalZoneOffsets &zone);
    // channel item id, "|", start in UTC milliseconds since the epoch, "|", title.
    static QString reminderKey(const QString &channelItemId, const EpgProgram &program);
};

// A reminder set for one programme on one channel.
struct EpgReminder {
    // The programme's reminderKey.
    QString id;
    // Id of the live channel item.
    QString mediaItemId;
    QString channelTitle;
    QString programTitle;
    // In UTC.
    DateTime start;
    std::optional<QString> epgChannelId;
    std::optional<QString> description;

    // Texts are text or null (empty when absent); "start" must be ISO-8601
    // text and is turned to UTC. Anything else throws DecodeError.
    static EpgReminder fromJson(const Json &json);
    // "epgChannelId" and "description" only when set.
    Json toJson() const;

    static EpgReminder fromProgram(const QString &channelTitle, const QString &channelItemId,
                                   const EpgProgram &program);
    // Stable across runs, never negative: FNV-1a of the id, lowest 31 bits.
    std::int32_t notificationId() const;
};

// The programme rows of one guide as the guide database stores them, held
// compactly: texts are UTF-8 views into the guide's own bytes where they
// read there unchanged, else into a text arena of their own.
class EpgGuideRows {
public:
    // A text of a row: a span of the source or (with kInArena) of the arena.
    struct Text {
        static constexpr quint32 kInArena = 0x8000'0000u;
        static constexpr quint32 kNull = 0xFFFF'FFFFu;
        quint32 at = 0;
        quint32 size = kNull;
        bool isNull() const { return size == kNull; }
    };
    struct Row {
        qint64 startMs = 0;
        qint64 endMs = 0;
        Text title;
        Text description;
        Text imageUrl;
        // Index into channelIds().
        quint32 channel = 0;
        // Place in the guide.
        quint32 order = 0;
    };

    EpgGuideRows() = default;
    // Texts may point into `source`, which the rows keep.
    explicit EpgGuideRows(QByteArray source);

    // A source span usable as a text: inside the source and addressable.
    bool canReference(qint64 at, qint64 size) const;
    Text referenceSource(qint64 at, qint64 size) const;
    Text copyToArena(QByteArrayView text);
    // The index of a channel id (UTF-8), added when new.
    quint32 channelIndex(QByteArrayView id);
    void append(const Row &row) { m_rows.push_back(row); }

    QByteArrayView text(Text t) const;
    std::optional<QByteArrayView> optionalText(Text t) const;
    QByteArrayView channelId(const Row &row) const { return m_channelIds[row.channel]; }

    // Lets go of every row, text and the source.
    void clear();

    // Into the order of the guide table's key: channel id, start, end, title
    // (texts compared bytewise, as SQLite does), then guide order.
    void sortByKey();

    const QByteArray &source() const { return m_source; }
    const std::vector<Row> &rows() const { return m_rows; }
    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const std::vector<QByteArray> &channelIds() const { return m_channelIds; }

private:
    QByteArray m_source;
    QByteArray m_arena;
    std::vector<QByteArray> m_channelIds;
    QHash<QByteArray, quint32> m_channelIndex;
    std::vector<Row> m_rows;
};

} // namespace kivo
