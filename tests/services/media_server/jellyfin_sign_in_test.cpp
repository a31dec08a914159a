/*
 * Signs in to a fake Jellyfin or Emby server and checks the resulting session, the requests that
 * were sent and the messages of failed attempts. The parameterised cases run in both modes, with
 * true meaning Emby, while the plain cases further down use the Jellyfin client alone. Expected
 * failures go through one helper that turns a thrown error into its message, so a case compares a
 * single string however the task ended.
 */
#include "core/errors.h"
#include "core/uri.h"
#include "jellyfin_test_support.h"
#include "services/diagnostics/log_redactor.h"
#include "support/json_text.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// Runs the task to its end and returns the message of a UserFacingError; an exception of another
// type is not caught here. Success gives "no failure", so a sign-in that wrongly succeeds shows up
// as a mismatch.
QString failureOf(QCoro::Task<MediaServerSession> task) {
    try {
        runTask(std::move(task));
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

class JellyfinSignInTest : public ::testing::TestWithParam<bool> {
protected:
    bool emby() const { return GetParam(); }
    QString word() const { return emby() ? QStringLiteral("Emby") : QStringLiteral("Jellyfin"); }
};

} // namespace

TEST_P(JellyfinSignInTest, SignInGivesTheSessionAndSignsWithTheProfilesDevice) {
    SignedInJellyfin jf(emby());
    // The blanks and the trailing slash must be removed by the client, because the request still
    // has to arrive at the exact path looked up below.
    jf.source.serverUrl = QStringLiteral("  ") + jf.server.baseUrl() + QStringLiteral("/  ");
    const MediaServerSession session = jf.signIn();
    EXPECT_EQ(session.userId, FakeJellyfinServer::kUserId);
    EXPECT_FALSE(session.token.isEmpty());
    EXPECT_EQ(session.serverName, emby() ? "Emby Den" : "Jellyfin Den");
    EXPECT_FALSE(session.base);

    const QList<RecordedRequest> signIns = jf.server.requestsTo(QStringLiteral("/Users/AuthenticateByName"));
    // An assertion that stops the test, since the following lines index the first element.
    ASSERT_EQ(signIns.size(), 1);
    EXPECT_EQ(signIns[0].body, R"({"Username":"alice","Pw":"pass word"})");
    EXPECT_EQ(signIns[0].header("X-Emby-Authorization"),
              R"(MediaBrowser Client="KIVO", Device="Android", DeviceId="dev-profile-a", Version="0.1.0")");
    // No token exists before sign-in, so the header must be missing, not just empty.
    EXPECT_FALSE(signIns[0].hasHeader("X-Emby-Token"));

    // Later requests name the token in both headers.
    runTask(jf.client->libraries(jf.source, session));
    const RecordedRequest views = jf.server.server.requests().last();
    EXPECT_EQ(
        views.header("X-Emby-Authorization"),
        QString::fromLatin1(R"(MediaBrowser Client="KIVO", Device="Android", DeviceId="dev-profile-a", )"
                            R"(Version="0.1.0", Token="%1")")
            .arg(session.token)
            .toUtf8());
    EXPECT_EQ(views.header("X-Emby-Token"), session.token.toUtf8());
    EXPECT_TRUE(jf.server.violations().isEmpty())
        << jf.server.violations().join(QLatin1Char('\n')).toStdString();
}

TEST_P(JellyfinSignInTest, FailedSignInsNameTheServiceAndTheStatus) {
    SignedInJellyfin jf(emby());
    jf.server.setSignInStatus(401);
    EXPECT_EQ(failureOf(jf.client->authenticate(jf.source)), word() + QStringLiteral(" auth failed (401)"));
    // The status goes back to 200 so that the body alone decides the outcome of the cases below.
    jf.server.setSignInStatus(200);
    // Readable JSON that still cannot make a session: an empty object, an array, a missing user, a
    // missing token, an empty token, and a user that is a string instead of an object.
    for (const char *answer :
         {R"({})", R"([])", R"({"AccessToken": "t"})", R"({"User": {"Id": "u"}})",
          R"({"AccessToken": "", "User": {"Id": "u"}})", R"({"AccessToken": "t", "User": "u"})"}) {
        jf.server.setSignInAnswer(parse(answer));
        EXPECT_EQ(failureOf(jf.client->authenticate(jf.source)), "Invalid auth response") << answer;
    }
    // The smallest accepted answer is a token plus a user id. It has no server name, so the
    // session takes the name of the source, which jellyfinSource sets to "Den".
    jf.server.setSignInAnswer(parse(R"({"AccessToken": "t", "User": {"Id": "u"}})"));
    EXPECT_EQ(runTask(jf.client->authenticate(jf.source)).serverName, "Den");
}

INSTANTIATE_TEST_SUITE_P(BothModes, JellyfinSignInTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // This becomes the last part of the test name. GoogleTest needs it to
                             // be unique and made of letters, digits and underscores.
                             return info.param ? "Emby" : "Jellyfin";
                         });

TEST(JellyfinSignIn, BadAddressesUserNamesAndDeviceIdsAreRefusedBeforeAnyRequest) {
    FakeJellyfinServer server;
    // An unset optional means the field is absent from the source, which must be refused just like
    // a blank one.
    struct Case {
        std::optional<QString> url;
        std::optional<QString> user;
        QString deviceId;
        QString message;
    };
    const QString url = server.baseUrl();
    const std::vector<Case> cases{
        {QStringLiteral("   "), QStringLiteral("alice"), QStringLiteral("d"),
         QStringLiteral("Server URL required")},
        {std::nullopt, QStringLiteral("alice"), QStringLiteral("d"), QStringLiteral("Server URL required")},
        {QStringLiteral("/"), QStringLiteral("alice"), QStringLiteral("d"),
         QStringLiteral("Server URL required")},
        {url, QStringLiteral("   "), QStringLiteral("d"), QStringLiteral("Username required")},
        {url, std::nullopt, QStringLiteral("d"), QStringLiteral("Username required")},
        {url, QStringLiteral("alice"), QStringLiteral("  "), QStringLiteral("Jellyfin device id required")},
    };
    for (const Case &c : cases) {
        IptvSource source = jellyfinSource(url);
        source.serverUrl = c.url;
        source.username = c.user;
        auto client = makeJellyfinClient(false, nullptr, c.deviceId);
        EXPECT_EQ(failureOf(client->authenticate(source)), c.message) << c.url.value_or("-").toStdString();
    }
    // The rows with a bad user name or device id carry the fake's real address, so a skipped check
    // would be counted here. This has to come before the password case, which does send a request.
    EXPECT_EQ(server.server.requestCount(), 0);

    // An absent password is sent as an empty one.
    IptvSource source = jellyfinSource(url);
    source.password.reset();
    // The fake refuses the empty password, so the 401 is expected; the body of the request is what
    // this case is after.
    EXPECT_EQ(failureOf(makeJellyfinClient()->authenticate(source)), "Jellyfin auth failed (401)");
    EXPECT_EQ(server.server.lastRequest()->body, R"({"Username":"alice","Pw":""})");
}

// A server keeps one token per device id: profiles that shared one would sign
// each other out.
TEST(JellyfinSignIn, TwoProfilesSignInWithTheirOwnDeviceIdsAndBothStaySignedIn) {
    FakeJellyfinServer server;
    const IptvSource source = jellyfinSource(server.baseUrl());
    auto first = makeJellyfinClient(false, nullptr, QStringLiteral("dev-profile-a"));
    auto second = makeJellyfinClient(false, nullptr, QStringLiteral("dev-profile-b"));
    const MediaServerSession a = runTask(first->authenticate(source));
    const MediaServerSession b = runTask(second->authenticate(source));
    EXPECT_NE(a.token, b.token);
    server.setViews(parse(R"([{"Id": "v1", "Name": "Films"}])"));
    // Both library calls run after the second sign-in. Had that sign-in replaced the first
    // profile's token, this call would fail.
    EXPECT_EQ(runTask(first->libraries(source, a)).size(), 1);
    EXPECT_EQ(runTask(second->libraries(source, b)).size(), 1);
    // Two sign-ins and then two library calls, in the order they were sent, each with the device
    // id of its own client.
    EXPECT_EQ(server.deviceIds(),
              (QStringList{"dev-profile-a", "dev-profile-b", "dev-profile-a", "dev-profile-b"}));
    EXPECT_TRUE(server.violations().isEmpty());
}

TEST(JellyfinSignIn, TheTokenIsKnownToTheRedactorInBothForms) {
    SignedInJellyfin jf(false);
    // Nothing in this test hands the token to the redactor, so signing in has to do it.
    const MediaServerSession session = jf.signIn();
    const QString line = QStringLiteral("GET /x?api_key=") + Uri::encodeComponent(session.token) +
                         QStringLiteral(" token ") + session.token;
    const QString scrubbed = LogRedactor::instance().scrub(line);
    EXPECT_FALSE(scrubbed.contains(session.token));
    EXPECT_FALSE(scrubbed.contains(Uri::encodeComponent(session.token)));
}
