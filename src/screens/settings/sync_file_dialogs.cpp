/*
 * Shows folder, open and save dialogs without blocking and returns the chosen path from a
 * coroutine. Each picker sets up a parentless dialog starting in the home folder; runDialog then
 * opens it, awaits its answer and schedules its deletion. Cancelling gives nullopt.
 */
#include "screens/settings/sync_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QScopeGuard>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

// Builds Qt's name filter: "json" and "zip" become "*.json *.zip". An empty list gives an empty
// string, which means no filter.
QString patternsOf(const QStringList &extensions) {
    QStringList patterns;
    for (const QString &ext : extensions)
        patterns << QStringLiteral("*.") + ext;
    return patterns.join(QLatin1Char(' '));
}

QCoro::Task<std::optional<QString>> runDialog(QPointer<QFileDialog> dialog) {
    // Deleted once answered, not on close: deleting it on close would drop
    // the queued finished signal awaited here, and the wait would never end.
    const auto release = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    // Unlike exec(), open() returns at once, so the coroutine can suspend while the event loop
    // runs.
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // The dialog may have been destroyed during the wait, so the pointer is tested before anything
    // is read from it.
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    const QString chosen = dialog->selectedFiles().constFirst();
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return QDir::toNativeSeparators(chosen);
}

} // namespace

QCoro::Task<std::optional<QString>> pickFolderDialog(QString title) {
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title, QDir::homePath());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    co_return co_await runDialog(dialog);
}

QCoro::Task<std::optional<QString>> pickOpenFileDialog(QString title, QStringList extensions) {
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title, QDir::homePath(), patternsOf(extensions));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    co_return co_await runDialog(dialog);
}

QCoro::Task<std::optional<QString>> pickSaveFileDialog(QString title, QString fileName,
                                                       QStringList extensions) {
    QPointer<QFileDialog> dialog =
        new QFileDialog(nullptr, title, QDir(QDir::homePath()).filePath(fileName), patternsOf(extensions));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Added only when the typed name has no suffix: with "json" first, "backup" becomes
    // "backup.json".
    if (!extensions.isEmpty())
        dialog->setDefaultSuffix(extensions.constFirst());
    co_return co_await runDialog(dialog);
}

} // namespace kivo
