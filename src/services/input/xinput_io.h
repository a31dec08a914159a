#pragma once

#include "services/input/gamepad_events.h"

#include <memory>
#include <optional>

namespace kivo {

// Reads the first connected controller. XInput (xinput1_4, xinput1_3,
// xinput9_1_0, in that order) on Windows; SDL2's game controller API,
// mapped to XInput's button mask, trigger and stick ranges, elsewhere.
class XInputReader {
public:
    virtual ~XInputReader() = default;

    // The platform's reader, or none when no controller library can be used.
    static std::unique_ptr<XInputReader> open();

    // The reading of the first connected controller, or none (also once
    // disposed).
    virtual std::optional<GamepadSample> poll() = 0;
    // Once: frees what the reader holds.
    virtual void dispose() = 0;
    virtual bool disposed() const = 0;
};

#ifndef Q_OS_WIN
// SDL2's game controller API: the first attached game controller, reopened
// when it goes.
class SdlGamepadReader final : public XInputReader {
public:
    // None when SDL's game controller subsystem cannot start.
    static std::unique_ptr<SdlGamepadReader> open();
    ~SdlGamepadReader() override;

    std::optional<GamepadSample> poll() override;
    void dispose() override;
    bool disposed() const override { return m_disposed; }

    // Maps SDL's state to XInput's: buttons to the mask, triggers
    // 0 ... 32767 to 0 ... 255, the stick's Y axis turned to positive up.
    static int triggerFromSdl(int axis);
    static int stickYFromSdl(int axis);

private:
    SdlGamepadReader() = default;
    void *m_controller = nullptr; // SDL_GameController
    bool m_disposed = false;
};
#endif

} // namespace kivo
