/*
 * Follows the volume state of a player through set, nudge, mute and boost. The volume stays within
 * 0 to 100, the boost is a percentage from 100 to 300 in steps of ten, and engineVolume combines
 * the two. The boost belongs to a scope string and goes back to 100 when another scope is adopted.
 */
#include "services/playback/player_volume.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(PlayerVolume, SetNudgeAndMute) {
    struct Step {
        const char *action;
        double value;
        double volume;
        // The volume to return to after a mute; empty when the player is not muted.
        std::optional<double> remembered;
    };
    // One volume object goes through the steps in order.
    const Step steps[] = {
        {"set", 150, 100, std::nullopt}, {"set", -5, 0, std::nullopt},
        {"set", 95, 95, std::nullopt},   {"nudge", 10, 100, std::nullopt},
        {"set", 40, 40, std::nullopt},   {"mute", 0, 0, 40.0},
        {"mute", 0, 40, std::nullopt},   {"set", 0, 0, std::nullopt},
        {"mute", 0, 100, std::nullopt},  {"mute", 0, 0, 100.0},
        {"set", 30, 30, std::nullopt},   {"nudge", -50, 0, std::nullopt},
    };
    PlayerVolume v;
    // Muting at 40 remembers 40, and the next toggle restores it. A plain set to 0 remembers
    // nothing, so toggling from there gives 100. Setting 30 while muted discards the remembered
    // 100.
    for (const Step &s : steps) {
        const QString action = QString::fromLatin1(s.action);
        if (action == u"set")
            v.setVolume(s.value);
        else if (action == u"nudge")
            EXPECT_EQ(v.nudge(s.value), s.volume);
        else
            v.toggleMute();
        EXPECT_EQ(v.volume(), s.volume) << s.action << " " << s.value;
        EXPECT_EQ(v.volumeBeforeMute(), s.remembered) << s.action << " " << s.value;
    }
}

TEST(PlayerVolume, ChangeIsReportedOnlyWhenTheVolumeMoves) {
    PlayerVolume v;
    // A new object starts at 100, so setting 100 changes nothing, and neither does 140 once it is
    // clamped.
    EXPECT_FALSE(v.setVolume(100));
    EXPECT_FALSE(v.setVolume(140));
    EXPECT_TRUE(v.setVolume(20));
    EXPECT_TRUE(v.toggleMute());
}

TEST(PlayerVolume, BoostClampAndEngineVolume) {
    // Values are rounded to the nearest ten, halves upwards, and held within the limits: 104 gives
    // 100 and 105 gives 110.
    const std::pair<double, double> clamps[] = {{95, 100},  {104, 100}, {105, 110},   {301, 300},
                                                {200, 200}, {-20, 100}, {254.9, 250}, {1e9, 300}};
    for (const auto &[in, out] : clamps)
        EXPECT_EQ(PlayerVolume::clampBoost(in), out) << in;

    struct EngineCase {
        double volume, boost, engine;
    };
    // The result is volume times boost divided by 100, so 50 with 200 gives 100. A boost of 400 is
    // first cut to 300.
    const EngineCase engine[] = {
        {100, 300, 300}, {100, 400, 300}, {0, 300, 0}, {50, 200, 100}, {80, 100, 80}};
    for (const EngineCase &c : engine) {
        PlayerVolume v;
        v.setVolume(c.volume);
        v.setBoost(c.boost);
        EXPECT_EQ(v.engineVolume(), c.engine) << c.volume << " x " << c.boost;
    }
}

TEST(PlayerVolume, BoostFollowsItsScope) {
    PlayerVolume v;
    EXPECT_TRUE(v.adoptBoostScope("series:src:42"));
    EXPECT_TRUE(v.setBoost(200));
    // 204 rounds to the present 200, so no change is reported.
    EXPECT_FALSE(v.setBoost(204));
    // The next episode of the same series and source keeps the boost.
    EXPECT_FALSE(v.adoptBoostScope("series:src:42"));
    EXPECT_EQ(v.boost(), 200);
    // A film drops it.
    EXPECT_TRUE(v.adoptBoostScope("item:film-1"));
    EXPECT_EQ(v.boost(), 100);
    v.setBoost(150);
    v.resetBoost();
    EXPECT_EQ(v.boost(), 100);
    // Resetting the boost also forgets the scope it belonged to.
    EXPECT_FALSE(v.boostScope().has_value());
}
