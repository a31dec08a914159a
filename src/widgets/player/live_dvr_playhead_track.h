#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <optional>

class QPainter;

namespace kivo {

// The live playhead's track: the window (or programme) as a 6 px bar, the
// played part in `colour`, an optional green tick and a white knob with a
// soft glow of the colour.
struct LiveDvrPlayheadLook {
    double fraction = 0;
    QColor colour;
    std::optional<double> marker;
    double knobRadius = 8;
    QColor markerColour;
};

void paintLiveDvrPlayhead(QPainter &painter, QSizeF size, const LiveDvrPlayheadLook &look);
// The track's height for a knob radius: 2r + 8 within 14..36.
double liveDvrPlayheadTrackHeight(double knobRadius);

class LiveDvrPlayheadTrack : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double fraction READ fraction WRITE setFraction NOTIFY lookChanged)
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY lookChanged)
    Q_PROPERTY(QColor markerColour READ markerColour WRITE setMarkerColour NOTIFY lookChanged)
    // Below 0: no tick.
    Q_PROPERTY(double marker READ marker WRITE setMarker NOTIFY lookChanged)
    Q_PROPERTY(double knobRadius READ knobRadius WRITE setKnobRadius NOTIFY lookChanged)
    Q_PROPERTY(double trackHeight READ trackHeight NOTIFY lookChanged)

public:
    explicit LiveDvrPlayheadTrack(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    double fraction() const { return m_look.fraction; }
    void setFraction(double f);
    QColor colour() const { return m_look.colour; }
    void setColour(const QColor &c);
    QColor markerColour() const { return m_look.markerColour; }
    void setMarkerColour(const QColor &c);
    double marker() const { return m_look.marker.value_or(-1); }
    void setMarker(double m);
    double knobRadius() const { return m_look.knobRadius; }
    void setKnobRadius(double r);
    double trackHeight() const { return liveDvrPlayheadTrackHeight(m_look.knobRadius); }

signals:
    void lookChanged();

private:
    void changed();
    LiveDvrPlayheadLook m_look;
};

} // namespace kivo
