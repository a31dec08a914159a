/*
 * Holds one process-wide engine, a torrent session with the HTTP server in front of it, behind C
 * functions that turn exceptions from starting and reconfiguring into a recorded text and -1. One
 * mutex serialises the calls. Starting again while the engine runs applies new settings to the
 * same session and server, so port and token stay. The settings last applied with success are
 * kept, as a proxy change starts from a copy of them.
 */
#include "rqbit_engine.h"

#include "engine_checks.h"
#include "engine_server.h"
#include "torrent_session.h"

#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

// Error texts stay valid for the next few failures after they are replaced.
constexpr size_t kKeptErrors = 16;

// The server is declared after the session, so at process exit it is destroyed first.
struct EngineState {
    std::mutex mutex;
    std::shared_ptr<rqbit::TorrentSession> session;
    std::unique_ptr<rqbit::EngineServer> server;
    rqbit::SessionSettings settings;
    std::deque<std::string> errors;
    bool hasError = false;
};

EngineState &state() {
    static EngineState s;
    return s;
}

// Adding to the back of a deque leaves its other strings in place, so a pointer handed out by
// rqbit_engine_last_error holds until 16 later failures have pushed its text out.
int32_t failWith(EngineState &s, const std::string &text) {
    s.errors.push_back(text);
    while (s.errors.size() > kKeptErrors)
        s.errors.pop_front();
    s.hasError = true;
    return -1;
}

// A null or empty URL succeeds with `out` empty, which means a direct connection. On false the
// error is already recorded, so callers just return -1.
bool parseProxy(EngineState &s, const char *url, std::optional<rqbit::SocksProxy> &out) {
    out.reset();
    if (!url || !*url)
        return true;
    std::string error;
    out = rqbit::parseSocksUrl(url, error);
    if (!out) {
        failWith(s, "invalid SOCKS proxy URL: " + error);
        return false;
    }
    return true;
}

std::vector<std::string> allowedRoots(const std::string &folder) {
    auto roots = rqbit::rootsFromList(std::getenv("KIVO_TORRENT_ALLOWED_ROOTS"));
    roots.insert(roots.begin(), folder);
    return roots;
}

} // namespace

extern "C" {

int32_t rqbit_engine_start(const char *output_folder, const char *socks_proxy_url) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    std::string error;
    const auto folder = rqbit::checkedFolder(output_folder ? output_folder : "", error);
    if (!folder)
        return failWith(s, error);
    std::error_code fsError;
    const auto path = rqbit::pathOf(*folder);
    std::filesystem::create_directories(path, fsError);
    if (fsError || !std::filesystem::is_directory(path, fsError))
        return failWith(s, "cannot create the output folder " + *folder
                               + (fsError ? ": " + fsError.message() : std::string()));
    rqbit::SessionSettings settings;
    settings.defaultFolder = *folder;
    if (!parseProxy(s, socks_proxy_url, settings.proxy))
        return -1;
    const char *loopback = std::getenv("KIVO_TORRENT_LOOPBACK_ONLY");
    settings.loopbackOnly = loopback && std::string(loopback) == "1";
    // The new settings are stored after the calls that can throw, so a failure leaves the former
    // ones for the next proxy change.
    try {
        if (s.session && s.server) {
            s.session->apply(settings);
        } else {
            s.session = std::make_shared<rqbit::TorrentSession>(settings);
            s.server = std::make_unique<rqbit::EngineServer>(s.session);
        }
        s.server->setAllowedRoots(allowedRoots(*folder));
        s.settings = settings;
        return s.server->port();
    } catch (const std::exception &e) {
        // An engine that already serves is left running when new settings fail. Otherwise the
        // half-built parts are taken down, so the next start builds both anew.
        if (s.server && s.server->port() > 0 && s.session)
            return failWith(s, std::string("cannot apply the engine settings: ") + e.what());
        s.server.reset();
        if (s.session)
            s.session->shutdown();
        s.session.reset();
        return failWith(s, std::string("cannot start the torrent engine: ") + e.what());
    }
}

void rqbit_engine_stop(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    // The session goes first: its stop flag ends reads that wait for pieces, which would otherwise
    // hold up the server while it joins its threads.
    if (s.session)
        s.session->shutdown();
    s.server.reset();
    s.session.reset();
}

int32_t rqbit_engine_port(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return s.server ? s.server->port() : 0;
}

int32_t rqbit_engine_set_socks_proxy(const char *socks_proxy_url) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.session || !s.server)
        return failWith(s, "the torrent engine is not started");
    auto settings = s.settings;
    if (!parseProxy(s, socks_proxy_url, settings.proxy))
        return -1;
    try {
        s.session->apply(settings);
    } catch (const std::exception &e) {
        return failWith(s, std::string("cannot apply the SOCKS proxy: ") + e.what());
    }
    s.settings = settings;
    return s.server->port();
}

const char *rqbit_engine_access_token(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return s.server ? s.server->token().c_str() : nullptr;
}

const char *rqbit_engine_last_error(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return s.hasError ? s.errors.back().c_str() : nullptr;
}

} // extern "C"
