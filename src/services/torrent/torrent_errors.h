#pragma once

#include "core/errors.h"

#include <chrono>

namespace kivo {

// A torrent that is in no state to play or fetch (engine error, vanished,
// no files).
class TorrentStateError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// A wait on the torrent engine that passed its deadline.
class TorrentTimeoutError : public UserFacingError {
public:
    TorrentTimeoutError(const QString &message, std::chrono::milliseconds timeout)
        : UserFacingError(message), m_timeout(timeout) {}
    std::chrono::milliseconds timeout() const noexcept { return m_timeout; }

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace kivo
