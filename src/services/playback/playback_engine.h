#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kivo {

enum class VideoDeinterlaceMode;
struct CaptionStyleSettings;
struct PlayerStreamState;

// HTTP header names and values in their order (the same type as StringMap).
using EngineHeaders = QList<QPair<QString, QString>>;

// What the session hands to an engine to open.
struct EngineMedia {
    QString url;
    // Where playback starts; none plays from the media's own start.
    std::optional<std::chrono::milliseconds> start;
    // Sent with every HTTP request of this media.
    EngineHeaders headers;
    // The item lives on this device: its playlists may name local files.
    bool localOrigin = false;
    // A live HLS playlist opens at the start of its window (not near its
    // end), so the engine holds the whole window and can seek in it.
    bool fromLiveWindowStart = false;
};

// One entry of the video menu: "auto", "no", a demuxed track id, or "hls:" + variant URI.
struct EngineVideoTrack {
    QString id;
    QString title;
    int width = 0;
    int height = 0;
    qint64 bitrate = 0;

    bool operator==(const EngineVideoTrack &) const = default;
};

// An audio or subtitle entry: "auto" and "no" are placeholders; an external track's id is its URL.
struct EngineMediaTrack {
    QString id;
    QString title;
    QString language;
    QString codec;
    bool external = false;

    bool operator==(const EngineMediaTrack &) const = default;
};

struct EngineTracks {
    QList<EngineVideoTrack> video;
    QList<EngineMediaTrack> audio;
    QList<EngineMediaTrack> subtitles;

    bool operator==(const EngineTracks &) const = default;
};

// The selected track of each kind (ids as in EngineTracks; empty when none is selected).
struct EngineTrackSelection {
    QString video;
    QString audio;
    QString subtitle;

    bool operator==(const EngineTrackSelection &) const = default;
};

// A video track of the demuxer's track list: its id, coded height and bitrate
// (the variant's declared bitrate when the demuxer has one), 0 when unknown.
struct EngineDemuxedVideo {
    QString id;
    int height = 0;
    qint64 bitrate = 0;

    bool operator==(const EngineDemuxedVideo &) const = default;
};

// The picture the engine decodes now, read on demand (not signalled).
struct EngineVideoParams {
    // The selected video track id; empty when unknown.
    QString videoTrack;
    // The decoded size; 0 when unknown.
    int width = 0;
    int height = 0;
    // The video choice the engine was given is "auto" (the engine may read
    // back the track it chose for it).
    bool autoChoice = false;
};

// The engine's own settings as a diagnostics reader shows them.
struct EngineReadback {
    // The caption look, by the engine's property names.
    QList<QPair<QString, QString>> captionLook;
    // The video choice ("auto" or a track id) and the decoder in use.
    QString videoChoice;
    QString hardwareDecoding;
};

enum class PlaybackEngineKind {
    // libmpv: error messages are classified before they reach the user.
    mpv,
    // The platform video player of TV hosts: no tracks, no video size, every error counts.
    tvHost,
};

// Options fixed when an engine is created.
struct EngineCreateOptions {
    // Software video decoding ("hwdec" "no"); otherwise hardware decoding where safe.
    bool softwareDecoding = false;
};

// One player engine of the playback session. All calls and signals happen on the UI
// thread. Each signal is emitted only when its value changes, except error, which
// carries every message the engine reports. Operations without media do nothing.
class IPlaybackEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IPlaybackEngine() override = default;

    virtual PlaybackEngineKind kind() const = 0;

    // Stops whatever is loaded and starts the media, unpaused. Fails when the engine
    // cannot take the media; load errors that come later arrive as error signals.
    virtual QCoro::Task<> open(EngineMedia media) = 0;
    // Resumes; media that reached its end starts again from 0.
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    // Absolute seek.
    virtual QCoro::Task<> seek(std::chrono::milliseconds position) = 0;
    // Unloads the media; the engine stays usable.
    virtual QCoro::Task<> stop() = 0;
    // Tears the native player down; the engine object is only deleted after this.
    virtual QCoro::Task<> release() = 0;
    virtual QCoro::Task<> setRate(double rate) = 0;
    // 0 to 300 percent.
    virtual QCoro::Task<> setVolume(double percent) = 0;
    virtual QCoro::Task<> setDeinterlace(VideoDeinterlaceMode mode) = 0;

    // Track choice by id (EngineTracks ids; "auto" and "no" allowed).
    virtual QCoro::Task<> selectVideoTrack(QString id) = 0;
    virtual QCoro::Task<> selectAudioTrack(QString id) = 0;
    virtual QCoro::Task<> selectSubtitleTrack(QString id) = 0;
    // External tracks by URL; `select` makes the new track the current one.
    virtual QCoro::Task<> addAudioTrack(QString url, QString title, QString language, bool select) = 0;
    virtual QCoro::Task<> addSubtitleTrack(QString url, QString title, QString language, bool select) = 0;
    // Any other engine property (caption style, video output options); engines
    // without such properties do nothing.
    virtual QCoro::Task<> setEngineProperty(QString name, QString value) = 0;
    // Makes the font files of a folder available to the caption renderer for
    // the subtitle tracks opened from now on. Engines without one do nothing.
    virtual QCoro::Task<> setCaptionFontsDir(QString folder) {
        Q_UNUSED(folder);
        co_return;
    }
    // The engine properties that give subtitles the look: the viewer's style,
    // or (keepAssStyling) ASS tracks' own. By libmpv's names unless the engine
    // names them otherwise; each is set on its own with setEngineProperty.
    virtual QList<QPair<QString, QString>> captionLookProperties(const CaptionStyleSettings &settings,
                                                                 bool keepAssStyling) const;
    // Unpauses without starting media that reached its end again.
    virtual QCoro::Task<> resume();
    // An HLS master keeps every variant's stream open, so a video track of
    // any variant can be selected in place.
    virtual QCoro::Task<> keepAllHlsVariants();
    // The size the picture is rendered at before it is scaled to its box;
    // 0 x 0 follows the box. Engines that do not render themselves ignore it.
    virtual void setOutputSurfaceSize(int width, int height) {
        Q_UNUSED(width);
        Q_UNUSED(height);
    }

    // Current values, as last reported by the signals.
    virtual bool playing() const = 0;
    virtual bool buffering() const = 0;
    virtual bool completed() const = 0;
    // None until the engine reports one for the media it has open (a new
    // open or a stop forgets the last media's).
    virtual std::optional<std::chrono::milliseconds> position() const = 0;
    virtual std::optional<std::chrono::milliseconds> duration() const = 0;
    // Media time up to which the demuxer has buffered (read on demand, not signalled);
    // zero when unknown.
    virtual std::chrono::milliseconds bufferedPosition() const = 0;
    virtual double rate() const = 0;
    virtual int videoWidth() const = 0;
    virtual int videoHeight() const = 0;
    virtual EngineTracks tracks() const = 0;
    virtual EngineTrackSelection trackSelection() const = 0;
    // Entries of the demuxer's track list, read on demand; 0 when the engine
    // has no demuxer view.
    virtual int demuxedTrackCount() const { return 0; }
    // The entry at the index when it is a video track other than "auto" and
    // "no"; none otherwise.
    virtual std::optional<EngineDemuxedVideo> demuxedVideoTrack(int index) const {
        Q_UNUSED(index);
        return std::nullopt;
    }
    // None when the engine does not report them.
    virtual std::optional<EngineVideoParams> videoParams() const { return std::nullopt; }
    virtual std::optional<PlayerStreamState> streamStats() const;
    virtual std::optional<EngineReadback> readback() const { return std::nullopt; }

signals:
    void errorReported(const QString &message);
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    void tracksChanged(const kivo::EngineTracks &tracks);
    void trackSelectionChanged(const kivo::EngineTrackSelection &selection);
    void videoWidthChanged(int width);
    void videoHeightChanged(int height);
    void completedChanged(bool completed);
    void positionChanged(std::chrono::milliseconds position);
    void durationChanged(std::chrono::milliseconds duration);
};

// Creates the engine of the session.
using PlaybackEngineFactory = std::function<std::unique_ptr<IPlaybackEngine>(const EngineCreateOptions &)>;

} // namespace kivo
