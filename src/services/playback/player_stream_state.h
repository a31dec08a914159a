#pragma once

#include "models/player_stream_state.h"

struct mpv_handle;

namespace kivo {

// Reads the state from a live handle; never fails (missing properties stay absent).
PlayerStreamState readPlayerStreamState(mpv_handle *handle);

} // namespace kivo
