#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::isolatedEnvironment;
using kivo::test::runTask;
using kivo::test::XServer;

TEST(Program, StartsToTheDesktopRailUnderXvfb) {
    XServer x;
    QString why;
    if (!x.start(&why))
        GTEST_SKIP() << why.toStdString();

    test::TempDir dir;
    QProcessEnvironment env = isolatedEnvironment(dir);
    {
        // A profile past onboarding, so the shell stays on home.
        PreferenceStore prefs(QDir(env.value(QStringLiteral("XDG_DATA_HOME")))
                                  .filePath(QStringLiteral("Kivo/preferences.json")));
        runTask(prefs.load());
        runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
        runTask(prefs.flush());
    }
    const QString probe = dir.filePath(QStringLiteral("probe"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("KIVO_STARTUP_PROBE"), probe);
    env.insert(QStringLiteral("KIVO_STARTUP_PROBE_QUIT"), QStringLiteral("1"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(test::kivoExecutable(), {});
    ASSERT_TRUE(program.waitForStarted(10'000));
    ASSERT_TRUE(program.waitForFinished(180'000)) << "hang guard";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    QFile reportFile(QDir(probe).filePath(QStringLiteral("startup.json")));
    ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly)) << program.readAllStandardError().toStdString();
    const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
    EXPECT_EQ(report.value(QStringLiteral("platform")).toString(), u"xcb");
    EXPECT_TRUE(report.value(QStringLiteral("windowVisible")).toBool());
    EXPECT_TRUE(report.value(QStringLiteral("windowExposed")).toBool());
    EXPECT_GE(report.value(QStringLiteral("windowWidth")).toInt(), 960);
    EXPECT_FALSE(report.value(QStringLiteral("snapshotFound")).toBool());

    QStringList ids, labels;
    for (const QJsonValue &v : report.value(QStringLiteral("rail")).toArray()) {
        const QJsonObject entry = v.toObject();
        ids << entry.value(QStringLiteral("id")).toString();
        labels << entry.value(QStringLiteral("label")).toString();
        EXPECT_TRUE(entry.value(QStringLiteral("visible")).toBool()) << ids.last().toStdString();
        EXPECT_GT(entry.value(QStringLiteral("height")).toDouble(), 0) << ids.last().toStdString();
    }
    EXPECT_EQ(
        ids, (QStringList{"railItem:0", "railItem:1", "railItem:2", "railItem:4", "railItem:5",
                          "railLink:/search", "railLink:/mylist", "railLink:/sources", "railLink:/history"}));
    EXPECT_EQ(labels, (QStringList{"Home", "TV", "Catalog", "Library", "Settings", "Search", "My List",
                                   "Sources", "History"}));

    // The grab shows a drawn window: not one flat colour.
    const QImage shot(QDir(probe).filePath(QStringLiteral("window.png")));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), report.value(QStringLiteral("windowWidth")).toInt());
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 2);
}

TEST(Program, SyncWorkerSwitchNeedsNoDisplay) {
    test::TempDir dir;
    QProcessEnvironment env = isolatedEnvironment(dir);
    // A GUI application would fail at once without a display.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess worker;
    worker.setProcessEnvironment(env);
    worker.start(test::kivoExecutable(), {QStringLiteral("--kivo-sync")});
    ASSERT_TRUE(worker.waitForStarted(10'000));
    worker.closeWriteChannel();
    ASSERT_TRUE(worker.waitForFinished(60'000)) << "hang guard";
    const QString errors = QString::fromLocal8Bit(worker.readAllStandardError());
    EXPECT_EQ(worker.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("could not connect to display"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("qt.qpa"))) << errors.toStdString();
    // The worker answers on its protocol channel.
    EXPECT_FALSE(worker.readAllStandardOutput().isEmpty());
}
