#pragma once

#include "core/date_time.h"
#include "core/errors.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class Clock;
class HttpClient;
class UrlOpener;

// A failure of the Google sign-in or of a token request; the message is
// shown as it is.
class GoogleSignInError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

struct GoogleOAuthTokens {
    QString accessToken;
    QString refreshToken;
    DateTime expiresAt;
};

// The PKCE pair of one sign-in (S256).
struct GooglePkce {
    QString codeVerifier;  // 64 characters
    QString codeChallenge; // 43 characters

    static GooglePkce generate();
    // `length` characters drawn uniformly by the secure random source from
    // A-Z, a-z, 0-9 and "-._~".
    static QString randomUrlSafe(int length);
    // base64url of the SHA-256 of the verifier, without "=".
    static QString challengeS256(const QString &verifier);
};

// The Google addresses the sync target talks to; each has an environment
// override, so tests point them at loopback servers.
struct GoogleEndpoints {
    QString accounts; // KIVO_GOOGLE_ACCOUNTS_URL: the authorisation page
    QString oauth;    // KIVO_GOOGLE_OAUTH_URL: the token endpoint's host
    QString drive;    // KIVO_GOOGLE_DRIVE_URL: the Drive API host
    // KIVO_GOOGLE_OAUTH_PROXY_URL: the token-exchange proxy (a build setting
    // of the same name); empty when there is none.
    QString proxy;

    static GoogleEndpoints fromEnvironment();
};

// Signs in to Google for the Drive sync target (the installed-app flow: a
// one-shot listener on 127.0.0.1, PKCE S256 and a random state) and renews
// access tokens, at Google's token endpoint with the user's client secret or
// through the token-exchange proxy without one. Failures are
// GoogleSignInError; network errors of the token requests propagate.
class GoogleDriveAuth {
public:
    static constexpr int kSignInSeconds = 300;
    static constexpr int kCancelPollMs = 200;
    static inline const QString kDriveScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");
    static inline const QString kPlatformSignInToken = QStringLiteral("google_sign_in");

    struct Options {
        // A new platform client, owned and closed by close(), when null.
        std::shared_ptr<HttpClient> httpClient;
        // Opens the authorisation page in the system browser (sign-in only).
        UrlOpener *opener = nullptr;
        std::optional<GoogleEndpoints> endpoints;
        // The system clock when null.
        Clock *clock = nullptr;
    };

    GoogleDriveAuth();
    explicit GoogleDriveAuth(Options options);
    ~GoogleDriveAuth();

    void close();

    // The configured id trimmed, else the build's desktop client id.
    static QString effectiveDesktopClientId(const std::optional<QString> &configured = std::nullopt);
    // The configured id trimmed, else the build's web client id.
    static QString effectiveClientId(const std::optional<QString> &configured = std::nullopt);
    // The configured secret trimmed; a build carries no secret.
    static QString effectiveClientSecret(const QString &configured);

    // The desktop sign-in. `isCancelled` returning true abandons it. With
    // `clientSecret` (the user's own) the code is exchanged at Google's token
    // endpoint, else through the proxy.
    QCoro::Task<GoogleOAuthTokens> signInWithLoopbackPkce(std::function<bool()> isCancelled,
                                                          QString clientSecret = {});
    QCoro::Task<GoogleOAuthTokens> exchangeAuthorizationCode(QString clientId, QString code,
                                                             QString codeVerifier, QString redirectUri,
                                                             QString clientSecret = {});
    QCoro::Task<GoogleOAuthTokens> refresh(QString clientId, QString clientSecret, QString refreshToken);
    // Tokens of the platform's own Google sign-in; this host has none.
    QCoro::Task<GoogleOAuthTokens> refreshViaGoogleSignIn(QString serverClientId);
    // Nothing to forget on a host without a platform sign-in.
    void clearCachedAccessToken(const QString &) {}
    // The sign-out step: asks Google to revoke the token (a refresh token
    // ends its access tokens too). Throws GoogleSignInError when Google
    // refuses; network errors propagate.
    QCoro::Task<> revokeToken(QString token);

    // The sign-in's page for the browser: a small dark HTML5 document.
    static QByteArray loopbackPage(const QString &message, const QString &title);

private:
    struct TokenAnswer {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<TokenAnswer> postTokenRequest(QList<QPair<QString, QString>> form, QString clientSecret);
    GoogleOAuthTokens parseTokens(const QByteArray &body, bool requireRefreshToken) const;
    Clock &clock() const;

    std::shared_ptr<HttpClient> m_client;
    bool m_ownsClient = false;
    UrlOpener *m_opener = nullptr;
    GoogleEndpoints m_endpoints;
    Clock *m_clock = nullptr;
};

} // namespace kivo
