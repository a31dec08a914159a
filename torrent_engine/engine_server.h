#pragma once

// The engine's HTTP/1.1 interface on 127.0.0.1.

#include <memory>
#include <string>
#include <vector>

namespace rqbit {

class TorrentSession;

class EngineServer {
public:
    // Binds a free loopback port; throws std::runtime_error when it cannot.
    explicit EngineServer(std::shared_ptr<TorrentSession> session);
    ~EngineServer();
    EngineServer(const EngineServer &) = delete;
    EngineServer &operator=(const EngineServer &) = delete;

    int port() const;
    // Folders an added torrent's output folder must lie in.
    void setAllowedRoots(std::vector<std::string> roots);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace rqbit
