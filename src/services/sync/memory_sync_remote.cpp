/*
 * Holds the synced files in a map and answers each call at once, without threads or input and
 * output. Revisions are computed from the stored text when asked for, so changing the map directly
 * also changes them. Conditional writes end in write(), which applies the failure switch and
 * counts successes.
 */
#include "services/sync/memory_sync_remote.h"

namespace kivo {

QCoro::Task<std::optional<QString>> MemorySyncRemote::read(QString path) {
    const auto it = files.constFind(path);
    if (it == files.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<RemoteRead> MemorySyncRemote::readWithRevision(QString path) {
    const auto it = files.constFind(path);
    if (it == files.constEnd())
        co_return RemoteRead::missing();
    co_return RemoteRead{*it, fingerprint(*it)};
}

QCoro::Task<> MemorySyncRemote::write(QString path, QString text) {
    // The throw comes before the map and the counter are touched, so a failed write changes
    // neither.
    if (failWrites)
        throw SyncRemoteException(*failWrites);
    files.insert(path, text);
    ++writes;
    co_return;
}

QCoro::Task<bool> MemorySyncRemote::writeIfUnchanged(QString path, QString text, std::optional<QString> expected) {
    // The hook runs before the lookup because it may change the map; an iterator taken earlier
    // could miss that change.
    if (beforeConditionalWrite)
        beforeConditionalWrite(path);
    const auto it = files.constFind(path);
    // A missing file has no revision, so an empty `expected` means "create only if absent".
    const std::optional<QString> current =
        it == files.constEnd() ? std::nullopt : std::optional<QString>(fingerprint(*it));
    if (current != expected)
        co_return false;
    co_await write(path, text);
    co_return true;
}

QCoro::Task<QStringList> MemorySyncRemote::list(QString folder) {
    QStringList names;
    // The closing slash keeps folder "a" from matching "ab/x".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        // Only direct children count: for folder "p", "p/a.json" gives "a.json" and "p/q/b.json"
        // is left out.
        if (it.key().startsWith(prefix) && !it.key().mid(prefix.size()).contains(QLatin1Char('/')))
            names.append(it.key().mid(prefix.size()));
    }
    co_return names;
}

QCoro::Task<> MemorySyncRemote::probe(bool) { co_return; }

QCoro::Task<> MemorySyncRemote::close() {
    closed = true;
    co_return;
}

} // namespace kivo
