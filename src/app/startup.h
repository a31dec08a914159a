#pragma once

#include "core/clock.h"
#include "platform/layout_mode_preference.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class PreferenceStore;

// The saved layout choice in a display-settings text: the first
// "layoutMode": "<word>" member ("auto", "desktop" or "tv", exact); nothing
// for a missing text, no member or any other word.
std::optional<LayoutModePreference> layoutPreferenceFromText(const std::optional<QString> &text);

// The saved layout choice, read before any profile is loaded: the active
// profile's display settings (where the settings screen saves it), else the
// process-wide "kivo_display_settings". Never fails.
QCoro::Task<std::optional<LayoutModePreference>> loadLayoutModePreference(PreferenceStore *prefs);

// One rasterised frame's timings, in microseconds.
struct FrameTiming {
    std::int64_t vsyncStartUs = 0;
    std::int64_t buildUs = 0;  // build (animate, sync) duration
    std::int64_t rasterUs = 0; // render duration
    std::int64_t rasterFinishUs = 0;
    std::int64_t totalUs() const { return rasterFinishUs - vsyncStartUs; }
};

// A jank line to journal.
struct JankLine {
    bool warning = false; // 100 ms and more
    // "frame <total>ms build=<b> raster=<r>[ slow=<n>][ route=<path>][ stall=<phase>]": the worst
    // frame since the last line, and how many slow frames it stands for when more than one.
    QString text;
};

// Decides the jank lines of frame batches: the longest frame of a batch
// above 40 ms (16 ms with verbose hitch) is noted. The first slow frame
// after a quiet spell is journalled at once; the slow frames that follow
// are folded into one summary line at most every 5 s (400 ms with verbose
// hitch), so that a screen that is always slow (a software renderer) writes
// a line every few seconds, not one per frame.
class JankTracker {
public:
    static constexpr std::int64_t kSummaryMs = 5000;
    static constexpr std::int64_t kVerboseSummaryMs = 400;

    explicit JankTracker(Clock &clock = Clock::system()) : m_clock(&clock) {}

    struct Result {
        std::optional<std::int64_t> notedMs; // to count for the hitch summary
        std::optional<JankLine> line;
    };
    Result onFrames(const std::vector<FrameTiming> &batch, bool verboseHitch,
                    const std::optional<QString> &route, const QString &stallPhase);

private:
    struct Worst {
        std::int64_t totalMs = 0;
        std::int64_t buildMs = 0;
        std::int64_t rasterMs = 0;
        std::optional<QString> route;
        QString stallPhase;
    };

    Clock *m_clock;
    std::optional<std::int64_t> m_lastLineMs;
    int m_pending = 0;
    Worst m_worst;
};

} // namespace kivo
