#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "screens/player/tv_seek_step.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class PlaybackProvider;
class Texts;

struct TvPlayerControlsOptions {
    // The item the player screen opened; the session's current item wins.
    MediaItem item;
    std::function<void()> onRetry;
    std::function<void()> onLeave;
    Texts *texts = nullptr;
};

// What the two remote-key control layers of the TV player share: the chrome
// that shows on a key and hides 4 s later, quick access (the transport row
// takes the focus and the chrome stays), seeks in accelerating steps and the
// transport row's actions. The layers decide their keys and Back.
class TvPlayerControlsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player screen")
    Q_PROPERTY(bool chromeVisible READ chromeVisible NOTIFY chromeChanged)
    Q_PROPERTY(bool quickAccess READ quickAccess NOTIFY chromeChanged)
    Q_PROPERTY(QString title READ title NOTIFY transportChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY transportChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY transportChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY transportChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY transportChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY transportChanged)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY transportChanged)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY transportChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY transportChanged)
    // The offer of a lower server quality while a stream is slow to start.
    Q_PROPERTY(QString slowLoadText READ slowLoadText NOTIFY transportChanged)

public:
    using ms = std::chrono::milliseconds;
    static constexpr std::int64_t kHideMs = 4000;

    struct SeekRule {
        TvSeekStepOptions steps;
        // Seeks past the end land on the duration when it is known.
        bool clampToDuration = false;
    };

    TvPlayerControlsState(PlaybackProvider &playback, TvPlayerControlsOptions options, SeekRule rule,
                          QObject *parent = nullptr);
    ~TvPlayerControlsState() override;

    bool chromeVisible() const { return m_chromeVisible; }
    bool quickAccess() const { return m_quickAccess; }
    virtual QString title() const;
    QString subtitle() const;
    bool playing() const;
    QString positionText() const;
    QString durationText() const;
    double fraction() const;
    bool hasPrevious() const;
    bool hasNext() const;
    QString errorText() const;
    QString slowLoadText() const;
    int seekStep() const { return m_seekStep; }
    // The screen went: no timer or key acts any more.
    void dispose();
    bool hideTimerActive() const { return m_hideTimer.active(); }

    // A key press from the screen (after Back, which goes to `consumeBack`):
    // true when the layer took it.
    Q_INVOKABLE virtual bool handleKey(int key, bool autoRepeat) = 0;
    // The handler of the screen's back dispatcher: true when the Back was taken.
    virtual bool consumeBack() = 0;

    // The transport row's actions.
    Q_INVOKABLE void togglePlayNow();
    Q_INVOKABLE void rewindNow() { seekNow(-1); }
    Q_INVOKABLE void forwardNow() { seekNow(1); }
    Q_INVOKABLE void previousEpisodeNow();
    Q_INVOKABLE void nextEpisodeNow();
    Q_INVOKABLE void leave();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void tryLowerQuality();
    Q_INVOKABLE void dismissLowerQuality();
    // A tap anywhere on the controls.
    Q_INVOKABLE void bump() { showChrome(); }

    QCoro::Task<> seekBy(int direction);
    QCoro::Task<> togglePlay();
    QCoro::Task<> playNextEpisode();
    QCoro::Task<> playPreviousEpisode();

    // Shows the chrome and arms the hide timer where allowed.
    void showChrome();
    void scheduleHide();
    // Hides the chrome and ends quick access.
    void hideChrome();
    void openQuickAccess();
    // Select outside quick access opens it; inside, the focused action takes it.
    static TvVodSelectAction selectAction(bool quickAccess);
    // The item the controls act on: the session's, else the screen's.
    MediaItem currentItem() const;

signals:
    void chromeChanged();
    void transportChanged();

protected:
    // Whether the hide timer may run now.
    virtual bool hideAllowed() const { return !m_quickAccess; }
    void setChrome(bool visible, bool quickAccess);
    void cancelHide() { m_hideTimer.cancel(); }
    void startTask(QCoro::Task<> task);
    PlaybackProvider *playback() const { return m_playback.data(); }
    Texts *texts() const { return m_options.texts; }
    Clock &clock() const { return *m_clock; }
    bool disposed() const { return m_disposed || !m_playback; }
    virtual void onSessionChanged();
    // Select, Return or Enter as `selectAction` says: whether it was taken;
    // none for any other key.
    std::optional<bool> handleSelectKey(int key);

private:
    void seekNow(int direction);

    QPointer<PlaybackProvider> m_playback;
    Clock *m_clock;
    TvPlayerControlsOptions m_options;
    SeekRule m_rule;
    bool m_chromeVisible = true;
    bool m_quickAccess = false;
    bool m_disposed = false;
    Clock::Timer m_hideTimer;
    int m_seekStep = 10;
    std::optional<std::int64_t> m_lastSeekAtMs;
};

} // namespace kivo
