#pragma once

// Key-based shorthands over core/json_read.h for the narrow tracker records.
#include "core/date_time.h"
#include "core/json.h"
#include "core/json_read.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kivo::fields {

// The value under `key`, or a null value when absent.
const Json &at(const Json &object, std::string_view key);
// The value under `key` unless it is absent or null.
const Json *present(const Json &object, std::string_view key);
// The first of `keys` that is present and not null.
const Json *firstPresent(const Json &object, std::initializer_list<std::string_view> keys);
// An object or nothing; any other kind is a type error.
const Json *optObject(const Json &object, std::string_view key);
// A list or nothing; any other kind is a type error.
const Json *optArray(const Json &object, std::string_view key);
const Json &emptyObject();

inline std::optional<std::int64_t> optInt(const Json &o, std::string_view key) {
    return json::readOptInt(at(o, key), key);
}
inline std::optional<double> optReal(const Json &o, std::string_view key) { return json::readOptReal(at(o, key), key); }
inline std::optional<QString> optText(const Json &o, std::string_view key) { return json::readOptText(at(o, key), key); }
inline std::optional<bool> optBool(const Json &o, std::string_view key) { return json::readOptBool(at(o, key), key); }
inline std::optional<DateTime> optDate(const Json &o, std::string_view key) {
    return json::readOptDateLenient(at(o, key), key);
}
// Text, trimmed; absent stays absent, an empty result stays empty.
std::optional<QString> trimmedText(const Json &o, std::string_view key);
// Text, trimmed; absent when absent or empty after trimming.
std::optional<QString> nonBlankText(const Json &o, std::string_view key);

// Writers: null for nothing.
inline Json write(const std::optional<std::int64_t> &v) { return json::optInt(v); }
inline Json write(const std::optional<double> &v) { return json::optReal(v); }
inline Json write(const std::optional<QString> &v) { return json::optText(v); }
inline Json write(const std::optional<DateTime> &v) { return json::optDate(v); }
inline Json write(const QString &v) { return json::text(v); }

} // namespace kivo::fields
