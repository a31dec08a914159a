#pragma once

#include <QObject>

namespace kivo {

// The rules of a desktop shelf's chevrons and wheel: which chevrons show,
// where a chevron click goes, and which wheel or trackpad motion scrolls the
// shelf sideways (the rest scrolls the page).
class HoverScrollRowRules : public QObject {
    Q_OBJECT

public:
    static constexpr double kEdge = 4.0;
    static constexpr double kMinDelta = 0.01;

    explicit HoverScrollRowRules(QObject *parent = nullptr) : QObject(parent) {}

    // Bit 0: the row can scroll back; bit 1: forward.
    Q_INVOKABLE static int chevronMask(double offset, double maxExtent);
    // The offset a chevron click moves to: a page of `pageFraction` of the
    // visible width in `direction` (-1 back, +1 forward), within the row.
    Q_INVOKABLE static double pageTarget(double offset, int direction, double visibleWidth, double maxExtent,
                                         double pageFraction = 0.8);
    // The offset a wheel or trackpad signal moves the row to, or -1 when the
    // shelf leaves the signal to the page (no sideways motion, or the row
    // would not move).
    Q_INVOKABLE static double wheelTarget(double offset, double maxExtent, double dx, double dy, bool shift);
};

} // namespace kivo
