/*
 * Looks up object keys, handing back one shared null value for missing keys.
 */
#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo::record_json {

const Json &at(const Json &object, std::string_view key) {
    static const Json null;
    const Json *v = json::find(object, key);
    return v ? *v : null;
}

} // namespace kivo::record_json
