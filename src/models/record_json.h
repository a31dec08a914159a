#pragma once

#include "core/json.h"

#include <QString>
#include <optional>

namespace kivo::record_json {

// Typed field access for the record readers: a missing key or null gives
// nothing, a value of another kind throws DecodeError naming the record and key.
const Json *field(const Json &object, const char *key);
[[noreturn]] void wrongKind(const char *record, const char *key, const char *expected);
void requireObject(const Json &value, const char *record);

std::optional<QString> text(const Json &object, const char *record, const char *key);
std::optional<bool> flag(const Json &object, const char *record, const char *key);
std::optional<double> real(const Json &object, const char *record, const char *key);
// Any JSON number, truncated toward zero.
std::optional<qint64> integer(const Json &object, const char *record, const char *key);

inline Json orNull(const std::optional<QString> &v) {
    return v ? Json(v->toStdString()) : Json(nullptr);
}

} // namespace kivo::record_json
