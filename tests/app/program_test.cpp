/*
 * Runs the real program as a child process and judges it from outside: by how it exits, what it
 * prints, the preferences it stores and the startup report it leaves in a probe folder. The tests
 * work in temporary folders, and whatever the child must find, environment and preferences alike,
 * is prepared before the launch. Waits are bounded, so a stuck child ends in a failed check. Tests
 * that need a real window run on an X server of their own and are skipped where it cannot start.
 */
#include "program_support.h"
#include "services/deep_links/link_channel.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <optional>

using namespace kivo;
using kivo::test::isolatedEnvironment;
using kivo::test::runTask;
using kivo::test::XServer;

namespace {

// The stored window geometry ("x,y,width,height,flag") as whole numbers.
QJsonObject storedWindowGeometry(const QJsonObject &prefs) {
    // The fields are read as doubles first, so "130.0,90.0,1100.0,700.0,0" gives x 130, y 90,
    // width 1100, height 700 and maximized false.
    const QStringList fields = prefs.value(QStringLiteral("desktop_window_geometry")).toString().split(u',');
    // A missing preference splits into a single empty field and ends here too. The callers then
    // read a width of 0 from the empty object, which matches no size they wait for.
    if (fields.size() != 5)
        return {};
    // Text that is no number becomes 0 instead of an error, and fractions are rounded: 1099.6 is
    // kept as 1100. Only the exact text "1" counts as maximized.
    return QJsonObject{{QStringLiteral("x"), qRound(fields[0].toDouble())},
                       {QStringLiteral("y"), qRound(fields[1].toDouble())},
                       {QStringLiteral("width"), qRound(fields[2].toDouble())},
                       {QStringLiteral("height"), qRound(fields[3].toDouble())},
                       {QStringLiteral("maximized"), fields[4] == u"1"}};
}

} // namespace

// Covers a whole start: the program opens its window, writes a report and a picture into the probe
// folder, and ends by itself.
TEST(Program, StartsToTheDesktopRailUnderXvfb) {
    // Declared before the process, so it is destroyed after it: the display outlives the program
    // that draws on it.
    XServer x;
    QString why;
    // The skip returns from the test at once, so nothing below runs without a display.
    if (!x.start(&why))
        GTEST_SKIP() << why.toStdString();

    test::TempDir dir;
    // The preferences path below is taken from this same environment, so the test writes where the
    // child will look.
    QProcessEnvironment env = isolatedEnvironment(dir);
    {
        // A profile past onboarding, so the shell stays on home.
        PreferenceStore prefs(QDir(env.value(QStringLiteral("XDG_DATA_HOME")))
                                  .filePath(QStringLiteral("Kivo/preferences.json")));
        // The order matters: load, change, flush. The child is a separate process and sees only
        // what has reached the file, and the block closes this store before the child starts.
        runTask(prefs.load());
        runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
        runTask(prefs.flush());
    }
    const QString probe = dir.filePath(QStringLiteral("probe"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KIVO_STARTUP_PROBE"), probe);
    // This makes the program quit once it has reported. With the probe folder alone it stays open,
    // as the first start in TheWindowOpensWhereItWasLeft relies on.
    env.insert(QStringLiteral("KIVO_STARTUP_PROBE_QUIT"), QStringLiteral("1"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(test::kivoExecutable(), {});
    // An assertion, because a program that never started has no exit code or report to check.
    ASSERT_TRUE(program.waitForStarted(10'000));
    // Three minutes is a ceiling, not a delay: the wait returns as soon as the process ends.
    ASSERT_TRUE(program.waitForFinished(180'000)) << "hang guard";
    // A crash is told apart first, since the exit code below means something only after a normal
    // exit.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    // Read only after the process has ended, so the report cannot be half written.
    QFile reportFile(QDir(probe).filePath(QStringLiteral("startup.json")));
    ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly)) << program.readAllStandardError().toStdString();
    const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
    // Confirms that the window went through the X server and not through a platform plugin that
    // draws nowhere.
    EXPECT_EQ(report.value(QStringLiteral("platform")).toString(), u"xcb");
    EXPECT_TRUE(report.value(QStringLiteral("windowVisible")).toBool());
    EXPECT_TRUE(report.value(QStringLiteral("windowExposed")).toBool());
    EXPECT_GE(report.value(QStringLiteral("windowWidth")).toInt(), 960);
    // The test put nothing but preferences into the new data folder, so no snapshot can be there
    // to find.
    EXPECT_FALSE(report.value(QStringLiteral("snapshotFound")).toBool());

    // Gathered in report order and compared as whole lists, so a missing, extra, doubled or moved
    // entry fails, not just a wrong name.
    QStringList ids, labels;
    for (const QJsonValue &v : report.value(QStringLiteral("rail")).toArray()) {
        const QJsonObject entry = v.toObject();
        ids << entry.value(QStringLiteral("id")).toString();
        labels << entry.value(QStringLiteral("label")).toString();
        // These checks do not stop the loop, so each broken entry is reported under its own id.
        EXPECT_TRUE(entry.value(QStringLiteral("visible")).toBool()) << ids.last().toStdString();
        EXPECT_GT(entry.value(QStringLiteral("height")).toDouble(), 0) << ids.last().toStdString();
    }
    // The numbers skip from 2 to 4, so an entry "railItem:3" would fail the test as surely as a
    // missing one.
    EXPECT_EQ(
        ids, (QStringList{"railItem:0", "railItem:1", "railItem:2", "railItem:4", "railItem:5",
                          "railLink:/search", "railLink:/mylist", "railLink:/sources", "railLink:/history"}));
    // Labels pair with the ids by position: the fourth id, "railItem:4", goes with "Library".
    EXPECT_EQ(labels, (QStringList{"Home", "TV", "Catalog", "Library", "Settings", "Search", "My List",
                                   "Sources", "History"}));

    // The grab shows a drawn window: not one flat colour.
    const QImage shot(QDir(probe).filePath(QStringLiteral("window.png")));
    // The image is null both when the file is missing and when it cannot be decoded.
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), report.value(QStringLiteral("windowWidth")).toInt());
    // Every seventh pixel in each direction is enough: a 1280x720 grab gives 183 by 103 samples,
    // 18849 instead of 921600.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            colours.insert(shot.pixel(x, y));
    // More than two colours are required, so a plain background with a single other colour on it
    // does not pass either.
    EXPECT_GT(colours.size(), 2);
}

// The sync switch must be acted on before any GUI application is created; the missing display
// turns a wrong order into a visible failure.
TEST(Program, SyncWorkerSwitchNeedsNoDisplay) {
    test::TempDir dir;
    QProcessEnvironment env = isolatedEnvironment(dir);
    // A GUI application would fail at once without a display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Names a plugin that needs a display, so that Qt cannot quietly choose one that does not.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess worker;
    worker.setProcessEnvironment(env);
    worker.start(test::kivoExecutable(), {QStringLiteral("--kivo-sync")});
    ASSERT_TRUE(worker.waitForStarted(10'000));
    // No request is sent. Closing the channel gives the worker end of file on its standard input,
    // and it must then finish within the limit below.
    worker.closeWriteChannel();
    ASSERT_TRUE(worker.waitForFinished(60'000)) << "hang guard";
    const QString errors = QString::fromLocal8Bit(worker.readAllStandardError());
    EXPECT_EQ(worker.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("could not connect to display"))) << errors.toStdString();
    // "qt.qpa" is the logging category of Qt's platform plugins, so any such line means that a GUI
    // start was attempted.
    EXPECT_FALSE(errors.contains(QStringLiteral("qt.qpa"))) << errors.toStdString();
    // The worker answers on its protocol channel.
    EXPECT_FALSE(worker.readAllStandardOutput().isEmpty());
}

// Links the system hands over come after the program's own switch: they reach
// the running window as links, and no part of one, quotes or a leading dash
// included, is read as an option of Qt's or of the program.
TEST(Program, LinksAfterTheOpenSwitchAreNeverOptions) {
    test::TempDir dir;
    QProcessEnvironment env = isolatedEnvironment(dir);
    // The offscreen platform needs no X server, so this test is not skipped on machines without
    // one.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString dataFolder =
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo"));
    // This process plays the running instance each launch hands its link to.
    SingleInstanceLinkChannel running(SingleInstanceLinkChannel::socketNameFor(dataFolder));
    // Must listen before the first launch, or that launch would find no instance to hand its link
    // to. The name comes from the data folder, which the child finds through the same
    // XDG_DATA_HOME.
    ASSERT_TRUE(running.listen()) << running.error().toStdString();
    QStringList calls;
    int activations = 0;
    running.setHandler(
        [&](const QString &method, const QVariant &arg) { calls << method + u' ' + arg.toString(); });
    QObject::connect(&running, &SingleInstanceLinkChannel::activationRequested, [&] { ++activations; });

    // The expected call holds this very text, so the link must arrive unchanged, with its percent
    // escapes still encoded.
    const QString link = QStringLiteral("kivo://add?type=m3u&url=http%3A%2F%2Fh%2Fp.m3u&name=a");
    // Three outcomes are told apart: a list with a call demands exactly that call, an empty list
    // demands that no link arrived, and nullopt leaves the choice open.
    struct Case {
        const char *what;
        QStringList linkArguments;
        // Nothing: either a link or a bare activation.
        std::optional<QStringList> expectedCalls;
    };
    const Case cases[] = {
        // A raw quote ends the quoted %1 early: the rest of the link becomes
        // arguments of their own.
        {"quote",
         {link, QStringLiteral("-platform"), QStringLiteral("no-such-platform"),
          QStringLiteral("-platformpluginpath"), dir.filePath(QStringLiteral("evil"))},
         QStringList{QStringLiteral("onLink ") + link}},
        {"leading dash", {QStringLiteral("-platform"), QStringLiteral("no-such-platform")}, QStringList()},
        {"program option", {QStringLiteral("--version")}, QStringList()},
        {"quote inside", {QStringLiteral("kivo://add?name=\"a\" -platform no-such-platform")}, std::nullopt},
    };
    for (const Case &c : cases) {
        // The calls start afresh for each case, while the activations only count up and are
        // compared with the number before the launch.
        calls.clear();
        const int activationsBefore = activations;
        QProcess program;
        program.setProcessEnvironment(env);
        // Everything after "--" must be taken as plain text. Were "-platform no-such-platform"
        // read by Qt, no platform plugin would load and the program could not exit normally with
        // code 0.
        program.start(test::kivoExecutable(),
                      QStringList{QStringLiteral("--kivo-open-url"), QStringLiteral("--")} + c.linkArguments);
        ASSERT_TRUE(program.waitForStarted(10'000)) << c.what;
        // This waits with runUntil and not with waitForFinished, because the child talks to the
        // channel in this very process, which has to keep handling events meanwhile.
        ASSERT_TRUE(
            test::runUntil([&] { return program.state() == QProcess::NotRunning; }, std::chrono::seconds(60)))
            << c.what << ": hang guard";
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.what << ": " << errors.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << c.what << ": " << errors.toStdString();
        // Such output would mean that "--version" had been obeyed as an option.
        EXPECT_FALSE(out.contains(QStringLiteral("Kivo "))) << c.what << ": " << out.toStdString();
        // A link is handed over as one, anything else as a bare activation.
        ASSERT_TRUE(test::runUntil([&] { return activations > activationsBefore || !calls.isEmpty(); }))
            << c.what;
        // Without an expected list, the clean exit and the signal of either kind above are all
        // that is asked.
        if (c.expectedCalls)
            EXPECT_EQ(calls, *c.expectedCalls) << c.what;
    }
}

TEST(Program, HelpPrintsTheOptionsAndExitsWithoutAWindow) {
    test::TempDir dir;
    QProcessEnvironment env = isolatedEnvironment(dir);
    // Without a display a window could not even open.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Both spellings run against the same data folder, so the check after the loop covers the two
    // launches together.
    for (const QString &flag : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(test::kivoExecutable(), {flag});
        ASSERT_TRUE(program.waitForStarted(10'000));
        ASSERT_TRUE(program.waitForFinished(60'000)) << "hang guard";
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
        // The usage text must be the first thing on standard output, with nothing printed ahead of
        // it.
        EXPECT_TRUE(out.startsWith(u"Usage: kivo")) << out.toStdString();
        EXPECT_TRUE(out.contains(u"--help") && out.contains(u"--version")) << out.toStdString();
        EXPECT_FALSE(errors.contains(u"display")) << errors.toStdString();
    }
    // Nothing was started: no journal, no data folder.
    EXPECT_FALSE(QFileInfo::exists(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/logs"))));
}

// Two runs share one data folder: the first is moved and closed, the second must report the same
// place and size.
TEST(Program, TheWindowOpensWhereItWasLeft) {
    XServer x;
    QString why;
    if (!x.start(&why))
        GTEST_SKIP() << why.toStdString();
    const QString xdotool = test::findProgram(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        GTEST_SKIP() << "xdotool is not installed";

    test::TempDir dir;
    QProcessEnvironment env = isolatedEnvironment(dir);
    const QString prefsPath =
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json"));
    {
        PreferenceStore prefs(prefsPath);
        runTask(prefs.load());
        runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
        runTask(prefs.flush());
    }
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Gives an empty object while the file is missing or still incomplete, since broken JSON
    // parses to an empty document. That lets the first start poll it until the report is whole.
    const auto startupReport = [&](const QString &probe) {
        QFile file(QDir(probe).filePath(QStringLiteral("startup.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    };

    // First start: the user moves and resizes the window, then closes it.
    const QString firstProbe = dir.filePath(QStringLiteral("probe1"));
    // A copy, so that the first probe folder does not leak into the second start. The quit switch
    // is left out because the window must stay open for the move.
    QProcessEnvironment firstEnv = env;
    firstEnv.insert(QStringLiteral("KIVO_STARTUP_PROBE"), firstProbe);
    QProcess first;
    first.setProcessEnvironment(firstEnv);
    first.start(test::kivoExecutable(), {});
    ASSERT_TRUE(first.waitForStarted(10'000));
    QDeadlineTimer ready(180'000);
    QJsonObject firstReport;
    // Sleeping is fine here: the program runs in its own process and needs nothing from this
    // thread.
    while ((firstReport = startupReport(firstProbe)).isEmpty() && !ready.hasExpired())
        QThread::msleep(200);
    ASSERT_FALSE(firstReport.isEmpty()) << "the first window never showed";
    QProcess move;
    // The tool runs in the ordinary environment, but must be pointed at the test's display to find
    // the window.
    QProcessEnvironment xenv = QProcessEnvironment::systemEnvironment();
    xenv.insert(QStringLiteral("DISPLAY"), x.display());
    move.setProcessEnvironment(xenv);
    // One chained command: the search finds the window and the two later steps act on it. The
    // pattern takes "KIVO" alone or followed by a space, not a longer word such as "KIVOX".
    move.start(xdotool, {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^KIVO( |$)"),
                         QStringLiteral("windowsize"), QStringLiteral("1100"), QStringLiteral("700"),
                         QStringLiteral("windowmove"), QStringLiteral("130"), QStringLiteral("90")});
    ASSERT_TRUE(move.waitForFinished(30'000));
    // The search fails with a nonzero code when no window matches.
    ASSERT_EQ(move.exitCode(), 0) << move.readAllStandardError().toStdString();
    // The place is kept once the window has been still for a moment. The
    // size and the move come as two changes, which a busy program may see
    // apart and keep one at a time: the wait is for both.
    QDeadlineTimer saved(60'000);
    // Filled only by a complete match, while lastKept holds the latest reading for the failure
    // message.
    std::optional<QJsonObject> kept;
    QJsonObject lastKept;
    while (!kept && !saved.hasExpired()) {
        QThread::msleep(250);
        QFile file(prefsPath);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject geometry = storedWindowGeometry(all);
        lastKept = geometry;
        // Height is left out of the wait and checked afterwards, so a stored "130,90,1100,650,0"
        // ends the loop at once and fails with the wrong height named, not as a timeout.
        if (geometry.value(QStringLiteral("width")).toInt() == 1100 &&
            geometry.value(QStringLiteral("x")).toInt() == 130 &&
            geometry.value(QStringLiteral("y")).toInt() == 90)
            kept = geometry;
    }
    // The first program is ended before the assertion, so it is asked to quit even when nothing
    // was saved, and the second start does not meet a running instance on the same data folder.
    first.terminate();
    first.waitForFinished(30'000);
    ASSERT_TRUE(kept) << "the geometry was never saved: "
                      << QJsonDocument(lastKept).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(kept->value(QStringLiteral("height")).toInt(), 700);

    // Second start: the window opens there.
    const QString secondProbe = dir.filePath(QStringLiteral("probe2"));
    QProcessEnvironment secondEnv = env;
    // A separate folder, so the first run's report cannot be mistaken for the second's.
    secondEnv.insert(QStringLiteral("KIVO_STARTUP_PROBE"), secondProbe);
    secondEnv.insert(QStringLiteral("KIVO_STARTUP_PROBE_QUIT"), QStringLiteral("1"));
    QProcess second;
    second.setProcessEnvironment(secondEnv);
    second.start(test::kivoExecutable(), {});
    ASSERT_TRUE(second.waitForStarted(10'000));
    ASSERT_TRUE(second.waitForFinished(180'000)) << "hang guard";
    const QJsonObject report = startupReport(secondProbe);
    EXPECT_EQ(report.value(QStringLiteral("windowWidth")).toInt(), 1100);
    EXPECT_EQ(report.value(QStringLiteral("windowHeight")).toInt(), 700);
    // The position is compared with what was stored, which the wait above has already pinned to
    // 130 and 90.
    EXPECT_EQ(report.value(QStringLiteral("windowX")).toInt(), kept->value(QStringLiteral("x")).toInt());
    EXPECT_EQ(report.value(QStringLiteral("windowY")).toInt(), kept->value(QStringLiteral("y")).toInt());
}

// Each signal gets a new home and a new program, and must lead to the same orderly quit that
// stores pending changes.
TEST(Program, TermAndHangUpQuitWithTheExitFlush) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        test::TempDir home;
        // This environment is built only to learn the path; the driven program is given the same
        // home further down.
        const QString prefsPath = QDir(isolatedEnvironment(home).value(QStringLiteral("XDG_DATA_HOME")))
                                      .filePath(QStringLiteral("Kivo/preferences.json"));
        {
            PreferenceStore prefs(prefsPath);
            runTask(prefs.load());
            runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
            runTask(prefs.flush());
        }
        test::DrivenProgram program(home);
        QString why;
        if (!program.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        if (test::findProgram(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(program.launch());
        ASSERT_TRUE(program.waitForWindow()) << program.dump();
        // A new size, kept only once the window has been still for a moment:
        // the signal comes before that, so only the quit can store it.
        const int width = signal == SIGTERM ? 1111 : 1123;
        ASSERT_TRUE(program.input().resizeWindow(program.windowId(), width, 707));
        // The program itself must have seen the new width before the signal goes out, or it would
        // rightly store the old one.
        ASSERT_TRUE(test::pollUntil([&] {
            const auto s = program.stateOf(QStringLiteral("-"));
            return s && s->value("window").toObject().value("width").toInt() == width;
        })) << program.dump();
        ASSERT_TRUE(program.endWithSignal(signal)) << program.dump();

        // Read after the program has ended, so the file holds whatever the quit wrote last.
        QFile file(prefsPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject geometry = storedWindowGeometry(all);
        EXPECT_EQ(geometry.value(QStringLiteral("width")).toInt(), width) << program.dump();
        // The log line shows that the program's own quit ran, and not the signal's default action
        // of ending the process on the spot.
        EXPECT_TRUE(QString::fromStdString(program.dump()).contains(QStringLiteral(": quitting")))
            << program.dump();
    }
}
