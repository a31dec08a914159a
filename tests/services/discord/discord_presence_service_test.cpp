/*
 * Drives the presence service against a fake Discord server, from the handshake to dispose, with
 * time in the hands of the test. The fixture gives each test its own directory, log, stored
 * settings and server, and points XDG_RUNTIME_DIR at that directory. A test usually opens the
 * server, makes the service, sets a playback state and starts, then reads what the server
 * received. The manual clock governs throttle, heartbeat and reconnect delays, while short real
 * waits let the event loop carry the bytes. Leaving the server closed plays a machine on which
 * Discord is not running.
 */
#include "core/clock.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/discord/discord_ipc_client.h"
#include "services/discord/discord_presence_service.h"
#include "services/storage/preference_store.h"
#include "support/fake_discord_ipc.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Later members point to earlier ones: the log uses the clock and the redactor, the service uses
// the clock and the settings. Members are destroyed in reverse order of declaration, so what is
// pointed to has to stay declared above its user.
class DiscordPresence : public ::testing::Test {
protected:
    void SetUp() override {
        savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
        // The client looks for its socket in this directory, so it has to be set before a service
        // connects. Otherwise a test could reach a Discord running on the same machine.
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath(QStringLiteral("logs"));
        o.redactor = &redactor;
        // An empty sink keeps log lines off the console; the tests read them back through
        // recentLines.
        o.console = [](LogLevel, const QString &) {};
        log = std::make_unique<KivoLog>(o);
        KivoLog::installInstance(log.get());
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs.json")));
        prefs->loadSync();
        // This only creates the server. It accepts nothing until serve() is called, and tests
        // without Discord rely on that.
        server = std::make_unique<FakeDiscordIpc>(dir.filePath(QStringLiteral("discord-ipc-0")));
    }
    void TearDown() override {
        // The service goes first, while the server, the settings and the playback state its
        // callback reads still exist. The log is taken out of its global place before the fixture
        // destroys it, so no later code finds a dead instance.
        service.reset();
        server.reset();
        KivoLog::installInstance(nullptr);
        qputenv("XDG_RUNTIME_DIR", savedRuntimeDir);
    }

    // Builds the service with the real connection code, wrapped so that attempts are counted. The
    // settings are copied into the connector because the options are local to this method while
    // the connector is called later. Calling it again replaces the service but keeps the count.
    DiscordPresenceService &make(bool tv = false) {
        DiscordPresenceService::Options o;
        o.clock = &clock;
        o.prefs = prefs.get();
        o.tvLayout = tv;
        o.settings.applicationId = QStringLiteral("1234567890123456789");
        o.settings.websiteUrl = QStringLiteral("https://kivo.test");
        o.settings.inviteUrl = QStringLiteral("https://discord.test/invite");
        o.connector = [this, settings = o.settings] {
            ++attempts;
            attemptTimes.push_back(clock.monotonicMs());
            return createAndInitializeRpc(settings, &clock);
        };
        service = std::make_unique<DiscordPresenceService>(o);
        return *service;
    }
    void serve() {
        QString why;
        // A fatal assertion leaves only this helper, so a test goes on after a failed listen and
        // fails again at its next check.
        ASSERT_TRUE(server->listen(&why)) << why.toStdString();
    }
    void follow() {
        // The service gets a function, not a state, and calls it when it builds an activity.
        // Changes to playback are therefore seen without following again. With runningSinceMs set,
        // the position grows with the clock: 10 minutes at that moment read as 11 minutes 60 s
        // later.
        service->sync([this] {
            DiscordPlaybackState s = playback;
            if (runningSinceMs)
                s.position += std::chrono::milliseconds(clock.nowMs() - *runningSinceMs);
            return s;
        });
    }
    void advance(std::int64_t ms) {
        // The clock jumps first, making timers due, and then the event loop runs for 30 ms of real
        // time so that their work and the socket traffic can happen.
        clock.advanceMs(ms);
        spinFor(30ms);
    }
    // A cleared activity is counted too, since it reaches the server as a null entry.
    std::size_t sent() const { return server->activities().size(); }
    // Returns empty text both when nothing was sent and when the last activity was a clear, so
    // tests that need the difference look at the entry itself.
    std::string lastDetails() const {
        const auto a = server->activities();
        return a.empty() || a.back().is_null() ? std::string() : a.back().value("details", "");
    }
    std::string lastState() const {
        const auto a = server->activities();
        return a.empty() || a.back().is_null() ? std::string() : a.back().value("state", "");
    }
    // Counts lines, not occurrences: a line holding the text twice counts once.
    int lines(const QString &text) const {
        int n = 0;
        for (const QString &line : log->recentLines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    // Changes only the state the callback reads. The service learns of it through follow(), or at
    // its next look if it is already following.
    void playFilm(std::chrono::milliseconds position = 10min) {
        MediaItem dune(QStringLiteral("dune"), QStringLiteral("Dune"), QStringLiteral("https://cdn.test/dune.mkv"),
                       MediaKind::vod, MediaOrigin::url);
        dune.posterUrl = QStringLiteral("https://image.tmdb.org/t/p/w500/dune.jpg");
        playback.item = dune;
        playback.playing = true;
        playback.position = position;
        playback.duration = 155min;
    }

    TempDir dir;
    QByteArray savedRuntimeDir;
    ManualClock clock;
    LogRedactor redactor;
    std::unique_ptr<KivoLog> log;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<FakeDiscordIpc> server;
    std::unique_ptr<DiscordPresenceService> service;
    DiscordPlaybackState playback;
    // The position runs on with the clock from then.
    std::optional<std::int64_t> runningSinceMs;
    int attempts = 0;
    std::vector<std::int64_t> attemptTimes;
};

TEST_F(DiscordPresence, HandshakeThenTheFirstActivityAtOnceAndAFreshOneAfterTheThrottle) {
    serve();
    make();
    playFilm();
    follow(); // before start: followed, nothing sent
    runTask(service->start());
    ASSERT_TRUE(runUntil([&] { return sent() == 1; }));
    // Handshake and activity are separate frames, so at least two must have arrived before the
    // first is read as the greeting.
    ASSERT_GE(server->frames().size(), 2u);
    const auto &hello = server->frames().front();
    EXPECT_EQ(hello.opcode, 0u);
    EXPECT_EQ(hello.body["v"], 1);
    EXPECT_EQ(hello.body["client_id"], "1234567890123456789");
    EXPECT_EQ(lines(QStringLiteral("I/discord: Rich Presence connected")), 1);

    const auto first = server->activities().front();
    EXPECT_EQ(first["type"], 3);
    EXPECT_EQ(first["details"], "Dune");
    EXPECT_EQ(first["state"], "Playing");
    // The clock has not moved since the activity was built, so the same second can be computed
    // afterwards and compared exactly.
    const std::int64_t now = clock.nowMs() / 1000;
    EXPECT_EQ(first["timestamps"]["start"], now - 600);
    EXPECT_EQ(first["timestamps"]["end"], now - 600 + 155 * 60);
    // With a poster, the large picture carries the film and its title, and the application's own
    // picture moves to the small place.
    EXPECT_EQ(first["assets"]["large_image"], "https://image.tmdb.org/t/p/w500/dune.jpg");
    EXPECT_EQ(first["assets"]["large_text"], "Dune");
    EXPECT_EQ(first["assets"]["small_image"], "kivo");
    EXPECT_EQ(first["assets"]["small_text"], "KIVO");
    EXPECT_EQ(first["buttons"][0]["label"], "Website");
    EXPECT_EQ(first["buttons"][0]["url"], "https://kivo.test");
    EXPECT_EQ(first["buttons"][1]["label"], "Discord");
    EXPECT_EQ(first["buttons"][1]["url"], "https://discord.test/invite");

    // A pause 1 s later waits for the throttle; what goes out is the state at
    // that moment, built afresh.
    advance(1000);
    playback.playing = false;
    follow();
    advance(2000);
    EXPECT_EQ(sent(), 1u);
    // The title changes after follow() was called and before anything is sent. Its arrival below
    // shows that the waiting update holds no copy of the earlier state.
    playback.item->title = QStringLiteral("Dune: Part Two");
    // 1,000 + 2,000 + 999 ms make 3,999 ms since the first activity, one short of the throttle.
    // The next millisecond releases the update.
    advance(999);
    EXPECT_EQ(sent(), 1u);
    advance(1);
    ASSERT_TRUE(runUntil([&] { return sent() == 2; }));
    EXPECT_EQ(lastDetails(), "Dune: Part Two");
    EXPECT_EQ(lastState(), "Paused");
    EXPECT_FALSE(server->activities().back().contains("timestamps"));

    // Paused: no heartbeat.
    advance(60'000);
    EXPECT_EQ(sent(), 2u);
}

TEST_F(DiscordPresence, SteadyPlaybackSendsNothingMoreAndASeekGoesOutAtTheHeartbeat) {
    serve();
    make();
    playFilm();
    runTask(service->start());
    ASSERT_TRUE(runUntil([&] { return sent() == 1; }));
    EXPECT_EQ(lastDetails(), "Browsing library");
    // From here the position runs with the clock. Start is the current time minus the position, so
    // it stays the same while both grow, and the heartbeats find nothing new to send.
    runningSinceMs = clock.nowMs();
    follow(); // at once after start: held for the throttle
    advance(DiscordPresenceService::kThrottleMs);
    ASSERT_TRUE(runUntil([&] { return sent() == 2; }));
    EXPECT_EQ(lastDetails(), "Dune");
    const auto startShown = server->activities().back()["timestamps"]["start"].get<std::int64_t>();
    for (int i = 0; i < 4; ++i)
        advance(DiscordPresenceService::kHeartbeatMs);
    EXPECT_EQ(sent(), 2u);
    // Nothing tells the service about the seek. The next heartbeat reads a position 30 s further
    // on, which puts the start 30 s earlier, well beyond the tolerance of 2 s.
    playback.position += 30s; // a seek of 30 s
    advance(DiscordPresenceService::kHeartbeatMs);
    ASSERT_TRUE(runUntil([&] { return sent() == 3; }));
    EXPECT_EQ(server->activities().back()["timestamps"]["start"], startShown - 30);
}

TEST_F(DiscordPresence, TheSwitchClearsAtOnceAndBringsThePresenceBack) {
    serve();
    make();
    runTask(service->start());
    ASSERT_TRUE(runUntil([&] { return sent() == 1; }));
    EXPECT_EQ(lastDetails(), "Browsing library");
    EXPECT_EQ(lastState(), "KIVO");

    auto off = service->setEnabled(false);
    // The switch takes effect at the call, before the returned task has been run to its end.
    EXPECT_FALSE(service->enabled());
    clock.advanceMs(64);
    runTask(std::move(off));
    // Only 64 ms have passed since the first activity, so clearing does not wait for the throttle.
    ASSERT_TRUE(runUntil([&] { return sent() == 2; }));
    EXPECT_TRUE(server->activities().back().is_null()) << "the activity is cleared";
    EXPECT_EQ(prefs->getBool(DiscordPresenceService::kPrefEnabled), false);
    EXPECT_TRUE(server->hasClient()) << "the connection stays open";
    playFilm();
    // While switched off the service accepts the new playback and sends nothing, but it keeps the
    // callback: switching on below shows the film without another follow().
    follow();
    advance(10'000);
    EXPECT_EQ(sent(), 2u);

    auto on = service->setEnabled(true);
    clock.advanceMs(64);
    runTask(std::move(on));
    ASSERT_TRUE(runUntil([&] { return sent() == 3; }));
    EXPECT_EQ(lastDetails(), "Dune");
    EXPECT_EQ(prefs->getBool(DiscordPresenceService::kPrefEnabled), true);

    // The stored switches are read at the next start.
    runTask(prefs->setBool(DiscordPresenceService::kPrefEnabled, false));
    runTask(prefs->setBool(DiscordPresenceService::kPrefHideTitle, true));
    // The old service is dropped explicitly because make() builds the new one before the
    // assignment destroys the old, and for a moment both would exist.
    service.reset();
    make();
    runTask(service->start());
    EXPECT_FALSE(service->enabled());
    EXPECT_TRUE(service->hideTitle());
}

TEST_F(DiscordPresence, HidingTheTitleAndChangingTheLanguageSendAtOnce) {
    serve();
    make();
    QString language = QStringLiteral("en");
    service->bindLocale([&language] { return language; });
    playFilm();
    follow();
    runTask(service->start());
    ASSERT_TRUE(runUntil([&] { return sent() == 1; }));

    auto hide = service->setHideTitle(true);
    clock.advanceMs(64);
    runTask(std::move(hide));
    // The title has to disappear within the throttle time, as only 64 ms have passed. The poster
    // goes with it: the application's picture takes the large place and the small one stays empty.
    ASSERT_TRUE(runUntil([&] { return sent() == 2; }));
    EXPECT_EQ(lastDetails(), "Watching something");
    EXPECT_EQ(server->activities().back()["assets"]["large_image"], "kivo");
    EXPECT_EQ(server->activities().back()["assets"]["large_text"], "KIVO");
    EXPECT_FALSE(server->activities().back()["assets"].contains("small_image"));
    EXPECT_EQ(prefs->getBool(DiscordPresenceService::kPrefHideTitle), true);

    language = QStringLiteral("de");
    service->onLocaleChanged();
    // The clock has not moved at all since the last activity, so this one cannot have come from a
    // timer.
    ASSERT_TRUE(runUntil([&] { return sent() == 3; }));
    EXPECT_EQ(lastState(), "Wiedergabe") << lastState();
}

TEST_F(DiscordPresence, WithoutDiscordAttemptsBackOffQuietlyUntilItStarts) {
    make();
    playFilm();
    follow();
    runTask(service->start());
    EXPECT_EQ(attempts, 1);
    // Twenty steps of 30 s make 600 s. The growing delays use 5 + 10 + 20 + 40 + 80 = 155 s, and
    // the remaining 445 s hold three more of 120 s. Moving in steps lets a failed attempt finish
    // and set its next delay before the clock goes on.
    for (int i = 0; i < 20; ++i)
        advance(DiscordPresenceService::kReconnectCapMs / 4);
    EXPECT_EQ(attempts, 1 + 5 + 3); // 5, 10, 20, 40, 80 s, then every 120 s over 600 s
    EXPECT_EQ(lines(QStringLiteral("discord")), 0) << "Discord not running is never journalled";
    EXPECT_EQ(sent(), 0u);

    serve();
    const int before = attempts;
    // Up to the next attempt only: the handshake's own time limit runs on
    // the same clock.
    while (attempts == before)
        advance(1000);
    ASSERT_TRUE(runUntil([&] { return sent() == 1; }));
    EXPECT_EQ(attempts, before + 1);
    // A successful connection resets the count, so a later loss starts again from the shortest
    // delay.
    EXPECT_EQ(service->reconnectAttempts(), 0);
    EXPECT_EQ(lastDetails(), "Dune");
}

TEST_F(DiscordPresence, AttemptsFollowAfter5_10_20_40_80AndThenEvery120Seconds) {
    make();
    runTask(service->start());
    ASSERT_EQ(attempts, 1);
    const std::int64_t expected[] = {5, 10, 20, 40, 80, 120, 120, 120};
    for (std::int64_t seconds : expected) {
        const int before = attempts;
        // Stopping one millisecond short shows that the attempt does not come early, which the
        // coarse steps of the test above cannot tell.
        advance(seconds * 1000 - 1);
        EXPECT_EQ(attempts, before) << seconds;
        advance(1);
        ASSERT_TRUE(runUntil([&] { return attempts == before + 1; })) << seconds;
        // The failed attempt has to finish before the clock moves again, because the next delay is
        // set only then.
        spinFor(20ms);
    }
}

TEST_F(DiscordPresence, AnOversizedFrameClosesTheConnectionAsAFailedAttempt) {
    // A frame starts with eight bytes, the opcode and then the body length, both little-endian.
    // The length announced is one above the limit while only 1,024 bytes follow, so the refusal
    // has to come from the header, without waiting for the rest.
    QByteArray header(8, Qt::Uninitialized);
    qToLittleEndian<quint32>(1, header.data());
    qToLittleEndian<quint32>(DiscordIpcClient::kMaxFrameBytes + 1, header.data() + 4);
    server->setHandshakeAnswer(header + QByteArray(1024, 'x'));
    serve();
    make();
    runTask(service->start());
    ASSERT_TRUE(runUntil([&] { return service->reconnectAttempts() == 1; }));
    EXPECT_FALSE(service->connected());
    EXPECT_TRUE(runUntil([&] { return !server->hasClient(); })) << "our side closed it";
    // Unlike a Discord that is not running, an answer that cannot be used is logged as a warning.
    EXPECT_EQ(lines(QStringLiteral("W/discord: Rich Presence connect failed")), 1);
    EXPECT_EQ(sent(), 0u);

    // A frame that does not parse as JSON fails the same way.
    server->stop();
    server->setHandshakeAnswer([] {
        QByteArray f(8, Qt::Uninitialized);
        qToLittleEndian<quint32>(1, f.data());
        // The length matches the eight characters of the body, so the frame is complete and only
        // the parsing can fail.
        qToLittleEndian<quint32>(8, f.data() + 4);
        return f + "not json";
    }());
    serve();
    // One failure is on the count, so this is the wait that follows it. The count then goes to 2,
    // since no connection succeeded in between.
    advance(DiscordPresenceService::reconnectDelayMs(1));
    ASSERT_TRUE(runUntil([&] { return service->reconnectAttempts() == 2; }));
    EXPECT_EQ(lines(QStringLiteral("W/discord: Rich Presence connect failed")), 2);
}

TEST_F(DiscordPresence, TheTvLayoutNeverConnectsOrSends) {
    // The server listens, so a connection would succeed if the service tried one. The zeros below
    // therefore come from the layout, even after an explicit switch on.
    serve();
    make(true);
    playFilm();
    follow();
    runTask(service->start());
    auto on = service->setEnabled(true);
    clock.advanceMs(64);
    runTask(std::move(on));
    advance(60'000);
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(server->connections(), 0);
}

TEST_F(DiscordPresence, DisposeClearsAndCloses) {
    serve();
    make();
    runTask(service->start());
    ASSERT_TRUE(runUntil([&] { return sent() == 1; }));
    runTask(service->dispose());
    ASSERT_TRUE(runUntil([&] { return !server->hasClient(); }));
    // The second entry is the clear. It goes out before the close frame with opcode 2, which has
    // to be last, as nothing can follow it on the connection.
    EXPECT_EQ(sent(), 2u);
    EXPECT_TRUE(server->activities().back().is_null());
    EXPECT_EQ(server->frames().back().opcode, 2u);
    playFilm();
    follow();
    advance(60'000);
    // The playback set after dispose and a full minute of clock time bring no new attempt.
    EXPECT_EQ(attempts, 1);
}

} // namespace
