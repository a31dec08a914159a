#pragma once

#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// The brightness control behind the player's vertical brightness gesture.
// On this platform the screen's brightness is not the program's to change:
// get gives nothing and set does nothing, so the gesture starts from its own
// default.
class ScreenBrightness {
public:
    // 0.0 ... 1.0, or nothing when it cannot be read.
    static QCoro::Task<std::optional<double>> get();
    // 0.0 ... 1.0, or nothing to give control back to the system.
    static QCoro::Task<> set(std::optional<double> brightness);
};

} // namespace kivo
