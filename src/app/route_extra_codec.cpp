/*
 * Converts route extras between typed records, tagged JSON, and the QVariant values that QML
 * screens exchange. Outwards, toVariant calls toPlain, which calls encode; inwards, fromVariant
 * calls fromPlain, which calls decode. The "__route" tag tells maps of different kinds apart, so
 * writer and reader must use the same tag text. Input that cannot be read as a record is kept as
 * plain JSON or becomes no extra.
 */
#include "app/route_extra_codec.h"

#include "core/errors.h"
#include "core/json_read.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

constexpr const char *kTag = "__route";

bool hasTag(const Json &json, const char *tag) {
    if (!json.is_object())
        return false;
    const Json *v = json::find(json, kTag);
    return v && v->is_string() && v->get_ref<const std::string &>() == tag;
}

// The order counts: category args first, then a tagged category, then an item, which is the last
// guess for a map. A failed category returns the raw value at once, so it is not tried as an item
// as well.
RouteExtra decodeJson(const Json &value) {
    try {
        if (auto args = CatalogCategoryArgs::tryParse(value))
            return *args;
    } catch (const std::exception &) {
        return value; // a tagged map whose category does not read
    }
    if (hasTag(value, "IptvCategory")) {
        try {
            return IptvCategory::fromJson(value);
        } catch (const std::exception &) {
            return value;
        }
    }
    try {
        if (auto item = mediaItemFromRouteExtra(value))
            return *item;
    } catch (const std::exception &) {
    }
    // Reached both when the value is no item and when reading it as one threw; the caller still
    // gets the data.
    return value;
}

} // namespace

RouteExtra KivoRouteExtraCodec::encode(const RouteExtra &extra) {
    if (const auto *args = std::get_if<CatalogCategoryArgs>(&extra))
        return args->toJson();
    if (const auto *item = std::get_if<MediaItem>(&extra))
        return item->toJson();
    if (const auto *category = std::get_if<IptvCategory>(&extra)) {
        Json map = Json::object();
        map[kTag] = "IptvCategory";
        // The JSON is held in a named variable because items() only refers to it; looping over a
        // temporary would leave that reference dangling.
        const Json fields = category->toJson();
        for (const auto &[key, value] : fields.items())
            map[key] = value;
        return map;
    }
    return extra;
}

RouteExtra KivoRouteExtraCodec::decode(const RouteExtra &extra) {
    if (const auto *json = std::get_if<Json>(&extra))
        return decodeJson(*json);
    return extra;
}

Json KivoRouteExtraCodec::toPlain(const RouteExtra &extra) {
    // After encoding, the three record types are already Json, so only Json, a text, the list
    // filter or nothing remain to be told apart.
    const RouteExtra encoded = encode(extra);
    if (const auto *json = std::get_if<Json>(&encoded))
        return *json;
    if (const auto *text = std::get_if<QString>(&encoded))
        return json::text(*text);
    if (const auto *filter = std::get_if<MyListSourceFilter>(&encoded)) {
        Json map = Json::object();
        map[kTag] = "MyListSourceFilter";
        map["source"] = json::toStd(MyListSourceFilterX::name(*filter));
        return map;
    }
    return nullptr;
}

RouteExtra KivoRouteExtraCodec::fromPlain(const Json &plain) {
    if (plain.is_null())
        return std::monostate{};
    if (plain.is_string())
        return json::toQString(plain.get_ref<const std::string &>());
    if (hasTag(plain, "MyListSourceFilter")) {
        const Json *source = json::find(plain, "source");
        // A missing source or one that is not a string is passed on as no name, leaving the choice
        // of filter to fromName.
        return MyListSourceFilterX::fromName(
            source && source->is_string()
                ? std::optional(json::toQString(source->get_ref<const std::string &>()))
                : std::nullopt);
    }
    return decode(plain);
}

RouteExtra KivoRouteExtraCodec::fromVariant(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::monostate{};
    if (value.metaType() == QMetaType::fromType<MediaItem>())
        return value.value<MediaItem>();
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    // A JS object bound to a var property reaches C++ as a QJSValue.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return fromVariant(value.value<QJSValue>().toVariant());
    // Only objects go on from here; numbers, booleans and lists give no extra.
    const QJsonValue jsonValue = QJsonValue::fromVariant(value);
    if (!jsonValue.isObject())
        return std::monostate{};
    // The compact text is the bridge between Qt's JSON types and the Json type that fromPlain
    // reads.
    const QByteArray text = QJsonDocument(jsonValue.toObject()).toJson(QJsonDocument::Compact);
    try {
        return fromPlain(Json::parse(text.constData(), text.constData() + text.size()));
    } catch (const std::exception &) {
        return std::monostate{};
    }
}

QVariant KivoRouteExtraCodec::toVariant(const RouteExtra &extra) {
    const Json plain = toPlain(extra);
    if (plain.is_null())
        return {};
    if (plain.is_string())
        return json::toQString(plain.get_ref<const std::string &>());
    // Wrapped so that scalars pass through the document reader too.
    const std::string text = Json::array({plain}).dump();
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    // Taking element 0 removes the wrapper: a plain 7 is written as "[7]" and comes back as the
    // number 7.
    return doc.array().at(0).toVariant();
}

} // namespace kivo
