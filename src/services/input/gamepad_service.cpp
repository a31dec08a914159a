/*
 * A timer drives the polling: each tick takes one reading, signals a change of connection, decodes
 * the reading and offers the actions to the handlers. The reader is opened at the first start and
 * survives stop, so polling can resume, while dispose gives it up for good.
 */
#include "services/input/gamepad_service.h"

#include "services/input/xinput_io.h"

#include <QPointer>
#include <QtDebug>
#include <exception>

namespace kivo {

namespace {

// The QPointer turns null when the service is destroyed, so processService never returns a
// dangling pointer.
QPointer<GamepadService> &processServiceSlot() {
    static QPointer<GamepadService> slot;
    return slot;
}

} // namespace

GamepadService *GamepadService::processService() {
    return processServiceSlot().data();
}

void GamepadService::setProcessService(GamepadService *service) {
    processServiceSlot() = service;
}

GamepadService::GamepadService(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : &Clock::system()) {
    if (!m_options.openReader)
        m_options.openReader = [] { return XInputReader::open(); };
}

GamepadService::~GamepadService() {
    dispose();
}

void GamepadService::start() {
    if (m_disposed || m_pollTimer.active())
        return;
    if (!m_reader)
        m_reader = m_options.openReader();
    if (m_reader)
        arm();
}

void GamepadService::arm() {
    m_pollTimer = m_clock->callAfter(kPollMs, this, [this] {
        // Rearmed before the tick so that a handler calling stop or dispose cancels the next
        // timer. Armed afterwards, it would bring the polling back.
        arm();
        tick();
    });
}

void GamepadService::stop() {
    m_pollTimer.cancel();
    m_pollTimer = {};
    m_decoder.reset();
}

void GamepadService::dispose() {
    if (m_disposed)
        return;
    stop();
    m_disposed = true;
    if (auto reader = std::exchange(m_reader, nullptr))
        reader->dispose();
    m_handlers.clear();
}

void GamepadService::tick() {
    const std::optional<GamepadSample> sample = m_reader ? m_reader->poll() : std::nullopt;
    if (!sample) {
        if (m_connected) {
            m_connected = false;
            // Without this, a button held when the controller went would still count as held when
            // it returns, and its press would be lost.
            m_decoder.reset();
            emit connectedChanged();
        }
        return;
    }
    if (!m_connected) {
        m_connected = true;
        emit connectedChanged();
    }
    // Repeat timing counts polls with a reading, not wall time, so a delayed timer does not make
    // repeats due sooner.
    m_elapsedMs += kPollMs;
    for (GamepadAction action : m_decoder.decode(*sample, m_elapsedMs))
        dispatch(action);
}

int GamepadService::addHandler(Handler handler) {
    const int token = m_nextToken++;
    m_handlers.emplace_back(token, std::move(handler));
    return token;
}

void GamepadService::removeHandler(int token) {
    std::erase_if(m_handlers, [token](const auto &entry) { return entry.first == token; });
}

bool GamepadService::dispatch(GamepadAction action) {
    const auto handlers = m_handlers; // a handler may add or remove handlers
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        // A handler that throws counts as not having consumed the action, and the next one is
        // asked.
        try {
            if (it->second(action))
                return true;
        } catch (const std::exception &e) {
            qDebug().noquote() << "Gamepad handler failed:" << e.what();
        } catch (...) {
            qDebug("Gamepad handler failed: unknown error");
        }
    }
    return false;
}

} // namespace kivo
