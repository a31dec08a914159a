// The rules of the live DVR window and of timeshift clips.
#include "services/playback/dvr_timeshift_window.h"
#include "services/playback/hls_native_dvr.h"
#include "services/playback/live_edge_rate.h"
#include "services/playback/live_edge_seek.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace kivo;
using std::chrono::milliseconds;

namespace {

constexpr std::int64_t kS = 1'000'000; // one second in microseconds
// A fixed instant, 20:15:00 UTC on 1 May 2024, so the expected values do not move with the
// machine's clock.
const std::int64_t kNow = 1'714'594'500LL * kS;

// Qt counts milliseconds since the epoch; the factor 1000 gives the microseconds that the parsed
// stamps are compared in.
std::int64_t utc(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
}

} // namespace

TEST(LiveDvrRules, OnlyPlaylistAddressesCountAsHls) {
    // A path ending in .ts, .m2ts or .mts, in either case, refuses the address even when its query
    // mentions m3u8. Otherwise m3u8 in the path or the query is enough.
    const struct {
        const char *url;
        bool hls;
    } cases[] = {
        {"http://h/live/1.m3u8", true},
        {"http://h/live/1.M3U8?token=a", true},
        {"http://h/play/m3u8?id=4", true},
        {"http://h/get.php?type=m3u8?x", true},
        {"http://h/live/1.ts", false},
        {"http://h/live/1.ts?format=m3u8", false},
        {"http://h/live/1.TS?x=.m3u8", false},
        {"http://h/a.m2ts", false},
        {"http://h/a.mts?m3u8", false},
        {"http://h/live/1.mp4", false},
        {"not an address.m3u8", true},
        {"not an address.ts", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(looksLikeHlsPlaylistUrl(QString::fromLatin1(c.url)), c.hls) << c.url;
    // Address and window must both qualify: exactly 60 s is long enough, 59 s is not, and a .ts
    // address fails even with 90 s.
    EXPECT_TRUE(hlsNativeDvrEnabled(QStringLiteral("http://h/1.m3u8"), milliseconds(60'000)));
    EXPECT_FALSE(hlsNativeDvrEnabled(QStringLiteral("http://h/1.m3u8"), milliseconds(59'000)));
    EXPECT_FALSE(hlsNativeDvrEnabled(QStringLiteral("http://h/1.ts"), milliseconds(90'000)));
}

TEST(LiveDvrRules, TheHlsWindowMapsWallClockToEnginePositions) {
    const milliseconds window(90'000);
    // Positions count from the start of the window, so a moment 60 s behind now in a 90 s window
    // lies at 90 - 60 = 30 s.
    EXPECT_EQ(hlsNativeDvrSeekPosition(kNow, kNow - 60 * kS, window), milliseconds(30'000));
    EXPECT_EQ(hlsNativeDvrSeekPosition(kNow, kNow - 1 * kS, window), std::nullopt) << "at the edge";
    EXPECT_EQ(hlsNativeDvrSeekPosition(kNow, kNow - 3 * kS, window), std::nullopt);
    // A moment older than the window clamps to its start, while an empty window gives no position.
    EXPECT_EQ(hlsNativeDvrSeekPosition(kNow, kNow - 100 * kS, window), milliseconds(0));
    EXPECT_EQ(hlsNativeDvrSeekPosition(kNow, kNow - 60 * kS, milliseconds(0)), std::nullopt);
    // The far end is inclusive: 90 s back is in, 91 s is out. A moment slightly ahead of now still
    // counts, and a 59 s window is too short to hold even one 10 s back.
    EXPECT_TRUE(hlsNativeDvrContains(kNow, kNow - 90 * kS, window));
    EXPECT_FALSE(hlsNativeDvrContains(kNow, kNow - 91 * kS, window));
    EXPECT_TRUE(hlsNativeDvrContains(kNow, kNow + kS, window));
    EXPECT_FALSE(hlsNativeDvrContains(kNow, kNow - 10 * kS, milliseconds(59'000)));
    // The delay is the window less the position, 90 - 30 = 60 s; a position past the end gives
    // zero, not a negative delay.
    EXPECT_EQ(hlsNativeDvrDelay(window, milliseconds(30'000)), milliseconds(60'000));
    EXPECT_EQ(hlsNativeDvrDelay(window, milliseconds(95'000)), milliseconds(0));
    // The edge begins 3 s before the end: 87 s of 90 is live, one millisecond less is not.
    EXPECT_TRUE(hlsNativeDvrAtLiveEdge(window, milliseconds(87'000)));
    EXPECT_FALSE(hlsNativeDvrAtLiveEdge(window, milliseconds(86'999)));
    EXPECT_TRUE(hlsNativeDvrAtLiveEdge(milliseconds(0), milliseconds(0))) << "unknown duration";
    // The same 3 s margin, so landing on the target counts as live. A 3 s window leaves no room
    // before the margin and has no target.
    EXPECT_EQ(liveEdgeSeekTarget(window), milliseconds(87'000));
    EXPECT_EQ(liveEdgeSeekTarget(milliseconds(3000)), std::nullopt);
    EXPECT_EQ(holdBoostRestoreRate(true, 2.0), 1.0);
    EXPECT_EQ(holdBoostRestoreRate(false, 2.0), 2.0);
    EXPECT_EQ(holdBoostRestoreRate(true, 1.01), 1.01);
}

TEST(LiveDvrRules, ClipLengthsAndTheWayBackToLive) {
    // A start one hour back gives three hours of clip; a start at or after now gives half an hour.
    EXPECT_EQ(continuousTimeshiftDuration(kNow, kNow - 3600 * kS), milliseconds(10'800'000));
    EXPECT_EQ(continuousTimeshiftDuration(kNow, kNow + 60 * kS), milliseconds(1'800'000));
    EXPECT_EQ(continuousTimeshiftDuration(kNow, kNow), milliseconds(1'800'000));
    EXPECT_TRUE(shouldJoinLiveAfterTimeshift(milliseconds(2000)));
    EXPECT_FALSE(shouldJoinLiveAfterTimeshift(milliseconds(2001)));
}

TEST(LiveDvrRules, StampsReadAsUtc) {
    const std::int64_t at2015 = utc(2024, 5, 1, 20, 15);
    const std::int64_t at201530 = utc(2024, 5, 1, 20, 15, 30);
    // Separators may vary, be percent-encoded or be missing, and outer spaces are ignored. Seconds
    // default to zero and digits after them are dropped. A date without a time, or with a month
    // 13, gives no value instead of a guess.
    const struct {
        const char *text;
        std::optional<std::int64_t> at;
    } cases[] = {
        {"2024-05-01:20-15", at2015},
        {"2024-05-01-20-15", at2015},
        {"2024-05-01:20:15", at2015},
        {" 2024-05-01%3A20%3A15 ", at2015},
        {"2024-05-01T20:15:30", at201530},
        {"2024-05-01 20:15:30", at201530},
        {"2024-05-01T20:15", at2015},
        {"20240501201530", at201530},
        {"20240501201530999", at201530},
        {"2024-05-01", std::nullopt},
        {"2024-13-01:20-15", std::nullopt},
        {"2024050120", std::nullopt},
        {"", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseTimeshiftStamp(QString::fromLatin1(c.text)), c.at) << c.text;
}

TEST(LiveDvrRules, TimeshiftAddressesNameTheirStart) {
    const std::int64_t at2015 = utc(2024, 5, 1, 20, 15);
    const std::int64_t at2100 = utc(2024, 5, 1, 21, 0);
    // A readable start in the query wins over the one in the path; an unreadable one falls back to
    // the path. A timeshift path with too few parts gives nothing, even though it holds a valid
    // stamp.
    const struct {
        const char *url;
        std::optional<std::int64_t> at;
    } cases[] = {
        {"http://p:8080/timeshift/u/p/60/2024-05-01:20-15/77.ts", at2015},
        {"http://p:8080/streaming/timeshift.php?username=u&password=p&stream=77&start=2024-05-01:20-15", at2015},
        {"http://p:8080/timeshift/u/p/60/2024-05-01:20-15/77.ts?start=2024-05-01:21-00", at2100},
        {"http://p:8080/timeshift/u/p/60/2024-05-01:20-15/77.ts?start=soon", at2015},
        {"http://p:8080/timeshift/60/2024-05-01:20-15", std::nullopt},
        {"http://p:8080/live/u/p/77.ts", std::nullopt},
        {"::", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseTimeshiftStart(QString::fromLatin1(c.url)), c.at) << c.url;
}

TEST(LiveDvrRules, CatchUpResumePoints) {
    const std::int64_t start = kNow - 7200 * kS;
    const milliseconds hour(3'600'000);
    // Progress near zero restarts from the beginning, and progress near the end is held at 95 %:
    // 0.95 * 3600 = 3420 s, so some of the programme is left to watch.
    EXPECT_EQ(catchupResumeWallClock(hour, std::nullopt, start, 0.01), start);
    EXPECT_EQ(catchupResumeWallClock(hour, std::nullopt, start, 0.97), start + 3420 * kS);
    EXPECT_EQ(catchupResumeWallClock(hour, std::nullopt, start, 0.5), start + 1800 * kS);
    EXPECT_EQ(catchupResumeWallClock(hour, milliseconds(7'200'000), start, 0.5), start + 3600 * kS)
        << "the programme's length wins";
    // Without a length the fraction cannot become a time, so the start is used; without a start
    // there is no answer.
    EXPECT_EQ(catchupResumeWallClock(std::nullopt, std::nullopt, start, 0.5), start);
    EXPECT_EQ(catchupResumeWallClock(hour, std::nullopt, std::nullopt, 0.5), std::nullopt);
}
