/*
 * Runs the update installer and the helper script it writes against a dummy installation in a
 * temporary folder, where a small shell script plays the program. The processes share two files
 * named in their environment: each dummy appends its version to the marks file when it starts, and
 * a quit file tells the dummies to end. The first tests start the old dummy, wait for its mark,
 * install a ZIP and let the helper finish before they look at the files, exit code, log and marks.
 * The later tests start no process: they check what the installer refuses or opens, and the exact
 * text of the Windows scripts and quoting functions.
 */
#include "services/update/update_helper_scripts.h"
#include "services/update/update_installer.h"

#include "core/errors.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "zip_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Upper limit for each single wait. The waits end as soon as their event comes, so a passing run
// does not use it up.
constexpr int kHelperDeadlineMs = 60'000;

// A stand-in for the program: notes its version in the marks file, then
// runs until the quit file exists (or the test's folder has gone).
QByteArray dummyProgram(const QByteArray &version) {
    // The version lands inside a single-quoted shell word, so it must not contain a quote itself.
    // The paths are read from the environment at run time, which keeps the text dependent on the
    // version alone; the tests rely on that when they compare an installed file with a fresh call.
    return "#!/bin/sh\nprintf '%s\\n' '" + version +
           "' >> \"$KIVO_TEST_MARKS\"\n"
           "while [ ! -e \"$KIVO_TEST_QUIT\" ] && [ -e \"$KIVO_TEST_MARKS\" ]; do sleep 0.02; done\n";
}

// A file that cannot be opened reads as empty text, just like an empty file. Where the difference
// matters, check for existence instead.
QString readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates missing parent folders and replaces any earlier content. The result is false when the
// file cannot be opened or takes fewer bytes than given.
bool writeText(const QString &path, const QByteArray &bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return true;
}

// Waits on file-change events (no polling) until the file holds `lines` lines.
QStringList waitForLines(const QString &path, int lines, int deadlineMs = kHelperDeadlineMs) {
    // Reads the file afresh on each call, so the loop below never judges by old content.
    const auto current = [&] { return readText(path).split('\n', Qt::SkipEmptyParts); };
    // Set up before the first read, so a line written between that read and the start of the loop
    // still produces an event that wakes it.
    QFileSystemWatcher watcher({path});
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, &QEventLoop::quit);
    deadline.start(deadlineMs);
    // One change need not bring enough lines, so the count is taken again after each wake-up. The
    // single-shot timer is inactive once it has fired, which ends the wait. The caller then gets
    // the lines there are, and its comparison fails showing them.
    while (current().size() < lines && deadline.isActive())
        loop.exec();
    return current();
}

// Whether a process with that id runs (a zombie has ended).
bool processRuns(qint64 pid) {
    const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return false;
    // The process name stands in parentheses and may itself hold spaces or a closing one, so the
    // search starts from the last one. In "4242 (kivo) S 1" that is index 10, and two further on,
    // at 12, stands the state letter S.
    const QString state = stat.mid(stat.lastIndexOf(')') + 2, 1);
    return state != "Z" && state != "X";
}

// A dummy installation of the program, its running process, and the helper
// the installer starts, run for real.
struct Installation {
    // Declared first and so destroyed last: the destructor and the helper's process object still
    // need the folder.
    TempDir dir;
    QString folder;
    QString exe;
    QString marks;
    QString quit;
    // Zero until startProgram() fills it. options() copies it, so the program has to be started,
    // or an id set by hand, before that call.
    qint64 pid = 0;
    QProcess helper;
    // The command lines the installer asked to start, joined with spaces. It stays empty when an
    // install is refused before the helper.
    QStringList started;

    // The default name puts spaces and apostrophes into every installation path, so a path the
    // helper script failed to quote would break the run.
    explicit Installation(const QString &name = "O'Brien's apps/kivo") {
        folder = dir.filePath(name);
        exe = QDir(folder).filePath("kivo");
        marks = dir.filePath("marks.txt");
        quit = dir.filePath("quit");
        writeText(exe, dummyProgram("old"), true);
        // The marks file has to exist early: a file watcher cannot watch a missing path, and a
        // dummy whose marks file is missing leaves its loop.
        writeText(marks, {});
        writeText(QDir(folder).filePath("lib.txt"), "old lib");
        writeText(QDir(folder).filePath("keep.txt"), "untouched");
        QDir().mkpath(dir.filePath("tmp"));
    }
    ~Installation() {
        // Every dummy program ends with the test.
        writeText(quit, "now");
        // The helper may still be working in the folder, and destroying a running QProcess kills
        // its process. When no helper was started, this returns at once.
        helper.waitForFinished(kHelperDeadlineMs);
    }

    // Given to the old program and to the helper alike. The program the helper relaunches inherits
    // it from there, and so writes to the same marks file.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVO_TEST_MARKS", marks);
        env.insert("KIVO_TEST_QUIT", quit);
        return env;
    }
    // Started detached, so the dummy goes on after the local QProcess is destroyed. Its id is then
    // the one handle the tests have on it.
    bool startProgram() {
        QProcess program;
        program.setProgram(exe);
        program.setWorkingDirectory(folder);
        program.setProcessEnvironment(environment());
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        return program.startDetached(&pid) && pid > 0;
    }
    DesktopUpdateInstallerOptions options() {
        DesktopUpdateInstallerOptions o;
        o.target = UpdateInstallTarget::posixZip;
        o.executablePath = exe;
        o.tempFolder = dir.filePath("tmp");
        o.pid = pid;
        // Together with the id this identifies the process, since the system may give an id to
        // another process later.
        o.processStartTime = processStartTime(pid);
        o.updateHost = "updates.example";
        // A fixed clock makes the names of the script, log, staging and backup predictable: each
        // starts with kivo-update-1700000000000.
        o.nowMs = [] { return std::int64_t(1'700'000'000'000); };
        // Runs the helper as a child process instead of a detached one, so that a test can wait
        // for it and read its exit code. The function captures this object, which therefore has to
        // outlive the installer.
        o.startDetached = [this](const QString &program, const QStringList &arguments,
                                 const QString &folder) {
            started << program + " " + arguments.join(' ');
            helper.setProcessEnvironment(environment());
            helper.setWorkingDirectory(folder);
            helper.start(program, arguments);
            if (!helper.waitForStarted())
                throw UserFacingError("helper did not start");
        };
        o.sleep = [](int) -> QCoro::Task<> { co_return; };
        return o;
    }
    // Each call writes to the same path, so a later package takes the place of an earlier one. An
    // empty path means that writing failed.
    QString zip(const std::vector<ZipEntry> &entries) {
        const QString path = dir.filePath("kivo-46.zip");
        return writeZip(path, entries) ? path : QString();
    }
    QString file(const QString &relative) const { return readText(QDir(folder).filePath(relative)); }
    bool exists(const QString &relative) const { return QFileInfo::exists(QDir(folder).filePath(relative)); }
    QString helperLog() const { return readText(dir.filePath("tmp/kivo-update-1700000000000.log")); }
    // The helper's log messages without their time stamps.
    QStringList logMessages() const {
        QStringList out;
        for (const QString &line : helperLog().split('\n', Qt::SkipEmptyParts))
            out << line.section(' ', 1);
        return out;
    }
    // Use it once per helper: waitForFinished() also returns false for a process already known to
    // have ended.
    bool finishHelper() { return helper.waitForFinished(kHelperDeadlineMs); }
};

} // namespace

TEST(UpdateHelper, ReplacesTheFilesStampsAndRelaunchesOnceTheProgramHasQuit) {
    Installation inst;
    ASSERT_TRUE(inst.startProgram());
    // The mark shows that the dummy has written its version, so from here on it just loops until
    // the quit file appears.
    ASSERT_EQ(waitForLines(inst.marks, 1), QStringList{"old"});
    // The entries lie under one top folder, which must not show up in the installation. The
    // package replaces lib.txt, brings a new plugins folder and does not mention keep.txt, which
    // has to survive.
    const QString zip = inst.zip({{"kivo-1.3/kivo", dummyProgram("new"), 0100755},
                                  {"kivo-1.3/lib.txt", "new lib"},
                                  {"kivo-1.3/plugins/added.txt", "added"}});
    const QString sha = sha256OfPath(zip);
    DesktopUpdateInstaller installer(inst.options());
    // The upper-case checksum must be accepted too. The stamp checked further down still has the
    // spelling that sha256OfPath() gives.
    EXPECT_EQ(runTask(installer.install(zip, sha.toUpper())), UpdateInstallOutcome::helperStarted);
    ASSERT_EQ(inst.started.size(), 1);
    EXPECT_EQ(inst.started[0], "/bin/sh " + inst.dir.filePath("tmp/kivo-update-1700000000000.sh"));

    // Nothing is touched while the program runs.
    EXPECT_EQ(inst.file("lib.txt"), "old lib");
    // Ends the old dummy, which lets the helper go on. The file stays, so the relaunched dummy
    // writes its mark and ends right away.
    writeText(inst.quit, "now");
    ASSERT_TRUE(inst.finishHelper());
    EXPECT_EQ(inst.helper.exitCode(), 0) << inst.helperLog().toStdString();

    EXPECT_EQ(inst.file("lib.txt"), "new lib");
    EXPECT_EQ(inst.file("plugins/added.txt"), "added");
    EXPECT_EQ(inst.file("keep.txt"), "untouched");
    EXPECT_EQ(inst.file("kivo"), QString::fromUtf8(dummyProgram("new")));
    EXPECT_EQ(inst.file(".kivo-applied-sha256"), sha);
    // The helper's end does not prove that the new program has written its mark, so this waits for
    // the second line.
    EXPECT_EQ(waitForLines(inst.marks, 2), (QStringList{"old", "new"}));
    EXPECT_FALSE(QFileInfo::exists(inst.dir.filePath("tmp/kivo-update-1700000000000")));
    EXPECT_FALSE(QFileInfo::exists(inst.dir.filePath("tmp/kivo-update-1700000000000.backup")));
    // Compares the whole log, so the order counts: the stamp comes after the files are replaced
    // and before the relaunch.
    EXPECT_EQ(inst.logMessages(),
              (QStringList{"helper started (waiting for KIVO pid " + QString::number(inst.pid) + ")",
                           "KIVO exited", "files replaced", "applied stamp written", "relaunched"}));
    EXPECT_TRUE(QDateTime::fromString(inst.helperLog().section(' ', 0, 0), Qt::ISODateWithMs).isValid())
        << inst.helperLog().toStdString();
}

TEST(UpdateHelper, AFailedCopyBringsTheOldFilesBackAndRelaunchesTheOldBuild) {
    Installation inst;
    // A folder where the package has a file cannot be replaced.
    writeText(QDir(inst.folder).filePath("zz-data/inside.txt"), "kept");
    ASSERT_TRUE(inst.startProgram());
    ASSERT_EQ(waitForLines(inst.marks, 1), QStringList{"old"});
    // Here the entries have no common top folder, a layout the installer has to accept as well.
    // Neither added.txt nor plugins exists in the old installation, so restoring it means deleting
    // them, not just copying old files back.
    const QString zip = inst.zip({{"kivo", dummyProgram("new"), 0100755},
                                  {"lib.txt", "new lib"},
                                  {"added.txt", "added"},
                                  {"plugins/added.txt", "added"},
                                  {"zz-data", "a file"}});
    DesktopUpdateInstallerOptions options = inst.options();
    // With a single attempt the first failure is final, which gives exactly one line about a
    // failed copy in the log.
    options.copyAttempts = 1;
    DesktopUpdateInstaller installer(options);
    EXPECT_EQ(runTask(installer.install(zip, sha256OfPath(zip))), UpdateInstallOutcome::helperStarted);
    writeText(inst.quit, "now");
    ASSERT_TRUE(inst.finishHelper());
    // The helper reports failure even though restoring and relaunching worked.
    EXPECT_EQ(inst.helper.exitCode(), 1) << inst.helperLog().toStdString();

    EXPECT_EQ(inst.file("kivo"), QString::fromUtf8(dummyProgram("old")));
    EXPECT_EQ(inst.file("lib.txt"), "old lib");
    EXPECT_EQ(inst.file("zz-data/inside.txt"), "kept");
    EXPECT_FALSE(inst.exists("added.txt"));
    EXPECT_FALSE(inst.exists("plugins"));
    EXPECT_FALSE(inst.exists(".kivo-applied-sha256"));
    // Restoring has to bring back the permission as well as the content, or the old build could
    // not be started.
    EXPECT_TRUE(QFileInfo(inst.exe).isExecutable());
    EXPECT_EQ(waitForLines(inst.marks, 2), (QStringList{"old", "old"}));
    const QStringList log = inst.logMessages();
    ASSERT_EQ(log.size(), 6) << inst.helperLog().toStdString();
    // What follows the prefix is the reason for the failure, whose wording is not fixed here.
    EXPECT_TRUE(log[2].startsWith("copy attempt 1 failed: ")) << log[2].toStdString();
    EXPECT_EQ(log.mid(3), (QStringList{"update failed: the files could not be replaced", "old files restored",
                                       "relaunched the old build"}));
}

// No quit file is written before the helper ends, so the old dummy runs on by itself. With the
// right start time the helper finds it still running after 0 seconds and forces it to exit. With
// start time "1" the id counts as another process: the helper logs an exit without waiting and
// must leave that process alone.
TEST(UpdateHelper, OnlyTheIdentifiedProgramIsWaitedForOrStopped) {
    const struct {
        const char *name;
        bool identified;
        const char *waitLog;
    } cases[] = {
        {"identified and still running after the wait", true, "wait skipped: KIVO still running after 0 s"},
        {"another process under that id", false, "KIVO exited"},
    };
    for (const auto &c : cases) {
        // A fresh installation for each case. Its destructor writes the quit file, which also ends
        // the dummy that survives the second case.
        Installation inst;
        ASSERT_TRUE(inst.startProgram()) << c.name;
        ASSERT_EQ(waitForLines(inst.marks, 1), QStringList{"old"}) << c.name;
        const QString zip = inst.zip({{"kivo", dummyProgram("new"), 0100755}});
        DesktopUpdateInstallerOptions options = inst.options();
        options.exitWaitSeconds = 0;
        if (!c.identified)
            options.processStartTime = "1";
        DesktopUpdateInstaller installer(options);
        runTask(installer.install(zip, sha256OfPath(zip)));
        ASSERT_TRUE(inst.finishHelper()) << c.name;
        EXPECT_EQ(inst.helper.exitCode(), 0) << c.name << inst.helperLog().toStdString();
        const QStringList log = inst.logMessages();
        ASSERT_GE(log.size(), 2) << c.name;
        EXPECT_EQ(log[1], c.waitLog) << c.name;
        // One flag settles both checks: the identified program is stopped and gone, the other is
        // neither stopped nor gone.
        EXPECT_EQ(log.contains("forced KIVO to exit"), c.identified) << c.name;
        EXPECT_EQ(processRuns(inst.pid), !c.identified) << c.name;
    }
}

TEST(UpdateInstaller, ChecksThePackageAgainBeforeUsingIt) {
    Installation inst;
    inst.pid = 4242;
    const QString zip = inst.zip({{"kivo", dummyProgram("new"), 0100755}});
    // Taken before the file is overwritten below, so it no longer fits the content when install()
    // runs.
    const QString sha = sha256OfPath(zip);
    QStringList opened;
    DesktopUpdateInstallerOptions options = inst.options();
    options.openWithSystem = [&](const QString &path) { opened << path; };

    // A file that changed since its download is deleted and never unpacked.
    writeText(zip, "tampered");
    DesktopUpdateInstaller installer(options);
    try {
        runTask(installer.install(zip, sha));
        FAIL() << "installed";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), "posixZip package checksum mismatch (expected " + sha + ", got " +
                                   sha256Hex("tampered") + ")");
    }
    EXPECT_FALSE(QFileInfo::exists(zip));
    EXPECT_TRUE(inst.started.isEmpty());
    // Nothing may be left behind: no unpacked files, no script and no log.
    EXPECT_TRUE(QDir(inst.dir.filePath("tmp")).isEmpty());

    // An installer is opened with the system's handler once verified.
    const QString setup = inst.dir.filePath("kivo-46.exe");
    writeText(setup, "MZ installer");
    // The target is still posixZip, yet this file is opened and not unpacked.
    EXPECT_EQ(runTask(installer.install(setup, sha256OfPath(setup))), UpdateInstallOutcome::installerStarted);
    EXPECT_EQ(opened, QStringList{setup});
    // An empty checksum does not mean "skip the check": the same file that was just opened is now
    // refused, and the count stays at one.
    EXPECT_THROW(runTask(installer.install(setup, "")), UserFacingError);
    EXPECT_EQ(opened.size(), 1);

    // A ZIP without the program fails before any script is written.
    const QString empty = inst.zip({{"k/readme.txt", "r"}});
    try {
        runTask(installer.install(empty, sha256OfPath(empty)));
        FAIL() << "installed";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), "Update package did not contain kivo");
    }
    EXPECT_TRUE(QDir(inst.dir.filePath("tmp")).isEmpty());
    EXPECT_TRUE(inst.started.isEmpty());

    // A program folder that cannot be written says where to get the package.
    const QString package = inst.zip({{"kivo", dummyProgram("new"), 0100755}});
    // This folder was never created, so writing there fails whatever rights the user has.
    options.executablePath = inst.dir.filePath("gone/kivo");
    DesktopUpdateInstaller unwritable(options);
    try {
        runTask(unwritable.install(package, sha256OfPath(package)));
        FAIL() << "installed";
    } catch (const UserFacingError &e) {
        // The message names the folder, not the executable, and takes the host from updateHost in
        // the options.
        EXPECT_EQ(e.message(),
                  "KIVO cannot write to its own folder (" + inst.dir.filePath("gone") +
                      "). Download the new zip from updates.example and extract it there, or move "
                      "KIVO somewhere your user can write.");
    }
    EXPECT_TRUE(inst.started.isEmpty());
}

// Compares the script with a stored file, byte for byte, so line endings count too. The values of
// the plan appear in that file, and a change to them needs the same change there.
TEST(UpdateHelperScripts, TheWindowsScriptQuotesEveryPath) {
    UpdateHelperPlan plan;
    plan.pid = 4242;
    plan.processStartTime = "133476480000000000";
    plan.payloadFolder = R"(C:\Users\O'Brien\AppData\Local\Temp\kivo-update-1700000000000\kivo)";
    plan.installFolder = R"(C:\Program Files\O'Brien's KIVO)";
    plan.executablePath = R"(C:\Program Files\O'Brien's KIVO\kivo.exe)";
    plan.stagingFolder = R"(C:\Users\O'Brien\AppData\Local\Temp\kivo-update-1700000000000)";
    plan.backupFolder = R"(C:\Users\O'Brien\AppData\Local\Temp\kivo-update-1700000000000.backup)";
    plan.logPath = R"(C:\Users\O'Brien\AppData\Local\Temp\kivo-update-1700000000000.log)";
    plan.sha256 = "0f3e";
    const QString script = buildWindowsApplyScript(plan);
    QFile golden(QStringLiteral(KIVO_TEST_DATA_DIR) + "/windows_apply_script.ps1");
    // An unreadable stored file gives empty bytes, so the comparison fails instead of passing
    // unnoticed.
    const QByteArray expected = golden.open(QIODevice::ReadOnly) ? golden.readAll() : QByteArray();
    if (script.toUtf8() != expected) {
        // The text made, for comparing by eye.
        const QString actual = QStringLiteral(KIVO_BINARY_DIR) + "/windows_apply_script.actual.ps1";
        writeText(actual, script.toUtf8());
        ADD_FAILURE() << "the script differs from " << golden.fileName().toStdString()
                      << "; made: " << actual.toStdString();
    }

    // Without a checksum the stamp step is left out.
    plan.sha256.clear();
    EXPECT_FALSE(buildWindowsApplyScript(plan).contains(".kivo-applied-sha256"));
    // A log path without a folder is refused with an error rather than written into a script.
    plan.logPath = "kivo.log";
    EXPECT_THROW(buildWindowsApplyScript(plan), UserFacingError);

    // Double quotes inside the path are dropped, since the path itself is put between double
    // quotes. The lines end in CR LF, as usual for batch files.
    EXPECT_EQ(
        windowsHelperCmdScript(R"(C:\Temp\kivo "x".ps1)"),
        "@echo off\r\nstart \"\" /b powershell.exe -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden "
        "-File \"C:\\Temp\\kivo x.ps1\"\r\n");
    // Both languages take text in single quotes literally, so dollar signs and backticks stay as
    // they are. An apostrophe is doubled for PowerShell; for the shell the quote is closed, an
    // escaped apostrophe added and the quote opened again, so a'b becomes 'a'\''b'.
    const struct {
        const char *text;
        const char *powerShell;
        const char *shell;
    } quotes[] = {
        {"plain", "'plain'", "'plain'"},
        {"O'Brien", "'O''Brien'", "'O'\\''Brien'"},
        {"$x `y` \"z\"", "'$x `y` \"z\"'", "'$x `y` \"z\"'"},
    };
    for (const auto &q : quotes) {
        EXPECT_EQ(powerShellQuoted(q.text), q.powerShell);
        EXPECT_EQ(shellQuoted(q.text), q.shell);
    }
}
