/*
 * Parses JSON text for tests; malformed text throws, as nlohmann's parse does by default.
 */
#pragma once

#include "core/json.h"

#include <nlohmann/json.hpp>

namespace kivo::test {

inline kivo::Json parse(const char *text) {
    return kivo::Json::parse(text);
}

} // namespace kivo::test
