#pragma once

#include "services/playback/playback_engine.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

namespace kivo::test {

// An engine driven by the test: every call is recorded as a line in `calls()`
// ("open <url>", "play", "pause", "seek <ms>", "stop", "release", "rate <r>",
// "volume <v>", "deinterlace auto|yes|no", "vid <id>", "aid <id>", "sid <id>",
// "audio-add <url>", "sub-add <url>", "set <name>=<value>"), and the test emits
// the engine's events with the emit* calls, which also update the getters.
class ScriptedPlaybackEngine : public IPlaybackEngine {
    Q_OBJECT
public:
    explicit ScriptedPlaybackEngine(PlaybackEngineKind kind = PlaybackEngineKind::mpv,
                                    EngineCreateOptions options = {}, QObject *parent = nullptr);
    ~ScriptedPlaybackEngine() override;

    // --- script ---
    const QStringList &calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // Every media handed to open, in order.
    const QList<EngineMedia> &openedMedia() const { return m_opened; }
    const EngineCreateOptions &createOptions() const { return m_options; }
    bool released() const { return m_released; }
    // The next call of the operation (its first word in calls(), e.g. "open",
    // "seek", "pause") fails with a std::runtime_error of this message. The call is
    // still recorded.
    void failNext(const QString &operation, const QString &message);
    // While held, open records the call and then waits until releaseOpens().
    void holdOpens(bool hold);
    void releaseOpens();
    int heldOpens() const { return m_heldOpens; }
    // While held, setRate records the call and then waits until releaseRates();
    // the rate is taken when it goes on.
    void holdRates(bool hold) { m_holdRates = hold; }
    void releaseRates() { emit ratesReleased(); }
    int heldRates() const { return m_heldRates; }
    // Open emits buffering true and then playing true, as libmpv does when a file starts
    // (off by default: the test emits what it wants).
    void setStartsOnOpen(bool starts) { m_startsOnOpen = starts; }

    void emitError(const QString &message);
    void emitPlaying(bool playing);
    void emitBuffering(bool buffering);
    void emitTracks(const EngineTracks &tracks);
    void emitTrackSelection(const EngineTrackSelection &selection);
    void emitVideoSize(int width, int height);
    void emitCompleted(bool completed);
    void emitPosition(std::chrono::milliseconds position);
    void emitDuration(std::chrono::milliseconds duration);
    void setBufferedPosition(std::chrono::milliseconds position) { m_bufferedPosition = position; }
    double volume() const { return m_volume; }

    // --- IPlaybackEngine ---
    PlaybackEngineKind kind() const override { return m_kind; }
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
    // As the engine of its kind: libmpv's unpause ("set pause=no"), the TV player's play.
    QCoro::Task<> resume() override;

    bool playing() const override { return m_playing; }
    bool buffering() const override { return m_buffering; }
    bool completed() const override { return m_completed; }
    std::optional<std::chrono::milliseconds> position() const override { return m_position; }
    std::optional<std::chrono::milliseconds> duration() const override { return m_duration; }
    std::chrono::milliseconds bufferedPosition() const override { return m_bufferedPosition; }
    double rate() const override { return m_rate; }
    int videoWidth() const override { return m_width; }
    int videoHeight() const override { return m_height; }
    EngineTracks tracks() const override { return m_tracks; }
    EngineTrackSelection trackSelection() const override { return m_selection; }

signals:
    void opensReleased();
    void ratesReleased();

private:
    // Records the call and throws when a failure is queued for its operation.
    void record(const QString &line);

    PlaybackEngineKind m_kind;
    EngineCreateOptions m_options;
    QStringList m_calls;
    QList<EngineMedia> m_opened;
    QHash<QString, QString> m_failures;
    bool m_hold = false;
    int m_heldOpens = 0;
    bool m_holdRates = false;
    int m_heldRates = 0;
    bool m_startsOnOpen = false;
    bool m_released = false;

    bool m_playing = false;
    bool m_buffering = false;
    bool m_completed = false;
    std::optional<std::chrono::milliseconds> m_position;
    std::optional<std::chrono::milliseconds> m_duration;
    std::chrono::milliseconds m_bufferedPosition{0};
    double m_rate = 1.0;
    double m_volume = 100.0;
    int m_width = 0;
    int m_height = 0;
    EngineTracks m_tracks;
    EngineTrackSelection m_selection;
};

// A factory of ScriptedPlaybackEngines that keeps a guarded pointer to each (the
// session owns them). It must outlive the session that calls factory().
class ScriptedEngineFactory {
public:
    explicit ScriptedEngineFactory(PlaybackEngineKind kind = PlaybackEngineKind::mpv) : m_kind(kind) {}

    PlaybackEngineFactory factory();
    // Runs on every new engine before the session sees it (script defaults).
    void onCreate(std::function<void(ScriptedPlaybackEngine &)> setup) { m_setup = std::move(setup); }
    // Every engine created so far, oldest first (QPointer: null once deleted).
    QList<ScriptedPlaybackEngine *> engines() const;
    ScriptedPlaybackEngine *last() const;
    int created() const { return int(m_engines.size()); }

private:
    PlaybackEngineKind m_kind;
    std::function<void(ScriptedPlaybackEngine &)> m_setup;
    QList<QPointer<ScriptedPlaybackEngine>> m_engines;
};

} // namespace kivo::test
