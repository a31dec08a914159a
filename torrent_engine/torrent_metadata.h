#pragma once

// What an add request names and the file list of a torrent, as the session
// reads and reports them. Internal to the engine (libtorrent types appear
// here, unlike in torrent_session.h).

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace rqbit {

// The torrent a request body names: with `isUrl` a magnet link (trimmed; no
// other address), else the bytes of a .torrent file. None with `error` set
// to the reason when the body names none.
std::optional<libtorrent::add_torrent_params> torrentParamsFrom(const std::string &body, bool isUrl,
                                                                std::string &error);
// Lower-case hexadecimal.
std::string hexOf(const libtorrent::sha1_hash &hash);
// The files of a torrent that are listed (pad files left out), in its order.
std::vector<libtorrent::file_index_t> listedFiles(const libtorrent::torrent_info &info);
// One entry per listed file: its path below the torrent's folder ("name"
// and "components"), length and whether it is downloaded (a file past the
// end of `priorities` is).
nlohmann::ordered_json filesJson(const libtorrent::torrent_info &info,
                                 const std::vector<libtorrent::file_index_t> &files,
                                 const std::vector<libtorrent::download_priority_t> &priorities);

} // namespace rqbit
