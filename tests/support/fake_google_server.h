#pragma once

#include "support/fake_http_server.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>

namespace kivo::test {

// Google's OAuth endpoints and the Drive v3 subset of the sync target on one
// loopback server.
//
// "/o/oauth2/v2/auth" answers as Google does after consent: a 302 to the
// redirect URI with a new code and the state (or what `redirectQuery` makes
// of them). "/token" wants the client secret; "/proxy/token" refuses one and
// adds its own. A code is exchanged once, for the client and redirect it was
// issued for, when the verifier's S256 matches its challenge; refresh tokens
// give new access tokens (without a new refresh token, as Google answers).
//
// Drive: bearer tokens issued here (401 otherwise); "q" as the sync target
// sends it (parent, name, folder or not, trashed=false), folder creation,
// multipart create, media update, metadata with md5Checksum and version,
// media download and "about". "/revoke" forgets a token (a refresh token
// with the access tokens issued through it is not tracked: only the one).
class FakeGoogleServer {
public:
    static constexpr const char *kClientId = "desktop-client.apps.example";
    static constexpr const char *kClientSecret = "fake-client-Secr3t";

    struct Item {
        QString id;
        QString name;
        QString mimeType;
        QString parent;
        QByteArray content;
        QString createdTime;
        qint64 version = 1;
    };

    FakeGoogleServer();

    // The client id the token endpoints accept (kClientId by default).
    void setClientId(const QString &id);

    QString baseUrl() const { return m_http.baseUrl(); }
    QString proxyUrl() const { return m_http.url(QStringLiteral("/proxy/token")); }
    FakeHttpServer &http() { return m_http; }

    // Folders and files by creation, oldest first.
    QList<Item> items() const;
    std::optional<Item> find(const QString &parent, const QString &name) const;
    // An item made before the ones that exist (a duplicate left by another device).
    QString addItem(const QString &parent, const QString &name, bool folder, const QByteArray &content = {},
                    const QString &createdTime = {});
    void removeItem(const QString &id);
    // A new access and refresh token, as a sign-in would give.
    QPair<QString, QString> issueTokens();
    // Every access token issued so far is refused from now on.
    void revokeAccessTokens();
    // Metadata leaves out the checksum (and the version).
    void setMetadataFields(bool md5, bool version);
    // The next media updates are each preceded by one from another device.
    void interleaveUploads(int count);
    // Turns the code and state of the redirect into its query.
    void setRedirectQuery(std::function<QString(const QString &code, const QString &state)> make);
    // The proxy answers {"error":"misconfigured"}.
    void setProxyMisconfigured(bool on);
    // The next token answer (status and body), instead of the real one.
    void failNextToken(int status, const QByteArray &body);

    // The tokens "/revoke" received, in order.
    QStringList revokedTokens() const;
    QList<QHash<QString, QString>> tokenForms() const;
    QStringList queries() const;
    int refreshes() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    FakeHttpServer m_http;
};

} // namespace kivo::test
