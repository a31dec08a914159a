#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// Profile pictures: "<profile id>.jpg" in the folder "profile_avatars" of the
// application-support folder, holding a JPEG made by encodeAvatar or the
// bytes profile sync brought, unchanged. Ids that isValidProfileId refuses
// never name a file: saves throw UserFacingError "Invalid profile id", load
// gives nothing and remove does nothing.
class ProfileAvatarStore {
public:
    static inline const QString kFolderName = QStringLiteral("profile_avatars");
    static constexpr int kLongerSide = 256;
    static constexpr int kJpegQuality = 85;

    // An empty folder means the application-support folder.
    explicit ProfileAvatarStore(QString supportFolder = {});

    // The file's bytes; nothing when missing or unreadable.
    QCoro::Task<std::optional<QByteArray>> load(QString profileId);
    // Encodes on a worker thread and writes the file; nothing (and the old
    // file kept) when the bytes are no picture. A failed write or encode throws.
    QCoro::Task<std::optional<QByteArray>> save(QString profileId, QByteArray picture);
    // Writes the bytes as they are.
    QCoro::Task<> saveEncoded(QString profileId, QByteArray jpeg);
    // Deletes the file when present; a failed deletion is ignored.
    QCoro::Task<> remove(QString profileId);

    // The picture upright (EXIF orientation applied), its longer side scaled to
    // 256 px, as a baseline JPEG of quality 85. Nothing for empty or
    // undecodable bytes; throws UserFacingError when encoding fails.
    static std::optional<QByteArray> encodeAvatar(const QByteArray &picture);
    // Trimmed strict Base64; nothing for blank or invalid text.
    static std::optional<QByteArray> tryDecodeBase64(const QString &text);

    // The folder, created; throws UserFacingError when it cannot be made.
    QString folder() const;
    QString filePath(const QString &profileId) const;

private:
    QString m_supportFolder;
};

} // namespace kivo
