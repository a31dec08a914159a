#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

// Where the program keeps its data: the data root "KIVO" in the documents
// folder, the profile "default" at the root and every other profile in
// "profiles/<id>", plus the move of older data that lay directly in the
// documents folder. Static only; failures throw UserFacingError.
class AppDocuments {
public:
    static inline const QString kRootName = QStringLiteral("KIVO");
    static inline const QString kProfilesFolder = QStringLiteral("profiles");
    static inline const QString kDownloadsFolder = QStringLiteral("downloads");

    AppDocuments() = delete;

    // The data root, created, with older data moved in. Calls made while a
    // preparation runs share it.
    static QCoro::Task<QString> directory();
    // The root for "default", else profiles/<id> below it (created). Refuses
    // ids that isValidProfileId rejects.
    static QCoro::Task<QString> profileDirectory(QString profileId);
    // The same folder, not created.
    static QCoro::Task<QString> profileFolderPath(QString profileId);
    // The path of `name` in the profile's folder; the folder is not created.
    static QCoro::Task<QString> profileFilePath(QString name, QString profileId);
    // Moves the older items from `documents` into `root` (runs on the storage
    // I/O thread). Existing targets are never overwritten: a file that already
    // exists in a target folder is kept with a ".legacy" suffix.
    static QCoro::Task<> migrateLegacy(QString documents, QString root);
    // The trimmed path, or its place inside the data root when it lay in the
    // documents folder before the move. Never throws.
    static QString tryRelocateSync(const QString &path);
    // The path when it exists, else its relocated form when only that exists.
    static QCoro::Task<QString> relocateIfMoved(QString path);

    // The documents folder the platform reports (the portable-mode provider
    // replaces it); null restores the system's.
    static void setDocumentsFolderProvider(std::function<QString()> provider);
    static QString documentsFolder();

    // Test hooks: the rename used by the moves (gives false on failure), and
    // forgetting the prepared paths.
    static void setRenameForTesting(std::function<bool(const QString &from, const QString &to)> rename);
    static void resetForTesting();

    // Pure path mapping used by tryRelocateSync.
    static QString relocate(const QString &path, const QString &documents, const QString &root);
};

} // namespace kivo
