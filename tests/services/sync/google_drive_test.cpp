/*
 * Runs Google sign-in and Drive storage against a local fake server over HTTP. In the sign-in
 * tests a browser double opens the consent address and follows the redirect to the loopback
 * listener, after which the code is exchanged for tokens. The Drive tests skip sign-in and hand a
 * remote tokens issued by the fake. runTask waits for one coroutine to end, while runUntil waits
 * for something that happens alongside it, such as the browser receiving its page. Answers set on
 * the fake, its recorded requests and the manual clock are shared within a test, so the order of
 * steps matters.
 */
#include "compat/detach.h"
#include "services/network/platform_http_client.h"
#include "services/platform/external_launch.h"
#include "services/sync/google_drive_auth.h"
#include "services/sync/google_drive_remote.h"
#include "support/fake_google_server.h"
#include "sync_test_device.h"

#include <QCryptographicHash>
#include <QTcpSocket>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

const QString kFolderType = GoogleDriveRemote::kFolderType;

// Turns a UserFacingError into its message so it can be compared as text. Without an error it
// returns a fixed text that matches no expected message, and any other exception type passes
// through and fails the test.
template <typename F> QString failureOf(F &&f) {
    try {
        f();
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// The fake serves all three Google addresses from one base. An empty proxy address means there is
// no proxy, which leaves the user's own secret as the one way to exchange a code.
GoogleEndpoints endpointsOf(const FakeGoogleServer &google, bool proxy = true) {
    return {google.baseUrl(), google.baseUrl(), google.baseUrl(), proxy ? google.proxyUrl() : QString()};
}

// The system browser: records the address, then follows it as a browser
// would (Google's consent answers with a redirect to the loopback listener).
class BrowsingOpener final : public UrlOpener {
public:
    // Returns before the page has been fetched. The sign-in has to get control back in order to
    // answer the redirect, so waiting here for browse would leave both sides waiting for each
    // other.
    bool openUrl(const QUrl &url) override {
        opened << url;
        if (!follow)
            return opens;
        detach(browse(url), QStringLiteral("test browser"));
        return opens;
    }
    // The address is taken by value because the coroutine outlives the call to openUrl and the
    // reference passed there. The client follows redirects, so the stored body is the listener's
    // answer, the page a user would see.
    QCoro::Task<> browse(QUrl url) {
        const HttpResult page = co_await client->get(url);
        pages << QString::fromUtf8(page.body);
    }

    std::shared_ptr<HttpClient> client = createPlatformHttpClient();
    QList<QUrl> opened;
    QStringList pages;
    // With follow off, the address is recorded but no redirect ever reaches the listener; opens is
    // the result reported to the sign-in. Tests set them before calling run.
    bool follow = true;
    bool opens = true;
};

// One sign-in with its own clock and browser. auth points at both of them and is declared last, so
// it is destroyed first, while they still exist.
struct SignIn {
    explicit SignIn(FakeGoogleServer &google, bool proxy = true) {
        GoogleDriveAuth::Options o;
        o.opener = &browser;
        o.endpoints = endpointsOf(google, proxy);
        o.clock = &clock;
        auth = std::make_unique<GoogleDriveAuth>(o);
    }
    QCoro::Task<GoogleOAuthTokens> run(QString secret = {}) {
        // The wrapper looks up cancelled at each poll, so a test can replace it after
        // construction. It captures this, so the SignIn must stay in place until the task has
        // ended.
        return auth->signInWithLoopbackPkce([this] { return cancelled(); }, secret);
    }
    std::function<bool()> cancelled = [] { return false; };
    ManualClock clock;
    BrowsingOpener browser;
    std::unique_ptr<GoogleDriveAuth> auth;
};

// Each call gives a separate remote that knows no file or folder ids yet, which is how the tests
// tell a cached id from a looked-up one. The timeout is a parameter so that a slow answer can be
// tested without waiting 20 seconds.
std::unique_ptr<GoogleDriveRemote> driveRemote(FakeGoogleServer &google, QString access, QString refresh,
                                               GoogleTokenCallback onTokens = {},
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    GoogleDriveRemote::Options o;
    o.endpoints = endpointsOf(google);
    o.timeout = timeout;
    return std::make_unique<GoogleDriveRemote>(std::move(access),
                                               QString::fromLatin1(FakeGoogleServer::kClientId), QString(),
                                               std::move(onTokens), std::move(refresh), std::nullopt, o);
}

// True when no connection comes about within two seconds. A closed port on the loopback address
// normally refuses at once, so the limit is seldom reached.
bool portRefuses(quint16 port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return !s.waitForConnected(2000);
}

} // namespace

TEST(GooglePkce, VerifierStateAndChallenge) {
    // The characters that the PKCE standard allows in a code verifier; they need no escaping in a
    // query either.
    const QString set = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    const GooglePkce pkce = GooglePkce::generate();
    EXPECT_EQ(pkce.codeVerifier.size(), 64);
    // A SHA-256 digest has 32 bytes, which Base64 turns into 44 characters, the last of them "=".
    // Without that padding 43 remain.
    EXPECT_EQ(pkce.codeChallenge.size(), 43);
    EXPECT_FALSE(pkce.codeChallenge.contains('='));
    const QString state = GooglePkce::randomUrlSafe(32);
    EXPECT_EQ(state.size(), 32);
    for (const QChar c : pkce.codeVerifier + state)
        EXPECT_TRUE(set.contains(c)) << c.toLatin1();
    // Two draws must differ. A chance match over 32 characters is too unlikely to upset the test.
    EXPECT_NE(GooglePkce::randomUrlSafe(32), state);
    // As Python's hashlib and base64.urlsafe_b64encode give it.
    EXPECT_EQ(GooglePkce::challengeS256(QStringLiteral("dBjftJeZ4CVP-mJ92K1qF3BQzZoRnRkgzXBp7w0fJ0M")),
              u"kAhAhe0IidhTrY_EMr9eBw8p_Hbc3dL9X9CQ_pd88xk");
}

TEST(GoogleDriveAuth, SignsInThroughTheLoopbackRedirect) {
    FakeGoogleServer google;
    // The fake must expect the id that the sign-in uses by default, or it would turn the request
    // away.
    google.setClientId(GoogleDriveAuth::effectiveDesktopClientId());
    ASSERT_FALSE(GoogleDriveAuth::effectiveDesktopClientId().isEmpty());
    SignIn s(google);
    const GoogleOAuthTokens tokens = runTask(s.run());
    EXPECT_TRUE(tokens.accessToken.startsWith(QLatin1String("at-")));
    EXPECT_TRUE(tokens.refreshToken.startsWith(QLatin1String("rt-")));
    // Nothing advances the manual clock during this sign-in, so the expiry can be compared
    // exactly: 3599 seconds after now, in milliseconds.
    EXPECT_EQ(tokens.expiresAt, DateTime::nowUtc(s.clock).addMs(3599'000));

    ASSERT_EQ(s.browser.opened.size(), 1);
    const QUrl auth = s.browser.opened[0];
    EXPECT_EQ(auth.path(), u"/o/oauth2/v2/auth");
    QStringList names;
    const QUrlQuery query(auth);
    for (const auto &[name, value] : query.queryItems())
        names << name;
    // The comparison covers the order of the parameters as well as their names, so adding or
    // moving one in the sign-in address means changing this list.
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                  "code_challenge_method", "state", "access_type", "prompt",
                                  "include_granted_scopes"}));
    // The redirect address is percent-encoded inside the query and has to be decoded before it can
    // be read as a URL. Its port is needed further down to check that the listener has closed.
    const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), u"127.0.0.1");
    EXPECT_EQ(redirect.path(), u"/");
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded),
              u"https://www.googleapis.com/auth/drive.file");
    EXPECT_EQ(query.queryItemValue("state").size(), 32);
    // The tokens can be there before the browser has finished reading its page, so the page is
    // waited for separately.
    ASSERT_TRUE(runUntil([&] { return !s.browser.pages.isEmpty(); }));
    EXPECT_TRUE(s.browser.pages[0].contains(QLatin1String("<h1>Signed in</h1>")));
    EXPECT_TRUE(s.browser.pages[0].contains(QLatin1String("You can close this tab and return to KIVO.")));
    // The listener is gone once the sign-in ends.
    EXPECT_TRUE(portRefuses(redirect.port()));

    // Without a secret the code went through the proxy, without one.
    const QHash<QString, QString> form = google.tokenForms().last();
    EXPECT_FALSE(form.contains("client_secret"));
    EXPECT_EQ(form.value("grant_type"), u"authorization_code");
    // OAuth requires the token request to repeat the redirect address of the authorization request
    // exactly, port included.
    EXPECT_EQ(form.value("redirect_uri"), redirect.toString());
    EXPECT_EQ(google.http().lastRequest(QStringLiteral("/proxy/token"))->header("content-type"),
              "application/x-www-form-urlencoded");

    // With the user's own secret it goes to Google's token endpoint.
    SignIn direct(google, false);
    EXPECT_FALSE(
        runTask(direct.run(QString::fromLatin1(FakeGoogleServer::kClientSecret))).accessToken.isEmpty());
    EXPECT_EQ(google.tokenForms().last().value("client_secret"),
              QLatin1String(FakeGoogleServer::kClientSecret));
    // The first sign-in went to /proxy/token, which is counted under its own path, so the single
    // request here is the one made with the secret.
    EXPECT_EQ(google.http().requestCount(QStringLiteral("/token")), 1);
}

TEST(GoogleDriveAuth, RedirectsThatEndTheSignIn) {
    struct Case {
        const char *name;
        // Takes the code and state the fake would send and returns the query it sends instead. The
        // cases keep the right state, because with another one the listener would answer 404 and
        // go on waiting.
        std::function<QString(const QString &, const QString &)> query;
        // failure is the whole message thrown to the caller, while page is a part of the text
        // shown in the browser.
        QString failure;
        QString page;
    };
    const QList<Case> cases = {
        {"empty code", [](const QString &, const QString &state) { return "code=&state=" + state; },
         "Google sign-in returned no code.", "No authorization code. Close this tab and try again in KIVO."},
        {"access denied",
         [](const QString &, const QString &state) {
             return QStringLiteral("error=access_denied&state=") + state;
         },
         "Google sign-in failed: access_denied", "Google returned an error: access_denied"},
        {"markup in the description",
         [](const QString &, const QString &state) {
             // The description decodes to <b>no</b>. The thrown message carries it as it is, but
             // the page must escape it, so that the browser shows the tags as text instead of
             // applying them.
             return QStringLiteral("error=x&error_description=%3Cb%3Eno%3C%2Fb%3E&state=") + state;
         },
         "Google sign-in failed: <b>no</b>", "Google returned an error: &lt;b&gt;no&lt;/b&gt;"},
    };
    for (const Case &c : cases) {
        // A new server for each case, so the check for an empty list of token requests is not
        // disturbed by an earlier case.
        FakeGoogleServer google;
        google.setClientId(GoogleDriveAuth::effectiveDesktopClientId());
        google.setRedirectQuery(c.query);
        SignIn s(google);
        EXPECT_EQ(failureOf([&] { runTask(s.run()); }), c.failure) << c.name;
        ASSERT_TRUE(runUntil([&] { return !s.browser.pages.isEmpty(); })) << c.name;
        EXPECT_TRUE(s.browser.pages[0].contains(QLatin1String("<h1>Sign-in failed</h1>"))) << c.name;
        EXPECT_TRUE(s.browser.pages[0].contains(c.page)) << c.name << s.browser.pages[0].toStdString();
        // Each of these redirects ends the sign-in before the exchange, so the token endpoint is
        // not asked.
        EXPECT_TRUE(google.tokenForms().isEmpty()) << c.name;
        const QUrl redirect(
            QUrlQuery(s.browser.opened[0]).queryItemValue("redirect_uri", QUrl::FullyDecoded));
        // The listener has to close after a failure just as it does after a success.
        EXPECT_TRUE(portRefuses(redirect.port())) << c.name;
    }
}

// Requests on the listener's port that are not this sign-in's redirect (a port
// scan, a forged or stale redirect) get 404 and the sign-in keeps waiting for
// the one that is.
TEST(GoogleDriveAuth, StrayRequestsLeaveTheSignInWaiting) {
    FakeGoogleServer google;
    google.setClientId(GoogleDriveAuth::effectiveDesktopClientId());
    QString code;
    QString state;
    // Notes the real code and state but redirects with a forged state. The browser's own visit
    // thus becomes the first stray request, and the test keeps what it needs to send the right
    // redirect later.
    google.setRedirectQuery([&](const QString &c, const QString &s) {
        code = c;
        state = s;
        return "code=" + c + "&state=forged";
    });
    SignIn s(google);
    std::optional<GoogleOAuthTokens> tokens;
    std::optional<QString> failure;
    // Stores the outcome in tokens or failure, so the test can see at any point whether the
    // sign-in has ended. The captures live in the lambda object, which is why it is a named
    // variable that outlasts the coroutine.
    auto signingIn = [&]() -> QCoro::Task<> {
        try {
            tokens = co_await s.run();
        } catch (const UserFacingError &e) {
            failure = e.message();
        }
    };
    // QCoro starts the task at once and it goes on whenever the event loop runs, so the sign-in is
    // still waiting while the test sends its own requests.
    auto task = signingIn();
    // The browser followed Google's redirect with the forged state.
    ASSERT_TRUE(runUntil([&] { return !s.browser.pages.isEmpty(); }));
    EXPECT_EQ(s.browser.pages[0], u"Not found");
    const QUrl redirect(QUrlQuery(s.browser.opened[0]).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    auto http = createPlatformHttpClient();
    // Sends one request straight to the listener's port, past the browser double, and returns the
    // status.
    const auto statusOf = [&](const QByteArray &method, const QString &pathAndQuery) {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(redirect.port()) + pathAndQuery);
        return runTask(http->fetch(std::move(request))).status;
    };
    // The full, correct query. Two of the strays use it with a wrong path or a wrong method, so
    // that this is the one thing wrong with them.
    const QString right = "code=" + code + "&state=" + state;
    // The state is forged, absent, or cut from 32 to 31 characters, which a comparison by prefix
    // would let through. An error without the right state must not end the sign-in either, or any
    // local request could cancel it.
    const QList<QPair<QByteArray, QString>> strays{
        {"GET", "/?code=" + code + "&state=forged"},
        {"GET", "/?code=" + code},
        {"GET", "/?code=" + code + "&state=" + state.left(31)},
        {"GET", "/?error=access_denied"},
        {"GET", "/?error=access_denied&state=forged"},
        {"GET", "/favicon.ico"},
        {"GET", "/other?" + right},
        {"POST", "/?" + right},
        {"GET", "/"},
    };
    for (const auto &[method, target] : strays) {
        EXPECT_EQ(statusOf(method, target), 404) << method.toStdString() << " " << target.toStdString();
        // Checked after each stray, so a failure names the request that ended the sign-in too
        // early.
        EXPECT_FALSE(tokens || failure) << target.toStdString();
    }
    EXPECT_TRUE(google.tokenForms().isEmpty());

    // The real redirect is still accepted after all the strays, so none of them used up the code
    // or closed the listener.
    EXPECT_EQ(statusOf("GET", "/?" + right), 200);
    // The listener's answer can arrive before the token exchange is over, so the outcome is waited
    // for.
    ASSERT_TRUE(runUntil([&] { return tokens || failure; }));
    ASSERT_TRUE(tokens) << failure.value_or(QString()).toStdString();
    EXPECT_TRUE(tokens->accessToken.startsWith(QLatin1String("at-")));
    EXPECT_TRUE(portRefuses(redirect.port()));
}

TEST(GoogleDriveAuth, CancelExpiryAndMissingSetup) {
    FakeGoogleServer google;
    google.setClientId(GoogleDriveAuth::effectiveDesktopClientId());
    {
        SignIn s(google);
        s.browser.follow = false;
        int polls = 0;
        // The first two polls answer no and the third cancels, so the sign-in has to go on asking
        // while it waits instead of asking once at the start.
        s.cancelled = [&] { return ++polls > 2; };
        EXPECT_EQ(failureOf([&] { runTask(s.run()); }), u"Google sign-in cancelled");
    }
    {
        SignIn s(google);
        s.browser.follow = false;
        // Each poll moves the manual clock on by 301 seconds, so the sign-in expires without any
        // real waiting.
        s.cancelled = [&] {
            s.clock.advanceMs(301'000);
            return false;
        };
        EXPECT_EQ(failureOf([&] { runTask(s.run()); }),
                  QString::fromUtf8("Google sign-in expired \u2014 try again"));
    }
    {
        SignIn s(google);
        // The system reports that no browser was opened. The sign-in has to fail on that, since no
        // redirect would ever come.
        s.browser.opens = false;
        s.browser.follow = false;
        EXPECT_EQ(failureOf([&] { runTask(s.run()); }),
                  u"Could not open the system browser for Google sign-in.");
    }
    // Neither the user's secret nor a proxy: nothing is asked of anyone.
    google.http().clearRequests();
    SignIn none(google, false);
    EXPECT_TRUE(
        failureOf([&] { runTask(none.run()); }).endsWith(QLatin1String("Or use Folder sync instead.")));
    // A refresh needs the secret or the proxy just as an exchange does, and fails with the same
    // advice.
    EXPECT_TRUE(failureOf([&] {
                    runTask(none.auth->refresh(QStringLiteral("id"), QString(), QStringLiteral("rt")));
                }).endsWith(QLatin1String("Or use Folder sync instead.")));
    EXPECT_TRUE(none.browser.opened.isEmpty());
    // The record was cleared above, so the zero covers the sign-in and the refresh without a setup
    // and nothing earlier.
    EXPECT_EQ(google.http().requestCount(), 0);
}

TEST(GoogleDriveAuth, TokenAnswers) {
    FakeGoogleServer google;
    google.setClientId(GoogleDriveAuth::effectiveDesktopClientId());
    SignIn s(google);
    // Runs the exchange alone, without browser or listener. The fake never issued the code "c", so
    // its own answer is a refusal, and the checks below replace that answer as needed.
    const auto exchange = [&] {
        runTask(s.auth->exchangeAuthorizationCode(QString(), QStringLiteral("c"), QStringLiteral("v"),
                                                  QStringLiteral("http://127.0.0.1:9/")));
    };
    // Sets the answer for the next token request alone, whatever its status; the request after it
    // is judged by the fake again. That is why it is called anew before each check that needs it.
    google.failNextToken(400, R"({"error":"redirect_uri_mismatch","error_description":"Bad Request"})");
    EXPECT_TRUE(failureOf(exchange).startsWith(QLatin1String("Google rejected the desktop redirect.")));
    google.setProxyMisconfigured(true);
    EXPECT_TRUE(failureOf(exchange).startsWith(QLatin1String("Desktop Drive token exchange failed.")));
    google.setProxyMisconfigured(false);
    // With the proxy in order and no answer set, the fake refuses the code itself. An error
    // without a message of its own is reported with its status and description.
    EXPECT_EQ(failureOf(exchange), u"Google token exchange failed (400): Bad code or verifier.");
    // A first exchange must bring a refresh token, since there is no earlier one to keep. The
    // refresh further down accepts the same kind of answer.
    google.failNextToken(200, R"({"access_token":"a"})");
    EXPECT_EQ(failureOf(exchange), u"Google token response had no refresh_token");
    google.failNextToken(200, "<html>");
    EXPECT_EQ(failureOf(exchange), u"Google token response was not JSON");

    // A refresh keeps the refresh token it used; no expires_in is an hour.
    google.failNextToken(200, R"({"access_token":"fresh"})");
    const GoogleOAuthTokens refreshed =
        runTask(s.auth->refresh(QStringLiteral(" id "), QString(), QStringLiteral("rt-old")));
    EXPECT_EQ(refreshed.accessToken, u"fresh");
    EXPECT_EQ(refreshed.refreshToken, u"rt-old");
    EXPECT_EQ(refreshed.expiresAt, DateTime::nowUtc(s.clock).addMs(3600'000));
    // Any number of seconds the answer gives is kept within 0 to 10^9.
    const struct {
        const char *expiresIn;
        std::int64_t seconds;
    } expiries[] = {{"7200", 7200}, {"1.5", 1}, {"-5", 0}, {"1e300", 1'000'000'000}, {"-1e300", 0}};
    // 1.5 is cut to 1 and -5 is raised to 0. 1e300 does not fit a 64-bit integer, so the limit has
    // to be applied before the conversion; at 10^9 seconds the product with 1000 still fits.
    for (const auto &e : expiries) {
        // The value is pasted in without quotes, so the answer carries it as a JSON number.
        google.failNextToken(200, QByteArray(R"({"access_token":"t","expires_in":)") + e.expiresIn + "}");
        const GoogleOAuthTokens tokens =
            runTask(s.auth->refresh(QStringLiteral("id"), QString(), QStringLiteral("rt-old")));
        EXPECT_EQ(tokens.expiresAt, DateTime::nowUtc(s.clock).addMs(e.seconds * 1000)) << e.expiresIn;
    }
    const QHash<QString, QString> form = google.tokenForms().last();
    EXPECT_EQ(form.value("client_id"), u"id");
    EXPECT_EQ(form.value("grant_type"), u"refresh_token");
    // The fake does not know "rt-x" and refuses it, which is reported with the status.
    EXPECT_TRUE(failureOf([&] {
                    runTask(s.auth->refresh(QString(), QString(), QStringLiteral("rt-x")));
                }).startsWith(QLatin1String("Google token refresh failed (400): ")));
    // This value in place of a refresh token gives the request to sign in again, not the 400 that
    // the unknown token above brings.
    EXPECT_EQ(failureOf([&] {
                  runTask(s.auth->refresh(QStringLiteral("id"), QString(), QStringLiteral("google_sign_in")));
              }),
              u"Google Drive session expired. Sign in again.");
}

TEST(GoogleDriveRemote, TwoDevicesConvergeOnDrive) {
    FakeGoogleServer google;
    const auto [access, refresh] = google.issueTokens();
    // Two remotes with the same tokens play two devices on one account. Each finds the folders and
    // the file for itself.
    auto remote = driveRemote(google, access, refresh);
    auto other = driveRemote(google, access, refresh);
    runTask(remote->probe(true));
    Device a(QStringLiteral("dev-a"), QStringLiteral("pass")),
        b(QStringLiteral("dev-b"), QStringLiteral("pass"));
    seedData(a);

    EXPECT_TRUE(a.sync(*remote).pushed);
    // The path is stored as nested items, so it is followed step by step by parent id: root, kivo,
    // profiles, default.json.
    const auto kivo = google.find("root", "kivo");
    ASSERT_TRUE(kivo);
    EXPECT_EQ(kivo->mimeType, kFolderType);
    const auto profiles = google.find(kivo->id, "profiles");
    ASSERT_TRUE(profiles);
    const auto doc = google.find(profiles->id, "default.json");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->mimeType, u"application/json");
    // The document lies on Drive as readable JSON, so kPassword must not appear in its text.
    EXPECT_FALSE(QString::fromUtf8(doc->content).contains(kPassword));

    EXPECT_TRUE(b.sync(*other).pulled);
    EXPECT_EQ(runTask(b.store.loadSources()).size(), 2);
    runTask(b.store.saveFavoriteChannelIds({QStringLiteral("c1"), QStringLiteral("c2")}));
    EXPECT_TRUE(b.sync(*other).pushed);
    // The change made on b reaches a as that one section.
    EXPECT_EQ(a.sync(*remote).changedSections, QStringList{"favoriteChannels"});
    // With nothing changed locally, b must not push again; otherwise two devices could keep
    // answering each other's uploads.
    EXPECT_FALSE(b.sync(*other).pushed);
    // Two folders and one document. The later syncs must have updated the document, since creating
    // it again would add an item.
    EXPECT_EQ(google.items().size(), 3);

    // Within one remote the ids are known: a write is one media upload.
    google.http().clearRequests();
    runTask(remote->write(kDocPath, QStringLiteral("{}")));
    ASSERT_EQ(google.http().requestCount(), 1);
    // PATCH updates an existing file. A lookup or a creation would show up as a further request.
    EXPECT_EQ(google.http().requests()[0].method, "PATCH");
    EXPECT_EQ(google.http().requests()[0].queryValue("uploadType"), u"media");

    const QList<RemoteProfileEntry> listed = runTask(ProfileSyncService::listRemoteProfiles(*other));
    EXPECT_TRUE(listed.isEmpty()); // "{}" is no document
    EXPECT_EQ(runTask(other->list(QStringLiteral("kivo/profiles"))), QStringList{"default.json"});
    // A folder that does not exist lists as empty instead of raising an error.
    EXPECT_TRUE(runTask(other->list(QStringLiteral("kivo/none"))).isEmpty());
}

TEST(GoogleDriveRemote, RevisionsRacesAndDuplicates) {
    FakeGoogleServer google;
    const auto [access, refresh] = google.issueTokens();
    // Two "kivo" folders: the older one, listed second, is used.
    google.addItem("root", "kivo", true, {}, "2026-01-01T00:00:09Z");
    const QString older = google.addItem("root", "kivo", true, {}, "2026-01-01T00:00:01Z");
    auto remote = driveRemote(google, access, refresh);
    // The name holds a quote and a single backslash, both of which have a meaning inside the
    // quoted text of a Drive search.
    const QString path = QStringLiteral("kivo/it's a \\ file.json");
    EXPECT_FALSE(runTask(remote->readWithRevision(path)).text);
    // An empty revision stands for "no file yet", so the write may create it. Further down the
    // same call is refused, because by then the file exists.
    EXPECT_TRUE(runTask(remote->writeIfUnchanged(path, QStringLiteral("{\"a\":1}"), std::nullopt)));
    EXPECT_EQ(google.find(older, "it's a \\ file.json")->content, "{\"a\":1}");
    EXPECT_TRUE(google.queries().join('\n').contains(QLatin1String("name='it\\'s a \\\\ file.json'")));

    auto fresh = driveRemote(google, access, refresh);
    const RemoteRead read = runTask(fresh->readWithRevision(path));
    // The revision is the MD5 of the content in hex, so it can be worked out here from the text
    // written above.
    EXPECT_EQ(read.revision,
              QString::fromLatin1(QCryptographicHash::hash("{\"a\":1}", QCryptographicHash::Md5).toHex()));
    EXPECT_FALSE(runTask(fresh->writeIfUnchanged(path, QStringLiteral("x"), std::nullopt)));
    // Another device's upload between the check and this one's: a conflict.
    google.interleaveUploads(1);
    // A conflict is reported as false and not as an exception. The caller has to read again, as
    // the next lines do, and write with the revision found there.
    EXPECT_FALSE(runTask(fresh->writeIfUnchanged(path, QStringLiteral("{\"a\":2}"), read.revision)));
    const RemoteRead again = runTask(fresh->readWithRevision(path));
    EXPECT_TRUE(runTask(fresh->writeIfUnchanged(path, QStringLiteral("{\"a\":3}"), again.revision)));

    // The fields are taken away one after the other. Without the checksum the revision is the
    // version number after a "v"; with neither, it is a fingerprint of the text.
    google.setMetadataFields(false, true);
    EXPECT_EQ(runTask(fresh->readWithRevision(path)).revision, u"v4");
    google.setMetadataFields(false, false);
    const RemoteRead untagged = runTask(fresh->readWithRevision(path));
    EXPECT_EQ(untagged.revision, fingerprint("{\"a\":3}"));
    // A conditional write is refused when the fingerprint is all there is to compare, even though
    // the content is still what was read.
    EXPECT_FALSE(runTask(fresh->writeIfUnchanged(path, QStringLiteral("y"), untagged.revision)));

    // A cached id that is gone: the file is made anew.
    google.removeItem(google.find(older, "it's a \\ file.json")->id);
    runTask(fresh->write(path, QStringLiteral("{\"b\":1}")));
    EXPECT_EQ(google.find(older, "it's a \\ file.json")->content, "{\"b\":1}");

    // Listings skip folders.
    google.addItem(older, "sub", true);
    EXPECT_EQ(runTask(fresh->list(QStringLiteral("kivo"))), QStringList{"it's a \\ file.json"});
}

TEST(GoogleDriveRemote, TokensRefreshOnceAndFailuresNameDrive) {
    FakeGoogleServer google;
    const auto [access, refresh] = google.issueTokens();
    QList<QStringList> reported;
    // Called after a refresh with the new access token, the refresh token and the expiry, which
    // must be present. Keeping the calls in a list lets the test count them.
    GoogleTokenCallback onTokens = [&](const QString &a, const QString &r, std::optional<DateTime> at) {
        reported << QStringList{a, r};
        EXPECT_TRUE(at);
    };
    // No access token yet: a refresh comes first.
    auto remote = driveRemote(google, QString(), refresh, onTokens);
    runTask(remote->probe(true));
    ASSERT_EQ(reported.size(), 1);
    // The refresh token reported is the one the remote was given, so a caller can store the pair
    // without losing it.
    EXPECT_EQ(reported[0][1], refresh);
    EXPECT_EQ(google.refreshes(), 1);
    // A refused token: one refresh, one repeat.
    google.revokeAccessTokens();
    runTask(remote->probe(true));
    // Exactly one refresh more than before. The probe then succeeds with the new token, which is
    // also the last one reported.
    EXPECT_EQ(google.refreshes(), 2);
    EXPECT_EQ(remote->accessToken(), reported.last()[0]);

    // A server that refuses every token.
    google.http().route("GET", "/drive/v3/about", FakeResponse::withStatus(401));
    // A new token is refused as well, so the remote has to give up after its one repeat; otherwise
    // it would refresh without end.
    EXPECT_EQ(failureOf([&] { runTask(remote->probe(true)); }), u"Google Drive rejected these credentials.");
    google.http().route("GET", "/drive/v3/about", FakeResponse::withStatus(503));
    EXPECT_EQ(failureOf([&] { runTask(remote->probe(true)); }), u"Google Drive returned 503");

    // No tokens: nothing is sent.
    google.http().clearRequests();
    EXPECT_EQ(failureOf([&] { runTask(driveRemote(google, {}, {})->probe(true)); }),
              u"Google Drive session expired. Sign in again.");
    EXPECT_EQ(google.http().requestCount(), 0);
    // An access token alone serves until the first 401.
    google.http().clearRoutes();
    // With the fixed answers cleared, the fake judges tokens itself again.
    const auto [lone, unused] = google.issueTokens();
    auto alone = driveRemote(google, lone, {});
    runTask(alone->probe(true));
    google.revokeAccessTokens();
    // There is no refresh token to recover with, so the refusal is reported as an expired session
    // and not as rejected credentials.
    EXPECT_EQ(failureOf([&] { runTask(alone->probe(true)); }),
              u"Google Drive session expired. Sign in again.");

    // Failing statuses and slow answers.
    const auto [a2, r2] = google.issueTokens();
    // The limit of 300 ms lies far below the delay of 3000 ms set next, so the timeout comes first
    // even on a slow machine.
    auto slow = driveRemote(google, a2, r2, {}, std::chrono::milliseconds(300));
    FakeResponse late = FakeResponse::json("{}");
    late.delayMs = 3000;
    google.http().route("GET", "/drive/v3/about", late);
    EXPECT_EQ(failureOf([&] { runTask(slow->probe(true)); }), u"Google Drive timed out. Try again.");
    // An empty listing makes the remote believe that no folder exists, so it tries to create one
    // and meets the 500. The path starts with kivo, which is why that folder is named.
    google.http().route("GET", "/drive/v3/files", FakeResponse::json("{\"files\":[]}"));
    google.http().route("POST", "/drive/v3/files", FakeResponse::withStatus(500));
    EXPECT_EQ(failureOf([&] { runTask(slow->write(kDocPath, QStringLiteral("{}"))); }),
              u"Google Drive could not create folder kivo (500)");
    // Messages are shown to the user, so neither token nor the client secret may appear in them,
    // even when the request that carried a token has failed.
    for (const QString &secret : {a2, r2, QString::fromLatin1(FakeGoogleServer::kClientSecret)})
        EXPECT_FALSE(
            failureOf([&] { runTask(slow->write(kDocPath, QStringLiteral("{}"))); }).contains(secret));
}
