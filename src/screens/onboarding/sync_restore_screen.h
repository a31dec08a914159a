#pragma once

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kivo {

class KivoApp;

namespace SyncRestoreScreen {
inline const QString kRoute = QStringLiteral("/sync-restore");
}

// Pushes the profile restore screen over everything; true once a profile
// was restored (or, alongside, added), false otherwise, also after back.
QCoro::Task<bool> showSyncRestoreScreen(QPointer<KivoApp> app, bool importAlongside = false);

} // namespace kivo
