/*
 * Runs log file steps one at a time on a private thread, in the order they were queued, and hands
 * each caller a future. The public operations wrap their work with submit(), which queues it
 * through post(); run() takes the steps off the queue. The cached size of the current log and the
 * time of the last prune are touched only inside those steps, so they need no lock; the mutex
 * guards just the queue and the stop flags. Steps queued before the thread ends are still carried
 * out.
 */
#include "services/diagnostics/log_file_worker.h"

#include "services/diagnostics/kivo_log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QStringDecoder>
#include <memory>

namespace kivo {

namespace {

const QString kCurrent = QStringLiteral("kivo.log");

QString join(const QString &dir, const QString &name) { return dir + QLatin1Char('/') + name; }

// Gives the text only if every byte decodes, so that pruning never rewrites a damaged file with
// replacement characters. Stateless makes a sequence cut off at the end of the file count as an
// error too.
std::optional<QString> readUtf8Strict(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// The flag is read from the worker thread, so it must outlive this object. The thread starts in
// the body, once all members are initialized, because run() uses the mutex and queue at once.
LogFileWorker::LogFileWorker(QString directory, const std::atomic<bool> *enabled)
    : m_dir(std::move(directory)), m_enabled(enabled) {
    m_thread = std::thread([this] { run(); });
}

LogFileWorker::~LogFileWorker() { stop(); }

void LogFileWorker::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    // The lock is released before the join, since run() needs the mutex to drain the queue and
    // exit.
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LogFileWorker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // An empty queue here means stop was requested. Setting m_stopped under the same lock
            // as this check keeps post() from queueing a step that no thread would run.
            if (m_jobs.empty()) {
                m_stopped = true;
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the lock, so callers can keep posting during slow file work.
        job();
    }
}

void LogFileWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopped) {
            m_jobs.push_back(std::move(job));
            m_cv.notify_one();
            return;
        }
    }
    // After stop the steps run on the caller, still one at a time.
    static std::mutex late;
    // The mutex is not recursive, so a step run here must not post another one.
    std::lock_guard lock(late);
    job();
}

// The promise is shared because std::function needs a copyable callable and QPromise can only be
// moved. Exceptions end here: the future still finishes, with a default value such as 0 or
// nullopt.
template<typename T>
QFuture<T> LogFileWorker::submit(std::function<T()> job) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    post([promise, job = std::move(job)]() mutable {
        if constexpr (std::is_void_v<T>) {
            try {
                job();
            } catch (...) {
            }
        } else {
            T value{};
            try {
                value = job();
            } catch (...) {
            }
            promise->addResult(std::move(value));
        }
        promise->finish();
    });
    return future;
}

QString LogFileWorker::archiveName(int n) { return QStringLiteral("kivo.%1.log").arg(n); }

void LogFileWorker::ensureDir() {
    QDir dir(m_dir);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
}

// Steps run in order, so this empty one finishes only after everything queued before it.
QFuture<void> LogFileWorker::idle() {
    return submit<void>([] {});
}

QFuture<void> LogFileWorker::append(QString text, std::int64_t nowUs, std::int64_t cutoffMs) {
    return submit<void>([this, text = std::move(text), nowUs, cutoffMs] {
        // Checked when the step runs, not when it is queued, so a batch still waiting when logging
        // is switched off is dropped.
        if (!m_enabled->load())
            return;
        ensureDir();
        const QString path = join(m_dir, kCurrent);
        if (!m_currentSize) {
            QFileInfo info(path);
            m_currentSize = info.exists() ? info.size() : 0;
        }
        QFile f(path);
        const QByteArray bytes = text.toUtf8();
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(bytes) != bytes.size()) {
            m_currentSize.reset();
            return;
        }
        f.close();
        *m_currentSize += bytes.size();
        // The check follows the write, so a file may pass the limit by one batch: 1,048,000 bytes
        // plus 600 gives 1,048,600, which is over 1,048,576 and rotates.
        if (*m_currentSize >= KivoLog::kRotateBytes) {
            const bool rotated = rotateFiles(m_dir);
            pruneLogFiles(m_dir, cutoffMs);
            if (rotated) {
                m_currentSize = 0;
                m_lastPruneUs = nowUs;
            } else {
                // The files may be partly shifted, so the next append reads the size from disk
                // again.
                m_currentSize.reset();
            }
        } else if (!m_lastPruneUs || nowUs - *m_lastPruneUs >= KivoLog::kPruneEveryUs) {
            pruneNow(nowUs, cutoffMs);
        }
    });
}

void LogFileWorker::pruneNow(std::int64_t nowUs, std::int64_t cutoffMs) {
    m_currentSize = pruneLogFiles(m_dir, cutoffMs);
    m_lastPruneUs = nowUs;
}

QFuture<void> LogFileWorker::prune(std::int64_t nowUs, std::int64_t cutoffMs) {
    return submit<void>([this, nowUs, cutoffMs] {
        if (!m_enabled->load())
            return;
        ensureDir();
        pruneNow(nowUs, cutoffMs);
    });
}

QFuture<void> LogFileWorker::clear() {
    return submit<void>([this] {
        m_currentSize = 0;
        for (int n = 0; n <= KivoLog::kArchives; ++n) {
            const QString path = join(m_dir, n == 0 ? kCurrent : archiveName(n));
            if (QFile::exists(path) && !QFile::remove(path))
                break;
        }
    });
}

QFuture<std::optional<QString>> LogFileWorker::exportText(std::int64_t nowUs, std::int64_t cutoffMs,
                                                          int maxChars) {
    return submit<std::optional<QString>>([this, nowUs, cutoffMs, maxChars]() -> std::optional<QString> {
        if (m_enabled->load()) {
            ensureDir();
            pruneNow(nowUs, cutoffMs);
        }
        QString text;
        // The archive comes first to keep the lines oldest to newest; trimming from the right then
        // drops the oldest text. Older archives are not exported.
        for (const QString &name : {archiveName(1), kCurrent}) {
            const QString path = join(m_dir, name);
            if (!QFile::exists(path))
                continue;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return std::nullopt;
            text += QString::fromUtf8(f.readAll());
        }
        text = KivoLog::keepRecentLogText(text, cutoffMs);
        if (text.size() > maxChars)
            text = text.right(maxChars);
        return text;
    });
}

QFuture<qint64> LogFileWorker::measure() {
    return submit<qint64>([this] { return measureLogs(m_dir); });
}

bool LogFileWorker::rotateFiles(const QString &dir) {
    const QString oldest = join(dir, archiveName(KivoLog::kArchives));
    if (QFile::exists(oldest) && !QFile::remove(oldest))
        return false;
    // Goes from high to low because QFile::rename does not overwrite: 3 becomes 4, then 2 becomes
    // 3, then 1 becomes 2, which frees 1 for the current log.
    for (int n = KivoLog::kArchives - 1; n >= 1; --n) {
        const QString from = join(dir, archiveName(n));
        if (QFile::exists(from) && !QFile::rename(from, join(dir, archiveName(n + 1))))
            return false;
    }
    const QString current = join(dir, kCurrent);
    if (QFile::exists(current) && !QFile::rename(current, join(dir, archiveName(1))))
        return false;
    return true;
}

qint64 LogFileWorker::pruneLogFiles(const QString &dir, std::int64_t cutoffMs) {
    qint64 size = 0;
    for (int n = 0; n <= KivoLog::kArchives; ++n) {
        const QString path = join(dir, n == 0 ? kCurrent : archiveName(n));
        if (!QFile::exists(path))
            continue;
        const std::optional<QString> text = readUtf8Strict(path);
        if (!text)
            continue;
        const QString kept = KivoLog::keepRecentLogText(*text, cutoffMs);
        if (kept.isEmpty()) {
            QFile::remove(path);
            continue;
        }
        if (kept != *text) {
            // QSaveFile replaces the log only on commit, so a failed write leaves the old content
            // in place.
            QSaveFile out(path);
            if (!out.open(QIODevice::WriteOnly))
                continue;
            out.write(kept.toUtf8());
            if (!out.commit())
                continue;
        }
        if (n == 0)
            size = QFileInfo(path).size();
    }
    return size;
}

// Counts each regular file directly in the folder, whatever its name, but not subfolders or links.
qint64 LogFileWorker::measureLogs(const QString &dir) {
    QDir d(dir);
    if (!d.exists())
        return 0;
    qint64 total = 0;
    const QFileInfoList entries = d.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
    for (const QFileInfo &info : entries) {
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

} // namespace kivo
