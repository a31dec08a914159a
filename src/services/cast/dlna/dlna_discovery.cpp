/*
 * Finds renderers by repeated multicast searches and keeps a list of them. A timer sends the
 * searches, readPackets() takes the answers, handlePacket() filters them and starts a
 * fetchRenderer() coroutine for an accepted one, and rendererFromDescription() turns the fetched
 * XML into a list entry. The set of keys in flight prevents parallel fetches for the same key and
 * caps their number. A fetch may outlast stop() and even the object, so the coroutine checks that
 * the object still exists before it touches members after a wait.
 */
#include "services/cast/dlna/dlna_discovery.h"

#include "compat/detach.h"
#include "services/cast/cast_xml.h"
#include "services/cast/dlna/ssdp.h"
#include "services/network/platform_http_client.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>

namespace kivo {

namespace {

constexpr int kMaxFetchesInFlight = 16;

bool typeContains(const XmlElement &e, const QString &childName, QLatin1String word) {
    const XmlElement *c = e.child(childName);
    return c && c->text().toLower().contains(word);
}

QString decodeBody(const QByteArray &body, const QByteArray &contentType) {
    const int at = contentType.toLower().indexOf("charset=");
    if (at >= 0) {
        // From text/xml; charset="utf-8"; x=y this takes "utf-8"; x=y, the cut at the semicolon
        // drops the rest, and the quotes go last, which leaves utf-8. A name the decoder does not
        // know falls through to UTF-8.
        QByteArray charset = contentType.mid(at + 8);
        const int end = charset.indexOf(';');
        if (end >= 0)
            charset.truncate(end);
        charset = charset.trimmed();
        if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
            charset = charset.mid(1, charset.size() - 2);
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

} // namespace

std::optional<DlnaRenderer> rendererFromDescription(const QString &xml, const QUrl &descriptionUrl,
                                                    const QString &fallbackId) {
    const auto root = parseSmallXml(xml);
    if (!root)
        return std::nullopt;
    const QLatin1String renderer("mediarenderer");
    // The device element may be the root itself, which find() would not return as it looks only
    // beneath.
    const XmlElement *device = root->name == QLatin1String("device") ? &*root : root->find(QStringLiteral("device"));
    if (!device)
        return std::nullopt;
    // The outer device may be of another type and contain the renderer as an embedded device, so
    // its descendants are searched next.
    if (!typeContains(*device, QStringLiteral("deviceType"), renderer)) {
        device = device->findIf([&](const XmlElement &e) {
            return e.name == QLatin1String("device") && typeContains(e, QStringLiteral("deviceType"), renderer);
        });
        if (!device)
            return std::nullopt;
    }
    const XmlElement *nameEl = device->child(QStringLiteral("friendlyName"));
    const QString name = nameEl ? nameEl->text().trimmed() : QString();
    if (name.isEmpty())
        return std::nullopt;
    const XmlElement *service = device->findIf([](const XmlElement &e) {
        return e.name == QLatin1String("service") &&
               typeContains(e, QStringLiteral("serviceType"), QLatin1String("avtransport"));
    });
    if (!service)
        return std::nullopt;
    const XmlElement *controlEl = service->child(QStringLiteral("controlURL"));
    // A relative reference is resolved against the description's URL: ctl beside /dmr/desc.xml
    // becomes /dmr/ctl. A missing controlURL arrives as an empty string and gives nothing.
    const auto control = resolveUpnpUrl(descriptionUrl, controlEl ? controlEl->text() : QString());
    if (!control)
        return std::nullopt;
    // A device may only be driven on the host it answered from.
    if (control->host().compare(descriptionUrl.host(), Qt::CaseInsensitive) != 0 ||
        (control->scheme() != QLatin1String("http") && control->scheme() != QLatin1String("https")))
        return std::nullopt;
    const XmlElement *udn = device->child(QStringLiteral("UDN"));
    // Without a usable UDN the caller's key serves as the id, so the device can still be listed
    // and looked up.
    const QString id = udn && !udn->text().trimmed().isEmpty() ? udn->text().trimmed() : fallbackId;
    const XmlElement *typeEl = service->child(QStringLiteral("serviceType"));
    return DlnaRenderer{id, name, *control,
                        typeEl ? typeEl->text() : QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1")};
}

DlnaDiscovery::DlnaDiscovery(std::shared_ptr<HttpClient> client, DlnaDiscoveryOptions options, QObject *parent)
    : QObject(parent), m_client(client ? std::move(client) : createPlatformHttpClient()), m_options(options) {}

DlnaDiscovery::~DlnaDiscovery() {
    stop();
}

void DlnaDiscovery::start(std::function<void()> onChanged) {
    if (m_running)
        return;
    m_running = true;
    m_onChanged = std::move(onChanged);
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(QHostAddress::AnyIPv4, 0)) {
        delete socket;
        m_running = false;
        return;
    }
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 4);
    if (m_options.group.isMulticast())
        socket->joinMulticastGroup(m_options.group);
    // search() returns at once while m_socket is null, so it is set before the first search, which
    // goes out now rather than one period later.
    m_socket = socket;
    connect(socket, &QUdpSocket::readyRead, this, &DlnaDiscovery::readPackets);
    search();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &DlnaDiscovery::search);
    m_timer->start(m_options.searchPeriod);
}

// Does no harm when called twice or before start(). The list stays, and a fetch already running
// may still add its renderer and call m_onChanged.
void DlnaDiscovery::stop() {
    m_running = false;
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
    if (m_socket) {
        if (m_options.group.isMulticast())
            m_socket->leaveMulticastGroup(m_options.group);
        m_socket->close();
        // Deferred because stop() may be called while the socket's own readyRead handler is
        // running.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

QList<DlnaRenderer> DlnaDiscovery::renderers() const {
    // Sorting a copy leaves m_renderers in the order of discovery, and the stable sort keeps that
    // order among equal names.
    QList<DlnaRenderer> out = m_renderers;
    std::stable_sort(out.begin(), out.end(),
                     [](const DlnaRenderer &a, const DlnaRenderer &b) { return a.name < b.name; });
    return out;
}

std::optional<DlnaRenderer> DlnaDiscovery::renderer(const QString &id) const {
    for (const DlnaRenderer &r : m_renderers) {
        if (r.id == id)
            return r;
    }
    return std::nullopt;
}

void DlnaDiscovery::search() {
    if (!m_socket)
        return;
    for (const char *target : kSsdpSearchTargets)
        m_socket->writeDatagram(ssdpSearchDatagram(QLatin1String(target), m_options.group.toString(), m_options.port),
                                m_options.group, m_options.port);
}

void DlnaDiscovery::readPackets() {
    // m_socket is tested on each round in case handling a packet led to stop().
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(64 * 1024);
        // One bad packet is dropped; it never ends the program.
        try {
            handlePacket(datagram.data(), datagram.senderAddress());
        } catch (...) {
        }
    }
}

void DlnaDiscovery::handlePacket(const QByteArray &datagram, const QHostAddress &sender) {
    const auto headers = parseSsdpHeaders(QString::fromUtf8(datagram));
    const QString location = headers.value(QStringLiteral("location"));
    if (location.isEmpty())
        return;
    const QString usn = headers.value(QStringLiteral("usn"));
    const QString key = usn.isEmpty() ? location : usn;
    // An answer dropped because 16 fetches are running gets another chance when the device answers
    // a later search. Listed ids are UDNs where the description has one, so an answer whose key
    // differs from the UDN is fetched again and refreshes the entry.
    if (renderer(key) || m_inFlight.contains(key) || m_inFlight.size() >= kMaxFetchesInFlight)
        return;
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http"))
        return;
    // Only the host that sent the answer is asked for its description.
    const QHostAddress host(url.host());
    // A location with a host name instead of a numeric address gives a null host and is dropped.
    // An IPv4 sender reported in IPv6-mapped form still matches.
    if (host.isNull() || !host.isEqual(sender, QHostAddress::ConvertV4MappedToIPv4))
        return;
    // Inserted before the coroutine starts, since that removes the key itself when done.
    m_inFlight.insert(key);
    detach(fetchRenderer(url, key), QStringLiteral("cast"));
}

QCoro::Task<> DlnaDiscovery::fetchRenderer(QUrl locationArg, QString keyArg) {
    // Held by the frame for the whole exchange.
    const QUrl location = locationArg;
    const QString key = keyArg;
    // Becomes null if the discovery is destroyed while the request runs; the client is held
    // separately for the same reason.
    QPointer<DlnaDiscovery> self(this);
    std::shared_ptr<HttpClient> client = m_client;
    std::optional<DlnaRenderer> found;
    try {
        HttpRequest request = HttpRequest::get(location);
        request.options.timeout = m_options.fetchTimeout;
        // A redirect could lead away from the host that handlePacket() matched with the sender.
        request.options.followRedirects = false;
        QCoro::Task<HttpResponse> sending = client->send(std::move(request));
        HttpResponse response = co_await sending;
        if (response.ok()) {
            QCoro::Task<QByteArray> reading = response.readAll(kMaxUpnpDescriptionBytes);
            const QByteArray body = co_await reading;
            found = rendererFromDescription(decodeBody(body, response.headers.valueOr("content-type")), location,
                                            key);
        } else if (response.body) {
            response.body->cancel();
        }
    } catch (...) {
        found.reset();
    }
    if (!self)
        co_return;
    // Done after failures too, or the key would block later answers from that device and use up
    // one of the 16 places.
    m_inFlight.remove(key);
    if (!found)
        co_return;
    // A device can answer both search targets with different USNs, so two fetches may yield the
    // same UDN; the later one replaces the entry in place.
    const auto at = std::find_if(m_renderers.begin(), m_renderers.end(),
                                 [&](const DlnaRenderer &r) { return r.id == found->id; });
    if (at != m_renderers.end())
        *at = *found;
    else
        m_renderers.append(*found);
    if (m_onChanged)
        m_onChanged();
}

} // namespace kivo
