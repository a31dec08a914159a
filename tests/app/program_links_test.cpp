#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/generated_media.h"
#include "support/run_task.h"

#include <QDir>
#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// The player shows `title` and has played more than half a second of it.
bool playing(DrivenProgram &p, const QString &title) {
    return pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        if (!s || !s->value("route").toString().startsWith(u"/player"))
            return false;
        const QJsonObject playback = s->value("playback").toObject();
        return playback.value("title").toString() == title &&
               playback.value("engine").toObject().value("positionMs").toDouble() > 500;
    });
}

QJsonObject windowOf(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("window").toObject() : QJsonObject();
}

void keepGrab(DrivenProgram &p, const QString &folder, const QString &name) {
    const QString file = p.grab();
    QFile::remove(QDir(folder).filePath(name));
    QFile::copy(file, QDir(folder).filePath(name));
}

} // namespace

// A fresh profile started with a file plays it in the player, without the
// welcome screen; leaving the player lands on an empty home. A second launch
// with an address hands it to the running window, whose player opens it.
TEST(Program, AFileOrAnAddressOnTheCommandLineOpensInThePlayerUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoFile("film.mp4")) << media.error.toStdString();
    ASSERT_TRUE(media.makeVideoFile("clip.mp4")) << media.error.toStdString();
    media.serve();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/links");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    p.arguments = {media.dir.filePath("film.mp4")};
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(playing(p, QStringLiteral("film"))) << p.dump();
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1920, 1080));
    keepGrab(p, artefacts, QStringLiteral("player-1920.png"));

    ASSERT_TRUE(p.input().run({"key", "Escape"}) && p.waitForRoute("/home")) << p.dump();
    ASSERT_TRUE(p.waitForItem("railItem:", [](const QJsonObject &i) {
        return i.value("label").toString() == u"Home" && i.value("selected").toBool();
    })) << p.dump();
    keepGrab(p, artefacts, QStringLiteral("home-1920.png"));
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(pollUntil([&] { return windowOf(p).value("width").toInt() == 1280; })) << p.dump();
    keepGrab(p, artefacts, QStringLiteral("home-1280.png"));

    // The second launch ends at once; the running one plays the address.
    const QString address = media.server.url("/clip.mp4");
    ASSERT_TRUE(p.launchAgain({address}));
    ASSERT_TRUE(playing(p, QStringLiteral("clip"))) << p.dump();
    keepGrab(p, artefacts, QStringLiteral("player-1280.png"));
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && p.waitForRoute("/home")) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();

    // Both are in the library, and the next start opens on home.
    p.arguments = {media.dir.filePath("film.mp4")};
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(playing(p, QStringLiteral("film"))) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
    PreferenceStore prefs(home.filePath("xdg_data_home/Kivo/preferences.json"));
    runTask(prefs.load());
    EXPECT_EQ(prefs.getBool(QStringLiteral("onboarding_completed")), true);
}

} // namespace kivo::test
