/*
 * Stands in for a playback engine without playing anything: commands become text lines, and most
 * state changes come from the emit* calls. Each recorded command goes through record(), which
 * stores its line and may throw a failure queued by failNext(); the exception stays in the
 * returned task and reaches whoever awaits it. open() and setRate() can also suspend on a signal
 * until the test lets them go. The factory at the end builds such engines, passes ownership to its
 * caller and keeps guarded pointers for the test.
 */
#include "support/scripted_playback_engine.h"

#include "models/playback_preferences.h"

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace kivo::test {

ScriptedPlaybackEngine::ScriptedPlaybackEngine(PlaybackEngineKind kind, EngineCreateOptions options, QObject *parent)
    : IPlaybackEngine(parent), m_kind(kind), m_options(options) {}

ScriptedPlaybackEngine::~ScriptedPlaybackEngine() = default;

void ScriptedPlaybackEngine::failNext(const QString &operation, const QString &message) {
    // One message is kept per operation, so queuing a second replaces the first. The key is the
    // recorded word: "vid", not "selectVideoTrack".
    m_failures.insert(operation, message);
}

void ScriptedPlaybackEngine::holdOpens(bool hold) {
    m_hold = hold;
    if (!hold)
        releaseOpens();
}

// Wakes the opens waiting now but leaves the hold set, so a later open waits again.
void ScriptedPlaybackEngine::releaseOpens() {
    emit opensReleased();
}

void ScriptedPlaybackEngine::record(const QString &line) {
    // Stored before the failure lookup, so a failing call still shows in calls(). For "seek 1500"
    // the operation looked up is "seek".
    m_calls.append(line);
    const QString operation = line.section(QLatin1Char(' '), 0, 0);
    const auto failure = m_failures.find(operation);
    if (failure != m_failures.end()) {
        // Copied first because erase() invalidates the iterator; erased before the throw so that
        // only one call fails.
        const QString message = failure.value();
        m_failures.erase(failure);
        throw std::runtime_error(message.toStdString());
    }
}

void ScriptedPlaybackEngine::emitError(const QString &message) {
    emit errorReported(message);
}

void ScriptedPlaybackEngine::emitPlaying(bool playing) {
    if (m_playing == playing)
        return;
    // Set before the signal, so a slot that reads playing() sees the new value. A repeated value
    // emits nothing.
    m_playing = playing;
    emit playingChanged(playing);
}

void ScriptedPlaybackEngine::emitBuffering(bool buffering) {
    if (m_buffering == buffering)
        return;
    m_buffering = buffering;
    emit bufferingChanged(buffering);
}

void ScriptedPlaybackEngine::emitTracks(const EngineTracks &tracks) {
    // No comparison here: equal tracks are announced again.
    m_tracks = tracks;
    emit tracksChanged(tracks);
}

void ScriptedPlaybackEngine::emitTrackSelection(const EngineTrackSelection &selection) {
    m_selection = selection;
    emit trackSelectionChanged(selection);
}

void ScriptedPlaybackEngine::emitVideoSize(int width, int height) {
    // Going from 0x0 to 1920x1080 sends the width first, while videoHeight() still reads 0.
    if (m_width != width) {
        m_width = width;
        emit videoWidthChanged(width);
    }
    if (m_height != height) {
        m_height = height;
        emit videoHeightChanged(height);
    }
}

void ScriptedPlaybackEngine::emitCompleted(bool completed) {
    if (m_completed == completed)
        return;
    m_completed = completed;
    emit completedChanged(completed);
}

void ScriptedPlaybackEngine::emitPosition(std::chrono::milliseconds position) {
    m_position = position;
    emit positionChanged(position);
}

void ScriptedPlaybackEngine::emitDuration(std::chrono::milliseconds duration) {
    m_duration = duration;
    emit durationChanged(duration);
}

QCoro::Task<> ScriptedPlaybackEngine::open(EngineMedia media) {
    record(QStringLiteral("open ") + media.url);
    // Reached only when record() did not throw, so a failed open is in calls() but not in
    // openedMedia().
    m_opened.append(media);
    // As the real engines do: the last media's playhead is forgotten.
    m_position.reset();
    // Both resets are silent; the getters turn empty without a signal.
    m_duration.reset();
    // The hold is tested once, so one release lets a waiting open finish even if the hold is still
    // on.
    if (m_hold) {
        ++m_heldOpens;
        co_await qCoro(this, &ScriptedPlaybackEngine::opensReleased);
        --m_heldOpens;
    }
    // Only changes are emitted: opening a second media while still playing sends no
    // playingChanged.
    if (m_startsOnOpen) {
        emitCompleted(false);
        emitBuffering(true);
        emitPlaying(true);
    }
}

QCoro::Task<> ScriptedPlaybackEngine::play() {
    // Only recorded: playing() stays as it was until the test calls emitPlaying().
    record(QStringLiteral("play"));
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::pause() {
    record(QStringLiteral("pause"));
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::seek(std::chrono::milliseconds position) {
    // The playhead does not move; the test reports the new place with emitPosition().
    record(QStringLiteral("seek ") + QString::number(position.count()));
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::stop() {
    record(QStringLiteral("stop"));
    m_position.reset();
    m_duration.reset();
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::release() {
    // Set before record(), so released() is true even when the release is told to fail.
    m_released = true;
    record(QStringLiteral("release"));
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::setRate(double rate) {
    record(QStringLiteral("rate ") + QString::number(rate));
    if (m_holdRates) {
        // The engine may be deleted during the wait, so the guard is checked before any member is
        // touched again.
        QPointer<ScriptedPlaybackEngine> self(this);
        ++m_heldRates;
        co_await qCoro(this, &ScriptedPlaybackEngine::ratesReleased);
        if (!self)
            co_return;
        --m_heldRates;
    }
    // While held, rate() keeps returning the old value.
    m_rate = rate;
}

QCoro::Task<> ScriptedPlaybackEngine::setVolume(double percent) {
    record(QStringLiteral("volume ") + QString::number(percent));
    m_volume = percent;
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::setDeinterlace(VideoDeinterlaceMode mode) {
    const char *name = mode == VideoDeinterlaceMode::always ? "yes" : mode == VideoDeinterlaceMode::off ? "no" : "auto";
    record(QStringLiteral("deinterlace ") + QLatin1String(name));
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::selectVideoTrack(QString id) {
    record(QStringLiteral("vid ") + id);
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::selectAudioTrack(QString id) {
    record(QStringLiteral("aid ") + id);
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::selectSubtitleTrack(QString id) {
    record(QStringLiteral("sid ") + id);
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::addAudioTrack(QString url, QString, QString, bool) {
    // Only the URL is kept; title, language and the select flag leave no trace in calls().
    record(QStringLiteral("audio-add ") + url);
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::addSubtitleTrack(QString url, QString, QString, bool) {
    record(QStringLiteral("sub-add ") + url);
    co_return;
}

QCoro::Task<> ScriptedPlaybackEngine::resume() {
    // No line starts with "resume", so a failure must be queued for the command it turns into,
    // "play" for tvHost.
    if (m_kind == PlaybackEngineKind::tvHost)
        return play();
    return IPlaybackEngine::resume();
}

QCoro::Task<> ScriptedPlaybackEngine::setEngineProperty(QString name, QString value) {
    record(QStringLiteral("set ") + name + QLatin1Char('=') + value);
    co_return;
}

PlaybackEngineFactory ScriptedEngineFactory::factory() {
    return [this](const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
        auto engine = std::make_unique<ScriptedPlaybackEngine>(m_kind, options);
        if (m_setup)
            m_setup(*engine);
        // Added after the setup has run, so last() called inside it still gives the previous
        // engine.
        m_engines.append(engine.get());
        return engine;
    };
}

QList<ScriptedPlaybackEngine *> ScriptedEngineFactory::engines() const {
    QList<ScriptedPlaybackEngine *> out;
    // Deleted engines stay as null entries, which keeps indexes in creation order.
    for (const auto &engine : m_engines)
        out.append(engine.data());
    return out;
}

ScriptedPlaybackEngine *ScriptedEngineFactory::last() const {
    // Null when none was created and also when the newest is deleted; it does not fall back to an
    // older one.
    return m_engines.isEmpty() ? nullptr : m_engines.last().data();
}

} // namespace kivo::test
