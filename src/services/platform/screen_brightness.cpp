/*
 * Both coroutines finish without waiting: reading yields no value, writing drops its argument.
 */
#include "services/platform/screen_brightness.h"

namespace kivo {

QCoro::Task<std::optional<double>> ScreenBrightness::get() {
    co_return std::nullopt;
}

QCoro::Task<> ScreenBrightness::set(std::optional<double> brightness) {
    Q_UNUSED(brightness);
    co_return;
}

} // namespace kivo
