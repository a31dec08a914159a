// A list whose stamp moves on every change: readers keep the stamp they saw
// and know the rows are the same while it holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kivo {

namespace stamped_list_detail {
// One counter for every list, so two lists never share a stamp unless one
// is a copy of the other.
inline std::uint64_t nextStamp() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}
} // namespace stamped_list_detail

// Reads are those of a const std::vector; every write goes through a member
// that takes a new stamp after it, so no edit (in place or whole) keeps it.
template <typename T> class StampedList {
public:
    using value_type = T;
    using size_type = typename std::vector<T>::size_type;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;
    using const_reference = const T &;
    using reference = const T &;

    StampedList() = default;
    explicit StampedList(std::vector<T> items) : m_items(std::move(items)), m_stamp(stamped_list_detail::nextStamp()) {}
    StampedList(const StampedList &) = default;
    StampedList(StampedList &&other) noexcept : m_items(std::move(other.m_items)), m_stamp(other.m_stamp) {
        other.touch();
    }
    StampedList &operator=(const StampedList &other) {
        m_items = other.m_items;
        m_stamp = other.m_stamp;
        return *this;
    }
    StampedList &operator=(StampedList &&other) noexcept {
        m_items = std::move(other.m_items);
        m_stamp = other.m_stamp;
        other.touch();
        return *this;
    }
    StampedList &operator=(std::vector<T> items) {
        m_items = std::move(items);
        touch();
        return *this;
    }
    StampedList &operator=(std::initializer_list<T> items) {
        m_items = items;
        touch();
        return *this;
    }

    // The value that moves whenever the rows change; 0 for a list never written.
    std::uint64_t stamp() const { return m_stamp; }

    const std::vector<T> &items() const { return m_items; }
    operator const std::vector<T> &() const { return m_items; }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    const_iterator cbegin() const { return m_items.cbegin(); }
    const_iterator cend() const { return m_items.cend(); }
    size_type size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const T &operator[](size_type i) const { return m_items[i]; }
    const T &front() const { return m_items.front(); }
    const T &back() const { return m_items.back(); }
    const T *data() const { return m_items.data(); }

    void clear() {
        m_items.clear();
        touch();
    }
    void push_back(T item) {
        m_items.push_back(std::move(item));
        touch();
    }
    // Changes the rows in place; `change` gets the rows and must not keep them.
    template <typename F> decltype(auto) edit(F &&change) {
        struct Touch {
            StampedList *list;
            ~Touch() { list->touch(); }
        } after{this};
        return std::forward<F>(change)(m_items);
    }

    friend bool operator==(const StampedList &a, const StampedList &b) { return a.m_items == b.m_items; }
    friend bool operator==(const StampedList &a, const std::vector<T> &b) { return a.m_items == b; }

private:
    void touch() { m_stamp = stamped_list_detail::nextStamp(); }

    std::vector<T> m_items;
    std::uint64_t m_stamp = 0;
};

} // namespace kivo
