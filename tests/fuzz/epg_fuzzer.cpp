#include "services/iptv/epg_parser.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <exception>

using namespace kivo;

// A guide body as a server gives it, plain XMLTV (or whatever the bytes
// are), through the streaming parse and the decode-then-parse road.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const EpgParser parser;
    try {
        parser.parseBytes(bytes);
    } catch (const DecodeError &) {
    }
    try {
        parser.parseDocument(decodeEpgResponseBody(bytes));
    } catch (const DecodeError &) {
    }
    return 0;
}
