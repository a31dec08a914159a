#pragma once

#include "services/sync/sync_remote.h"

#include <functional>
#include <system_error>

namespace kivo {

// A sync target in a folder of the local file system (often one a file-sync
// tool mirrors). Relative paths are joined to the root with the host's
// separator. Writes go to a temporary file beside the target, flushed to the
// disk, then renamed over it, so readers see the old or the new text whole.
// Revisions are fingerprints of the content. File-system errors outside
// probe propagate as std::filesystem::filesystem_error.
class LocalFolderRemote final : public SyncRemote {
public:
    struct Options {
        // Renames `from` onto `to`, replacing it; the default is the file
        // system's rename.
        std::function<std::error_code(const QString &from, const QString &to)> rename;
        // Waits between rename attempts; the default sleeps on the event loop.
        std::function<QCoro::Task<>(int ms)> wait;
    };
    static constexpr int kRenameAttempts = 5;
    static constexpr int kRenameBackoffMs = 20;
    static inline const QString kWriteTestName = QStringLiteral(".kivo-write-test");

    explicit LocalFolderRemote(QString root, Options options = {});

    const QString &root() const { return m_root; }
    QString localPath(const QString &relative) const;

    QCoro::Task<std::optional<QString>> read(QString path) override;
    QCoro::Task<RemoteRead> readWithRevision(QString path) override;
    QCoro::Task<> write(QString path, QString text) override;
    QCoro::Task<bool> writeIfUnchanged(QString path, QString text, std::optional<QString> expected) override;
    QCoro::Task<QStringList> list(QString folder) override;
    QCoro::Task<> probe(bool requireWrite) override;
    QCoro::Task<> close() override;

    // "<microseconds since the epoch>-<process id in hex>-<counter>", the
    // counter kept to 16 bits.
    static QString nextTemporarySuffix();

private:
    QString m_root;
    Options m_options;
};

} // namespace kivo
