#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kivo {

// What Select does on the TV player controls.
enum class TvVodSelectAction { openQuickAccess, deferToActions };
// What Back does on the TV player controls, in the order they are tried.
enum class TvVodBackAction { closePanel, dismissUpNext, hideChrome, leavePlayer };

// "TvVodSelectAction.openQuickAccess" and so on.
QString tvVodSelectActionName(TvVodSelectAction action);
QString tvVodBackActionName(TvVodBackAction action);

struct TvSeekStepOptions {
    // Each press of a burst doubles the step instead of adding 10 s.
    bool doubleEachBurst = false;
    int maxStep = 60;
};

// Presses less than this apart belong to one burst.
inline constexpr std::int64_t kTvSeekBurstMs = 400;

// The next seek step in whole seconds: 10 for the first press of a burst (no
// previous press, or one 400 ms or more ago), else the previous step grown
// by the options, kept within 10..maxStep.
int nextTvSeekStepSeconds(int previousStep, std::optional<std::int64_t> previousAtMs, std::int64_t nowMs,
                          TvSeekStepOptions options = {});

} // namespace kivo
