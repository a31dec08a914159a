#pragma once

#include <QFuture>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kivo {

// The journal's file operations, run in order on one thread of their own.
// State about the files (size of kivo.log, time of the last prune) lives here
// and is touched only by that thread.
class LogFileWorker {
public:
    LogFileWorker(QString directory, const std::atomic<bool> *enabled);
    ~LogFileWorker();

    QFuture<void> append(QString text, std::int64_t nowUs, std::int64_t cutoffMs);
    QFuture<void> prune(std::int64_t nowUs, std::int64_t cutoffMs);
    QFuture<void> clear();
    // The last 24 hours of kivo.1.log + kivo.log, at most `maxChars`; nothing on failure.
    QFuture<std::optional<QString>> exportText(std::int64_t nowUs, std::int64_t cutoffMs, int maxChars);
    QFuture<qint64> measure();
    // Completes when every step queued so far has run.
    QFuture<void> idle();
    // Runs what is queued and joins the thread; later steps run on the caller.
    void stop();

    static QString archiveName(int n);
    static bool rotateFiles(const QString &dir);
    // Cuts lines older than the cutoff from the five files; the new size of kivo.log.
    static qint64 pruneLogFiles(const QString &dir, std::int64_t cutoffMs);
    static qint64 measureLogs(const QString &dir);

private:
    template<typename T>
    QFuture<T> submit(std::function<T()> job);
    void post(std::function<void()> job);
    void run();
    void ensureDir();
    void pruneNow(std::int64_t nowUs, std::int64_t cutoffMs);

    const QString m_dir;
    const std::atomic<bool> *m_enabled;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    bool m_stopped = false;
    std::thread m_thread;

    // Worker-thread state.
    std::optional<qint64> m_currentSize;
    std::optional<std::int64_t> m_lastPruneUs;
};

} // namespace kivo
