/*
 * Runs a libtorrent session and answers for its torrents under small integer ids. Requests copy a
 * handle out of the entry table under the mutex, release it, call libtorrent, and look the entry
 * up again, since it may be gone by then. A separate thread collects libtorrent's alerts, stores
 * errors, piece data and deletion results, and wakes the waiting requests. Stream reads rest on
 * this: they ask for pieces by deadline, wait until one is there, and have it read back through a
 * small shared cache.
 */
#include "torrent_session.h"

#include "torrent_metadata.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace lt = libtorrent;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace rqbit {

namespace {

// Counted over all torrents together. Pieces of 4 MiB would make this 96 MiB; reads still under
// way can push the count higher.
constexpr size_t kPieceCacheSize = 24;
constexpr std::int64_t kReadAheadBytes = 8 * 1024 * 1024;
constexpr int kMinReadAheadPieces = 4;
constexpr int kMaxReadAheadPieces = 64;

Answer error(int status, const std::string &text) {
    return {status, Json{{"error", text}}.dump()};
}

// Builds the complete set for a start as well as for a change. libtorrent leaves a setting that is
// missing from a pack as it was, so both proxy branches must write their fields.
lt::settings_pack settingsPack(const SessionSettings &settings) {
    lt::settings_pack pack;
    // The alert thread depends on these: storage brings pieces read back and deletion results,
    // error and status bring failures, and piece_progress wakes readers when a piece is complete.
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status | lt::alert_category::error
                                                    | lt::alert_category::storage
                                                    | lt::alert_category::piece_progress);
    pack.set_str(lt::settings_pack::user_agent, "rqbit_engine/1.0 libtorrent/" LIBTORRENT_VERSION);
    // Without this a second peer at the same address is refused, as with several clients behind
    // one router or on loopback.
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    pack.set_int(lt::settings_pack::stop_tracker_timeout, 1);
    // Every tracker is asked at once: trackers that never answer (the
    // public list added to magnets) do not hold back those that do.
    pack.set_bool(lt::settings_pack::announce_to_all_tiers, true);
    pack.set_bool(lt::settings_pack::announce_to_all_trackers, true);
    const bool proxied = settings.proxy.has_value();
    const PeerNetwork network = peerNetworkOf(settings);
    pack.set_str(lt::settings_pack::listen_interfaces, network.listenInterfaces);
    pack.set_bool(lt::settings_pack::enable_dht, network.dht);
    pack.set_bool(lt::settings_pack::enable_lsd, network.localDiscovery);
    pack.set_bool(lt::settings_pack::enable_upnp, network.portMapping);
    pack.set_bool(lt::settings_pack::enable_natpmp, network.portMapping);
    // uTP and incoming peers cannot pass a SOCKS5 proxy's TCP tunnel.
    pack.set_bool(lt::settings_pack::enable_incoming_tcp, !proxied);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, !proxied && !settings.loopbackOnly);
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, !proxied && !settings.loopbackOnly);
    if (proxied) {
        const auto &proxy = *settings.proxy;
        // One non-empty part is enough to choose the login variant.
        const bool withLogin = !proxy.user.empty() || !proxy.password.empty();
        pack.set_int(lt::settings_pack::proxy_type,
                     withLogin ? lt::settings_pack::socks5_pw : lt::settings_pack::socks5);
        pack.set_str(lt::settings_pack::proxy_hostname, proxy.host);
        pack.set_int(lt::settings_pack::proxy_port, proxy.port);
        pack.set_str(lt::settings_pack::proxy_username, proxy.user);
        pack.set_str(lt::settings_pack::proxy_password, proxy.password);
    } else {
        pack.set_int(lt::settings_pack::proxy_type, lt::settings_pack::none);
        pack.set_str(lt::settings_pack::proxy_hostname, "");
        pack.set_str(lt::settings_pack::proxy_username, "");
        pack.set_str(lt::settings_pack::proxy_password, "");
    }
    // Host names go to the proxy unresolved, so no local DNS query reveals them. These three have
    // no effect while the proxy type is none.
    pack.set_bool(lt::settings_pack::proxy_hostnames, true);
    pack.set_bool(lt::settings_pack::proxy_peer_connections, true);
    pack.set_bool(lt::settings_pack::proxy_tracker_connections, true);
    return pack;
}

// One stored piece read back from the disk layer.
struct PieceData {
    // Set when the answer has come, failed or not; buffer and size count only if `failed` is
    // false. The alert thread writes these fields and readers read them, both under the Impl
    // mutex.
    bool ready = false;
    bool failed = false;
    boost::shared_array<char> buffer;
    int size = 0;
};

// One added torrent. `info` is null until the metadata is known, which for a magnet link can take
// a while; `info` and `files` are then filled together, so whoever sees the first can use the
// second.
struct Entry {
    int id = 0;
    lt::torrent_handle handle;
    std::string infoHash;
    std::string outputFolder;
    std::string error;
    std::shared_ptr<const lt::torrent_info> info;
    // Listed files (pad files left out), in the torrent's order.
    std::vector<lt::file_index_t> files;
};

} // namespace

// The mutex guards the tables, settings and generation. It is not held during calls that wait for
// libtorrent's own thread, as that would hold up the alert thread and the other requests.
struct TorrentSession::Impl {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<lt::session> session;
    SessionSettings settings;
    std::map<int, Entry> entries;
    int nextId = 1;
    // Moves with each batch of alerts and each removal; waiters compare it with the value they saw
    // last.
    std::uint64_t generation = 0;
    // Deletion results are kept by info hash because the entry is already gone when the alert
    // arrives.
    std::set<std::string> deletedHashes;
    std::map<std::string, std::string> deleteFailures;
    // Pieces read or being read, by torrent id and piece number; `pieceOrder` holds the same keys,
    // oldest first, and may still name some that are gone.
    std::map<std::pair<int, int>, std::shared_ptr<PieceData>> pieces;
    std::deque<std::pair<int, int>> pieceOrder;
    std::atomic<bool> stopping{false};
    std::thread alertThread;

    // Needs the lock. The pointer is valid until the entry is erased, so it must not be used after
    // unlocking.
    Entry *find(int id) {
        auto it = entries.find(id);
        return it == entries.end() ? nullptr : &it->second;
    }

    // Fills the file list once the metadata is known. Call without the lock.
    void loadFiles(int id) {
        lt::torrent_handle handle;
        {
            std::lock_guard lock(mutex);
            Entry *e = find(id);
            if (!e || e->info)
                return;
            handle = e->handle;
        }
        auto info = handle.torrent_file();
        if (!info)
            return;
        std::lock_guard lock(mutex);
        // Looked up anew: while the lock was free the torrent may have been removed, or another
        // request may have filled the list.
        Entry *e = find(id);
        if (!e || e->info)
            return;
        e->info = info;
        e->files = listedFiles(*info);
    }

    Json filesJson(const Entry &e, const std::vector<lt::download_priority_t> &priorities) const {
        return e.info ? rqbit::filesJson(*e.info, e.files, priorities) : Json::array();
    }

    // Gives null when the id is unknown or the torrent vanishes between the two lookups; callers
    // turn that into 404.
    Json detailsJson(int id) {
        loadFiles(id);
        lt::torrent_handle handle;
        Json out;
        {
            std::lock_guard lock(mutex);
            Entry *e = find(id);
            if (!e)
                return nullptr;
            handle = e->handle;
        }
        const auto status = handle.status(lt::torrent_handle::query_name);
        const auto priorities = handle.get_file_priorities();
        std::lock_guard lock(mutex);
        Entry *e = find(id);
        if (!e)
            return nullptr;
        std::string name = status.name;
        if (name.empty() && e->info)
            name = e->info->name();
        return Json{{"id", e->id},
                    {"info_hash", e->infoHash},
                    {"name", name},
                    {"output_folder", e->outputFolder},
                    {"files", filesJson(*e, priorities)}};
    }

    // Runs with the lock held by alertLoop. Alerts carry a handle and not our id, so entries are
    // searched for it.
    void handleAlert(lt::alert *a) {
        if (auto *r = lt::alert_cast<lt::read_piece_alert>(a)) {
            for (auto &[id, e] : entries) {
                if (e.handle != r->handle)
                    continue;
                auto it = pieces.find({id, static_cast<int>(r->piece)});
                // Nothing is waiting any more: the torrent was removed or the reader gave up on
                // this request.
                if (it == pieces.end())
                    break;
                it->second->ready = true;
                it->second->failed = bool(r->error);
                it->second->buffer = r->buffer;
                it->second->size = r->size;
                break;
            }
        } else if (auto *te = lt::alert_cast<lt::torrent_error_alert>(a)) {
            for (auto &[id, e] : entries)
                if (e.handle == te->handle)
                    e.error = te->error.message() + (te->filename() && *te->filename()
                                                         ? std::string(": ") + te->filename()
                                                         : std::string());
        } else if (auto *fe = lt::alert_cast<lt::file_error_alert>(a)) {
            for (auto &[id, e] : entries)
                if (e.handle == fe->handle)
                    e.error = fe->error.message() + ": " + fe->filename();
        } else if (auto *del = lt::alert_cast<lt::torrent_deleted_alert>(a)) {
            deletedHashes.insert(hexOf(del->info_hashes.get_best()));
        } else if (auto *df = lt::alert_cast<lt::torrent_delete_failed_alert>(a)) {
            deleteFailures[hexOf(df->info_hashes.get_best())] = df->error.message();
        }
    }

    // The alert pointers are valid until the next pop_alerts, so a batch is handled completely
    // before the loop turns. The 200 ms limit bounds how long a stop goes unnoticed.
    void alertLoop() {
        std::vector<lt::alert *> alerts;
        while (!stopping) {
            if (!session->wait_for_alert(lt::milliseconds(200)))
                continue;
            session->pop_alerts(&alerts);
            std::lock_guard lock(mutex);
            for (auto *a : alerts)
                handleAlert(a);
            // Counted even when handleAlert had no use for the batch: a finished piece has no
            // branch there, yet readers must wake to ask for it again.
            ++generation;
            changed.notify_all();
        }
    }

    // Waits (with the lock held by `lock`) until the generation moves or a
    // short pause passes.
    void waitForChange(std::unique_lock<std::mutex> &lock) {
        // Read under the lock, so a change cannot slip in between here and the wait. The 250 ms
        // pause lets callers recheck what sends no alert, such as a client that has gone.
        const auto seen = generation;
        changed.wait_for(lock, 250ms, [&] { return generation != seen || stopping; });
    }

    // A reader that still holds one of these pieces keeps its data through its own shared pointer.
    void dropPieces(int id) {
        for (auto it = pieces.begin(); it != pieces.end();)
            it = it->first.first == id ? pieces.erase(it) : std::next(it);
        pieceOrder.erase(std::remove_if(pieceOrder.begin(), pieceOrder.end(),
                                        [id](const auto &key) { return key.first == id; }),
                         pieceOrder.end());
    }

    // Adds a piece and evicts the oldest finished ones above the limit: the 25th entry pushes out
    // one. A piece still being read must stay, since its alert finds it through this table, and so
    // must the one just added.
    void remember(std::pair<int, int> key, std::shared_ptr<PieceData> data) {
        pieces[key] = std::move(data);
        pieceOrder.push_back(key);
        size_t kept = 0;
        while (pieces.size() > kPieceCacheSize && kept < pieceOrder.size()) {
            const auto old = pieceOrder.front();
            pieceOrder.pop_front();
            auto it = pieces.find(old);
            // A key left over from a piece erased elsewhere; there is nothing to evict.
            if (it == pieces.end())
                continue;
            if (it->second->ready && old != key) {
                pieces.erase(it);
            } else {
                pieceOrder.push_back(old);
                // Counts the entries put back. When a whole round has evicted nothing, `kept`
                // reaches the queue's size and the loop ends, even above the limit.
                ++kept;
            }
        }
    }
};

PeerNetwork peerNetworkOf(const SessionSettings &settings) {
    PeerNetwork network;
    // DHT and local discovery work outside the proxy and beyond loopback, so either setting turns
    // both off.
    const bool discovery = !settings.proxy && !settings.loopbackOnly;
    // Port 0 lets the system pick a free one.
    network.listenInterfaces = settings.loopbackOnly ? "127.0.0.1:0" : "0.0.0.0:6881,[::]:6881";
    network.dht = discovery;
    network.localDiscovery = discovery;
    // No port is opened on the router: peers reach the listening port only
    // where the network already lets them.
    network.portMapping = false;
    return network;
}

TorrentSession::TorrentSession(const SessionSettings &settings) : d(std::make_unique<Impl>()) {
    d->settings = settings;
    lt::session_params params(settingsPack(settings));
    d->session = std::make_unique<lt::session>(std::move(params));
    // Started last, because the loop uses the session at once.
    d->alertThread = std::thread([this] { d->alertLoop(); });
}

TorrentSession::~TorrentSession() {
    shutdown();
}

// The first caller does the work and later ones return at once. Notifying under the lock means a
// waiter is either asleep and woken or has yet to test the flag. The thread is joined before the
// session goes, as its loop calls into it.
void TorrentSession::shutdown() {
    if (d->stopping.exchange(true))
        return;
    {
        std::lock_guard lock(d->mutex);
        d->changed.notify_all();
    }
    if (d->alertThread.joinable())
        d->alertThread.join();
    d->session.reset();
}

// A new default folder counts for torrents added afterwards; those present keep theirs.
void TorrentSession::apply(const SessionSettings &settings) {
    {
        std::lock_guard lock(d->mutex);
        d->settings = settings;
    }
    d->session->apply_settings(settingsPack(settings));
}

std::string TorrentSession::defaultFolder() const {
    std::lock_guard lock(d->mutex);
    return d->settings.defaultFolder;
}

Answer TorrentSession::add(const std::string &body, bool isUrl, const std::string &outputFolder) {
    std::string unreadable;
    std::optional<lt::add_torrent_params> named = torrentParamsFrom(body, isUrl, unreadable);
    if (!named)
        return error(400, unreadable);
    lt::add_torrent_params params = std::move(*named);
    lt::error_code ec;
    // A torrent file carries its hash in the parsed info, a magnet link in the parameters
    // themselves.
    const std::string hash = hexOf(params.ti ? params.ti->info_hashes().get_best() : params.info_hashes.get_best());
    int existing = 0;
    {
        std::lock_guard lock(d->mutex);
        for (const auto &[id, e] : d->entries)
            if (e.infoHash == hash)
                existing = id;
    }
    // Ids start at 1, so 0 means not found. A torrent already present is not added again; its
    // details are returned, with its own folder and not the one requested.
    if (existing == 0) {
        const std::string folder = outputFolder.empty() ? defaultFolder() : outputFolder;
        std::error_code fsError;
        std::filesystem::create_directories(pathOf(folder), fsError);
        if (fsError)
            return error(500, "cannot create output folder " + folder + ": " + fsError.message());
        params.save_path = folder;
        // Left auto-managed, libtorrent's queue could pause the torrent; with both flags cleared
        // it starts at once.
        params.flags &= ~lt::torrent_flags::auto_managed;
        params.flags &= ~lt::torrent_flags::paused;
        lt::torrent_handle handle = d->session->add_torrent(std::move(params), ec);
        if (ec)
            return error(500, "cannot add torrent: " + ec.message());
        // The lock was free during the add, so another request may have entered the same hash;
        // then its id is used and no second entry is made.
        std::lock_guard lock(d->mutex);
        for (const auto &[id, e] : d->entries)
            if (e.infoHash == hash)
                existing = id;
        if (existing == 0) {
            Entry e;
            e.id = d->nextId++;
            e.handle = handle;
            e.infoHash = hash;
            e.outputFolder = folder;
            existing = e.id;
            d->entries.emplace(e.id, std::move(e));
        }
    }
    Json details = d->detailsJson(existing);
    if (details.is_null())
        return error(404, "torrent not found");
    return {200, Json{{"id", existing}, {"details", details}, {"output_folder", details["output_folder"]}}.dump()};
}

Answer TorrentSession::details(int id) {
    Json details = d->detailsJson(id);
    if (details.is_null())
        return error(404, "torrent not found");
    return {200, details.dump()};
}

Answer TorrentSession::stats(int id) {
    d->loadFiles(id);
    lt::torrent_handle handle;
    {
        std::lock_guard lock(d->mutex);
        Entry *e = d->find(id);
        if (!e)
            return error(404, "torrent not found");
        handle = e->handle;
    }
    const auto status = handle.status();
    std::vector<std::int64_t> progress;
    std::vector<lt::download_priority_t> priorities;
    // Without metadata there are no files to measure, and the empty vectors count as nothing done
    // below.
    if (status.has_metadata) {
        handle.file_progress(progress);
        priorities = handle.get_file_priorities();
    }
    std::lock_guard lock(d->mutex);
    Entry *e = d->find(id);
    if (!e)
        return error(404, "torrent not found");
    std::string errorText = e->error;
    if (errorText.empty() && status.errc)
        errorText = status.errc.message();
    std::int64_t done = 0;
    std::int64_t total = 0;
    Json perFile = Json::array();
    const bool filesKnown = e->info && status.has_metadata;
    if (filesKnown) {
        const auto &fs = e->info->files();
        for (const auto f : e->files) {
            const auto index = static_cast<size_t>(static_cast<int>(f));
            const std::int64_t got = index < progress.size() ? progress[index] : 0;
            // Deselected files are listed too, so positions match the file list, but they stay out
            // of the sums. With 60 of 100 bytes of a selected file and 10 of 50 of a deselected
            // one, the list is [60, 10], done is 60 and total is 100.
            perFile.push_back(got);
            if (index < priorities.size() && priorities[index] == lt::dont_download)
                continue;
            done += got;
            total += fs.file_size(f);
        }
    }
    std::string state;
    // The first match wins: an error hides the other states, and a torrent without a file list is
    // initializing even when paused.
    if (!errorText.empty())
        state = "error";
    else if (!filesKnown || status.state == lt::torrent_status::checking_files
             || status.state == lt::torrent_status::checking_resume_data)
        state = "initializing";
    else if (status.flags & lt::torrent_flags::paused)
        state = "paused";
    else
        state = "live";
    // With nothing to add up, as when no file is selected, libtorrent's own verdict decides.
    const bool finished = filesKnown && (total > 0 ? done >= total : status.is_finished);
    Json out{{"state", state},
             {"error", errorText.empty() ? Json(nullptr) : Json(errorText)},
             {"progress_bytes", done},
             {"total_bytes", total},
             {"finished", finished},
             {"file_progress", perFile}};
    return {200, out.dump()};
}

Answer TorrentSession::updateOnlyFiles(int id, const std::vector<int> &indices) {
    d->loadFiles(id);
    lt::torrent_handle handle;
    std::vector<lt::download_priority_t> priorities;
    {
        std::lock_guard lock(d->mutex);
        Entry *e = d->find(id);
        if (!e)
            return error(404, "torrent not found");
        if (!e->info)
            return error(409, "torrent is initializing: its file list is not known yet");
        // Starts with nothing selected, over the torrent's full count including pad files. Client
        // indices are then translated: if file 1 is a pad file, index 1 means the torrent's file
        // 2. A bad index returns before anything is applied, so the old selection stays.
        priorities.assign(static_cast<size_t>(e->info->num_files()), lt::dont_download);
        for (const int index : indices) {
            if (index < 0 || static_cast<size_t>(index) >= e->files.size())
                return error(400, "file index " + std::to_string(index) + " is out of range");
            priorities[static_cast<size_t>(static_cast<int>(e->files[static_cast<size_t>(index)]))] =
                lt::default_priority;
        }
        handle = e->handle;
    }
    handle.prioritize_files(priorities);
    return {200, "{}"};
}

Answer TorrentSession::remove(int id, bool deleteFiles) {
    lt::torrent_handle handle;
    std::string hash;
    {
        std::lock_guard lock(d->mutex);
        Entry *e = d->find(id);
        if (!e)
            return error(404, "torrent not found");
        handle = e->handle;
        hash = e->infoHash;
        // Erased before libtorrent is asked, so no new request finds the torrent. Results of an
        // earlier deletion of the same hash are cleared, or the wait below would take them for
        // this one's. Moving the generation wakes readers, which then see the entry gone.
        d->entries.erase(id);
        d->dropPieces(id);
        d->deletedHashes.erase(hash);
        d->deleteFailures.erase(hash);
        ++d->generation;
        d->changed.notify_all();
    }
    d->session->remove_torrent(handle, deleteFiles ? lt::session_handle::delete_files : lt::remove_flags_t{});
    if (!deleteFiles)
        return {200, "{}"};
    std::unique_lock lock(d->mutex);
    // Deletion runs in the background, so this waits for its alert. The wait also ends on shutdown
    // or after 20 seconds, and then, as no failure is recorded, the answer is 200.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!d->deletedHashes.count(hash) && !d->deleteFailures.count(hash) && !d->stopping
           && std::chrono::steady_clock::now() < deadline)
        d->waitForChange(lock);
    auto failure = d->deleteFailures.find(hash);
    if (failure != d->deleteFailures.end())
        return error(500, "cannot delete the torrent's files: " + failure->second);
    return {200, "{}"};
}

// `fileIndex` counts listed files. Missing metadata gives 409 and not 404, since the same request
// can succeed later.
std::optional<StreamFile> TorrentSession::streamFile(int id, int fileIndex, Answer &failure) {
    d->loadFiles(id);
    std::lock_guard lock(d->mutex);
    Entry *e = d->find(id);
    if (!e) {
        failure = error(404, "torrent not found");
        return std::nullopt;
    }
    if (!e->info) {
        failure = error(409, "torrent is initializing: its file list is not known yet");
        return std::nullopt;
    }
    if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= e->files.size()) {
        failure = error(404, "file index " + std::to_string(fileIndex) + " is out of range");
        return std::nullopt;
    }
    const auto f = e->files[static_cast<size_t>(fileIndex)];
    return StreamFile{e->info->files().file_size(f), std::string(e->info->files().file_name(f))};
}

bool TorrentSession::read(int id, int fileIndex, std::int64_t offset, std::int64_t maxBytes, std::string &out,
                          const std::function<bool()> &alive) {
    // A handle of a torrent removed meanwhile throws; the reader just ends.
    try {
        return readPiece(id, fileIndex, offset, maxBytes, out, alive);
    } catch (const std::exception &) {
        return false;
    }
}

// Appends the bytes at `offset` up to the end of their piece at most, so callers repeat it with a
// growing offset. It makes sure the piece is downloaded, then gets it from the cache or the disk.
// False means bad arguments, a reader or torrent gone, a shutdown, or three failed attempts.
bool TorrentSession::readPiece(int id, int fileIndex, std::int64_t offset, std::int64_t maxBytes, std::string &out,
                               const std::function<bool()> &alive) {
    lt::torrent_handle handle;
    std::shared_ptr<const lt::torrent_info> info;
    lt::file_index_t file;
    {
        std::lock_guard lock(d->mutex);
        Entry *e = d->find(id);
        if (!e || !e->info || fileIndex < 0 || static_cast<size_t>(fileIndex) >= e->files.size())
            return false;
        handle = e->handle;
        info = e->info;
        file = e->files[static_cast<size_t>(fileIndex)];
    }
    const auto &fs = info->files();
    const std::int64_t fileSize = fs.file_size(file);
    if (offset < 0 || offset >= fileSize || maxBytes <= 0)
        return false;
    const int pieceLength = info->piece_length();
    // Example with pieces of 262144 bytes: a file starting at byte 300000 of the torrent has its
    // first byte in piece 1 at 37856, so `length` is at most 262144 - 37856 = 224288 however much
    // is wanted.
    const int want = static_cast<int>(std::min<std::int64_t>({maxBytes, fileSize - offset, pieceLength}));
    const lt::peer_request where = info->map_file(file, offset, want);
    const lt::piece_index_t piece = where.piece;
    const int length = std::min(want, info->piece_size(piece) - where.start);

    // Reading a deselected file selects it again, and later details report it as included.
    if (handle.file_priority(file) == lt::dont_download)
        handle.file_priority(file, lt::default_priority);
    // Deadlines on the pieces from the read offset on, nearest first.
    const auto lastPiece = fs.map_file(file, fileSize - 1, 1).piece;
    // Pieces of 1 MiB give a window of 8; of 16 MiB, 0 raised to 4; of 64 KiB, 128 cut to 64. The
    // window also stops at the file's last piece.
    const int window = std::clamp(static_cast<int>(kReadAheadBytes / pieceLength), kMinReadAheadPieces,
                                  kMaxReadAheadPieces);
    const auto status = handle.status(lt::torrent_handle::query_pieces);
    for (int k = 0; k < window; ++k) {
        const lt::piece_index_t p(static_cast<int>(piece) + k);
        if (p > lastPiece)
            break;
        const auto pi = static_cast<int>(p);
        // The bit field can be shorter than the torrent, hence the size test. Deadlines are 100 ms
        // apart: 0 for the piece being read, 100 for the next.
        if (pi < status.pieces.size() && !status.pieces.get_bit(p))
            handle.set_piece_deadline(p, k * 100);
    }

    const auto keep = [&] { return !d->stopping && alive(); };
    // There is no time limit here, as a rare piece may take long; the wait ends when the piece
    // arrives, the client leaves, the torrent is removed or the session stops. The lock is taken
    // anew in each round, so have_piece is called without it.
    while (!handle.have_piece(piece)) {
        std::unique_lock lock(d->mutex);
        if (!keep() || !d->find(id))
            return false;
        d->waitForChange(lock);
    }

    const std::pair<int, int> key{id, static_cast<int>(piece)};
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::shared_ptr<PieceData> data;
        bool request = false;
        {
            std::lock_guard lock(d->mutex);
            if (!d->find(id))
                return false;
            auto it = d->pieces.find(key);
            // A request still under way is shared, so two readers of one piece cause one disk
            // read; a failed one is replaced. The entry must be in the table before read_piece is
            // called, or the alert could come first and find no place for its data.
            if (it == d->pieces.end() || (it->second->ready && it->second->failed)) {
                data = std::make_shared<PieceData>();
                d->remember(key, data);
                request = true;
            } else {
                data = it->second;
            }
        }
        if (request)
            handle.read_piece(piece);
        std::unique_lock lock(d->mutex);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!data->ready && keep() && d->find(id) && std::chrono::steady_clock::now() < deadline)
            d->waitForChange(lock);
        if (!keep() || !d->find(id))
            return false;
        if (data->ready && !data->failed && where.start + length <= data->size) {
            out.append(data->buffer.get() + where.start, static_cast<size_t>(length));
            return true;
        }
        if (!data->ready)
            d->pieces.erase(key);
    }
    return false;
}

} // namespace rqbit
