/*
 * Parses, sorts and writes JSON, moving the work to worker threads once the input is large and
 * decoding small input inline. For large reads, one job parses everything, then streams the
 * results back in runs and closes with an end marker or a DecodeError; the waiting coroutine joins
 * the job before it returns or throws. Large writes go the other way: path, runs and EndMarker
 * travel to a worker, which leaves a failure text if something goes wrong. Writers first take
 * their path's turn in the shared PathQueue and give it back through PathLock.
 */
#include "compat/json_file_workers.h"

#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"
#include "compat/signal_latch.h"
#include "compat/ui_yield.h"
#include "compat/worker_channel.h"
#include "core/errors.h"
#include "core/json_answer.h"
#include "services/diagnostics/ui_stall_watchdog.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>
#include <algorithm>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>
#include <stdexcept>
#include <variant>

namespace kivo {

namespace {

// --- conversions -----------------------------------------------------------

Json parseJsonUtf8(const QByteArray &utf8) {
    return json::parseAnswer(utf8);
}

Json parseJsonText(const QString &text) { return parseJsonUtf8(text.toUtf8()); }

// Consumes the list: objects are moved out, not copied, so large trees change hands cheaply. For
// [{"a":1}, 2, {"b":3}] the result holds two maps; the reserved size is only an upper bound.
JsonMaps objectsOf(Json &&list) {
    JsonMaps out;
    if (!list.is_array())
        return out;
    out.reserve(list.size());
    for (Json &element : list) {
        if (element.is_object())
            out.push_back(std::move(element));
    }
    return out;
}

JsonMapsByKey objectMembersOf(Json &&object) {
    JsonMapsByKey out;
    if (!object.is_object())
        return out;
    out.reserve(object.size());
    for (auto &[key, value] : object.items()) {
        if (value.is_object())
            out.emplace_back(QString::fromStdString(key), std::move(value));
    }
    return out;
}

// --- files -----------------------------------------------------------------

void writeTextAtomically(const QString &path, const std::string &text) {
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A throw
    // before that destroys the uncommitted QSaveFile, which discards the temporary file and leaves
    // the old contents in place. A short write counts as a failure too.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()).toStdString());
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
    if (!file.commit())
        throw std::runtime_error(QStringLiteral("cannot save %1: %2").arg(path, file.errorString()).toStdString());
}

// Indent -1 gives a single line, and non-ASCII characters stay as UTF-8. The replace handler turns
// invalid UTF-8 into U+FFFD, where the default handler would throw and lose the whole save over
// one bad string.
std::string compactText(const Json &value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writes to one path run one after another, in the order they were asked for.
class PathQueue {
public:
    // Completes when the caller owns the path; each completed acquire needs one release. No mutex
    // guards m_entries, so acquire and release have to stay on one thread.
    QCoro::Task<> acquire(const QString &path) {
        // The absolute form makes a relative and an absolute spelling of the same path share one
        // entry.
        const QString key = QFileInfo(path).absoluteFilePath();
        Entry &e = m_entries[key];
        if (!e.busy) {
            e.busy = true;
            co_return;
        }
        // Shared between the queue and this coroutine frame, so the latch stays alive here after
        // release() has popped it. The entry reference is not used after the wait, since the hash
        // may have changed by then.
        auto latch = std::make_shared<SignalLatch>();
        e.waiters.push_back(latch);
        co_await latch->wait();
    }
    void release(const QString &path) {
        const QString key = QFileInfo(path).absoluteFilePath();
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return;
        // With nobody waiting the entry is erased, so the hash holds just the paths in use. With
        // writers A, B and C on one path, A's release opens B's latch, B's opens C's, and C's
        // erases the entry.
        if (it->waiters.empty()) {
            m_entries.erase(it);
            return;
        }
        auto next = it->waiters.front();
        it->waiters.pop_front();
        next->open(); // stays busy: ownership passes to the next writer
    }

private:
    struct Entry {
        bool busy = false;
        std::deque<std::shared_ptr<SignalLatch>> waiters;
    };
    QHash<QString, Entry> m_entries;
};

PathQueue &pathQueue() {
    static PathQueue q;
    return q;
}

// Create it right after acquire has completed: its destructor passes the turn on, whether the
// coroutine returns or throws. A copy would release the path a second time.
struct PathLock {
    QString path;
    ~PathLock() { pathQueue().release(path); }
};

// --- channels --------------------------------------------------------------

struct EndMarker {};

// --- maps writer -----------------------------------------------------------

using WriterMsg = std::variant<QString, JsonMaps, EndMarker>;

// Shared by the coroutine and the worker through a shared_ptr, so it lives until both have let go.
// replyMutex guards failure alone.
struct WriterChannels {
    ToWorker<WriterMsg> in;
    std::mutex replyMutex;
    std::optional<QString> failure; // set by the worker before it finishes
};

// Gathers messages until EndMarker arrives, then writes everything as one array and returns. The
// path has to arrive before the marker, otherwise the failure is "missing-path" and no file is
// touched. Elements that are not objects are left out.
void jsonMapsFileWriterLoop(const std::shared_ptr<WriterChannels> &ch) {
    std::optional<QString> path;
    Json list = Json::array();
    for (;;) {
        WriterMsg msg = ch->in.receive();
        if (auto *p = std::get_if<QString>(&msg)) {
            path = *p;
        } else if (auto *run = std::get_if<JsonMaps>(&msg)) {
            for (Json &m : *run) {
                if (m.is_object())
                    list.push_back(std::move(m));
            }
        } else {
            std::lock_guard lock(ch->replyMutex);
            if (!path) {
                ch->failure = QStringLiteral("missing-path");
                return;
            }
            try {
                std::string text = compactText(list);
                // The temporary takes over the tree and destroys it at the end of this statement,
                // so the tree and its text are not both held during the file write.
                Json().swap(list);
                writeTextAtomically(*path, text);
                detail::freeHeld(text);
            } catch (const std::exception &e) {
                ch->failure = QString::fromUtf8(e.what());
            }
            return;
        }
    }
}

// A job given to the worker pool must not throw, because the promise its caller waits on would
// then not be finished. A std::exception that leaves the loop is therefore stored as the failure;
// unwinding has already released replyMutex by the time it is locked here.
void jsonMapsFileWriterMain(const std::shared_ptr<WriterChannels> &ch) {
    try {
        jsonMapsFileWriterLoop(ch);
    } catch (const std::exception &e) {
        std::lock_guard lock(ch->replyMutex);
        ch->failure = QString::fromUtf8(e.what());
    }
}

QCoro::Task<> writeMapsThroughWorker(JsonMaps maps, QString path) {
    auto ch = std::make_shared<WriterChannels>();
    // The worker blocks in receive() between messages, so it runs on the conversation pool and
    // takes no thread from the ordinary computations.
    QCoro::Task<> done = detail::runConversationWorker([ch] { jsonMapsFileWriterMain(ch); });
    ch->in.send(path);
    co_await yieldAfterWorkerChunk();
    // 900 maps go out as [0, 400), [400, 800) and [800, 900), with a yield after each run so the
    // calling thread can do other work in between.
    for (size_t at = 0; at < maps.size(); at += kJsonWorkerChunk) {
        const size_t end = std::min(maps.size(), at + kJsonWorkerChunk);
        JsonMaps run(std::make_move_iterator(maps.begin() + at), std::make_move_iterator(maps.begin() + end));
        ch->in.send(std::move(run));
        co_await yieldAfterWorkerChunk();
    }
    maps.clear();
    // Without this marker the worker would keep waiting in receive() and the await below would not
    // complete.
    ch->in.send(EndMarker{});
    // The failure is read only after the worker has ended, when its value is final.
    co_await done;
    std::lock_guard lock(ch->replyMutex);
    if (ch->failure)
        throw std::runtime_error(("json file writer failed: " + *ch->failure).toStdString());
}

// --- decoders --------------------------------------------------------------

template<typename Item>
using DecodeMsg = std::variant<std::vector<Item>, EndMarker, DecodeError>;

// Item is what the runs carry: a Json for lists, a key and value pair for objects. `convert` runs
// on the worker and turns the whole parsed value into items before the first run is sent, so a
// parse error arrives as the only message.
template<typename Item, typename Convert>
QCoro::Task<std::vector<Item>> decodeThroughWorker(QString text, Convert convert) {
    auto out = std::make_shared<ToUi<DecodeMsg<Item>>>();
    QCoro::Task<> done = detail::runOnWorkerThread([out, text = std::move(text), convert]() mutable {
        try {
            // The texts can be very large: their storage goes back in pieces.
            QByteArray utf8 = text.toUtf8();
            // Each form is released as soon as the next one exists: the text after its UTF-8 copy,
            // the UTF-8 after parsing. This keeps the peak memory of a large decode down.
            detail::freeHeld(text);
            Json parsed = parseJsonUtf8(utf8);
            detail::freeHeld(utf8);
            std::vector<Item> all = convert(std::move(parsed));
            for (size_t at = 0; at < all.size(); at += kJsonWorkerChunk) {
                const size_t end = std::min(all.size(), at + kJsonWorkerChunk);
                out->send(std::vector<Item>(std::make_move_iterator(all.begin() + at),
                                            std::make_move_iterator(all.begin() + end)));
            }
            out->send(EndMarker{});
        } catch (const DecodeError &e) {
            // Sent as it is, so the caller gets the same error type as from an inline decode;
            // other exceptions are wrapped in a DecodeError below.
            out->send(e);
        } catch (const std::exception &e) {
            out->send(DecodeError(QString::fromUtf8(e.what())));
        }
    });
    std::vector<Item> result;
    for (;;) {
        DecodeMsg<Item> msg = co_await out->receive();
        if (auto *run = std::get_if<std::vector<Item>>(&msg)) {
            result.insert(result.end(), std::make_move_iterator(run->begin()), std::make_move_iterator(run->end()));
            co_await yieldAfterWorkerChunk();
            continue;
        }
        // Both the end marker and an error are last messages. The job is joined first, so its
        // captures are released before the caller gets a result or an exception.
        co_await done;
        if (auto *err = std::get_if<DecodeError>(&msg))
            throw *err;
        co_return result;
    }
}

// --- sorted decoders --------------------------------------------------------

Json parseJsonBytes(const QByteArray &bytes) {
    return json::parseAnswer(bytes);
}

QByteArray readWholeFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DecodeError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it could read, so a failure halfway shows only in error().
    // Without this check a truncated file would go on to the parser.
    if (file.error() != QFileDevice::NoError)
        throw DecodeError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

// Without a sorter every object goes to bin 0. With binCount 3, bins 0 to 2 are kept, while -1 and
// 3 both count as dropped. The sorter runs on the calling thread for small input and on a worker
// for large input, so it must work on either.
SortedJsonMaps sortMaps(Json &&value, int binCount, const JsonMapSorter &sort) {
    SortedJsonMaps out;
    out.bins.resize(static_cast<size_t>(std::max(binCount, 0)));
    if (!value.is_array())
        return out;
    out.array = true;
    for (Json &element : value) {
        if (!element.is_object())
            continue;
        const int bin = sort ? sort(element) : 0;
        if (bin < 0 || bin >= binCount) {
            ++out.dropped;
            continue;
        }
        out.bins[static_cast<size_t>(bin)].push_back(std::move(element));
    }
    return out;
}

struct SortedRun {
    int bin = 0;
    JsonMaps maps;
};
struct SortedEnd {
    qsizetype dropped = 0;
    bool array = false;
};
using SortedMsg = std::variant<SortedRun, SortedEnd, DecodeError>;

QCoro::Task<SortedJsonMaps> sortThroughWorker(std::function<QByteArray()> read, int binCount, JsonMapSorter sort) {
    auto out = std::make_shared<ToUi<SortedMsg>>();
    QCoro::Task<> done = detail::runOnWorkerThread([out, read = std::move(read), binCount, sort = std::move(sort)] {
        try {
            QByteArray bytes = read();
            Json parsed = parseJsonBytes(bytes);
            // A whole file's bytes: given back in pieces (a shared copy is only let go).
            detail::freeHeld(bytes);
            SortedJsonMaps all = sortMaps(std::move(parsed), binCount, sort);
            // Bins are sent one after another and each in order, so appending on the other side
            // restores the order within a bin. Bins of 900, 0 and 5 maps give runs of 400, 400,
            // 100 and 5; the empty bin sends nothing.
            for (int bin = 0; bin < binCount; ++bin) {
                JsonMaps &maps = all.bins[static_cast<size_t>(bin)];
                for (size_t at = 0; at < maps.size(); at += kJsonWorkerChunk) {
                    const size_t end = std::min(maps.size(), at + kJsonWorkerChunk);
                    out->send(SortedRun{bin, JsonMaps(std::make_move_iterator(maps.begin() + at),
                                                      std::make_move_iterator(maps.begin() + end))});
                }
            }
            out->send(SortedEnd{all.dropped, all.array});
        } catch (const DecodeError &e) {
            out->send(e);
        } catch (const std::exception &e) {
            out->send(DecodeError(QString::fromUtf8(e.what())));
        }
    });
    SortedJsonMaps result;
    // Sized up front, so bins that receive no run still exist and run->bin is a valid index.
    result.bins.resize(static_cast<size_t>(std::max(binCount, 0)));
    for (;;) {
        SortedMsg msg = co_await out->receive();
        if (auto *run = std::get_if<SortedRun>(&msg)) {
            JsonMaps &bin = result.bins[static_cast<size_t>(run->bin)];
            bin.insert(bin.end(), std::make_move_iterator(run->maps.begin()),
                       std::make_move_iterator(run->maps.end()));
            co_await yieldAfterWorkerChunk();
            continue;
        }
        co_await done;
        if (auto *err = std::get_if<DecodeError>(&msg))
            throw *err;
        result.dropped = std::get<SortedEnd>(msg).dropped;
        result.array = std::get<SortedEnd>(msg).array;
        co_return result;
    }
}

QCoro::Task<SortedJsonMaps> sortFile(QString path, int binCount, JsonMapSorter sort) {
    // A missing file has size 0 and takes the inline branch, where readWholeFile throws the
    // DecodeError. 32767 bytes are still handled inline, 32768 go to a worker.
    if (QFileInfo(path).size() < kJsonWorkerThreshold)
        co_return sortMaps(parseJsonBytes(readWholeFile(path)), binCount, sort);
    std::function<QByteArray()> read = [path] { return readWholeFile(path); };
    co_return co_await sortThroughWorker(std::move(read), binCount, std::move(sort));
}

QCoro::Task<SortedJsonMaps> sortBytes(QByteArray bytes, int binCount, JsonMapSorter sort) {
    if (bytes.size() < kJsonWorkerThreshold)
        co_return sortMaps(parseJsonBytes(bytes), binCount, sort);
    // Copying a QByteArray shares its data, so handing the bytes to the worker does not duplicate
    // them.
    std::function<QByteArray()> read = [bytes] { return bytes; };
    co_return co_await sortThroughWorker(std::move(read), binCount, std::move(sort));
}

} // namespace

QCoro::Task<SortedJsonMaps> sortJsonFileMapsInWorker(QString path, int binCount, JsonMapSorter sort, QString label) {
    // The lambda is no coroutine itself: it copies its captures into the by-value parameters of
    // sortFile, whose frame then owns them for as long as the work runs.
    return UiStallWatchdog::span(label, [path, binCount, sort] { return sortFile(path, binCount, sort); });
}

QCoro::Task<SortedJsonMaps> sortJsonBytesMapsInWorker(QByteArray bytes, int binCount, JsonMapSorter sort,
                                                      QString label) {
    return UiStallWatchdog::span(label, [bytes, binCount, sort] { return sortBytes(bytes, binCount, sort); });
}

JsonMaps mapsFromJsonList(const QString &text) { return objectsOf(parseJsonText(text)); }

JsonMapsByKey mapsFromJsonObject(const QString &text) { return objectMembersOf(parseJsonText(text)); }

namespace {

QCoro::Task<> writeMapsLocked(JsonMaps maps, QString path) {
    co_await pathQueue().acquire(path);
    // Declared after the acquire, so it is destroyed when the coroutine ends, after the write has
    // finished or failed.
    PathLock lock{path};
    // Up to 399 maps travel in a single job, which builds and writes the array; from 400 on they
    // are handed over in runs.
    if (maps.size() < static_cast<size_t>(kJsonWorkerChunk)) {
        // Lambdas stay out of co_await expressions (GCC 12 destroys them twice).
        auto write = [maps = std::move(maps), path]() mutable {
            Json list = Json::array();
            for (Json &m : maps) {
                if (m.is_object())
                    list.push_back(std::move(m));
            }
            writeTextAtomically(path, compactText(list));
        };
        QCoro::Task<> task = kivoCompute(std::move(write));
        co_await task;
    } else {
        co_await writeMapsThroughWorker(std::move(maps), path);
    }
}

QCoro::Task<JsonMaps> decodeList(QString text) {
    // QString::size() counts UTF-16 units, not UTF-8 bytes, so mostly non-ASCII text reaches the
    // limit at a larger byte size than the byte-based sorters.
    if (text.size() < kJsonWorkerThreshold)
        co_return mapsFromJsonList(text);
    co_return co_await decodeThroughWorker<Json>(std::move(text), [](Json &&j) { return objectsOf(std::move(j)); });
}

QCoro::Task<JsonMapsByKey> decodeObject(QString text) {
    if (text.size() < kJsonWorkerThreshold)
        co_return mapsFromJsonObject(text);
    co_return co_await decodeThroughWorker<std::pair<QString, Json>>(
        std::move(text), [](Json &&j) { return objectMembersOf(std::move(j)); });
}

} // namespace

QCoro::Task<> writeJsonMapsToFileInWorker(JsonMaps maps, QString path) {
    // The shared_ptr lets the callable be copied without copying the maps. Calling it moves them
    // out, so it is good for one call.
    auto shared = std::make_shared<JsonMaps>(std::move(maps));
    return UiStallWatchdog::span(QStringLiteral("catalog-save"),
                                 [shared, path] { return writeMapsLocked(std::move(*shared), path); });
}

QCoro::Task<> writeJsonValueToFileInWorker(QString path, Json value) {
    // The turn is taken before kivoCompute opens the "json-write" span, so waiting for an earlier
    // writer is not part of it. In writeJsonMapsToFileInWorker the wait lies inside
    // "catalog-save".
    co_await pathQueue().acquire(path);
    PathLock lock{path};
    auto write = [value = std::move(value), path] { writeTextAtomically(path, compactText(value)); };
    QCoro::Task<> task = kivoCompute(std::move(write), QStringLiteral("json-write"));
    co_await task;
}

QCoro::Task<JsonMaps> decodeJsonListMapsInWorker(QString text) {
    return UiStallWatchdog::span(QStringLiteral("json-list"), [text] { return decodeList(text); });
}

QCoro::Task<JsonMapsByKey> decodeJsonObjectMapsInWorker(QString text) {
    return UiStallWatchdog::span(QStringLiteral("json-object"), [text] { return decodeObject(text); });
}

} // namespace kivo
