#pragma once

#include <QRectF>
#include <optional>
#include <vector>

namespace kivo {

enum class TvDirection { left, right, up, down };

// One focus stop in window coordinates.
struct TvFocusCandidate {
    QRectF rect;
    bool skip = false; // passed over by traversal, focusable on request
};

// The nearest stop in a direction: among the stops beyond the edge of `from`,
// those that share its row (or column) first, nearest edge first and then the
// nearest centre; otherwise the nearest centre. Skipped stops never qualify.
std::optional<std::size_t> tvNearestInDirection(const QRectF &from, TvDirection direction,
                                                const std::vector<TvFocusCandidate> &candidates);

// Stops in reading order: rows from the top (a row is the stops overlapping
// the vertical extent of its top-most stop), each from the left.
std::vector<std::size_t> tvReadingOrder(const std::vector<TvFocusCandidate> &candidates);
// The stop after (or before) `current` in reading order, wrapping; the first
// stop when `current` is none. Skipped stops never qualify.
std::optional<std::size_t> tvNextInReadingOrder(std::optional<std::size_t> current, bool forward,
                                                const std::vector<TvFocusCandidate> &candidates);

// Whether a shelf-header action may take focus from the current focus.
// `hasTargetBelow`: a non-header stop lies below the focus; `hasTargetRight`:
// one lies right of it on its row.
bool tvHeaderActionAcceptsFocusFrom(const QRectF &from, const QRectF &header, bool hasTargetBelow,
                                    bool hasTargetRight);
// The tests of those two flags for one stop.
bool tvIsTargetBelow(const QRectF &from, const QRectF &candidate);
bool tvIsTargetRight(const QRectF &from, const QRectF &candidate);

// Scroll reveal with a peek of the next tile in the direction of travel.
enum class TvRevealPolicy { explicitAlignment, keepVisibleAtEnd, keepVisibleAtStart };

// min(item width + 10, 35 % of the viewport); 0 unless both are positive.
double tvPeekWidth(double itemExtent, double viewportExtent);
// The rectangle to reveal: widened by `peek` on the side where the item will
// sit (the far end for keep-visible-at-end, or explicit at alignment >= 0.5).
QRectF tvPeekRevealRect(const QRectF &rect, TvRevealPolicy policy, bool reversedAxis, double alignment,
                        double peek);

struct TvHorizontalReveal {
    double itemStart = 0; // the item's start in content coordinates
    double itemExtent = 0;
    double viewportExtent = 0;
    double offset = 0; // the current scroll offset
    double minOffset = 0;
    double maxOffset = 0;
    TvRevealPolicy policy = TvRevealPolicy::explicitAlignment;
    double alignment = 1.0;
    bool reversedAxis = false;
};
// The scroll offset that shows the item and its peek; keep-visible policies
// never scroll backwards; clamped to the scroll range.
double tvHorizontalRevealOffset(const TvHorizontalReveal &reveal);

// The TV shell's content side.
// A page-sized target (85 % of the width and half the height) or one showing
// less than 24 x 24 of itself is no usable content focus.
bool tvIsUsableContentRect(const QRectF &rect, const QRectF &viewport);
// Whether `candidate` lies left of the focus on its row (right edge at most 4
// past the focus's left, centres at most 72 apart vertically).
bool tvIsLeftWithinRow(const QRectF &focus, const QRectF &candidate);
// The entry score from the rail: 3 per unit from the viewport's left (up to
// 400 units) plus the vertical distance to `railY` (else to the viewport top).
double tvContentEntryScore(const QRectF &rect, const QRectF &viewport, std::optional<double> railY);
// Fully visible: inside the viewport shrunk by 8 on every side.
bool tvIsFullyVisibleIn(const QRectF &rect, const QRectF &viewport);

} // namespace kivo
