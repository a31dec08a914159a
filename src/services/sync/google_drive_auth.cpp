/*
 * Signs in to Google Drive from a desktop through the system browser and keeps the resulting
 * tokens usable. A sign-in binds a listener on the loopback address, opens Google's consent page
 * with a PKCE challenge and a random state, and polls a shared outcome that the listener's thread
 * settles. The code found there is exchanged for tokens; exchange and refresh go through the same
 * token request, which picks Google's endpoint or the proxy, and the same answer parser. Refusals
 * by Google and unusable answers surface as GoogleSignInError.
 */
#include "services/sync/google_drive_auth.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/json_answer.h"
#include "core/uri.h"
#include "models/sync_settings.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"
#include "services/network/service_base.h"
#include "services/platform/external_launch.h"
#include "services/storage/crypto_primitives.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <atomic>
#include <httplib.h>
#include <mutex>
#include <qcoro/qcorotimer.h>
#include <thread>

#ifndef KIVO_GOOGLE_OAUTH_DESKTOP_CLIENT_ID
#define KIVO_GOOGLE_OAUTH_DESKTOP_CLIENT_ID ""
#endif
#ifndef KIVO_GOOGLE_OAUTH_PROXY_URL
#define KIVO_GOOGLE_OAUTH_PROXY_URL ""
#endif

namespace kivo {

namespace {

const char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
// Must equal the number of characters in the table above (26 + 26 + 10 + 4), without the closing
// zero byte. The limit for random bytes is derived from it too.
constexpr int kUrlSafeCount = 66;

QString htmlEscape(const QString &text) {
    return text.toHtmlEscaped();
}

QString noSecretMessage(const QString &proxy) {
    return QStringLiteral("Desktop Drive sync needs the KIVO Google OAuth proxy (%1) or your own Google OAuth "
                          "client secret. Or use Folder sync instead.")
        .arg(proxy.isEmpty() ? QStringLiteral("set KIVO_GOOGLE_OAUTH_PROXY_URL when building") : proxy);
}

// A valid JSON array, number or text also gives nothing, so callers can look up members without
// another check.
std::optional<Json> tryJsonObject(const QByteArray &body) {
    std::optional<Json> j = json::tryParseAnswer(body);
    if (j && j->is_object())
        return j;
    return std::nullopt;
}

// A missing member and one of another JSON kind both give an empty text, so callers need a single
// test for absence.
QString textMember(const Json &object, const char *name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The one outcome of the loopback listener: a code or a failure message.
struct RedirectOutcome {
    // Guards the fields below: the server's thread writes them while the waiting sign-in reads
    // them.
    std::mutex mutex;
    bool done = false;
    QString code;
    QString failure;

    // The first result stands. A second redirect, or the message that the server stopped, cannot
    // replace a code that has already arrived.
    void settle(const QString &c, const QString &f) {
        std::lock_guard lock(mutex);
        if (done)
            return;
        done = true;
        code = c;
        failure = f;
    }
};

// The listener of one sign-in: 127.0.0.1 on a port the system picks, served
// on its own thread, stopped with the object.
class LoopbackListener {
public:
    LoopbackListener(QString state, std::shared_ptr<RedirectOutcome> outcome)
        : m_state(std::move(state)), m_outcome(std::move(outcome)) {}
    // The server's thread uses this object, so it must have ended before the members go.
    ~LoopbackListener() { stop(); }

    // Gives the chosen port, or a value that is not positive on failure. Binding is apart from
    // serving because the port must be known for the redirect address before the browser opens.
    // The handlers take every path of these four methods, so that the check of the redirect
    // decides instead of the server's routing.
    int bind() {
        const auto handler = [this](const httplib::Request &req, httplib::Response &res) {
            handle(req, res);
        };
        m_server.Get(".*", handler);
        m_server.Post(".*", handler);
        m_server.Put(".*", handler);
        m_server.Delete(".*", handler);
        // Each connection ends after one request, so a browser that would keep it open does not
        // occupy the server.
        m_server.set_keep_alive_max_count(1);
        return m_server.bind_to_any_port("127.0.0.1");
    }
    void serve() {
        // The call to listen blocks this thread until the server is stopped. If serving fails, the
        // sign-in gets a failure at once instead of waiting for its deadline.
        m_thread = std::thread([this] {
            if (!m_server.listen_after_bind())
                m_outcome->settle(
                    {}, QStringLiteral("Could not start local sign-in listener: it stopped serving"));
            // Ends the wait below even when the server never came to run.
            m_ended = true;
        });
        // A stop before the server runs would not end it.
        while (!m_server.is_running() && !m_ended)
            std::this_thread::yield();
    }
    // May be called twice, and also when the server was bound but never served, as there is then
    // no thread to join. It must not be called from a request handler: the join would wait for
    // itself.
    void stop() {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // Whether the request is the redirect of this sign-in: a GET of the
    // redirect path carrying its state (compared in constant time).
    bool isTheRedirect(const httplib::Request &req) const {
        if (req.method != "GET" || req.path != "/" || !req.has_param("state"))
            return false;
        const QByteArray given = QByteArray::fromStdString(req.get_param_value("state"));
        const QByteArray expected = m_state.toUtf8();
        // The loop below indexes both texts by the length of one, so the lengths must agree first.
        if (given.size() != expected.size())
            return false;
        // Collects the differing bits of all bytes and leaves no earlier at a mismatch, so the
        // time taken does not tell how much of a guessed state was right. One differing byte is
        // enough to make it nonzero.
        unsigned char diff = 0;
        for (qsizetype i = 0; i < expected.size(); ++i)
            diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
        return diff == 0;
    }

    void handle(const httplib::Request &req, httplib::Response &res) {
        // Anything else, a port scan or a forged redirect, leaves the sign-in waiting.
        if (!isTheRedirect(req)) {
            res.status = 404;
            res.set_content("Not found", "text/plain; charset=utf-8");
            res.set_header("Connection", "close");
            return;
        }
        const auto param = [&](const char *name) -> std::optional<QString> {
            if (!req.has_param(name))
                return std::nullopt;
            return QString::fromStdString(req.get_param_value(name));
        };
        const auto answer = [&](const QString &message, const QString &title) {
            res.status = 200;
            res.set_content(GoogleDriveAuth::loopbackPage(message, title).toStdString(),
                            "text/html; charset=utf-8");
            res.set_header("Connection", "close");
        };
        const std::optional<QString> error = param("error");
        if (error && !error->isEmpty()) {
            // Without a description the detail is the bare error code, for instance
            // "access_denied" when the user declines.
            const QString detail = param("error_description").value_or(*error);
            answer(QStringLiteral("Google returned an error: ") + detail, QStringLiteral("Sign-in failed"));
            m_outcome->settle({}, QStringLiteral("Google sign-in failed: ") + detail);
            return;
        }
        const QString code = param("code").value_or(QString());
        if (code.isEmpty()) {
            answer(QStringLiteral("No authorization code. Close this tab and try again in KIVO."),
                   QStringLiteral("Sign-in failed"));
            m_outcome->settle({}, QStringLiteral("Google sign-in returned no code."));
            return;
        }
        // The page is filled in before the outcome is settled, because settling lets the waiting
        // sign-in tear the listener down. That teardown joins the server's thread first.
        answer(QStringLiteral("You can close this tab and return to KIVO."), QStringLiteral("Signed in"));
        m_outcome->settle(code, {});
    }

    QString m_state;
    std::shared_ptr<RedirectOutcome> m_outcome;
    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_ended{false};
};

} // namespace

GoogleEndpoints GoogleEndpoints::fromEnvironment() {
    GoogleEndpoints e;
    e.accounts =
        serviceBaseFromEnvironment("KIVO_GOOGLE_ACCOUNTS_URL", QStringLiteral("https://accounts.google.com"));
    e.oauth =
        serviceBaseFromEnvironment("KIVO_GOOGLE_OAUTH_URL", QStringLiteral("https://oauth2.googleapis.com"));
    e.drive =
        serviceBaseFromEnvironment("KIVO_GOOGLE_DRIVE_URL", QStringLiteral("https://www.googleapis.com"));
    // The variable at run time goes before the value set at build time; a blank one counts as not
    // set.
    e.proxy = qEnvironmentVariable("KIVO_GOOGLE_OAUTH_PROXY_URL").trimmed();
    if (e.proxy.isEmpty())
        e.proxy = QStringLiteral(KIVO_GOOGLE_OAUTH_PROXY_URL).trimmed();
    return e;
}

// Each round draws twice the wanted number of bytes and maps a usable one by its remainder: 70
// gives 70 % 66 = 4, the letter E. For 64 characters that is 128 bytes, of which about 99 are
// usable on average, so one round is nearly always enough; the outer loop covers the rest.
QString GooglePkce::randomUrlSafe(int length) {
    QString out;
    out.reserve(length);
    while (out.size() < length) {
        // Bytes at or above 198 (3 x 66) are dropped, so every character is as likely.
        for (const char byte : secureRandomBytes(length * 2)) {
            const auto value = static_cast<unsigned char>(byte);
            if (value < 3 * kUrlSafeCount && out.size() < length)
                out += QLatin1Char(kUrlSafe[value % kUrlSafeCount]);
        }
    }
    return out;
}

// The 32 bytes of the hash become 43 characters of URL-safe Base64. PKCE wants them without
// padding, or the server's own calculation would not match.
QString GooglePkce::challengeS256(const QString &verifier) {
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

GooglePkce GooglePkce::generate() {
    GooglePkce pkce;
    // 64 characters lie within the 43 to 128 that PKCE allows for a verifier.
    pkce.codeVerifier = randomUrlSafe(64);
    pkce.codeChallenge = challengeS256(pkce.codeVerifier);
    return pkce;
}

GoogleDriveAuth::GoogleDriveAuth(Options options)
    : m_client(std::move(options.httpClient)), m_opener(options.opener),
      m_endpoints(options.endpoints.value_or(GoogleEndpoints::fromEnvironment())), m_clock(options.clock) {
    // A client made here is closed by close(); one passed in stays the caller's to close.
    if (!m_client) {
        m_client = createPlatformHttpClient();
        m_ownsClient = true;
    }
}

GoogleDriveAuth::GoogleDriveAuth() : GoogleDriveAuth(Options{}) {}

GoogleDriveAuth::~GoogleDriveAuth() = default;

void GoogleDriveAuth::close() {
    if (m_ownsClient)
        m_client->close();
}

Clock &GoogleDriveAuth::clock() const {
    return m_clock ? *m_clock : Clock::system();
}

// A configured id that is blank after trimming counts as none and gives way to the id set at build
// time.
QString GoogleDriveAuth::effectiveDesktopClientId(const std::optional<QString> &configured) {
    const QString id = configured.value_or(QString()).trimmed();
    return id.isEmpty() ? QStringLiteral(KIVO_GOOGLE_OAUTH_DESKTOP_CLIENT_ID) : id;
}

// Falls back to the built-in id of the sync settings, not to the desktop id used by the loopback
// sign-in.
QString GoogleDriveAuth::effectiveClientId(const std::optional<QString> &configured) {
    const QString id = configured.value_or(QString()).trimmed();
    return id.isEmpty() ? SyncSettings::builtInGoogleClientId() : id;
}

QString GoogleDriveAuth::effectiveClientSecret(const QString &configured) {
    return configured.trimmed();
}

// Both texts are escaped because the message can carry an error description taken from the
// request. They are filled in by one call, so a "%2" inside the title is not taken for a
// placeholder.
QByteArray GoogleDriveAuth::loopbackPage(const QString &message, const QString &title) {
    const QString page =
        QStringLiteral(
            "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1</title>"
            "<style>html,body{margin:0;height:100%;background:#111;color:#eee;font-family:system-ui,"
            "-apple-system,'Segoe UI',Roboto,sans-serif}body{display:flex;align-items:center;"
            "justify-content:center;min-height:100vh}main{max-width:28rem;padding:2rem;text-align:"
            "center}h1{font-size:1.25rem;margin:0 0 .75rem}p{opacity:.85;line-height:1.45;margin:0}"
            "</style></head><body><main><h1>%1</h1><p>%2</p></main></body></html>")
            .arg(htmlEscape(title), htmlEscape(message));
    return page.toUtf8();
}

// Runs one sign-in from start to end. It waits by polling, so the calling thread stays free
// between two looks at the outcome, and each throw on the way destroys the listener and thereby
// ends its thread.
QCoro::Task<GoogleOAuthTokens> GoogleDriveAuth::signInWithLoopbackPkce(std::function<bool()> isCancelled,
                                                                       QString clientSecret) {
    const QString clientId = effectiveDesktopClientId();
    if (clientId.isEmpty())
        throw GoogleSignInError(QStringLiteral("Desktop Drive sync needs a Google OAuth Desktop client id."));
    // Without a secret or a proxy the code could never be exchanged.
    if (effectiveClientSecret(clientSecret).isEmpty() && m_endpoints.proxy.isEmpty())
        throw GoogleSignInError(noSecretMessage(m_endpoints.proxy));
    const GooglePkce pkce = GooglePkce::generate();
    const QString state = GooglePkce::randomUrlSafe(32);

    // Shared with the listener, so the outcome outlives whichever side ends first.
    auto outcome = std::make_shared<RedirectOutcome>();
    auto listener = std::make_unique<LoopbackListener>(state, outcome);
    const int port = listener->bind();
    if (port <= 0)
        throw GoogleSignInError(
            QStringLiteral("Could not start local sign-in listener: no free loopback port"));
    // The path "/" is the one the listener accepts. The exchange must send this same address
    // again, as Google compares the two.
    const QString redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(port);

    QUrl auth(m_endpoints.accounts + QStringLiteral("/o/oauth2/v2/auth"));
    QUrlQuery query;
    // Offline access together with the consent prompt asks Google for a refresh token even if the
    // user agreed before; the exchange refuses an answer without one. The state comes back in the
    // redirect and is what the listener checks.
    const QList<QPair<QString, QString>> items = {
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), kDriveScope},
        {QStringLiteral("code_challenge"), pkce.codeChallenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("include_granted_scopes"), QStringLiteral("true")},
    };
    QString encoded;
    for (const auto &[name, value] : items)
        encoded += (encoded.isEmpty() ? QString() : QStringLiteral("&")) + name + QLatin1Char('=') +
                   Uri::encodeComponent(value);
    // The values are already percent-encoded at this point, and strict mode takes the text as it
    // is instead of correcting it.
    auth.setQuery(encoded, QUrl::StrictMode);

    // Serving starts before the browser opens, so that even an immediate redirect finds the
    // listener running.
    listener->serve();
    if (!m_opener || !m_opener->openUrl(auth))
        throw GoogleSignInError(QStringLiteral("Could not open the system browser for Google sign-in."));

    // Measured on the monotonic clock, so a change of the system time neither shortens nor
    // stretches the wait.
    const std::int64_t deadline = clock().monotonicMs() + kSignInSeconds * 1000LL;
    QString code;
    for (;;) {
        {
            // Held just for this look. A lock kept across the sleep would block the server's
            // thread in settle.
            std::lock_guard lock(outcome->mutex);
            if (outcome->done) {
                if (!outcome->failure.isEmpty())
                    throw GoogleSignInError(outcome->failure);
                code = outcome->code;
                break;
            }
        }
        // Checked after the outcome, so a code that has already arrived wins over a cancel or a
        // passed deadline. A cancel is noticed at the next poll, not at once.
        if (isCancelled && isCancelled())
            throw GoogleSignInError(QStringLiteral("Google sign-in cancelled"));
        if (clock().monotonicMs() >= deadline)
            throw GoogleSignInError(QString::fromUtf8("Google sign-in expired \u2014 try again"));
        co_await QCoro::sleepFor(std::chrono::milliseconds(kCancelPollMs));
    }
    // The listener goes before the exchange's outcome is delivered.
    listener.reset();
    co_return co_await exchangeAuthorizationCode(clientId, code, pkce.codeVerifier, redirectUri,
                                                 clientSecret);
}

// Sends one form to the token endpoint and returns status and body, error statuses included,
// because exchange and refresh word their failures differently.
QCoro::Task<GoogleDriveAuth::TokenAnswer>
GoogleDriveAuth::postTokenRequest(QList<QPair<QString, QString>> form, QString clientSecret) {
    const QString secret = effectiveClientSecret(clientSecret);
    QString target;
    // With a client secret the request goes straight to Google with the secret in the form.
    // Without one it goes to the proxy, and the form carries no secret.
    if (!secret.isEmpty()) {
        form.append({QStringLiteral("client_secret"), secret});
        target = m_endpoints.oauth + QStringLiteral("/token");
    } else if (!m_endpoints.proxy.isEmpty()) {
        target = m_endpoints.proxy;
    } else {
        throw GoogleSignInError(noSecretMessage(m_endpoints.proxy));
    }
    QString body;
    for (const auto &[name, value] : form)
        body += (body.isEmpty() ? QString() : QStringLiteral("&")) + Uri::encodeForm(name) +
                QLatin1Char('=') + Uri::encodeForm(value);
    HttpRequest request = HttpRequest::post(QUrl(target), body.toUtf8(),
                                            {{"content-type", "application/x-www-form-urlencoded"}});
    const HttpResult result = co_await m_client->fetch(std::move(request));
    co_return TokenAnswer{result.status, result.body};
}

// Turns a successful answer into tokens. A refresh token is demanded after a sign-in but not after
// a refresh, where the caller still holds the earlier one.
GoogleOAuthTokens GoogleDriveAuth::parseTokens(const QByteArray &body, bool requireRefreshToken) const {
    const std::optional<Json> json = tryJsonObject(body);
    if (!json)
        throw GoogleSignInError(QStringLiteral("Google token response was not JSON"));
    GoogleOAuthTokens tokens;
    tokens.accessToken = textMember(*json, "access_token");
    tokens.refreshToken = textMember(*json, "refresh_token");
    // One hour applies when the answer gives no numeric lifetime.
    std::int64_t seconds = 3600;
    // Kept within 0 to 10^9 seconds, so any number the answer gives is a time.
    if (const auto it = json->find("expires_in"); it != json->end() && it->is_number())
        seconds = static_cast<std::int64_t>(std::clamp(it->get<double>(), 0.0, 1e9));
    // Without an access token nothing can be done with the answer, whatever else it holds.
    if (tokens.accessToken.isEmpty())
        throw GoogleSignInError(QStringLiteral("Google token response had no access_token"));
    if (requireRefreshToken && tokens.refreshToken.isEmpty())
        throw GoogleSignInError(QStringLiteral("Google token response had no refresh_token"));
    // The lifetime counts from the moment of parsing on this object's clock: 3599 seconds become
    // 3599000 ms from now. At the upper bound the product is 10^12, far inside 64 bits. A negative
    // lifetime was raised to 0 and expires at once.
    tokens.expiresAt = DateTime::nowUtc(clock()).addMs(seconds * 1000);
    return tokens;
}

// Redeems a code. The verifier and the redirect address must be those of the sign-in that produced
// it, or Google refuses.
QCoro::Task<GoogleOAuthTokens> GoogleDriveAuth::exchangeAuthorizationCode(QString clientId, QString code,
                                                                          QString codeVerifier,
                                                                          QString redirectUri,
                                                                          QString clientSecret) {
    const QList<QPair<QString, QString>> form = {
        {QStringLiteral("client_id"), effectiveDesktopClientId(clientId)},
        {QStringLiteral("code"), code},
        {QStringLiteral("code_verifier"), codeVerifier},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}};
    const TokenAnswer answer = co_await postTokenRequest(form, clientSecret);
    // A status below 400 is not yet success: the parser still throws when the body lacks a token.
    if (answer.status < 400)
        co_return parseTokens(answer.body, true);
    const std::optional<Json> json = tryJsonObject(answer.body);
    // Google's description is preferred; an answer without one, such as an HTML page from a proxy,
    // is shown as the whole body.
    QString detail = json ? textMember(*json, "error_description") : QString();
    if (detail.isEmpty())
        detail = QString::fromUtf8(answer.body);
    const QString error = json ? textMember(*json, "error") : QString();
    // Matches the error code or a mention of the redirect in the description, since the latter can
    // come with a more general code.
    if (error == QLatin1String("redirect_uri_mismatch") ||
        detail.contains(QLatin1String("redirect_uri"), Qt::CaseInsensitive))
        throw GoogleSignInError(QStringLiteral("Google rejected the desktop redirect. In Google Cloud "
                                               "Console, create an OAuth client of type Desktop and "
                                               "build with -DKIVO_GOOGLE_OAUTH_DESKTOP_CLIENT_ID set to that client id (the "
                                               "Web client used for Android Sign-In cannot use "
                                               "loopback)."));
    // A complaint about the client secret arrives as a general "invalid_request", so the
    // description has to tell it from other bad requests.
    if (error == QLatin1String("misconfigured") ||
        (error == QLatin1String("invalid_request") &&
         detail.contains(QLatin1String("client_secret"), Qt::CaseInsensitive)))
        throw GoogleSignInError(
            QStringLiteral(
                "Desktop Drive token exchange failed. Check that the KIVO Google OAuth proxy (%1) is "
                "configured, or use Folder sync with the Google Drive desktop app.")
                .arg(m_endpoints.proxy));
    // The detail is inserted last, so a "%1" inside Google's text is not taken for a placeholder.
    throw GoogleSignInError(
        QStringLiteral("Google token exchange failed (%1): %2").arg(answer.status).arg(detail));
}

QCoro::Task<GoogleOAuthTokens> GoogleDriveAuth::refresh(QString clientId, QString clientSecret,
                                                        QString refreshToken) {
    // This value is a marker and not a token of Google's, so it must not be sent to the token
    // endpoint.
    if (refreshToken == kPlatformSignInToken)
        co_return co_await refreshViaGoogleSignIn(clientId);
    const QString id = clientId.trimmed().isEmpty() ? effectiveDesktopClientId() : clientId.trimmed();
    const QList<QPair<QString, QString>> form = {
        {QStringLiteral("client_id"), id},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    const TokenAnswer answer = co_await postTokenRequest(form, clientSecret);
    if (answer.status >= 400)
        throw GoogleSignInError(QStringLiteral("Google token refresh failed (%1): %2")
                                    .arg(answer.status)
                                    .arg(QString::fromUtf8(answer.body)));
    GoogleOAuthTokens tokens = parseTokens(answer.body, false);
    // Google usually sends no new refresh token here. The old one is carried over, so a caller
    // that stores the result does not lose the means for the next refresh.
    if (tokens.refreshToken.isEmpty())
        tokens.refreshToken = refreshToken;
    co_return tokens;
}

QCoro::Task<GoogleOAuthTokens> GoogleDriveAuth::refreshViaGoogleSignIn(QString) {
    throw GoogleSignInError(QStringLiteral("Google Drive session expired. Sign in again."));
    // Never reached, but it makes this function a coroutine: the exception is then kept in the
    // task and thrown where the task is awaited, not at the call.
    co_return {};
}

QCoro::Task<> GoogleDriveAuth::revokeToken(QString token) {
    token = token.trimmed();
    // The marker stands for no token that Google could revoke, so both cases end without a
    // request.
    if (token.isEmpty() || token == kPlatformSignInToken)
        co_return;
    const QByteArray body = "token=" + Uri::encodeForm(token).toUtf8();
    HttpRequest request = HttpRequest::post(QUrl(m_endpoints.oauth + QStringLiteral("/revoke")), body,
                                            {{"content-type", "application/x-www-form-urlencoded"}});
    const HttpResult result = co_await m_client->fetch(std::move(request));
    // The message gives the status alone, without the body of the answer.
    if (result.status >= 400)
        throw GoogleSignInError(QStringLiteral("Google token revocation failed (%1)").arg(result.status));
}

} // namespace kivo
