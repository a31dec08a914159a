// A stored queue of scrobbles that could not be sent, flushed one entry at a
// time in order: what is sent leaves the queue as it stands when the flush
// ends, so entries queued meanwhile stay. One flush runs at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

template <typename Entry> class TrackerPendingQueue {
public:
    struct Io {
        // The queue as it stands now, oldest first.
        std::function<std::vector<Entry>()> load;
        // Keeps the queue and stores it.
        std::function<QCoro::Task<>(std::vector<Entry>)> save;
        // True when sent; false or a throw keeps the entry.
        std::function<QCoro::Task<bool>(Entry)> send;
        // The owner went away or was disposed: the flush stops where it is.
        std::function<bool()> stopped;
        // The same stored entry (a replaced one is not).
        std::function<bool(const Entry &, const Entry &)> same;
    };
    struct Result {
        std::int64_t sent = 0;
        std::int64_t remaining = 0;
    };

    TrackerPendingQueue() = default;
    ~TrackerPendingQueue() { *m_alive = false; }
    TrackerPendingQueue(const TrackerPendingQueue &) = delete;
    TrackerPendingQueue &operator=(const TrackerPendingQueue &) = delete;

    bool running() const { return m_running; }

    // None when a flush runs already or the owner stopped it midway.
    QCoro::Task<std::optional<Result>> flush(Io io) {
        if (m_running)
            co_return std::nullopt;
        const std::weak_ptr<bool> alive = m_alive;
        m_running = true;
        Result result;
        try {
            const std::vector<Entry> copy = io.load();
            std::vector<Entry> sent;
            for (const Entry &entry : copy) {
                bool ok = false;
                try {
                    QCoro::Task<bool> sending = io.send(entry);
                    ok = co_await sending;
                } catch (const std::exception &) {
                    // The entry stays queued.
                }
                if (alive.expired())
                    co_return std::nullopt;
                if (io.stopped()) {
                    m_running = false;
                    co_return std::nullopt;
                }
                if (ok)
                    sent.push_back(entry);
            }
            std::vector<Entry> rest;
            for (const Entry &entry : io.load()) {
                const bool gone =
                    std::any_of(sent.begin(), sent.end(), [&](const Entry &s) { return io.same(s, entry); });
                if (!gone)
                    rest.push_back(entry);
            }
            result.sent = std::int64_t(sent.size());
            result.remaining = std::int64_t(rest.size());
            if (!sent.empty()) {
                QCoro::Task<> saving = io.save(std::move(rest));
                co_await saving;
                if (alive.expired())
                    co_return std::nullopt;
            }
        } catch (...) {
            if (!alive.expired())
                m_running = false;
            throw;
        }
        m_running = false;
        co_return result;
    }

private:
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
