#pragma once

#include <QByteArray>
#include <QString>
#include <coroutine>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo::storage {

// Awaitable: runs `work` on the storage I/O thread, one job after another in
// the order they were awaited, and resumes the awaiting coroutine on its own
// thread with the job's error text (empty on success). Keep it in a named
// variable and co_await that.
class IoJob {
public:
    explicit IoJob(std::function<QString()> work) : m_work(std::move(work)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    QString await_resume() { return std::move(m_result); }

private:
    std::function<QString()> m_work;
    QString m_result;
};

inline IoJob runOnIoThread(std::function<QString()> work) { return IoJob(std::move(work)); }

// Writes `bytes` to `path` atomically (temporary file, flush, rename), creating
// the folder. With `ownerOnly` the file is readable and writable by its owner
// only. Gives the error text, empty on success.
QString writeFileAtomic(const QString &path, const QByteArray &bytes, bool ownerOnly = false);

} // namespace kivo::storage
