/*
 * Lets a test work a game controller without hardware by attaching a virtual device to SDL. The
 * constructor starts the subsystem, attaches the pad and opens it, keeping SDL's message if a step
 * fails, so a test checks ok() before it calls button() or axis().
 */
#pragma once

#include <SDL2/SDL.h>
#include <string>

namespace kivo::test {

// A game controller of SDL's virtual joystick driver, attached while it
// lives: buttons and axes are set by hand and read back through SDL's game
// controller API. Holds its own share of SDL's game controller subsystem.
class VirtualGamepad {
public:
    VirtualGamepad() {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            m_error = SDL_GetError();
            return;
        }
        m_sdlUp = true;
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Kivo test pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) {
            m_error = SDL_GetError();
            return;
        }
        // Device indexes shift as devices come and go, while the instance id stays, so unplug()
        // finds the pad again by this id.
        m_id = SDL_JoystickGetDeviceInstanceID(index);
        m_joystick = SDL_JoystickOpen(index);
        if (!m_joystick)
            m_error = SDL_GetError();
    }
    ~VirtualGamepad() {
        // Closing and detaching need the subsystem, so they come before it is released.
        unplug();
        if (m_sdlUp)
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    VirtualGamepad(const VirtualGamepad &) = delete;
    VirtualGamepad &operator=(const VirtualGamepad &) = delete;

    bool ok() const { return m_joystick != nullptr; }
    const std::string &error() const { return m_error; }

    // The controller enum value serves directly as the raw index; the pad was given
    // SDL_CONTROLLER_BUTTON_MAX buttons, so each value from 0 to MAX - 1 has a slot.
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(m_joystick, b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(m_joystick, a, v); }

    // A second call returns at once because the handle is null by then, so a test may unplug the
    // pad itself before the destructor runs.
    void unplug() {
        if (!m_joystick)
            return;
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == m_id && SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
    }

private:
    bool m_sdlUp = false;
    SDL_Joystick *m_joystick = nullptr;
    SDL_JoystickID m_id = -1;
    std::string m_error;
};

} // namespace kivo::test
