/*
 * Checks how the client turns an item id into a stream address and what it reports back while
 * playing. Films get an address built from their id, or the first media part for original quality,
 * while live channels must first be tuned to obtain a session. The client remembers the last live
 * session and its source so that the next tune can close it, which makes the order of calls part
 * of the behaviour. LiveFixture drives the live cases with a manual clock, so the waits between
 * attempts pass without real time. The last tests cover progress reports, played marks and reading
 * progress back.
 */
#include "core/clock.h"
#include "plex_test_support.h"
#include "services/diagnostics/log_redactor.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Expected as X-Plex-Client-Identifier in the addresses made by both the server and the cloud
// client.
const QString kClientId = QStringLiteral("0c5b3a1e-profile-client");
const QString kUuid = QStringLiteral("0f3c1a2b-4d5e-6f70-8192-a3b4c5d6e7f8");
// Stands for a session that is not the one under test: another viewer's, or that of a second
// server.
const QString kOtherUuid = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");

QByteArray dump(const Json &value) {
    return QByteArray::fromStdString(value.dump());
}

FakeResponse containerOf(const Json &inner) {
    return FakeResponse::json(dump(Json{{"MediaContainer", inner}}));
}

MediaServerSession sessionOf(const FakePlexServer &server) {
    return MediaServerSession{QStringLiteral("plex"), QString::fromLatin1(FakePlexServer::kToken),
                              QStringLiteral("Living room"), server.baseUrl()};
}

// Drops the query, so that an address can be checked in two parts: where it goes here, and its
// parameters in order through queryOf.
QString pathOf(const QString &url) {
    const QUrl u(url);
    return u.scheme() + QStringLiteral("://") + u.authority() + u.path();
}

// The parameters that close every transcode address in these tests. The comparison is between
// ordered lists, so their order counts too. The platform is Android on a media server and Chrome
// on the cloud.
Pairs tail(const QString &clientId, const QString &token, const QString &platform) {
    return {{"subtitleSize", "100"},       {"audioBoost", "100"},
            {"X-Plex-Platform", platform}, {"X-Plex-Client-Identifier", clientId},
            {"X-Plex-Product", "KIVO"},    {"X-Plex-Device", platform},
            {"X-Plex-Token", token}};
}

// The live tune route of DVR 12, channel 5.1.
const QString kTunePath = QStringLiteral("/livetv/dvrs/12/channels/5.1/tune");

// The order of the members matters: the client is given the address of clock and the source reads
// server.baseUrl(), and members are initialised in the order they are declared. Moving either
// below its user would hand out an object that is not yet built.
struct LiveFixture {
    // The value is in microseconds, so nowMs() starts at 1,700,000,000,123.
    ManualClock clock{1'700'000'000'123'000};
    FakePlexServer server;
    std::shared_ptr<PlexClient> client = makePlexClient(PlexWebServices::defaults(), &clock);
    IptvSource source = plexSource(server.baseUrl());

    void tuneAnswers(const Json &answer) {
        server.server.route("POST", kTunePath, FakeResponse::json(dump(answer)));
    }
    void sessionsAnswer(const Json &metadata) {
        server.server.route("GET", QStringLiteral("/livetv/sessions"),
                            containerOf(Json{{"size", metadata.size()}, {"Metadata", metadata}}));
    }
    // Only starts the call and returns its running state, so that a test can move the clock or
    // wait while the tune is under way.
    std::shared_ptr<Running<QString>> tune(MediaServerStreamQuality quality = MediaServerStreamQuality::high,
                                           std::optional<DateTime> startAt = {}) {
        return start(client->streamUrl(
            source, sessionOf(server),
            PlexClient::liveServerItemId(QStringLiteral("5.1"), QStringLiteral("12"), startAt), quality));
    }
    // Moves the clock through every wait between session-list attempts and
    // gives the milliseconds waited in all.
    std::int64_t driveWaits(const std::shared_ptr<Running<QString>> &run) {
        std::int64_t waited = 0;
        while (!run->done) {
            // Waits until the call has ended or sits on a clock timer. The five seconds of real
            // time keep a stuck call from hanging the test.
            if (!runUntil([&] { return run->done || clock.pendingTimers() > 0; }, 5s))
                break;
            // The call may have ended without a timer. Moving the clock then would add 50 ms that
            // nobody waited for and spoil the exact totals.
            if (run->done)
                break;
            // The waits grow by 200 ms; move in 50 ms steps to see each end.
            clock.advanceMs(50);
            waited += 50;
        }
        // The waits are 200, 400 and 600 ms, so a call that uses up its four attempts returns
        // 1200, and one that succeeds on the third returns 600.
        return waited;
    }
};

} // namespace

TEST(PlexPlayback, ServerTranscodesAreMadeWithoutARequest) {
    FakePlexServer server;
    auto client = makePlexClient();
    const IptvSource source = plexSource(server.baseUrl());
    // Each quality sets just the resolution and the bitrate; the other parameters are the same for
    // the four rows.
    const struct {
        MediaServerStreamQuality quality;
        const char *resolution;
        const char *bitrate;
    } rows[] = {{MediaServerStreamQuality::high, "1920x1080", "20000"},
                {MediaServerStreamQuality::medium, "1280x720", "8000"},
                {MediaServerStreamQuality::low, "854x480", "3000"},
                {MediaServerStreamQuality::dataSaver, "640x360", "1500"}};
    for (const auto &row : rows) {
        const QString url =
            runTask(client->streamUrl(source, sessionOf(server), QStringLiteral("42"), row.quality));
        EXPECT_EQ(pathOf(url), server.baseUrl() + "/video/:/transcode/universal/start.m3u8");
        Pairs expected{{"path", "/library/metadata/42"},
                       {"mediaIndex", "0"},
                       {"partIndex", "0"},
                       {"protocol", "hls"},
                       {"fastSeek", "1"},
                       {"directPlay", "0"},
                       {"directStream", "0"},
                       {"videoQuality", "100"},
                       {"videoResolution", row.resolution},
                       {"maxVideoBitrate", row.bitrate}};
        expected.append(tail(kClientId, QString::fromLatin1(FakePlexServer::kToken), "Android"));
        EXPECT_EQ(queryOf(url), expected) << row.resolution;
    }
    // The address follows from the item id and the quality alone, so the server is not asked for
    // the item's metadata.
    EXPECT_EQ(server.server.requestCount(), 0);
}

TEST(PlexPlayback, OriginalPlaysTheFirstPartDirectly) {
    FakePlexServer server;
    auto client = makePlexClient();
    const IptvSource source = plexSource(server.baseUrl());
    // The part key has no leading slash here. The client has to put one between it and the
    // server's address.
    server.setMetadata(
        QStringLiteral("7"),
        Json{{"ratingKey", "7"},
             {"Media", Json::array({{{"Part", Json::array({{{"key", "library/parts/9/file.mkv"}}})}}})}});
    const QString url = runTask(client->streamUrl(source, sessionOf(server), QStringLiteral("7"),
                                                  MediaServerStreamQuality::original));
    EXPECT_EQ(url, server.baseUrl() + "/library/parts/9/file.mkv?X-Plex-Token=" + FakePlexServer::kToken);
    const RecordedRequest asked = *server.server.lastRequest(QStringLiteral("/library/metadata/7"));
    EXPECT_EQ(asked.header("X-Plex-Token"), FakePlexServer::kToken);
    // The address is shown in logs only with the token scrubbed.
    EXPECT_FALSE(LogRedactor::instance().redact(url).contains(QLatin1String(FakePlexServer::kToken)));

    // The item exists but its media has no parts, so there is nothing to play directly.
    server.setMetadata(QStringLiteral("8"),
                       Json{{"ratingKey", "8"}, {"Media", Json::array({Json::object()})}});
    // Runs an original-quality request to its end and gives the error text, so that the failures
    // below can be compared in one line.
    const auto errorOf = [&](const char *key) {
        auto run = start(client->streamUrl(source, sessionOf(server), QString::fromLatin1(key),
                                           MediaServerStreamQuality::original));
        runUntil([&] { return run->done; });
        return messageOf(run->error);
    };
    EXPECT_EQ(errorOf("8"), "No Plex media part");
    // No metadata was set for this key, so the lookup itself fails and the message differs from
    // that of an item without parts.
    EXPECT_EQ(errorOf("404"), "Could not resolve Plex stream");
    // An answer that cannot be read as JSON is treated like an item without parts, not like a
    // failed request.
    server.server.route("GET", QStringLiteral("/library/metadata/broken"), FakeResponse::text("<html>"));
    EXPECT_EQ(errorOf("broken"), "No Plex media part");
}

TEST(PlexPlayback, CloudFilmsTranscodeOnTheCloudAtTheHighRowForOriginal) {
    FakePlexCloud cloud;
    auto client = makePlexClient(servicesOf(cloud));
    const IptvSource source = fastSource(cloud);
    // The id is trimmed before it goes into the path, and the session is empty because the token
    // comes with the cloud source.
    const QString url = runTask(client->streamUrl(source, MediaServerSession{}, QStringLiteral(" 5d77 "),
                                                  MediaServerStreamQuality::original));
    EXPECT_EQ(pathOf(url), cloud.vodBase() + "/video/:/transcode/universal/start.m3u8");
    // There is no direct part to play from the cloud, so original uses the size and bitrate of
    // high. What sets it apart from a server transcode is directStream at 1.
    Pairs expected{{"path", "/library/metadata/5d77"},
                   {"mediaIndex", "0"},
                   {"partIndex", "0"},
                   {"protocol", "hls"},
                   {"fastSeek", "1"},
                   {"directPlay", "0"},
                   {"directStream", "1"},
                   {"videoQuality", "100"},
                   {"videoResolution", "1920x1080"},
                   {"maxVideoBitrate", "20000"}};
    expected.append(tail(kClientId, QString::fromLatin1(FakePlexCloud::kToken), "Chrome"));
    EXPECT_EQ(queryOf(url), expected);

    // An id of blanks is refused with an error, since it would otherwise give a path without a
    // film.
    auto empty = start(client->streamUrl(source, MediaServerSession{}, QStringLiteral("  "),
                                         MediaServerStreamQuality::high));
    ASSERT_TRUE(runUntil([&] { return empty->done; }));
    EXPECT_EQ(messageOf(empty->error), "Plex movie id required");
}

TEST(PlexPlayback, ATuneNamingItsSessionDeepInTheAnswerPlaysThatSession) {
    LiveFixture f;
    // The session path sits four levels down, in the key of a Media object inside a grab operation
    // inside a subscription. Lists and single objects are mixed on the way, and the search has to
    // pass through both.
    f.tuneAnswers(Json{
        {"MediaContainer",
         {{"MediaSubscription",
           Json::array(
               {{{"MediaGrabOperation",
                  Json::array({{{"Media", {{"key", ("/livetv/sessions/" + kUuid).toStdString()}}}}})}}})}}}});
    auto run = f.tune();
    ASSERT_TRUE(runUntil([&] { return run->done; }));
    ASSERT_FALSE(run->error) << messageOf(run->error).toStdString();
    // The tune answer already named the session, so the session list is not needed.
    EXPECT_EQ(f.server.server.requestCount(QStringLiteral("/livetv/sessions")), 0);
    const QString key = QStringLiteral("/livetv/sessions/") + kUuid;
    // The key is remembered together with its source, which a later tune needs in order to close
    // the session on the right server.
    EXPECT_EQ(f.client->lastLiveSessionKey(), key);
    EXPECT_EQ(f.client->lastLiveSessionSourceId(), f.source.id);

    const RecordedRequest tune = *f.server.server.lastRequest(kTunePath);
    EXPECT_EQ(tune.method, "POST");
    EXPECT_EQ(tune.header("X-Plex-Token"), FakePlexServer::kToken);
    EXPECT_TRUE(tune.body.isEmpty());

    // The playback id is the current time in milliseconds written in base 36 after "kivo-". The
    // manual clock stands still, so the value can be worked out here after the call.
    const QString id = QStringLiteral("kivo-") + QString::number(f.clock.nowMs(), 36);
    EXPECT_EQ(pathOf(*run->value), f.server.baseUrl() + "/video/:/transcode/universal/start.m3u8");
    // A live address has the film parameters plus hasMDE in front and the buffer size and playback
    // id near the end. The id is sent under two names that must agree.
    Pairs expected{{"hasMDE", "1"},
                   {"path", key},
                   {"mediaIndex", "0"},
                   {"partIndex", "0"},
                   {"protocol", "hls"},
                   {"fastSeek", "1"},
                   {"directPlay", "0"},
                   {"directStream", "0"},
                   {"videoQuality", "100"},
                   {"videoResolution", "1920x1080"},
                   {"maxVideoBitrate", "20000"},
                   {"mediaBufferSize", "102400"},
                   {"session", id},
                   {"X-Plex-Session-Identifier", id}};
    expected.append(tail(kClientId, QString::fromLatin1(FakePlexServer::kToken), "Android"));
    EXPECT_EQ(queryOf(*run->value), expected);
}

TEST(PlexPlayback, TuneAnswersGiveTheirSessionFromEachPlace) {
    const std::string uuid = kUuid.toStdString();
    const std::string path = "/livetv/sessions/" + uuid;
    // The session may be a uuid or a key path, at the top or nested, with single objects in place
    // of lists. The query in "?x=1" is cut off the key, and the number 1 in the deep list has to
    // be stepped over without harm.
    const Json answers[] = {
        Json{{"MediaContainer", {{"Metadata", Json::array({{{"Media", {{"uuid", uuid}}}}})}}}},
        Json{{"MediaContainer", {{"Metadata", {{"key", path}}}}}},
        Json{{"MediaGrabOperation", Json::array({{{"Video", {{"uuid", uuid}}}}})}},
        Json{{"MediaGrabOperation", {{"Media", Json::array({{{"key", path + "?x=1"}}})}}}},
        Json{{"deep", Json::array({1, {{"inner", {{"Media", {{"key", path}}}}}}})}},
        Json{{"uuid", uuid}},
    };
    for (const Json &answer : answers)
        EXPECT_EQ(PlexClient::extractLiveSessionUuid(answer), kUuid) << answer.dump();
    // A uuid with a slash is a path: its key gives the session instead.
    EXPECT_EQ(
        PlexClient::extractLiveSessionUuid(Json{{"Metadata", {{"Media", {{"uuid", "a/b"}, {"key", path}}}}}}),
        kUuid);
    // An answer without a session gives nothing instead of an empty text, which is what sends a
    // tune on to the session list.
    EXPECT_FALSE(PlexClient::extractLiveSessionUuid(Json{{"MediaContainer", {{"size", 0}}}}));
    EXPECT_FALSE(PlexClient::liveSessionUuidFromString(QStringLiteral("  ")));
    // Bare text must have the form of a uuid to count as a session.
    EXPECT_FALSE(PlexClient::liveSessionUuidFromString(QStringLiteral("not-a-uuid")));
    // After the sessions prefix, matched without regard to case, the next piece is taken as it
    // stands: cut at the slash, percent-decoded, and not required to look like a uuid.
    EXPECT_EQ(PlexClient::liveSessionUuidFromString(QStringLiteral("/LiveTV/Sessions/ab%20c/x")), "ab c");
    // The letters of a bare uuid keep their case, so the key can be sent back just as the server
    // wrote it.
    EXPECT_EQ(PlexClient::liveSessionUuidFromString(kUuid.toUpper()), kUuid.toUpper());
}

TEST(PlexPlayback, TheSessionListGivesOnlyASessionOfTheTunedChannel) {
    LiveFixture f;
    // The tune succeeds but names no session, which makes the client look for one in the session
    // list.
    f.tuneAnswers(Json{{"MediaContainer", {{"size", 0}}}});
    const std::string mine = kUuid.toStdString();
    const std::string other = kOtherUuid.toStdString();
    // The first entry belongs to channel 9.1 and the last names no channel, so neither may be
    // taken. The middle one matches 5.1 through the vcn inside its Media object.
    f.sessionsAnswer(Json::array({{{"uuid", other}, {"channelIdentifier", "9.1"}},
                                  {{"Media", Json::array({{{"uuid", mine}, {"vcn", "5.1"}}})}},
                                  {{"uuid", other}}}));
    auto run = f.tune();
    ASSERT_TRUE(runUntil([&] { return run->done; }));
    ASSERT_FALSE(run->error) << messageOf(run->error).toStdString();
    // Index 1 is the path parameter, right after hasMDE.
    EXPECT_EQ(queryOf(*run->value).at(1).second, "/livetv/sessions/" + kUuid);
    EXPECT_EQ(f.server.server.requestCount(QStringLiteral("/livetv/sessions")), 1);

    // Only other viewers' sessions: refused at every attempt, never taken.
    LiveFixture g;
    g.tuneAnswers(Json::object());
    g.sessionsAnswer(Json::array({{{"uuid", other}, {"channelIdentifier", "9.1"}, {"title", "News"}}}));
    auto foreign = g.tune();
    // A list that holds only foreign sessions is tried again just like an empty one, so the full
    // 200 + 400 + 600 ms go by.
    EXPECT_EQ(g.driveWaits(foreign), 1200);
    EXPECT_EQ(messageOf(foreign->error), "Plex Live TV tune did not return a session");
    EXPECT_EQ(g.server.server.requestCount(QStringLiteral("/livetv/sessions")), 4);
    EXPECT_FALSE(g.client->lastLiveSessionKey());
    // Since no session was taken over, none may be closed either: a DELETE here would stop what
    // another viewer is watching.
    for (const RecordedRequest &req : g.server.server.requests())
        EXPECT_NE(req.method, "DELETE") << req.path.toStdString();
}

TEST(PlexPlayback, AnEmptySessionListFourTimesFailsAfterTheWaits) {
    LiveFixture f;
    f.tuneAnswers(Json::object());
    f.sessionsAnswer(Json::array());
    auto run = f.tune();
    // Four attempts have three waits between them: 200, 400 and 600 ms.
    EXPECT_EQ(f.driveWaits(run), 1200);
    EXPECT_EQ(messageOf(run->error), "Plex Live TV tune did not return a session");
    EXPECT_EQ(f.server.server.requestCount(QStringLiteral("/livetv/sessions")), 4);

    // A session list that fails counts as empty too; the third attempt finds it.
    LiveFixture g;
    g.tuneAnswers(Json::object());
    int asked = 0;
    const std::string uuid = kUuid.toStdString();
    // Counts its own calls, so that each attempt sees something different: a failed request, an
    // unreadable body, then a matching session.
    g.server.server.route("GET", QStringLiteral("/livetv/sessions"), [&asked, uuid](const RecordedRequest &) {
        ++asked;
        if (asked == 1)
            return FakeResponse::withStatus(500);
        if (asked == 2)
            return FakeResponse::text("nonsense");
        // This entry names its channel as channelId, another field that is accepted for the match
        // besides vcn.
        return containerOf(Json{{"Metadata", Json::array({{{"uuid", uuid}, {"channelId", "5.1"}}})}});
    });
    auto later = g.tune();
    // Success on the third attempt means two waits were spent, 200 + 400 ms.
    EXPECT_EQ(g.driveWaits(later), 600);
    ASSERT_FALSE(later->error) << messageOf(later->error).toStdString();
    EXPECT_EQ(g.client->lastLiveSessionKey(), "/livetv/sessions/" + kUuid);
}

TEST(PlexPlayback, TuneFailuresNameTheirCause) {
    // A bad status is put into the message. A body that parses but is a list, like [1,2], counts
    // as invalid as well, because the answer has to be an object.
    const struct {
        FakeResponse answer;
        const char *message;
    } rows[] = {{FakeResponse::withStatus(500), "Plex Live TV tune failed (500)"},
                {FakeResponse::withStatus(401), "Plex Live TV tune failed (401)"},
                {FakeResponse::text("<MediaContainer/>"), "Plex Live TV tune returned invalid JSON"},
                {FakeResponse::json("[1,2]"), "Plex Live TV tune returned invalid JSON"}};
    for (const auto &row : rows) {
        // A new fixture for each row means a missing session key comes from this failure and not
        // from an earlier row.
        LiveFixture f;
        f.server.server.route("POST", kTunePath, row.answer);
        auto run = f.tune();
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        EXPECT_EQ(messageOf(run->error), row.message);
        EXPECT_FALSE(f.client->lastLiveSessionKey());
    }
    LiveFixture f;
    // The DVR part is empty, so the id does not parse. The live: prefix still makes it a live
    // request, and it fails with the channel message instead of being played as a film.
    auto bad = start(f.client->streamUrl(f.source, sessionOf(f.server), QStringLiteral("live::x"),
                                         MediaServerStreamQuality::high));
    ASSERT_TRUE(runUntil([&] { return bad->done; }));
    EXPECT_EQ(messageOf(bad->error), "Plex Live TV channel id required");
}

TEST(PlexPlayback, ARecordedWindowSendsTheWholeSecondsSinceItsStart) {
    // 90,900 ms ago gives an offset of 90, the part of a second being cut. 999 ms is less than a
    // whole second and a start one minute ahead is negative, so both leave the parameter out.
    const struct {
        std::int64_t startBeforeNowMs;
        std::optional<QString> offset;
    } rows[] = {{90'900, QStringLiteral("90")}, {999, std::nullopt}, {-60'000, std::nullopt}};
    for (const auto &row : rows) {
        LiveFixture f;
        f.tuneAnswers(Json{{"uuid", kUuid.toStdString()}});
        // The start is counted back from the fixture's clock, which does not move by itself, so
        // the difference is exact.
        const DateTime startAt = DateTime::fromMsSinceEpoch(f.clock.nowMs() - row.startBeforeNowMs);
        auto run = f.tune(MediaServerStreamQuality::original, startAt);
        ASSERT_TRUE(runUntil([&] { return run->done; }));
        ASSERT_FALSE(run->error) << messageOf(run->error).toStdString();
        const QUrlQuery query(QUrl(*run->value).query(QUrl::FullyEncoded));
        EXPECT_EQ(query.hasQueryItem(QStringLiteral("offset")), bool(row.offset));
        if (row.offset) {
            EXPECT_EQ(query.queryItemValue(QStringLiteral("offset")), *row.offset);
        }
        // With original quality a live channel may be streamed directly, unlike the high tune
        // above with 0, but the resolution stays at that of the high row.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("directStream")), "1");
        EXPECT_EQ(query.queryItemValue(QStringLiteral("videoResolution")), "1920x1080");
    }
}

TEST(PlexPlayback, ANewTuneClosesTheLastSessionOnItsOwnServer) {
    LiveFixture f;
    f.tuneAnswers(Json{{"uuid", kUuid.toStdString()}});
    auto first = f.tune();
    ASSERT_TRUE(runUntil([&] { return first->done; }));
    ASSERT_FALSE(first->error) << messageOf(first->error).toStdString();

    // Another source on another server: the first session is closed where
    // it was opened, not on the server of the new tune.
    FakePlexServer other;
    // The other server gets its own source id, because the client remembers which source a session
    // belongs to.
    IptvSource second = plexSource(other.baseUrl());
    second.id = QStringLiteral("s2");
    other.server.route("POST", kTunePath, FakeResponse::json(dump(Json{{"uuid", kOtherUuid.toStdString()}})));
    // The same client is used on purpose, since the remembered session lives in it.
    auto next = start(f.client->streamUrl(
        second, sessionOf(other), PlexClient::liveServerItemId(QStringLiteral("5.1"), QStringLiteral("12")),
        MediaServerStreamQuality::high));
    ASSERT_TRUE(runUntil([&] { return next->done; }));
    ASSERT_FALSE(next->error) << messageOf(next->error).toStdString();
    // The DELETE must arrive at the first server, with a token, although the running call was
    // given the second server's session.
    const std::optional<RecordedRequest> closed =
        f.server.server.lastRequest(QStringLiteral("/livetv/sessions/") + kUuid);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->method, "DELETE");
    EXPECT_EQ(closed->header("X-Plex-Token"), FakePlexServer::kToken);
    for (const RecordedRequest &req : other.server.requests())
        EXPECT_NE(req.method, "DELETE");
    // Once the new tune has succeeded, the remembered key and source are those of the second
    // server.
    EXPECT_EQ(f.client->lastLiveSessionKey(), "/livetv/sessions/" + kOtherUuid);
    EXPECT_EQ(f.client->lastLiveSessionSourceId(), "s2");

    // A failed tune leaves no session behind: the one before was closed.
    other.server.route("POST", kTunePath, FakeResponse::withStatus(503));
    auto failed = start(f.client->streamUrl(
        second, sessionOf(other), PlexClient::liveServerItemId(QStringLiteral("5.1"), QStringLiteral("12")),
        MediaServerStreamQuality::high));
    ASSERT_TRUE(runUntil([&] { return failed->done; }));
    EXPECT_EQ(messageOf(failed->error), "Plex Live TV tune failed (503)");
    // Nothing else in this test requests that path from the second server, so its presence shows
    // that the old session was closed although the tune then failed.
    EXPECT_TRUE(other.server.lastRequest(QStringLiteral("/livetv/sessions/") + kOtherUuid));
    EXPECT_FALSE(f.client->lastLiveSessionKey());
}

TEST(PlexPlayback, PingsAndClosesOfLiveSessions) {
    LiveFixture f;
    f.tuneAnswers(Json{{"uuid", kUuid.toStdString()}});
    auto run = f.tune();
    ASSERT_TRUE(runUntil([&] { return run->done; }));
    ASSERT_FALSE(run->error);

    // The leading space in the key is trimmed before it is sent. A live ping has no position to
    // give, so its three times are 0.
    runTask(f.client->pingLiveSession(f.source, QStringLiteral(" /livetv/sessions/") + kUuid,
                                      QStringLiteral("paused")));
    const RecordedRequest ping = *f.server.server.lastRequest(QStringLiteral("/:/timeline"));
    // The recorded query is put behind a dummy address so that queryOf can split it like a full
    // one.
    EXPECT_EQ(queryOf(QStringLiteral("http://h/?") + ping.rawQuery),
              (Pairs{{"key", "/livetv/sessions/" + kUuid},
                     {"playbackTime", "0"},
                     {"time", "0"},
                     {"duration", "0"},
                     {"state", "paused"}}));
    // Clears the tune and the ping from the record, so that the zero below speaks for the blank
    // key alone.
    f.server.server.clearRequests();
    runTask(f.client->pingLiveSession(f.source, QStringLiteral("  "), QStringLiteral("playing")));
    EXPECT_EQ(f.server.server.requestCount(), 0);

    // A key of another session leaves the remembered one.
    runTask(f.client->closeLiveSession(f.source, QStringLiteral("/livetv/sessions/") + kOtherUuid));
    // The close is still sent for the key it was given, but the remembered session is another one
    // and must stay open for the next tune to close.
    EXPECT_EQ(f.server.server.lastRequest()->path, "/livetv/sessions/" + kOtherUuid);
    EXPECT_EQ(f.client->lastLiveSessionKey(), "/livetv/sessions/" + kUuid);
    // A key ending in a slash names its last piece, and clears the one remembered.
    runTask(f.client->closeLiveSession(f.source, QStringLiteral("sessions/") + kUuid + QStringLiteral("/")));
    EXPECT_EQ(f.server.server.lastRequest()->path, "/livetv/sessions/" + kUuid);
    EXPECT_EQ(f.server.server.lastRequest()->method, "DELETE");
    // Matching goes by the uuid in the last piece and not by the whole text, so this shortened
    // form still clears the remembered key.
    EXPECT_FALSE(f.client->lastLiveSessionKey());
    // Nothing remembered: a close without a key sends nothing.
    f.server.server.clearRequests();
    // Without a key the remembered session would be the one to close, and the call before has just
    // cleared it.
    runTask(f.client->closeLiveSession(f.source));
    EXPECT_EQ(f.server.server.requestCount(), 0);

    // A server that is down: pings and closes still end quietly.
    IptvSource gone = plexSource(QStringLiteral("http://127.0.0.1:1"));
    gone.id = QStringLiteral("gone");
    runTask(f.client->pingLiveSession(gone, QStringLiteral("/livetv/sessions/x"), QStringLiteral("stopped")));
    runTask(f.client->closeLiveSession(gone, QStringLiteral("/livetv/sessions/x")));
}

TEST(PlexPlayback, FastChannelsTuneThenPlayTheirPlaylist) {
    FakePlexCloud cloud;
    auto client = makePlexClient(servicesOf(cloud));
    const IptvSource source = fastSource(cloud);
    // The tune request fails on purpose. For a FAST channel that does not stop playback: the
    // playlist address is made from the channel id alone.
    cloud.epg.route("POST", QStringLiteral("/channels/*"), FakeResponse::withStatus(500));
    const QString url = runTask(client->streamUrl(source, MediaServerSession{},
                                                  PlexClient::fastServerItemId(QStringLiteral("5f1a")),
                                                  MediaServerStreamQuality::high));
    EXPECT_EQ(pathOf(url), cloud.epgBase() + "/library/parts/5f1a.m3u8");
    EXPECT_EQ(queryOf(url), (Pairs{{"includeAllStreams", "1"},
                                   {"X-Plex-Product", "KIVO"},
                                   {"X-Plex-Client-Identifier", kClientId},
                                   {"X-Plex-Token", FakePlexCloud::kToken}}));
    // The request was sent all the same, with the origin of the web player.
    const RecordedRequest tune = *cloud.epg.lastRequest(QStringLiteral("/channels/5f1a/tune"));
    EXPECT_EQ(tune.method, "POST");
    EXPECT_EQ(tune.header("Origin"), "http://web.plex.test");
    // A FAST tune leaves no live session behind, so a later tune has nothing to close.
    EXPECT_FALSE(client->lastLiveSessionKey());

    // The channel is blank once it is decoded and trimmed, and the call ends in an error before
    // there is an address.
    auto empty = start(client->streamUrl(source, MediaServerSession{}, QStringLiteral("fast:%20"),
                                         MediaServerStreamQuality::high));
    ASSERT_TRUE(runUntil([&] { return empty->done; }));
    EXPECT_EQ(messageOf(empty->error), "Plex Live TV channel id required");
}

TEST(PlexPlayback, ProgressReportsClampTheTimeAndSkipLiveItems) {
    FakePlexServer server;
    auto client = makePlexClient();
    const IptvSource source = plexSource(server.baseUrl());
    // 5000 of 4000 ms is cut to 4000 and -20 is raised to 0. A missing duration is sent as 0 but
    // sets no upper limit, so 7000 stays as it is. When both flags are set, stopped wins over
    // paused.
    const struct {
        std::int64_t position;
        std::optional<std::int64_t> duration;
        bool paused, stopped;
        const char *state, *time, *length;
    } rows[] = {{5000, 4000, false, false, "playing", "4000", "4000"},
                {-20, std::nullopt, true, false, "paused", "0", "0"},
                {-20, 4000, false, false, "playing", "0", "4000"},
                {7000, std::nullopt, true, true, "stopped", "7000", "0"}};
    for (const auto &row : rows) {
        runTask(client->reportProgress(
            source, sessionOf(server), QStringLiteral("31"), std::chrono::milliseconds(row.position),
            row.duration ? std::optional<std::chrono::milliseconds>(*row.duration) : std::nullopt, row.paused,
            row.stopped));
        const RecordedRequest sent = *server.server.lastRequest(QStringLiteral("/:/timeline"));
        EXPECT_EQ(queryOf(QStringLiteral("http://h/?") + sent.rawQuery),
                  (Pairs{{"ratingKey", "31"},
                         {"key", "/library/metadata/31"},
                         {"state", row.state},
                         {"time", row.time},
                         {"duration", row.length}}))
            << row.position;
        EXPECT_EQ(sent.header("X-Plex-Token"), FakePlexServer::kToken);
    }
    // Marking as played and as unplayed go to two different addresses, with the bare item id as
    // the key instead of a metadata path.
    runTask(client->setPlayed(source, sessionOf(server), QStringLiteral("31"), true));
    EXPECT_EQ(server.server.lastRequest()->path, "/:/scrobble");
    EXPECT_EQ(queryOf(QStringLiteral("http://h/?") + server.server.lastRequest()->rawQuery),
              (Pairs{{"key", "31"}, {"identifier", "com.plexapp.plugins.library"}}));
    runTask(client->setPlayed(source, sessionOf(server), QStringLiteral("31"), false));
    EXPECT_EQ(server.server.lastRequest()->path, "/:/unscrobble");

    server.server.clearRequests();
    // Live and FAST ids name channels and not library items, so there is no progress or played
    // mark to keep. The calls end normally and the count of zero after the loop covers both ids.
    for (const QString &id : {QStringLiteral("live:12:5.1"), QStringLiteral("fast:abc")}) {
        runTask(client->reportProgress(source, sessionOf(server), id, 1000ms, 2000ms, false, false));
        runTask(client->setPlayed(source, sessionOf(server), id, true));
        EXPECT_FALSE(runTask(client->remoteProgress(source, sessionOf(server), id)));
    }
    EXPECT_EQ(server.server.requestCount(), 0);
    EXPECT_TRUE(runTask(client->mediaSegments(source, sessionOf(server), QStringLiteral("31"))).isEmpty());
}

TEST(PlexPlayback, RemoteProgressReadsOffsetDurationAndViews) {
    FakePlexServer server;
    auto client = makePlexClient();
    const IptvSource source = plexSource(server.baseUrl());
    // Progress is viewOffset divided by duration: 250 of 1000 gives 0.25, and 5000 of 1000 is held
    // at 1.0. Without an offset, a view count means fully watched, even when the duration is
    // missing. An offset of 0 is a real answer of 0.0, unlike an item with no data, which gives
    // nothing.
    const struct {
        const char *key;
        Json meta;
        std::optional<double> progress;
    } rows[] = {{"a", Json{{"duration", 1000}, {"viewOffset", 250}}, 0.25},
                {"b", Json{{"duration", 1000}, {"viewOffset", 5000}}, 1.0},
                {"c", Json{{"duration", 1000}, {"viewCount", 2}}, 1.0},
                {"d", Json{{"duration", 1000}, {"viewOffset", 0}}, 0.0},
                {"e", Json{{"viewCount", 1}}, 1.0},
                {"f", Json::object(), std::nullopt}};
    for (const auto &row : rows) {
        server.setMetadata(QString::fromLatin1(row.key), row.meta);
        EXPECT_EQ(runTask(client->remoteProgress(source, sessionOf(server), QString::fromLatin1(row.key))),
                  row.progress)
            << row.key;
    }
    // An item that cannot be found gives no progress and no error, and so does an answer whose
    // Metadata list is empty.
    EXPECT_FALSE(runTask(client->remoteProgress(source, sessionOf(server), QStringLiteral("missing"))));
    server.server.route("GET", QStringLiteral("/library/metadata/empty"),
                        containerOf(Json{{"Metadata", Json::array()}}));
    EXPECT_FALSE(runTask(client->remoteProgress(source, sessionOf(server), QStringLiteral("empty"))));
}
