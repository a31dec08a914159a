#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <optional>
#include <vector>
#include <zip.h>

namespace kivo::test {

// One entry of a ZIP written for a test.
struct ZipEntry {
    QString name;
    QByteArray bytes;
    // Unix mode with its file type bits (0100755, 0120777 for a link).
    std::optional<unsigned> unixMode;
    bool folder = false;
};

// Writes a ZIP archive with libzip; false when libzip refuses.
inline bool writeZip(const QString &path, const std::vector<ZipEntry> &entries) {
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (entry.folder) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip copies nothing until close, so the bytes are handed over.
            void *copy = nullptr;
            if (!entry.bytes.isEmpty()) {
                copy = malloc(size_t(entry.bytes.size()));
                memcpy(copy, entry.bytes.constData(), size_t(entry.bytes.size()));
            }
            zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(entry.bytes.size()), 1);
            index = source
                        ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                        : -1;
            if (index < 0 && source)
                zip_source_free(source);
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        if (entry.unixMode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(*entry.unixMode) << 16);
    }
    return zip_close(archive) == 0;
}

inline QString sha256Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QString sha256OfPath(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return sha256Hex(file.readAll());
}

} // namespace kivo::test
