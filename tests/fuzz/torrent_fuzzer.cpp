#include "core/errors.h"
#include "services/torrent/rqbit_client.h"
#include "services/torrent/torrent_file_picker.h"
#include "torrent_metadata.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

using namespace kivo;

// A torrent file (or a magnet link) a user or a catalogue hands the engine:
// read as the engine reads an add request, its files listed as the engine
// reports them, and that report read by the program's engine client and
// the file choice of an episode.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string body(reinterpret_cast<const char *>(data), size);
    std::string error;
    rqbit::torrentParamsFrom(body, true, error);
    const std::optional<libtorrent::add_torrent_params> params = rqbit::torrentParamsFrom(body, false, error);
    if (!params || !params->ti)
        return 0;
    const libtorrent::torrent_info &info = *params->ti;
    const nlohmann::ordered_json details{{"id", 1},
                                         {"info_hash", rqbit::hexOf(info.info_hashes().get_best())},
                                         {"name", info.name()},
                                         {"output_folder", "/downloads"},
                                         {"files", rqbit::filesJson(info, rqbit::listedFiles(info), {})}};
    // The engine sends its answer as text (as it dumps it), which the program reads.
    const Json answer = Json::parse(details.dump());
    RqbitTorrent torrent;
    try {
        torrent = RqbitTorrent::fromAddJson(Json{{"id", 1}, {"details", answer}});
    } catch (const DecodeError &) {
        return 0;
    }
    QList<TorrentFileCandidate> candidates;
    for (const RqbitFile &file : torrent.files)
        candidates.append({file.index, file.name, file.path, file.length, looksLikeVideoFile(file.name)});
    pickTorrentFileIndex(3, candidates, std::nullopt, 1);
    pickTorrentFileIndex(std::nullopt, candidates, QStringLiteral("episode.mkv"));
    return 0;
}
