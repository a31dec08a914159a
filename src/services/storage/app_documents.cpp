/*
 * Settles the app's data folder inside the documents folder, moves older data into it and builds
 * the paths of profiles and files there. Path requests await directory(), which runs the move on
 * an I/O worker through prepare, while overlapping calls wait for the one in progress. A
 * successful preparation records its two folders in file-level variables, and the relocation
 * methods use them to map old paths to new ones. These variables are read and written without a
 * lock, so calls to directory() and the relocation methods belong on one thread.
 */
#include "services/storage/app_documents.h"

#include "core/errors.h"
#include "platform/path_provider.h"
#include "services/storage/data_folder_access.h"
#include "services/storage/profile_id.h"
#include "services/storage/storage_io.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>
#include <memory>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

namespace kivo {

namespace {

class Preparation : public QObject {
    Q_OBJECT
public:
    // Set before the signal goes out, so that a waiter does not await a signal that has already
    // been sent.
    bool done = false;
signals:
    void finished();
};

// The preparation in progress, null when there is none. It is shared so that waiters can keep it
// alive after this variable is reset.
std::shared_ptr<Preparation> g_running;
// Set together with g_preparedRoot, and only after a preparation succeeded.
std::optional<QString> g_preparedDocuments;
std::optional<QString> g_preparedRoot;
std::function<QString()> g_documentsProvider;
std::function<bool(const QString &, const QString &)> g_rename;

// Only these names, their companions and the two folders in migrateNow are moved; other content of
// the documents folder stays where it is.
const QStringList kLegacyFiles = {
    QStringLiteral("live_channels.db"),        QStringLiteral("vod_catalog.db"),
    QStringLiteral("epg_programs.db"),         QStringLiteral("media_catalog.json"),
    QStringLiteral("vod_stream_cache.json"),   QStringLiteral("live_channel_index.json"),
    QStringLiteral("home_shelf_snapshot.json")};
// Suffixes SQLite adds to a database's file name. A write-ahead log can hold committed data that
// is not yet in the main file, so it has to travel with the database.
const QStringList kCompanions = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

// Thrown by the move steps and turned into text in migrateOnWorker before the worker's job ends.
struct MoveError : std::runtime_error {
    explicit MoveError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

Qt::CaseSensitivity pathCase() {
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

QString norm(const QString &path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

bool samePath(const QString &a, const QString &b) { return norm(a).compare(norm(b), pathCase()) == 0; }

// The added slash stops "/a/docs2" from counting as inside "/a/docs". A folder is not within
// itself, so callers also test samePath.
bool within(const QString &path, const QString &folder) {
    const QString p = norm(path);
    QString f = norm(folder);
    if (!f.endsWith(u'/'))
        f += u'/';
    return p.startsWith(f, pathCase());
}

QString join(const QString &a, const QString &b) { return QDir::toNativeSeparators(norm(a) + u'/' + b); }

// QFileInfo::exists follows links and is false for a dangling one. The second test makes such a
// link count as a taken name.
bool exists(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool renameEntry(const QString &from, const QString &to) {
    if (g_rename)
        return g_rename(from, to);
    return QDir().rename(from, to);
}

void makePath(const QString &path) {
    if (!QDir().mkpath(path))
        throw MoveError(QStringLiteral("cannot create folder %1").arg(path));
}

// Returns true only if the file was moved. A file already at the target wins and the old one stays
// in place. When the rename fails, for instance across volumes, the file is copied first and
// removed afterwards, so a failed copy leaves the source intact.
bool moveFile(const QString &from, const QString &to) {
    if (!exists(from) || exists(to))
        return false;
    makePath(QFileInfo(to).absolutePath());
    if (renameEntry(from, to))
        return true;
    if (!QFile::copy(from, to))
        throw MoveError(QStringLiteral("cannot copy %1 to %2").arg(from, to));
    if (!QFile::remove(from))
        throw MoveError(QStringLiteral("cannot remove %1").arg(from));
    return true;
}

// Compares sizes first, then blocks of 65,536 bytes, so large files are not loaded whole. A file
// that cannot be opened counts as different, which makes copyDirectory keep both instead of
// skipping one.
bool sameContent(const QString &a, const QString &b) {
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

// "name.legacy.ext", then "name.legacy-2.ext", ... : a free name in `folder`.
QString freeLegacyName(const QString &folder, const QString &name) {
    // A dot in first place starts no extension: ".nomedia" becomes ".nomedia.legacy", while
    // "list.json" becomes "list.legacy.json".
    const int dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate =
            base + QStringLiteral(".legacy") + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + ext;
        if (!exists(join(folder, candidate)))
            return join(folder, candidate);
    }
}

// Merges one tree into another by recursion without overwriting. Hidden and system entries are
// listed as well, because moveDirectory deletes the source afterwards.
void copyDirectory(const QString &from, const QString &to) {
    makePath(to);
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // Links are not followed, which keeps the recursion inside the source tree.
        if (entry.isSymLink())
            continue;
        const QString target = join(to, entry.fileName());
        if (entry.isDir()) {
            // A file occupies the folder's name, so the folder goes in under a free legacy name
            // beside it.
            if (exists(target) && !QFileInfo(target).isDir())
                copyDirectory(entry.filePath(), freeLegacyName(to, entry.fileName()));
            else
                copyDirectory(entry.filePath(), target);
        } else if (entry.isFile()) {
            if (exists(target)) {
                // Lets a move that broke off be repeated: files copied the first time are
                // recognised and get no second copy under a legacy name.
                if (sameContent(entry.filePath(), target))
                    continue;
                const QString kept = freeLegacyName(to, entry.fileName());
                if (!QFile::copy(entry.filePath(), kept))
                    throw MoveError(QStringLiteral("cannot copy %1 to %2").arg(entry.filePath(), kept));
            } else if (!QFile::copy(entry.filePath(), target)) {
                throw MoveError(QStringLiteral("cannot copy %1 to %2").arg(entry.filePath(), target));
            }
        }
    }
}

// Renames the whole tree when the target name is free, otherwise merges by copying. copyDirectory
// throws on a failed copy, so the source is removed only after it has returned. A linked folder is
// left alone.
void moveDirectory(const QString &from, const QString &to) {
    if (!QFileInfo(from).isDir() || QFileInfo(from).isSymLink())
        return;
    if (!exists(to)) {
        makePath(QFileInfo(to).absolutePath());
        if (renameEntry(from, to))
            return;
    }
    copyDirectory(from, to);
    if (!QDir(from).removeRecursively())
        throw MoveError(QStringLiteral("cannot remove %1").arg(from));
}

void migrateNow(const QString &documents, const QString &root) {
    if (samePath(documents, root) || !QFileInfo(documents).isDir())
        return;
    makePath(root);
    for (const QString &name : kLegacyFiles) {
        const bool moved = moveFile(join(documents, name), join(root, name));
        // Companions follow only a database that was itself moved. If the root already has
        // "vod_catalog.db", an old "vod_catalog.db-wal" must not end up beside it, as it belongs
        // to another file.
        if (moved && name.endsWith(QStringLiteral(".db"))) {
            for (const QString &suffix : kCompanions)
                moveFile(join(documents, name + suffix), join(root, name + suffix));
        }
    }
    // Unlike the single files above, these folders are merged when the target already exists.
    moveDirectory(join(documents, AppDocuments::kDownloadsFolder), join(root, AppDocuments::kDownloadsFolder));
    moveDirectory(join(documents, AppDocuments::kProfilesFolder), join(root, AppDocuments::kProfilesFolder));
}

// Moves older data on an I/O worker; returns the failure text, empty on success.
QCoro::Task<QString> migrateOnWorker(QString documents, QString root, bool createRoot) {
    // Captures copies, since the job runs on another thread.
    std::function<QString()> work = [documents, root, createRoot]() -> QString {
        try {
            // migrateNow returns before creating the root when there is no documents folder, so
            // prepare asks for it here.
            if (createRoot)
                makePath(root);
            migrateNow(documents, root);
            // What an older version or the move left open to others.
            restrictFolderAccess(root);
        } catch (const MoveError &e) {
            return QString::fromStdString(e.what());
        }
        return {};
    };
    storage::IoJob job(std::move(work));
    QString error = co_await job;
    co_return error;
}

QCoro::Task<> prepare(QString documents, QString root) {
    QCoro::Task<QString> migrating = migrateOnWorker(documents, root, true);
    const QString error = co_await migrating;
    if (!error.isEmpty())
        throw UserFacingError(QStringLiteral("Could not prepare the data folder (%1)").arg(error));
    // Reached only on success; after a failure the earlier pair stays in force.
    g_preparedDocuments = documents;
    g_preparedRoot = root;
}

// The name becomes the last part of a joined path, so separators of both kinds, "." and ".." are
// refused: "a/b.db" throws.
void requirePlainName(const QString &name) {
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(u'\\'))
        throw UserFacingError(QStringLiteral("Invalid file name"));
}

} // namespace

void AppDocuments::setDocumentsFolderProvider(std::function<QString()> provider) {
    g_documentsProvider = std::move(provider);
}

QString AppDocuments::documentsFolder() {
    if (g_documentsProvider)
        return g_documentsProvider();
    return PathProvider::current().applicationDocumentsPath();
}

void AppDocuments::setRenameForTesting(std::function<bool(const QString &, const QString &)> rename) {
    g_rename = std::move(rename);
}

// The two hooks stay set; passing an empty function to their setters clears them.
void AppDocuments::resetForTesting() {
    g_running.reset();
    g_preparedDocuments.reset();
    g_preparedRoot.reset();
}

QCoro::Task<QString> AppDocuments::directory() {
    const QString documents = documentsFolder();
    if (documents.trimmed().isEmpty())
        throw UserFacingError(QStringLiteral("Could not find the documents folder"));
    const QString root = join(documents, kRootName);
    // Nothing suspends between this test and the assignment, so overlapping calls on one thread
    // see the same preparation. It is cleared at the end, and a later call prepares again.
    if (!g_running) {
        auto mine = std::make_shared<Preparation>();
        g_running = mine;
        // The exception is held back because waiters must be released after a failure too; it is
        // rethrown once they have been.
        std::exception_ptr failure;
        try {
            co_await prepare(documents, root);
        } catch (...) {
            failure = std::current_exception();
        }
        mine->done = true;
        // resetForTesting may have cleared the variable during the wait and another call may have
        // set its own, which must not be dropped here.
        if (g_running == mine)
            g_running.reset();
        emit mine->finished();
        if (failure)
            std::rethrow_exception(failure);
        co_return root;
    }
    const std::shared_ptr<Preparation> running = g_running;
    if (!running->done)
        co_await qCoro(running.get(), &Preparation::finished);
    // The awaited preparation may have failed or served another documents folder; this call then
    // prepares for itself. Otherwise it only makes sure that the folder still exists.
    if (g_preparedDocuments && samePath(*g_preparedDocuments, documents)) {
        if (!QDir().mkpath(root))
            throw UserFacingError(QStringLiteral("Could not prepare the data folder (cannot create %1)").arg(root));
    } else {
        co_await prepare(documents, root);
    }
    co_return root;
}

QCoro::Task<QString> AppDocuments::profileFolderPath(QString profileId) {
    requireValidProfileId(profileId);
    const QString root = co_await directory();
    if (profileId == kDefaultProfileId)
        co_return root;
    co_return join(join(root, kProfilesFolder), profileId);
}

QCoro::Task<QString> AppDocuments::profileDirectory(QString profileId) {
    const QString folder = co_await profileFolderPath(profileId);
    if (!QDir().mkpath(folder))
        throw UserFacingError(QStringLiteral("Could not create the profile folder (%1)").arg(folder));
    co_return folder;
}

// Only builds the path and does not create the profile's own folder; profileDirectory does that.
// Files of the default profile lie directly in the root.
QCoro::Task<QString> AppDocuments::profileFilePath(QString name, QString profileId) {
    requireValidProfileId(profileId);
    requirePlainName(name);
    const QString root = co_await directory();
    if (profileId == kDefaultProfileId)
        co_return join(root, name);
    co_return join(join(join(root, kProfilesFolder), profileId), name);
}

// Does not record the folders as prepared, so relocation is unaffected by it.
QCoro::Task<> AppDocuments::migrateLegacy(QString documents, QString root) {
    QCoro::Task<QString> migrating = migrateOnWorker(documents, root, false);
    const QString error = co_await migrating;
    if (!error.isEmpty())
        throw UserFacingError(QStringLiteral("Could not move older data (%1)").arg(error));
}

// Works on the path text without checking that the file exists. With documents "/d" and root
// "/d/R", "/d/downloads/a.ts" becomes "/d/R/downloads/a.ts". Paths already in the root or outside
// documents come back unchanged.
QString AppDocuments::relocate(const QString &path, const QString &documents, const QString &root) {
    if (samePath(path, root) || within(path, root))
        return path;
    if (!samePath(path, documents) && !within(path, documents))
        return path;
    const QString relative = QDir(norm(documents)).relativeFilePath(norm(path));
    if (relative == u"." || relative.isEmpty())
        return path;
    // Matters when the given root lies elsewhere: paths under the root's name in documents are not
    // treated as old data.
    if (relative.compare(kRootName, pathCase()) == 0 || relative.startsWith(kRootName + u'/', pathCase()))
        return path;
    return join(root, relative);
}

// Until a preparation has succeeded, the path is only trimmed.
QString AppDocuments::tryRelocateSync(const QString &path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || !g_preparedDocuments || !g_preparedRoot)
        return trimmed;
    return relocate(trimmed, *g_preparedDocuments, *g_preparedRoot);
}

QCoro::Task<QString> AppDocuments::relocateIfMoved(QString path) {
    const QString trimmed = path.trimmed();
    // A path that still exists is kept, which also spares the wait for a preparation.
    if (trimmed.isEmpty() || exists(trimmed))
        co_return trimmed;
    try {
        // Finishes the move and sets the folders that tryRelocateSync reads. If it fails, the
        // caller gets its own path back instead of an exception.
        co_await directory();
    } catch (...) {
        co_return trimmed;
    }
    const QString relocated = tryRelocateSync(trimmed);
    // The new path is returned only if something is there, so a file missing in both places keeps
    // its old path.
    if (relocated != trimmed && exists(relocated))
        co_return relocated;
    co_return trimmed;
}

} // namespace kivo

#include "app_documents.moc"
