#pragma once

#include "core/clock.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

// Runs `action` once, after the next frame or after 64 ms, whichever comes
// first; completes when it has run, with its failure if it failed.
QCoro::Task<> persistAfterFrame(std::function<QCoro::Task<>()> action, Clock *clock = nullptr);

} // namespace kivo
