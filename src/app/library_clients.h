#pragma once

#include "providers/library_provider.h"

namespace kivo {

class Clock;
class KivoImageCache;

// The library's client builders of the program: one for every client it has.
// Builders already set in `given` (tests, other roots) are kept. Media-server
// clients hand their artwork headers to `images` (the process-wide cache when null).
LibraryClientBuilders appLibraryClients(LibraryClientBuilders given, Clock *clock = nullptr,
                                        KivoImageCache *images = nullptr);

} // namespace kivo
