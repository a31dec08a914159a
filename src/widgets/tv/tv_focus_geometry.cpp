/*
 * Chooses focus targets and scroll offsets from rectangles alone, keeping no state between calls.
 * Directional search filters the candidates by edge and centre, then prefers those sharing the row
 * or column of the focus. Sequential traversal first groups the candidates into rows and then
 * walks that order with wrapping. Horizontal reveal widens the item by a peek, works out the
 * offset that aligns the widened rectangle and clamps it to the scroll range. The remaining
 * functions are threshold tests and a score for header actions and content entry.
 */
#include "widgets/tv/tv_focus_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo {

namespace {

constexpr double kEdgeSlack = 1.0;

// The slack admits neighbours that overlap by up to one unit: with from.right() at 100, a left
// edge at 99 passes and one at 98 does not. The centre test also demands real movement in the
// direction.
bool beyond(const QRectF &from, const QRectF &c, TvDirection d) {
    switch (d) {
    case TvDirection::right:
        return c.left() >= from.right() - kEdgeSlack && c.center().x() > from.center().x();
    case TvDirection::left:
        return c.right() <= from.left() + kEdgeSlack && c.center().x() < from.center().x();
    case TvDirection::down:
        return c.top() >= from.bottom() - kEdgeSlack && c.center().y() > from.center().y();
    case TvDirection::up:
        return c.bottom() <= from.top() + kEdgeSlack && c.center().y() < from.center().y();
    }
    return false;
}

bool horizontal(TvDirection d) {
    return d == TvDirection::left || d == TvDirection::right;
}

// The comparisons are strict, so a rectangle that merely touches the edge of the band is outside
// it.
bool inBand(const QRectF &from, const QRectF &c, TvDirection d) {
    if (horizontal(d))
        return c.top() < from.bottom() && c.bottom() > from.top();
    return c.left() < from.right() && c.right() > from.left();
}

double edgeGap(const QRectF &from, const QRectF &c, TvDirection d) {
    switch (d) {
    case TvDirection::right:
        return c.left() - from.right();
    case TvDirection::left:
        return from.left() - c.right();
    case TvDirection::down:
        return c.top() - from.bottom();
    case TvDirection::up:
        return from.top() - c.bottom();
    }
    return 0;
}

double crossDistance(const QRectF &from, const QRectF &c, TvDirection d) {
    return horizontal(d) ? std::abs(c.center().y() - from.center().y())
                         : std::abs(c.center().x() - from.center().x());
}

double centreDistance(const QRectF &a, const QRectF &b) {
    const QPointF v = a.center() - b.center();
    return std::hypot(v.x(), v.y());
}

} // namespace

std::optional<std::size_t> tvNearestInDirection(const QRectF &from, TvDirection direction,
                                                const std::vector<TvFocusCandidate> &candidates) {
    std::optional<std::size_t> bestBand, bestOther;
    double bandGap = 0, bandCross = 0, otherDistance = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const TvFocusCandidate &c = candidates[i];
        if (c.skip || c.rect.isEmpty() || !beyond(from, c.rect, direction))
            continue;
        if (inBand(from, c.rect, direction)) {
            // The slack in beyond() allows a gap down to -1. Raising it to 0 makes overlapping and
            // touching neighbours tie, so the cross distance decides between them.
            const double gap = std::max(0.0, edgeGap(from, c.rect, direction));
            const double cross = crossDistance(from, c.rect, direction);
            // A full tie keeps the earlier candidate.
            if (!bestBand || gap < bandGap || (gap == bandGap && cross < bandCross)) {
                bestBand = i;
                bandGap = gap;
                bandCross = cross;
            }
        } else if (!bestBand) {
            // Candidates outside the band matter only until one inside it is found, since the
            // return prefers bestBand at any distance.
            const double distance = centreDistance(from, c.rect);
            if (!bestOther || distance < otherDistance) {
                bestOther = i;
                otherDistance = distance;
            }
        }
    }
    return bestBand ? bestBand : bestOther;
}

std::vector<std::size_t> tvReadingOrder(const std::vector<TvFocusCandidate> &candidates) {
    std::vector<std::size_t> rest(candidates.size());
    for (std::size_t i = 0; i < rest.size(); ++i)
        rest[i] = i;
    std::stable_sort(rest.begin(), rest.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].rect.top() < candidates[b].rect.top();
    });
    std::vector<std::size_t> out;
    out.reserve(rest.size());
    // Each pass takes one row, measured against its top-most stop only. With stops spanning 0-50,
    // 40-90 and 60-110, the first two form a row; the third overlaps the second but not the first,
    // so it starts the next row. The front stop is put in the row even when its own rectangle is
    // empty, which guarantees that the list shrinks and the loop ends.
    while (!rest.empty()) {
        const QRectF first = candidates[rest.front()].rect;
        std::vector<std::size_t> row, later;
        for (std::size_t i : rest) {
            const QRectF &r = candidates[i].rect;
            const bool sameRow = r.top() < first.bottom() && r.bottom() > first.top();
            (sameRow || i == rest.front() ? row : later).push_back(i);
        }
        std::stable_sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) {
            return candidates[a].rect.left() < candidates[b].rect.left();
        });
        out.insert(out.end(), row.begin(), row.end());
        rest = std::move(later);
    }
    return out;
}

std::optional<std::size_t> tvNextInReadingOrder(std::optional<std::size_t> current, bool forward,
                                                const std::vector<TvFocusCandidate> &candidates) {
    std::vector<std::size_t> order = tvReadingOrder(candidates);
    // A skipped current stop stays in the order so that the walk can start from its place; the
    // loop below never returns it.
    std::erase_if(order, [&](std::size_t i) { return candidates[i].skip && i != current; });
    if (order.empty())
        return std::nullopt;
    auto at = current ? std::find(order.begin(), order.end(), *current) : order.end();
    // With no current stop, or one not in the list, traversal enters at the first stop going
    // forward and at the last going backward.
    if (at == order.end()) {
        const std::size_t pick = forward ? order.front() : order.back();
        if (candidates[pick].skip)
            return std::nullopt;
        return pick;
    }
    const std::ptrdiff_t n = std::ptrdiff_t(order.size());
    std::ptrdiff_t pos = at - order.begin();
    for (std::ptrdiff_t step = 1; step < n + 1; ++step) {
        // The second modulo makes a negative remainder positive: with 4 stops, going back from
        // position 0 gives (-1 % 4 + 4) % 4 = 3. The last step lands on the current stop itself,
        // which is rejected, so a lone stop yields nothing.
        const std::size_t i = order[std::size_t(((pos + (forward ? step : -step)) % n + n) % n)];
        if (!candidates[i].skip && i != *current)
            return i;
    }
    return std::nullopt;
}

bool tvHeaderActionAcceptsFocusFrom(const QRectF &from, const QRectF &header, bool hasTargetBelow,
                                    bool hasTargetRight) {
    // Stays 0 when the two rectangles overlap horizontally.
    double hGap = 0;
    if (header.left() > from.right())
        hGap = header.left() - from.right();
    else if (from.left() > header.right())
        hGap = from.left() - header.right();
    // A header more than 200 away sideways gives way to a target on the right: both the level test
    // and the above test are passed over, and only the rule for headers below remains.
    if (!(hGap > 200 && hasTargetRight)) {
        if (std::abs(header.center().y() - from.center().y()) <= 40)
            return true;
        double vGap = 0;
        if (header.top() > from.bottom())
            vGap = header.top() - from.bottom();
        else if (from.top() > header.bottom())
            vGap = from.top() - header.bottom();
        if (header.center().y() < from.center().y() && vGap <= 280)
            return true;
    }
    // A header that was not accepted above can still win when its centre is lower than the focus,
    // but only if no other stop lies below.
    if (hasTargetBelow)
        return false;
    return header.center().y() > from.center().y();
}

bool tvIsTargetBelow(const QRectF &from, const QRectF &candidate) {
    return candidate.top() >= from.bottom() - 8;
}

bool tvIsTargetRight(const QRectF &from, const QRectF &candidate) {
    return candidate.left() >= from.right() - 4 && std::abs(candidate.center().y() - from.center().y()) <= 80;
}

double tvPeekWidth(double itemExtent, double viewportExtent) {
    if (itemExtent <= 0 || viewportExtent <= 0)
        return 0;
    // In a viewport of 1000, an item of 300 gives 310, while one of 400 is capped at 350.
    return std::min(itemExtent + 10, 0.35 * viewportExtent);
}

namespace {

TvRevealPolicy swapped(TvRevealPolicy policy, bool reversedAxis) {
    if (!reversedAxis)
        return policy;
    if (policy == TvRevealPolicy::keepVisibleAtEnd)
        return TvRevealPolicy::keepVisibleAtStart;
    if (policy == TvRevealPolicy::keepVisibleAtStart)
        return TvRevealPolicy::keepVisibleAtEnd;
    return policy;
}

} // namespace

QRectF tvPeekRevealRect(const QRectF &rect, TvRevealPolicy policy, bool reversedAxis, double alignment,
                        double peek) {
    if (peek <= 0)
        return rect;
    // keepVisibleAtEnd on a reversed axis becomes keepVisibleAtStart, so atFarEnd is false and the
    // widening still goes right. Explicit alignment is not swapped: at 1.0 on a reversed axis it
    // widens to the left.
    policy = swapped(policy, reversedAxis);
    const bool atFarEnd = policy == TvRevealPolicy::keepVisibleAtEnd ||
                          (policy == TvRevealPolicy::explicitAlignment && alignment >= 0.5);
    // The far end is on the right of a normal axis and on the left of a reversed one.
    const bool widenRight = atFarEnd != reversedAxis;
    QRectF out = rect;
    if (widenRight)
        out.setRight(rect.right() + peek);
    else
        out.setLeft(rect.left() - peek);
    return out;
}

double tvHorizontalRevealOffset(const TvHorizontalReveal &r) {
    const double peek = tvPeekWidth(r.itemExtent, r.viewportExtent);
    const QRectF item(r.itemStart, 0, r.itemExtent, 1);
    const QRectF reveal = tvPeekRevealRect(item, r.policy, r.reversedAxis, r.alignment, peek);
    // Alignment 0 puts the left edge of the widened rectangle at the viewport's left, and 1 puts
    // its right edge at the viewport's right. An item of 200 at 900 in a viewport of 1000 has a
    // peek of 210, so it spans 900 to 1310 and alignment 1 gives 900 - (1000 - 410) = 310.
    const auto offsetAt = [&](double alignment) {
        return reveal.left() - alignment * (r.viewportExtent - reveal.width());
    };
    double target = r.offset;
    switch (swapped(r.policy, r.reversedAxis)) {
    case TvRevealPolicy::keepVisibleAtEnd:
        // Taking the larger value leaves an offset already past the target where it is; the start
        // case mirrors this with the smaller one.
        target = std::max(r.offset, offsetAt(1.0));
        break;
    case TvRevealPolicy::keepVisibleAtStart:
        target = std::min(r.offset, offsetAt(0.0));
        break;
    case TvRevealPolicy::explicitAlignment:
        target = offsetAt(r.alignment);
        break;
    }
    // std::clamp needs a lower bound no greater than the upper one, so a maxOffset below minOffset
    // collapses the range to minOffset.
    return std::clamp(target, r.minOffset, std::max(r.minOffset, r.maxOffset));
}

bool tvIsUsableContentRect(const QRectF &rect, const QRectF &viewport) {
    if (rect.isEmpty() || viewport.isEmpty())
        return false;
    // Both limits must be reached, so a full-width row less than half the viewport high remains
    // usable.
    if (rect.width() >= 0.85 * viewport.width() && rect.height() >= 0.5 * viewport.height())
        return false;
    const QRectF overlap = rect.intersected(viewport);
    return overlap.width() >= 24 && overlap.height() >= 24;
}

bool tvIsLeftWithinRow(const QRectF &focus, const QRectF &candidate) {
    return candidate.right() <= focus.left() + 4 &&
           std::abs(candidate.center().y() - focus.center().y()) <= 72;
}

double tvContentEntryScore(const QRectF &rect, const QRectF &viewport, std::optional<double> railY) {
    // A left edge outside the viewport counts as 0, and distances past 400 stop adding. A
    // rectangle 100 in from the left, centred 50 from railY, scores 3 * 100 + 50 = 350.
    const double dx = std::clamp(rect.left() - viewport.left(), 0.0, 400.0);
    const double dy = railY ? std::abs(rect.center().y() - *railY) : std::abs(rect.top() - viewport.top());
    return 3 * dx + dy;
}

bool tvIsFullyVisibleIn(const QRectF &rect, const QRectF &viewport) {
    // In a viewport from 0 to 1000, a rectangle may span 8 to 992 at most; touching those limits
    // still counts.
    return viewport.adjusted(8, 8, -8, -8).contains(rect);
}

} // namespace kivo
