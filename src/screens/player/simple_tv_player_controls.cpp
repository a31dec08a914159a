/*
 * Maps remote keys to the transport actions of the base state and decides what Back does. Select
 * keys go to the base first, then play/pause is tried, then seeks, episode changes and the arrows
 * that merely wake the chrome. A true result means the key was taken; false leaves it to the
 * caller, which quick access relies on to move the focus. Back arrives separately through
 * `consumeBack`, which takes it while there is chrome to hide.
 */
#include "screens/player/simple_tv_player_controls.h"

#include "providers/library/guide/library_guide.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"

namespace kivo {

SimpleTvPlayerControlsState::SimpleTvPlayerControlsState(PlaybackProvider &playback,
                                                         TvPlayerControlsOptions options, QObject *parent)
    : TvPlayerControlsState(playback, std::move(options), SeekRule{TvSeekStepOptions{false, 60}, true},
                            parent) {
    // The chrome starts visible and the base constructor arms no timer, so without this it would
    // stay up until a key came.
    scheduleHide();
}

TvVodBackAction SimpleTvPlayerControlsState::backAction(bool chromeVisible, bool quickAccess) {
    return quickAccess || chromeVisible ? TvVodBackAction::hideChrome : TvVodBackAction::leavePlayer;
}

QString SimpleTvPlayerControlsState::title() const {
    const MediaItem item = currentItem();
    PlaybackProvider *p = playback();
    // The display title is looked up through the library's guide, so a gone provider or a disposed
    // library falls back to the item's own title.
    if (p && !p->library().isDisposed() && (item.kind == MediaKind::live || item.kind == MediaKind::catchup))
        return p->library().guide().liveOrCatchupDisplayTitle(item);
    return item.title;
}

bool SimpleTvPlayerControlsState::handleKey(int key, bool autoRepeat) {
    Q_UNUSED(autoRepeat);
    if (disposed())
        return false;
    // A filled optional ends the handling even when it holds false: in quick access Select must
    // reach the focused button.
    if (const std::optional<bool> taken = handleSelectKey(key))
        return *taken;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_MediaTogglePlayPause:
        togglePlayNow();
        return true;
    default:
        break;
    }
    // This check follows the play/pause keys so that those still act in quick access. Left and
    // Right go back to the caller, while the rewind and forward media keys below still seek.
    if (quickAccess() && (key == Qt::Key_Left || key == Qt::Key_Right))
        return false;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_AudioRewind:
        rewindNow();
        return true;
    case Qt::Key_Right:
    case Qt::Key_AudioForward:
        forwardNow();
        return true;
    case Qt::Key_MediaNext:
        nextEpisodeNow();
        return true;
    case Qt::Key_MediaPrevious:
        previousEpisodeNow();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        bump();
        return true;
    default:
        return false;
    }
}

bool SimpleTvPlayerControlsState::consumeBack() {
    if (disposed() || backAction(chromeVisible(), quickAccess()) == TvVodBackAction::leavePlayer)
        return false;
    hideChrome();
    return true;
}

} // namespace kivo
