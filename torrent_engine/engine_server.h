#pragma once

// The engine's HTTP/1.1 interface on 127.0.0.1. Every request names the
// server's own host and carries its access token, in the header
// X-Kivo-Engine-Token or, for a stream a player opens, as the query value
// "token"; any other request gets 403.

#include <memory>
#include <string>
#include <vector>

namespace rqbit {

class TorrentSession;

class EngineServer {
public:
    // Binds a free loopback port with a new random access token; throws
    // std::runtime_error when it cannot.
    explicit EngineServer(std::shared_ptr<TorrentSession> session);
    ~EngineServer();
    EngineServer(const EngineServer &) = delete;
    EngineServer &operator=(const EngineServer &) = delete;

    int port() const;
    // The secret requests must carry, fixed for the life of the server.
    const std::string &token() const;
    // Folders an added torrent's output folder must lie in.
    void setAllowedRoots(std::vector<std::string> roots);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace rqbit
