#pragma once

#include "models/media_segment.h"
#include "screens/player/tv_vod_up_next.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class PlaybackProvider;
class Texts;

// The on-demand chrome of the TV remote controls: the info bar's texts and
// actions, its shown and quick-access states with the 4-second hide timer,
// the skip segment at the playhead and the up-next card.
class TvVodInfoBarState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player screen")
    Q_PROPERTY(bool chromeVisible READ chromeVisible NOTIFY changed)
    Q_PROPERTY(bool quickAccess READ quickAccess NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool isEpisode READ isEpisode NOTIFY changed)
    Q_PROPERTY(bool canNext READ canNext NOTIFY changed)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY changed)
    Q_PROPERTY(QString skipLabel READ skipLabel NOTIFY changed)
    Q_PROPERTY(QObject *upNext READ upNextObject CONSTANT)

public:
    static constexpr std::int64_t kHideMs = 4000;
    static constexpr std::int64_t kSeekStepMs = 10'000;

    struct Options {
        std::function<QCoro::Task<std::optional<MediaSegmentBundle>>(MediaItem)> segmentsFor;
        // The bar's buttons that open the TV panels.
        std::function<void()> onEpisodes;
        std::function<void()> onRelated;
        std::function<void()> onSearch;
        std::function<void()> onSettings;
    };

    TvVodInfoBarState(PlaybackProvider &playback, Texts *texts, Options options, QObject *parent = nullptr);
    ~TvVodInfoBarState() override;

    bool chromeVisible() const { return m_chromeVisible; }
    bool quickAccess() const { return m_quickAccess; }
    QString title() const;
    QString subtitle() const;
    QString positionText() const;
    QString durationText() const;
    double progress() const;
    bool playing() const;
    bool isEpisode() const;
    bool canNext() const;
    bool canPrevious() const;
    QString skipLabel() const;
    TvVodUpNext &upNext() { return *m_upNext; }
    const std::optional<MediaSegment> &activeSegment() const { return m_activeSegment; }

    // The screen went away: no timer runs and the session is let go.
    void dispose();
    // Any key: shows the chrome and re-arms its hide timer.
    Q_INVOKABLE void bump();
    // Select: the chrome stays up and its controls take focus.
    Q_INVOKABLE void openQuickAccess();
    // Back: dismisses the card, else hides the chrome; false when neither
    // was shown (the player leaves).
    bool consumeBack();

    Q_INVOKABLE void playPause();
    Q_INVOKABLE void rewind();
    Q_INVOKABLE void forward();
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void episodes();
    Q_INVOKABLE void related();
    Q_INVOKABLE void search();
    Q_INVOKABLE void settings();
    Q_INVOKABLE bool hasSearch() const { return bool(m_options.onSearch); }

signals:
    void changed();

private:
    QObject *upNextObject() { return m_upNext; }
    std::optional<MediaItem> currentItem() const;
    void onSessionChanged();
    void scheduleHide();
    void seekBy(std::int64_t deltaMs);
    QCoro::Task<> loadSegments(MediaItem item);

    QPointer<PlaybackProvider> m_playback;
    QPointer<Texts> m_texts;
    Options m_options;
    TvVodUpNext *m_upNext = nullptr;
    Clock::Timer m_hideTimer;
    bool m_chromeVisible = true;
    bool m_quickAccess = false;
    std::optional<QString> m_segmentsItemId;
    std::optional<MediaSegmentBundle> m_segments;
    std::optional<MediaSegment> m_activeSegment;
    int m_segmentsRequest = 0;
};

} // namespace kivo
