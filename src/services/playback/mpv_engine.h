#pragma once

#include "services/playback/playback_engine.h"

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

class QTemporaryDir;

namespace kivo {

class MpvHandle;

// Where the libmpv engine sends sound and picture.
enum class MpvOutputs {
    // The system's audio output; the picture goes to a video item once one attaches.
    host,
    // A null audio output that keeps time as a sound card does, and null
    // video until a video item attaches (headless tests, benchmarks, and the
    // program on a machine without a sound card under test).
    none,
};

// The playback engine on libmpv's client API. The core's wakeup callback only
// posts to the UI thread, which drains the events: observed properties become
// the engine's signals and error log messages of the player's modules become
// errorReported. Headers and the start position of the media are applied in the
// core's "on_load" hook and cleared in "on_unload"; in "on_preloaded" the
// file's tracks are reported before libmpv chooses among them.
// The UI thread never waits on the core to read: every property the screens
// and the session read is observed and its last value kept, and the few
// one-off reads are asynchronous requests whose replies come with the events.
class MpvEngine final : public IPlaybackEngine {
    Q_OBJECT
public:
    explicit MpvEngine(EngineCreateOptions options = {}, MpvOutputs outputs = MpvOutputs::host,
                       QObject *parent = nullptr);
    ~MpvEngine() override;

    // The protocols FFmpeg may open for a media (playlist entries included).
    static QString protocolWhitelist(bool localOrigin);
    // The demuxer options the engine sets for a media.
    static QString demuxerOptions(bool localOrigin, bool fromLiveWindowStart = false);

    // False when libmpv could not start; open then fails.
    bool valid() const { return m_handle != nullptr; }
    // The core, for the video item's render context; null once released.
    std::shared_ptr<MpvHandle> handle() const { return m_handle; }
    // Video items showing this engine come and go: while one does, a file
    // waits a little for the surface's output before its tracks open.
    void videoSurfaceAttached(bool attached) { m_surfaces = std::max(0, m_surfaces + (attached ? 1 : -1)); }
    // The video item's render context exists: send the picture to it.
    void attachVideoOutput();
    // Property value as text, read now (waits for the core; diagnostics and
    // tests only); empty when unavailable.
    QString propertyText(const char *name) const;
    // How many reads waited for the core on the thread the engine lives on.
    int syncPropertyReads() const { return m_syncReads.load(); }
    // The player's own configuration folder (nothing in it but the caption
    // fonts link); empty when it could not be made.
    QString configDir() const;
    // Which of libmpv's log messages reach logMessage ("warn" unless told).
    void setLogLevel(const QString &level);
    // The size the video item renders the picture at before scaling it to
    // its box; 0 x 0 follows the item's own size.
    void setOutputSurfaceSize(int width, int height) override;
    int outputSurfaceWidth() const { return m_surfaceWidth; }
    int outputSurfaceHeight() const { return m_surfaceHeight; }

    PlaybackEngineKind kind() const override { return PlaybackEngineKind::mpv; }
    QCoro::Task<> open(EngineMedia media) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(std::chrono::milliseconds position) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> release() override;
    QCoro::Task<> setRate(double rate) override;
    QCoro::Task<> setVolume(double percent) override;
    QCoro::Task<> setDeinterlace(VideoDeinterlaceMode mode) override;
    QCoro::Task<> selectVideoTrack(QString id) override;
    QCoro::Task<> selectAudioTrack(QString id) override;
    QCoro::Task<> selectSubtitleTrack(QString id) override;
    QCoro::Task<> addAudioTrack(QString url, QString title, QString language, bool select) override;
    QCoro::Task<> addSubtitleTrack(QString url, QString title, QString language, bool select) override;
    QCoro::Task<> setEngineProperty(QString name, QString value) override;
    // Links the folder as "fonts" in the configuration folder, where the
    // subtitle renderer of this libmpv looks for extra fonts.
    QCoro::Task<> setCaptionFontsDir(QString folder) override;

    bool playing() const override { return m_playing; }
    bool buffering() const override { return m_buffering; }
    bool completed() const override { return m_completed; }
    std::optional<std::chrono::milliseconds> position() const override { return m_position; }
    std::optional<std::chrono::milliseconds> duration() const override { return m_duration; }
    std::chrono::milliseconds bufferedPosition() const override;
    double rate() const override { return m_rate; }
    int videoWidth() const override { return m_width; }
    int videoHeight() const override { return m_height; }
    EngineTracks tracks() const override { return m_tracks; }
    EngineTrackSelection trackSelection() const override { return m_selection; }
    int demuxedTrackCount() const override;
    std::optional<EngineDemuxedVideo> demuxedVideoTrack(int index) const override;
    std::optional<EngineVideoParams> videoParams() const override;
    std::optional<PlayerStreamState> streamStats() const override;
    std::optional<EngineReadback> readback() const override;

signals:
    // Every log message libmpv sends at the requested level.
    void logMessage(const QString &prefix, const QString &text);
    void outputSurfaceSizeChanged();

private:
    Q_INVOKABLE void drainEvents();
    void configure(const EngineCreateOptions &options, MpvOutputs outputs);
    void finishSetup();
    void handleEvent(const void *event);
    void handleProperty(const void *property, quint64 id);
    void handleHook(const void *hook);
    void handleLogMessage(const void *message);
    void onFileStarted();
    void onFileEnded();
    void setPlaying(bool playing);
    void setBuffering(bool buffering);
    void forgetPlayhead();
    void updateBuffering();
    void setCompleted(bool completed);
    void setVideoSize(int width, int height);
    // Sets a property; throws with libmpv's reason on failure.
    void setText(const char *name, const QString &value);
    // Sets `name` without waiting for the core; a failure is logged.
    void setTextLater(const char *name, const char *value);
    void command(const QStringList &args);
    // The media's user agent, headers and start position, set for the file it loads next.
    void setLoadOptions();
    // Loads a file in place of the current one, starting on libmpv's own track choice.
    void loadFile(const QString &url);
    // True when the selection it makes is reported at once; false when it is read back.
    bool selectTrack(const char *property, const QString &type, const QString &id);
    // Chooses again the tracks chosen before the last load's file had loaded.
    void applyPendingTracks();
    // Takes a "track-list" node (mpv_node) as the current tracks and selection.
    void applyTrackList(const QVariant &list);
    // Asks for "track-list" and applies the reply (to the load it was asked in).
    QCoro::Task<> refreshTrackList();
    // Reads "track-list" now (waits for the core): a track the user adds or
    // hands to libmpv's choice is reported before the call returns.
    void readTrackListNow();
    // Lists the file's tracks, then lets the core go on from its hook.
    QCoro::Task<> listTracksThenContinue(quint64 hookId);
    // Sends an asynchronous read; `done` gets the value (null when the read
    // failed or the engine shut down). False when nothing was sent.
    bool readAsync(const char *name, std::function<void(const QVariant &)> done);
    // The read as an awaitable value.
    QCoro::Task<QVariant> readLater(QByteArray name);
    void handleReadReply(const void *event);
    // Counts a read that waits for the core when made on the engine's thread.
    void countSyncRead() const;
    void shutdown();

    std::shared_ptr<MpvHandle> m_handle;
    std::unique_ptr<QTemporaryDir> m_configDir;
    std::atomic_bool m_drainPosted{false};
    mutable std::atomic_int m_syncReads{0};
    // Asynchronous reads waiting for their reply, by reply id.
    std::map<quint64, std::function<void(const QVariant &)>> m_reads;
    quint64 m_nextRead = 1;
    // Counts opens, so a reply asked for by the last load is not taken as this one's.
    quint64 m_loadGeneration = 0;
    // Reads of "track-list" in flight: until they come, observed lists are kept, not reported.
    int m_trackListReads = 0;
    int m_surfaces = 0;
    // Last observed values.
    QVariant m_trackList;
    QVariant m_videoParamsNode;
    QVariant m_audioParams;
    std::optional<double> m_audioBitrate;
    std::optional<double> m_cacheTime;
    std::optional<double> m_timePos;
    QHash<QByteArray, QString> m_texts;
    // "option-info/deinterlace/type", once read.
    std::optional<QString> m_deinterlaceType;
    EngineMedia m_media;
    bool m_fileActive = false;
    bool m_fileLoaded = false;
    // A load was asked for and its file has not started yet: a file-loaded
    // event until then is the last file's.
    bool m_loadPending = false;
    // Tracks chosen before the file had loaded: libmpv only keeps them as
    // options until then, which its own first choice may have passed, so
    // they are chosen again once the file has loaded.
    std::optional<QString> m_pendingAudio;
    std::optional<QString> m_pendingSubtitle;
    // Why the transport refused the file being opened ("HTTP error 404 Not Found").
    QString m_openFailureReason;
    bool m_paused = true;
    bool m_pausedForCache = false;
    bool m_coreIdle = true;

    bool m_playing = false;
    bool m_buffering = false;
    bool m_completed = false;
    std::optional<std::chrono::milliseconds> m_position;
    std::optional<std::chrono::milliseconds> m_duration;
    double m_rate = 1.0;
    int m_width = 0;
    int m_height = 0;
    EngineTracks m_tracks;
    EngineTrackSelection m_selection;
    int m_surfaceWidth = 0;
    int m_surfaceHeight = 0;
};

} // namespace kivo
