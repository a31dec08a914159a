#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"

#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <algorithm>
#include <cstdint>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kivo {

namespace {
QThreadPool &computePool() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        p->setExpiryTimeout(10'000);
        return p;
    }();
    return *pool;
}

// Workers that live as long as a conversation with their caller and block
// between its messages. Kept apart from the computations, which they would
// otherwise starve on a machine of few cores while their caller waits on one.
QThreadPool &conversationPool() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(256);
        p->setExpiryTimeout(10'000);
        return p;
    }();
    return *pool;
}

QCoro::Task<> runOnPool(QThreadPool &pool, std::function<void()> job) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    pool.start([promise, job = std::move(job)]() mutable {
        job();
        job = nullptr; // captures are released before the caller resumes
        promise->finish();
    });
    co_await future;
}
} // namespace

void waitForComputeWorkers() {
    conversationPool().waitForDone();
    computePool().waitForDone();
}

void configureProcessHeap() {
#if defined(__GLIBC__)
    // A fixed threshold: glibc's own rises to the largest block freed so far
    // (up to 32 MiB), after which large buffers stay in the arenas.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 4);
#endif
}

namespace detail {

QCoro::Task<> runOnWorkerThread(std::function<void()> job) { return runOnPool(computePool(), std::move(job)); }

QCoro::Task<> runConversationWorker(std::function<void()> job) {
    return runOnPool(conversationPool(), std::move(job));
}

void startOnWorkerThread(std::function<void()> job) { computePool().start(std::move(job)); }

void dropPagesInPieces(void *begin, std::size_t bytes) {
#if defined(__linux__)
    // Below this a block goes back at once without holding anyone for long.
    constexpr std::size_t kLarge = std::size_t(8) << 20;
    constexpr std::size_t kPiece = std::size_t(4) << 20;
    if (!begin || bytes < kLarge)
        return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    for (std::uintptr_t at = from; at < to; at += kPiece) {
        const std::size_t length = std::min<std::size_t>(kPiece, to - at);
        if (madvise(reinterpret_cast<void *>(at), length, MADV_DONTNEED) != 0)
            return;
        std::this_thread::yield();
    }
#else
    (void)begin;
    (void)bytes;
#endif
}

void returnFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace detail

} // namespace kivo
