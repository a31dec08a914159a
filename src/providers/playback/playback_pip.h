#pragma once

#include "providers/playback/playback_part.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <utility>

namespace kivo {

class PipService;

// Picture-in-picture of the session: entering it from the player's
// controls, leaving the desktop mini window on stop and expand, keeping the
// native side told about the aspect, the playing state and auto-enter, and
// the native window's play and pause buttons.
class PlaybackPip : public PlaybackPart {
public:
    explicit PlaybackPip(PlaybackProvider &session);
    ~PlaybackPip() override;

    PipService &service() const { return *m_service; }
    // The service reports picture-in-picture on.
    bool isInPip() const;
    // The desktop mini window shows.
    bool inDesktopMini() const;
    // Host plays through libmpv, picture-in-picture is supported, an item
    // is loaded and picture-in-picture is not on yet.
    bool canEnterPip() const;
    // The player's controls ask for picture-in-picture; true when it is on.
    QCoro::Task<bool> enterPip();
    // Leaves the desktop mini window when it shows.
    QCoro::Task<> exitDesktopMini();
    // (aspectX, aspectY): 1:1 for sound only, else the picture's size, else 16:9.
    std::pair<int, int> pipAspect() const;
    void onPipAction(const QString &action);
    // Switches auto-enter off and lets the service go.
    void dispose();

private:
    void onSessionChanged();
    void onServiceChanged();
    void syncPipAutoEnter();

    std::unique_ptr<PipService> m_service;
    // What the native side was last told.
    struct Sent {
        bool autoEnter = false;
        std::pair<int, int> aspect{16, 9};
        bool playing = false;
        bool operator==(const Sent &) const = default;
    };
    std::optional<Sent> m_sent;
};

} // namespace kivo
