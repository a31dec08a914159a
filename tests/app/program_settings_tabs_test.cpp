/*
 * Drives the real program through its settings tabs for appearance, diagnostics and integrations,
 * and checks both what the window shows and what ends up on disk. A test first seeds a preference
 * file in a temp home, then starts the display, launches, walks the rail to a tab and grabs it
 * before touching a control. Test and program share that home and the environment handed over at
 * launch, so both have to be ready before the launch. Stored values are read from the preference
 * file itself, after quitting or by polling while the program still runs.
 */
#include "discord_on_thread.h"
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Both widths exceed the 960 limit of the pane, so the width check means something at either size.
const QList<QSize> kTabWindowSizes{QSize(1280, 720), QSize(1920, 1080)};

// A profile past onboarding, so the program starts to the shell.
void seedOnboardedProfile(const TempDir &dir) {
    // The path comes from the isolated environment, not from the test process's own XDG_DATA_HOME,
    // so seeding writes to the file the launched program will read.
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    // The load comes first so that the set works on what the file already holds. The flush is
    // awaited because the program is a separate process and sees only what has reached the disk.
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    runTask(prefs.flush());
}

// Gives the raw text and reads the file again at each call, so a poll can notice a write by the
// running program. The text also serves as the failure message.
QString storedTabPreferences(const TempDir &dir) {
    const QProcessEnvironment env = isolatedEnvironment(dir);
    return QString::fromUtf8(
        readFileBytes(QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json"))));
}

// A boolean of the stored preferences, or none.
std::optional<bool> storedTabBool(const TempDir &dir, const QString &key) {
    // Text that is empty or not valid JSON parses to a null document, whose object is empty, so
    // the key is missing and the result is none. A poll then just tries again. A value of another
    // type, such as the string "true", also gives none.
    const QJsonValue value = QJsonDocument::fromJson(storedTabPreferences(dir).toUtf8()).object().value(key);
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

QString tabArtefactsFolder() {
    const QString folder = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/settings-tabs");
    // mkpath also succeeds when the folder exists. The folder is not emptied, because the tests
    // above share it and would delete each other's pictures.
    QDir().mkpath(folder);
    return folder;
}

// The rail's Settings, then the destination of `path`.
bool openSettingsTab(DrivenProgram &p, const QString &path) {
    // The chain stops at the first step that fails, so no click is sent before the page it needs
    // has been reached. For "/settings/appearance" the item clicked is
    // "settingsDestination:/settings/appearance". The result does not tell which step failed,
    // which is why callers print the dump.
    return p.waitForWindow() && clickRailItem(p, QStringLiteral("Settings")) && p.waitForRoute("/settings") &&
           p.click(QStringLiteral("settingsDestination:") + path) && p.waitForRoute(path);
}

// Grabs of the tab at both window sizes: the tab's content inside the
// 960-wide pane. Files stay in the build tree (test-artefacts/settings-tabs).
void grabTabAtBothSizes(DrivenProgram &p, const QString &tabItem, const QString &name) {
    // The ASSERT macros need a void function and leave only this helper when they fail.
    for (const QSize size : kTabWindowSizes) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject pane, tab;
        // A resize takes effect some time after the call, so the wait ends only when the program
        // itself reports the new width. Pane and width are taken together, which keeps the
        // geometry below from belonging to the old size.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("desktopPaneColumn", named("desktopPaneColumn"), &pane) &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        ASSERT_TRUE(p.waitForItem(tabItem, named(tabItem), &tab)) << p.dump();
        // The pane may be narrower than 960 but not wider. The tab may stick out by one pixel at
        // either side for rounding: with a pane from 160 to 1120, a tab from 159 to 1121 still
        // passes.
        EXPECT_LE(pane.value("width").toDouble(), 960);
        EXPECT_GE(rectOf(tab).left(), rectOf(pane).left() - 1);
        EXPECT_LE(rectOf(tab).right(), rectOf(pane).right() + 1);
        const QImage image(p.grab());
        // A failed grab loads as a null image of size 0x0 and stops here too, before an empty
        // picture could be saved.
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(tabArtefactsFolder())
                                   .filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
    }
}

} // namespace

// Appearance: the user picks the TV layout, sees the restart note, closes
// the program and starts it again: it opens in the TV layout.
TEST(Program, AppearanceTvLayoutAppliesAfterARestartUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir home;
    seedOnboardedProfile(home);
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(openSettingsTab(p, QStringLiteral("/settings/appearance"))) << p.dump();
    grabTabAtBothSizes(p, QStringLiteral("settingsAppearanceTab"), QStringLiteral("appearance"));

    QJsonObject layout;
    ASSERT_TRUE(p.waitForItem("appearanceLayout", named("appearanceLayout"), &layout)) << p.dump();
    // An item that reports no "enabled" key counts as enabled, so only an explicit false fails
    // here.
    EXPECT_TRUE(layout.value("enabled").toBool(true));
    ASSERT_TRUE(p.click("appearanceLayout:2")) << p.dump();
    ASSERT_TRUE(p.waitForItem("snackBarText", [](const QJsonObject &i) {
        return i.value("name").toString() == u"snackBarText" &&
               i.value("text").toString() == u"Restart KIVO to apply the layout change.";
    })) << p.dump();
    // Quitting comes before the read, so the file holds what the program leaves behind at its end.
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    const QString stored = storedTabPreferences(home);
    // Looks only for the key in the text. That the right layout was stored is shown by the second
    // launch.
    EXPECT_TRUE(stored.contains(QStringLiteral("kivo_display_settings"))) << stored.toStdString();

    // The same home is used again and KIVO_UI is not added, so the TV rail below comes from the
    // stored choice.
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvRail", named("tvRail"))) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

// KIVO_UI=tv at start: the appearance tab shows the layout control disabled
// with the forced note.
TEST(Program, AppearanceLayoutIsLockedByKivoUiUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir home;
    seedOnboardedProfile(home);
    DrivenProgram p(home, QStringLiteral("1280x720x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    // A process receives its environment when it starts, so this has to be inserted before the
    // launch.
    p.extraEnvironment.insert(QStringLiteral("KIVO_UI"), QStringLiteral("tv"));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvRail", named("tvRail"))) << p.dump();
    // The remote's way there: the rail's Settings, then Appearance.
    ASSERT_TRUE(p.click("tvRailItem", [](const QJsonObject &i) {
        return i.value("name").toString().startsWith(u"tvRailItem") && textsOf(i).contains(u"Settings");
    })) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings")) << p.dump();
    ASSERT_TRUE(p.click("settingsDestination:/settings/appearance")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/settings/appearance")) << p.dump();
    QJsonObject layout, note;
    ASSERT_TRUE(p.waitForItem("appearanceLayout", named("appearanceLayout"), &layout)) << p.dump();
    // The default is true here as well, so a missing "enabled" key fails the test instead of
    // passing as disabled.
    EXPECT_FALSE(layout.value("enabled").toBool(true)) << p.dump();
    ASSERT_TRUE(p.waitForItem("appearanceLayoutExplanation", named("appearanceLayoutExplanation"), &note));
    EXPECT_TRUE(note.value("text").toString().startsWith(u"Forced by KIVO_UI")) << p.dump();
    const QImage image(p.grab());
    ASSERT_TRUE(image.save(QDir(tabArtefactsFolder()).filePath(QStringLiteral("appearance-tv-forced-1280x720.png"))));
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

// Diagnostics: Clear logs reads "0 B"; Share writes a new owner-only export
// in the user's log folder and shows it through the desktop's opener (a
// recording xdg-open here, as no file manager is on a bus).
TEST(Program, DiagnosticsClearAndShareUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir home;
    seedOnboardedProfile(home);
    const QString bin = home.filePath(QStringLiteral("bin"));
    const QString opened = home.filePath(QStringLiteral("opened.txt"));
    // The script appends its first argument as one line to opened.txt. Only %1 is filled in by
    // arg, while %s is left for the shell's printf. The single quotes keep a path with spaces in
    // one piece.
    home.write(QStringLiteral("bin/xdg-open"),
               QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
    // Without the execute bit the PATH search would pass over this file and go on to an opener of
    // the system.
    QFile::setPermissions(QDir(bin).filePath(QStringLiteral("xdg-open")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    // The folder goes in front so that its xdg-open is found first, and the rest of PATH stays
    // usable.
    p.extraEnvironment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(openSettingsTab(p, QStringLiteral("/settings/diagnostics"))) << p.dump();
    grabTabAtBothSizes(p, QStringLiteral("settingsDiagnosticsTab"), QStringLiteral("diagnostics"));

    ASSERT_TRUE(p.click("diagnosticsClear")) << p.dump();
    ASSERT_TRUE(p.waitForItem("diagnosticsStorage", [](const QJsonObject &i) {
        return i.value("name").toString() == u"diagnosticsStorage" && i.value("text").toString() == u"Storage used: 0 B";
    })) << p.dump();

    ASSERT_TRUE(p.click("diagnosticsShare")) << p.dump();
    QString folder;
    // The opener runs as a process of its own, so its record turns up some time after the click.
    // Trimming drops the newline that printf adds.
    ASSERT_TRUE(pollUntil([&] {
        folder = QString::fromUtf8(readFileBytes(opened)).trimmed();
        return !folder.isEmpty();
    })) << p.dump();
    const QString exports = QUrl(folder).isLocalFile() ? QUrl(folder).toLocalFile() : folder;
    const QString dataHome = isolatedEnvironment(home).value(QStringLiteral("XDG_DATA_HOME"));
    EXPECT_TRUE(exports.startsWith(dataHome)) << exports.toStdString();
    const QStringList files = QDir(exports).entryList({QStringLiteral("kivo-diagnostics-*.log")}, QDir::Files);
    // Exactly one match shows that a single click wrote a single export.
    ASSERT_EQ(files.size(), 1) << exports.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(QDir(exports).filePath(files[0])).constData(), &info), 0);
    // The mask removes the file type bits: a regular file with mode 0100600 gives 0600, so any
    // right for group or others fails.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

// Discord: against the fake Discord client in the runtime folder, two quick
// clicks on the presence switch end as one setter call with the last value
// (presence stays on, never cleared); one click turns it off, hides the
// title switch and clears the presence.
TEST(Program, DiscordPresencePanelUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    TempDir home;
    seedOnboardedProfile(home);
    const QString runtime = home.filePath("xdg_runtime_dir");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The fake has to listen before the launch, so that the program finds the socket when it first
    // looks.
    DiscordOnThread discord(QDir(runtime).filePath("discord-ipc-0"));
    QString why;
    ASSERT_TRUE(discord.listening(&why)) << why.toStdString();
    qputenv("KIVO_DISCORD_APP_ID", "1234567890123456789");
    // The variable is set in the test process and inherited at launch. The guard removes it on
    // every way out, a failed ASSERT or a skip included, so later tests do not see it.
    const auto restore = qScopeGuard([] { qunsetenv("KIVO_DISCORD_APP_ID"); });
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(pollUntil([&] { return !discord.activities().empty(); })) << p.dump();
    ASSERT_TRUE(openSettingsTab(p, QStringLiteral("/settings/integrations"))) << p.dump();
    grabTabAtBothSizes(p, QStringLiteral("settingsIntegrationsTab"), QStringLiteral("integrations"));
    ASSERT_TRUE(p.waitForItem("discordPresenceHideTitle", named("discordPresenceHideTitle"))) << p.dump();

    QJsonObject toggle;
    // The panel lies below the integration cards.
    ASSERT_TRUE(p.waitForItemInView(QStringLiteral("discordPresenceToggle"), named("discordPresenceToggle"), &toggle))
        << p.dump();
    // Activities up to here belong to the start. With 2 of them now and 3 later, only index 2 is
    // examined below.
    const std::size_t before = discord.activities().size();
    // Both clicks go into one xdotool call, so they are about 40 ms apart and not spread by the
    // start of a second command.
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", QString::number(toggle.value("screenX").toInt()),
                               QString::number(toggle.value("screenY").toInt()), "click", "--repeat", "2",
                               "--delay", "40", "1"}));
    // One setter call, with "on": the switch is stored on and the presence
    // is never cleared.
    ASSERT_TRUE(pollUntil([&] {
        // None does not equal true, so the poll goes on until the key has really been written and
        // an unwritten default does not pass.
        return storedTabBool(home, QStringLiteral("discord_rich_presence_enabled")) == true;
    })) << storedTabPreferences(home).toStdString() << p.dump();
    ASSERT_TRUE(p.waitForItem("discordPresenceHideTitle", named("discordPresenceHideTitle"))) << p.dump();
    for (std::size_t i = before; i < discord.activities().size(); ++i)
        EXPECT_FALSE(discord.activities()[i].is_null()) << "the presence was cleared";
    // One handshake means that the connection was kept; dropping it and connecting again would
    // count a second one.
    EXPECT_EQ(discord.handshakes(), 1);

    ASSERT_TRUE(p.input().click(toggle));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("discordPresenceHideTitle"));
        bool visible = false;
        for (const QJsonObject &i : itemsOf(*s))
            visible = visible || i.value("visible").toBool();
        return s && !visible;
    })) << p.dump();
    // A null activity is how a cleared presence arrives. Only the last one is tested, since others
    // may come in before it.
    ASSERT_TRUE(pollUntil([&] {
        const auto a = discord.activities();
        return !a.empty() && a.back().is_null();
    })) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    // None does not equal false either, so a key that was never stored fails here.
    EXPECT_EQ(storedTabBool(home, QStringLiteral("discord_rich_presence_enabled")), false)
        << storedTabPreferences(home).toStdString();
}
