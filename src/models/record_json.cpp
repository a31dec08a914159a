#include "models/record_json.h"

#include "core/errors.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace kivo::record_json {

const Json *field(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

void wrongKind(const char *record, const char *key, const char *expected) {
    throw DecodeError(QStringLiteral("%1: \"%2\" must be %3")
                          .arg(QLatin1String(record), QLatin1String(key), QLatin1String(expected)));
}

void requireObject(const Json &value, const char *record) {
    if (!value.is_object())
        throw DecodeError(QStringLiteral("%1: not a JSON object").arg(QLatin1String(record)));
}

std::optional<QString> text(const Json &object, const char *record, const char *key) {
    const Json *v = field(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongKind(record, key, "text");
    return QString::fromStdString(v->get_ref<const std::string &>());
}

std::optional<bool> flag(const Json &object, const char *record, const char *key) {
    const Json *v = field(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongKind(record, key, "a boolean");
    return v->get<bool>();
}

std::optional<double> real(const Json &object, const char *record, const char *key) {
    const Json *v = field(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        wrongKind(record, key, "a number");
    return v->get<double>();
}

std::optional<qint64> integer(const Json &object, const char *record, const char *key) {
    const Json *v = field(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer())
        return v->is_number_unsigned() ? static_cast<qint64>(v->get<std::uint64_t>()) : v->get<std::int64_t>();
    if (!v->is_number())
        wrongKind(record, key, "a number");
    return static_cast<qint64>(std::trunc(v->get<double>()));
}

} // namespace kivo::record_json
