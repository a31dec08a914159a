#include "services/playback/video_player_engine.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// The host's player as the program sees it: records calls, fails on request and
// reports a value the test sets.
class FakePlatformPlayer : public PlatformVideoPlayer {
public:
    FakePlatformPlayer(QUrl url, EngineHeaders headers, QStringList *calls)
        : url(std::move(url)), headers(std::move(headers)), m_calls(calls) {}

    PlatformVideoValue value() const override { return current; }
    QCoro::Task<> initialize() override { return step("initialize"); }
    // Changes the flag without emitting valueChanged, so the single playingChanged expected after
    // open() does not come from a report. The flag is set even when step() then fails.
    QCoro::Task<> play() override {
        current.playing = true;
        return step("play");
    }
    QCoro::Task<> pause() override { return step("pause"); }
    QCoro::Task<> seekTo(std::chrono::milliseconds p) override {
        return step("seek " + QString::number(p.count()));
    }
    // QString::number drops trailing zeros, so 1.0 is logged as "1" and 0.5 as "0.5"; the expected
    // strings rely on that.
    QCoro::Task<> setPlaybackSpeed(double s) override { return step("speed " + QString::number(s)); }
    QCoro::Task<> setVolume(double v) override { return step("volume " + QString::number(v)); }
    QCoro::Task<> dispose() override { return step("dispose"); }

    // valueChanged carries no argument, so the new value must be stored before the signal: a
    // listener reads it back through value().
    void report(PlatformVideoValue v) {
        current = std::move(v);
        emit valueChanged();
    }

    QUrl url;
    EngineHeaders headers;
    PlatformVideoValue current;
    QString failOn;

private:
    // Logs the call before the failure check, so a refused call still shows up in the list. The
    // argument is taken by value to give the coroutine its own copy.
    QCoro::Task<> step(QString call) {
        m_calls->append(call);
        // Matches by prefix, so "seek" would also catch "seek 0". The empty check is needed
        // because every string starts with the empty one.
        if (!failOn.isEmpty() && call.startsWith(failOn))
            throw std::runtime_error(("player refused " + call).toStdString());
        // Makes this function a coroutine, so the throw above is kept in the task and surfaces
        // when it is awaited, not at the call.
        co_return;
    }
    QStringList *m_calls;
};

// The pointers in players do not own anything: each player is handed to the engine as a unique_ptr
// and is only usable until the engine's deletion of it takes effect.
struct Host {
    QStringList calls;
    QList<FakePlatformPlayer *> players;
    // Copied into a player when it is created, so it has to be set before open().
    QString failNewPlayersOn;
    PlatformVideoPlayerFactory factory() {
        return [this](const QUrl &url, const EngineHeaders &headers) {
            auto p = std::make_unique<FakePlatformPlayer>(url, headers, &calls);
            p->failOn = failNewPlayersOn;
            players.append(p.get());
            return p;
        };
    }
};

} // namespace

TEST(VideoPlayerEngine, OpenReportsZeroDurationAndPlayingAndIgnoresReplacedPlayers) {
    Host host;
    VideoPlayerEngine engine(host.factory());
    QSignalSpy durations(&engine, &IPlaybackEngine::durationChanged);
    QSignalSpy completed(&engine, &IPlaybackEngine::completedChanged);
    QSignalSpy playing(&engine, &IPlaybackEngine::playingChanged);
    QSignalSpy positions(&engine, &IPlaybackEngine::positionChanged);
    QSignalSpy errors(&engine, &IPlaybackEngine::errorReported);

    // There is no player yet, so the level has to be kept until open(). 150 reaches the player as
    // 1, and the later 50 as 0.5.
    test::runTask(engine.setVolume(150));
    test::runTask(engine.open({.url = "http://tv/live.m3u8", .start = 30s, .headers = {{"Referer", "r"}}}));
    ASSERT_EQ(host.players.size(), 1);
    FakePlatformPlayer *first = host.players[0];
    EXPECT_EQ(first->url, QUrl("http://tv/live.m3u8"));
    EXPECT_EQ(first->headers, (EngineHeaders{{"Referer", "r"}}));
    // The start position goes out last, after play, in milliseconds: 30 s becomes 30000.
    EXPECT_EQ(host.calls, (QStringList{"initialize", "volume 1", "play", "seek 30000"}));
    // A zero duration is announced like any other value; it differs from the nullopt that
    // duration() gives after a release.
    ASSERT_EQ(durations.count(), 1);
    EXPECT_EQ(durations[0][0].value<std::chrono::milliseconds>(), 0ms);
    EXPECT_EQ(completed.count(), 0);
    ASSERT_EQ(playing.count(), 1);
    EXPECT_TRUE(engine.playing());

    first->report(
        {.playing = true, .buffering = true, .position = 31s, .errorDescription = "decoder stalled"});
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(positions.count(), 1);
    EXPECT_TRUE(engine.buffering());
    EXPECT_EQ(engine.position(), 31s);

    test::runTask(engine.setVolume(50));
    test::runTask(engine.open({.url = "http://tv/other.m3u8"}));
    ASSERT_EQ(host.players.size(), 2);
    EXPECT_TRUE(host.calls.contains("dispose"));
    EXPECT_EQ(host.calls.filter("volume").last(), "volume 0.5");
    // The first player is out of the engine (deleted on the next event-loop pass):
    // its reports change nothing.
    first->report({.playing = false, .position = 99s, .errorDescription = "late"});
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(positions.count(), 1);
    EXPECT_EQ(engine.duration(), 0ms);
    EXPECT_EQ(engine.videoWidth(), 0);
}

TEST(VideoPlayerEngine, StopPausesAndRewindsEvenWhenPauseFails) {
    Host host;
    VideoPlayerEngine engine(host.factory());
    test::runTask(engine.stop());
    EXPECT_TRUE(host.calls.isEmpty());

    test::runTask(engine.open({.url = "http://tv/a.m3u8"}));
    // Set after open() so that opening succeeds. The prefix does not match "seek 0", so the rewind
    // itself goes through.
    host.players[0]->failOn = "pause";
    host.calls.clear();
    test::runTask(engine.stop());
    EXPECT_EQ(host.calls, (QStringList{"pause", "seek 0"}));

    test::runTask(engine.setRate(1.5));
    EXPECT_EQ(host.calls.last(), "speed 1.5");
    test::runTask(engine.release());
    EXPECT_EQ(host.calls.last(), "dispose");
    EXPECT_FALSE(engine.playing());
    EXPECT_EQ(engine.position(), std::nullopt);
    // With no player left, play() adds nothing to the log and the last entry stays "dispose".
    test::runTask(engine.play());
    EXPECT_EQ(host.calls.last(), "dispose");
}

TEST(VideoPlayerEngine, FailedOpenIsReportedAndRaised) {
    Host host;
    host.failNewPlayersOn = "initialize";
    VideoPlayerEngine engine(host.factory());
    QSignalSpy errors(&engine, &IPlaybackEngine::errorReported);
    EXPECT_THROW(test::runTask(engine.open({.url = "http://tv/a.m3u8"})), std::runtime_error);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), "player refused initialize");

    VideoPlayerEngine noHost({});
    EXPECT_THROW(test::runTask(noHost.open({.url = "http://tv/a.m3u8"})), std::runtime_error);
}

// Each media reports its own playhead: a second player's first position, a
// position after a stop and the duration after a release are never the last
// media's, even where the values are equal.
TEST(VideoPlayerEngine, AnOpenOrAStopForgetsTheLastMediasPlayhead) {
    Host host;
    VideoPlayerEngine engine(host.factory());
    QSignalSpy positions(&engine, &IPlaybackEngine::positionChanged);
    // Reads the newest recorded signal, so it may only be called once at least one has been
    // counted.
    const auto lastPosition = [&] { return positions.last()[0].value<std::chrono::milliseconds>(); };

    test::runTask(engine.open({.url = "http://tv/channel.m3u8"}));
    host.players[0]->report({.playing = true, .position = 30s});
    ASSERT_EQ(positions.count(), 1);

    test::runTask(engine.open({.url = "http://tv/film.m3u8"}));
    // The same 30 s as the first player sent: comparing it with the previous media's position
    // would swallow the signal and leave the count at 1.
    host.players[1]->report({.playing = true, .position = 30s});
    ASSERT_EQ(positions.count(), 2);
    EXPECT_EQ(lastPosition(), 30s);
    host.players[1]->report({.playing = true, .position = 30s});
    EXPECT_EQ(positions.count(), 2) << "an unchanged position is reported once";

    test::runTask(engine.stop());
    // Again 30 s from the same player. It counts as new only because stop() cleared the remembered
    // position.
    host.players[1]->report({.position = 30s});
    EXPECT_EQ(positions.count(), 3);

    EXPECT_EQ(engine.duration(), 0ms);
    test::runTask(engine.release());
    EXPECT_EQ(engine.duration(), std::nullopt);
    EXPECT_EQ(engine.position(), std::nullopt);
}
