#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

namespace kivo {

// Where the TV layout's mini player sits, in logical pixels of its host area
// (origin at the top left).
enum class TvMiniPlayerCorner { bottomRight, bottomLeft, topRight, topLeft };

QString tvMiniPlayerCornerText(TvMiniPlayerCorner corner);

// The mini player's rectangle in that corner, `margin` from the edges.
QRectF tvMiniPlayerRectForCorner(TvMiniPlayerCorner corner, QSizeF player, QSizeF area, double margin);

// The first corner (bottom right, bottom left, top right, top left) whose
// rectangle stays clear of the focused one, else the least covering one;
// bottom right when the area or the player is empty or the focus covers more
// than 40 % of the area. Callers pass the focus enlarged by 16 px each side.
TvMiniPlayerCorner tvMiniPlayerCornerForFocus(QRectF focus, QSizeF player, QSizeF area, double margin);

} // namespace kivo
