#pragma once

#include "models/media_item.h"
#include "models/series_info.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqml.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class PlaybackProvider;
class Texts;

// The TV player's episode panel: the seasons of the series whose episode
// plays, one at a time, and the chosen episode opened in the player.
class TvEpisodePickerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its host")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Shown instead of the list; empty when there is none.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // {name, number, selected}; empty with one season or none.
    Q_PROPERTY(QVariantList seasons READ seasons NOTIFY changed)
    // {number, title, subtitle, playing}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int autofocusIndex READ autofocusIndex NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(double panelWidth READ panelWidth CONSTANT)
    Q_PROPERTY(double rowExtent READ rowExtent CONSTANT)

public:
    static constexpr double kPanelWidth = 440;
    static constexpr double kRowExtent = 76;

    TvEpisodePickerState(PlaybackProvider &playback, Texts *texts = nullptr, QObject *parent = nullptr);

    QString title() const;
    bool loading() const { return m_loading; }
    QString error() const { return m_error.value_or(QString()); }
    QVariantList seasons() const;
    QVariantList rows() const;
    // The episodes listed now.
    QList<SeriesEpisode> episodes() const;
    std::optional<std::int64_t> selectedSeason() const { return m_selectedSeason; }
    int episodeIndex() const { return m_episodeIndex; }
    int autofocusIndex() const;
    QString emptyText() const;
    double panelWidth() const { return kPanelWidth; }
    double rowExtent() const { return kRowExtent; }
    bool shown() const { return !m_closed; }

    // Loads the series (the view calls it after its first frame); once.
    Q_INVOKABLE void start();
    Q_INVOKABLE void selectSeason(int index);
    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void close();

signals:
    void changed();
    void closed();

private:
    std::optional<MediaItem> current() const;
    std::optional<MediaItem> seriesOf(const MediaItem &episode) const;
    bool isPlaying(const SeriesEpisode &episode) const;
    QCoro::Task<> load();
    QCoro::Task<> play(SeriesEpisode episode);
    void stop(const QString &error);

    QPointer<PlaybackProvider> m_playback;
    QPointer<Texts> m_texts;
    std::optional<SeriesInfo> m_info;
    std::optional<std::int64_t> m_selectedSeason;
    std::optional<QString> m_error;
    bool m_loading = true;
    int m_episodeIndex = 0;
    bool m_started = false;
    bool m_closed = false;
    bool m_busy = false;
    QVariantList m_shownRows;
    int m_shownAutofocus = 0;
};

} // namespace kivo
