/*
 * Reads the stream state from a real libmpv core and turns it into lines of statistics. One test
 * plays a generated picture and tone and waits for the state to fill; the other reads a core with
 * nothing loaded. Both skip if libmpv cannot start.
 */
#include "models/stream_stats_snapshot.h"
#include "mpv_test_handle.h"
#include "services/playback/player_stream_state.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

TEST(StreamStatsFromMpv, ReadsAPlayingLavfiSource) {
    test::MpvTestHandle mpv;
    if (!mpv)
        GTEST_SKIP() << "libmpv could not start a player";
    // The lavfi source generates its streams from a filter graph, so no media file or network is
    // needed. out0 is a 320x240 picture at 25 frames per second and out1 a 440 Hz tone.
    const char *cmd[] = {"loadfile", "av://lavfi:testsrc=size=320x240:rate=25[out0];sine=frequency=440[out1]",
                         nullptr};
    ASSERT_GE(mpv_command(mpv.get(), cmd), 0);

    bool failed = false;
    const bool started = mpv.waitFor(
        [&](const mpv_event &e) {
            // A source that fails to load ends without a playback restart. Stopping here saves the
            // rest of the 15 s, and the flag tells this end from a real start.
            if (e.event_id == MPV_EVENT_END_FILE) {
                failed = true;
                return true;
            }
            return e.event_id == MPV_EVENT_PLAYBACK_RESTART;
        },
        15s);
    if (!started || failed)
        GTEST_SKIP() << "libmpv could not play the lavfi test source";

    // Let it run until the demuxer is ahead of the playhead and audio is configured.
    PlayerStreamState state;
    mpv.waitFor(
        [&](const mpv_event &) {
            // Read again on every turn, quiet ones included, so `state` holds the latest reading
            // even if the time runs out. The checks below then judge that reading.
            state = readPlayerStreamState(mpv.get());
            return state.audioFormat && state.cacheEnd && state.position && *state.cacheEnd > *state.position;
        },
        10s);

    EXPECT_EQ(state.displayWidth, 320);
    EXPECT_EQ(state.displayHeight, 240);
    EXPECT_EQ(state.trackWidth, 320);
    EXPECT_EQ(state.videoCodec, QStringLiteral("rawvideo"));
    ASSERT_TRUE(state.audioFormat);

    const QStringList lines = StreamStatsSnapshot::fromPlayer(state).lines();
    // The checks by index below need these lines to exist, so the test stops here if there are too
    // few.
    ASSERT_GE(lines.size(), 3) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0], QString::fromUtf8("320\u00D7240"));
    EXPECT_EQ(lines[1], "rawvideo");
    EXPECT_TRUE(lines.contains(*state.audioFormat)) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.last().endsWith("s buffer")) << lines.join(" | ").toStdString();
}

TEST(StreamStatsFromMpv, IdlePlayerGivesNoLines) {
    test::MpvTestHandle mpv;
    if (!mpv)
        GTEST_SKIP() << "libmpv could not start a player";
    const PlayerStreamState state = readPlayerStreamState(mpv.get());
    // With nothing loaded the values are absent, not zero, and so no line is produced for them.
    EXPECT_FALSE(state.displayWidth);
    EXPECT_FALSE(state.videoCodec);
    EXPECT_TRUE(StreamStatsSnapshot::fromPlayer(state).lines().isEmpty());
}
