#pragma once

#include "services/deep_links/pair_link.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kivo {

class KivoApp;

namespace DevicePairScreens {
inline const QString kClientRoute = QStringLiteral("/pair/client");
inline const QString kManualRoute = QStringLiteral("/pair/manual");
} // namespace DevicePairScreens

// Pushes the pairing client screen for the request over everything;
// completes when it has gone.
QCoro::Task<> openDevicePairClient(QPointer<KivoApp> app, KivoPairRequest request);
// Pushes the manual entry; a complete entry replaces it by the client screen.
QCoro::Task<> openDevicePairManual(QPointer<KivoApp> app);

} // namespace kivo
