#pragma once

// The desktop's file dialogs of the program (Qt's own widget dialog on a bare
// X server), answered as a user does: the full path typed into the file name
// field, then Return; or Escape.
#include "program_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kivo::test {

// What xdotool prints, or nothing when it failed.
inline QString xdotoolSays(const QString &display, const QStringList &args) {
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    xdotool.setProcessEnvironment(env);
    xdotool.start(findProgram(QStringLiteral("xdotool")), args);
    if (!xdotool.waitForFinished(30'000)) {
        xdotool.kill();
        xdotool.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
}

// The ids of the shown windows titled `title`.
inline QStringList shownWindowsTitled(const DrivenProgram &p, const QString &title) {
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    QStringList ids = xdotoolSays(p.display(), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), pattern})
                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ids.removeAll(p.windowId());
    return ids;
}

// The dialog titled `title` once the program shows it; empty when it never does.
inline QString waitForFileDialog(const DrivenProgram &p, const QString &title) {
    QString id;
    pollUntil([&] {
        id = shownWindowsTitled(p, title).value(0);
        return !id.isEmpty();
    });
    return id;
}

inline bool waitForFileDialogToClose(const DrivenProgram &p, const QString &title,
                                     int deadlineMs = kProgramStepMs) {
    return pollUntil([&] { return shownWindowsTitled(p, title).isEmpty(); }, deadlineMs);
}

// Takes the keyboard to the dialog and puts the caret into its empty file
// name field (Alt+N is the field's label shortcut).
inline bool focusFileNameField(DrivenProgram &p, const QString &dialog) {
    XInput &in = p.input();
    return in.run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog}) &&
           in.key(QStringLiteral("alt+n")) && in.key(QStringLiteral("ctrl+a")) &&
           in.key(QStringLiteral("BackSpace"));
}

// The whole X screen (the dialog and the window below it), as a PNG at `file`.
inline bool grabScreen(const DrivenProgram &p, const QSize &size, const QString &file) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(findProgram(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("x11grab"), QStringLiteral("-video_size"),
                  QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("-i"),
                  p.display(), QStringLiteral("-frames:v"), QStringLiteral("1"), file});
    if (!ffmpeg.waitForFinished(60'000)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
        return false;
    }
    return ffmpeg.exitCode() == 0 && QImage(file).size() == size;
}

// Types `path` into the dialog titled `title` and accepts it with Return.
// A completion list under the field takes the first Return, which closes it.
inline bool answerFileDialog(DrivenProgram &p, const QString &title, const QString &path) {
    const QString dialog = waitForFileDialog(p, title);
    if (dialog.isEmpty() || !focusFileNameField(p, dialog) || !p.input().type(QDir::toNativeSeparators(path)))
        return false;
    for (int press = 0; press < 2; ++press) {
        if (!p.input().run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog}) ||
            !p.input().key(QStringLiteral("Return")))
            return false;
        if (waitForFileDialogToClose(p, title, 15'000))
            return p.waitForWindow();
    }
    return false;
}

// Closes the dialog titled `title` with Escape, as a user who changed their mind.
inline bool cancelFileDialog(DrivenProgram &p, const QString &title) {
    const QString dialog = waitForFileDialog(p, title);
    return !dialog.isEmpty() &&
           p.input().run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog}) &&
           p.input().key(QStringLiteral("Escape")) && waitForFileDialogToClose(p, title) && p.waitForWindow();
}

} // namespace kivo::test
