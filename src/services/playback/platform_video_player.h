#pragma once

#include "services/playback/playback_engine.h"

#include <QUrl>

namespace kivo {

// What the TV host's video player reports as its current value.
struct PlatformVideoValue {
    bool playing = false;
    bool buffering = false;
    std::chrono::milliseconds position{0};
    // None while there is no error.
    std::optional<QString> errorDescription;
};

// The video player of the Tizen and webOS hosts, which the program only calls.
// It emits valueChanged whenever its value changes.
class PlatformVideoPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PlatformVideoPlayer() override = default;

    virtual PlatformVideoValue value() const = 0;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> seekTo(std::chrono::milliseconds position) = 0;
    virtual QCoro::Task<> setPlaybackSpeed(double speed) = 0;
    // 0 to 1.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual QCoro::Task<> dispose() = 0;

signals:
    void valueChanged();
};

// Creates the host's player for a network URL with its HTTP headers.
using PlatformVideoPlayerFactory =
    std::function<std::unique_ptr<PlatformVideoPlayer>(const QUrl &url, const EngineHeaders &headers)>;

} // namespace kivo
