/*
 * Checks two parts of start-up: the choice between the TV and desktop layouts, and the journal
 * lines written for slow frames. The layout choice is tested in its three steps: finding a value
 * in saved text, picking which stored text counts, and weighing the result against two environment
 * variables. The jank tracker keeps state between calls, so its test is one long sequence on a
 * manual clock in which each expectation depends on the frames and pauses before it.
 */
#include "app/startup.h"
#include "platform/layout_mode.h"

#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

namespace {

// A null pointer stands for no stored text at all, as distinct from an empty one; the table below
// has a row for each.
std::optional<QString> opt(const char *text) {
    return text ? std::optional(QString::fromUtf8(text)) : std::nullopt;
}

} // namespace

// The value must be quoted and in lower case, so "TV" and a bare 2 give nothing, while spaces,
// tabs and line breaks around the colon do no harm.
TEST(Startup, LayoutPreferenceFromText) {
    const struct {
        const char *text;
        std::optional<LayoutModePreference> expected;
    } cases[] = {
        {R"({"layoutMode":"tv"})", LayoutModePreference::tv},
        {R"({"a":1, "layoutMode"  :   "desktop", "b":2})", LayoutModePreference::desktop},
        {"{\"layoutMode\"\n:\t\"auto\"}", LayoutModePreference::automatic},
        {R"({"layoutMode":"TV"})", std::nullopt},
        {R"({"layoutMode":2})", std::nullopt},
        {R"({"showMusicTab":true})", std::nullopt},
        {R"(not json "layoutMode":"tv" at all)", LayoutModePreference::tv}, // a search, not a parse
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(layoutPreferenceFromText(opt(c.text)), c.expected) << (c.text ? c.text : "(none)");
}

TEST(Startup, SavedLayoutComesFromTheActiveProfile) {
    test::TempDir dir;
    PreferenceStore prefs(dir.filePath(QStringLiteral("p.json")));
    runTask(prefs.load());
    EXPECT_EQ(runTask(loadLayoutModePreference(&prefs)), std::nullopt);
    EXPECT_EQ(runTask(loadLayoutModePreference(nullptr)), std::nullopt);

    // The process-wide mirror counts when the profile has no settings.
    runTask(prefs.setString(QStringLiteral("kivo_display_settings"),
                            QStringLiteral(R"({"layoutMode":"desktop"})")));
    EXPECT_EQ(runTask(loadLayoutModePreference(&prefs)), LayoutModePreference::desktop);
    runTask(prefs.setString(LibraryStore::kDisplaySettingsKey, QStringLiteral(R"({"layoutMode":"tv"})")));
    // The mirror still says desktop here, so getting tv shows that the profile's own key wins when
    // both are present.
    EXPECT_EQ(runTask(loadLayoutModePreference(&prefs)), LayoutModePreference::tv);
}

// The rows pin an order of precedence: a recognised UI variable beats the saved choice, a saved tv
// or desktop beats the Steam Deck variable, and that variable decides when nothing is saved or the
// saved choice is automatic. With nothing set at all the result is not TV.
TEST(Startup, LayoutResolution) {
    using P = LayoutModePreference;
    const struct {
        std::optional<P> saved;
        const char *kivoUi;
        const char *steamDeck;
        bool tv;
    } cases[] = {
        {std::nullopt, nullptr, nullptr, false}, {std::nullopt, nullptr, "1", true},
        {std::nullopt, nullptr, "true", false}, // exactly "1"
        {P::tv, nullptr, nullptr, true},         {P::desktop, nullptr, "1", false},
        {P::automatic, nullptr, "1", true},      {P::tv, "desktop", nullptr, false},
        {P::desktop, "TV", nullptr, true}, // lower-cased
        {P::tv, "auto", nullptr, false},   // the saved choice set aside
        {P::tv, " tv", nullptr, true},     // not trimmed: ignored, the saved choice decides
        {std::nullopt, " tv", nullptr, false},
    };
    for (const auto &c : cases) {
        EnvironmentMap environment;
        // A null entry leaves the variable out of the map altogether, which is not the same as
        // setting it to an empty string.
        if (c.kivoUi)
            environment.insert(LayoutModeResolver::kUiVariable, QString::fromUtf8(c.kivoUi));
        if (c.steamDeck)
            environment.insert(LayoutModeResolver::kSteamDeckVariable,
                               QString::fromUtf8(c.steamDeck));
        EXPECT_EQ(LayoutModeResolver::resolve(c.saved, environment) == LayoutMode::tv, c.tv)
            << (c.kivoUi ? c.kivoUi : "-") << " " << (c.steamDeck ? c.steamDeck : "-");
    }
    LayoutModeResolver::resetForTesting();
}

TEST(Startup, JankLines) {
    auto frame = [](std::int64_t totalMs, std::int64_t buildMs = 3, std::int64_t rasterMs = 5) {
        FrameTiming f;
        f.vsyncStartUs = 1'000'000;
        f.rasterFinishUs = f.vsyncStartUs + totalMs * 1000 + 999; // truncated to whole ms
        // The extra 500 us check truncation here as well: 3 ms becomes 3,500 us and must still
        // print as build=3.
        f.buildUs = buildMs * 1000 + 500;
        f.rasterUs = rasterMs * 1000;
        return f;
    };
    const QString quiet = QStringLiteral("-");
    ManualClock clock;
    JankTracker jank(clock);
    EXPECT_FALSE(jank.onFrames({}, false, std::nullopt, quiet).notedMs);
    // The ordinary threshold is exclusive: 40 ms is not noted, while 41 ms in the next batch is.
    EXPECT_FALSE(jank.onFrames({frame(40)}, false, std::nullopt, quiet).notedMs);

    // The first slow frame is journalled at once.
    auto r = jank.onFrames({frame(10), frame(41, 7, 30), frame(41)}, false, QStringLiteral("/tv"), quiet);
    EXPECT_EQ(r.notedMs, 41);
    ASSERT_TRUE(r.line);
    EXPECT_EQ(r.line->text, u"frame 41ms build=7 raster=30 route=/tv"); // the first of equal frames
    // A lone 41 ms frame is journalled without a warning, unlike the summary below whose worst
    // frame took 150 ms.
    EXPECT_FALSE(r.line->warning);

    // A slow frame every 40 ms for 5 s: noted each time, journalled once, as
    // a summary of the worst of them.
    int lines = 0;
    std::optional<JankLine> summary;
    // 125 steps of 40 ms make 5,000 ms. The summary reports slow=125, so it comes on the last step
    // and leaves out the frame journalled before the loop. Step 60 is the worst, and the summary
    // takes both its 150 ms and its stall text from that step.
    for (int i = 1; i <= 125; ++i) {
        clock.advanceMs(40);
        const std::int64_t ms = i == 60 ? 150 : 60;
        r = jank.onFrames({frame(ms)}, false, std::nullopt, i == 60 ? QStringLiteral("sync>ingest") : quiet);
        EXPECT_EQ(r.notedMs, ms);
        if (r.line) {
            ++lines;
            summary = r.line;
        }
    }
    EXPECT_EQ(lines, 1);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->warning);
    EXPECT_EQ(summary->text, u"frame 150ms build=3 raster=5 slow=125 stall=sync>ingest");

    // Nothing slow for a while: the next slow frame is journalled at once.
    clock.advanceMs(JankTracker::kSummaryMs);
    r = jank.onFrames({frame(45)}, false, std::nullopt, quiet);
    ASSERT_TRUE(r.line);
    // The slow= part is missing because this line stands for a single frame.
    EXPECT_EQ(r.line->text, u"frame 45ms build=3 raster=5");

    // Verbose hitch: 16 ms threshold, 400 ms spacing.
    clock.advanceMs(JankTracker::kSummaryMs);
    EXPECT_FALSE(jank.onFrames({frame(16)}, true, std::nullopt, quiet).notedMs);
    EXPECT_TRUE(jank.onFrames({frame(17)}, true, std::nullopt, quiet).line);
    clock.advanceMs(399);
    EXPECT_FALSE(jank.onFrames({frame(17)}, true, std::nullopt, quiet).line);
    clock.advanceMs(1);
    r = jank.onFrames({frame(17)}, true, std::nullopt, quiet);
    ASSERT_TRUE(r.line);
    // The frame held back at 399 ms was not lost: it is counted together with this one, which
    // gives slow=2.
    EXPECT_EQ(r.line->text, u"frame 17ms build=3 raster=5 slow=2");
}
