#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace kivo::test {

// Storage for one T that a test destroys while coroutines of it still wait.
// Once gone, the storage is zeroed, and in AddressSanitizer builds poisoned,
// so that any read of it is reported; untouched() tells whether anything
// wrote to it since.
template <typename T> class GoneObject {
public:
    template <typename... Args> explicit GoneObject(Args &&...args) {
        m_object = new (m_storage) T(std::forward<Args>(args)...);
    }
    ~GoneObject() {
        if (m_object)
            m_object->~T();
        unpoison();
    }
    GoneObject(const GoneObject &) = delete;
    GoneObject &operator=(const GoneObject &) = delete;

    T &operator*() const { return *m_object; }
    T *operator->() const { return m_object; }

    void destroy() {
        m_object->~T();
        m_object = nullptr;
        std::memset(m_storage, 0, sizeof(T));
#if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION(m_storage, sizeof(T));
#endif
    }
    // No byte of the destroyed object changed.
    bool untouched() {
        unpoison();
        const bool same =
            std::all_of(m_storage, m_storage + sizeof(T), [](std::byte b) { return b == std::byte{0}; });
        if (!m_object) {
#if defined(__SANITIZE_ADDRESS__)
            ASAN_POISON_MEMORY_REGION(m_storage, sizeof(T));
#endif
        }
        return same;
    }

private:
    void unpoison() {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(m_storage, sizeof(T));
#endif
    }

    alignas(T) std::byte m_storage[sizeof(T)];
    T *m_object = nullptr;
};

} // namespace kivo::test
