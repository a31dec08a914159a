/*
 * Drives one libmpv core: the engine's methods send it commands and property changes, and its
 * events come back to update cached state and emit signals. A wakeup callback queues drainEvents
 * on the engine's thread, which hands each event to handleEvent and from there to the handlers.
 * Opening media raises a generation number and a pending flag; until libmpv reports that the new
 * file has started, track and playhead reports count as the last file's and are held back.
 * Shutdown gives the core to a background thread, and from then on a null handle marks the engine
 * as closed.
 */
#include "services/playback/mpv_engine.h"

#include "models/playback_preferences.h"
#include "models/player_stream_state.h"
#include "services/playback/mpv_handle.h"
#include "services/playback/mpv_property_names.h"
#include "services/playback/playback_headers.h"
#include "services/playback/player_stream_state.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>
#include <qcoro/qcorotimer.h>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kivo {
namespace {

using std::chrono::milliseconds;

// Observed properties, by reply id.
enum : quint64 {
    // libmpv returns the id as reply_userdata with every change, so handleProperty switches on a
    // number instead of comparing names. The numbers below must stay under kTextBase.
    kPause = 1,
    kPausedForCache,
    kCoreIdle,
    kTrackList,
    kVideoParams,
    kEofReached,
    kTimePos,
    kDuration,
    kSpeed,
    kCacheTime,
    kAudioParams,
    kAudioBitrate,
    // Observed as text: kTextBase plus the index in observedTexts().
    kTextBase = 100,
};

// The properties kept as their last text.
const std::vector<const char *> &observedTexts() {
    // Built once, on first use. The order matters: kTextBase plus the index is the id registered
    // in configure and also how handleProperty finds the name again. The third entry, index 2, is
    // observed as 102.
    static const std::vector<const char *> names = [] {
        std::vector<const char *> out{mpv_names::kVid, mpv_names::kOptionsVid, mpv_names::kHwdec};
        out.insert(out.end(), std::begin(mpv_names::kCaptionLook), std::end(mpv_names::kCaptionLook));
        return out;
    }();
    return names;
}

// Passed when the hook is registered; handleHook goes by the hook's name and does not look at this
// id.
enum : quint64 { kHookPreloaded = 1 };
// How long a file shown on a surface waits for the surface's output.
constexpr qint64 kSurfaceOutputWaitMs = 3000;

// Ends cores off the UI thread: ending one waits for it to unload its file and
// stop its threads. FFmpeg's log reaches the first core that is alive, so a
// new core is made only once the cores before it have ended.
class CoreReaper {
public:
    // Takes over the caller's share and drops it on a new thread. If another owner still holds a
    // share, as listTracksThenContinue does while it waits, that thread finishes at once and the
    // core lives until the last share goes.
    void end(std::shared_ptr<MpvHandle> handle) {
        std::lock_guard lock(m_mutex);
        m_threads.emplace_back([handle = std::move(handle)]() mutable { handle.reset(); });
    }
    void waitForAll() {
        std::vector<std::jthread> threads;
        {
            // The threads are swapped out under the lock and joined after it is released, when
            // clearing the vector destroys them. Joining with the lock held would block end() for
            // as long as a core takes to stop.
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        threads.clear();
    }
    ~CoreReaper() { waitForAll(); }

private:
    std::mutex m_mutex;
    std::vector<std::jthread> m_threads;
};

// Created on first use and destroyed at program exit, where the destructor joins the threads still
// ending cores.
CoreReaper &coreReaper() {
    static CoreReaper reaper;
    return reaper;
}

// Modules whose error messages concern playback.
constexpr const char *kErrorModules[] = {"file", "vd", "ad", "cplayer", "stream"};

const char *const kRemoteProtocols[] = {"udp", "rtp", "tcp", "tls", "data", "http", "https", "crypto"};

QString mpvError(const char *what, int rc) {
    return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromUtf8(mpv_error_string(rc));
}

// Rounds to the nearest millisecond: 12.3456 seconds gives 12346, where a plain cast would give
// 12345.
milliseconds toMs(double seconds) {
    return milliseconds(qint64(std::llround(seconds * 1000.0)));
}

// Empty for a missing key and for a value that is not text; a number is not converted.
QString textAt(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// Doubles are cut toward zero. A missing key or another type gives 0, which the callers treat as
// unknown, for example when they fall back from one bitrate key to the next.
qint64 intAt(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QLatin1String(key));
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    if (v.typeId() == QMetaType::Double)
        return qint64(v.toDouble());
    return 0;
}

bool flagAt(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QLatin1String(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// The engine's view of "track-list": placeholders first, then the demuxed and external tracks.
void readTracks(const QVariant &list, EngineTracks &tracks, EngineTrackSelection &selection) {
    // Both results are reset before the type check, so a value that is not a list still leaves the
    // "auto" and "no" entries and an empty selection.
    tracks = {};
    selection = {};
    tracks.video = {{QStringLiteral("auto")}, {QStringLiteral("no")}};
    const EngineMediaTrack autoTrack{QStringLiteral("auto")};
    const EngineMediaTrack noTrack{QStringLiteral("no")};
    tracks.audio = {autoTrack, noTrack};
    tracks.subtitles = {autoTrack, noTrack};
    if (list.typeId() != QMetaType::QVariantList)
        return;
    for (const QVariant &entry : list.toList()) {
        const QVariantMap t = entry.toMap();
        const QString type = textAt(t, "type");
        const bool external = flagAt(t, "external");
        const QString externalUrl = textAt(t, "external-filename");
        // An external track goes by its address, the name it was added under, and selectTrack
        // turns that back into libmpv's number. A track from the stream itself with number 2 gets
        // the id "2".
        const QString id = external && !externalUrl.isEmpty() ? externalUrl : QString::number(intAt(t, "id"));
        const bool selected = flagAt(t, "selected");
        if (type == QLatin1String("video")) {
            // The bitrate the HLS playlist declares is preferred; the demuxer's own figure stands
            // in when it is missing or zero.
            qint64 bitrate = intAt(t, "hls-bitrate");
            if (bitrate <= 0)
                bitrate = intAt(t, "demux-bitrate");
            tracks.video.append(
                {id, textAt(t, "title"), int(intAt(t, "demux-w")), int(intAt(t, "demux-h")), bitrate});
            if (selected)
                selection.video = id;
            continue;
        }
        EngineMediaTrack track{id, textAt(t, "title"), textAt(t, "lang"), textAt(t, "codec"), external};
        if (type == QLatin1String("audio")) {
            tracks.audio.append(track);
            if (selected)
                selection.audio = id;
        } else if (type == QLatin1String("sub")) {
            tracks.subtitles.append(track);
            if (selected)
                selection.subtitle = id;
        }
    }
}

// Sets a list-valued property from texts, each passed as one entry (no splitting on commas).
int setStringList(mpv_handle *h, const char *name, const QStringList &values) {
    // The nodes hold bare pointers into these arrays, so the arrays must stay alive until
    // mpv_set_property returns.
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(values.size()));
    std::vector<mpv_node> items(size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        bytes.push_back(values[i].toUtf8());
        items[size_t(i)].format = MPV_FORMAT_STRING;
        items[size_t(i)].u.string = const_cast<char *>(bytes.back().constData());
    }
    // An empty list is still sent, as an array of no entries, which clears values left by the
    // media before.
    mpv_node_list list{int(items.size()), items.empty() ? nullptr : items.data(), nullptr};
    mpv_node node;
    node.format = MPV_FORMAT_NODE_ARRAY;
    node.u.list = &list;
    return mpv_set_property(h, name, MPV_FORMAT_NODE, &node);
}

} // namespace

// May block, because it first waits for cores handed to the reaper. Null when libmpv cannot make a
// core. The new core is not initialized yet, which leaves room to set the options that count only
// before mpv_initialize.
std::shared_ptr<MpvHandle> MpvHandle::create() {
    coreReaper().waitForAll();
    mpv_handle *h = mpv_create();
    if (!h)
        return nullptr;
    return std::shared_ptr<MpvHandle>(new MpvHandle(h));
}

// Waits until the core has stopped, which is why shutdown() gives its share to the reaper instead
// of dropping it on the calling thread.
MpvHandle::~MpvHandle() {
    mpv_terminate_destroy(m_handle);
}

// FFmpeg refuses to open a protocol that is not in this list, also for addresses named inside a
// playlist. "file" joins it only for media of local origin, so a remote playlist cannot lead to
// files on the disk.
QString MpvEngine::protocolWhitelist(bool localOrigin) {
    QStringList protocols;
    for (const char *p : kRemoteProtocols)
        protocols.append(QLatin1String(p));
    if (localOrigin)
        protocols.append(QStringLiteral("file"));
    return protocols.join(QLatin1Char(','));
}

// The protocol list has commas of its own, and the square brackets keep libmpv from splitting it
// as further options. A live_start_index of 0 makes FFmpeg begin at the oldest segment of a live
// playlist; without it playback begins near the newest. With both flags false the text starts
// "seg_max_retry=5,strict=experimental,protocol_whitelist=[udp,rtp,".
QString MpvEngine::demuxerOptions(bool localOrigin, bool fromLiveWindowStart) {
    // FFmpeg's HLS guards (allowed segment extensions, extension checks) stay at their defaults.
    return QStringLiteral("seg_max_retry=5,strict=experimental,") +
           (fromLiveWindowStart ? QStringLiteral("live_start_index=0,") : QString()) +
           QStringLiteral("protocol_whitelist=[") + protocolWhitelist(localOrigin) + QLatin1Char(']');
}

MpvEngine::MpvEngine(EngineCreateOptions options, MpvOutputs outputs, QObject *parent)
    : IPlaybackEngine(parent) {
    // A failure here does not throw: the handle stays null, open() then throws, and helpers such
    // as setText and command return without doing anything.
    m_handle = MpvHandle::create();
    if (!m_handle) {
        qDebug().noquote() << "libmpv could not create a player";
        return;
    }
    // The order is fixed. libmpv reads settings such as the configuration folder while it
    // initializes, so configure() comes before mpv_initialize and finishSetup() after it.
    configure(options, outputs);
    if (const int rc = mpv_initialize(m_handle->get()); rc < 0) {
        qDebug().noquote() << "libmpv could not start: " + mpvError("initialize", rc);
        m_handle.reset();
        return;
    }
    finishSetup();
    // Software decoding is chosen at creation; the picture follows once a video item attaches.
    auto set = [this](const char *name, const char *value) {
        // A refused value is logged and the engine stays usable.
        if (const int rc = mpv_set_property_string(m_handle->get(), name, value); rc < 0)
            qDebug().noquote() << "Video output config failed: " + mpvError(name, rc);
    };
    set("hwdec", options.softwareDecoding ? "no" : "auto-safe");
    set("vid", "auto");
}

MpvEngine::~MpvEngine() {
    // Does nothing when release() has already ended the core.
    shutdown();
}

// Sets the options needed before the core starts, then registers the observers, the preload hook
// and the wakeup callback. An option that libmpv refuses is logged and the remaining ones are
// still applied.
void MpvEngine::configure(const EngineCreateOptions &, MpvOutputs outputs) {
    mpv_handle *h = m_handle->get();
    // Kept in a variable because the table below stores a bare pointer into it.
    const QByteArray lavf = demuxerOptions(false).toUtf8();
    // The core idles, paused and without a picture, until media is opened: "vo" is "null" until
    // attachVideoOutput, and the constructor turns "vid" back to "auto" once the core runs. With
    // "keep-open" a file that ends stays loaded on its last frame, so its end is seen through
    // "eof-reached" and play() can seek back to the start. The two demuxer limits are 64 MiB each,
    // one for data ahead of the playhead and one for data behind it.
    const std::pair<const char *, const char *> creation[] = {
        {"vid", "no"},
        {"idle", "yes"},
        {"pause", "yes"},
        {"keep-open", "yes"},
        {"audio-display", "no"},
        {"network-timeout", "5"},
        {"scale", "bilinear"},
        {"dscale", "bilinear"},
        {"dither", "no"},
        {"cache", "yes"},
        {"cache-on-disk", "yes"},
        {"hr-seek", "yes"},
        {"hr-seek-framedrop", "no"},
        {"correct-downscaling", "no"},
        {"linear-downscaling", "no"},
        {"sigmoid-upscaling", "no"},
        {"hdr-compute-peak", "no"},
        {"subs-fallback", "yes"},
        {"subs-with-matching-audio", "yes"},
        {"osc", "no"},
        {"osd-level", "0"},
        {"title", "KIVO"},
        {"demuxer-max-bytes", "67108864"},
        {"demuxer-max-back-bytes", "67108864"},
        {"vo", "null"},
        {"demuxer-lavf-o", lavf.constData()},
        {"sub-ass", "yes"},
        {"sub-visibility", "yes"},
        {"secondary-sub-visibility", "yes"},
        // Streams are untrusted: no playlist entries that open local files or
        // devices, and no external downloader.
        {"load-unsafe-playlists", "no"},
        {"ytdl", "no"},
    };
    for (const auto &[name, value] : creation)
        if (const int rc = mpv_set_option_string(h, name, value); rc < 0)
            qDebug().noquote() << "Player option failed: " + mpvError(name, rc);
    // The null driver keeps audio timing going without opening a sound device.
    if (outputs == MpvOutputs::none)
        mpv_set_option_string(h, "ao", "null");
    // A configuration folder of our own: nothing of the user's mpv set-up is
    // read, and its "fonts" folder is where libass finds the caption fonts.
    m_configDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kivo-mpv-XXXXXX"));
    // Without a folder these options are left out, and configDir() then returns an empty text,
    // which makes setCaptionFontsDir throw.
    if (m_configDir->isValid()) {
        const QByteArray dir = m_configDir->path().toUtf8();
        for (const auto &[name, value] : {std::pair<const char *, const char *>{"config-dir", dir.constData()},
                                          std::pair<const char *, const char *>{"config", "yes"},
                                          std::pair<const char *, const char *>{"load-scripts", "no"}})
            if (const int rc = mpv_set_option_string(h, name, value); rc < 0)
                qDebug().noquote() << "Player option failed: " + mpvError(name, rc);
    }

    // Errors alone would not do: handleLogMessage takes the HTTP status of a refused open from a
    // warning.
    mpv_request_log_messages(h, "warn");
    // libmpv reports each observed property once at the start and then on change, so the cached
    // fields fill up without any blocking read. An id registered here needs its case in
    // handleProperty, with the same format.
    mpv_observe_property(h, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(h, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(h, kCoreIdle, "core-idle", MPV_FORMAT_FLAG);
    mpv_observe_property(h, kTrackList, "track-list", MPV_FORMAT_NODE);
    mpv_observe_property(h, kVideoParams, "video-params", MPV_FORMAT_NODE);
    mpv_observe_property(h, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(h, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, kSpeed, "speed", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, kCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, kAudioParams, "audio-params", MPV_FORMAT_NODE);
    mpv_observe_property(h, kAudioBitrate, "audio-bitrate", MPV_FORMAT_DOUBLE);
    for (size_t i = 0; i < observedTexts().size(); ++i)
        mpv_observe_property(h, kTextBase + i, observedTexts()[i], MPV_FORMAT_STRING);
    // libmpv holds the file at this hook until mpv_hook_continue is called, so handleHook has to
    // reach that call for each firing, directly or through listTracksThenContinue. 50 is the
    // hook's priority.
    mpv_hook_add(h, kHookPreloaded, "on_preloaded", 50);
    // libmpv calls this on a thread of its own, where its client functions must not be used, so it
    // just queues a drain on the engine's thread. The flag folds a burst of wakeups into one
    // queued call until drainEvents clears it.
    mpv_set_wakeup_callback(
        h,
        [](void *ctx) {
            auto *engine = static_cast<MpvEngine *>(ctx);
            if (!engine->m_drainPosted.exchange(true))
                QMetaObject::invokeMethod(engine, "drainEvents", Qt::QueuedConnection);
        },
        this);
}

// Runs on the started core. The network timeout goes from the 5 seconds given at creation to 30,
// and "force-seekable" lets seeks be tried on streams libmpv takes for unseekable. The volume
// maximum of 300 matches the range setVolume allows; libmpv's own maximum is lower.
void MpvEngine::finishSetup() {
    mpv_handle *h = m_handle->get();
    if (const int rc = mpv_set_property_string(h, "force-seekable", "yes"); rc < 0)
        qDebug().noquote() << "Seekability config failed: " + mpvError("force-seekable", rc);
    if (const int rc = mpv_set_property_string(h, "network-timeout", "30"); rc < 0)
        qDebug().noquote() << "HLS demuxer config failed: " + mpvError("network-timeout", rc);
    if (const int rc = mpv_set_property_string(h, "volume-max", "300"); rc < 0)
        qDebug().noquote() << "volume-max config failed: " + mpvError("volume-max", rc);
}

// Replaces the null output with libmpv's render output. listTracksThenContinue may be holding a
// file for this change: it polls "vo" until the name "libmpv" shows up.
void MpvEngine::attachVideoOutput() {
    if (!m_handle)
        return;
    if (const int rc = mpv_set_property_string(m_handle->get(), "vo", "libmpv"); rc < 0)
        qDebug().noquote() << "Video output config failed: " + mpvError("vo", rc);
}

// Counts blocking reads made on the engine's own thread, where they hold up its event loop. Reads
// from other threads are left out.
void MpvEngine::countSyncRead() const {
    if (QThread::currentThread() == thread())
        ++m_syncReads;
}

// Blocks until the core answers. The result is empty without a core and for a property that cannot
// be read, so callers cannot tell these from an empty value.
QString MpvEngine::propertyText(const char *name) const {
    if (!m_handle)
        return {};
    countSyncRead();
    char *value = mpv_get_property_string(m_handle->get(), name);
    if (!value)
        return {};
    // libmpv allocated this text, so it is copied before being given back with mpv_free.
    const QString out = QString::fromUtf8(value);
    mpv_free(value);
    return out;
}

// Waits for the core and throws with libmpv's error text when the value is refused. Without a core
// it returns silently, so a late call after shutdown does not fail.
void MpvEngine::setText(const char *name, const QString &value) {
    if (!m_handle)
        return;
    const QByteArray v = value.toUtf8();
    if (const int rc = mpv_set_property_string(m_handle->get(), name, v.constData()); rc < 0)
        throw std::runtime_error(mpvError(name, rc).toStdString());
}

void MpvEngine::setTextLater(const char *name, const char *value) {
    if (!m_handle)
        return;
    // For a string, libmpv expects the address of a char pointer, hence the local variable. It
    // copies the text before returning. A refusal that comes later arrives as a set-property
    // reply, which handleEvent logs.
    char *v = const_cast<char *>(value);
    if (const int rc = mpv_set_property_async(m_handle->get(), 0, name, MPV_FORMAT_STRING, &v); rc < 0)
        qDebug().noquote() << "Player option not set: " + mpvError(name, rc);
}

// Needs at least one argument, since the error text is built from the first. The call waits for
// the command to finish, so the converted texts have to outlive it.
void MpvEngine::command(const QStringList &args) {
    if (!m_handle)
        return;
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(args.size()));
    std::vector<const char *> argv;
    for (const QString &arg : args) {
        bytes.push_back(arg.toUtf8());
        argv.push_back(bytes.back().constData());
    }
    argv.push_back(nullptr);
    if (const int rc = mpv_command(m_handle->get(), argv.data()); rc < 0)
        throw std::runtime_error(mpvError(bytes.front().constData(), rc).toStdString());
}

// Reads m_media, so open() must have stored the new media first. A refused option is logged and
// the load still goes ahead.
void MpvEngine::setLoadOptions() {
    mpv_handle *h = m_handle->get();
    // Set before the load, not in a load hook: the core starts the file without
    // waiting on this thread. Every open sets both, so none carries over.
    const EngineHeaderFields fields = engineHeaderFields(m_media.headers);
    try {
        setText("user-agent", fields.userAgent);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Stream transport config failed: " + QString::fromUtf8(e.what());
    }
    if (const int rc = setStringList(h, "http-header-fields", fields.fields); rc < 0)
        qDebug().noquote() << "Stream transport config failed: " + mpvError("http-header-fields", rc);
    // A start of 90,500 ms is sent as "90.500". No start, or zero, is sent as "none", which also
    // removes the start of the media before.
    const QByteArray start = m_media.start && m_media.start->count() > 0
                                 ? QByteArray::number(double(m_media.start->count()) / 1000.0, 'f', 3)
                                 : QByteArrayLiteral("none");
    if (const int rc = mpv_set_property_string(h, "start", start.constData()); rc < 0)
        qDebug().noquote() << "Start position config failed: " + mpvError("start", rc);
}

void MpvEngine::loadFile(const QString &url) {
    if (!m_handle)
        return;
    // The nodes below point into this array and into the other locals; mpv_command_node waits for
    // the command, so they live long enough.
    const QByteArray path = url.toUtf8();
    char autoValue[] = "auto";
    mpv_node optionValues[2];
    char *optionKeys[] = {const_cast<char *>("aid"), const_cast<char *>("sid")};
    for (mpv_node &v : optionValues) {
        v.format = MPV_FORMAT_STRING;
        v.u.string = autoValue;
    }
    // An entry of optionValues belongs to the key at the same index, giving aid=auto and sid=auto
    // for this file alone.
    mpv_node_list options{2, optionValues, optionKeys};
    mpv_node values[4];
    values[0].format = MPV_FORMAT_STRING;
    values[0].u.string = const_cast<char *>("loadfile");
    values[1].format = MPV_FORMAT_STRING;
    values[1].u.string = const_cast<char *>(path.constData());
    values[2].format = MPV_FORMAT_STRING;
    values[2].u.string = const_cast<char *>("replace");
    values[3].format = MPV_FORMAT_NODE_MAP;
    values[3].u.list = &options;
    // The arguments are passed by name, so the options are found whatever position a libmpv
    // release gives them.
    char *keys[] = {const_cast<char *>("name"), const_cast<char *>("url"), const_cast<char *>("flags"),
                    const_cast<char *>("options")};
    mpv_node_list args{4, values, keys};
    mpv_node cmd;
    cmd.format = MPV_FORMAT_NODE_MAP;
    cmd.u.list = &args;
    mpv_node result;
    if (const int rc = mpv_command_node(m_handle->get(), &cmd, &result); rc < 0)
        throw std::runtime_error(mpvError("loadfile", rc).toStdString());
    // On success the reply belongs to the caller and has to be freed.
    mpv_free_node_contents(&result);
}

// Asks libmpv to load the media and returns without waiting for it to start; the rest of the
// opening happens in the event handlers. Throws when there is no core or the load is refused at
// once.
QCoro::Task<> MpvEngine::open(EngineMedia media) {
    if (!m_handle)
        throw std::runtime_error("libmpv player is not available");
    // Comes before any state changes, so a refusal here leaves the engine's record of the current
    // media as it was.
    setText("demuxer-lavf-o", demuxerOptions(media.localOrigin, media.fromLiveWindowStart));
    m_media = std::move(media);
    // Track lists asked for under an older number are thrown away when they arrive, because they
    // describe the media before.
    ++m_loadGeneration;
    forgetPlayhead();
    // A track chosen in the last media names nothing in this one: the new
    // file starts on libmpv's own choice (options of that file only, so the
    // tracks of the file still playing are not switched; switching away from
    // an added external subtitle can stall libmpv).
    m_pendingAudio.reset();
    m_pendingSubtitle.reset();
    // Nor are its tracks this one's: the list is empty until the new one comes.
    const bool hadTracks = m_tracks != EngineTracks{};
    // Noted before the fields are cleared, so the signals below go out only if there was something
    // to clear.
    const bool hadSelection = m_selection != EngineTrackSelection{};
    m_tracks = {};
    m_selection = {};
    // Holds back track and playhead reports until onFileStarted lowers it. A refused load brings
    // no start event, so the catch below has to lower it instead.
    m_loadPending = true;
    setLoadOptions();
    try {
        loadFile(m_media.url);
    } catch (...) {
        m_loadPending = false;
        throw;
    }
    // A listener may delete the engine from inside a signal, so the guard is tested before members
    // are touched again.
    QPointer<MpvEngine> self(this);
    if (hadTracks)
        emit tracksChanged(m_tracks);
    if (self && hadSelection)
        emit trackSelectionChanged(m_selection);
    if (!self)
        co_return;
    // Not waited for: the core is starting the file, and a set now would hold
    // this thread until it gets to it.
    setTextLater("pause", "no");
    co_return;
}

QCoro::Task<> MpvEngine::play() {
    // After the end the file is held at its last frame, where unpausing alone has nothing left to
    // play, so it goes back to the start first.
    if (m_completed)
        command({QStringLiteral("seek"), QStringLiteral("0"), QStringLiteral("absolute")});
    setText("pause", QStringLiteral("no"));
    co_return;
}

QCoro::Task<> MpvEngine::pause() {
    setText("pause", QStringLiteral("yes"));
    co_return;
}

QCoro::Task<> MpvEngine::seek(milliseconds position) {
    // libmpv takes seconds: 61,250 ms is sent as "61.2500". "absolute" counts from the start of
    // the media, not from the playhead.
    command({QStringLiteral("seek"), QString::number(double(position.count()) / 1000.0, 'f', 4),
             QStringLiteral("absolute")});
    co_return;
}

QCoro::Task<> MpvEngine::stop() {
    // Position and duration become unknown at once instead of staying until libmpv has unloaded
    // the file.
    forgetPlayhead();
    command({QStringLiteral("stop")});
    co_return;
}

QCoro::Task<> MpvEngine::release() {
    shutdown();
    co_return;
}

// Detaches the engine from the core, ends waiting reads and settles the playing and buffering
// states. A second call finds no handle and returns.
void MpvEngine::shutdown() {
    if (!m_handle)
        return;
    // The callback holds a bare pointer to the engine, and the core may live on after the engine
    // is gone, so this comes before anything else.
    mpv_set_wakeup_callback(m_handle->get(), nullptr, nullptr);
    const char *stopArgs[] = {"stop", nullptr};
    // Sent without waiting; a blocking stop would hold this thread while the file is unloaded.
    mpv_command_async(m_handle->get(), 0, stopArgs);
    // The core itself goes once the render context (if any) lets go of its
    // share; the engine's share is let go off the UI thread.
    coreReaper().end(std::move(m_handle));
    m_handle.reset();
    m_fileActive = m_fileLoaded = false;
    // Reads still waiting get no value.
    const auto reads = std::move(m_reads);
    // The loop runs over the moved-out copy, because a callback resumes a waiting coroutine, which
    // may use the engine again or lead to its deletion.
    m_reads.clear();
    QPointer<MpvEngine> self(this);
    for (const auto &[id, done] : reads)
        done(QVariant());
    if (!self)
        return;
    setPlaying(false);
    setBuffering(false);
}

QCoro::Task<> MpvEngine::setRate(double rate) {
    // The cached rate is not changed here; it follows once libmpv reports "speed".
    setText("speed", QString::number(rate));
    co_return;
}

QCoro::Task<> MpvEngine::setVolume(double percent) {
    // 350 is sent as "300" and a negative value as "0".
    setText("volume", QString::number(std::clamp(percent, 0.0, 300.0)));
    co_return;
}

QCoro::Task<> MpvEngine::setDeinterlace(VideoDeinterlaceMode mode) {
    QString value = mode == VideoDeinterlaceMode::always ? QStringLiteral("yes")
                    : mode == VideoDeinterlaceMode::off  ? QStringLiteral("no")
                                                         : QStringLiteral("auto");
    // Where the option is a plain flag (mpv before 0.37) "auto" is refused with an
    // error line; the flag's own default stands for it there.
    if (mode == VideoDeinterlaceMode::automatic) {
        // Read once and kept for later calls. A failed read is stored as an empty text and not
        // repeated; it differs from "Flag", so "auto" is then sent as it is.
        if (!m_deinterlaceType) {
            QPointer<MpvEngine> self(this);
            const QVariant type = co_await readLater(QByteArrayLiteral("option-info/deinterlace/type"));
            if (!self)
                co_return;
            m_deinterlaceType = type.toString();
        }
        if (*m_deinterlaceType == QLatin1String("Flag"))
            value = QStringLiteral("no");
    }
    // A refusal is logged and the task still completes, unlike setRate, which passes the exception
    // on.
    try {
        setText("deinterlace", value);
    } catch (const std::exception &e) {
        qDebug().noquote() << "deinterlace config failed: " + QString::fromUtf8(e.what());
    }
    co_return;
}

// Sets the track and returns true when m_selection already shows the outcome. False means the
// outcome is not known here: the audio and subtitle callers then read the track list back, while a
// video choice shows up with the next list event.
bool MpvEngine::selectTrack(const char *property, const QString &type, const QString &id) {
    QString value = id;
    // The selection marks "no track" with an empty text, not with "no".
    QString reported = id == u"no" ? QString() : id;
    // External tracks are named by their URL; libmpv by number.
    if (id != QLatin1String("auto") && id != QLatin1String("no")) {
        bool numeric = false;
        id.toLongLong(&numeric);
        // An address is looked up in libmpv's last list: an audio track added from "fr.m4a" and
        // numbered 3 is set as "3". An address without a match is passed on unchanged.
        if (!numeric)
            for (const QVariant &entry : m_trackList.toList()) {
                const QVariantMap t = entry.toMap();
                if (textAt(t, "type") == type && textAt(t, "external-filename") == id)
                    value = QString::number(intAt(t, "id"));
            }
    }
    setText(property, value);
    // The file is not loaded yet, and a load starts on "auto" for sound and subtitles, so the
    // choice is also kept for applyPendingTracks to set again once the file is in.
    if (m_loadPending || !m_fileLoaded) {
        if (qstrcmp(property, "aid") == 0)
            m_pendingAudio = value;
        else if (qstrcmp(property, "sid") == 0)
            m_pendingSubtitle = value;
        return false;
    }
    // A track named by its id (or none) is the selection now; libmpv's own
    // choice ("auto") is read back.
    if (qstrcmp(property, "vid") == 0 || id == u"auto" ||
        (value == id && id != u"no" && !QStringView(id).toLongLong()))
        return false;
    // Only an audio or subtitle choice with a known outcome gets this far: "no", a non-zero
    // number, or an address matched to its number. "7" is stored as "7" and "no" as empty. A later
    // list event that agrees with this emits nothing more.
    EngineTrackSelection selection = m_selection;
    (qstrcmp(property, "aid") == 0 ? selection.audio : selection.subtitle) = reported;
    if (selection != m_selection) {
        m_selection = selection;
        emit trackSelectionChanged(m_selection);
    }
    return true;
}

void MpvEngine::applyPendingTracks() {
    // The choices kept now belong to the file still to start, so a late loaded event of the file
    // before must not use them up.
    if (m_loadPending)
        return;
    for (auto [property, pending] : {std::pair{"aid", &m_pendingAudio}, std::pair{"sid", &m_pendingSubtitle}}) {
        if (!*pending)
            continue;
        const QString value = **pending;
        // Cleared before the set, so a choice that libmpv refuses is dropped, not tried again.
        pending->reset();
        try {
            setText(property, value);
        } catch (const std::exception &e) {
            qDebug().noquote() << "Track choice failed: " + QString::fromUtf8(e.what());
        }
    }
    // A QCoro task starts at once and runs on after its Task object is gone, so nothing waits
    // here.
    auto refreshing = refreshTrackList();
    Q_UNUSED(refreshing);
}

void MpvEngine::applyTrackList(const QVariant &list) {
    // Until the new file starts, the list is the last file's.
    if (m_loadPending)
        return;
    EngineTracks tracks;
    EngineTrackSelection selection;
    readTracks(list, tracks, selection);
    QPointer<MpvEngine> self(this);
    // Each field is stored before its signal, so a listener that asks the engine sees the new
    // state. Tracks go first, which lets listeners know a track before it is reported as selected.
    if (tracks != m_tracks) {
        m_tracks = tracks;
        emit tracksChanged(m_tracks);
    }
    if (self && selection != m_selection) {
        m_selection = selection;
        emit trackSelectionChanged(m_selection);
    }
}

// Asks for the list without blocking and applies it when it arrives. While a read is under way,
// handleProperty stores new lists but leaves applying them to the last read that returns, so
// overlapping reads emit one result.
QCoro::Task<> MpvEngine::refreshTrackList() {
    const quint64 generation = m_loadGeneration;
    QPointer<MpvEngine> self(this);
    ++m_trackListReads;
    const QVariant list = co_await readLater(QByteArrayLiteral("track-list"));
    if (!self)
        co_return;
    // Lowered before the check for a core, since a count left above zero would keep later lists
    // from being applied.
    --m_trackListReads;
    if (!m_handle)
        co_return;
    // A reply from before a newer open(), or one that failed, leaves the cached list as it is.
    if (generation == m_loadGeneration && list.isValid())
        m_trackList = list;
    if (m_trackListReads == 0)
        applyTrackList(m_trackList);
}

// Blocks until the core answers, so a track just added or chosen is in the engine's lists before
// the caller goes on. An unreadable list leaves the cached one in place.
void MpvEngine::readTrackListNow() {
    if (!m_handle)
        return;
    countSyncRead();
    mpv_node list;
    if (mpv_get_property(m_handle->get(), "track-list", MPV_FORMAT_NODE, &list) < 0)
        return;
    m_trackList = mpvNodeValue(list);
    // The node's contents were allocated by libmpv and are freed once converted.
    mpv_free_node_contents(&list);
    applyTrackList(m_trackList);
}

// False means the callback was dropped and will not run. True means it runs once: with the reply,
// or with an empty value when shutdown() comes first.
bool MpvEngine::readAsync(const char *name, std::function<void(const QVariant &)> done) {
    if (!m_handle)
        return false;
    // This number may equal the id of an observed property without harm, because replies and
    // changes arrive as different event types.
    const quint64 id = m_nextRead++;
    if (mpv_get_property_async(m_handle->get(), id, name, MPV_FORMAT_NODE) < 0)
        return false;
    m_reads.emplace(id, std::move(done));
    return true;
}

// Turns the callback of readAsync into something a coroutine can await. The name is taken by value
// so that its text stays in the coroutine frame while Reply points to it.
QCoro::Task<QVariant> MpvEngine::readLater(QByteArray name) {
    struct Reply {
        MpvEngine *engine;
        const char *name;
        QVariant value;
        bool await_ready() const noexcept { return false; }
        // Returning false resumes the coroutine at once, so without a core, or when the request is
        // refused, the result is an empty value and not an endless wait.
        bool await_suspend(std::coroutine_handle<> waiting) {
            return engine->readAsync(name, [this, waiting](const QVariant &v) {
                value = v;
                // The waiting code continues right here, inside drainEvents or shutdown(), and may
                // delete the engine; nothing may follow this call.
                waiting.resume();
            });
        }
        QVariant await_resume() { return std::move(value); }
    };
    co_return co_await Reply{this, name.constData(), {}};
}

void MpvEngine::handleReadReply(const void *raw) {
    const auto *event = static_cast<const mpv_event *>(raw);
    const auto found = m_reads.find(event->reply_userdata);
    if (found == m_reads.end())
        return;
    // Taken out and erased before it is called, because the callback may start another read or
    // shut the engine down, and both change m_reads.
    const std::function<void(const QVariant &)> done = std::move(found->second);
    m_reads.erase(found);
    const auto *prop = static_cast<const mpv_event_property *>(event->data);
    // Stays empty when the read failed, so the waiting code gets an answer in that case too.
    QVariant value;
    if (event->error >= 0 && prop && prop->format == MPV_FORMAT_NODE && prop->data)
        value = mpvNodeValue(*static_cast<const mpv_node *>(prop->data));
    done(value);
}

QCoro::Task<> MpvEngine::selectVideoTrack(QString id) {
    // The result is not needed: the video selection follows with the next track list event.
    selectTrack("vid", QStringLiteral("video"), id);
    co_return;
}

QCoro::Task<> MpvEngine::selectAudioTrack(QString id) {
    // The selection is reported as it now stands, not once the event comes.
    if (!selectTrack("aid", QStringLiteral("audio"), id))
        readTrackListNow();
    co_return;
}

QCoro::Task<> MpvEngine::selectSubtitleTrack(QString id) {
    if (!selectTrack("sid", QStringLiteral("sub"), id))
        readTrackListNow();
    co_return;
}

QCoro::Task<> MpvEngine::addAudioTrack(QString url, QString title, QString language, bool select) {
    // "auto" adds the track without asking libmpv to switch to it. The command waits until the
    // address has been opened and throws when that fails, in which case the list is not read
    // again.
    command({QStringLiteral("audio-add"), url, select ? QStringLiteral("select") : QStringLiteral("auto"),
             title, language});
    readTrackListNow();
    co_return;
}

QCoro::Task<> MpvEngine::addSubtitleTrack(QString url, QString title, QString language, bool select) {
    command({QStringLiteral("sub-add"), url, select ? QStringLiteral("select") : QStringLiteral("auto"),
             title, language});
    // From here on the track is in the cached list under its address, so selectSubtitleTrack can
    // be given that address.
    readTrackListNow();
    co_return;
}

QCoro::Task<> MpvEngine::setEngineProperty(QString name, QString value) {
    // The converted name is a temporary that lasts until this call ends, which is enough because
    // setText waits for the core.
    setText(name.toUtf8().constData(), value);
    co_return;
}

void MpvEngine::setOutputSurfaceSize(int width, int height) {
    // Either side below 1 means no surface. 1920x0 and 0x0 are both stored as 0x0, so going from
    // one to the other sends no signal.
    if (width < 1 || height < 1)
        width = height = 0;
    if (width == m_surfaceWidth && height == m_surfaceHeight)
        return;
    m_surfaceWidth = width;
    m_surfaceHeight = height;
    emit outputSurfaceSizeChanged();
}

// Counts libmpv's own entries, external tracks included, without the "auto" and "no" placeholders.
// It is the upper bound for the index of demuxedVideoTrack.
int MpvEngine::demuxedTrackCount() const {
    return m_handle ? int(m_trackList.toList().size()) : 0;
}

// The index runs over tracks of every type, so none is a normal answer: in a list of video, audio,
// video, indexes 0 and 2 give a track and 1 gives none.
std::optional<EngineDemuxedVideo> MpvEngine::demuxedVideoTrack(int index) const {
    if (!m_handle)
        return std::nullopt;
    const QVariantList list = m_trackList.toList();
    if (index < 0 || index >= list.size())
        return std::nullopt;
    const QVariantMap t = list[index].toMap();
    if (textAt(t, mpv_names::kTrackType) != u"video")
        return std::nullopt;
    const qint64 number = intAt(t, mpv_names::kTrackId);
    if (number <= 0)
        return std::nullopt;
    EngineDemuxedVideo out{QString::number(number), int(intAt(t, mpv_names::kTrackDemuxH)),
                           int(intAt(t, mpv_names::kTrackHlsBitrate))};
    if (out.bitrate <= 0)
        out.bitrate = int(intAt(t, mpv_names::kTrackDemuxBitrate));
    return out;
}

// None means there is no core. Before a picture is known, the sizes are zero. "w" and "h" are the
// decoded size, whereas setVideoSize is given the display size.
std::optional<EngineVideoParams> MpvEngine::videoParams() const {
    if (!m_handle)
        return std::nullopt;
    const QVariantMap params = m_videoParamsNode.toMap();
    return EngineVideoParams{m_texts.value(mpv_names::kVid), int(intAt(params, "w")), int(intAt(params, "h")),
                             m_texts.value(mpv_names::kOptionsVid) == u"auto"};
}

// Built from the cached values, so asking often does not hold up the core.
std::optional<PlayerStreamState> MpvEngine::streamStats() const {
    if (!m_handle)
        return std::nullopt;
    return playerStreamStateOf(
        {m_videoParamsNode, m_trackList, m_audioParams, m_audioBitrate, m_cacheTime, m_timePos});
}

// Answers without a core too, with the last texts libmpv reported. A property it did not report,
// or reported as unavailable, reads as empty.
std::optional<EngineReadback> MpvEngine::readback() const {
    EngineReadback out;
    for (const char *name : mpv_names::kCaptionLook)
        out.captionLook.append({QString::fromLatin1(name), m_texts.value(name)});
    out.videoChoice = m_texts.value(mpv_names::kVid);
    out.hardwareDecoding = m_texts.value(mpv_names::kHwdec);
    return out;
}

QString MpvEngine::configDir() const {
    return m_configDir && m_configDir->isValid() ? m_configDir->path() : QString();
}

// Replaces the "warn" level set in configure. A stricter level such as "error" also removes the
// warning from which handleLogMessage learns the HTTP status of a failed open.
void MpvEngine::setLogLevel(const QString &level) {
    if (m_handle)
        mpv_request_log_messages(m_handle->get(), level.toUtf8().constData());
}

// Points the "fonts" entry of the configuration folder at the given folder, by link where the
// system allows it and by copy otherwise. An empty folder name just removes the entry.
QCoro::Task<> MpvEngine::setCaptionFontsDir(QString folder) {
    const QString root = configDir();
    if (root.isEmpty())
        throw std::runtime_error("fonts folder: the player has no configuration folder");
    const QString link = root + QStringLiteral("/fonts");
    const QFileInfo existing(link);
    // The link already leads to this folder, so nothing is touched.
    if (existing.isSymLink() && existing.symLinkTarget() == QFileInfo(folder).absoluteFilePath())
        co_return;
    // A link is removed as a file. It also counts as a directory, and removing it recursively
    // would delete the fonts in the folder it points to.
    if (existing.isSymLink() || existing.isFile())
        QFile::remove(link);
    else if (existing.isDir())
        QDir(link).removeRecursively();
    if (folder.isEmpty() || QFile::link(QFileInfo(folder).absoluteFilePath(), link))
        co_return;
    // Without links: a copy of the font files.
    QDir().mkpath(link);
    const QDir source(folder);
    // Copies files that lie directly in the folder, not those in folders below it.
    for (const QString &name : source.entryList(QDir::Files))
        QFile::copy(source.filePath(name), link + u'/' + name);
}

// The place in the media up to which data is buffered, not the amount ahead of the playhead. Zero
// when it is unknown or not finite.
milliseconds MpvEngine::bufferedPosition() const {
    if (!m_handle || !m_cacheTime || !std::isfinite(*m_cacheTime))
        return milliseconds(0);
    return toMs(*m_cacheTime);
}

void MpvEngine::drainEvents() {
    // Cleared before the queue is read, so a wakeup during the loop queues another pass and its
    // event is not left lying.
    m_drainPosted = false;
    QPointer<MpvEngine> self(this);
    // Tested before each round, since a handler may have deleted the engine or shut it down.
    while (self && m_handle) {
        // With a timeout of 0 this returns at once. The event belongs to libmpv and is valid only
        // until the next call, so handlers copy what they keep.
        const mpv_event *event = mpv_wait_event(m_handle->get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        // A handler may wait in a nested loop for a later event of this queue,
        // which no new wakeup announces.
        if (!m_drainPosted.exchange(true))
            QMetaObject::invokeMethod(this, "drainEvents", Qt::QueuedConnection);
        // An exception must not leave a slot that Qt's event loop calls; one failed event is
        // logged and the next is still handled.
        try {
            handleEvent(event);
        } catch (const std::exception &e) {
            if (self)
                qDebug().noquote() << "Player event failed: " + QString::fromUtf8(e.what());
        }
    }
}

void MpvEngine::handleEvent(const void *raw) {
    const auto *event = static_cast<const mpv_event *>(raw);
    switch (event->event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
        handleProperty(event->data, event->reply_userdata);
        break;
    case MPV_EVENT_LOG_MESSAGE:
        handleLogMessage(event->data);
        break;
    case MPV_EVENT_HOOK:
        handleHook(event->data);
        break;
    case MPV_EVENT_GET_PROPERTY_REPLY:
        handleReadReply(event);
        break;
    case MPV_EVENT_SET_PROPERTY_REPLY:
        if (event->error < 0)
            qDebug().noquote() << "Player option not set: " + QString::fromUtf8(mpv_error_string(event->error));
        break;
    case MPV_EVENT_START_FILE:
        onFileStarted();
        break;
    case MPV_EVENT_FILE_LOADED: {
        // Set before the pending tracks are applied, so a choice made from now on takes effect
        // directly instead of being kept.
        m_fileLoaded = true;
        QPointer<MpvEngine> self(this);
        applyPendingTracks();
        if (!self)
            break;
        // Replaces the playing state that onFileStarted assumed with the one the pause property
        // gives.
        setPlaying(!m_paused);
        updateBuffering();
        break;
    }
    case MPV_EVENT_END_FILE:
        onFileEnded();
        break;
    default:
        break;
    }
}

void MpvEngine::handleHook(const void *raw) {
    const auto *hook = static_cast<const mpv_event_hook *>(raw);
    mpv_handle *h = m_handle->get();
    if (qstrcmp(hook->name, "on_preloaded") == 0) {
        // The file's tracks are listed and none is chosen yet: a track chosen
        // on this list is libmpv's own first choice, with no switch (and no
        // reread of the stream) once it plays.
        if (!m_loadPending) {
            auto listing = listTracksThenContinue(hook->id);
            Q_UNUSED(listing);
            return;
        }
    }
    // Also reached when a newer open() is waiting: this file is about to be replaced, so its
    // tracks are not read and it is let go at once.
    mpv_hook_continue(h, hook->id);
}

// Holds the file at the hook while its tracks are read and shown to listeners, then, if there is a
// surface, until the render output is up or 3 seconds have passed. The waits are awaited, so the
// event loop keeps running meanwhile.
QCoro::Task<> MpvEngine::listTracksThenContinue(quint64 hookId) {
    // A listener may release the engine; the core stays until the hook goes on.
    const std::shared_ptr<MpvHandle> held = m_handle;
    const quint64 generation = m_loadGeneration;
    QPointer<MpvEngine> self(this);
    // The count is shared with refreshTrackList: of two reads under way, the one that returns last
    // applies the list.
    ++m_trackListReads;
    const QVariant list = co_await readLater(QByteArrayLiteral("track-list"));
    if (self) {
        --m_trackListReads;
        if (m_handle && generation == m_loadGeneration && list.isValid())
            m_trackList = list;
        if (m_handle && m_trackListReads == 0)
            applyTrackList(m_trackList);
    }
    // Tracks opened on the null output are reopened once the surface's output
    // comes, and libmpv can stall for good in that reopen (no more packets
    // after its refresh seek). The surface's output comes soon after its first
    // frame; a surface that never draws holds the file only briefly.
    QElapsedTimer waited;
    waited.start();
    // The wait also ends when the engine or its core goes, when no surface is left, or when a
    // newer open() makes this file obsolete.
    while (self && m_handle && m_surfaces > 0 && generation == m_loadGeneration &&
           waited.elapsed() < kSurfaceOutputWaitMs) {
        // "vo" reads as a list of outputs, and the first one's name is compared. A failed read
        // gives an empty name, so the polling goes on.
        const QVariant outputs = co_await readLater(QByteArrayLiteral("vo"));
        if (!self || outputs.toList().value(0).toMap().value(QStringLiteral("name")).toString() == u"libmpv")
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    // Uses the held share, because by now the engine may be gone or its own handle null.
    mpv_hook_continue(held->get(), hookId);
}

// Passes every message on as a log signal, then picks out the errors worth reporting. It also
// remembers the HTTP status of a failed request so that the open error that follows can name it.
void MpvEngine::handleLogMessage(const void *raw) {
    const auto *log = static_cast<const mpv_event_log_message *>(raw);
    const QString text = QString::fromUtf8(log->text).trimmed();
    emit logMessage(QString::fromUtf8(log->prefix), text);
    // The HTTP status of a refused open comes as a warning before the error.
    if (qstrcmp(log->prefix, "ffmpeg") == 0 && log->log_level <= MPV_LOG_LEVEL_WARN) {
        // "https: HTTP error 403 Forbidden" leaves "HTTP error 403 Forbidden" as the reason.
        for (const QLatin1String scheme : {QLatin1String("http: "), QLatin1String("https: ")}) {
            if (text.startsWith(scheme) && text.contains(QLatin1String("HTTP error"))) {
                m_openFailureReason = text.mid(scheme.size()).trimmed();
                return;
            }
        }
    }
    // Lower numbers are more severe in libmpv, so this drops warnings and everything milder.
    if (log->log_level > MPV_LOG_LEVEL_ERROR)
        return;
    bool relevant = std::any_of(std::begin(kErrorModules), std::end(kErrorModules),
                                [&](const char *module) { return qstrcmp(log->prefix, module) == 0; });
    // Of FFmpeg's own errors only those of its tcp protocol are reported, such as a connection
    // that was refused.
    if (!relevant && qstrcmp(log->prefix, "ffmpeg") == 0)
        relevant = text.startsWith(QLatin1String("tcp:"));
    if (!relevant || text.isEmpty())
        return;
    if (text.startsWith(QLatin1String("Failed to open")) && !m_openFailureReason.isEmpty()) {
        // "Failed to open x." with the reason "HTTP error 404 Not Found" is reported as "Failed to
        // open x (HTTP error 404 Not Found)".
        QString withReason = text;
        if (withReason.endsWith(QLatin1Char('.')))
            withReason.chop(1);
        emit errorReported(withReason + QStringLiteral(" (") + m_openFailureReason + QLatin1Char(')'));
        return;
    }
    emit errorReported(text);
}

void MpvEngine::onFileStarted() {
    // Noted before the flag is lowered, because it decides whether a held-back track list has to
    // be fetched below.
    const bool waited = m_loadPending;
    m_loadPending = false;
    m_fileActive = true;
    // A reason left from the file before would otherwise be added to this one's open error.
    m_openFailureReason.clear();
    m_fileLoaded = false;
    QPointer<MpvEngine> self(this);
    setCompleted(false);
    // Buffering first: a file that starts is never seen playing before it has loaded.
    setBuffering(true);
    // Assumed for now; pause changes do not alter it until the file has loaded.
    setPlaying(true);
    // The list held back while the load was pending.
    if (self && waited) {
        auto refreshing = refreshTrackList();
        Q_UNUSED(refreshing);
    }
}

// Leaves the completed state alone. With "keep-open", playing to the end does not unload the file,
// so the end is reported through "eof-reached" instead.
void MpvEngine::onFileEnded() {
    m_fileActive = false;
    m_fileLoaded = false;
    setPlaying(false);
    setBuffering(false);
}

void MpvEngine::handleProperty(const void *raw, quint64 id) {
    const auto *prop = static_cast<const mpv_event_property *>(raw);
    // An unavailable property arrives without a value. A flag then reads as false, and numbers and
    // nodes read as none.
    const bool has = prop->format != MPV_FORMAT_NONE && prop->data;
    const auto flag = [&] {
        return has && prop->format == MPV_FORMAT_FLAG && *static_cast<const int *>(prop->data);
    };
    const auto real = [&]() -> std::optional<double> {
        if (has && prop->format == MPV_FORMAT_DOUBLE)
            return *static_cast<const double *>(prop->data);
        return std::nullopt;
    };
    const auto node = [&]() -> QVariant {
        if (has && prop->format == MPV_FORMAT_NODE)
            return mpvNodeValue(*static_cast<const mpv_node *>(prop->data));
        return {};
    };
    switch (id) {
    case kPause:
        // Stored even before the file has loaded, since the loaded event takes the playing state
        // from it.
        m_paused = flag();
        if (m_fileLoaded)
            setPlaying(!m_paused);
        updateBuffering();
        break;
    case kPausedForCache:
        m_pausedForCache = flag();
        updateBuffering();
        break;
    case kCoreIdle:
        m_coreIdle = flag();
        updateBuffering();
        break;
    case kEofReached:
        setCompleted(flag());
        updateBuffering();
        break;
    case kTimePos:
        // Until the new file starts, the playhead is the last file's.
        if (m_loadPending)
            break;
        // The exact seconds are kept for streamStats, while the position is in whole milliseconds
        // and signalled only when those change: 10.0001 and 10.0004 both give 10000. An
        // unavailable time clears the position without a signal.
        m_timePos = real();
        if (const auto seconds = real(); !seconds)
            m_position.reset();
        else if (toMs(*seconds) != m_position) {
            m_position = toMs(*seconds);
            emit positionChanged(*m_position);
        }
        break;
    case kDuration:
        if (m_loadPending)
            break;
        if (const auto seconds = real(); !seconds)
            m_duration.reset();
        else if (toMs(*seconds) != m_duration) {
            m_duration = toMs(*seconds);
            emit durationChanged(*m_duration);
        }
        break;
    case kSpeed:
        // An unavailable speed keeps the last known rate.
        if (const auto speed = real())
            m_rate = *speed;
        break;
    case kCacheTime:
        if (m_loadPending)
            break;
        m_cacheTime = real();
        break;
    case kAudioBitrate:
        m_audioBitrate = real();
        break;
    case kAudioParams:
        m_audioParams = node();
        break;
    case kVideoParams: {
        m_videoParamsNode = node();
        const QVariantMap params = m_videoParamsNode.toMap();
        int width = int(intAt(params, "dw"));
        int height = int(intAt(params, "dh"));
        const qint64 rotate = intAt(params, "rotate");
        // The display size is given before rotation, so a quarter turn swaps the sides: 1920x1080
        // with a rotation of 90 becomes 1080x1920. Without video parameters both sides are 0.
        if (rotate != 0 && rotate != 180)
            std::swap(width, height);
        setVideoSize(width, height);
        break;
    }
    case kTrackList:
        // Stored even while a load is pending; applyTrackList decides whether it may be shown yet.
        m_trackList = node();
        // A read in flight reports the list once it comes, as its caller expects.
        if (m_trackListReads == 0)
            applyTrackList(m_trackList);
        break;
    default:
        // Undoes the numbering from configure: id 101 is the name at index 1. An unavailable text
        // is removed, so later lookups give an empty one.
        if (id >= kTextBase && id < kTextBase + observedTexts().size()) {
            const char *name = observedTexts()[id - kTextBase];
            if (has && prop->format == MPV_FORMAT_STRING)
                m_texts.insert(name, QString::fromUtf8(*static_cast<const char *const *>(prop->data)));
            else
                m_texts.remove(name);
        }
        break;
    }
}

// The playhead of the media that is left: the next one reports its own, even
// where it equals the last one's.
void MpvEngine::forgetPlayhead() {
    // No signals are sent. A value reported later differs from an empty one, so it is passed on
    // even if the number is the same as before.
    m_position.reset();
    m_duration.reset();
    m_timePos.reset();
    m_cacheTime.reset();
}

// The tests go from the file's stage to the finer flags: without a file nothing buffers, and a
// file that has started but not loaded always counts as buffering, whatever the other flags say.
// An idle core that the user has paused, or that stands at the end, does not count.
void MpvEngine::updateBuffering() {
    if (!m_fileActive)
        return setBuffering(false);
    if (!m_fileLoaded)
        return setBuffering(true);
    // Waiting on the cache, or idle although neither paused nor at the end (opening, seeking).
    setBuffering(m_pausedForCache || (m_coreIdle && !m_paused && !m_completed));
}

void MpvEngine::setPlaying(bool playing) {
    // Repeated reports of the same state stay silent, which lets the handlers call this on any
    // event without checking first.
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void MpvEngine::setBuffering(bool buffering) {
    if (m_buffering == buffering)
        return;
    m_buffering = buffering;
    emit bufferingChanged(buffering);
}

void MpvEngine::setCompleted(bool completed) {
    if (m_completed == completed)
        return;
    m_completed = completed;
    emit completedChanged(completed);
}

// Each side is stored and signalled by itself, width first. Going from 1280x720 to 1920x1080, a
// listener to the width signal still finds the height at 720.
void MpvEngine::setVideoSize(int width, int height) {
    if (m_width != width) {
        m_width = width;
        emit videoWidthChanged(width);
    }
    if (m_height != height) {
        m_height = height;
        emit videoHeightChanged(height);
    }
}

} // namespace kivo
