#pragma once

#include "models/epg_program.h"
#include "models/media_item.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqml.h>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppScaffoldMessenger;
class PlaybackProvider;
class Texts;

// The channel guide panel of the live TV screen: the programmes around now
// for the channel that plays. The airing one returns to the live edge; a past
// one that can be replayed seeks there when the channel can be shifted, and
// opens as catch-up otherwise.
class TvEpgOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its host")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString channelTitle READ channelTitle NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // {title, subtitle, mark ("live", "replay" or ""), selected, autofocus}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int autofocusIndex READ autofocusIndex NOTIFY changed)
    // Shown instead of the rows when there are none.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(double panelWidth READ panelWidth CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)

public:
    TvEpgOverlayState(PlaybackProvider &playback, MediaItem channel, Texts *texts = nullptr,
                      AppScaffoldMessenger *messenger = nullptr, QObject *parent = nullptr);

    struct Row {
        EpgProgram program;
        QString title;
        QString subtitle;
        bool airing = false;
        bool replayable = false;
    };

    // How many programmes before the reference one: 8 without catch-up, else
    // the days (1..14) times 6 clamped to 12..48.
    static int beforeCount(int catchupDays);
    static bool isAiring(const EpgProgram &program, const DateTime &at);
    static bool isReplayable(const EpgProgram &program, const DateTime &at, int catchupDays);
    static constexpr double kPanelWidth = 440;
    static constexpr int kAfter = 4;

    QString title() const;
    QString channelTitle() const;
    bool loading() const;
    QVariantList rows() const;
    const std::vector<Row> &rowList() const { return m_rows; }
    int autofocusIndex() const { return m_autofocus; }
    QString emptyText() const;
    double panelWidth() const { return kPanelWidth; }
    QString closeLabel() const;
    bool shown() const { return !m_closed; }

    // Starts the guide fetch (the view calls it after its first frame).
    Q_INVOKABLE void start();
    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void close();

signals:
    void changed();
    void closed();

private:
    void rebuild();
    QCoro::Task<> runSelect(Row row);

    QPointer<PlaybackProvider> m_playback;
    MediaItem m_channel;
    QPointer<Texts> m_texts;
    QPointer<AppScaffoldMessenger> m_messenger;
    std::vector<Row> m_rows;
    int m_autofocus = 0;
    bool m_started = false;
    bool m_closed = false;
    bool m_busy = false;
};

} // namespace kivo
