/*
 * Runs an HTTP server on its own thread and has each request answered by a coroutine on the
 * owner's thread. A server worker builds the request, queues a call to the owner and sleeps until
 * the answer lies in a shared slot, the wait runs out or stop() is called. One mutex guards the
 * slots, the stopping flag and the owner pointer. The owner's thread must run an event loop, or
 * queued requests end as 503.
 */
#include "services/pairing/lan_http_listener.h"

#include "compat/detach.h"
#include "core/uri.h"

#include <QPointer>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace kivo {

LanHttpAnswer LanHttpListener::text(int status, const QByteArray &text, const QByteArray &type) {
    return {status, type + "; charset=utf-8", text, {}};
}

// Held by a shared_ptr so that work queued on the owner's thread can carry a weak_ptr. Work that
// runs after the core is gone finds nothing to lock and ends.
struct LanHttpListener::Core : std::enable_shared_from_this<LanHttpListener::Core> {
    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable answered;
    bool stopping = false;
    QPointer<QObject> owner;
    Handler handler;
    int waitMs = 0;

    struct Pending {
        std::optional<LanHttpAnswer> answer;
    };

    void serve(const httplib::Request &req, httplib::Response &res) {
        LanHttpRequest request;
        request.method = QString::fromStdString(req.method);
        request.path = QString::fromStdString(req.path);
        // Only the part behind the first '?' is parsed, with "/?" put before it: "/pair?c=AB12"
        // becomes "/?c=AB12". If Uri::parse rejects it, the list stays empty and the handler still
        // gets the request.
        const auto mark = req.target.find('?');
        if (mark != std::string::npos) {
            if (const auto uri = Uri::parse(QString::fromStdString("/?" + req.target.substr(mark + 1))))
                request.query = uri->queryItems();
        }
        request.hasHeaderToken = req.has_header("x-kivo-token");
        request.headerToken = QString::fromStdString(req.get_header_value("x-kivo-token"));
        request.body = QByteArray::fromStdString(req.body);
        request.clientAddress = QString::fromStdString(req.remote_addr);

        // Shared with the coroutine, so an answer that comes after the wait ran out still has a
        // slot to land in, though nobody reads it.
        auto pending = std::make_shared<Pending>();
        std::unique_lock lock(mutex);
        if (stopping || !owner) {
            res.status = 503;
            return;
        }
        // Queued while the mutex is held. The answer can only be stored under the same mutex,
        // which wait_for() gives up as it goes to sleep, so a quick answer cannot slip in before
        // the wait starts.
        QMetaObject::invokeMethod(
            owner.data(),
            [weak = weak_from_this(), pending, request]() mutable {
                const std::shared_ptr<Core> core = weak.lock();
                if (!core)
                    return;
                // A copy goes into the coroutine, which may still be suspended when the core is
                // destroyed.
                Handler run = core->handler;
                detach(
                    [](Handler h, std::weak_ptr<Core> weakCore, std::shared_ptr<Pending> slot,
                       LanHttpRequest r) -> QCoro::Task<> {
                        LanHttpAnswer answer = text(500, "Error");
                        try {
                            QCoro::Task<LanHttpAnswer> handling = h(std::move(r));
                            answer = co_await handling;
                        } catch (...) {
                            answer = text(500, "Error");
                        }
                        // A stopped server released its waiters already.
                        const std::shared_ptr<Core> c = weakCore.lock();
                        if (!c)
                            co_return;
                        std::lock_guard guard(c->mutex);
                        slot->answer = std::move(answer);
                        c->answered.notify_all();
                    }(std::move(run), weak, pending, std::move(request)),
                    QStringLiteral("lan-http"));
            },
            Qt::QueuedConnection);
        // notify_all() wakes the waiters of all requests, so each checks its own slot and sleeps
        // on while that is empty.
        const bool done = answered.wait_for(lock, std::chrono::milliseconds(waitMs),
                                            [&] { return pending->answer.has_value() || stopping; });
        res.set_header("Cache-Control", "no-store");
        if (!done || !pending->answer) {
            res.status = 503;
            return;
        }
        const LanHttpAnswer &a = *pending->answer;
        res.status = a.status;
        for (const auto &[name, value] : a.headers)
            res.set_header(name.toStdString(), value.toStdString());
        res.set_content(a.body.toStdString(), a.contentType.toStdString());
    }
};

LanHttpListener::LanHttpListener(QObject *owner, Handler handler) : m_core(std::make_shared<Core>()) {
    m_core->owner = owner;
    m_core->handler = std::move(handler);
}

LanHttpListener::~LanHttpListener() {
    stop();
}

bool LanHttpListener::listen(const Options &options, QString *failure) {
    Core *raw = m_core.get();
    raw->waitMs = options.requestWaitMs;
    // A raw pointer is enough here because stop() joins the server thread before it drops m_core.
    const auto handler = [raw](const httplib::Request &req, httplib::Response &res) { raw->serve(req, res); };
    raw->server.Get(".*", handler);
    raw->server.Post(".*", handler);
    raw->server.Put(".*", handler);
    raw->server.Delete(".*", handler);
    raw->server.Patch(".*", handler);
    raw->server.set_payload_max_length(options.bodyLimit);
    raw->server.set_read_timeout(30, 0);
    raw->server.set_write_timeout(30, 0);
    // Answers httplib gives by itself (an oversized body's 413) may not be cached either.
    raw->server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        res.set_header("Cache-Control", "no-store");
    });

    const std::string address = options.bindAddress.toStdString();
    QString lastFailure;
    int bound = -1;
    if (options.firstPort <= 0) {
        bound = raw->server.bind_to_any_port(address);
        if (bound <= 0)
            lastFailure = QStringLiteral("no free port on %1").arg(options.bindAddress);
    } else {
        // With firstPort 8000 and portCount 3 this tries 8000, 8001 and 8002. If all fail, the
        // message names 8002, the last one tried.
        for (int port = options.firstPort; port < options.firstPort + options.portCount; ++port) {
            if (raw->server.bind_to_port(address, port)) {
                bound = port;
                break;
            }
            lastFailure = QStringLiteral("port %1 on %2 is in use").arg(port).arg(options.bindAddress);
        }
    }
    if (bound <= 0) {
        if (failure)
            *failure = lastFailure;
        return false;
    }
    m_port = bound;
    raw->thread = std::thread([raw] { raw->server.listen_after_bind(); });
    // A true result therefore means the server is running, and a stop() right after it meets a
    // started server.
    while (!raw->server.is_running())
        std::this_thread::yield();
    return true;
}

void LanHttpListener::stop() {
    if (!m_core)
        return;
    {
        // Waiters are released before the join. Otherwise join() could last up to requestWaitMs,
        // and an owner's thread blocked in it could not answer them meanwhile.
        std::lock_guard lock(m_core->mutex);
        m_core->stopping = true;
        m_core->owner = nullptr;
        m_core->answered.notify_all();
    }
    m_core->server.stop();
    // Not joinable when listen() was never called or found no port.
    if (m_core->thread.joinable())
        m_core->thread.join();
    m_core.reset();
}

} // namespace kivo
