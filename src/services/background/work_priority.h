#pragma once

namespace kivo {

// Whether work is something the user is waiting for. Entry points that start
// user work pass `interactive` down explicitly; everything else is background.
enum class WorkPriority { background, interactive };

} // namespace kivo
