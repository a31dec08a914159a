#pragma once

#include "services/cast/airplay/airplay_models.h"
#include "services/cast/airplay/dns_sd.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace kivo {

// The display name of an AirPlay service instance.
QString airPlayPrettyName(const QString &instance);

// Browses DNS-SD for "_airplay._tcp.local" and resolves each instance to its
// IPv4 address and port. Receivers found stay listed until the object goes.
class AirPlayDiscovery : public QObject {
    Q_OBJECT
public:
    using QuerierFactory = std::function<std::unique_ptr<DnsSdQuerier>()>;
    // Without a factory, a UdpDnsSdQuerier is used.
    explicit AirPlayDiscovery(QuerierFactory querierFactory = {}, QObject *parent = nullptr);
    ~AirPlayDiscovery() override;

    // Does nothing while running (the first callback stays); a querier that
    // cannot start leaves the discovery stopped.
    void start(std::function<void()> onChanged = {});
    void stop();
    bool isRunning() const { return m_querier != nullptr; }

    // Sorted by name (case-sensitive).
    QList<AirPlayDevice> devices() const;
    std::optional<AirPlayDevice> device(const QString &id) const;

private:
    void onRecord(const DnsRecord &record);
    void store(const AirPlayDevice &device);

    struct Service {
        QString instance;
        QString host;
        quint16 port = 0;
        bool resolved = false;
    };

    QuerierFactory m_factory;
    std::unique_ptr<DnsSdQuerier> m_querier;
    std::function<void()> m_onChanged;
    QList<AirPlayDevice> m_devices;        // insertion order
    QHash<QString, QString> m_instances;   // lower-cased name to name
    QList<Service> m_services;
};

} // namespace kivo
