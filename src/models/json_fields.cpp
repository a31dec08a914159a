#include "models/json_fields.h"

#include <nlohmann/json.hpp>

namespace kivo::fields {

const Json *present(const Json &object, std::string_view key) {
    const Json *v = json::find(object, key);
    return v && !v->is_null() ? v : nullptr;
}

const Json *firstPresent(const Json &object, std::initializer_list<std::string_view> keys) {
    for (auto key : keys) {
        if (const Json *v = present(object, key))
            return v;
    }
    return nullptr;
}

const Json *optObject(const Json &object, std::string_view key) {
    const Json *v = present(object, key);
    if (v && !v->is_object())
        json::throwWrongKind(key, "an object", *v);
    return v;
}

const Json *optArray(const Json &object, std::string_view key) {
    const Json *v = present(object, key);
    if (v && !v->is_array())
        json::throwWrongKind(key, "a list", *v);
    return v;
}

const Json &emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

std::optional<QString> trimmedText(const Json &o, std::string_view key) {
    auto text = record_json::text(o, key);
    if (text)
        *text = text->trimmed();
    return text;
}

std::optional<QString> nonBlankText(const Json &o, std::string_view key) {
    auto text = trimmedText(o, key);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace kivo::fields
