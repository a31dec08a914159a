/*
 * Tests the hidden card that three quick taps open, and the fake progress it shows. Taps go to the
 * egg, which counts them by the manual clock, opens an overlay and stores the discovery in the
 * preferences once the card is closed. The fixture supplies the clock, a preference file in a
 * temporary directory and the random number, so each run is repeatable. Opening and storing do not
 * finish inside the call, so the helpers run the event loop until the result is there.
 */
#include "widgets/buffering_easter_egg.h"

#include "core/clock.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

class BufferingEgg : public ::testing::Test {
protected:
    // The preferences are loaded before the egg exists, because egg() creates it on first use.
    void SetUp() override { prefs.loadSync(); }
    BufferingEasterEgg &egg() {
        // The lambda reads nextRandom at each call, so a test can change the number between two
        // steps.
        if (!m_egg)
            m_egg = std::make_unique<BufferingEasterEgg>(&clock, &prefs, [this] { return nextRandom; });
        return *m_egg;
    }
    // The time passes before the tap, so `ms` is the gap to the previous one.
    void tapAfter(std::int64_t ms) {
        clock.advanceMs(ms);
        egg().tap();
    }
    bool cardOpens() {
        return runUntil([&] { return egg().overlay() != nullptr; }, std::chrono::seconds(10));
    }
    // Closes the card and waits until the discovery was stored.
    void closeCard() {
        egg().overlay()->close();
        // The clock has to move during the wait, as the closing runs on it. An absent key counts
        // as not discovered yet.
        ASSERT_TRUE(runUntil([&] {
            clock.advanceMs(16);
            return egg().overlay() == nullptr && prefs.getBool(BufferingEasterEgg::kDiscoveredKey).value_or(false);
        }));
    }

    // The order matters: the file path needs the directory, and the egg is destroyed first because
    // it holds pointers to the clock and the preferences.
    ManualClock clock;
    TempDir dir;
    PreferenceStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
    double nextRandom = 0.5;
    std::unique_ptr<BufferingEasterEgg> m_egg;
};

TEST_F(BufferingEgg, ThreeTapsEachWithin900MsOpenTheCard) {
    // Two taps, a pause over 900 ms, one tap: the count restarted.
    tapAfter(0);
    tapAfter(300);
    tapAfter(901);
    // The gap of 901 ms is over the limit, so this tap counts as the first of a new row.
    EXPECT_EQ(egg().taps(), 1);
    EXPECT_EQ(egg().overlay(), nullptr);
    tapAfter(800);
    EXPECT_EQ(egg().taps(), 2);
    tapAfter(800);
    // The limit applies to each gap, not to the whole row: 800 + 800 is well over 900 and still
    // counts. The third tap sets the count back to 0.
    EXPECT_EQ(egg().taps(), 0);
    ASSERT_TRUE(cardOpens());
    // A fourth tap starts a new count.
    tapAfter(100);
    EXPECT_EQ(egg().taps(), 1);
}

TEST_F(BufferingEgg, TheFirstRevealStoresTheDiscoveryOnlyAfterClosing) {
    for (int i = 0; i < 3; ++i)
        tapAfter(800);
    ASSERT_TRUE(cardOpens());
    BufferingOverlayState *card = egg().overlay();
    EXPECT_FALSE(card->again());
    EXPECT_EQ(card->kicker(), QStringLiteral("Please stand by"));
    EXPECT_TRUE(card->stuckLine().isEmpty());
    EXPECT_EQ(card->title(), QStringLiteral("Eternal Buffering"));
    // While the card is open the key is absent, not merely false.
    EXPECT_FALSE(prefs.getBool(BufferingEasterEgg::kDiscoveredKey).has_value());
    closeCard();

    for (int i = 0; i < 3; ++i)
        tapAfter(100);
    ASSERT_TRUE(cardOpens());
    // The second card knows of the first discovery and changes its texts.
    EXPECT_TRUE(egg().overlay()->again());
    EXPECT_EQ(egg().overlay()->kicker(), QStringLiteral("Again? Bold."));
    EXPECT_EQ(egg().overlay()->stuckLine(), QStringLiteral("Still stuck. We respect the bit."));
    closeCard();
}

TEST_F(BufferingEgg, TheProgressHoversUnder99AndStandsStillWithoutAnimations) {
    nextRandom = 0.0; // first line 0, then the lowest steps
    BufferingOverlayState card(false, clock, [this] { return nextRandom; });
    EXPECT_EQ(card.line(), QStringLiteral("Calibrating vibes\u2026"));
    EXPECT_EQ(card.percentText(), QStringLiteral("99.0%"));
    EXPECT_EQ(card.etaLine(), QStringLiteral("ETA soon\u2122  \u00b7  12 kb/s (optimistic)"));

    // The first step goes down and is still soon.
    nextRandom = 0.5;
    clock.advanceMs(BufferingOverlayState::kProgressMs);
    // One step at 0.5 takes 0.002 off: 0.990 - 0.002 = 0.988. The comparison is near, not exact,
    // because of rounding.
    EXPECT_NEAR(card.progress(), 0.988, 1e-9);
    EXPECT_EQ(card.percentText(), QStringLiteral("98.8%"));
    EXPECT_EQ(card.etaLine(), QStringLiteral("ETA still soon\u2122  \u00b7  11 kb/s (courageous)"));
    // Then it climbs back, never past 99.0 %.
    nextRandom = 0.99;
    clock.advanceMs(BufferingOverlayState::kProgressMs);
    // Both bounds are needed: the upper one is the ceiling, the lower one shows that the step went
    // up.
    EXPECT_LE(card.progress(), 0.99);
    EXPECT_GT(card.progress(), 0.988);
    EXPECT_TRUE(card.etaLine().startsWith(QStringLiteral("ETA any second now")));
    // The joke line moved on at 2.2 s.
    EXPECT_EQ(card.lineIndex(), 1);

    // Without animations: 99.0 % and nothing moves.
    card.setReducedMotion(true);
    EXPECT_FALSE(card.animated());
    EXPECT_EQ(card.percentText(), QStringLiteral("99.0%"));
    const int line = card.lineIndex();
    // Long enough for many progress steps and line changes, so a timer left running would show.
    clock.advanceMs(20'000);
    EXPECT_EQ(card.percentText(), QStringLiteral("99.0%"));
    EXPECT_EQ(card.lineIndex(), line);
}

} // namespace
