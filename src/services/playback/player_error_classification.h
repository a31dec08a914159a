#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace kivo {

// Rules for the error messages the libmpv engine reports (all tests on the lower-cased text).

// Seekability complaints that never concern the user.
bool isBenignPlayerMessage(QStringView message);
// A hardware or software codec that did not open.
bool isCodecOpenFailure(QStringView message);
bool isAudioDecodeError(QStringView message);
// The stream itself could not be opened (connection, HTTP status, open failures).
bool isFatalStreamOpenFailure(QStringView message);
// Whether a message becomes the session's error text; the rest is only logged.
bool shouldSurfacePlayerError(QStringView message, bool awaitingInitialPlayback, bool playing);
// The stream is encrypted in a way the engine cannot play (DRM systems, missing keys).
bool isProtectedErrorMessage(QStringView message);

// Counts audio decode errors in 120-second windows, logs at most one line per 5
// seconds and asks for a pause when 12 errors pile up while playing.
class AudioDecodeErrorThrottle {
public:
    struct Outcome {
        // Errors in the current window, this one included.
        int count = 0;
        bool log = false;
        // Pause the engine (the window starts again with a count of zero).
        bool pause = false;
    };

    static constexpr std::int64_t kWindowMs = 120'000;
    static constexpr std::int64_t kLogIntervalMs = 5'000;
    static constexpr int kFloodCount = 12;

    // One error at monotonic time `nowMs`.
    Outcome note(std::int64_t nowMs, bool playing);
    // Playback started: forget the window and the last log time.
    void reset();
    int count() const { return m_count; }

private:
    std::optional<std::int64_t> m_windowStart;
    std::optional<std::int64_t> m_loggedAt;
    int m_count = 0;
};

} // namespace kivo
