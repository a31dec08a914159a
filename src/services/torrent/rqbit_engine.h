#pragma once

#include "services/torrent/rqbit_client.h"
#include "services/torrent/rqbit_native.h"

#include <functional>
#include <memory>

namespace kivo {

// The one torrent engine of the process: its library binding and the HTTP
// client that follows the engine's port. Created by the first successful
// start and kept for the life of the process.
class RqbitEngine {
public:
    // Loads and starts the engine, or restarts the existing one with the new
    // folder and proxy. Throws the load error, or UserFacingError with the
    // engine's last error (or "rqbit_engine_start failed").
    static QCoro::Task<RqbitEngine *> start(QString outputFolder, std::optional<QString> socksProxy);
    // The engine, or null before the first successful start.
    static RqbitEngine *current();

    // False (nothing changed) when the engine refuses the proxy.
    bool setSocksProxy(const std::optional<QString> &url);

    RqbitNative &native() { return m_native; }
    RqbitClient &client() { return m_client; }

    // Tests: how the library is loaded, and forgetting the engine.
    static void setLoaderForTesting(std::function<RqbitNative()> loader);
    static void resetForTesting();

private:
    RqbitEngine(RqbitNative native, int port);
    static QString baseUrlFor(int port);

    RqbitNative m_native;
    RqbitClient m_client;
};

} // namespace kivo
