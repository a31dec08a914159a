#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "models/epg_program.h"
#include "models/external_tracks.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/library_collection.h"
#include "models/live_channel_index.h"
#include "models/media_details.h"
#include "models/media_item.h"
#include "models/media_segment.h"
#include "models/pending_scrobble.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

using namespace kivo;

namespace {

// Reads a stored record; what it reads is written and read back, which must
// not fail: a record the program wrote is one it can read.
template <typename Record> void readRecord(const Json &json) {
    std::optional<Json> written;
    try {
        written = Record::fromJson(json).toJson();
    } catch (const std::exception &) {
        return;
    }
    try {
        Record::fromJson(*written).toJson();
    } catch (const std::exception &) {
        __builtin_trap();
    }
}

} // namespace

// The JSON records the program keeps (sources, items, categories, channel
// indexes, reminders, collections, details, segments, tracks, pending
// scrobbles): the first byte picks the record, the rest is its JSON.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const Json json = Json::parse(reinterpret_cast<const char *>(data) + 1,
                                  reinterpret_cast<const char *>(data) + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    switch (data[0] % 12) {
    case 0:
        readRecord<IptvSource>(json);
        break;
    case 1:
        readRecord<MediaItem>(json);
        break;
    case 2:
        readRecord<IptvCategory>(json);
        break;
    case 3:
        readRecord<LiveChannelIndex>(json);
        break;
    case 4:
        readRecord<EpgReminder>(json);
        break;
    case 5:
        readRecord<LibraryCollection>(json);
        break;
    case 6:
        readRecord<LibraryPlaylist>(json);
        break;
    case 7:
        readRecord<MediaDetails>(json);
        break;
    case 8:
        readRecord<MediaSegmentBundle>(json);
        break;
    case 9:
        readRecord<ExternalSubtitle>(json);
        break;
    case 10:
        readRecord<ExternalAudio>(json);
        break;
    default:
        readRecord<PendingSerializdScrobble>(json);
        break;
    }
    return 0;
}
