// The channel guide panel's rules: how far back it lists, and which
// programmes air now or can be replayed.
#include "screens/tv/tv_epg_overlay_state.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

EpgProgram programme(std::int64_t startMs, std::int64_t endMs, bool archive = false) {
    EpgProgram p;
    p.channelId = QStringLiteral("c1");
    p.title = QStringLiteral("P");
    p.start = DateTime::fromMsSinceEpoch(startMs);
    p.end = DateTime::fromMsSinceEpoch(endMs);
    p.hasArchive = archive;
    return p;
}

TEST(TvEpgOverlay, BeforeCountFollowsTheCatchupDays) {
    const std::pair<int, int> cases[] = {{-1, 8}, {0, 8},  {1, 12},  {2, 12},
                                         {3, 18}, {8, 48}, {14, 48}, {30, 48}};
    for (const auto &[days, before] : cases)
        EXPECT_EQ(TvEpgOverlayState::beforeCount(days), before) << days;
}

// T at 10 000 ms: a programme ending at T is neither airing nor replayable;
// without catch-up days only an archived past programme can be replayed.
TEST(TvEpgOverlay, AiringAndReplayableAtTheEdges) {
    const DateTime t = DateTime::fromMsSinceEpoch(10'000);
    struct Case {
        const char *name;
        EpgProgram p;
        int days;
        bool airing, replayable;
    };
    const Case cases[] = {
        {"ends at T", programme(0, 10'000), 3, false, false},
        {"starts at T", programme(10'000, 20'000), 3, true, false},
        {"spans T", programme(5'000, 15'000), 0, true, false},
        {"past with catch-up", programme(0, 9'999), 1, false, true},
        {"past without catch-up", programme(0, 9'999), 0, false, false},
        {"past, archived", programme(0, 9'999, true), 0, false, true},
        {"ahead", programme(11'000, 12'000, true), 3, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TvEpgOverlayState::isAiring(c.p, t), c.airing) << c.name;
        EXPECT_EQ(TvEpgOverlayState::isReplayable(c.p, t, c.days), c.replayable) << c.name;
    }
}

} // namespace
