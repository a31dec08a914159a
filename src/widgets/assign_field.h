#pragma once

namespace kivo {

// Stores value in field; true when it changed.
template <typename T> bool assignField(T &field, T value) {
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace kivo
