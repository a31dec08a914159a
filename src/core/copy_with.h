#pragma once

#include <optional>

namespace kivo {

// copyWith helper: a given replacement overwrites the field, nothing keeps it.
template <typename Field, typename Value>
void replaceIfGiven(Field &field, const std::optional<Value> &replacement) {
    if (replacement)
        field = *replacement;
}

} // namespace kivo
