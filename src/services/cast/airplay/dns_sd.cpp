/*
 * Speaks multicast DNS over one UDP socket: questions are encoded and sent, and the PTR, SRV and A
 * records of what comes back are emitted one by one. start must open the socket first, as a
 * question sent without one goes nowhere. ask sends a question at once and twice again later;
 * readPackets drains the socket, lets parseDnsRecords take an answer apart with DnsReader, and
 * drops a packet that makes it throw. stop closes the socket and start may follow it.
 */
#include "services/cast/airplay/dns_sd.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>
#include <stdexcept>

namespace kivo {

namespace {

// Labels of a presentation-form name; "\." keeps a dot inside a label.
QList<QByteArray> nameLabels(const QString &name) {
    // For example My\.TV._tcp gives the labels My.TV and _tcp. A backslash takes the character
    // after it as it is; one at the very end stands for itself.
    QList<QByteArray> labels;
    QString current;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c == QLatin1Char('\\') && i + 1 < name.size()) {
            current += name[++i];
        } else if (c == QLatin1Char('.')) {
            labels.append(current.toUtf8());
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        labels.append(current.toUtf8());
    return labels;
}

// Reads big-endian fields at a caller's offset and moves the offset past them. Reads go through
// need first, so a short message throws instead of being read beyond its end. The reader keeps a
// reference, so the bytes must outlive it.
class DnsReader {
public:
    explicit DnsReader(const QByteArray &data) : m_data(data) {}

    quint8 u8(int &at) const {
        need(at, 1);
        return static_cast<quint8>(m_data[at++]);
    }
    quint16 u16(int &at) const {
        need(at, 2);
        const quint16 v = static_cast<quint16>((static_cast<quint8>(m_data[at]) << 8) | static_cast<quint8>(m_data[at + 1]));
        at += 2;
        return v;
    }
    QString name(int &at) const {
        QString out;
        int pos = at;
        bool jumped = false;
        for (int hops = 0;; ++hops) {
            // Labels and pointers both count, so a pointer to itself ends in an error and not in
            // an endless loop.
            if (hops > 64)
                throw std::runtime_error("DNS name loops");
            const quint8 len = u8(pos);
            if (len == 0)
                break;
            // Two set top bits make a pointer of 14 bits: the bytes c0 0c lead to offset 12.
            // Reading goes on there, but at moves just past the first pointer, since the record
            // continues behind it.
            if ((len & 0xc0) == 0xc0) {
                const int target = ((len & 0x3f) << 8) | u8(pos);
                if (!jumped)
                    at = pos;
                jumped = true;
                pos = target;
                continue;
            }
            if (len > 63)
                throw std::runtime_error("DNS label too long");
            need(pos, len);
            QString label = QString::fromUtf8(m_data.mid(pos, len));
            // Backslashes are doubled before dots are escaped; the other way round would double
            // the ones just added for the dots.
            label.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            label.replace(QLatin1Char('.'), QLatin1String("\\."));
            if (!out.isEmpty())
                out += QLatin1Char('.');
            out += label;
            pos += len;
            if (out.size() > 1024)
                throw std::runtime_error("DNS name too long");
        }
        if (!jumped)
            at = pos;
        return out;
    }
    void need(int at, int n) const {
        if (at < 0 || n < 0 || at + n > m_data.size())
            throw std::runtime_error("DNS message truncated");
    }

private:
    const QByteArray &m_data;
};

} // namespace

QByteArray encodeDnsQuestion(const QString &name, DnsRecordType type) {
    // The 12 header bytes stay zero but for the question count. The name _airplay._tcp.local
    // follows as 8 _airplay, 4 _tcp, 5 local and a closing 0; then come type and class, high byte
    // first.
    QByteArray out(12, '\0');
    out[5] = 1; // one question
    for (const QByteArray &label : nameLabels(name)) {
        out.append(static_cast<char>(std::min<qsizetype>(label.size(), 63)));
        out.append(label.left(63));
    }
    out.append('\0');
    const quint16 t = static_cast<quint16>(type);
    out.append(static_cast<char>(t >> 8));
    out.append(static_cast<char>(t & 0xff));
    out.append('\0');
    out.append('\1'); // class IN, unicast-response bit clear
    return out;
}

QList<DnsRecord> parseDnsRecords(const QByteArray &message) {
    DnsReader r(message);
    int at = 4;
    const int questions = r.u16(at);
    // The three record sections share one layout, so their counts are added up and they are read
    // as one list.
    const int records = r.u16(at) + r.u16(at) + r.u16(at);
    for (int i = 0; i < questions; ++i) {
        r.name(at);
        at += 4;
    }
    QList<DnsRecord> out;
    for (int i = 0; i < records; ++i) {
        DnsRecord rec;
        rec.name = r.name(at);
        const quint16 type = r.u16(at);
        r.u16(at); // class
        at += 4;   // ttl
        const int length = r.u16(at);
        r.need(at, length);
        // The next record starts at end whatever this one holds, so kinds that are not wanted are
        // stepped over; p is a cursor of its own for the data.
        const int end = at + length;
        int p = at;
        if (type == static_cast<quint16>(DnsRecordType::ptr)) {
            rec.type = DnsRecordType::ptr;
            rec.target = r.name(p);
            out.append(rec);
        } else if (type == static_cast<quint16>(DnsRecordType::srv)) {
            rec.type = DnsRecordType::srv;
            p += 4; // priority, weight
            rec.port = r.u16(p);
            rec.target = r.name(p);
            out.append(rec);
        } else if (type == static_cast<quint16>(DnsRecordType::a) && length == 4) {
            rec.type = DnsRecordType::a;
            const quint32 v = (static_cast<quint32>(static_cast<quint8>(message[at])) << 24) |
                              (static_cast<quint32>(static_cast<quint8>(message[at + 1])) << 16) |
                              (static_cast<quint32>(static_cast<quint8>(message[at + 2])) << 8) |
                              static_cast<quint32>(static_cast<quint8>(message[at + 3]));
            rec.address = QHostAddress(v);
            out.append(rec);
        }
        at = end;
    }
    return out;
}

UdpDnsSdQuerier::UdpDnsSdQuerier(UdpDnsSdQuerierOptions options, QObject *parent)
    : DnsSdQuerier(parent), m_options(options) {}

UdpDnsSdQuerier::~UdpDnsSdQuerier() {
    stop();
}

bool UdpDnsSdQuerier::start() {
    if (m_socket)
        return true;
    auto *socket = new QUdpSocket(this);
    const auto share = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    if (!socket->bind(QHostAddress::AnyIPv4, m_options.port, share) && !socket->bind(QHostAddress::AnyIPv4, 0)) {
        delete socket;
        return false;
    }
    if (m_options.group.isMulticast()) {
        // The interfaces with a routable IPv4 address first, else the default one.
        bool joined = false;
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
            if (iface.flags().testFlag(QNetworkInterface::IsLoopBack) || !iface.flags().testFlag(QNetworkInterface::IsUp))
                continue;
            const auto entries = iface.addressEntries();
            const bool usable = std::any_of(entries.begin(), entries.end(), [](const QNetworkAddressEntry &e) {
                return e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLinkLocal() && !e.ip().isLoopback();
            });
            if (usable && socket->joinMulticastGroup(m_options.group, iface))
                joined = true;
        }
        if (!joined)
            socket->joinMulticastGroup(m_options.group);
    }
    m_socket = socket;
    connect(socket, &QUdpSocket::readyRead, this, &UdpDnsSdQuerier::readPackets);
    return true;
}

void UdpDnsSdQuerier::stop() {
    if (!m_socket)
        return;
    // stop may be called from a slot of record while readPackets is still looping: the null
    // m_socket ends that loop, and deleteLater keeps the socket until control is back in the event
    // loop.
    m_socket->close();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void UdpDnsSdQuerier::ask(const QString &name, DnsRecordType type) {
    const QByteArray question = encodeDnsQuestion(name, type);
    send(question);
    QPointer<UdpDnsSdQuerier> self(this);
    QPointer<QUdpSocket> socket(m_socket);
    // A repeat goes out only through the socket that was open when the question was asked, so a
    // question from before a stop is not sent again after a new start.
    for (int delay : {1000, 3000}) {
        QTimer::singleShot(delay, this, [self, socket, question] {
            if (self && socket && self->m_socket == socket)
                self->send(question);
        });
    }
}

void UdpDnsSdQuerier::send(const QByteArray &question) {
    if (m_socket)
        m_socket->writeDatagram(question, m_options.group, m_options.port);
}

void UdpDnsSdQuerier::readPackets() {
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(9000);
        QList<DnsRecord> records;
        // One malformed packet is dropped; it never ends the program.
        try {
            const QByteArray data = datagram.data();
            if (data.size() < 12 || !(static_cast<quint8>(data[2]) & 0x80))
                continue; // a question, not an answer
            records = parseDnsRecords(data);
        } catch (...) {
            continue;
        }
        // A slot may delete this querier, so it is looked at before each record.
        QPointer<UdpDnsSdQuerier> self(this);
        for (const DnsRecord &rec : records) {
            if (!self)
                return;
            emit record(rec);
        }
    }
}

} // namespace kivo
