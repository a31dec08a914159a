#include "services/database/vod_staging.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace kivo::vod_staging {

namespace {

QString lockPath(const QString &dbPath, qint64 generation) {
    return dbPath + QStringLiteral("-staging-") + QString::number(generation) + QStringLiteral(".lock");
}

} // namespace

std::unique_ptr<QLockFile> claim(const QString &dbPath, qint64 generation) {
    auto lock = std::make_unique<QLockFile>(lockPath(dbPath, generation));
    // Held for as long as the write runs, however long that is.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

qint64 sweepAbandoned(SqlSession &s, const QString &dbPath) {
    const std::vector<PackedRow> generations =
        s.query(QStringLiteral("SELECT DISTINCT sync_generation AS g FROM vod_items_staging"));
    qint64 deleted = 0;
    for (const PackedRow &row : generations) {
        const qint64 generation = row.integer(u"g");
        // A lock we can take belongs to no running write (its owner ended
        // or died); stale age alone never counts.
        QLockFile lock(lockPath(dbPath, generation));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        deleted += s.execute(QStringLiteral("DELETE FROM vod_items_staging WHERE sync_generation = ?"),
                             {generation});
        lock.unlock();
    }
    // Lock files of writes that staged nothing (direct writes) go too, once
    // no running write holds them.
    const QFileInfo db(dbPath);
    const QString prefix = db.fileName() + QStringLiteral("-staging-");
    const QDir dir = db.absoluteDir();
    for (const QString &name :
         dir.entryList({prefix + QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden)) {
        bool number = false;
        QStringView(name).sliced(prefix.size()).chopped(5).toLongLong(&number);
        if (!number)
            continue;
        QLockFile lock(dir.filePath(name));
        lock.setStaleLockTime(0);
        if (lock.tryLock(0))
            lock.unlock();
    }
    return deleted;
}

} // namespace kivo::vod_staging
