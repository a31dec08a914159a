/*
 * Turns the body of an add request into libtorrent parameters and a torrent's metadata into the
 * file list reported to clients. The session calls torrentParamsFrom first; once metadata is there
 * it keeps the result of listedFiles and passes it to filesJson with the current priorities. A
 * position in that list is the file index clients use, and it differs from libtorrent's own index
 * as soon as a pad file comes before it.
 */
#include "torrent_metadata.h"

#include <libtorrent/magnet_uri.hpp>

#include <cctype>
#include <memory>

namespace lt = libtorrent;
using Json = nlohmann::ordered_json;

namespace rqbit {

namespace {

// Compares without regard to case, so "MAGNET:?xt=..." passes as well.
bool startsWithMagnet(const std::string &text) {
    static const std::string magnet = "magnet:";
    if (text.size() < magnet.size())
        return false;
    for (size_t i = 0; i < magnet.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != magnet[i])
            return false;
    return true;
}

std::string trimmed(const std::string &text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

} // namespace

std::optional<lt::add_torrent_params> torrentParamsFrom(const std::string &body, bool isUrl,
                                                        std::string &error) {
    lt::add_torrent_params params;
    lt::error_code ec;
    if (isUrl) {
        const std::string link = trimmed(body);
        if (!startsWithMagnet(link)) {
            error = "only magnet links can be added by URL";
            return std::nullopt;
        }
        lt::parse_magnet_uri(link, params, ec);
        if (ec) {
            error = "invalid magnet link: " + ec.message();
            return std::nullopt;
        }
    } else {
        // The parser reads straight from `body` and reports bad data through `ec` instead of
        // throwing.
        auto info = std::make_shared<lt::torrent_info>(lt::span<const char>(body.data(), long(body.size())),
                                                       ec, lt::from_span);
        if (ec) {
            error = "invalid torrent file: " + ec.message();
            return std::nullopt;
        }
        params.ti = std::move(info);
    }
    return params;
}

std::string hexOf(const lt::sha1_hash &hash) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : hash) {
        // Where char is signed, a byte such as 0xAF is negative and would index before the table;
        // as unsigned it gives 10 and 15, hence "af".
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

std::vector<lt::file_index_t> listedFiles(const lt::torrent_info &info) {
    std::vector<lt::file_index_t> files;
    const auto &fs = info.files();
    for (const auto f : fs.file_range())
        if (!fs.pad_file_at(f))
            files.push_back(f);
    return files;
}

Json filesJson(const lt::torrent_info &info, const std::vector<lt::file_index_t> &files,
               const std::vector<lt::download_priority_t> &priorities) {
    Json out = Json::array();
    const auto &fs = info.files();
    for (const auto f : files) {
        std::vector<std::string> components;
        const std::string path = fs.file_path(f);
        // Splits at both kinds of slash and skips empty parts. At the last part `end` becomes the
        // path's size, so `start` passes it and the loop ends.
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find_first_of("/\\", start);
            if (end == std::string::npos)
                end = path.size();
            if (end > start)
                components.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        // Drops the torrent's own folder: "Show/S1/a.mkv" in a torrent named "Show" becomes
        // "S1/a.mkv". A path of one part is kept, even when it equals the torrent's name.
        if (components.size() > 1 && components.front() == fs.name())
            components.erase(components.begin());
        std::string joined;
        for (const auto &c : components)
            joined += (joined.empty() ? "" : "/") + c;
        // Priorities are indexed by the torrent's own file number, pad files included, not by the
        // position in `files`.
        const auto index = static_cast<size_t>(static_cast<int>(f));
        const bool included = index >= priorities.size() || priorities[index] != lt::dont_download;
        out.push_back(Json{{"name", joined},
                           {"components", components},
                           {"length", fs.file_size(f)},
                           {"included", included}});
    }
    return out;
}

} // namespace rqbit
