#include "services/cast/airplay/airplay_discovery.h"
#include "services/cast/airplay/dns_sd.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

using namespace kivo;

// A multicast DNS message from the local network: its PTR, SRV and A
// records, and the names AirPlay discovery shows for its instances.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray message = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<DnsRecord> records;
    try {
        records = parseDnsRecords(message);
    } catch (const std::runtime_error &) {
        return 0;
    }
    for (const DnsRecord &record : records) {
        airPlayPrettyName(record.type == DnsRecordType::ptr ? record.target : record.name);
        encodeDnsQuestion(record.target.isEmpty() ? record.name : record.target, DnsRecordType::srv);
    }
    return 0;
}
