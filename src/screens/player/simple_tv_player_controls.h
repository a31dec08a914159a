#pragma once

#include "screens/player/tv_player_controls_state.h"

namespace kivo {

// The reduced remote controls of the Tizen and webOS hosts: title, progress
// and transport rows, play/pause, seeks of 10, 20 ... 60 s clamped to the
// content, previous and next episode, quick access and a close button; no
// panels, skip segments or up-next card. A held key repeats.
class SimpleTvPlayerControlsState : public TvPlayerControlsState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player screen")

public:
    SimpleTvPlayerControlsState(PlaybackProvider &playback, TvPlayerControlsOptions options,
                                QObject *parent = nullptr);

    static TvVodBackAction backAction(bool chromeVisible, bool quickAccess);

    // Live and catch-up items by their channel's display title.
    QString title() const override;
    bool handleKey(int key, bool autoRepeat) override;
    bool consumeBack() override;
};

} // namespace kivo
