/*
 * Lets the user choose existing files through Qt's file dialog and hands them back as awaitable
 * results. Both picker methods share one coroutine, which builds the name filter, opens the dialog
 * without blocking and waits for its finished signal; they then pair each native path with its
 * file name. A cancelled dialog and an empty selection both come out as nothing.
 */
#include "screens/sources/local_file_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

// The open dialog's chosen files as native paths; nothing when cancelled.
QCoro::Task<std::optional<QStringList>> runOpenDialog(QStringList extensions, QFileDialog::FileMode mode) {
    QStringList patterns;
    // The endings arrive without dots, so m3u and m3u8 become the filter "*.m3u *.m3u8".
    for (const QString &ext : extensions)
        patterns << QStringLiteral("*.") + ext;
    QPointer<QFileDialog> dialog =
        new QFileDialog(nullptr, QString(), QDir::homePath(), patterns.join(QLatin1Char(' ')));
    // Deleted once answered, not on close: deleting it on close would drop
    // the queued finished signal awaited here, and the wait would never end.
    const auto release = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // The dialog may be destroyed during the wait, which the QPointer shows as null; that test has
    // to come before selectedFiles is called.
    if (!dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    QStringList paths;
    for (const QString &chosen : dialog->selectedFiles())
        if (!chosen.isEmpty())
            paths << QDir::toNativeSeparators(chosen);
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths;
}

} // namespace

QCoro::Task<std::optional<PickedFile>> DialogFilePicker::pickFile(QStringList extensions) {
    const std::optional<QStringList> paths = co_await runOpenDialog(extensions, QFileDialog::ExistingFile);
    if (!paths)
        co_return std::nullopt;
    // Taking the first entry is valid because runOpenDialog gives nothing instead of an empty
    // list.
    const QString path = paths->first();
    co_return PickedFile{path, QFileInfo(path).fileName()};
}

QCoro::Task<std::optional<std::vector<PickedFile>>> DialogFilePicker::pickFiles(QStringList extensions) {
    const std::optional<QStringList> paths = co_await runOpenDialog(extensions, QFileDialog::ExistingFiles);
    if (!paths)
        co_return std::nullopt;
    std::vector<PickedFile> files;
    for (const QString &path : *paths)
        files.push_back(PickedFile{path, QFileInfo(path).fileName()});
    co_return files;
}

} // namespace kivo
