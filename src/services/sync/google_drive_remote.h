#pragma once

#include "services/sync/google_drive_auth.h"
#include "services/sync/sync_remote.h"

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <chrono>
#include <memory>

namespace kivo {

class HttpClient;
struct HttpResult;

// The sync target of a user's Google Drive (REST API v3 with bearer tokens).
// Paths become ids by a search folder by folder from the root (the oldest of
// duplicates wins); new files are multipart uploads, existing ones media
// uploads. Revisions are the MD5 checksum, else "v" and the version. A 401
// refreshes the access token once and repeats the request; new tokens go to
// the callback. Failing statuses are SyncRemoteException.
class GoogleDriveRemote final : public SyncRemote {
public:
    static inline const QString kFolderType = QStringLiteral("application/vnd.google-apps.folder");

    struct Options {
        // A new platform client when null; closed by close().
        std::shared_ptr<HttpClient> httpClient;
        std::optional<GoogleEndpoints> endpoints;
        // Limit for the answer's head, and again for its body.
        std::chrono::milliseconds timeout{20'000};
        Clock *clock = nullptr;
    };

    GoogleDriveRemote(QString accessToken, QString clientId, QString clientSecret,
                      GoogleTokenCallback onTokens, QString refreshToken, std::optional<DateTime> expiresAt,
                      Options options);
    ~GoogleDriveRemote() override;

    QCoro::Task<std::optional<QString>> read(QString path) override;
    QCoro::Task<RemoteRead> readWithRevision(QString path) override;
    QCoro::Task<> write(QString path, QString text) override;
    QCoro::Task<bool> writeIfUnchanged(QString path, QString text, std::optional<QString> expected) override;
    QCoro::Task<QStringList> list(QString folder) override;
    QCoro::Task<> probe(bool requireWrite) override;
    QCoro::Task<> close() override;

    const QString &accessToken() const { return m_accessToken; }
    const QString &refreshToken() const { return m_refreshToken; }

private:
    struct Meta {
        std::optional<QString> revision;
        std::optional<qint64> version;
    };
    QCoro::Task<HttpResult> send(QByteArray method, QString path, QList<QPair<QString, QString>> query,
                                 QList<QPair<QByteArray, QByteArray>> headers = {}, QByteArray body = {});
    QCoro::Task<HttpResult> once(const QByteArray &method, const QUrl &url,
                                 const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body);
    QCoro::Task<> ensureFreshToken(bool force);
    QCoro::Task<std::optional<QString>> findChild(QString parentId, QString name, bool folder);
    QCoro::Task<std::optional<QString>> createFolder(QString parentId, QString name);
    QCoro::Task<std::optional<QString>> folderIdFor(QString path, bool create);
    QCoro::Task<std::optional<QString>> fileIdFor(QString path);
    QCoro::Task<QString> createFile(QString path, QString text);
    QCoro::Task<> overwrite(QString path, QString text);
    // Metadata of a file id; none when it is gone (404).
    QCoro::Task<std::optional<Meta>> metaOf(QString path, QString id);
    static Meta metaFrom(const HttpResult &result);

    QString m_accessToken;
    QString m_clientId;
    QString m_clientSecret;
    GoogleTokenCallback m_onTokens;
    QString m_refreshToken;
    std::optional<DateTime> m_expiresAt;
    std::shared_ptr<HttpClient> m_client;
    GoogleEndpoints m_endpoints;
    std::chrono::milliseconds m_timeout;
    std::unique_ptr<GoogleDriveAuth> m_auth;
    QHash<QString, QString> m_folderIds;
    QHash<QString, QString> m_fileIds;
};

} // namespace kivo
