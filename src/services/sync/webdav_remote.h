#pragma once

#include "services/sync/sync_remote.h"

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <memory>

namespace kivo {

class HttpClient;
struct HttpResult;

// The sync target of a WebDAV server: plain files under the base address,
// folders made with MKCOL, listings by PROPFIND, and the compare-and-swap
// write as a conditional PUT (If-Match / If-None-Match). Basic credentials
// are sent when a user name is given. Failing statuses are
// SyncRemoteException; network errors propagate.
class WebDavRemote final : public SyncRemote {
public:
    // Throws SyncRemoteException for a plain-http base on a host that is not
    // on this machine or a private network.
    WebDavRemote(Uri baseUri, std::optional<QString> username, std::optional<QString> password,
                 std::shared_ptr<HttpClient> client);
    ~WebDavRemote() override;

    QCoro::Task<std::optional<QString>> read(QString path) override;
    QCoro::Task<RemoteRead> readWithRevision(QString path) override;
    QCoro::Task<> write(QString path, QString text) override;
    QCoro::Task<bool> writeIfUnchanged(QString path, QString text, std::optional<QString> expected) override;
    QCoro::Task<QStringList> list(QString folder) override;
    QCoro::Task<> probe(bool requireWrite) override;
    QCoro::Task<> close() override;

    // The address of a relative path: the base path's segments and the
    // path's, empty ones dropped; never ends in "/".
    QUrl uriFor(const QString &path) const;
    // The base address as shown to the user: without its user information.
    QString displayBase() const;
    // The authorization header value; empty without a user name.
    QByteArray authorization() const;

    // The entity-tag form of a revision for a conditional header.
    static QString quote(const QString &revision);
    // The file names of a PROPFIND answer; throws SyncRemoteException
    // "WebDAV returned an unreadable listing." on malformed XML or escapes.
    static QStringList parseHrefNames(const QByteArray &body, const QByteArray &charset);
    // The first DAV:getetag of a PROPFIND answer; none when there is none.
    static std::optional<QString> parseEtag(const QByteArray &body);

private:
    QCoro::Task<HttpResult> send(QByteArray method, QUrl url, std::optional<QByteArray> depth,
                                 QByteArray body = {}, QList<QPair<QByteArray, QByteArray>> extra = {});
    QCoro::Task<> ensureCollections(QString path);
    QCoro::Task<bool> put(QString path, QString text, QList<QPair<QByteArray, QByteArray>> extra);
    QCoro::Task<std::optional<QString>> currentTag(QString path);

    Uri m_base;
    std::optional<QString> m_username;
    std::optional<QString> m_password;
    std::shared_ptr<HttpClient> m_client;
    // Fingerprints of the texts read under a weak tag, by path: a weak tag
    // never matches under If-Match, so the content decides.
    QHash<QString, QString> m_weakReads;
};

} // namespace kivo
