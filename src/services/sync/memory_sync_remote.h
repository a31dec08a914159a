#pragma once

#include "services/sync/sync_remote.h"

#include <QMap>
#include <functional>

namespace kivo {

// A sync target in memory (tests): files by path, revisions by fingerprint.
class MemorySyncRemote : public SyncRemote {
public:
    QCoro::Task<std::optional<QString>> read(QString path) override;
    QCoro::Task<RemoteRead> readWithRevision(QString path) override;
    QCoro::Task<> write(QString path, QString text) override;
    QCoro::Task<bool> writeIfUnchanged(QString path, QString text, std::optional<QString> expected) override;
    QCoro::Task<QStringList> list(QString folder) override;
    QCoro::Task<> probe(bool requireWrite) override;
    QCoro::Task<> close() override;

    // Test view and controls.
    QMap<QString, QString> files;
    // Runs inside writeIfUnchanged before the revision is compared: another writer.
    std::function<void(const QString &path)> beforeConditionalWrite;
    // Makes every later write throw this message as SyncRemoteException.
    std::optional<QString> failWrites;
    int writes = 0;
    bool closed = false;
};

} // namespace kivo
