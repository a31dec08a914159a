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
QVariant optionalText(const std::optional<QString> &value) {
    return value ? QVariant(*value) : QVariant();
}
} // namespace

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
    for (const QString &column : LiveColumns::all()) {
        if (const QVariant *v = row.find(column))
            out.insertNew(column, *v);
    }
    return out;
}

} // namespace kivo
