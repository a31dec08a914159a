#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"

#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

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
} // namespace

void waitForComputeWorkers() { computePool().waitForDone(); }

namespace detail {

QCoro::Task<> runOnWorkerThread(std::function<void()> job) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    computePool().start([promise, job = std::move(job)]() mutable {
        job();
        job = nullptr; // captures are released before the caller resumes
        promise->finish();
    });
    co_await future;
}

void startOnWorkerThread(std::function<void()> job) { computePool().start(std::move(job)); }

} // namespace detail

} // namespace kivo
