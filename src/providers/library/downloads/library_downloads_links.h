// The links of a library's downloads part to its other parts.
#pragma once

#include "providers/library/downloads/library_downloads.h"

namespace kivo {

class LibraryProvider;

// Every entry reaches the library's part that answers it.
LibraryDownloadsLinks downloadsLinksOf(LibraryProvider &library);

} // namespace kivo
