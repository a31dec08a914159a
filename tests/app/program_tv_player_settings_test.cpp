/*
 * Plays a generated film with two sound tracks in the running program on a virtual display and
 * switches the sound from the player's settings panel with keys alone. The helpers read the state
 * the program reports, so nearly every key press is followed by a poll until the focus, the route
 * or the playback engine shows its effect. The steps build on each other: the focus one step
 * leaves behind is where the next key lands. The profile, the environment variable and the film
 * must all be in place before launch.
 */
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/generated_media.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// A profile past onboarding that chose the TV layout.
void seedTvLayout(const TempDir &dir) {
    // The preferences file is placed under the data directory of the isolated environment, so the
    // test leaves the user's own settings alone. The flush comes last to cover both values before
    // the store goes out of scope.
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    runTask(
        prefs.setString(QStringLiteral("kivo_display_settings"), QStringLiteral(R"({"layoutMode":"tv"})")));
    runTask(prefs.flush());
}

// Without a state this gives an empty object, so positionMs reads as 0 and audioTrack as an empty
// string, and a poll on either just tries again.
QJsonObject playbackEngine(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("-"));
    return s ? s->value("playback").toObject().value("engine").toObject() : QJsonObject();
}

// The settings row that has the focus, or an empty object.
QJsonObject focusedRow(DrivenProgram &p) {
    // Each call asks for a new state, so two calls in a row may see different rows while the focus
    // moves.
    const auto s = p.stateOf(QStringLiteral("tvPlayerSettingsRow:"));
    if (s)
        for (const QJsonObject &row : itemsOf(*s))
            if (row.value("activeFocus").toBool())
                return row;
    return QJsonObject();
}

// Down until the focused row shows `text`; false when it never does.
bool focusRowShowing(DrivenProgram &p, const QString &text) {
    // Looks at up to 16 rows, starting with the one already focused: a match on the third row
    // takes two presses of Down. The poll lets a page that is still opening give some row the
    // focus before its texts are read.
    for (int i = 0; i < 16; ++i) {
        if (pollUntil([&] { return !focusedRow(p).isEmpty(); }) && textsOf(focusedRow(p)).contains(text))
            return true;
        // Taken before the key press, as the name is what tells the old row from the next one.
        const QString before = focusedRow(p).value("name").toString();
        if (!p.input().run({"key", "Down"}))
            return false;
        // Waiting for the name to change keeps the next round from reading the old row and
        // pressing Down once too often. The result is not checked: if the focus stays put, the
        // poll runs out and the loop goes on to its limit.
        pollUntil([&] { return focusedRow(p).value("name").toString() != before; });
    }
    return false;
}

// Whether the panel shows (its slot stays while it is closed).
bool panelShown(DrivenProgram &p) {
    // The full name is compared because the panel's rows and title have names that begin the same
    // way.
    const auto s = p.stateOf(QStringLiteral("tvPlayerSettings"));
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("name").toString() == u"tvPlayerSettings")
                return true;
    return false;
}

} // namespace

// A film with Japanese and English sound opened from the command line on
// the TV layout: the remote's menu key opens the settings panel over the
// picture, its sound page lists both tracks with the one playing focused,
// and choosing English is what the player then plays; Back closes the panel
// and the film plays on. Grabs stay in the build tree
// (test-artefacts/tv-player-settings).
TEST(Program, TvPlayerSettingsPanelChangesTheSoundByKeysUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    // The order of the maps decides the track numbers: input 1 (440 Hz) becomes the first sound,
    // tagged jpn, and input 2 (660 Hz) the second, tagged eng. The generated inputs have no end of
    // their own, so -t stops the film at 120 seconds.
    ASSERT_TRUE(media.make(QStringLiteral("two-sounds.mkv"), {"-f",
                                                              "lavfi",
                                                              "-i",
                                                              "testsrc=size=320x180:rate=10",
                                                              "-f",
                                                              "lavfi",
                                                              "-i",
                                                              "sine=frequency=440",
                                                              "-f",
                                                              "lavfi",
                                                              "-i",
                                                              "sine=frequency=660",
                                                              "-t",
                                                              "120",
                                                              "-map",
                                                              "0:v",
                                                              "-map",
                                                              "1:a",
                                                              "-map",
                                                              "2:a",
                                                              "-c:v",
                                                              "libx264",
                                                              "-preset",
                                                              "ultrafast",
                                                              "-c:a",
                                                              "aac",
                                                              "-metadata:s:a:0",
                                                              "language=jpn",
                                                              "-metadata:s:a:1",
                                                              "language=eng",
                                                              "-f",
                                                              "matroska"}))
        << media.error.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/tv-player-settings");
    // Clears the grabs of an earlier run, so that those found afterwards belong to this one.
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    TempDir home;
    seedTvLayout(home);
    qputenv("KIVO_UI", "tv");
    // The destructor clears the variable on every way out of the test, including a failed ASSERT
    // or a skip, so later tests in the same process don't inherit the TV layout.
    struct Unset {
        ~Unset() { qunsetenv("KIVO_UI"); }
    } unset;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    p.arguments = {media.dir.filePath(QStringLiteral("two-sounds.mkv"))};
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    // A position past 500 ms shows that the film is really running, not just that the player's
    // route has opened.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && s->value("route").toString().startsWith(u"/player") &&
               playbackEngine(p).value("positionMs").toDouble() > 500;
    })) << p.dump();
    // Track 1 is the Japanese sound, the starting point for the switch to 2 below.
    EXPECT_EQ(playbackEngine(p).value("audioTrack").toString(), u"1");

    ASSERT_TRUE(p.input().run({"key", "Menu"}));
    QJsonObject panel;
    ASSERT_TRUE(p.waitForItem("tvPlayerSettings", named("tvPlayerSettings"), &panel)) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return focusedRow(p).value("name").toString() == u"tvPlayerSettingsRow:0"; }))
        << p.dump();
    // The larger size comes last, so the rest of the test, with its audio-1920 grab, runs at
    // 1920x1080.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(p.waitForItem(
            "tvPlayerSettings",
            [&](const QJsonObject &i) {
                // QRect::right() is left + width - 1, hence the + 1: at 1280 wide, a 420 wide
                // panel starts at 860 and its right() is 1279.
                return i.value("name").toString() == u"tvPlayerSettings" &&
                       rectOf(i).right() + 1 == size.width() && rectOf(i).height() == size.height();
            },
            &panel))
            << p.dump();
        // The panel keeps the same width at both window sizes.
        EXPECT_EQ(rectOf(panel).width(), 420);
        const QString file = p.grab();
        ASSERT_FALSE(file.isEmpty()) << p.dump();
        QImage(file).save(QDir(artefacts).filePath(QStringLiteral("root-%1.png").arg(size.width())));
    }

    ASSERT_TRUE(focusRowShowing(p, QStringLiteral("Audio track"))) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(p.waitForItem("tvPlayerSettingsTitle", [](const QJsonObject &i) {
        return i.value("text").toString() == u"Audio";
    })) << p.dump();
    // The page opens on the sound playing.
    ASSERT_TRUE(pollUntil([&] {
        // The escapes spell Japanese in its own script, which is how the row names the jpn track.
        return textsOf(focusedRow(p)).contains(QStringLiteral("\u65e5\u672c\u8a9e"));
    })) << p.dump();
    const QString file = p.grab();
    QImage(file).save(QDir(artefacts).filePath(QStringLiteral("audio-1920.png")));
    ASSERT_TRUE(focusRowShowing(p, QStringLiteral("English"))) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    // The engine's own report is checked, not the panel's: 2 is the eng track, the second one
    // mapped above.
    ASSERT_TRUE(pollUntil([&] { return playbackEngine(p).value("audioTrack").toString() == u"2"; }))
        << p.dump();
    // The choice closed the panel; the film plays on.
    ASSERT_TRUE(pollUntil([&] { return !panelShown(p); })) << p.dump();
    const auto s = p.stateOf(QStringLiteral("-"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->value("route").toString().startsWith(u"/player"));

    // Open again, then Back closes it without leaving the player.
    ASSERT_TRUE(p.input().run({"key", "Menu"}));
    ASSERT_TRUE(p.waitForItem("tvPlayerSettings", named("tvPlayerSettings"))) << p.dump();
    // Escape is sent only once a row has the focus, so that the panel is ready to take the key.
    ASSERT_TRUE(pollUntil([&] { return !focusedRow(p).isEmpty(); })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] { return !panelShown(p); })) << p.dump();
    EXPECT_TRUE(p.stateOf(QStringLiteral("-"))->value("route").toString().startsWith(u"/player"));
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
