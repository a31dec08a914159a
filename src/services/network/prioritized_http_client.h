#pragma once

#include "services/background/interactive_work_gate.h"
#include "services/network/http_client.h"

#include <memory>

namespace kivo {

// Interactive requests pass at once; background ones take a slot of the gate
// and hold it until their body ends, fails, is cancelled or is destroyed
// unread. close() does nothing: the owner closes the inner client.
class PrioritizedHttpClient final : public HttpClient {
public:
    PrioritizedHttpClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<InteractiveWorkGate> gate)
        : m_inner(std::move(inner)), m_gate(std::move(gate)) {}

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    std::shared_ptr<HttpClient> m_inner;
    std::shared_ptr<InteractiveWorkGate> m_gate;
};

} // namespace kivo
