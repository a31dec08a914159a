/*
 * Checks the player clock text and the decision to return the playback rate to real time against
 * tables of inputs.
 */
#include "services/playback/playback_rules.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono;

TEST(PlaybackRules, PlayerClock) {
    struct Case {
        microseconds d;
        bool pad;
        const char *text;
    };
    // Fractions of a second are cut off, so 5999 ms reads 00:05, and negative time reads as zero.
    // Padding matters below one hour: 65 s is 01:05 or 1:05, but 3725 s is 1:02:05 either way.
    const Case cases[] = {
        {seconds(0), true, "00:00"},       {seconds(65), true, "01:05"},
        {seconds(65), false, "1:05"},      {seconds(3725), true, "1:02:05"},
        {seconds(3725), false, "1:02:05"}, {minutes(59) + seconds(59), true, "59:59"},
        {hours(1), true, "1:00:00"},       {milliseconds(5999), true, "00:05"},
        {seconds(-3), true, "00:00"},      {hours(12) + seconds(1), true, "12:00:01"},
        {seconds(9), false, "0:09"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatPlayerClock(c.d, c.pad), QString::fromLatin1(c.text)) << c.d.count();
}

TEST(PlaybackRules, RateSnap) {
    struct Case {
        double rate;
        bool liveEdge, force, snap;
    };
    // Snapping needs a rate clearly above 1.0 together with liveEdge or force. 1.01 is near enough
    // to be left alone, and 0.5 stays even when forced.
    const Case cases[] = {
        {1.01, true, false, false}, {1.25, true, false, true}, {1.25, false, false, false},
        {1.25, false, true, true},  {1.0, true, true, false},  {0.5, true, true, false},
        {2.0, true, false, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shouldSnapRateToRealtime(c.rate, c.liveEdge, c.force), c.snap)
            << c.rate << " edge=" << c.liveEdge << " force=" << c.force;
}
