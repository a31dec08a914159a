#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QUdpSocket;
class QTimer;

namespace kivo {

enum class DnsRecordType : quint16 { a = 1, ptr = 12, srv = 33 };

// One answer record of the three kinds DNS-SD browsing needs. Names are in
// presentation form without the final dot; a dot inside a label is written "\.".
struct DnsRecord {
    DnsRecordType type = DnsRecordType::a;
    QString name;
    QString target;      // PTR: the instance; SRV: the host
    quint16 port = 0;    // SRV
    QHostAddress address; // A
};

// A multicast DNS question for one name (unicast-response bit clear).
QByteArray encodeDnsQuestion(const QString &name, DnsRecordType type);
// The PTR, SRV and A records of a message's answer, authority and additional
// sections; throws std::runtime_error for a malformed message.
QList<DnsRecord> parseDnsRecords(const QByteArray &message);

// Asks multicast DNS questions and reports every record that comes back.
class DnsSdQuerier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False when no socket could be opened.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual void ask(const QString &name, DnsRecordType type) = 0;

signals:
    void record(const kivo::DnsRecord &record);
};

struct UdpDnsSdQuerierOptions {
    QHostAddress group{QStringLiteral("224.0.0.251")};
    quint16 port = 5353;
};

// The querier on a UDP socket: bound to the mDNS port when it can be shared
// (answers to the group arrive), else to any port (responders then answer it
// directly). Each question is repeated after 1 and 3 seconds.
class UdpDnsSdQuerier final : public DnsSdQuerier {
    Q_OBJECT
public:
    explicit UdpDnsSdQuerier(UdpDnsSdQuerierOptions options = {}, QObject *parent = nullptr);
    ~UdpDnsSdQuerier() override;
    bool start() override;
    void stop() override;
    void ask(const QString &name, DnsRecordType type) override;

private:
    void readPackets();
    void send(const QByteArray &question);

    UdpDnsSdQuerierOptions m_options;
    QUdpSocket *m_socket = nullptr;
};

} // namespace kivo
