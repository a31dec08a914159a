// A sync-worker job of the library, listed among its sync clients while it runs.
#pragma once

#include "models/proxy_settings.h"
#include "providers/library_provider.h"
#include "sync_worker/sync_client.h"

#include <functional>
#include <memory>
#include <optional>

namespace kivo {

class SyncWorkerEntry : public SourceSyncClient {
public:
    explicit SyncWorkerEntry(std::shared_ptr<SyncClient> client) : m_client(std::move(client)) {}
    bool hasWorkerProcess() const override { return m_client->isRunning(); }
    QCoro::Task<> close() override {
        m_client->cancel();
        co_return;
    }

private:
    std::shared_ptr<SyncClient> m_client;
};

// The client from the library's factory; without one, a client that starts
// the running program as the worker.
inline std::shared_ptr<SyncClient> makeSyncWorkerClient(const std::function<std::shared_ptr<SyncClient>()> &factory,
                                                        Clock *clock) {
    if (factory)
        return factory();
    SyncClientOptions options;
    options.clock = clock;
    return std::make_shared<SyncClient>(options);
}

// The proxy of a worker job: the settings when they are active for IPTV traffic.
inline std::optional<ProxySettings> syncWorkerProxy(const ProxySettings &settings) {
    if (settings.isActiveFor(ProxyTrafficScope::iptv))
        return settings;
    return std::nullopt;
}

} // namespace kivo
