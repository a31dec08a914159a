/*
 * Carries calls made while a stream is opened or stopped to the parts of the playback session that
 * do the work: controls, casting, picture-in-picture, progress, live, DVR, HLS quality, ads and
 * tracks. Each method makes one request through m_p and passes its arguments on unchecked, so
 * rules about empty, zero or stale values are kept by the receiving part. The part is looked up at
 * the time of the call and no result is stored here, so m_p must still be alive whenever a method
 * runs. Methods that return a task hand back the part's own task without awaiting it.
 */
#include "providers/playback/playback_opening_host.h"

#include "providers/playback/playback_ads.h"
#include "providers/playback/playback_casting.h"
#include "providers/playback/playback_hls_quality.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_pip.h"
#include "providers/playback/playback_position.h"
#include "providers/playback/playback_tracks.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"

namespace kivo {

void PlaybackOpeningHost::notifyListeners() {
    m_p.notifyListeners();
}

void PlaybackOpeningHost::syncSystemChrome() {
    m_p.controls().syncSystemChrome();
}

// Two neighbouring bools: expanded comes first, minimized second. The compiler accepts them
// swapped, so keep this order at every call.
void PlaybackOpeningHost::syncSystemChromeIfChanged(bool expanded, bool minimized) {
    m_p.controls().syncSystemChromeIfChanged(expanded, minimized);
}

bool PlaybackOpeningHost::browsePanelCollapsed() const {
    return m_p.controls().browsePanelCollapsed();
}

void PlaybackOpeningHost::resetVolumeBoost() {
    m_p.controls().resetVolumeBoost();
}

void PlaybackOpeningHost::adoptVolumeBoostScope(const MediaItem &item) {
    m_p.controls().adoptVolumeBoostScope(item);
}

// Comes from the volume state kept by the controls; this method does not ask the engine itself.
double PlaybackOpeningHost::engineVolume() const {
    return m_p.controls().volumeState().engineVolume();
}

void PlaybackOpeningHost::cancelSleepTimer() {
    m_p.controls().cancelSleepTimer();
}

void PlaybackOpeningHost::applyAspectToNewEngine() {
    m_p.controls().applyAspectToNewEngine();
}

// Asked of the provider itself, unlike the recast below, which goes to the casting part.
bool PlaybackOpeningHost::isCasting() const {
    return m_p.isCasting();
}

void PlaybackOpeningHost::maybeRecastAfterOpen() {
    m_p.casting().maybeRecastAfterOpen();
}

bool PlaybackOpeningHost::inDesktopPip() const {
    return m_p.pip().inDesktopMini();
}

// This is not a coroutine: it returns the task of the picture-in-picture part, so a caller has to
// await that task to know that leaving has finished or to receive its exception.
QCoro::Task<> PlaybackOpeningHost::leaveDesktopPip() {
    return m_p.pip().exitDesktopMini();
}

double PlaybackOpeningHost::sessionProgress(const MediaItem &item) const {
    return m_p.progress().sessionProgress(item);
}

// An empty optional is passed on as empty; the progress part decides which item that stands for.
QCoro::Task<> PlaybackOpeningHost::flushProgress(std::optional<MediaItem> item) {
    return m_p.progress().flushProgress(std::move(item));
}

QCoro::Task<> PlaybackOpeningHost::refreshAdjacentEpisodes() {
    return m_p.progress().refreshAdjacentEpisodes();
}

// The parameter ends when this method returns, which can be before the task is done, so the
// progress part must own its item across a suspension. Callers continue with the item the task
// yields, since their own copy is not updated.
QCoro::Task<MediaItem> PlaybackOpeningHost::withLocalResume(MediaItem item) {
    return m_p.progress().withLocalResume(std::move(item));
}

// The epoch is passed on unchanged and must be the one the open started with; a freshly read epoch
// would hide that a newer open or a stop has taken over.
QCoro::Task<> PlaybackOpeningHost::ensureResumedToProgress(std::optional<PlaybackOpeningHost::ms> resumeStart,
                                                           double fraction, int epoch) {
    return m_p.progress().ensureResumedToProgress(resumeStart, fraction, epoch);
}

QCoro::Task<> PlaybackOpeningHost::seekTo(ms target) {
    return m_p.progress().seekTo(target);
}

void PlaybackOpeningHost::endSeekBusy() {
    m_p.progress().endSeekBusy();
}

// The order is paused, then force: (true, false) reports a paused state without forcing it.
void PlaybackOpeningHost::reportServerProgress(bool paused, bool force) {
    m_p.progress().reportServerProgress(paused, force);
}

// The engine's position event carries no duration, so the caller has to supply it along with the
// position.
void PlaybackOpeningHost::onPositionTick(ms position, ms engineDuration) {
    m_p.progress().onPositionTick(position, engineDuration);
}

void PlaybackOpeningHost::onCompleted(bool completed) {
    m_p.progress().onCompleted(completed);
}

void PlaybackOpeningHost::noteLongerVodRuntime(ms duration) {
    m_p.progress().noteLongerVodRuntime(duration);
}

MediaItem PlaybackOpeningHost::asLiveChannel(const MediaItem &item) const {
    return m_p.live().asLiveChannel(item);
}

void PlaybackOpeningHost::beginAwaitingInitialPlayback() {
    m_p.live().beginAwaitingInitialPlayback();
}

QCoro::Task<bool> PlaybackOpeningHost::awaitOpenOutcome(bool live, int epoch) {
    return m_p.live().awaitOpenOutcome(live, epoch);
}

void PlaybackOpeningHost::onInitialPlaybackStarted() {
    m_p.live().onInitialPlaybackStarted();
}

void PlaybackOpeningHost::maybeMarkPlaybackActuallyStarted() {
    m_p.live().maybeMarkPlaybackActuallyStarted();
}

void PlaybackOpeningHost::clearSlowLoadHint() {
    m_p.live().clearSlowLoadHint();
}

void PlaybackOpeningHost::maybeSuggestLowerQualityOnFailure(const MediaItem &item) {
    m_p.live().maybeSuggestLowerQualityOnFailure(item);
}

// The expand flag comes before the item here, the reverse of PlaybackOpening::open.
QCoro::Task<bool> PlaybackOpeningHost::tryNextLiveQualitySibling(bool expand, MediaItem item) {
    return m_p.live().tryNextLiveQualitySibling(expand, std::move(item));
}

// Returns nothing to await, so the caller cannot learn from this call whether a fallback was
// started.
void PlaybackOpeningHost::maybeFallbackLiveQualityOnOpenError(const MediaItem &item, const QString &message) {
    m_p.live().maybeFallbackLiveQualityOnOpenError(item, message);
}

void PlaybackOpeningHost::startPlexLiveKeepalive(const MediaItem &item, const QString &playUrl) {
    m_p.live().startPlexLiveKeepalive(item, playUrl);
}

void PlaybackOpeningHost::endMediaServerLiveSession(bool closeOnServer) {
    m_p.live().endMediaServerLiveSession(closeOnServer);
}

void PlaybackOpeningHost::resetDvrForOpen(bool stopping) {
    m_p.dvr().resetDvrForOpen(stopping);
}

std::optional<std::int64_t> PlaybackOpeningHost::resumeWallClockForCatchup(const MediaItem &item) const {
    return m_p.dvr().resumeWallClockForCatchup(item);
}

// Answered by the DVR part, not by the HLS quality part.
bool PlaybackOpeningHost::hlsPlaylistEnded() const {
    return m_p.dvr().hlsPlaylistEnded();
}

void PlaybackOpeningHost::maybeSeekLiveEdgeOnDuration(ms duration) {
    m_p.dvr().maybeSeekLiveEdgeOnDuration(duration);
}

// The playable is moved in, so callers must go on with the one the task yields.
QCoro::Task<PreparedPlayable> PlaybackOpeningHost::prepareHlsPlan(PreparedPlayable playable) {
    return m_p.hls().prepareHlsPlan(std::move(playable));
}

void PlaybackOpeningHost::clearHlsQualitySession() {
    m_p.hls().clearHlsQualitySession();
}

void PlaybackOpeningHost::reselectHlsQualityAfterOpen() {
    m_p.hls().reselectHlsQualityAfterOpen();
}

// Pinning the video output and resetting the pin both belong to the HLS quality part, so the two
// calls act on the same object.
QCoro::Task<> PlaybackOpeningHost::maybePinVideoOutput() {
    return m_p.hls().maybePinVideoOutput();
}

void PlaybackOpeningHost::resetVideoOutputPin() {
    m_p.hls().resetVideoOutputPin();
}

bool PlaybackOpeningHost::adIsCurrent() const {
    return m_p.ads().adIsCurrent();
}

void PlaybackOpeningHost::clearVastSession() {
    m_p.ads().clearVastSession();
}

// The order is leftEarly, then undetermined; swapped arguments would compile and report the wrong
// outcome.
void PlaybackOpeningHost::resolveViewable(bool leftEarly, bool undetermined) {
    m_p.ads().resolveViewable(leftEarly, undetermined);
}

void PlaybackOpeningHost::pingAdEvent(const QString &name) {
    m_p.ads().pingAdEvent(name);
}

void PlaybackOpeningHost::onAdMediaError(const QString &message) {
    m_p.ads().onAdMediaError(message);
}

void PlaybackOpeningHost::resetLanguagePreferenceSession(const MediaItem &item) {
    m_p.tracks().resetLanguagePreferenceSession(item);
}

void PlaybackOpeningHost::rememberCurrentTracksForReload() {
    m_p.tracks().rememberCurrentTracksForReload();
}

void PlaybackOpeningHost::markLanguagePrefsDirtyForReload() {
    m_p.tracks().markLanguagePrefsDirtyForReload();
}

QCoro::Task<> PlaybackOpeningHost::applyCaptionLook() {
    return m_p.tracks().applyCaptionLook();
}

QCoro::Task<> PlaybackOpeningHost::applyCaptionLookFresh() {
    return m_p.tracks().applyCaptionLookFresh();
}

} // namespace kivo
