#include "services/iptv/epg_parser.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace kivo;

// A guide body sent with "Content-Encoding: gzip" (or fetched from an
// address ending in ".gz"): the bytes are the compressed stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const EpgParser parser;
    try {
        parser.parseBytes(bytes, QStringLiteral("gzip"));
    } catch (const DecodeError &) {
    }
    try {
        parser.parseBytes(bytes, std::nullopt, QStringLiteral("http://guide.invalid/tv.xml.gz"));
    } catch (const DecodeError &) {
    }
    return 0;
}
