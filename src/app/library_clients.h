#pragma once

#include "providers/library_provider.h"

namespace kivo {

class Clock;

// The library's client builders of the program: one for every client it has.
// Builders already set in `given` (tests, other roots) are kept.
LibraryClientBuilders appLibraryClients(LibraryClientBuilders given, Clock *clock = nullptr);

} // namespace kivo
