#pragma once

// Key-based shorthands beyond record_json.h for the tracker records.
#include "core/date_time.h"
#include "core/json.h"
#include "core/json_read.h"
#include "models/record_json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kivo::fields {

// The value under `key` unless it is absent or null.
const Json *present(const Json &object, std::string_view key);
// The first of `keys` that is present and not null.
const Json *firstPresent(const Json &object, std::initializer_list<std::string_view> keys);
// An object or nothing; any other kind is a type error.
const Json *optObject(const Json &object, std::string_view key);
// A list or nothing; any other kind is a type error.
const Json *optArray(const Json &object, std::string_view key);
const Json &emptyObject();

// Readers by key: see record_json.h for text, flag, real and integer.
inline std::optional<DateTime> optDate(const Json &o, std::string_view key) {
    return json::readOptDateLenient(record_json::at(o, key), key);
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
