/*
 * Computes where the TV mini player sits in its host area and picks the corner that hides least of
 * the focused element. The choice measures overlap on rectangles from the same function that gives
 * the placement, so both agree as long as they get the same sizes and margin. Nothing is kept
 * between calls.
 */
#include "services/tv/tv_mini_player_corner.h"

namespace kivo {

namespace {

// A share of the host area: in 1920 by 1080 (2,073,600 square pixels), a focus above 829,440 is no
// longer avoided.
constexpr double kLargestAvoidableFocus = 0.4;

} // namespace

QString tvMiniPlayerCornerText(TvMiniPlayerCorner corner) {
    switch (corner) {
    case TvMiniPlayerCorner::bottomRight:
        return QStringLiteral("TvMiniPlayerCorner.bottomRight");
    case TvMiniPlayerCorner::bottomLeft:
        return QStringLiteral("TvMiniPlayerCorner.bottomLeft");
    case TvMiniPlayerCorner::topRight:
        return QStringLiteral("TvMiniPlayerCorner.topRight");
    case TvMiniPlayerCorner::topLeft:
        return QStringLiteral("TvMiniPlayerCorner.topLeft");
    }
    return {};
}

QRectF tvMiniPlayerRectForCorner(TvMiniPlayerCorner corner, QSizeF player, QSizeF area, double margin) {
    // The left edge of a right-hand corner: area 1920, margin 24 and player 400 give 1496.
    const double right = area.width() - margin - player.width();
    const double bottom = area.height() - margin - player.height();
    switch (corner) {
    case TvMiniPlayerCorner::bottomRight:
        return QRectF(QPointF(right, bottom), player);
    case TvMiniPlayerCorner::bottomLeft:
        return QRectF(QPointF(margin, bottom), player);
    case TvMiniPlayerCorner::topRight:
        return QRectF(QPointF(right, margin), player);
    case TvMiniPlayerCorner::topLeft:
        return QRectF(QPointF(margin, margin), player);
    }
    return {};
}

TvMiniPlayerCorner tvMiniPlayerCornerForFocus(QRectF focus, QSizeF player, QSizeF area, double margin) {
    const double hostArea = area.width() * area.height();
    if (hostArea <= 0 || player.width() <= 0 || player.height() <= 0 ||
        focus.width() * focus.height() > kLargestAvoidableFocus * hostArea)
        return TvMiniPlayerCorner::bottomRight;
    TvMiniPlayerCorner best = TvMiniPlayerCorner::bottomRight;
    double bestOverlap = -1;
    // The order of this list is the order of preference.
    for (TvMiniPlayerCorner corner : {TvMiniPlayerCorner::bottomRight, TvMiniPlayerCorner::bottomLeft,
                                      TvMiniPlayerCorner::topRight, TvMiniPlayerCorner::topLeft}) {
        const QRectF overlap = tvMiniPlayerRectForCorner(corner, player, area, margin).intersected(focus);
        const double size = overlap.isEmpty() ? 0 : overlap.width() * overlap.height();
        // Less than one square pixel of overlap counts as clear, so a rounding sliver does not
        // push the player elsewhere.
        if (size < 1)
            return corner;
        // The strict comparison leaves a tie with the earlier corner.
        if (bestOverlap < 0 || size < bestOverlap) {
            best = corner;
            bestOverlap = size;
        }
    }
    return best;
}

} // namespace kivo
