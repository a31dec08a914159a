// The desktop's file dialogs answered as the widget dialog answers: each
// wait ends with the chosen file, or with nothing when the user cancelled.
#include "screens/settings/sync_file_dialogs.h"
#include "screens/sources/local_file_picker.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Answers the shown file dialog from inside the event loop, as its keys
// and buttons do: with `path`, or cancelled when `path` is empty.
void answerFromTheLoop(const QString &path) {
    QTimer::singleShot(0, [path] {
        QFileDialog *shown = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                shown = dialog;
        ASSERT_TRUE(shown);
        if (path.isEmpty()) {
            shown->reject();
            return;
        }
        shown->selectFile(path);
        // As its accept button does.
        static_cast<QDialog *>(shown)->accept();
    });
}

std::optional<QString> pickedPath(QCoro::Task<std::optional<PickedFile>> task) {
    const std::optional<PickedFile> picked = runTask(std::move(task), std::chrono::seconds(20));
    return picked ? std::optional<QString>(picked->path) : std::nullopt;
}

} // namespace

TEST(FileDialogs, EachDialogGivesTheAnsweredFileOrNothingWhenCancelled) {
    TempDir dir;
    const QString existing = dir.write(QStringLiteral("sources.json"), "{}");
    const QString fresh = dir.filePath(QStringLiteral("exported.json"));
    const struct {
        const char *label;
        std::function<std::optional<QString>(const QString &)> run;
        QString path;
    } cases[] = {
        {"open",
         [](const QString &path) {
             auto task = pickOpenFileDialog(QStringLiteral("Import sources"), {QStringLiteral("json")});
             answerFromTheLoop(path);
             return runTask(std::move(task), std::chrono::seconds(20));
         },
         existing},
        {"save",
         [](const QString &path) {
             auto task = pickSaveFileDialog(QStringLiteral("Export sources"),
                                            QStringLiteral("kivo-sources.json"), {QStringLiteral("json")});
             answerFromTheLoop(path);
             return runTask(std::move(task), std::chrono::seconds(20));
         },
         fresh},
        {"picker",
         [](const QString &path) {
             DialogFilePicker picker;
             auto task = picker.pickFile({QStringLiteral("json")});
             answerFromTheLoop(path);
             return pickedPath(std::move(task));
         },
         existing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.run(c.path), QDir::toNativeSeparators(c.path));
        EXPECT_EQ(c.run(QString()), std::nullopt);
        // Each answered dialog goes away.
        EXPECT_TRUE(runUntil([] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (qobject_cast<QFileDialog *>(widget))
                    return false;
            return true;
        }));
    }
}
