#pragma once

namespace kivo {

// Whether guide downloads and catalogue dumps run in the sync worker process:
// false when KIVO_SYNC_INPROCESS is "1" (read at each call), true otherwise.
bool shouldLoadEpgViaSyncEngine();

} // namespace kivo
