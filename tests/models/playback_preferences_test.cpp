/*
 * Checks the playback speed helpers, the rectangle a picture is drawn in, and the stored names and
 * labels of the playback enums. Most speed cases share one list of standard rates, used both as
 * input and as the expected fallback. Larger sets of inputs sit in local case tables that one loop
 * runs through, with part of the input added to the message so that a failing row can be found.
 * The tests change no shared state, so they can run in any order.
 */
#include "models/playback_preferences.h"
#include "models/record_labels.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace kivo;

namespace {
// Both the order and the positions matter: 1.25 must stay at index 3 for the lookup test, and the
// stepping test wraps between the first and last entries.
const QList<double> kAll{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 3.0};
}

TEST(PlaybackSpeeds, RatesCompareWithinAThousandth) {
    // 0.0009 lies just inside the tolerance and 0.002 outside it. The exact boundary is not
    // tested, since binary rounding could tip it either way.
    EXPECT_TRUE(playbackRatesEqual(1.0, 1.0009));
    EXPECT_FALSE(playbackRatesEqual(1.0, 1.002));
    // NaN must not match a rate. Any ordered comparison with NaN is false, so a check written as
    // "not further apart than" would wrongly accept it.
    EXPECT_FALSE(playbackRatesEqual(std::nan(""), 1.0));
    EXPECT_EQ(playbackRateIndex(kAll, 1.2501), 3);
    EXPECT_EQ(playbackRateIndex(kAll, 1.1), -1);
}

TEST(PlaybackSpeeds, StorageReadsAndWritesNormalisedCycles) {
    struct Case {
        std::optional<QStringList> stored;
        QList<double> cycle;
    };
    // A missing list and an empty one both give the full cycle. Unreadable entries are dropped,
    // and if no standard rate is left, as with "1.1", the full cycle comes back. In the last row
    // spaces are trimmed, "2" and "2.0" become one entry and the result is sorted.
    const Case cases[] = {
        {std::nullopt, kAll},
        {QStringList{}, kAll},
        {QStringList{"1.0", "fast"}, {1.0}},
        {QStringList{"1.1"}, kAll},
        {QStringList{"2", " 0.5 ", "2.0", "0.75"}, {0.5, 0.75, 2.0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cyclePlaybackSpeedsFromStorage(c.stored), c.cycle)
            << (c.stored ? c.stored->join(',').toStdString() : "none");

    // Whole rates are stored with one decimal, as "1.0", while the label for the same rate is
    // "1x".
    EXPECT_EQ(cyclePlaybackSpeedsToStorage(kAll),
              (QStringList{"0.5", "0.75", "1.0", "1.25", "1.5", "1.75", "2.0", "3.0"}));
    // Writing normalises as well: the list is sorted and the repeated 1.0 is written once.
    EXPECT_EQ(cyclePlaybackSpeedsToStorage({3.0, 1.0, 1.0}), (QStringList{"1.0", "3.0"}));
}

TEST(PlaybackSpeeds, ToggleKeepsStandardOrderAndNeverEmpties) {
    EXPECT_EQ(toggleCyclePlaybackSpeed({1.0, 2.0}, 1.5), (QList<double>{1.0, 1.5, 2.0}));
    // 1.1 is not a standard rate, so nothing is added, but the result is still put in standard
    // order.
    EXPECT_EQ(toggleCyclePlaybackSpeed({2.0, 1.0}, 1.1), (QList<double>{1.0, 2.0}));
    // Removing the last remaining speed is refused, because an empty cycle would leave nothing to
    // step through.
    EXPECT_EQ(toggleCyclePlaybackSpeed({1.0}, 1.0), (QList<double>{1.0}));
    // 2.0005 is within a thousandth of 2.0, so the toggle removes 2.0 instead of adding a second
    // entry.
    EXPECT_EQ(toggleCyclePlaybackSpeed({1.0, 2.0}, 2.0005), (QList<double>{1.0}));
    EXPECT_TRUE(cycleContainsPlaybackSpeed({1.0, 2.0}, 2.0));
    EXPECT_FALSE(cycleContainsPlaybackSpeed({1.0, 2.0}, 1.5));
}

TEST(PlaybackSpeeds, StepWrapsAndSnapsFromOffCycleRates) {
    struct Case {
        QList<double> cycle;
        int delta;
        double current;
        double expected;
    };
    // From a rate in the cycle the index moves by delta and wraps: -3 from 0.75 goes from index 1
    // to -2, which is index 6 of 8, or 2.0. From a rate outside it, the step goes to the nearest
    // entry in that direction, so 1.1 gives 1.25 or 1.0, and 5.0 wraps forward to 0.5. A delta of
    // 0 from such a rate acts like a forward step, taking 1.5 to 2.0.
    const Case cases[] = {
        {kAll, 1, 3.0, 0.5},       {kAll, -1, 0.5, 3.0},      {kAll, 1, 1.1, 1.25}, {kAll, -1, 1.1, 1.0},
        {kAll, 1, 5.0, 0.5},       {kAll, -1, 0.2, 3.0},      {kAll, 2, 2.0, 0.5},  {kAll, -3, 0.75, 2.0},
        {{1.0, 2.0}, 1, 1.0, 2.0}, {{1.0, 2.0}, 0, 1.5, 2.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(stepPlaybackSpeed(c.cycle, c.delta, c.current), c.expected)
            << "delta " << c.delta << " from " << c.current;
}

TEST(PlaybackSpeeds, CastSpeedsAndLabels) {
    // 3.0 is missing from the cast speeds in both cases. When it is the only rate given, a list of
    // five rates is expected in its place.
    EXPECT_EQ(castPlaybackSpeeds({3.0}), (QList<double>{0.75, 1.0, 1.25, 1.5, 2.0}));
    EXPECT_EQ(castPlaybackSpeeds(kAll), (QList<double>{0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0}));
    EXPECT_EQ(formatPlaybackRateLabel(1.0), "1x");
    EXPECT_EQ(formatPlaybackRateLabel(2.0), "2x");
    EXPECT_EQ(formatPlaybackRateLabel(1.25), "1.25x");
    EXPECT_EQ(formatPlaybackRateLabel(0.75), "0.75x");
}

TEST(PicturePlacement, RectanglesFollowTheMode) {
    struct Case {
        VideoAspectMode mode;
        QSizeF area;
        double aspect;
        QRectF expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In the first row the height of 1080 sets a width of 1440, and half of the 480 left over
    // gives x = 240. Zoom fills the width instead, so the height is 1440 and y is (1080 - 1440) /
    // 2 = -180. The fixed ratio modes ignore the aspect of the video: 16:9 in a square of 1000
    // gives a height of 562.5 whatever is passed.
    const Case cases[] = {
        {VideoAspectMode::fit, {1920, 1080}, 4.0 / 3.0, {240, 0, 1440, 1080}},
        {VideoAspectMode::zoom, {1920, 1080}, 4.0 / 3.0, {0, -180, 1920, 1440}},
        {VideoAspectMode::fill, {1920, 1080}, 4.0 / 3.0, {0, 0, 1920, 1080}},
        {VideoAspectMode::ratio16x9, {1000, 1000}, 0.5, {0, 218.75, 1000, 562.5}},
        {VideoAspectMode::ratio4x3, {1920, 1080}, 21.0 / 9.0, {240, 0, 1440, 1080}},
        // A wide video zoomed into a square area overflows left and right.
        {VideoAspectMode::zoom, {1000, 1000}, 2.0, {-500, 0, 2000, 1000}},
        {VideoAspectMode::fit, {1000, 1000}, 2.0, {0, 250, 1000, 500}},
        // Unusable ratios fall back to 16:9.
        {VideoAspectMode::fit, {1000, 1000}, 0.0, {0, 218.75, 1000, 562.5}},
        {VideoAspectMode::fit, {1000, 1000}, nan, {0, 218.75, 1000, 562.5}},
        // Unusable areas give the area itself.
        {VideoAspectMode::fit, {0, 0}, 1.5, {0, 0, 0, 0}},
        {VideoAspectMode::zoom, {-10, 100}, 1.5, {0, 0, -10, 100}},
    };
    for (const auto &c : cases) {
        const QRectF r = VideoAspectModeX::destinationRect(c.mode, c.area, c.aspect);
        EXPECT_DOUBLE_EQ(r.x(), c.expected.x()) << VideoAspectModeX::name(c.mode).toStdString();
        EXPECT_DOUBLE_EQ(r.y(), c.expected.y()) << VideoAspectModeX::name(c.mode).toStdString();
        EXPECT_DOUBLE_EQ(r.width(), c.expected.width()) << VideoAspectModeX::name(c.mode).toStdString();
        EXPECT_DOUBLE_EQ(r.height(), c.expected.height()) << VideoAspectModeX::name(c.mode).toStdString();
    }
    // Only the height is checked for an infinite width, and it must stay at the 100 of the area.
    const QRectF infinite = VideoAspectModeX::destinationRect(VideoAspectMode::fit, {inf, 100}, 1.5);
    EXPECT_EQ(infinite.height(), 100);
}

TEST(PlaybackEnums, StoredNamesMatchExactlyAndFallBack) {
    EXPECT_EQ(VideoAspectModeX::fromStorage(std::nullopt), VideoAspectMode::fit);
    EXPECT_EQ(VideoAspectModeX::fromStorage(QString()), VideoAspectMode::fit);
    EXPECT_EQ(VideoAspectModeX::fromStorage(QStringLiteral("ratio4x3")), VideoAspectMode::ratio4x3);
    EXPECT_EQ(VideoAspectModeX::fromStorage(QStringLiteral("Zoom")), VideoAspectMode::fit);
    EXPECT_EQ(VideoDeinterlaceModeX::fromStorage(QStringLiteral("always")), VideoDeinterlaceMode::always);
    // "never" is not a stored name of this enum, so it falls back to automatic.
    EXPECT_EQ(VideoDeinterlaceModeX::fromStorage(QStringLiteral("never")), VideoDeinterlaceMode::automatic);
    // The stored name differs from the enumerator, as auto is a C++ keyword and cannot be used
    // there.
    EXPECT_EQ(VideoDeinterlaceModeX::name(VideoDeinterlaceMode::automatic), "auto");
    EXPECT_EQ(LiveQualityModeX::fromStorage(QStringLiteral("ask")), LiveQualityMode::ask);
    EXPECT_EQ(LiveQualityModeX::fromStorage(std::nullopt), LiveQualityMode::automatic);
    EXPECT_EQ(LiveScrubModeX::fromStorage(QStringLiteral("program")), LiveScrubMode::program);
    EXPECT_EQ(LiveScrubModeX::fromStorage(QStringLiteral("Program")), LiveScrubMode::timeline);
    // The second argument replaces the usual fallback, which is timeline in the line before.
    EXPECT_EQ(LiveScrubModeX::fromStorage(QString(), LiveScrubMode::program), LiveScrubMode::program);
    // The capital letter stops "High" from matching "high", so the result is the fallback,
    // original, and not the high quality.
    EXPECT_EQ(MediaServerStreamQualityX::fromName(QStringLiteral("High")),
              MediaServerStreamQuality::original);
    EXPECT_EQ(MediaServerStreamQualityX::fromName(QStringLiteral("dataSaver")),
              MediaServerStreamQuality::dataSaver);
    EXPECT_EQ(MediaServerStreamQualityX::toString(MediaServerStreamQuality::low),
              "MediaServerStreamQuality.low");

    std::optional<MediaServerStreamQuality> q = MediaServerStreamQuality::original;
    QStringList chain;
    // The loop ends only when lowerQuality returns no value, so the lowest quality must have no
    // successor.
    while (q) {
        chain << MediaServerStreamQualityX::name(*q);
        q = MediaServerStreamQualityX::lowerQuality(*q);
    }
    EXPECT_EQ(chain, (QStringList{"original", "high", "medium", "low", "dataSaver"}));
}

TEST(PlaybackEnums, EnglishLabels) {
    const RecordLabels &en = RecordLabels::english();
    EXPECT_EQ(VideoAspectModeX::localizedLabel(VideoAspectMode::ratio16x9, en), "16:9");
    EXPECT_EQ(VideoDeinterlaceModeX::localizedLabel(VideoDeinterlaceMode::automatic, en), "Auto");
    EXPECT_EQ(VideoDeinterlaceModeX::localizedSubtitle(VideoDeinterlaceMode::always, en),
              QString::fromUtf8("Every video \u2014 use if Auto still shows combing"));
    EXPECT_EQ(LiveQualityModeX::localizedLabel(LiveQualityMode::automatic, en), "Auto (best available)");
    EXPECT_EQ(LiveScrubModeX::localizedSubtitle(LiveScrubMode::program, en), "Current EPG programme length");
    EXPECT_EQ(MediaServerStreamQualityX::localizedLabel(MediaServerStreamQuality::dataSaver, en),
              "Data saver (360p)");
}
