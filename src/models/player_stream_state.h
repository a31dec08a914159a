#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace kivo {

// The stream facts the statistics overlay reads, as libmpv reports them.
// Every value is absent when the player does not report it.
struct PlayerStreamState {
    // From "video-params" dw/dh, swapped when the picture is rotated by 90 or 270.
    std::optional<qint64> displayWidth;
    std::optional<qint64> displayHeight;
    // The selected video entry of "track-list".
    std::optional<QString> videoCodec;
    std::optional<qint64> trackWidth;
    std::optional<qint64> trackHeight;
    std::optional<double> trackFps;
    std::optional<qint64> trackBitrate;
    // "audio-params" format and "audio-bitrate".
    std::optional<QString> audioFormat;
    std::optional<double> audioBitrate;
    // "demuxer-cache-time" and "time-pos".
    std::optional<std::chrono::microseconds> cacheEnd;
    std::optional<std::chrono::microseconds> position;
};

} // namespace kivo
