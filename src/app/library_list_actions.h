#pragma once

namespace kivo {

class LibraryProvider;
struct MediaActionServices;

// The item actions' watchlist and playlist entries, on the library's own
// lists; they do nothing once the library is gone.
void setLibraryListActions(MediaActionServices &services, LibraryProvider &library);

} // namespace kivo
