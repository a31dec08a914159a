/*
 * Keeps one JPEG file per profile and turns arbitrary picture bytes into that JPEG. save() checks
 * the id and the folder, encodes on a compute worker and passes the result to saveEncoded(), which
 * writes it atomically on the I/O thread; load() and remove() do their file work on that thread
 * too. The object's only state is the support folder, and the file path is worked out before a
 * coroutine first waits.
 */
#include "services/storage/profile_avatar_store.h"

#include "compat/kivo_compute.h"
#include "core/errors.h"
#include "platform/path_provider.h"
#include "services/storage/crypto_primitives.h"
#include "services/storage/profile_id.h"
#include "services/storage/storage_io.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <cmath>

namespace kivo {

ProfileAvatarStore::ProfileAvatarStore(QString supportFolder) : m_supportFolder(std::move(supportFolder)) {}

// Runs on each path lookup; mkpath also succeeds when the folder is already there.
QString ProfileAvatarStore::folder() const {
    const QString support = m_supportFolder.isEmpty()
                                ? PathProvider::current().applicationSupportPath()
                                : m_supportFolder;
    if (support.isEmpty())
        throw UserFacingError(QStringLiteral("Profile pictures folder unavailable"));
    const QString path = QDir(support).filePath(kFolderName);
    if (!QDir().mkpath(path))
        throw UserFacingError(QStringLiteral("Profile pictures folder could not be created"));
    return path;
}

// Does not check the id, so callers must validate it first: it becomes part of the path. Like
// folder(), this can create the folder or throw.
QString ProfileAvatarStore::filePath(const QString &profileId) const {
    return QDir(folder()).filePath(profileId + QStringLiteral(".jpg"));
}

std::optional<QByteArray> ProfileAvatarStore::encodeAvatar(const QByteArray &picture) {
    if (picture.isEmpty())
        return std::nullopt;
    QBuffer input;
    input.setData(picture);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // The rotation is applied during read(), so the width and height used below are those of the
    // upright picture.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;

    const int w = image.width();
    const int h = image.height();
    // The longer side becomes 256 and the other follows the ratio: 1000x750 gives 256x192. A
    // smaller picture is enlarged, 64x32 to 256x128. The minimum of 1 matters for extreme strips:
    // 2000x3 would round 0.384 down to a height of 0.
    int targetW = kLongerSide;
    int targetH = kLongerSide;
    if (w >= h)
        targetH = std::max(1, int(std::lround(double(kLongerSide) * h / w)));
    else
        targetW = std::max(1, int(std::lround(double(kLongerSide) * w / h)));
    // Smooth scaling blends neighbouring pixels into new colours; for palette pictures the fast
    // mode picks existing pixels instead.
    const bool palette = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
                         image.format() == QImage::Format_MonoLSB;
    const QImage scaled = image.scaled(targetW, targetH, Qt::IgnoreAspectRatio,
                                       palette ? Qt::FastTransformation : Qt::SmoothTransformation);
    if (scaled.isNull())
        throw UserFacingError(QStringLiteral("Profile picture could not be scaled"));

    QByteArray jpeg;
    QBuffer output(&jpeg);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(kJpegQuality);
    writer.setOptimizedWrite(false);
    writer.setProgressiveScanWrite(false);
    // JPEG has no alpha channel, so the picture is brought to a format without one before writing.
    if (!writer.write(scaled.convertToFormat(QImage::Format_RGB32)))
        throw UserFacingError(
            QStringLiteral("Profile picture could not be encoded (%1)").arg(writer.errorString()));
    return QByteArray(jpeg.constData(), jpeg.size());
}

std::optional<QByteArray> ProfileAvatarStore::tryDecodeBase64(const QString &text) {
    // Only blanks at the ends are removed; those inside the text are left for the strict decoder
    // to judge.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return decodeBase64Strict(trimmed);
}

QCoro::Task<std::optional<QByteArray>> ProfileAvatarStore::load(QString profileId) {
    if (!isValidProfileId(profileId))
        co_return std::nullopt;
    const QString path = filePath(profileId);
    // Stays empty unless the file was opened, so an existing file of zero bytes gives an empty
    // array, not nothing.
    auto bytes = std::make_shared<std::optional<QByteArray>>();
    storage::IoJob job = storage::runOnIoThread([path, bytes] {
        QFile file(path);
        if (file.exists() && file.open(QIODevice::ReadOnly))
            *bytes = file.readAll();
        return QString();
    });
    co_await job;
    co_return std::move(*bytes);
}

QCoro::Task<std::optional<QByteArray>> ProfileAvatarStore::save(QString profileId, QByteArray picture) {
    // A copy in the coroutine frame: the caller's store object may be gone by the time encoding
    // ends.
    ProfileAvatarStore self = *this;
    requireValidProfileId(profileId);
    // Called for its effect: an unavailable folder throws here, before any time is spent on
    // encoding.
    self.folder();
    auto encode = [picture = std::move(picture)] { return encodeAvatar(picture); };
    QCoro::Task<std::optional<QByteArray>> task =
        kivoCompute(std::move(encode), QStringLiteral("avatar-encode"));
    std::optional<QByteArray> jpeg = co_await task;
    if (!jpeg)
        co_return std::nullopt;
    auto step1 = self.saveEncoded(profileId, *jpeg);
    co_await step1;
    co_return jpeg;
}

// Also callable on its own, hence its own id check. Members are read only before the co_await, so
// the object need not outlive the write.
QCoro::Task<> ProfileAvatarStore::saveEncoded(QString profileId, QByteArray jpeg) {
    requireValidProfileId(profileId);
    const QString path = filePath(profileId);
    storage::IoJob job =
        storage::runOnIoThread([path, jpeg] { return storage::writeFileAtomic(path, jpeg); });
    const QString error = co_await job;
    if (!error.isEmpty())
        throw UserFacingError(QStringLiteral("Profile picture could not be saved (%1)").arg(error));
}

QCoro::Task<> ProfileAvatarStore::remove(QString profileId) {
    if (!isValidProfileId(profileId))
        co_return;
    const QString path = filePath(profileId);
    storage::IoJob job = storage::runOnIoThread([path] {
        if (QFile::exists(path))
            QFile::remove(path);
        return QString();
    });
    co_await job;
}

} // namespace kivo
