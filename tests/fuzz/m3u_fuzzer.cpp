#include "models/media_item.h"
#include "services/iptv/m3u_parser.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

using namespace kivo;

// A playlist body as a server or a local file gives it, read both as a
// remote and as a local playlist: whole, entry by entry and into compact
// entries, which must all read the same items.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString source = QStringLiteral("fuzz");
    for (const PlaylistLocation location : {PlaylistLocation::remote, PlaylistLocation::local}) {
        const M3uParseResult whole = M3uParser::parseBytes(bytes, source, location);
        size_t count = 0;
        const auto epg =
            M3uParser::parseBytesEach(bytes, source, location, [&count](MediaItem &&) { ++count; });
        if (count != whole.items.size() || epg != whole.epgUrl)
            __builtin_trap();
        const M3uEntries entries = M3uParser::parseEntries(bytes, source, location);
        if (size_t(entries.size()) != whole.items.size() || entries.epgUrl != whole.epgUrl)
            __builtin_trap();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const MediaItem &item = whole.items[size_t(i)];
            if (entries.id(i) != item.id || entries.title(i) != item.title ||
                entries.playUrl(i) != item.playUrl || entries.kind(i) != item.kind ||
                entries.group(i) != item.group || entries.item(i).toJson() != item.toJson())
                __builtin_trap();
        }
    }
    return 0;
}
