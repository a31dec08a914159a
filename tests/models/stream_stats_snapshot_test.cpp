#include "models/player_stream_state.h"
#include "models/stream_stats_snapshot.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kivo;
using std::chrono::milliseconds;

TEST(StreamStatsSnapshot, LinesFromPlayerState) {
    struct Case {
        const char *name;
        PlayerStreamState player;
        QStringList lines;
    };
    PlayerStreamState full;
    full.displayWidth = 1920;
    full.displayHeight = 1080;
    full.trackWidth = 1280;
    full.trackHeight = 720;
    full.videoCodec = QStringLiteral(" h264 ");
    full.trackFps = 25.0;
    full.trackBitrate = 4'500'500;
    full.audioFormat = QStringLiteral("floatp");
    full.audioBitrate = 128'000.0;
    full.cacheEnd = milliseconds(12'345);
    full.position = milliseconds(10'000);

    PlayerStreamState trackSize;
    trackSize.trackWidth = 1280;
    trackSize.trackHeight = 720;

    PlayerStreamState zeroWidth;
    zeroWidth.displayWidth = 0;
    zeroWidth.displayHeight = 720;

    PlayerStreamState codecNo;
    codecNo.videoCodec = QStringLiteral("no");
    codecNo.trackFps = 23.976;
    codecNo.trackBitrate = 4'500'499;

    PlayerStreamState ntsc;
    ntsc.trackFps = 29.97;
    ntsc.audioFormat = QString();
    ntsc.cacheEnd = milliseconds(1000);
    ntsc.position = milliseconds(2000);

    PlayerStreamState junk;
    junk.trackFps = std::nan("");
    junk.trackBitrate = 0;
    junk.audioBitrate = -5;
    junk.videoCodec = QStringLiteral("  ");
    junk.audioFormat = QStringLiteral("   ");
    junk.cacheEnd = milliseconds(10);
    junk.position = milliseconds(10);

    const Case cases[] = {
        {"everything",
         full,
         {QString::fromUtf8("1920\u00D71080"), "h264", "25 fps", "4501 kbps", "floatp", "128 kbps audio",
          "2.3s buffer"}},
        {"track size when no display size", trackSize, {QString::fromUtf8("1280\u00D7720")}},
        {"zero width", zeroWidth, {}},
        {"codec no, rounded fps and bitrate", codecNo, {"24.0 fps", "4500 kbps"}},
        {"position after buffered end", ntsc, {"30.0 fps"}},
        {"nothing usable", junk, {}},
        {"empty state", PlayerStreamState{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StreamStatsSnapshot::fromPlayer(c.player).lines(), c.lines) << c.name;
}

TEST(StreamStatsSnapshot, DropsUnusableValues) {
    PlayerStreamState p;
    p.displayWidth = -3;
    p.trackWidth = 640;
    p.audioFormat = QString();
    p.trackFps = 0;
    const auto s = StreamStatsSnapshot::fromPlayer(p);
    // A reported display width wins over the track width, and is then dropped.
    EXPECT_FALSE(s.width);
    EXPECT_FALSE(s.audioFormat);
    EXPECT_FALSE(s.fps);
    EXPECT_FALSE(s.bufferAhead);
}
