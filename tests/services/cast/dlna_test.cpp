#include "core/errors.h"
#include "services/cast/dlna/dlna_avtransport.h"
#include "services/cast/dlna/dlna_discovery.h"
#include "services/cast/dlna/ssdp.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Supplies the root element with its default namespace, which the device elements passed in
// inherit. The argument is inserted unchanged, so it may nest further devices.
QString description(const QString &devices) {
    return QStringLiteral("<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                          "<specVersion><major>1</major></specVersion>") +
           devices + QStringLiteral("</root>");
}

// RenderingControl comes first with its own control URL, so a parser that simply took the first
// service would return /rc instead of the AVTransport one. An empty udn leaves the element out
// altogether. Values are not escaped, which lets the DTD test pass an entity reference as the
// name.
QString rendererDevice(const QString &name, const QString &udn, const QString &control) {
    return QStringLiteral("<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
                          "<friendlyName>%1</friendlyName>%2<serviceList><service>"
                          "<serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>"
                          "<controlURL>/rc</controlURL></service><service>"
                          "<serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
                          "<controlURL>%3</controlURL></service></serviceList></device>")
        .arg(name, udn.isEmpty() ? QString() : QStringLiteral("<UDN>%1</UDN>").arg(udn), control);
}

} // namespace

TEST(Ssdp, Headers) {
    // Names are lower-cased, values trimmed, and each line is split at its first colon, so the
    // colons inside the URL survive. Lines without a colon or without a name are dropped, the
    // later of two equal headers wins, and the blank line ends parsing. That leaves location, usn
    // and st, hence the size of 3.
    const auto h = parseSsdpHeaders(QStringLiteral("HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.3:49152/d.xml \r\n"
                                                   "no colon here\r\n: empty name\r\nUSN:  uuid:abc::urn:x \r\n"
                                                   "st: first\nST: second\r\n\r\nX-AFTER: ignored\r\n"));
    EXPECT_EQ(h.value(QStringLiteral("location")), QStringLiteral("http://10.0.0.3:49152/d.xml"));
    EXPECT_EQ(h.value(QStringLiteral("usn")), QStringLiteral("uuid:abc::urn:x"));
    EXPECT_EQ(h.value(QStringLiteral("st")), QStringLiteral("second"));
    EXPECT_FALSE(h.contains(QStringLiteral("x-after")));
    EXPECT_EQ(h.size(), 3);

    // Either header is enough: st naming the device type, or usn naming the AVTransport service.
    // The keys are in lower case, as parseSsdpHeaders returns them.
    EXPECT_TRUE(ssdpLooksLikeMediaRenderer({{QStringLiteral("st"), QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1")}}));
    EXPECT_TRUE(ssdpLooksLikeMediaRenderer({{QStringLiteral("usn"), QStringLiteral("uuid:1::urn:schemas-upnp-org:service:AVTransport:1")}}));
    EXPECT_FALSE(ssdpLooksLikeMediaRenderer({{QStringLiteral("st"), QStringLiteral("upnp:rootdevice")}}));

    // Compared whole because the line ends and the closing blank line are part of the message;
    // without that blank line the header block would not be finished.
    EXPECT_EQ(QString::fromUtf8(ssdpSearchDatagram(QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1"))),
              QStringLiteral("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
                             "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n"));

    // The base has a directory, which separates the two relative forms: /ctl replaces the whole
    // path, while av/ctl replaces just desc.xml and stays under /dev/.
    const QUrl base(QStringLiteral("http://10.0.0.3:49152/dev/desc.xml"));
    EXPECT_EQ(resolveUpnpUrl(base, QStringLiteral(" /ctl ")), QUrl(QStringLiteral("http://10.0.0.3:49152/ctl")));
    EXPECT_EQ(resolveUpnpUrl(base, QStringLiteral("av/ctl")), QUrl(QStringLiteral("http://10.0.0.3:49152/dev/av/ctl")));
    // An absolute reference to another host resolves here without complaint. Keeping to the
    // answering host is left to rendererFromDescription, tested below.
    EXPECT_EQ(resolveUpnpUrl(base, QStringLiteral("http://10.0.0.9/x")), QUrl(QStringLiteral("http://10.0.0.9/x")));
    // Under the URL rules an empty reference means the base document itself, so a blank one must
    // yield no value instead.
    EXPECT_FALSE(resolveUpnpUrl(base, QStringLiteral("  ")));
}

TEST(DlnaDescription, Renderers) {
    const QUrl url(QStringLiteral("http://10.0.0.3:49152/desc.xml"));
    // The description's own UDN wins over the fallback id in the last argument, and id and name
    // are trimmed.
    const auto plain = rendererFromDescription(description(rendererDevice(QStringLiteral(" Living Room "),
                                                                         QStringLiteral(" uuid:r1 "), QStringLiteral("/av"))),
                                               url, QStringLiteral("fallback"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, QStringLiteral("uuid:r1"));
    EXPECT_EQ(plain->name, QStringLiteral("Living Room"));
    EXPECT_EQ(plain->controlUrl, QUrl(QStringLiteral("http://10.0.0.3:49152/av")));
    EXPECT_EQ(plain->serviceType, QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1"));

    // A root device that is not a renderer but embeds one.
    const QString embedded = QStringLiteral("<device><deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>"
                                            "<friendlyName>Box</friendlyName><UDN>uuid:root</UDN><deviceList>") +
                             rendererDevice(QStringLiteral("Box Renderer"), QStringLiteral("uuid:inner"),
                                            QStringLiteral("http://10.0.0.3:8000/ctl")) +
                             QStringLiteral("</deviceList></device>");
    // The result carries the inner device's identity, not that of the root around it. Its control
    // URL uses port 8000 while the description came from 49152, so a different port on the same
    // host is accepted.
    const auto inner = rendererFromDescription(description(embedded), url, QStringLiteral("fallback"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->id, QStringLiteral("uuid:inner"));
    EXPECT_EQ(inner->controlUrl, QUrl(QStringLiteral("http://10.0.0.3:8000/ctl")));

    // Without a UDN the last argument becomes the id exactly as given, including the part after
    // the double colon.
    const auto noUdn = rendererFromDescription(description(rendererDevice(QStringLiteral("TV"), {}, QStringLiteral("ctl"))),
                                               url, QStringLiteral("uuid:x::urn:y"));
    ASSERT_TRUE(noUdn);
    EXPECT_EQ(noUdn->id, QStringLiteral("uuid:x::urn:y"));

    const QString server = QStringLiteral("<device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
                                          "<friendlyName>NAS</friendlyName></device>");
    EXPECT_FALSE(rendererFromDescription(description(server), url, {}));
    EXPECT_FALSE(rendererFromDescription(description(rendererDevice(QStringLiteral("  "), {}, QStringLiteral("/av"))), url, {}));
    // The control URL must stay on the host that answered.
    EXPECT_FALSE(rendererFromDescription(
        description(rendererDevice(QStringLiteral("TV"), {}, QStringLiteral("http://192.168.9.9/av"))), url, {}));
    EXPECT_FALSE(rendererFromDescription(description(rendererDevice(QStringLiteral("TV"), {}, QString())), url, {}));
    // No DTD, so no entities from outside input.
    const QString withDtd = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY e \"x\">]>") +
                            description(rendererDevice(QStringLiteral("&e;"), {}, QStringLiteral("/av")));
    EXPECT_FALSE(rendererFromDescription(withDtd, url, {}));
    // Truncated XML gives an empty result instead of an exception.
    EXPECT_FALSE(rendererFromDescription(QStringLiteral("<root><device>"), url, {}));
}

namespace {

// Gives each test a fresh server, transport and renderer. The server is declared first, so it
// exists before the constructor asks it for a URL and outlives the transport on teardown.
struct AvFixture : ::testing::Test {
    FakeHttpServer renderer;
    DlnaAvTransport transport;
    DlnaRenderer target{QStringLiteral("uuid:1"), QStringLiteral("TV"), QUrl(), QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1")};
    AvFixture() { target.controlUrl = QUrl(renderer.url(QStringLiteral("/av"))); }
    // Lists the SOAPAction headers in the order the requests arrived, one entry per request, so
    // the size doubles as a request count.
    QList<QByteArray> actions() const {
        QList<QByteArray> out;
        for (const auto &r : renderer.requests())
            out.append(r.header("soapaction"));
        return out;
    }
};

} // namespace

TEST_F(AvFixture, LoadSendsUriPlayAndSeek) {
    // One route serves the whole sequence, because every action posts to the same control URL and
    // differs only in its header and body.
    renderer.route("POST", QStringLiteral("/av"), FakeResponse::text("<ok/>", 200, "text/xml"));
    CastMediaRequest request;
    request.url = QStringLiteral("http://10.0.0.2:5000/u/x/v.mp4?sig=a&b");
    request.title = QStringLiteral("Tom & Jerry");
    request.position = 3723s;
    runTask(transport.load(target, request));
    const auto sent = actions();
    // Must be an ASSERT: the lines below index three entries and would run past the end of a
    // shorter list.
    ASSERT_EQ(sent.size(), 3);
    // The inner quotes belong to the header value itself.
    EXPECT_EQ(sent[0], "\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\"");
    EXPECT_EQ(sent[1], "\"urn:schemas-upnp-org:service:AVTransport:1#Play\"");
    EXPECT_EQ(sent[2], "\"urn:schemas-upnp-org:service:AVTransport:1#Seek\"");
    const auto requests = renderer.requests();
    EXPECT_EQ(requests[0].header("content-type"), "text/xml; charset=\"utf-8\"");
    const QString set = QString::fromUtf8(requests[0].body);
    EXPECT_TRUE(set.contains(QStringLiteral("<CurrentURI>http://10.0.0.2:5000/u/x/v.mp4?sig=a&amp;b</CurrentURI>")));
    // The title is escaped twice because the DIDL document travels as text inside the SOAP body.
    // The ampersand becomes &amp; in the DIDL, and escaping that document turns it into &amp;amp;.
    EXPECT_TRUE(set.contains(QStringLiteral("&lt;dc:title&gt;Tom &amp;amp; Jerry&lt;/dc:title&gt;"))) << set.toStdString();
    EXPECT_TRUE(QString::fromUtf8(requests[1].body).contains(QStringLiteral("<InstanceID>0</InstanceID><Speed>1</Speed>")));
    // The position of 3723 s is 3600 + 120 + 3, hence 01:02:03.
    EXPECT_TRUE(QString::fromUtf8(requests[2].body).contains(QStringLiteral("<Unit>REL_TIME</Unit><Target>01:02:03</Target>")));
}

TEST_F(AvFixture, FailuresAndLiveStreams) {
    int calls = 0;
    renderer.route("POST", QStringLiteral("/av"), [&calls](const RecordedRequest &req) {
        ++calls;
        if (req.header("soapaction").contains("#Play"))
            return FakeResponse::withStatus(500);
        return FakeResponse::text("<ok/>");
    });
    CastMediaRequest request;
    request.url = QStringLiteral("http://h/a.mp4");
    try {
        runTask(transport.load(target, request));
        // Reached only if load returns normally; without it, a swallowed error would let the test
        // pass.
        FAIL() << "Play should fail";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("DLNA Play failed (500)"));
    }
    // The two calls are SetAVTransportURI and the refused Play, so the error ends the load without
    // a retry.
    EXPECT_EQ(calls, 2);

    // A live stream is not sought; a failing Seek does not fail the load.
    renderer.route("POST", QStringLiteral("/av"), [](const RecordedRequest &req) {
        if (req.header("soapaction").contains("#Seek"))
            return FakeResponse::withStatus(500);
        return FakeResponse::text("<ok/>");
    });
    // Requests from the part before are still recorded, so each count below starts from an emptied
    // list.
    renderer.clearRequests();
    request.live = true;
    request.position = 60s;
    runTask(transport.load(target, request));
    // The position is 60 s, yet only the URI and Play go out, because the stream is live.
    EXPECT_EQ(actions().size(), 2);
    renderer.clearRequests();
    request.live = false;
    runTask(transport.load(target, request));
    // With the same position and live switched off, the third request is the Seek. It is answered
    // with 500, and load still returns normally.
    EXPECT_EQ(actions().size(), 3);
    renderer.clearRequests();
    request.position = 0s;
    runTask(transport.load(target, request));
    // Position zero needs no Seek, so the count drops back to two.
    EXPECT_EQ(actions().size(), 2);

    // A service type that would break the SOAPAction header is refused unsent.
    renderer.clearRequests();
    DlnaRenderer bad = target;
    // The line break would end the SOAPAction header and start a second one. The request count of
    // zero below shows that the check happens before anything is sent.
    bad.serviceType = QStringLiteral("urn:x\r\nX-Injected: 1");
    EXPECT_THROW(runTask(transport.stop(bad)), UserFacingError);
    EXPECT_EQ(renderer.requestCount(), 0);
}

namespace {

// Answers searches on loopback as a device would, from a chosen address.
struct FakeResponder {
    QUdpSocket socket;
    // Left empty, this or usn drops its header from the answer.
    QString location;
    QString usn;
    int searches = 0;
    // Port 0 lets the system pick a free port, which tests read back with localPort. The bound
    // address is the one discovery sees as the sender, and so decides which host counts as
    // answering.
    explicit FakeResponder(const QHostAddress &from) {
        socket.bind(from, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            // Reads until the queue is empty, since one readyRead may stand for several datagrams
            // and no new signal is due while some remain unread.
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket.receiveDatagram();
                if (!d.data().startsWith("M-SEARCH"))
                    continue;
                // Counted before the answer is written, so a test that waits on this number must
                // still allow time for the answer to arrive.
                ++searches;
                QByteArray answer = "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n";
                if (!location.isEmpty())
                    answer += "LOCATION: " + location.toUtf8() + "\r\n";
                if (!usn.isEmpty())
                    answer += "USN: " + usn.toUtf8() + "\r\n";
                // Adds the blank line that ends the headers and replies straight to the address
                // and port the search came from.
                socket.writeDatagram(answer + "\r\n", d.senderAddress(), d.senderPort());
            }
        });
    }
};

} // namespace

TEST(DlnaDiscovery, FetchesDescriptionsOnlyFromTheAnsweringHost) {
    FakeHttpServer device;
    device.route("GET", QStringLiteral("/desc.xml"),
                 FakeResponse::text(description(rendererDevice(QStringLiteral("Kitchen"), QStringLiteral("uuid:k"),
                                                               QStringLiteral("/av")))
                                        .toUtf8(),
                                    200, "text/xml; charset=utf-8"));
    // Answers from a second loopback address while its location points to the HTTP server on
    // another host, which is the mismatch discovery must refuse.
    FakeResponder foreign(QHostAddress(QStringLiteral("127.0.0.2")));
    foreign.location = device.url(QStringLiteral("/desc.xml"));
    DlnaDiscoveryOptions options;
    // The search goes to the responder's own address instead of a multicast group, so the test
    // does not depend on multicast reaching this machine.
    options.group = QHostAddress(QStringLiteral("127.0.0.2"));
    options.port = foreign.socket.localPort();
    options.searchPeriod = 50ms;
    DlnaDiscovery ignoring({}, options);
    ignoring.start();
    ASSERT_TRUE(ignoring.isRunning());
    ASSERT_TRUE(runUntil([&] { return foreign.searches >= 4; }));
    // The fourth search has been counted but its answer may still be on the way. Without this
    // pause the empty list could merely mean that nothing had been handled yet.
    spinFor(100ms);
    EXPECT_TRUE(ignoring.renderers().isEmpty());
    // Stronger than the empty list: the description was not even requested, rather than fetched
    // and then discarded.
    EXPECT_EQ(device.requestCount(), 0);

    FakeResponder local(QHostAddress::LocalHost);
    local.location = device.url(QStringLiteral("/desc.xml"));
    local.usn = QStringLiteral("uuid:k::urn:schemas-upnp-org:device:MediaRenderer:1");
    options.group = QHostAddress::LocalHost;
    options.port = local.socket.localPort();
    int changes = 0;
    DlnaDiscovery discovery({}, options);
    discovery.start([&] { ++changes; });
    // A second start while running must leave the first callback in place. If this one were ever
    // called it would add 100, which the check for fewer than 100 changes would catch.
    discovery.start([&] { changes += 100; });
    // Waiting for two changes makes sure a repeated answer has been processed before the list is
    // checked for duplicates.
    ASSERT_TRUE(runUntil([&] { return changes >= 2; }));
    // Fetched again on each answer, listed once.
    ASSERT_EQ(discovery.renderers().size(), 1);
    EXPECT_EQ(discovery.renderers()[0].name, QStringLiteral("Kitchen"));
    // The lookup uses the UDN from the description, not the longer usn from the search answer.
    EXPECT_EQ(discovery.renderer(QStringLiteral("uuid:k"))->controlUrl, QUrl(device.url(QStringLiteral("/av"))));
    EXPECT_LT(changes, 100);
    discovery.stop();
    EXPECT_FALSE(discovery.isRunning());
    // Stopping ends the search but keeps what was found, so a renderer can still be picked
    // afterwards.
    EXPECT_EQ(discovery.renderers().size(), 1);
}
