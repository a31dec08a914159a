/*
 * Keeps the process's single engine in a static slot and starts, restarts or re-proxies it through
 * the native binding. Each successful native call yields a port, from which the HTTP client's base
 * address is rebuilt, so the client follows the engine when it moves. Callers get plain pointers;
 * the slot keeps ownership.
 */
#include "services/torrent/rqbit_engine.h"

#include "core/errors.h"

namespace kivo {

namespace {

std::unique_ptr<RqbitEngine> &slot() {
    static std::unique_ptr<RqbitEngine> engine;
    return engine;
}

// An empty function means the real library is loaded.
std::function<RqbitNative()> &loader() {
    static std::function<RqbitNative()> fn;
    return fn;
}

[[noreturn]] void failStart(const RqbitNative &native) {
    const auto text = native.lastError();
    throw UserFacingError(text && !text->isEmpty() ? *text : QStringLiteral("rqbit_engine_start failed"));
}

} // namespace

RqbitEngine::RqbitEngine(RqbitNative native, int port)
    : m_native(std::move(native)), m_client(baseUrlFor(port)) {
    m_client.setAccessToken(m_native.accessToken());
}

QString RqbitEngine::baseUrlFor(int port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

// No co_await from the slot check to storing the engine: two starts never
// interleave.
QCoro::Task<RqbitEngine *> RqbitEngine::start(QString outputFolder, std::optional<QString> socksProxy) {
    if (auto &engine = slot()) {
        const int port = engine->m_native.start(outputFolder, socksProxy);
        // A failed restart throws before the client is touched, so it keeps its previous address
        // and token.
        if (port <= 0)
            failStart(engine->m_native);
        engine->m_client.setBaseUrl(baseUrlFor(port));
        engine->m_client.setAccessToken(engine->m_native.accessToken());
        co_return engine.get();
    }
    RqbitNative native = loader() ? loader()() : RqbitNative::load();
    const int port = native.start(outputFolder, socksProxy);
    if (port <= 0)
        failStart(native);
    // Stored only after a successful start, so after a failure current() stays null and the next
    // start loads the library again. The constructor is private, which rules out std::make_unique.
    slot().reset(new RqbitEngine(std::move(native), port));
    co_return slot().get();
}

RqbitEngine *RqbitEngine::current() { return slot().get(); }

bool RqbitEngine::setSocksProxy(const std::optional<QString> &url) {
    const int port = m_native.setSocksProxy(url);
    if (port < 1)
        return false;
    m_client.setBaseUrl(baseUrlFor(port));
    return true;
}

void RqbitEngine::setLoaderForTesting(std::function<RqbitNative()> fn) { loader() = std::move(fn); }

void RqbitEngine::resetForTesting() { slot().reset(); }

} // namespace kivo
