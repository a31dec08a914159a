// The cast service against UPnP and AirPlay receivers on loopback: a
// renderer that answers SSDP searches and AVTransport actions, and an AirPlay
// receiver announced through a scripted DNS-SD querier.
#include "services/cast/airplay/dns_sd.h"
#include "services/cast/cast_service.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include "cast_test_support.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Used as the XML namespace of the scripted SOAP answer. description() spells out the same service
// type by hand, so the two have to be changed together.
const QByteArray kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";

// The control address is absolute and carries the port, so AVTransport actions come back to the
// /av route of the same fake server that serves this description.
QByteArray description(quint16 port) {
    return QStringLiteral("<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
                          "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
                          "<friendlyName>Kitchen</friendlyName><UDN>uuid:kitchen</UDN><serviceList><service>"
                          "<serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
                          "<controlURL>http://127.0.0.1:%1/av</controlURL></service></serviceList></device></root>")
        .arg(port)
        .toUtf8();
}

// Answers M-SEARCH on loopback with the renderer's description address.
struct SsdpResponder {
    QUdpSocket socket;
    // Read when a reply is written, not when the responder is built, so the fixture can fill it in
    // once the HTTP port is known. It must be set before the first search arrives.
    QByteArray location;
    SsdpResponder() {
        // Port 0 lets the system choose a free port; the fixture reads it back and points
        // discovery at it, so parallel runs do not collide.
        socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            // Qt does not signal readyRead again while an announced datagram is left unread, so
            // all pending ones are drained here. Anything other than a search is read and dropped.
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                if (!d.data().startsWith("M-SEARCH"))
                    continue;
                // The reply goes straight to the address and port the search came from, as SSDP
                // prescribes for search responses.
                socket.writeDatagram("HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nLOCATION: " +
                                         location + "\r\nUSN: uuid:kitchen::urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n",
                                     d.senderAddress(), d.senderPort());
            }
        });
    }
};

// Announces one AirPlay receiver at 127.0.0.1 as soon as it is asked.
class AnnouncingQuerier final : public DnsSdQuerier {
public:
    explicit AnnouncingQuerier(quint16 port) : m_port(port) {}
    bool start() override { return true; }
    void stop() override {}
    // Answers one step of the DNS-SD chain per question: PTR gives the instance, SRV gives the
    // host den.local with the port, A gives 127.0.0.1. Other record types get no answer. The name
    // asked for is echoed in the PTR record but is not otherwise checked.
    void ask(const QString &name, DnsRecordType type) override {
        const QString instance = QStringLiteral("Den._airplay._tcp.local");
        // Queued, so the record arrives after ask() has returned and the caller is not re-entered
        // in the middle of asking. With the querier as context, Qt drops the call if the querier
        // is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, name, type, instance] {
                if (type == DnsRecordType::ptr)
                    emit record(DnsRecord{DnsRecordType::ptr, name, instance, 0, {}});
                else if (type == DnsRecordType::srv)
                    emit record(DnsRecord{DnsRecordType::srv, instance, QStringLiteral("den.local"), m_port, {}});
                else if (type == DnsRecordType::a)
                    emit record(DnsRecord{DnsRecordType::a, QStringLiteral("den.local"), {}, 0, QHostAddress::LocalHost});
            },
            Qt::QueuedConnection);
    }

private:
    quint16 m_port;
};

// One HTTP server plays both receivers, telling them apart by path. The service is declared after
// the server, the responder and the channel, so it is destroyed before the things it talks to.
struct LanFixture : ::testing::Test {
    FakeHttpServer device; // the renderer's description and control, and the AirPlay receiver
    SsdpResponder ssdp;
    std::shared_ptr<ScriptedCastChannel> channel = std::make_shared<ScriptedCastChannel>();
    std::unique_ptr<CastService> service;
    // Looked up on each GetTransportInfo request. With PLAYING, a wait for playback on the
    // renderer can end without an error.
    QString transportState = QStringLiteral("PLAYING");

    LanFixture() {
        // The description address and its body both contain the server's port, so they can be
        // built only because device, an earlier member, already exists.
        ssdp.location = device.url(QStringLiteral("/desc.xml")).toUtf8();
        device.route("GET", QStringLiteral("/desc.xml"), FakeResponse::text(description(device.port()), 200, "text/xml"));
        // All AVTransport actions arrive at one address and differ in the SOAPAction header. The
        // state query needs a real answer; for the other actions an empty 200 is taken as success.
        device.route("POST", QStringLiteral("/av"), [this](const RecordedRequest &req) {
            if (req.header("soapaction").contains("#GetTransportInfo"))
                return FakeResponse::text("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                                          "<u:GetTransportInfoResponse xmlns:u=\"" + kAvTransport +
                                              "\"><CurrentTransportState>" + transportState.toUtf8() +
                                              "</CurrentTransportState></u:GetTransportInfoResponse></s:Body></s:Envelope>",
                                          200, "text/xml");
            return FakeResponse::text("", 200, "text/xml");
        });
        for (const char *path : {"/play", "/rate", "/scrub", "/stop"})
            device.route("POST", QString::fromLatin1(path), FakeResponse::text("", 200));
        CastServiceOptions options;
        options.chromecast = channel;
        // Turns Chromecast off for this fixture, yet messages delivered through the channel are
        // still heeded, which the listing test and the session test rely on.
        options.chromecastCapability = [] { return false; };
        options.lanCastCapability = [] { return true; };
        // Searches go to the loopback responder instead of the multicast group, and are repeated
        // every 100 ms so that discovery finishes quickly.
        options.dlnaDiscovery.group = QHostAddress::LocalHost;
        options.dlnaDiscovery.port = ssdp.socket.localPort();
        options.dlnaDiscovery.searchPeriod = 100ms;
        const quint16 port = device.port();
        options.airPlayQuerier = [port] { return std::make_unique<AnnouncingQuerier>(port); };
        // The proxy has just a loopback address to publish on. Casts of plain LAN files do not
        // need it; the failure test uses it to provoke the missing network error.
        options.proxy.lanAddress = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
        service = std::make_unique<CastService>(std::move(options));
    }
    ~LanFixture() override {
        // The service is shut down before its proxy is stopped, and runTask waits for that stop,
        // so the proxy is down before the members are destroyed.
        service->dispose();
        runTask(service->hlsProxy().stop());
    }
    void discover() {
        runTask(service->startDiscovery());
        // The two receivers are found independently and in no fixed order, so both are awaited. A
        // fatal assertion here leaves discover() but does not end the calling test.
        ASSERT_TRUE(runUntil([&] { return !target(CastProtocol::dlna).id.isEmpty() && !target(CastProtocol::airplay).id.isEmpty(); }, 10s));
    }
    CastTarget target(CastProtocol protocol) const {
        for (const CastTarget &t : service->devices())
            if (t.protocol == protocol)
                return t;
        // A default target has an empty id, which discover() reads as not found yet.
        return {};
    }
    // AVTransport actions and AirPlay requests in arrival order.
    QStringList received() const {
        QStringList out;
        for (const RecordedRequest &r : device.requests()) {
            // A header ending in #Play" is cut at the hash and loses its quote, leaving Play.
            // State queries sent to /av are listed too, as GetTransportInfo, while fetches of the
            // description are left out because they are GET requests to another path.
            if (r.path == QLatin1String("/av"))
                out.append(QString::fromLatin1(r.header("soapaction").split('#').value(1)).remove(QLatin1Char('"')));
            else if (r.method == "POST")
                out.append(r.path + (r.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + r.rawQuery));
        }
        return out;
    }
    // The body of the first AVTransport action of that name (discovery keeps
    // fetching the description meanwhile, so indexes into requests() shift).
    QByteArray actionBody(const char *action) const {
        // The hash ties the match to the start of the action name. An action that was not received
        // yields an empty body.
        for (const RecordedRequest &r : device.requests())
            if (r.path == QLatin1String("/av") && r.header("soapaction").contains(QByteArray("#") + action))
                return r.body;
        return {};
    }
    static CastMediaRequest media(const QString &url) {
        CastMediaRequest r;
        r.url = url;
        r.title = QStringLiteral("Film");
        r.duration = 120s;
        return r;
    }
};

} // namespace

TEST_F(LanFixture, DevicesAreListedByProtocolThenName) {
    channel->deliver(QStringLiteral("onCastDevices"),
                     QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("c2")}, {QStringLiteral("name"), QStringLiteral("beta")}},
                                  QVariantMap{{QStringLiteral("id"), QStringLiteral("c1")}, {QStringLiteral("name"), QStringLiteral("Alpha")}}});
    discover();
    QStringList order;
    for (const CastTarget &t : service->devices())
        order.append(QString(kCastProtocolNames.name(t.protocol)) + QLatin1Char(':') + t.name);
    // Protocols come in a fixed order, not an alphabetical one: dlna stands before airplay. Within
    // Chromecast the names are sorted, although beta was delivered first.
    EXPECT_EQ(order, (QStringList{QStringLiteral("chromecast:Alpha"), QStringLiteral("chromecast:beta"),
                                  QStringLiteral("dlna:Kitchen"), QStringLiteral("airplay:Den")}));
}

TEST_F(LanFixture, ARendererIsDrivenThroughItsTransport) {
    discover();
    const CastTarget kitchen = target(CastProtocol::dlna);
    const QString url = QStringLiteral("http://192.168.1.50/film.mp4");
    ASSERT_TRUE(runTask(service->castMedia(media(url), kitchen)));
    EXPECT_TRUE(service->isCasting());
    EXPECT_EQ(service->activeProtocol(), CastProtocol::dlna);
    EXPECT_EQ(service->deviceName(), QStringLiteral("Kitchen"));
    EXPECT_EQ(service->preferredTarget(), kitchen);
    EXPECT_EQ(received(), (QStringList{QStringLiteral("SetAVTransportURI"), QStringLiteral("Play")}));
    // The plain LAN file reaches the renderer under its own name; through the proxy it would have
    // been called v.mp4.
    EXPECT_TRUE(actionBody("SetAVTransportURI").contains("film.mp4"));
    // The renderer reports that it plays: the wait answers none.
    EXPECT_EQ(runTask(service->waitForPlaybackOrError(false)), std::nullopt);
    EXPECT_TRUE(service->playing());

    // Forgets the load, so that the next comparison covers just the three control actions.
    device.clearRequests();
    runTask(service->pause());
    EXPECT_FALSE(service->playing());
    runTask(service->seek(75s));
    // The position follows the request at once, without waiting for the renderer to report it. On
    // the wire, 75 seconds become 00:01:15.
    EXPECT_EQ(service->position(), 75s);
    runTask(service->playOrPause());
    EXPECT_TRUE(service->playing());
    EXPECT_EQ(received(), (QStringList{QStringLiteral("Pause"), QStringLiteral("Seek"), QStringLiteral("Play")}));
    EXPECT_TRUE(actionBody("Seek").contains("<Unit>REL_TIME</Unit><Target>00:01:15</Target>"));

    // A refused pause leaves the state as it was.
    device.route("POST", QStringLiteral("/av"), FakeResponse::withStatus(500));
    runTask(service->pause());
    EXPECT_TRUE(service->playing());

    // Makes the renderer accept actions again. This replaces the scripted handler, so from here on
    // a state query would get an empty body as well.
    device.route("POST", QStringLiteral("/av"), FakeResponse::text("", 200, "text/xml"));
    device.clearRequests();
    runTask(service->stop());
    EXPECT_EQ(received(), QStringList{QStringLiteral("Stop")});
    EXPECT_FALSE(service->isCasting());
    // Stopping also forgets the chosen target, so a later cast does not silently return to this
    // renderer.
    EXPECT_FALSE(service->preferredTarget());
}

TEST_F(LanFixture, AnAirPlayReceiverGetsRateAndScrub) {
    discover();
    const CastTarget den = target(CastProtocol::airplay);
    ASSERT_TRUE(runTask(service->castMedia(media(QStringLiteral("http://192.168.1.50/film.mp4")), den)));
    EXPECT_EQ(runTask(service->waitForPlaybackOrError(false)), std::nullopt);
    runTask(service->pause());
    runTask(service->seek(30s));
    runTask(service->play());
    runTask(service->stop());
    // AirPlay has no separate pause request here: pausing sets the rate to 0 and playing sets it
    // to 1. Seeking passes seconds with six decimals.
    EXPECT_EQ(received(), (QStringList{QStringLiteral("/play"), QStringLiteral("/rate?value=0.000000"),
                                       QStringLiteral("/scrub?position=30.000000"), QStringLiteral("/rate?value=1.000000"),
                                       QStringLiteral("/stop")}));
    EXPECT_TRUE(device.lastRequest(QStringLiteral("/play"))->body.contains("Start-Position: 0.0000"));
}

TEST_F(LanFixture, ACastOntoAnotherProtocolStopsTheRunningSession) {
    discover();
    ASSERT_TRUE(runTask(service->castMedia(media(QStringLiteral("http://192.168.1.50/a.mp4")), target(CastProtocol::airplay))));
    device.clearRequests();
    // No target named: the active one is used.
    ASSERT_TRUE(runTask(service->castMedia(media(QStringLiteral("http://192.168.1.50/b.mp4")))));
    // A second cast over the same protocol replaces the media with a new /play and sends no /stop
    // first.
    EXPECT_EQ(received(), QStringList{QStringLiteral("/play")});
    device.clearRequests();
    ASSERT_TRUE(runTask(service->castMedia(media(QStringLiteral("http://192.168.1.50/c.mp4")), target(CastProtocol::dlna))));
    // When the protocol changes, the old receiver is stopped before the new one is loaded, so two
    // devices do not play at once.
    EXPECT_EQ(received(), (QStringList{QStringLiteral("/stop"), QStringLiteral("SetAVTransportURI"), QStringLiteral("Play")}));
    EXPECT_EQ(service->activeProtocol(), CastProtocol::dlna);
}

TEST_F(LanFixture, FailuresOfLanLoadsCarryTheirTexts) {
    discover();
    // A renderer no longer listed.
    const CastTarget gone{CastProtocol::dlna, QStringLiteral("uuid:gone"), QStringLiteral("Old TV")};
    EXPECT_FALSE(runTask(service->castMedia(media(QStringLiteral("http://192.168.1.50/a.mp4")), gone)));
    EXPECT_EQ(service->lastError(), QStringLiteral("That DLNA device is no longer on the network."));
    const CastTarget goneAirPlay{CastProtocol::airplay, QStringLiteral("10.9.9.9:7000"), QStringLiteral("Old")};
    EXPECT_FALSE(runTask(service->castMedia(media(QStringLiteral("http://192.168.1.50/a.mp4")), goneAirPlay)));
    EXPECT_EQ(service->lastError(), QStringLiteral("That AirPlay device is no longer on the network."));
    // Neither unlisted target caused a request: the device list is consulted before anything is
    // sent.
    EXPECT_TRUE(received().isEmpty());

    // A loopback stream with only a loopback address to publish it on.
    EXPECT_FALSE(runTask(service->castMedia(media(device.url(QStringLiteral("/film.mp4"))), target(CastProtocol::dlna))));
    EXPECT_EQ(service->lastError(), QStringLiteral("DLNA failed: ") + kCastNoWifiText);

    // A renderer that refuses the address.
    device.route("POST", QStringLiteral("/av"), FakeResponse::withStatus(500));
    EXPECT_FALSE(runTask(service->castMedia(media(QStringLiteral("http://192.168.1.50/a.mp4")), target(CastProtocol::dlna))));
    EXPECT_EQ(service->lastError(), QStringLiteral("DLNA failed: DLNA SetAVTransportURI failed (500)"));
    EXPECT_FALSE(service->isCasting());
    // Each protocol puts its own name and the HTTP status in the text, which is why the refusal is
    // tried again with a different code for AirPlay.
    device.route("POST", QStringLiteral("/play"), FakeResponse::withStatus(403));
    EXPECT_FALSE(runTask(service->castMedia(media(QStringLiteral("http://192.168.1.50/a.mp4")), target(CastProtocol::airplay))));
    EXPECT_EQ(service->lastError(), QStringLiteral("AirPlay failed: AirPlay play failed (403)"));
}

TEST_F(LanFixture, ASessionStartedOnChromecastStopsTheLanReceiver) {
    discover();
    ASSERT_TRUE(runTask(service->castMedia(media(QStringLiteral("http://192.168.1.50/a.mp4")), target(CastProtocol::dlna))));
    // The Chromecast session ending changes nothing of a UPnP session.
    channel->deliver(QStringLiteral("onSessionEnded"));
    EXPECT_EQ(service->activeProtocol(), CastProtocol::dlna);
    device.clearRequests();
    channel->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Lounge"));
    EXPECT_EQ(service->activeProtocol(), CastProtocol::chromecast);
    EXPECT_EQ(service->activeTarget()->name, QStringLiteral("Lounge"));
    // The channel reports a session by name alone, so the active target has no id.
    EXPECT_TRUE(service->activeTarget()->id.isEmpty());
    // The switch to Chromecast is visible immediately, but the Stop to the renderer travels over
    // HTTP in the background, so it has to be awaited.
    ASSERT_TRUE(runUntil([&] { return received().contains(QStringLiteral("Stop")); }, 5s));
}
