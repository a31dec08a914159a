#pragma once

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

// The layout of this run: KIVO_UI (lower-cased, not trimmed) "tv" or
// "desktop" forces it, "auto" sets the saved choice aside; otherwise the
// saved choice; "auto" or none gives TV when SteamDeck is exactly "1".
bool resolveTvLayout(std::optional<LayoutModePreference> saved, const std::optional<QString> &kivoUi,
                     const std::optional<QString> &steamDeck);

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
    QString text;         // "frame <total>ms build=<b> raster=<r>[ route=<path>][ stall=<phase>]"
};

// Decides the jank lines of frame batches: the longest frame of a batch
// above 40 ms (16 ms with verbose hitch) is noted, and journalled at most
// once per 1000 ms (400 ms with verbose hitch).
class JankTracker {
public:
    struct Result {
        std::optional<std::int64_t> notedMs; // to count for the hitch summary
        std::optional<JankLine> line;
    };
    Result onFrames(const std::vector<FrameTiming> &batch, bool verboseHitch, std::int64_t nowMs,
                    const std::optional<QString> &route, const QString &stallPhase);

private:
    std::int64_t m_lastLineMs = 0;
};

} // namespace kivo
