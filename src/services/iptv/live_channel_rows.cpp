/*
 * Converts live channels between three shapes: the MediaItem, a PackedRow keyed by column name,
 * and the compact LiveChannelRow with its texts in one UTF-8 buffer. A MediaItem reaches the
 * compact form through liveChannelRow and the packed form through packLiveChannelRow, while
 * fromPacked and toPacked cross between the two forms. These routes share the column constants and
 * have to agree on which missing values become null and which become empty text. The compact row's
 * constructor fills the buffer, the end offsets and the null bits together, and the accessors rely
 * on the three matching.
 */
#include "services/iptv/live_channel_rows.h"

#include "compat/ui_yield.h"
#include "core/json_read.h"

#include <nlohmann/json.hpp>

namespace kivo {

const QString LiveColumns::id = QStringLiteral("id");
const QString LiveColumns::sourceId = QStringLiteral("source_id");
const QString LiveColumns::title = QStringLiteral("title");
const QString LiveColumns::playUrl = QStringLiteral("play_url");
const QString LiveColumns::origin = QStringLiteral("origin");
const QString LiveColumns::thumbnailUrl = QStringLiteral("thumbnail_url");
const QString LiveColumns::groupName = QStringLiteral("group_name");
const QString LiveColumns::channelId = QStringLiteral("channel_id");
const QString LiveColumns::channelName = QStringLiteral("channel_name");
const QString LiveColumns::streamId = QStringLiteral("stream_id");
const QString LiveColumns::epgChannelId = QStringLiteral("epg_channel_id");
const QString LiveColumns::serverItemId = QStringLiteral("server_item_id");
const QString LiveColumns::catchupDays = QStringLiteral("catchup_days");
const QString LiveColumns::httpHeadersJson = QStringLiteral("http_headers_json");
const QString LiveColumns::isAdult = QStringLiteral("is_adult");

// The order is part of the result elsewhere: the content fingerprint joins a row's values in it,
// so moving a column changes the fingerprints of non-empty channel sets. addFingerprintLine spells
// out the same order by hand and has to follow.
const QStringList &LiveColumns::all() {
    static const QStringList columns{id,           sourceId,     title,       playUrl,         origin,
                                     thumbnailUrl, groupName,    channelId,   channelName,     streamId,
                                     epgChannelId, serverItemId, catchupDays, httpHeadersJson, isAdult};
    return columns;
}

bool LiveColumns::isColumn(QStringView name) {
    return all().contains(name);
}

namespace {
// An absent text becomes an invalid QVariant, which packedText reads back as null; a present but
// empty text stays a valid value.
QVariant optionalText(const std::optional<QString> &value) {
    return value ? QVariant(*value) : QVariant();
}

// The view borrows the characters of `text`, so the optional has to outlive the row constructor
// that reads it.
std::optional<QStringView> viewOf(const std::optional<QString> &text) {
    return text ? std::optional<QStringView>(*text) : std::nullopt;
}

// Appends `text` as UTF-8; ASCII, most of what rows hold, byte by byte.
void appendUtf8(QByteArray &out, QStringView text) {
    const qsizetype n = text.size();
    const char16_t *in = text.utf16();
    qsizetype i = 0;
    // A UTF-16 unit below 0x80 is the same single byte in UTF-8, so a text that passes to the end
    // needs exactly n bytes.
    while (i < n && in[i] < 0x80)
        ++i;
    if (i == n) {
        const qsizetype at = out.size();
        out.resize(at + n);
        char *to = out.data() + at;
        for (qsizetype k = 0; k < n; ++k)
            to[k] = static_cast<char>(in[k]);
        return;
    }
    // One unit from 0x80 up sends the whole text here, e.g. "é" becomes two bytes. Nothing has
    // been appended yet at this point, so no part is written twice.
    out += text.toUtf8();
}

std::optional<QString> packedText(const PackedRow &row, const QString &column) {
    const QVariant *v = row.find(column);
    if (!v || !v->isValid() || v->isNull())
        return std::nullopt;
    return packedValueText(*v);
}
} // namespace

// Example: "a1", none, "TV" give the bytes "a1TV", the ends 2, 2, 4 and null bit 1. The title then
// spans bytes 2 to 4, and the ten texts not given are null with end 4.
LiveChannelRow::LiveChannelRow(std::initializer_list<std::optional<QStringView>> texts, qint64 catchupDays,
                               bool adult)
    : m_adult(adult), m_catchupDays(catchupDays) {
    // Counts UTF-16 units, which is exact for ASCII and only a starting capacity for other texts;
    // the buffer grows when their UTF-8 is longer.
    qsizetype size = 0;
    for (const std::optional<QStringView> &text : texts)
        size += text ? text->size() : 0;
    m_bytes.reserve(size);
    int t = 0;
    for (const std::optional<QStringView> &text : texts) {
        // Texts beyond the thirteenth are ignored, which keeps `t` within m_end.
        if (t == kTexts)
            break;
        if (text)
            appendUtf8(m_bytes, *text);
        else
            m_nulls |= quint16(1u << t);
        // Set for null texts too: utf8() starts a text at the previous entry's end, so a null one
        // must repeat the current end to stay empty and leave the next start right.
        m_end[size_t(t++)] = quint32(m_bytes.size());
    }
    for (; t < kTexts; ++t) {
        m_nulls |= quint16(1u << t);
        m_end[size_t(t)] = quint32(m_bytes.size());
    }
}

// The first five columns are written as text even when null, so a null title comes out as empty
// text. The later text columns keep null as an invalid QVariant.
PackedRow LiveChannelRow::toPacked() const {
    const auto value = [&](Text t) { return isNull(t) ? QVariant() : QVariant(text(t)); };
    PackedRow row;
    row.reserve(15);
    row.insertNew(LiveColumns::id, text(id));
    row.insertNew(LiveColumns::sourceId, text(sourceId));
    row.insertNew(LiveColumns::title, text(title));
    row.insertNew(LiveColumns::playUrl, text(playUrl));
    row.insertNew(LiveColumns::origin, text(origin));
    row.insertNew(LiveColumns::thumbnailUrl, value(thumbnailUrl));
    row.insertNew(LiveColumns::groupName, value(groupName));
    row.insertNew(LiveColumns::channelId, value(channelId));
    row.insertNew(LiveColumns::channelName, value(channelName));
    row.insertNew(LiveColumns::streamId, value(streamId));
    row.insertNew(LiveColumns::epgChannelId, value(epgChannelId));
    row.insertNew(LiveColumns::serverItemId, value(serverItemId));
    row.insertNew(LiveColumns::catchupDays, m_catchupDays);
    row.insertNew(LiveColumns::httpHeadersJson, value(httpHeadersJson));
    row.insertNew(LiveColumns::isAdult, static_cast<qint64>(m_adult ? 1 : 0));
    return row;
}

LiveChannelRow LiveChannelRow::fromPacked(const PackedRow &row) {
    using C = LiveColumns;
    // Keeps the converted strings alive until the constructor has copied them, as the views below
    // point into this array. The order is that of Text, where the headers directly follow
    // serverItemId because catchup_days is no text.
    const std::optional<QString> texts[kTexts] = {
        packedText(row, C::id),           packedText(row, C::sourceId),     packedText(row, C::title),
        packedText(row, C::playUrl),      packedText(row, C::origin),       packedText(row, C::thumbnailUrl),
        packedText(row, C::groupName),    packedText(row, C::channelId),    packedText(row, C::channelName),
        packedText(row, C::streamId),     packedText(row, C::epgChannelId), packedText(row, C::serverItemId),
        packedText(row, C::httpHeadersJson)};
    return LiveChannelRow({viewOf(texts[0]), viewOf(texts[1]), viewOf(texts[2]), viewOf(texts[3]),
                           viewOf(texts[4]), viewOf(texts[5]), viewOf(texts[6]), viewOf(texts[7]),
                           viewOf(texts[8]), viewOf(texts[9]), viewOf(texts[10]), viewOf(texts[11]),
                           viewOf(texts[12])},
                          row.integer(C::catchupDays, 0), row.integer(C::isAdult, 0) != 0);
}

LiveChannelRow liveChannelRow(const MediaItem &item) {
    std::optional<QString> headers;
    if (!item.httpHeaders.isEmpty())
        headers = QString::fromStdString(json::stringMap(item.httpHeaders).dump());
    const QLatin1StringView origin(kMediaOriginNames.name(item.origin));
    // The view passed below needs UTF-16 text to point at, so the Latin-1 name is widened into a
    // local first.
    const QString originText = origin;
    // A missing source gives empty text, never null, as in packLiveChannelRow. The temporary
    // QString behind that view lives until the full expression ends, after the constructor has
    // copied it.
    return LiveChannelRow({QStringView(item.id), QStringView(item.sourceId ? *item.sourceId : QString()),
                           QStringView(item.title), QStringView(item.playUrl), QStringView(originText),
                           viewOf(item.thumbnailUrl), viewOf(item.group), viewOf(item.channelId),
                           viewOf(item.channelName), viewOf(item.streamId), viewOf(item.epgChannelId),
                           viewOf(item.serverItemId), viewOf(headers)},
                          item.catchupDays, item.isAdult);
}

LiveChannelRows liveChannelRowsOf(const PackedRows &rows) {
    LiveChannelRows out;
    out.reserve(rows.size());
    for (const PackedRow &row : rows)
        out.push_back(LiveChannelRow::fromPacked(row));
    return out;
}

// Keep these values in step with liveChannelRow: the packed and compact content fingerprints of
// the same channels agree only while both give the same texts.
PackedRow packLiveChannelRow(const MediaItem &item) {
    PackedRow row;
    row.reserve(15);
    row.insertNew(LiveColumns::id, item.id);
    row.insertNew(LiveColumns::sourceId, item.sourceId.value_or(QString()));
    row.insertNew(LiveColumns::title, item.title);
    row.insertNew(LiveColumns::playUrl, item.playUrl);
    row.insertNew(LiveColumns::origin, QString(kMediaOriginNames.name(item.origin)));
    row.insertNew(LiveColumns::thumbnailUrl, optionalText(item.thumbnailUrl));
    row.insertNew(LiveColumns::groupName, optionalText(item.group));
    row.insertNew(LiveColumns::channelId, optionalText(item.channelId));
    row.insertNew(LiveColumns::channelName, optionalText(item.channelName));
    row.insertNew(LiveColumns::streamId, optionalText(item.streamId));
    row.insertNew(LiveColumns::epgChannelId, optionalText(item.epgChannelId));
    row.insertNew(LiveColumns::serverItemId, optionalText(item.serverItemId));
    row.insertNew(LiveColumns::catchupDays, static_cast<qint64>(item.catchupDays));
    if (item.httpHeaders.isEmpty()) {
        row.insertNew(LiveColumns::httpHeadersJson, QVariant());
    } else {
        const std::string text = json::stringMap(item.httpHeaders).dump();
        row.insertNew(LiveColumns::httpHeadersJson, QString::fromStdString(text));
    }
    row.insertNew(LiveColumns::isAdult, static_cast<qint64>(item.isAdult ? 1 : 0));
    return row;
}

// Taking `items` by value lets the coroutine own the channels across suspensions, so the caller's
// vector need not stay alive.
QCoro::Task<PackedRows> packLiveChannelRowsYielding(std::vector<MediaItem> items) {
    if (items.empty())
        co_return PackedRows{};
    // Built outside the co_await expression: GCC 12 destroys such temporaries twice.
    auto pack = [](const MediaItem &item) { return packLiveChannelRow(item); };
    QCoro::Task<PackedRows> packing = mapYielding(std::move(items), pack, QStringLiteral("live-pack-rows"));
    co_return co_await packing;
}

PackedRow sanitizeLiveChannelRow(const PackedRow &row) {
    bool clean = true;
    // Looks only for a foreign key. A row without one is returned with its entries in their
    // present order, even if that is not table order.
    for (const auto &entry : row.entries()) {
        if (!LiveColumns::isColumn(entry.first)) {
            clean = false;
            break;
        }
    }
    if (clean)
        return row;
    PackedRow out;
    out.reserve(15);
    // Walking the columns instead of the entries gives table order and drops foreign keys: title,
    // foo, id becomes id, title. Columns the row lacks stay absent and are not filled with null.
    for (const QString &column : LiveColumns::all()) {
        if (const QVariant *v = row.find(column))
            out.insertNew(column, *v);
    }
    return out;
}

} // namespace kivo
