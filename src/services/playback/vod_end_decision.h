#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace kivo {

// What the end-of-play judgement of an on-demand item looks at.
struct VodEndInput {
    std::chrono::microseconds position{0};
    std::chrono::microseconds engineDuration{0};
    // The longest runtime the catalogue or the engine reported; none when unknown.
    std::optional<std::chrono::microseconds> catalogRuntime;
    bool buffering = false;
    // The torrent that plays has not finished downloading (or, without a
    // health reading, a torrent stream is active at all).
    bool torrentIncomplete = false;
    // The torrent still downloads the part that plays.
    bool torrentDownloadingLive = false;
    // Judged at an end-of-file event (else near the end while playing).
    bool eofReached = false;
};

// Whether the item really ended, and why: "buffering", "torrent-buffering",
// "too-early", "short-demuxer", "torrent-incomplete", "progress",
// "remaining", "end" or "eof".
struct VodEndDecision {
    bool finished = false;
    QString reason;
};

VodEndDecision decideVodEnd(const VodEndInput &input);

// The longer of the two when it is at least 1 ms, else zero.
std::chrono::microseconds knownVodRuntime(std::chrono::microseconds engineDuration,
                                          std::optional<std::chrono::microseconds> catalogRuntime);

} // namespace kivo
