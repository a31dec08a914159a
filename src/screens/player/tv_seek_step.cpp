/*
 * Names the TV player's Select and Back actions as text and works out how far the next seek press
 * jumps. Nothing is remembered here: the caller keeps the previous step and its time and passes
 * both back in.
 */
#include "screens/player/tv_seek_step.h"

#include <algorithm>

namespace kivo {

QString tvVodSelectActionName(TvVodSelectAction action) {
    switch (action) {
    case TvVodSelectAction::openQuickAccess:
        return QStringLiteral("TvVodSelectAction.openQuickAccess");
    case TvVodSelectAction::deferToActions:
        return QStringLiteral("TvVodSelectAction.deferToActions");
    }
    return {};
}

QString tvVodBackActionName(TvVodBackAction action) {
    switch (action) {
    case TvVodBackAction::closePanel:
        return QStringLiteral("TvVodBackAction.closePanel");
    case TvVodBackAction::dismissUpNext:
        return QStringLiteral("TvVodBackAction.dismissUpNext");
    case TvVodBackAction::hideChrome:
        return QStringLiteral("TvVodBackAction.hideChrome");
    case TvVodBackAction::leavePlayer:
        return QStringLiteral("TvVodBackAction.leavePlayer");
    }
    return {};
}

int nextTvSeekStepSeconds(int previousStep, std::optional<std::int64_t> previousAtMs, std::int64_t nowMs,
                          TvSeekStepOptions options) {
    constexpr int kFirst = 10;
    if (!previousAtMs || nowMs - *previousAtMs >= kTvSeekBurstMs)
        return kFirst;
    const int next = options.doubleEachBurst ? previousStep * 2 : previousStep + kFirst;
    // With the default options a 50 grows to 60 and then stays at 60, while doubling gives 10, 20,
    // 40, 60. The inner max lifts a maxStep below 10 to 10, because std::clamp is undefined when
    // its bounds are reversed.
    return std::clamp(next, kFirst, std::max(kFirst, options.maxStep));
}

} // namespace kivo
