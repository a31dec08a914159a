#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace kivo {

// Runs fn(begin, end) over [0, n) split into one range per thread (up to
// four, the calling thread among them); below `minimum` items, or on one
// core, the calling thread runs it alone. fn must not throw, and ranges
// must write only their own slots.
template <typename F> void forEachChunk(size_t n, F &&fn, size_t minimum = 16384) {
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    if (n < minimum || cores < 2) {
        fn(size_t(0), n);
        return;
    }
    const size_t chunk = (n + cores - 1) / cores;
    std::vector<std::thread> threads;
    threads.reserve(cores - 1);
    for (unsigned k = 1; k < cores; ++k) {
        const size_t begin = k * chunk;
        const size_t end = std::min(n, begin + chunk);
        if (begin < end)
            threads.emplace_back([&fn, begin, end] { fn(begin, end); });
    }
    fn(size_t(0), std::min(n, chunk));
    for (std::thread &t : threads)
        t.join();
}

} // namespace kivo
