#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// One file the user picked.
struct PickedFile {
    QString path;
    // The file's name with its ending.
    QString name;
};

// The platform's file picker: one file at a time, from a list of allowed
// endings without dots ("m3u", "m3u8"). Nothing when the user cancelled.
class LocalFilePicker {
public:
    virtual ~LocalFilePicker() = default;
    virtual QCoro::Task<std::optional<PickedFile>> pickFile(QStringList extensions) = 0;
};

// The desktop's open-file dialog.
class DialogFilePicker : public LocalFilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(QStringList extensions) override;
    // Several files at once, in the order the dialog gives them; nothing
    // when the user cancelled.
    QCoro::Task<std::optional<std::vector<PickedFile>>> pickFiles(QStringList extensions);
};

} // namespace kivo
