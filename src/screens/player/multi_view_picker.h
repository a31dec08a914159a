#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

namespace kivo {

class MultiViewProvider;

// The multi-view entry of the player: obtains the app's multi-view state
// from the window that shows `context` (its "multiView" root) and completes
// without further effect. Gives the state found, none without one.
QCoro::Task<MultiViewProvider *> openMultiViewFromContext(QObject *context);

} // namespace kivo
