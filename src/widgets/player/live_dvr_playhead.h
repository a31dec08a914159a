#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace kivo {

// Texts and bar positions of the live DVR, programme and on-demand playheads.
// Durations count in whole seconds; the rest of a second is dropped.
using PlayheadUs = std::chrono::microseconds;

// "m:ss" under one hour, "h:mm:ss" from one hour on.
QString formatPlayheadDuration(PlayheadUs duration);
// The position, or "-" and the time left (never below zero).
QString formatVodLeftClock(PlayheadUs duration, PlayheadUs position, bool showRemaining);
// "-" and the delay from one second behind live on, else the fallback.
QString formatPlayheadDelay(PlayheadUs delay, const QString &fallback);
QString formatLiveDvrScrubLabel(const QString &clock, PlayheadUs delay, const QString &idleHint,
                                const QString &liveLabel, const std::optional<QString> &programmeTitle);
QString formatLiveProgramScrubLabel(bool atLiveEdge, const QString &clock, const QString &liveLabel,
                                    PlayheadUs delay, const QString &programmeTitle);

struct LivePlayheadInput {
    bool atLiveEdge = false;
    bool dvrAvailable = false;
    std::optional<double> programmeFraction;
    std::optional<double> liveProgrammeProgress;
    // The bar shows another channel than the playing one.
    bool preview = false;
    bool programmeScrubberInUse = false;
    double dvrProgress = 0;
};

// Where the live bar's playhead sits, 0..1.
double livePlayheadProgress(const LivePlayheadInput &in);

} // namespace kivo
