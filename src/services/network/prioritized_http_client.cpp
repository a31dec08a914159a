#include "services/network/prioritized_http_client.h"

namespace kivo {

namespace {

// Gives the slot back exactly once: at the end, on failure, on cancel or
// when dropped unread.
class SlotHoldingBody final : public HttpBody {
public:
    SlotHoldingBody(std::unique_ptr<HttpBody> inner, std::shared_ptr<InteractiveWorkGate> gate)
        : m_inner(std::move(inner)), m_gate(std::move(gate)) {}
    ~SlotHoldingBody() override { release(); }

    QCoro::Task<std::optional<QByteArray>> next() override {
        if (m_released && m_cancelled)
            co_return std::nullopt;
        std::optional<QByteArray> piece;
        try {
            piece = co_await m_inner->next();
        } catch (...) {
            release();
            throw;
        }
        if (!piece)
            release();
        co_return piece;
    }

    void cancel() override {
        m_cancelled = true;
        release();
        m_inner->cancel();
    }

private:
    void release() {
        if (m_released)
            return;
        m_released = true;
        m_gate->releaseBackgroundHttp();
    }

    std::unique_ptr<HttpBody> m_inner;
    std::shared_ptr<InteractiveWorkGate> m_gate;
    bool m_released = false;
    bool m_cancelled = false;
};

} // namespace

QCoro::Task<HttpResponse> PrioritizedHttpClient::send(HttpRequest request) {
    const bool interactive = request.options.priority == WorkPriority::interactive;
    if (interactive)
        co_return co_await m_inner->send(std::move(request));
    auto gate = m_gate;
    co_await gate->acquireBackgroundHttp();
    HttpResponse response;
    try {
        response = co_await m_inner->send(std::move(request));
    } catch (...) {
        gate->releaseBackgroundHttp();
        throw;
    }
    response.body = std::make_unique<SlotHoldingBody>(std::move(response.body), gate);
    co_return response;
}

} // namespace kivo
