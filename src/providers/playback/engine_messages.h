#pragma once

#include <QString>

namespace kivo {

// How the session reads the engine's error messages (tests on the
// lower-cased text).
struct EngineMessages {
    // Seekability notices.
    static bool isBenign(const QString &message);
    static bool isCodecOpenFailure(const QString &message);
    static bool isAudioDecodeError(const QString &message);
    // The stream could not be opened at all (refused, unreachable, HTTP 4xx/5xx).
    static bool isFatalStreamOpenFailure(const QString &message);
    // Whether the message becomes the session's error text.
    static bool shouldSurface(const QString &message, bool awaitingInitialPlayback, bool playing);
};

} // namespace kivo
