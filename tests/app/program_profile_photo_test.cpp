// The Profiles tab's "Change photo" answered in the desktop's open dialog:
// the picture is stored at 256 px on its longer side and the row's menu
// then offers "Remove photo".
#include "file_dialog_support.h"
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

void seedPhotoHome(const TempDir &home) {
    PreferenceStore prefs(QDir(isolatedEnvironment(home).value(QStringLiteral("XDG_DATA_HOME")))
                              .filePath(QStringLiteral("Kivo/preferences.json")));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    runTask(prefs.flush());
}

// The pictures stored in a "profile_avatars" folder under the home.
QList<QImage> storedAvatars(const TempDir &home) {
    QList<QImage> out;
    QDirIterator it(home.filePath(QString()), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.contains(QStringLiteral("/profile_avatars/")))
            out << QImage(file);
    }
    return out;
}

} // namespace

TEST(Program, AProfilePhotoIsPickedThroughTheOpenDialogUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir home;
    seedPhotoHome(home);
    QImage picture(600, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString photo = home.filePath(QStringLiteral("pictures/me.png"));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("pictures"))) && picture.save(photo));

    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.click("railItem:", [](const QJsonObject &i) {
        return i.value("label").toString() == u"Settings";
    })) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings") &&
                p.click(QStringLiteral("settingsDestination:/settings/profiles")) &&
                p.waitForRoute("/settings/profiles"))
        << p.dump();

    ASSERT_TRUE(p.click(QStringLiteral("profileRowMenu:default"))) << p.dump();
    ASSERT_TRUE(p.click(QStringLiteral("profileMenu:photo"))) << p.dump();
    ASSERT_TRUE(answerFileDialog(p, QStringLiteral("Open"), photo)) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return !storedAvatars(home).isEmpty(); })) << p.dump();

    ASSERT_TRUE(p.click(QStringLiteral("profileRowMenu:default"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("profileMenu:remove_photo", named("profileMenu:remove_photo"))) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();

    const QList<QImage> stored = storedAvatars(home);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().size(), QSize(256, 128));
}

} // namespace kivo::test
