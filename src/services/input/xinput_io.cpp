/*
 * One of two readers, chosen at build time, turns the platform's controller state into a
 * GamepadSample in XInput's units, so the decoder's thresholds hold on both. Each poll is a
 * snapshot that depends on no event queue. On Windows a poll takes the lowest connected index,
 * whereas the SDL reader stays with the controller it opened until that one is detached. After
 * dispose both give no reading, and dispose may be called again without effect.
 */
#include "services/input/xinput_io.h"

#include <QtGlobal>
#include <algorithm>

#ifdef Q_OS_WIN
#include <QLibrary>
#include <cstring>
#else
#include <SDL2/SDL.h>
#endif

namespace kivo {

#ifdef Q_OS_WIN

namespace {

// XInputGetState(DWORD userIndex, XINPUT_STATE *state) -> DWORD.
using GetStateFn = unsigned long(__stdcall *)(unsigned long, void *);

class WindowsXInputReader final : public XInputReader {
public:
    static std::unique_ptr<WindowsXInputReader> load() {
        for (const char *name : {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}) {
            auto library = std::make_unique<QLibrary>(QString::fromLatin1(name));
            // A library that does not load or lacks the function just passes the search on to the
            // next name.
            if (!library->load())
                continue;
            auto fn = reinterpret_cast<GetStateFn>(library->resolve("XInputGetState"));
            if (!fn)
                continue;
            // The constructor is private, so std::make_unique cannot be used here.
            auto reader = std::unique_ptr<WindowsXInputReader>(new WindowsXInputReader);
            reader->m_library = std::move(library);
            reader->m_getState = fn;
            return reader;
        }
        qDebug("XInput unavailable — controller input disabled");
        return nullptr;
    }
    ~WindowsXInputReader() override { dispose(); }

    std::optional<GamepadSample> poll() override {
        if (m_disposed)
            return std::nullopt;
        // XInput numbers its users 0 to 3.
        for (unsigned long index = 0; index < 4; ++index) {
            std::memset(m_state, 0, sizeof m_state);
            // Anything but 0 is an error code, such as for an index with no controller.
            if (m_getState(index, m_state) != 0)
                continue;
            // Joins two little-endian bytes: 0x34 followed by 0x12 gives 0x1234. The packet number
            // fills bytes 0 to 3, so the buttons start at 4, the triggers are bytes 6 and 7, and
            // the left stick's X and Y start at 8 and 10.
            auto u16 = [this](int at) { return std::uint16_t(m_state[at] | (m_state[at + 1] << 8)); };
            GamepadSample s;
            s.buttons = u16(4);
            s.leftTrigger = m_state[6];
            s.rightTrigger = m_state[7];
            // The cast restores the sign: 0xFFFF is -1 and not 65535.
            s.thumbLX = std::int16_t(u16(8));
            s.thumbLY = std::int16_t(u16(10));
            return s;
        }
        return std::nullopt;
    }
    void dispose() override {
        if (m_disposed)
            return;
        m_disposed = true;
        m_getState = nullptr;
        m_library.reset();
    }
    bool disposed() const override { return m_disposed; }

private:
    WindowsXInputReader() = default;
    std::unique_ptr<QLibrary> m_library;
    GetStateFn m_getState = nullptr;
    unsigned char m_state[16] = {}; // XINPUT_STATE: packet number, then XINPUT_GAMEPAD
    bool m_disposed = false;
};

} // namespace

std::unique_ptr<XInputReader> XInputReader::open() {
    return WindowsXInputReader::load();
}

#else

std::unique_ptr<XInputReader> XInputReader::open() {
    return SdlGamepadReader::open();
}

std::unique_ptr<SdlGamepadReader> SdlGamepadReader::open() {
    // The window is Qt's: SDL must read controllers without a focused window
    // of its own, and the program pumps no SDL events.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The program handles its own signals (SDL would turn SIGINT into a quit event).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        qDebug("SDL game controllers unavailable — controller input disabled: %s", SDL_GetError());
        return nullptr;
    }
    // With events off SDL no longer updates the state by itself, which is why poll calls
    // SDL_GameControllerUpdate.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    return std::unique_ptr<SdlGamepadReader>(new SdlGamepadReader);
}

SdlGamepadReader::~SdlGamepadReader() {
    dispose();
}

// Negative values give 0, and 16384 gives 16384 * 255 / 32767 = 127. Multiplying first keeps the
// precision, and the largest product, 8355585, fits an int.
int SdlGamepadReader::triggerFromSdl(int axis) {
    return std::clamp(axis, 0, 32767) * 255 / 32767;
}

// SDL's Y axis grows downwards. Negating -32768 gives 32768, one more than a 16-bit stick can
// hold, so it is clamped to 32767.
int SdlGamepadReader::stickYFromSdl(int axis) {
    return std::clamp(-axis, -32768, 32767);
}

std::optional<GamepadSample> SdlGamepadReader::poll() {
    if (m_disposed)
        return std::nullopt;
    SDL_GameControllerUpdate(); // also finds controllers plugged in or out
    auto *controller = static_cast<SDL_GameController *>(m_controller);
    // The handle of an unplugged controller must be closed before another is opened in its place,
    // which can happen within this same poll.
    if (controller && !SDL_GameControllerGetAttached(controller)) {
        SDL_GameControllerClose(controller);
        controller = nullptr;
    }
    if (!controller) {
        // A joystick for which SDL has no controller mapping is passed over, and one that fails to
        // open lets the loop go on. A negative count, SDL's error result, skips the loop.
        for (int i = 0, n = SDL_NumJoysticks(); i < n && !controller; ++i)
            if (SDL_IsGameController(i))
                controller = SDL_GameControllerOpen(i);
    }
    // Stored before the null check, so that a handle closed above is not kept and closed again.
    m_controller = controller;
    if (!controller)
        return std::nullopt;

    static const std::pair<SDL_GameControllerButton, std::uint16_t> kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, GamepadSample::kDpadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GamepadSample::kDpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GamepadSample::kDpadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GamepadSample::kDpadRight},
        {SDL_CONTROLLER_BUTTON_START, GamepadSample::kStart},
        {SDL_CONTROLLER_BUTTON_BACK, GamepadSample::kBack},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GamepadSample::kLeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GamepadSample::kRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, GamepadSample::kA},
        {SDL_CONTROLLER_BUTTON_B, GamepadSample::kB},
        {SDL_CONTROLLER_BUTTON_X, GamepadSample::kX},
        {SDL_CONTROLLER_BUTTON_Y, GamepadSample::kY},
    };
    GamepadSample s;
    for (const auto &[button, bit] : kButtons)
        if (SDL_GameControllerGetButton(controller, button))
            s.buttons |= bit;
    s.leftTrigger = triggerFromSdl(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    s.rightTrigger = triggerFromSdl(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    s.thumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    s.thumbLY = stickYFromSdl(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    return s;
}

void SdlGamepadReader::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // The controller is closed while its subsystem still runs. The quit that follows balances the
    // one successful SDL_InitSubSystem in open, and the flag keeps it from happening twice.
    if (m_controller)
        SDL_GameControllerClose(static_cast<SDL_GameController *>(m_controller));
    m_controller = nullptr;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

#endif

} // namespace kivo
