#pragma once

// The BitTorrent session behind the engine's HTTP interface. No libtorrent
// type appears here; answers are JSON texts or plain values. Every method is
// safe to call from any thread.

#include "engine_checks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rqbit {

struct SessionSettings {
    std::string defaultFolder;
    std::optional<SocksProxy> proxy;
    // Only loopback listening, no DHT or LSD.
    bool loopbackOnly = false;
};

// How the session meets its peers.
struct PeerNetwork {
    std::string listenInterfaces;
    bool dht = false;
    bool localDiscovery = false;
    // UPnP and NAT-PMP: never asked for, so always off.
    bool portMapping = false;
};

PeerNetwork peerNetworkOf(const SessionSettings &settings);

// The outcome of a request: an HTTP status and a JSON body.
struct Answer {
    int status = 200;
    std::string body;
};

struct StreamFile {
    std::int64_t length = 0;
    std::string name;
};

class TorrentSession {
public:
    explicit TorrentSession(const SessionSettings &settings);
    ~TorrentSession();
    TorrentSession(const TorrentSession &) = delete;
    TorrentSession &operator=(const TorrentSession &) = delete;

    void apply(const SessionSettings &settings);
    std::string defaultFolder() const;

    // `outputFolder` is already checked; empty means the default folder.
    Answer add(const std::string &body, bool isUrl, const std::string &outputFolder);
    Answer details(int id);
    Answer stats(int id);
    Answer updateOnlyFiles(int id, const std::vector<int> &indices);
    Answer remove(int id, bool deleteFiles);

    // The file's length and name; nothing when the torrent or file is unknown
    // or the metadata has not arrived (`error` tells which).
    std::optional<StreamFile> streamFile(int id, int fileIndex, Answer &error);
    // Appends bytes of the file from `offset` (at most `maxBytes`, at most to
    // the end of one piece) to `out`, waiting for them to be downloaded. False
    // when the torrent went away, the session stops or `alive` turns false.
    bool read(int id, int fileIndex, std::int64_t offset, std::int64_t maxBytes, std::string &out,
              const std::function<bool()> &alive);

    // Wakes blocked readers and ends the session.
    void shutdown();

private:
    bool readPiece(int id, int fileIndex, std::int64_t offset, std::int64_t maxBytes, std::string &out,
                   const std::function<bool()> &alive);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace rqbit
