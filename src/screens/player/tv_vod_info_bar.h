#pragma once

#include "models/media_segment.h"
#include "screens/player/tv_vod_up_next.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>
#include <functional>
#include <optional>

namespace kivo {

class PlaybackProvider;

// Feeds the TV remote layer's up-next card from the playback session: the
// item, its next episode, the playhead and whether a credits segment holds it.
class TvVodInfoBarState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player screen")
    Q_PROPERTY(QObject *upNext READ upNextObject CONSTANT)

public:
    struct Options {
        // The skip segment at the playhead as the caller holds it; none when
        // unset or while nothing is loaded.
        std::function<std::optional<MediaSegment>()> segmentAtPlayhead;
    };

    TvVodInfoBarState(PlaybackProvider &playback, Options options, QObject *parent = nullptr);

    TvVodUpNext &upNext() { return *m_upNext; }

    // The screen went away: the card stops and the session is let go.
    void dispose();
    // Feeds the card again (the session or the segment at the playhead moved).
    void sync();

private:
    QObject *upNextObject() { return m_upNext; }

    QPointer<PlaybackProvider> m_playback;
    Options m_options;
    TvVodUpNext *m_upNext = nullptr;
};

} // namespace kivo
