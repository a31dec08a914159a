#pragma once

#include <type_traits>

namespace kivo {

// A copy of `value` as a temporary. QCoro's return_value(U &&) moves from a
// non-const lvalue, so `co_return m_cache;` would empty the cache; write
// `co_return copyOf(m_cache);` for anything that outlives the coroutine.
template <class T>
std::remove_cvref_t<T> copyOf(const T &value) {
    return value;
}

} // namespace kivo
