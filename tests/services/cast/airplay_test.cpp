/*
 * Tests AirPlay casting from the text formats up to the requests sent to a receiver, with no real
 * device. Discovery gets its records from a querier double: a PTR record names an instance, its
 * SRV record a host and port, and the A record of that host the address that makes a device. DNS
 * answers for the parser are put together byte by byte, independently of the encoder. The client
 * talks to a fake HTTP server on loopback.
 */
#include "core/errors.h"
#include "services/cast/airplay/airplay_client.h"
#include "services/cast/airplay/airplay_discovery.h"
#include "services/cast/airplay/dns_sd.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The querier double: records the questions, answers what a test pushes.
class FakeDnsSdQuerier final : public DnsSdQuerier {
public:
    // Held by both the test and the double, because discovery owns the querier and the log has to
    // remain readable when that object is gone.
    struct Log {
        QList<QPair<QString, DnsRecordType>> questions;
        int starts = 0;
        // Makes start() report failure; the attempt is counted all the same.
        bool refuse = false;
    };
    explicit FakeDnsSdQuerier(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    bool start() override {
        ++m_log->starts;
        return !m_log->refuse;
    }
    void stop() override {}
    void ask(const QString &name, DnsRecordType type) override { m_log->questions.append({name, type}); }
    // Discovery handles the record within this call, so tests can check its state right after a
    // push without running the event loop.
    void push(const DnsRecord &r) { emit record(r); }

private:
    std::shared_ptr<Log> m_log;
};

// In a PTR record the service is the name and the instance the target. In an SRV record the
// instance is the name and the host the target.
DnsRecord ptr(const QString &instance) {
    return DnsRecord{DnsRecordType::ptr, QStringLiteral("_airplay._tcp.local"), instance, 0, {}};
}
DnsRecord srv(const QString &instance, const QString &host, quint16 port) {
    return DnsRecord{DnsRecordType::srv, instance, host, port, {}};
}
DnsRecord a(const QString &host, const QString &ip) {
    return DnsRecord{DnsRecordType::a, host, {}, 0, QHostAddress(ip)};
}

// A DNS name in wire form (no compression).
QByteArray wireName(const QList<QByteArray> &labels) {
    QByteArray out;
    // Each label is preceded by its length, and a zero byte ends the name: "tv", "local" takes
    // 1+2+1+5+1 = 10 bytes. Labels must stay below 64 bytes, as higher length bytes do not stand
    // for plain labels.
    for (const QByteArray &l : labels)
        out += char(l.size()) + l;
    return out + '\0';
}

// High byte first, as DNS wants it: 7000 becomes 0x1b 0x58.
QByteArray u16(int v) {
    return QByteArray(1, char(v >> 8)) + char(v & 0xff);
}

// The two top bits mark a pointer and the other 14 hold an offset from the start of the message,
// so offset 12 becomes 0xc0 0x0c.
QByteArray pointerTo(int offset) {
    return QByteArray(1, char(0xc0 | (offset >> 8))) + char(offset & 0xff);
}

} // namespace

TEST(AirPlay, NamesAndStartPositions) {
    // DNS escapes are decimal: \032 is character 32, a space. An escaped dot belongs to the name
    // and does not separate labels.
    EXPECT_EQ(airPlayPrettyName(QStringLiteral("Living\\032Room._airplay._tcp.local")), QStringLiteral("Living Room"));
    EXPECT_EQ(airPlayPrettyName(QStringLiteral("Apple TV\\.2._airplay._tcp.local")), QStringLiteral("Apple TV.2"));
    // The trailing space keeps ".local" from being the end of the text, so the suffix stays and
    // only the spaces go.
    EXPECT_EQ(airPlayPrettyName(QStringLiteral("  Box.local ")), QStringLiteral("Box.local"));
    EXPECT_EQ(airPlayPrettyName(QStringLiteral("Box.local")), QStringLiteral("Box"));

    // The position is sent as a fraction of the duration, 30 s of 60 s being 0.5000. A missing or
    // zero duration gives 0, and results outside 0 to 1 are clamped, as with 90 s or -5 s of 60 s.
    EXPECT_EQ(airPlayStartPosition(30s, std::nullopt), QStringLiteral("0.0000"));
    EXPECT_EQ(airPlayStartPosition(30s, 0ms), QStringLiteral("0.0000"));
    EXPECT_EQ(airPlayStartPosition(30s, 60s), QStringLiteral("0.5000"));
    EXPECT_EQ(airPlayStartPosition(90s, 60s), QStringLiteral("1.0000"));
    EXPECT_EQ(airPlayStartPosition(-5s, 60s), QStringLiteral("0.0000"));
    EXPECT_EQ(airPlayStartPosition(1s, 3s), QStringLiteral("0.3333"));
}

TEST(DnsSd, WireForms) {
    const QByteArray q = encodeDnsQuestion(QStringLiteral("_airplay._tcp.local"), DnsRecordType::ptr);
    // The lengths 12 and 4 are given because a plain C string would end at its first zero byte.
    // After the header with its one question come the name, type 12 and class 1.
    EXPECT_EQ(q, QByteArray("\0\0\0\0\0\1\0\0\0\0\0\0", 12) + wireName({"_airplay", "_tcp", "local"}) + QByteArray("\0\x0c\0\x01", 4));
    // Skips the 12 header bytes. The length byte 4 shows that the escaped dot is counted as a
    // character of the label "TV.1".
    EXPECT_EQ(encodeDnsQuestion(QStringLiteral("TV\\.1._airplay._tcp.local"), DnsRecordType::srv).mid(12, 4),
              QByteArray("\x04TV.1", 5).left(4));

    // An answer: PTR, then SRV and A with names compressed to earlier ones.
    QByteArray m("\0\0\x84\0\0\0\0\x03\0\0\0\0", 12);
    const int service = m.size();
    m += wireName({"_airplay", "_tcp", "local"});
    m += QByteArray("\0\x0c\0\x01\0\0\x11\x94", 8);
    const QByteArray instance = QByteArray("\x0bLiving Room") + pointerTo(service);
    m += u16(instance.size()) + instance;
    // Offsets count from the start of the message, so this is taken once the data is in place. The
    // SRV name then needs two jumps: to the instance label, and from its end to the service name.
    const int instanceAt = m.size() - instance.size();
    // Type 0x21 is SRV. The class is 1 with the top bit set, which mDNS uses as a cache-flush
    // mark, so the parser must not take it for another class.
    m += pointerTo(instanceAt) + QByteArray("\0\x21\x80\x01\0\0\0\x78", 8);
    const QByteArray host = wireName({"tv", "local"});
    // Priority, weight and port take six bytes before the host name, so the data length is 6 + 10
    // = 16.
    m += u16(6 + host.size()) + QByteArray("\0\0\0\0\x1b\x58", 6) + host;
    const int hostAt = m.size() - host.size();
    m += pointerTo(hostAt) + QByteArray("\0\x01\x80\x01\0\0\0\x78\0\x04", 10) + QByteArray("\x0a\x4d\0\x01", 4);
    const QList<DnsRecord> records = parseDnsRecords(m);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].type, DnsRecordType::ptr);
    EXPECT_EQ(records[0].target, QStringLiteral("Living Room._airplay._tcp.local"));
    EXPECT_EQ(records[1].type, DnsRecordType::srv);
    EXPECT_EQ(records[1].name, QStringLiteral("Living Room._airplay._tcp.local"));
    EXPECT_EQ(records[1].target, QStringLiteral("tv.local"));
    EXPECT_EQ(records[1].port, 7000);
    EXPECT_EQ(records[2].address, QHostAddress(QStringLiteral("10.77.0.1")));

    // Cutting three bytes leaves one of the four address bytes. The whole message is refused, with
    // no partial list.
    EXPECT_THROW(parseDnsRecords(m.left(m.size() - 3)), std::runtime_error);
    // The name at offset 12 is a pointer to offset 12, that is, to itself. It has to be rejected,
    // not followed forever.
    QByteArray loop("\0\0\x84\0\0\0\0\x01\0\0\0\0\xc0\x0c", 14);
    EXPECT_THROW(parseDnsRecords(loop), std::runtime_error);
}

TEST(AirPlayDiscovery, ResolvesInstancesToDevices) {
    auto log = std::make_shared<FakeDnsSdQuerier::Log>();
    FakeDnsSdQuerier *querier = nullptr;
    AirPlayDiscovery discovery([&] {
        auto q = std::make_unique<FakeDnsSdQuerier>(log);
        // Discovery takes the ownership, so this pointer is usable only as long as discovery keeps
        // the querier.
        querier = q.get();
        return q;
    });
    int changes = 0;
    discovery.start([&] { ++changes; });
    // A second start while running is ignored together with its callback; otherwise the counts of
    // changes below would be off by hundreds.
    discovery.start([&] { changes += 100; });
    ASSERT_TRUE(discovery.isRunning());
    EXPECT_EQ(log->starts, 1);
    ASSERT_EQ(log->questions.size(), 1);
    EXPECT_EQ(log->questions[0].first, QStringLiteral("_airplay._tcp.local"));

    const QString tv = QStringLiteral("Living\\032Room._airplay._tcp.local");
    querier->push(ptr(tv));
    EXPECT_EQ(log->questions.last(), qMakePair(tv, DnsRecordType::srv));
    querier->push(srv(tv, QStringLiteral("tv.local"), 7000));
    // One instance may name several hosts. Each new host leads to an A question and can become a
    // device of its own.
    querier->push(srv(tv, QStringLiteral("tv2.local"), 7000));
    EXPECT_EQ(log->questions.last(), qMakePair(QStringLiteral("tv2.local"), DnsRecordType::a));
    // Host names match regardless of case, so this answers the question for tv.local.
    querier->push(a(QStringLiteral("TV.local"), QStringLiteral("10.0.0.20")));
    querier->push(a(QStringLiteral("tv.local"), QStringLiteral("10.0.0.99"))); // only the first answer counts
    querier->push(a(QStringLiteral("tv2.local"), QStringLiteral("10.0.0.21")));
    querier->push(srv(tv, QStringLiteral("tv.local"), 7000)); // repeated: nothing new
    ASSERT_EQ(discovery.devices().size(), 2);
    // One change for each of the two addresses. The second answer for tv.local and the repeated
    // SRV record report nothing.
    EXPECT_EQ(changes, 2);
    const auto first = discovery.device(QStringLiteral("10.0.0.20:7000"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, QStringLiteral("Living Room"));
    EXPECT_EQ(first->baseUri(), QUrl(QStringLiteral("http://10.0.0.20:7000")));
    EXPECT_TRUE(discovery.device(QStringLiteral("10.0.0.21:7000")));

    // Records of other services or of unknown instances are ignored.
    querier->push(DnsRecord{DnsRecordType::ptr, QStringLiteral("_raop._tcp.local"), QStringLiteral("x._raop._tcp.local"), 0, {}});
    querier->push(srv(QStringLiteral("Other._airplay._tcp.local"), QStringLiteral("o.local"), 1));
    // The last question is still the earlier one, so neither record has led to a new one.
    EXPECT_EQ(log->questions.last(), qMakePair(QStringLiteral("tv2.local"), DnsRecordType::a));

    // The same address and port under a new name replaces the entry.
    const QString renamed = QStringLiteral("Den._airplay._tcp.local");
    querier->push(ptr(renamed));
    querier->push(srv(renamed, QStringLiteral("den.local"), 7000));
    querier->push(a(QStringLiteral("den.local"), QStringLiteral("10.0.0.20")));
    EXPECT_EQ(discovery.device(QStringLiteral("10.0.0.20:7000"))->name, QStringLiteral("Den"));
    EXPECT_EQ(changes, 3);
    // The id is address and port, so the new name takes over the existing place in the list.
    EXPECT_EQ(discovery.devices()[0].name, QStringLiteral("Den"));

    discovery.stop();
    EXPECT_FALSE(discovery.isRunning());
    discovery.start();
    // Devices found earlier survive a stop and a restart, although the querier is started anew.
    EXPECT_EQ(discovery.devices().size(), 2);
    EXPECT_EQ(log->starts, 2);

    auto refused = std::make_shared<FakeDnsSdQuerier::Log>();
    refused->refuse = true;
    AirPlayDiscovery offline([&] { return std::make_unique<FakeDnsSdQuerier>(refused); });
    offline.start();
    EXPECT_FALSE(offline.isRunning());
    EXPECT_TRUE(refused->questions.isEmpty());
}

TEST(AirPlayClient, PlayAndStop) {
    FakeHttpServer receiver;
    receiver.route("POST", QStringLiteral("/play"), FakeResponse::text(""));
    receiver.route("POST", QStringLiteral("/stop"), FakeResponse::withStatus(500));
    const AirPlayDevice device{QStringLiteral("127.0.0.1:%1").arg(receiver.port()), QStringLiteral("TV"),
                               QStringLiteral("127.0.0.1"), receiver.port()};
    AirPlayClient client;
    CastMediaRequest request;
    request.url = QStringLiteral("http://10.0.0.2:5000/u/x/v.mp4?sig=s");
    request.position = 30s;
    request.duration = 60s;
    runTask(client.load(device, request));
    const auto play = receiver.lastRequest(QStringLiteral("/play"));
    ASSERT_TRUE(play);
    EXPECT_EQ(play->header("user-agent"), "MediaControl/1.0");
    EXPECT_EQ(play->header("content-type"), "text/parameters");
    EXPECT_EQ(play->body, "Content-Location: http://10.0.0.2:5000/u/x/v.mp4?sig=s\nStart-Position: 0.5000\n");
    // A refused stop is not a failure.
    EXPECT_NO_THROW(runTask(client.stop(device)));
    EXPECT_EQ(receiver.requestCount(QStringLiteral("/stop")), 1);
    EXPECT_TRUE(receiver.lastRequest(QStringLiteral("/stop"))->body.isEmpty());

    // Replaces the answer set above for the same path, so the second load is refused.
    receiver.route("POST", QStringLiteral("/play"), FakeResponse::withStatus(403));
    // Written out as try and catch because the text of the error is checked as well, not only its
    // type.
    try {
        runTask(client.load(device, request));
        FAIL() << "a refused play must fail";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("AirPlay play failed (403)"));
    }
}
