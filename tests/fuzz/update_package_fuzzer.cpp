#include "core/errors.h"
#include "services/update/update_package_unpack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>

using namespace kivo;

namespace {

// A folder of this process's own under the temporary folder, removed at exit.
struct WorkFolder {
    QString path =
        QDir::temp().filePath(QStringLiteral("kivo-fuzz-update-%1").arg(QCoreApplication::applicationPid()));
    WorkFolder() {
        QDir(path).removeRecursively();
        QDir().mkpath(path);
    }
    ~WorkFolder() { QDir(path).removeRecursively(); }
};

const QString &workFolder() {
    static const WorkFolder folder;
    return folder.path;
}

} // namespace

// A downloaded update package (a ZIP): unpacked into a staging folder,
// which every file must stay in, and the payload folder found there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QDir work(workFolder());
    const QString zipPath = work.filePath(QStringLiteral("package.zip"));
    const QString staging = work.filePath(QStringLiteral("staging"));
    QDir(staging).removeRecursively();
    QDir().mkpath(staging);
    {
        QFile zip(zipPath);
        if (!zip.open(QIODevice::WriteOnly | QIODevice::Truncate))
            __builtin_trap();
        zip.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        const QString payload = unpackUpdateZipSync(zipPath, staging, QStringLiteral("kivo"));
        const QString root = QDir(staging).canonicalPath();
        const QString found = QDir(payload).canonicalPath();
        if (found != root && !found.startsWith(root + QLatin1Char('/')))
            __builtin_trap();
    } catch (const UserFacingError &) {
    }
    return 0;
}
