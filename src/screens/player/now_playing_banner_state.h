#pragma once

#include "core/clock.h"
#include "models/epg_program.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>
#include <functional>
#include <optional>

namespace kivo {

class AppLocalizations;

// What the banner reads of the player; the controls fill it in.
struct NowPlayingBannerInput {
    // The shown item is a live channel or a catch-up programme, the browse
    // panel is hidden and the DVR knows the programme at the playhead.
    std::function<bool()> shown;
    std::function<std::optional<EpgProgram>()> currentProgram;
    // Wall-clock time at the playhead, microseconds since the epoch.
    std::function<std::int64_t()> wallClockUs;
    std::function<bool()> atLiveEdge;
    std::function<bool()> dragging;
    std::function<bool()> canStartOver;
    std::function<void()> onStartOver;
    std::function<QString(const DateTime &)> clock;
    std::function<AppLocalizations()> texts;
};

// The now-playing banner above the player's bottom bar: the programme at the
// playhead, its badge, times, minutes left and progress, start-over and the
// unfolded description. Worked out again on refresh and every second while shown.
class NowPlayingBannerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player controls")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString timeLine READ timeLine NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool startOverShown READ startOverShown NOTIFY changed)
    Q_PROPERTY(QString startOverLabel READ startOverLabel NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)

public:
    static constexpr std::int64_t kTickMs = 1000;

    NowPlayingBannerState(Clock &clock, NowPlayingBannerInput input, QObject *parent = nullptr);

    void refresh();
    // Stops the ticks; nothing changes afterwards.
    void dispose();

    Q_INVOKABLE void toggleExpanded();
    Q_INVOKABLE void startOver();

    bool shown() const { return m_view.shown; }
    QString badge() const { return m_view.badge; }
    QString title() const { return m_view.title; }
    QString timeLine() const { return m_view.timeLine; }
    double progress() const { return m_view.progress; }
    bool startOverShown() const { return m_view.startOverShown; }
    QString startOverLabel() const { return m_view.startOverLabel; }
    QString description() const { return m_view.description; }
    bool expanded() const { return m_view.expanded; }
    // The programme last shown; a new one folds the description.
    QString shownKey() const { return m_shownKey; }

signals:
    void changed();

private:
    struct View {
        bool shown = false;
        QString badge;
        QString title;
        QString timeLine;
        double progress = 0;
        bool startOverShown = false;
        QString startOverLabel;
        QString description;
        bool expanded = false;
        bool operator==(const View &) const = default;
    };

    Clock &m_clock;
    NowPlayingBannerInput m_input;
    View m_view;
    QString m_shownKey;
    bool m_expanded = false;
    bool m_disposed = false;
    Clock::Timer m_tick;
};

} // namespace kivo
