/*
 * Runs blocking storage work on one background thread and brings its error text back to the
 * awaiting coroutine; it also holds the atomic file write such jobs can use.
 */
#include "services/storage/storage_io.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>
#include <QPointer>
#include <coroutine>

namespace kivo::storage {

namespace {

QThreadPool &ioPool() {
    // Created on first use and not deleted, so no static destructor has to wait for its thread at
    // exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool();
        p->setMaxThreadCount(1); // keeps writes in queue order
        // A negative expiry keeps the idle thread alive between jobs.
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

} // namespace

void IoJob::await_suspend(std::coroutine_handle<> handle) {
    // This object belongs to the awaiting thread, so the queued call below resumes the coroutine
    // there. That thread must run an event loop, or the coroutine never continues.
    thread_local QObject *home = new QObject();
    QObject *target = home;
    ioPool().start([this, handle, target] {
        // An exception must not escape into the pool's thread, so it becomes the job's error text.
        try {
            m_result = m_work();
        } catch (const std::exception &e) {
            m_result = QString::fromUtf8(e.what());
        } catch (...) {
            m_result = QStringLiteral("unknown failure");
        }
        // Posted last, since the resumed coroutine takes m_result and may destroy this job.
        QMetaObject::invokeMethod(target, [handle] { handle.resume(); }, Qt::QueuedConnection);
    });
}

QString writeFileAtomic(const QString &path, const QByteArray &bytes, bool ownerOnly) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("cannot create folder %1").arg(info.absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    // Narrowed before the first byte is written, so the content does not sit in a temporary file
    // with wider permissions.
    if (ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        // Read before the write is cancelled, so the message tells of the failed write.
        const QString error = file.errorString();
        file.cancelWriting();
        return QStringLiteral("cannot write %1: %2").arg(path, error);
    }
    if (!file.commit())
        return QStringLiteral("cannot save %1: %2").arg(path, file.errorString());
    if (ownerOnly)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {};
}

} // namespace kivo::storage
