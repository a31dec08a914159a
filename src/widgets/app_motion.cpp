/*
 * Hands the platform's reduced motion setting to QML, read afresh on each call and with its change
 * signal passed on.
 */
#include "widgets/app_motion.h"

#include "platform/reduced_motion.h"
#include "theme/adaptive_layout.h"

namespace kivo {

AppMotionState::AppMotionState(QObject *parent) : QObject(parent) {
    connect(&ReducedMotion::instance(), &ReducedMotion::changed, this, &AppMotionState::changed);
}

bool AppMotionState::disabled() const {
    return ReducedMotion::instance().reduced();
}

int AppMotionState::of(int durationMs) const {
    LayoutContext context;
    // The context's other fields keep their defaults.
    context.animationsDisabled = disabled();
    return AppMotion::of(context, durationMs);
}

} // namespace kivo
