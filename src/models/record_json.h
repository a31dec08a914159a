#pragma once

#include "core/json.h"
#include "core/json_read.h"

#include <string_view>

namespace kivo::record_json {

// The value under `key` of an object, or null when absent; lets the narrow
// record readers hand a key straight to the json:: readers.
const Json &at(const Json &object, std::string_view key);

inline std::optional<QString> text(const Json &object, std::string_view key) {
    return json::readOptText(at(object, key), key);
}
inline std::optional<bool> flag(const Json &object, std::string_view key) {
    return json::readOptBool(at(object, key), key);
}
inline std::optional<double> real(const Json &object, std::string_view key) {
    return json::readOptReal(at(object, key), key);
}
inline std::optional<std::int64_t> integer(const Json &object, std::string_view key) {
    return json::readOptInt(at(object, key), key);
}

} // namespace kivo::record_json
