#pragma once

// Light header: the JSON value type without nlohmann's full definitions.
// Include <nlohmann/json.hpp> in .cpp files that build or read values.
#include <nlohmann/json_fwd.hpp>

namespace kivo {

// Ordered so written forms keep their key order; reals keep their decimal point.
using Json = nlohmann::ordered_json;

} // namespace kivo
