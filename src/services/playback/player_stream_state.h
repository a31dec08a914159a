#pragma once

#include "models/player_stream_state.h"

#include <QVariant>
#include <optional>

struct mpv_handle;
struct mpv_node;

namespace kivo {

// A libmpv node as Qt values: maps, lists, texts, numbers and flags.
QVariant mpvNodeValue(const mpv_node &node);

// The player values the stream state is made of, as last read or observed.
struct MpvStreamSample {
    QVariant videoParams;
    QVariant trackList;
    QVariant audioParams;
    std::optional<double> audioBitrate;
    std::optional<double> cacheTime;
    std::optional<double> timePos;
};

// The state from the values; never fails (missing properties stay absent).
PlayerStreamState playerStreamStateOf(const MpvStreamSample &sample);

// Reads the state from a live handle; never fails (missing properties stay absent).
PlayerStreamState readPlayerStreamState(mpv_handle *handle);

} // namespace kivo
