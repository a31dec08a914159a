#include "services/ads/vast_url.h"

#include "core/json_read.h"
#include "core/uri.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const Json *firstKey(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        if (const Json *value = json::find(object, key))
            return value;
    }
    return nullptr;
}

} // namespace

std::optional<QString> readHttpUrl(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<Uri> uri = Uri::parse(trimmed);
    if (!uri || (uri->scheme() != QLatin1String("http") && uri->scheme() != QLatin1String("https")) ||
        uri->host().isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> readHttpUrl(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    return readHttpUrl(json::toQString(value.get_ref<const std::string &>()));
}

std::optional<QString> vastUrlFromJson(const Json &object, bool allowEmpty) {
    if (!object.is_object())
        return std::nullopt;
    const Json *value = firstKey(object, {"vastUrl", "vast", "prerollUrl"});
    if (!value) {
        const Json *ads = json::find(object, "ads");
        if (ads && ads->is_object())
            value = firstKey(*ads, {"vastUrl", "vast"});
    }
    if (!value)
        return std::nullopt;
    if (std::optional<QString> url = readHttpUrl(*value))
        return url;
    return allowEmpty ? std::optional<QString>(QString()) : std::nullopt;
}

} // namespace kivo
