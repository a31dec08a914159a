#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// The desktop's dialogs of the sync and transfer sections; nothing when
// the user cancelled.
QCoro::Task<std::optional<QString>> pickFolderDialog(QString title);
QCoro::Task<std::optional<QString>> pickOpenFileDialog(QString title, QStringList extensions);
QCoro::Task<std::optional<QString>> pickSaveFileDialog(QString title, QString fileName,
                                                       QStringList extensions);

} // namespace kivo
