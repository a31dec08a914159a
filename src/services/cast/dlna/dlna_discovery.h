#pragma once

#include "services/cast/dlna/dlna_models.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QUdpSocket;
class QTimer;

namespace kivo {

class HttpClient;

inline constexpr qint64 kMaxUpnpDescriptionBytes = 256 * 1024;

// The renderer a device description offers, or nothing. The AVTransport
// control URL must stay on the description's host.
std::optional<DlnaRenderer> rendererFromDescription(const QString &xml, const QUrl &descriptionUrl,
                                                    const QString &fallbackId);

struct DlnaDiscoveryOptions {
    QHostAddress group{QStringLiteral("239.255.255.250")};
    quint16 port = 1900;
    std::chrono::milliseconds searchPeriod{8000};
    std::chrono::milliseconds fetchTimeout{4000};
};

// Finds UPnP media renderers with SSDP searches and their descriptions. A
// description is fetched only from the host that sent the answer. Renderers
// found stay listed until the object goes.
class DlnaDiscovery : public QObject {
    Q_OBJECT
public:
    // Without a client, a plain direct one of its own is made.
    explicit DlnaDiscovery(std::shared_ptr<HttpClient> client = {}, DlnaDiscoveryOptions options = {},
                           QObject *parent = nullptr);
    ~DlnaDiscovery() override;

    // Starts searching; does nothing while running (the first callback stays).
    // A socket that cannot be opened leaves the discovery stopped.
    void start(std::function<void()> onChanged = {});
    void stop();
    bool isRunning() const { return m_running; }

    // Sorted by name (case-sensitive).
    QList<DlnaRenderer> renderers() const;
    std::optional<DlnaRenderer> renderer(const QString &id) const;

private:
    void search();
    void readPackets();
    void handlePacket(const QByteArray &datagram, const QHostAddress &sender);
    QCoro::Task<> fetchRenderer(QUrl location, QString key);

    std::shared_ptr<HttpClient> m_client;
    DlnaDiscoveryOptions m_options;
    QList<DlnaRenderer> m_renderers; // insertion order
    QSet<QString> m_inFlight;
    QUdpSocket *m_socket = nullptr;
    QTimer *m_timer = nullptr;
    bool m_running = false;
    std::function<void()> m_onChanged;
};

} // namespace kivo
