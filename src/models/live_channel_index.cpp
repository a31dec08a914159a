#include "models/live_channel_index.h"

#include "core/json_read.h"
#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

QStringList readList(const Json &value) {
    QStringList out;
    if (!value.is_array())
        return out;
    out.reserve(static_cast<qsizetype>(value.size()));
    for (const Json &element : value) {
        QString text = json::textForm(element);
        if (!text.isEmpty())
            out.append(std::move(text));
    }
    return out;
}

InsertionOrderedMap<QStringList> readListMap(const Json &value) {
    InsertionOrderedMap<QStringList> out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = json::toQString(it.key());
        if (!key.isEmpty())
            out.insert(key, readList(it.value()));
    }
    return out;
}

InsertionOrderedMap<qint64> readCounts(const Json &value) {
    InsertionOrderedMap<qint64> out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = json::toQString(it.key());
        if (key.isEmpty())
            continue;
        const Json &v = it.value();
        qint64 count = 1;
        if (v.is_number()) {
            try {
                count = json::readInt(v, it.key(), 1);
            } catch (const std::exception &) {
                count = 1; // beyond the 64-bit range
            }
        } else {
            bool ok = false;
            const qint64 parsed = json::textForm(v).trimmed().toLongLong(&ok, 10);
            count = ok ? parsed : 1;
        }
        out.insert(key, count);
    }
    return out;
}

InsertionOrderedMap<QString> readTextMap(const Json &value) {
    InsertionOrderedMap<QString> out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = json::toQString(it.key());
        QString text = json::textForm(it.value());
        if (!key.isEmpty() && !text.isEmpty())
            out.insert(key, std::move(text));
    }
    return out;
}

Json listMapJson(const InsertionOrderedMap<QStringList> &map) {
    Json j = Json::object();
    for (const auto &[key, ids] : map.entries())
        j[json::toStd(key)] = json::textList(ids);
    return j;
}

} // namespace

Json LiveChannelIndex::toJson() const {
    Json j = Json::object();
    j["fingerprint"] = json::text(fingerprint);
    j["allIds"] = json::textList(allIds);
    j["idsByGroup"] = listMapJson(idsByGroup);
    Json counts = Json::object();
    for (const auto &[id, count] : variantCountById.entries())
        counts[json::toStd(id)] = count;
    j["variantCountById"] = std::move(counts);
    Json families = Json::object();
    for (const auto &[id, family] : familyByChannelId.entries())
        families[json::toStd(id)] = json::text(family);
    j["familyByChannelId"] = std::move(families);
    j["variantIdsByFamily"] = listMapJson(variantIdsByFamily);
    return j;
}

LiveChannelIndex LiveChannelIndex::fromJson(const Json &value) {
    LiveChannelIndex index;
    if (!value.is_object())
        return index;
    index.fingerprint = json::textFormOrEmpty(record_json::at(value, "fingerprint"));
    index.allIds = readList(record_json::at(value, "allIds"));
    index.idsByGroup = readListMap(record_json::at(value, "idsByGroup"));
    index.variantCountById = readCounts(record_json::at(value, "variantCountById"));
    index.familyByChannelId = readTextMap(record_json::at(value, "familyByChannelId"));
    index.variantIdsByFamily = readListMap(record_json::at(value, "variantIdsByFamily"));
    return index;
}

QStringList LiveChannelIndex::idsForGroup(const QString &group) const {
    if (group.isEmpty())
        return allIds;
    const QStringList *ids = idsByGroup.find(group);
    return ids ? *ids : QStringList();
}

} // namespace kivo
