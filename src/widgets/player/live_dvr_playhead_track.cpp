/*
 * Paints the live bar with its played part, marker and knob, and wraps that painting in a Qt Quick
 * item. The paint function works only from the size and the look it is given. In the item, each
 * setter drops an unchanged value, stores a new one in the shared look and calls changed(), which
 * signals the bindings and schedules a repaint.
 */
#include "widgets/player/live_dvr_playhead_track.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

namespace kivo {

namespace {
constexpr double kTrack = 6;
constexpr double kCorner = 3;
} // namespace

double liveDvrPlayheadTrackHeight(double knobRadius) {
    // Radius 8 gives 24; radius 2 would give 12 and is raised to 14, radius 20 would give 48 and
    // is cut to 36.
    return std::clamp(2 * knobRadius + 8, 14.0, 36.0);
}

void paintLiveDvrPlayhead(QPainter &p, QSizeF size, const LiveDvrPlayheadLook &look) {
    const double w = size.width();
    const double h = size.height();
    const double r = look.knobRadius;
    // The bar is inset by the radius on both sides, so the knob stays inside at 0 and 1. Width 200
    // with radius 8 leaves 184, and fraction 0.5 puts the knob at x = 100. The inner max keeps the
    // clamp's bounds in order for a negative width.
    const double length = std::clamp(w - 2 * r, 0.0, std::max(0.0, w));
    const double y0 = (h - kTrack) / 2;
    const double fraction = std::clamp(look.fraction, 0.0, 1.0);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, int(0.24 * 255)));
    p.drawRoundedRect(QRectF(r, y0, length, kTrack), kCorner, kCorner);
    const double x = fraction * length + r;
    if (fraction > 0 && length > 0) {
        p.setBrush(look.colour);
        p.drawRoundedRect(QRectF(r, y0, std::clamp(x, r, r + length) - r, kTrack), kCorner, kCorner);
    }
    if (look.marker && length > 0) {
        const double mx = std::clamp(*look.marker, 0.0, 1.0) * length + r;
        p.setBrush(look.markerColour);
        // The tick is 2 px wide, centred on its position, and stands 3 px out above and below the
        // bar.
        p.drawRect(QRectF(mx - 1, y0 - 3, 2, kTrack + 6));
    }
    // The glow: the colour at 90 % fading out over about two blur widths.
    const QPointF centre(x, h / 2);
    const double glow = r + 1.5 + 8;
    QRadialGradient g(centre, glow);
    QColor inner = look.colour;
    inner.setAlphaF(0.9);
    QColor outer = look.colour;
    outer.setAlphaF(0);
    g.setColorAt(0, inner);
    // With radius 8 the glow reaches 17.5 px and holds its colour up to 9.5 px, or 0.54 of the
    // way, so the fade starts just outside the knob. The knob is painted last to cover the middle.
    g.setColorAt((r + 1.5) / glow, inner);
    g.setColorAt(1, outer);
    p.setBrush(g);
    p.drawEllipse(centre, glow, glow);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, r, r);
}

LiveDvrPlayheadTrack::LiveDvrPlayheadTrack(QQuickItem *parent) : QQuickPaintedItem(parent) {
    m_look.colour = QColor(0xE1, 0x1D, 0x48);
    m_look.markerColour = QColor(0x22, 0xC5, 0x5E);
}

void LiveDvrPlayheadTrack::paint(QPainter *painter) {
    paintLiveDvrPlayhead(*painter, size(), m_look);
}

void LiveDvrPlayheadTrack::changed() {
    emit lookChanged();
    update();
}

void LiveDvrPlayheadTrack::setFraction(double f) {
    // qFuzzyCompare() is relative and near 0 accepts almost nothing as equal; adding 1 lets 0 and
    // 1e-13 match.
    if (qFuzzyCompare(f + 1, m_look.fraction + 1))
        return;
    m_look.fraction = f;
    changed();
}

void LiveDvrPlayheadTrack::setColour(const QColor &c) {
    if (c == m_look.colour)
        return;
    m_look.colour = c;
    changed();
}

void LiveDvrPlayheadTrack::setMarkerColour(const QColor &c) {
    if (c == m_look.markerColour)
        return;
    m_look.markerColour = c;
    changed();
}

void LiveDvrPlayheadTrack::setMarker(double m) {
    // Negative values all become "no marker", so going from -1 to -5 changes nothing and marker()
    // reads back -1.
    const std::optional<double> next = m < 0 ? std::nullopt : std::optional<double>(m);
    if (next == m_look.marker)
        return;
    m_look.marker = next;
    changed();
}

void LiveDvrPlayheadTrack::setKnobRadius(double r) {
    if (qFuzzyCompare(r, m_look.knobRadius))
        return;
    m_look.knobRadius = r;
    changed();
}

} // namespace kivo
