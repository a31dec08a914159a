#pragma once

#include "core/clock.h"
#include "services/input/gamepad_events.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace kivo {

class XInputReader;

// Polls the controller every 24 ms on the UI loop, decodes its readings and
// offers each action to a stack of handlers, the most recently added first.
class GamepadService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)

public:
    static constexpr std::int64_t kPollMs = 24;

    // True when the handler consumed the action.
    using Handler = std::function<bool(GamepadAction)>;
    using ReaderFactory = std::function<std::unique_ptr<XInputReader>()>;

    struct Options {
        Clock *clock = nullptr; // the system clock when null
        // XInputReader::open by default.
        ReaderFactory openReader;
    };

    explicit GamepadService(Options options, QObject *parent = nullptr);
    ~GamepadService() override;

    // Idempotent; a failed open of the reader is tried again at the next start.
    void start();
    void stop();
    void dispose();
    bool polling() const { return m_pollTimer.active(); }
    bool hasReader() const { return bool(m_reader); }

    // A token for removeHandler.
    int addHandler(Handler handler);
    void removeHandler(int token);
    bool dispatch(GamepadAction action);

    bool connected() const { return m_connected; }

    // The process's service, whose actions the player's controls also take;
    // none until the program sets it.
    static GamepadService *processService();
    static void setProcessService(GamepadService *service);

signals:
    void connectedChanged();

private:
    void arm();
    void tick();

    Options m_options;
    Clock *m_clock;
    GamepadDecoder m_decoder;
    std::vector<std::pair<int, Handler>> m_handlers;
    int m_nextToken = 1;
    std::unique_ptr<XInputReader> m_reader;
    Clock::Timer m_pollTimer;
    std::int64_t m_elapsedMs = 0;
    bool m_connected = false;
    bool m_disposed = false;
};

} // namespace kivo
