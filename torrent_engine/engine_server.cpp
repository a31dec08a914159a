#include "engine_server.h"

#include "engine_checks.h"
#include "torrent_session.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

using Json = nlohmann::ordered_json;

namespace rqbit {

namespace {

constexpr size_t kMaxBodyBytes = 32 * 1024 * 1024;
// A stream waiting for a piece holds its worker all that time; other requests share what is left.
constexpr int kWorkerThreads = 24;
constexpr const char *kTokenHeader = "X-Kivo-Engine-Token";

void reply(httplib::Response &res, const Answer &answer) {
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
}

void fail(httplib::Response &res, int status, const std::string &text) {
    reply(res, {status, Json{{"error", text}}.dump()});
}

// A torrent removed while a request reads it makes libtorrent throw.
template<typename Fn>
void guarded(httplib::Response &res, Fn &&fn) {
    try {
        fn();
    } catch (const std::exception &e) {
        fail(res, 500, std::string("engine failure: ") + e.what());
    }
}

// Group 0 is the whole path. The routes capture at most nine digits, so the largest value,
// 999999999, fits an int and std::stoi does not throw.
int idAt(const httplib::Request &req, size_t group) {
    return std::stoi(req.matches[static_cast<int>(group)].str());
}

std::string contentTypeOf(const std::string &name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto endsWith = [&](const char *suffix) {
        const std::string s(suffix);
        return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(".mkv"))
        return "video/x-matroska";
    if (endsWith(".mp4") || endsWith(".m4v"))
        return "video/mp4";
    if (endsWith(".webm"))
        return "video/webm";
    if (endsWith(".avi"))
        return "video/x-msvideo";
    if (endsWith(".mov"))
        return "video/quicktime";
    // ".m2ts" needs its own test: its last three characters are "2ts", not ".ts".
    if (endsWith(".ts") || endsWith(".m2ts"))
        return "video/mp2t";
    return "application/octet-stream";
}

} // namespace

struct EngineServer::Impl {
    std::shared_ptr<TorrentSession> session;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string token;
    mutable std::mutex mutex;
    std::vector<std::string> roots;

    bool folderAllowed(const std::string &folder) const {
        std::lock_guard lock(mutex);
        return isUnderRoots(folder, roots);
    }

    // The header, or the query value on the stream route alone: a player
    // given the stream's URL cannot add headers of its own.
    bool carriesToken(const httplib::Request &req) const {
        // A header that is present decides alone; a right query value does not make up for a wrong
        // header.
        if (req.has_header(kTokenHeader))
            return tokenMatches(req.get_header_value(kTokenHeader), token);
        static const std::regex streamPath(R"(/torrents/\d{1,9}/stream/\d{1,9})");
        return (req.method == "GET" || req.method == "HEAD") && std::regex_match(req.path, streamPath) &&
               tokenMatches(req.get_param_value("token"), token);
    }

    void addRoutes() {
        server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
            if (!isAllowedHost(req.get_header_value("Host"), port)) {
                fail(res, 403, "requests must name 127.0.0.1 and the engine's port as their host");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!carriesToken(req)) {
                fail(res, 403, "requests must carry the engine's access token");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Post("/torrents", [this](const httplib::Request &req, httplib::Response &res) {
            const bool isUrl = req.get_param_value("is_url") == "true";
            std::string folder;
            if (req.has_param("output_folder") && !req.get_param_value("output_folder").empty()) {
                std::string error;
                // The path is checked first because isUnderRoots expects a checked one. Without
                // the parameter the folder stays empty and the session takes its default.
                auto checked = checkedFolder(req.get_param_value("output_folder"), error);
                if (!checked)
                    return fail(res, 400, error);
                if (!folderAllowed(*checked))
                    return fail(res, 400, "output folder is outside the engine's folders: " + *checked);
                folder = *checked;
            }
            guarded(res, [&] { reply(res, session->add(req.body, isUrl, folder)); });
        });
        server.Get(R"(/torrents/(\d{1,9}))", [this](const httplib::Request &req, httplib::Response &res) {
            guarded(res, [&] { reply(res, session->details(idAt(req, 1))); });
        });
        server.Get(R"(/torrents/(\d{1,9})/stats/v1)", [this](const httplib::Request &req, httplib::Response &res) {
            guarded(res, [&] { reply(res, session->stats(idAt(req, 1))); });
        });
        server.Post(R"(/torrents/(\d{1,9})/update_only_files)",
                    [this](const httplib::Request &req, httplib::Response &res) {
                        std::vector<int> indices;
                        // Bad JSON, a missing key and a non-numeric entry throw here and give 400;
                        // inside guarded they would give 500.
                        try {
                            const Json body = Json::parse(req.body);
                            for (const auto &v : body.at("only_files"))
                                indices.push_back(v.get<int>());
                        } catch (const std::exception &) {
                            return fail(res, 400, "body must be {\"only_files\": [file indices]}");
                        }
                        guarded(res, [&] { reply(res, session->updateOnlyFiles(idAt(req, 1), indices)); });
                    });
        server.Post(R"(/torrents/(\d{1,9})/(delete|forget))",
                    [this](const httplib::Request &req, httplib::Response &res) {
                        guarded(res, [&] { reply(res, session->remove(idAt(req, 1), req.matches[2].str() == "delete")); });
                    });
        server.Get(R"(/torrents/(\d{1,9})/stream/(\d{1,9}))",
                   [this](const httplib::Request &req, httplib::Response &res) { stream(req, res); });
    }

    void stream(const httplib::Request &req, httplib::Response &res) {
        const int id = idAt(req, 1);
        const int index = idAt(req, 2);
        Answer failure;
        const auto file = session->streamFile(id, index, failure);
        if (!file)
            return reply(res, failure);
        const auto length = static_cast<size_t>(file->length);
        res.set_header("Accept-Ranges", "bytes");
        if (req.ranges.size() == 1) {
            const auto [first, last] = req.ranges.front();
            const bool suffix = first < 0;
            if ((!suffix && static_cast<size_t>(first) >= length) || (suffix && last <= 0) || length == 0) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(length));
                return;
            }
        }
        // The callback runs after this handler has returned, so it captures its own shared
        // pointer, which keeps the session object alive until the response ends.
        auto session = this->session;
        res.set_content_provider(length, contentTypeOf(file->name),
                                 [session, id, index](size_t offset, size_t wanted, httplib::DataSink &sink) {
                                     std::string piece;
                                     // One call yields at most one piece, often less than wanted;
                                     // httplib then asks again from the new offset. The writable
                                     // test lets a read that waits for data end when the client
                                     // has gone, and false breaks off the response.
                                     if (!session->read(id, index, static_cast<std::int64_t>(offset),
                                                        static_cast<std::int64_t>(wanted), piece,
                                                        [&sink] { return sink.is_writable(); }))
                                         return false;
                                     return sink.write(piece.data(), piece.size());
                                 });
    }
};

// The port is bound and stored before the thread starts, because the Host check compares against
// it from the first request on. A failed bind throws while no thread exists yet, so there is
// nothing to join.
EngineServer::EngineServer(std::shared_ptr<TorrentSession> session) : d(std::make_unique<Impl>()) {
    d->session = std::move(session);
    d->token = randomToken();
    d->server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    d->server.set_payload_max_length(kMaxBodyBytes);
    d->server.set_keep_alive_timeout(5);
    d->addRoutes();
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0)
        throw std::runtime_error("cannot bind the engine's HTTP interface on 127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Waits up to 200 times 5 ms, about one second, for the listener to run before the caller
    // learns the port.
    for (int i = 0; i < 200 && !d->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

EngineServer::~EngineServer() {
    stop();
}

int EngineServer::port() const {
    return d->port;
}

const std::string &EngineServer::token() const {
    return d->token;
}

void EngineServer::setAllowedRoots(std::vector<std::string> roots) {
    std::lock_guard lock(d->mutex);
    d->roots = std::move(roots);
}

// The thread uses the Impl, so it must be joined before that is destroyed. A second call, as from
// the destructor after an explicit stop, finds nothing left to join.
void EngineServer::stop() {
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

} // namespace rqbit
