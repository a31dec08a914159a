#include "services/update/update_package_unpack.h"

#include "compat/kivo_compute.h"
#include "core/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <memory>
#include <vector>
#include <zip.h>

namespace kivo {

namespace {

[[noreturn]] void refuseUnpack(const QString &message) {
    throw UserFacingError(message);
}

struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

const QString kMacMeta = QStringLiteral("__MACOSX/");

constexpr quint32 kFileTypeMask = 0170000;
constexpr quint32 kSymlinkType = 0120000;

QString slashed(QString name) {
    return name.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool hasControlCharacter(const QString &name) {
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Why an entry name may not be unpacked; empty when it may.
QString unsafeReason(const QString &name) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (name.startsWith(QLatin1Char('/')) || drive.match(name).hasMatch())
        return QStringLiteral("an absolute path");
    if (name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QStringLiteral("a \"..\" step");
    if (hasControlCharacter(name))
        return QStringLiteral("control characters");
    return {};
}

QFileDevice::Permissions permissionsOf(quint32 mode) {
    QFileDevice::Permissions out;
    const std::pair<quint32, QFileDevice::Permission> bits[] = {
        {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner}, {0100, QFileDevice::ExeOwner},
        {0040, QFileDevice::ReadGroup}, {0020, QFileDevice::WriteGroup}, {0010, QFileDevice::ExeGroup},
        {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther}, {0001, QFileDevice::ExeOther}};
    for (const auto &[bit, permission] : bits) {
        if (mode & bit)
            out |= permission;
    }
    if (mode & 0400)
        out |= QFileDevice::ReadUser;
    if (mode & 0200)
        out |= QFileDevice::WriteUser;
    if (mode & 0100)
        out |= QFileDevice::ExeUser;
    return out;
}

struct PlannedEntry {
    zip_uint64_t index = 0;
    QString target; // absolute path below the staging folder
    bool folder = false;
    std::optional<quint32> unixMode;
};

QString zipErrorText(zip_t *archive) {
    return QString::fromUtf8(zip_strerror(archive));
}

} // namespace

std::optional<QString> detectZipRoot(const QStringList &entryNames) {
    QString root;
    for (const QString &raw : entryNames) {
        const QString name = slashed(raw);
        if (name.startsWith(kMacMeta))
            continue;
        const QString first = name.section(QLatin1Char('/'), 0, 0);
        if (first.isEmpty())
            continue;
        if (root.isEmpty())
            root = first;
        else if (root != first)
            return std::nullopt;
    }
    if (root.isEmpty())
        return std::nullopt;
    for (const QString &raw : entryNames) {
        const QString name = slashed(raw);
        if (name != root && !name.startsWith(root + QLatin1Char('/')))
            return std::nullopt;
    }
    return root + QLatin1Char('/');
}

QString unpackUpdateZipSync(const QString &zipPath, const QString &staging, const QString &exeName) {
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        refuseUnpack(QStringLiteral("The update package is not a readable ZIP archive (%1)").arg(why));
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        refuseUnpack(QStringLiteral("The update package's directory is unreadable"));

    QStringList names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name)
            refuseUnpack(QStringLiteral("Entry %1 of the update package is unreadable (%2)")
                             .arg(i)
                             .arg(zipErrorText(archive.get())));
        names << QString::fromUtf8(name);
    }
    const std::optional<QString> root = detectZipRoot(names);
    const QString stagingRoot = QDir::cleanPath(QDir(staging).absolutePath());

    // Every entry is checked before the first byte is written.
    std::vector<PlannedEntry> plan;
    for (zip_int64_t i = 0; i < count; ++i) {
        QString name = slashed(names[i]);
        if (name.startsWith(kMacMeta))
            continue;
        if (root && name.startsWith(*root))
            name = name.mid(root->size());
        if (name.isEmpty())
            continue;
        if (const QString why = unsafeReason(name); !why.isEmpty())
            refuseUnpack(
                QStringLiteral("The update package holds an entry with %1 (%2); nothing was unpacked")
                    .arg(why, names[i]));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        std::optional<quint32> unixMode;
        if (zip_file_get_external_attributes(archive.get(), zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX) {
            unixMode = attributes >> 16;
            if ((*unixMode & kFileTypeMask) == kSymlinkType)
                refuseUnpack(QStringLiteral("The update package holds a link (%1); nothing was unpacked")
                                 .arg(names[i]));
        }
        const QString target = QDir::cleanPath(stagingRoot + QLatin1Char('/') + name);
        if (target == stagingRoot)
            continue; // "./"
        if (!target.startsWith(stagingRoot + QLatin1Char('/')))
            refuseUnpack(
                QStringLiteral(
                    "The update package holds an entry outside its folder (%1); nothing was unpacked")
                    .arg(names[i]));
        plan.push_back({zip_uint64_t(i), target, name.endsWith(QLatin1Char('/')), unixMode});
    }

    for (const PlannedEntry &entry : plan) {
        if (entry.folder) {
            if (!QDir().mkpath(entry.target))
                refuseUnpack(QStringLiteral("Cannot create %1 while unpacking the update").arg(entry.target));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(entry.target).absolutePath()))
            refuseUnpack(QStringLiteral("Cannot create the folder of %1 while unpacking the update")
                             .arg(entry.target));
        std::unique_ptr<zip_file_t, EntryCloser> source(zip_fopen_index(archive.get(), entry.index, 0));
        if (!source)
            refuseUnpack(QStringLiteral("Cannot read %1 from the update package (%2)")
                             .arg(names[qsizetype(entry.index)], zipErrorText(archive.get())));
        QFile out(entry.target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            refuseUnpack(QStringLiteral("Cannot write %1 while unpacking the update: %2")
                             .arg(entry.target, out.errorString()));
        char buffer[64 * 1024];
        while (true) {
            const zip_int64_t read = zip_fread(source.get(), buffer, sizeof buffer);
            if (read < 0)
                refuseUnpack(QStringLiteral("Cannot read %1 from the update package (%2)")
                                 .arg(names[qsizetype(entry.index)],
                                      QString::fromUtf8(zip_file_strerror(source.get()))));
            if (read == 0)
                break;
            if (out.write(buffer, read) != read)
                refuseUnpack(QStringLiteral("Cannot write %1 while unpacking the update: %2")
                                 .arg(entry.target, out.errorString()));
        }
        out.close();
        // Only permission bits travel: no set-id or sticky bits.
        if (entry.unixMode && (*entry.unixMode & 0777))
            out.setPermissions(permissionsOf(*entry.unixMode & 0777));
        // The program is started by the helper, whatever the archive says.
        if (QFileInfo(entry.target).fileName() == exeName)
            out.setPermissions(out.permissions() | QFileDevice::ReadOwner | QFileDevice::ReadUser |
                               QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                               QFileDevice::ExeOther);
    }

    if (QFileInfo(QDir(stagingRoot).filePath(exeName)).isFile())
        return stagingRoot;
    QString payload;
    qsizetype depth = -1;
    QDirIterator files(stagingRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        if (file.fileName().toLower() != exeName.toLower())
            continue;
        const QString folder = file.absolutePath();
        const qsizetype parts = folder.count(QLatin1Char('/'));
        if (depth < 0 || parts < depth) {
            payload = folder;
            depth = parts;
        }
    }
    if (payload.isEmpty())
        refuseUnpack(QStringLiteral("Update package did not contain ") + exeName);
    return payload;
}

QCoro::Task<QString> unpackUpdateZip(QString zipPath, QString staging, QString exeName) {
    auto unpacking =
        kivoCompute([zipPath, staging, exeName] { return unpackUpdateZipSync(zipPath, staging, exeName); },
                    QStringLiteral("update-unpack"));
    co_return co_await unpacking;
}

} // namespace kivo
