#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class PlaybackProvider;

// What the bottom bar shows of the playhead: the scrubber, its buffered part
// and the time label. Only the playhead's own values feed it, so position
// ticks reach the bottom bar alone.
struct PlayerTimelineValues {
    double progress = 0;
    // 0..1, or none.
    std::optional<double> buffered;
    QString label;
    // Drawn in the live green: live, at the live edge and playing.
    bool labelLive = false;
    // A tap on the label switches elapsed and remaining time.
    bool labelTappable = false;
    // On demand only: the duration at the right end of the label row.
    QString durationText;
    bool seekable = false;
    bool isLive = false;
    // The live DVR timeline (or programme scrubber) of a channel that can go back.
    bool dvr = false;
    bool programScrubber = false;
    // At the live edge and not dragged: the live chip is green and inert.
    bool atLiveEdge = true;
    // A tap on the label switches the timeline and the programme scrubber.
    bool labelTogglesScrubMode = false;
    bool operator==(const PlayerTimelineValues &) const = default;
};

class PlayerTimeLabels;
struct EpgProgram;

// The live DVR readings of the session the timeline shows.
struct PlayerTimelineDvrInput {
    bool programScrubber = false;
    double dvrProgress = 1;
    std::optional<double> programProgress;
    // Where now lies in the current programme, 0..1.
    std::optional<double> liveFraction;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds window{0};
    const EpgProgram *programme = nullptr;
    std::int64_t wallClockUs = 0;
    std::int64_t nowUs = 0;
    const PlayerTimeLabels *labels = nullptr;
};

struct PlayerTimelineInput {
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds bufferedEnd{0};
    // The shown item is a live channel.
    bool live = false;
    bool atLiveEdge = true;
    bool playing = false;
    bool showVodRemaining = false;
    // Where a drag holds the scrubber, 0..1.
    std::optional<double> scrubFraction;
    // Set for a live channel with a DVR window.
    std::optional<PlayerTimelineDvrInput> dvr;
};

PlayerTimelineValues playerTimelineValues(const PlayerTimelineInput &in, const AppLocalizations &texts);

// The bottom bar's view of the session. The controls state hands it the
// live flag, the time display choice and the drag's start and end.
class PlayerTimeline : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY playheadChanged)
    // -1 when nothing is buffered ahead.
    Q_PROPERTY(double buffered READ bufferedValue NOTIFY playheadChanged)
    Q_PROPERTY(QString label READ label NOTIFY playheadChanged)
    Q_PROPERTY(bool labelLive READ labelLive NOTIFY playheadChanged)
    Q_PROPERTY(bool labelTappable READ labelTappable NOTIFY playheadChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY playheadChanged)
    Q_PROPERTY(bool seekable READ seekable NOTIFY playheadChanged)
    Q_PROPERTY(bool isLive READ isLive NOTIFY playheadChanged)
    Q_PROPERTY(bool dvr READ dvr NOTIFY playheadChanged)
    Q_PROPERTY(bool atLiveEdge READ atLiveEdge NOTIFY playheadChanged)
    Q_PROPERTY(bool programScrubber READ programScrubber NOTIFY playheadChanged)

public:
    struct Hooks {
        std::function<bool()> live;
        std::function<bool()> atLiveEdge;
        std::function<bool()> showVodRemaining;
        std::function<void()> beginScrub;
        std::function<void()> endScrub;
        std::function<void()> toggleVodRemaining;
        // The session is a live DVR one; none: never.
        std::function<bool()> dvr;
        std::function<void()> toggleLiveScrubMode;
        std::function<void()> armHideTimer;
        std::function<AppLocalizations()> texts;
        std::function<void(QCoro::Task<>)> start;
    };

    PlayerTimeline(PlaybackProvider &playback, Hooks hooks, QObject *parent = nullptr);

    const PlayerTimelineValues &values() const { return m_values; }
    double progress() const { return m_values.progress; }
    double bufferedValue() const { return m_values.buffered.value_or(-1); }
    QString label() const { return m_values.label; }
    bool labelLive() const { return m_values.labelLive; }
    bool labelTappable() const { return m_values.labelTappable; }
    QString durationText() const { return m_values.durationText; }
    bool seekable() const { return m_values.seekable; }
    bool isLive() const { return m_values.isLive; }
    bool dvr() const { return m_values.dvr; }
    bool atLiveEdge() const { return m_values.atLiveEdge; }
    bool programScrubber() const { return m_values.programScrubber; }
    std::optional<double> scrubFraction() const { return m_scrubFraction; }

    // A drag on the scrubber: the bar and the label follow it, and the
    // session seeks once, where it is released.
    Q_INVOKABLE void scrubStart();
    Q_INVOKABLE void scrubChanged(double fraction);
    Q_INVOKABLE void scrubEnd(double fraction);
    Q_INVOKABLE void timeTapped();
    // The live chip behind live: back to the live edge.
    Q_INVOKABLE void jumpToLive();
    // Recomputes the values; signals only when they changed.
    void refresh();

signals:
    void playheadChanged();

private:
    QPointer<PlaybackProvider> m_playback;
    Hooks m_hooks;
    std::optional<double> m_scrubFraction;
    PlayerTimelineValues m_values;
};

} // namespace kivo
