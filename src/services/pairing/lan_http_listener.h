#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

// One request of a LAN server, as its handler sees it.
struct LanHttpRequest {
    QString method;
    QString path;
    QList<QPair<QString, QString>> query;
    QString headerToken; // "x-kivo-token"
    bool hasHeaderToken = false;
    QByteArray body;
    QString clientAddress;
};

struct LanHttpAnswer {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// A cpp-httplib server on its own thread whose requests are answered on the
// owner's thread: the listening thread hands each one over and waits. Every
// answer carries "Cache-Control: no-store"; a handler that throws answers
// 500 "Error".
class LanHttpListener {
public:
    using Handler = std::function<QCoro::Task<LanHttpAnswer>(LanHttpRequest)>;

    struct Options {
        QString bindAddress = QStringLiteral("0.0.0.0");
        // Ports tried in rising order; a first port of 0 takes any free one.
        int firstPort = 0;
        int portCount = 1;
        std::size_t bodyLimit = 64 * 1024; // larger bodies get 413
        int requestWaitMs = 60'000;
    };

    // Listens on the first free port; false with the last failure's text
    // when none is.
    LanHttpListener(QObject *owner, Handler handler);
    ~LanHttpListener();
    LanHttpListener(const LanHttpListener &) = delete;
    LanHttpListener &operator=(const LanHttpListener &) = delete;

    bool listen(const Options &options, QString *failure);
    // Closes the server, cutting open connections.
    void stop();
    int port() const { return m_port; }

    static LanHttpAnswer text(int status, const QByteArray &text, const QByteArray &type = "text/plain");

private:
    struct Core;
    std::shared_ptr<Core> m_core;
    int m_port = 0;
};

} // namespace kivo
