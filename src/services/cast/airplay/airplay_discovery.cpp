/*
 * Finds AirPlay receivers by following a chain of DNS-SD answers. start asks for PTR records; a
 * PTR names an instance and triggers an SRV question, the SRV gives host and port and triggers an
 * A question, and the A record completes a device, which store lists and reports through the
 * callback. m_instances and m_services hold the half-finished steps of the current run and are
 * emptied by stop, while the device list survives it.
 */
#include "services/cast/airplay/airplay_discovery.h"

#include <algorithm>

namespace kivo {

namespace {

const QString kAirPlayService = QStringLiteral("_airplay._tcp.local");

} // namespace

// "Living\032Room._airplay._tcp.local" becomes "Living Room". The chopped lengths, 20 and 6, are
// those of the two suffixes and must change with them.
QString airPlayPrettyName(const QString &instance) {
    QString name = instance;
    if (name.endsWith(QLatin1String("._airplay._tcp.local")))
        name.chop(20);
    if (name.endsWith(QLatin1String(".local")))
        name.chop(6);
    // DNS text writes a space as the decimal escape \032. It has to be replaced before the
    // backslashes go, or "Living032Room" would remain.
    name.replace(QLatin1String("\\032"), QLatin1String(" "));
    name.remove(QLatin1Char('\\'));
    return name.trimmed();
}

AirPlayDiscovery::AirPlayDiscovery(QuerierFactory querierFactory, QObject *parent)
    : QObject(parent), m_factory(std::move(querierFactory)) {
    if (!m_factory)
        m_factory = [] { return std::make_unique<UdpDnsSdQuerier>(); };
}

AirPlayDiscovery::~AirPlayDiscovery() {
    stop();
}

void AirPlayDiscovery::start(std::function<void()> onChanged) {
    if (m_querier)
        return;
    std::unique_ptr<DnsSdQuerier> querier = m_factory();
    // No member has changed yet, so after a failure start can simply be called again.
    if (!querier || !querier->start())
        return;
    m_onChanged = std::move(onChanged);
    m_querier = std::move(querier);
    connect(m_querier.get(), &DnsSdQuerier::record, this, [this](const DnsRecord &record) {
        // A record that cannot be handled is dropped.
        try {
            onRecord(record);
        } catch (...) {
        }
    });
    // Asked after the connection is made, so the answers reach onRecord.
    m_querier->ask(kAirPlayService, DnsRecordType::ptr);
}

void AirPlayDiscovery::stop() {
    if (!m_querier)
        return;
    m_querier->stop();
    m_querier->disconnect(this);
    // release makes isRunning false at once, while deleteLater leaves the destruction to the event
    // loop, as a call from the querier may still be on the stack.
    m_querier.release()->deleteLater();
    m_instances.clear();
    m_services.clear();
}

QList<AirPlayDevice> AirPlayDiscovery::devices() const {
    QList<AirPlayDevice> out = m_devices;
    // Sorts a copy; receivers with equal names keep the order in which they were found.
    std::stable_sort(out.begin(), out.end(), [](const AirPlayDevice &a, const AirPlayDevice &b) { return a.name < b.name; });
    return out;
}

std::optional<AirPlayDevice> AirPlayDiscovery::device(const QString &id) const {
    for (const AirPlayDevice &d : m_devices) {
        if (d.id == id)
            return d;
    }
    return std::nullopt;
}

void AirPlayDiscovery::onRecord(const DnsRecord &record) {
    if (!m_querier)
        return;
    switch (record.type) {
    case DnsRecordType::ptr: {
        if (record.name.compare(kAirPlayService, Qt::CaseInsensitive) != 0 || record.target.isEmpty())
            return;
        // DNS names ignore case, so the lower-cased name is the key and the original spelling is
        // kept for display.
        const QString key = record.target.toLower();
        // Repeated announcements stop here and do not send the SRV question again.
        if (m_instances.contains(key))
            return;
        m_instances.insert(key, record.target);
        m_querier->ask(record.target, DnsRecordType::srv);
        return;
    }
    case DnsRecordType::srv: {
        const auto instance = m_instances.constFind(record.name.toLower());
        // An SRV record counts only once its PTR has been seen; an earlier one is dropped, and the
        // PTR then asks for it.
        if (instance == m_instances.cend() || record.target.isEmpty())
            return;
        // The same instance on a new host or port is not known yet and gets its own entry and its
        // own A question.
        const bool known = std::any_of(m_services.begin(), m_services.end(), [&](const Service &s) {
            return s.instance == *instance && s.host.compare(record.target, Qt::CaseInsensitive) == 0 &&
                   s.port == record.port;
        });
        if (known)
            return;
        m_services.append(Service{*instance, record.target, record.port, false});
        m_querier->ask(record.target, DnsRecordType::a);
        return;
    }
    case DnsRecordType::a: {
        if (record.address.protocol() != QAbstractSocket::IPv4Protocol)
            return;
        // Several instances can share one host, so a single A record may complete more than one
        // entry. A resolved entry ignores later addresses.
        for (Service &service : m_services) {
            if (service.resolved || service.host.compare(record.name, Qt::CaseInsensitive) != 0)
                continue;
            service.resolved = true;
            const QString host = record.address.toString();
            store(AirPlayDevice{host + QLatin1Char(':') + QString::number(service.port),
                                airPlayPrettyName(service.instance), host, service.port});
        }
        return;
    }
    }
}

// The id is address and port, so a receiver found again under a new name is replaced in place.
// With the same name nothing changes and the callback stays silent.
void AirPlayDiscovery::store(const AirPlayDevice &device) {
    const auto at = std::find_if(m_devices.begin(), m_devices.end(), [&](const AirPlayDevice &d) { return d.id == device.id; });
    if (at != m_devices.end()) {
        if (at->name == device.name)
            return;
        *at = device;
    } else {
        m_devices.append(device);
    }
    if (m_onChanged)
        m_onChanged();
}

} // namespace kivo
