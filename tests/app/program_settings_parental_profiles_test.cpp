/*
 * Drives the program in a virtual display through the parental and profile settings, checking both
 * the items it reports on screen and what it leaves in preferences.json. The helpers prepare an
 * onboarded home, match items, take layout-checked screenshots and enter PINs; a single test
 * chains them. Its stages depend on each other: the PIN set first is needed again to open the
 * hidden groups sheet, and the profile that gets added is later marked as onboarded, shown as
 * active and renamed. The test touches the preferences file itself only while the program is not
 * running.
 */
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// A profile past onboarding, so the program starts to the shell.
void seedParentalProfilesHome(const TempDir &dir) {
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    // The order matters: load what is there, change it, then flush, so that the flag is on disk
    // before the program starts and reads the file.
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    runTask(prefs.flush());
}

// Creates the folder on each call, so callers can save into it straight away; mkpath also succeeds
// when the folder exists. Images from an earlier run stay until one of the same name replaces
// them.
QString parentalProfilesArtefacts() {
    const QString folder = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/settings-parental-profiles");
    QDir().mkpath(folder);
    return folder;
}

// Both strings are captured by value because callers pass literals, whose temporary QStrings are
// gone by the time the matcher runs. The comparison is exact, and an item with no text reads as an
// empty string.
ItemMatch namedWithText(const QString &name, const QString &text) {
    return [name, text](const QJsonObject &i) {
        return i.value("name").toString() == name && i.value("text").toString() == text;
    };
}

// Grabs at both window sizes; the tab stays inside the 960-wide pane and
// its named rows do not overlap.
void grabParentalProfilesTab(DrivenProgram &p, const QString &tabItem, const QStringList &rows, const QString &name) {
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        // A fatal assertion in here returns only from this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject pane, tab;
        // The new size does not show at once. Each try fetches the pane again, and the poll ends
        // only when the reported window width is the requested one; otherwise the checks below
        // could measure the previous layout.
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("desktopPaneColumn", named("desktopPaneColumn"), &pane) &&
                   p.last.value("window").toObject().value("width").toInt() == size.width();
        })) << p.dump();
        ASSERT_TRUE(p.waitForItem(tabItem, named(tabItem), &tab)) << p.dump();
        EXPECT_LE(pane.value("width").toDouble(), 960);
        // One pixel of slack on each side tolerates rounding to whole-pixel rectangles.
        EXPECT_GE(rectOf(tab).left(), rectOf(pane).left() - 1);
        EXPECT_LE(rectOf(tab).right(), rectOf(pane).right() + 1);
        QList<QRect> seen;
        for (const QString &row : rows) {
            QJsonObject item;
            ASSERT_TRUE(p.waitForItem(row, named(row), &item)) << row.toStdString() << p.dump();
            const QRect r = rectOf(item);
            // Each row is compared with those before it, so every pair is checked once. Shrinking
            // one of the two by a pixel per side lets rows touch or share an edge: a row covering
            // y 100 to 149 becomes 101 to 148, so a neighbour starting at 149 passes and one
            // starting at 148 fails.
            for (const QRect &other : seen)
                EXPECT_FALSE(r.adjusted(1, 1, -1, -1).intersects(other)) << row.toStdString();
            seen << r;
        }
        const QImage image(p.grab());
        // Also catches a grab that could not be loaded, since a null image has size 0x0.
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(QDir(parentalProfilesArtefacts())
                                   .filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
    }
}

// Types into the PIN input inside the named PIN field.
bool typePinInto(DrivenProgram &p, const QString &field, const QString &pin) {
    QJsonObject outer;
    if (!p.waitForItem(field, named(field), &outer))
        return false;
    const QRect box = rectOf(outer);
    // The input has the same name in each PIN field, so the name alone cannot tell "new" from
    // "confirm". The one whose centre lies within the outer field's rectangle is taken. That
    // rectangle is read once, so the dialog must not move during the call.
    const auto inside = [box](const QJsonObject &i) {
        return i.value("name").toString() == u"pinInput" && i.value("visible").toBool() &&
               box.contains(rectOf(i).center());
    };
    // Keys go to whatever holds the focus, so typing waits until this very input reports it. The
    // chain stops at the first failure, and then no digits are sent.
    return p.click("pinInput", inside) &&
           p.waitForItem("pinInput", [&](const QJsonObject &i) { return inside(i) && i.value("activeFocus").toBool(); }) &&
           p.input().type(pin);
}

} // namespace

// Settings → Parental: a PIN is set and the lock closed again; Settings →
// Profiles: a new profile is added and becomes the active one.
TEST(Program, SettingsParentalPinAndNewProfileUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    // Declared before the driver, so the folder is removed only after the driver object is
    // destroyed.
    TempDir home;
    seedParentalProfilesHome(home);
    // The display is as large as the biggest window size used for the grabs.
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(openSettingsDestination(p, QStringLiteral("/settings/parental"))) << p.dump();

    // Without a PIN: "Set PIN", no remove or lock-now row, both switches off limits.
    ASSERT_TRUE(p.waitForItem("parentalPinRow:title", namedWithText("parentalPinRow:title", "Set PIN"))) << p.dump();
    QJsonObject lockSwitch, removeRow;
    ASSERT_TRUE(p.waitForItem("parentalLockOnResume", named("parentalLockOnResume"), &lockSwitch)) << p.dump();
    // The default of true makes a missing "enabled" value count as enabled, so the check cannot
    // pass for lack of data.
    EXPECT_FALSE(lockSwitch.value("enabled").toBool(true)) << p.dump();
    // The row may be absent or present but hidden; both are accepted. If it is reported without a
    // "visible" value, it counts as shown and fails.
    if (p.waitForItem("parentalRemovePinRow", named("parentalRemovePinRow"), &removeRow))
        EXPECT_FALSE(removeRow.value("visible").toBool(true)) << p.dump();
    ASSERT_NO_FATAL_FAILURE(grabParentalProfilesTab(
        p, QStringLiteral("settingsParentalTab"),
        {"parentalControlsBlurb", "parentalPinRow", "parentalLockOnResume", "parentalHideSourceAdult",
         "parentalHiddenSourcesRow", "parentalHiddenGroupsRow"},
        QStringLiteral("parental-no-pin")));

    // Set PIN: the new PIN and its confirmation.
    ASSERT_TRUE(p.click("parentalPinRow")) << p.dump();
    ASSERT_TRUE(p.waitForItem("pinDialog", named("pinDialog"))) << p.dump();
    ASSERT_TRUE(typePinInto(p, "newPinField", "2468")) << p.dump();
    ASSERT_TRUE(typePinInto(p, "confirmPinField", "2468")) << p.dump();
    ASSERT_TRUE(p.click("pinConfirm")) << p.dump();
    ASSERT_TRUE(p.waitForItem("snackBarText", namedWithText("snackBarText", "PIN saved"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("parentalPinRow:title", namedWithText("parentalPinRow:title", "Change PIN"))) << p.dump();
    // The enabled state is part of the match, so the wait goes on until the switch is released.
    // Matching by name alone could return it while still disabled.
    ASSERT_TRUE(p.waitForItem("parentalLockOnResume", [](const QJsonObject &i) {
        return i.value("name").toString() == u"parentalLockOnResume" && i.value("enabled").toBool();
    })) << p.dump();
    ASSERT_NO_FATAL_FAILURE(grabParentalProfilesTab(
        p, QStringLiteral("settingsParentalTab"),
        {"parentalPinRow", "parentalRemovePinRow", "parentalLockOnResume", "parentalHideSourceAdult",
         "parentalHiddenSourcesRow", "parentalHiddenGroupsRow", "parentalLockNow"},
        QStringLiteral("parental-pin")));

    // Lock now: the button goes and the lock is closed.
    ASSERT_TRUE(p.click("parentalLockNow")) << p.dump();
    // Waits for an absence, so it looks through the reported items itself. A missing reply means
    // "try again", not "gone"; the button may then be either absent or invisible.
    ASSERT_TRUE(pollUntil([&] {
        const auto state = p.stateOf(QStringLiteral("parentalLockNow"));
        if (!state)
            return false;
        for (const QJsonObject &i : itemsOf(*state))
            if (i.value("name").toString() == u"parentalLockNow" && i.value("visible").toBool())
                return false;
        return true;
    })) << p.dump();

    // The hidden groups sheet asks for the PIN again, then opens (no groups yet).
    ASSERT_TRUE(p.click("parentalHiddenGroupsRow")) << p.dump();
    // The prompt for an existing PIN is also filled through "newPinField", but takes one entry
    // instead of two. It has to be the PIN saved above.
    ASSERT_TRUE(typePinInto(p, "newPinField", "2468")) << p.dump();
    ASSERT_TRUE(p.click("pinConfirm")) << p.dump();
    ASSERT_TRUE(p.waitForItem("parentalNoLiveGroups", [](const QJsonObject &i) {
        return i.value("name").toString() == u"parentalNoLiveGroups" && i.value("visible").toBool();
    })) << p.dump();
    {
        const QImage image(p.grab());
        ASSERT_TRUE(image.save(QDir(parentalProfilesArtefacts()).filePath(QStringLiteral("parental-groups-sheet.png"))));
    }
    ASSERT_TRUE(p.input().key("Escape")) << p.dump();
    // Stricter than the check for the lock button: no item of the sheet may be left, hidden or
    // not, before the click on the back arrow behind it.
    ASSERT_TRUE(pollUntil([&] {
        const auto state = p.stateOf(QStringLiteral("parentalHiddenGroupsSheet"));
        return state && itemsOf(*state).isEmpty();
    })) << p.dump();

    // Profiles: Add profile, a name, Save: the shell switches to it.
    ASSERT_TRUE(p.click("settingsSubpageBack") && p.waitForRoute("/settings")) << p.dump();
    ASSERT_TRUE(p.click("settingsDestination:/settings/profiles") && p.waitForRoute("/settings/profiles")) << p.dump();
    // The starting point for the later check, where this same row must read "Tap to switch".
    ASSERT_TRUE(p.waitForItem("profileRowSubtitle:default",
                              namedWithText("profileRowSubtitle:default", "Active on this device")))
        << p.dump();
    ASSERT_NO_FATAL_FAILURE(grabParentalProfilesTab(p, QStringLiteral("settingsProfilesTab"),
                                                    {"profileRow:default", "settingsAddProfile"},
                                                    QStringLiteral("profiles")));
    ASSERT_TRUE(p.click("settingsAddProfile")) << p.dump();
    ASSERT_TRUE(p.typeInto("profileNameField", "Guests")) << p.dump();
    ASSERT_TRUE(p.click("profileNameSave")) << p.dump();
    // The new profile has not been through onboarding: the shell opens its welcome.
    ASSERT_TRUE(p.waitForRoute("/welcome")) << p.dump();
    // The program has to be closed before its preferences file is read below and changed after
    // that.
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();

    // Stored: the new profile beside "default", and it is the active one.
    const QProcessEnvironment env = isolatedEnvironment(home);
    // A missing or malformed file gives an empty object here, which then fails on the empty active
    // id.
    const QJsonObject stored =
        QJsonDocument::fromJson(readFileBytes(QDir(env.value(QStringLiteral("XDG_DATA_HOME")))
                                                  .filePath(QStringLiteral("Kivo/preferences.json"))))
            .object();
    const QString activeId = stored.value("active_profile_id").toString();
    // Checked on its own because an empty id would pass the checks that follow: it differs from
    // "default", and every string contains the empty string.
    EXPECT_FALSE(activeId.isEmpty());
    EXPECT_NE(activeId, u"default");
    // A JSON document holds only an object or an array at its top, so the value is wrapped in an
    // object. Searching the resulting text works whether the profiles are stored as an array or as
    // a string.
    const QString profilesText = QJsonDocument(QJsonObject{{"p", stored.value("profiles")}}).toJson();
    EXPECT_TRUE(profilesText.contains(activeId)) << profilesText.toStdString();
    EXPECT_TRUE(profilesText.contains(u"Guests")) << profilesText.toStdString();

    // Past the new profile's onboarding, the next start opens its shell: the
    // tab marks it active, and a tap on the first row switches back.
    {
        // This store lives only in this block, so it is flushed and gone before the program is
        // launched again.
        PreferenceStore prefs(
            QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
        runTask(prefs.load());
        // The default profile uses the bare key, as in the seeding helper, while an added profile
        // has its id in the key.
        runTask(prefs.setBool(QStringLiteral("profile.%1.onboarding_completed").arg(activeId), true));
        runTask(prefs.flush());
    }
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(openSettingsDestination(p, QStringLiteral("/settings/profiles"))) << p.dump();
    const QString subtitle = QStringLiteral("profileRowSubtitle:") + activeId;
    EXPECT_TRUE(p.waitForItem(subtitle, namedWithText(subtitle, "Active on this device"))) << p.dump();
    EXPECT_TRUE(p.waitForItem("profileRowSubtitle:default", namedWithText("profileRowSubtitle:default", "Tap to switch")))
        << p.dump();
    ASSERT_NO_FATAL_FAILURE(grabParentalProfilesTab(p, QStringLiteral("settingsProfilesTab"),
                                                    {"profileRow:default", QStringLiteral("profileRow:") + activeId,
                                                     "settingsAddProfile"},
                                                    QStringLiteral("profiles-two")));
    // The active row's menu: Rename.
    ASSERT_TRUE(p.click(QStringLiteral("profileRowMenu:") + activeId)) << p.dump();
    ASSERT_TRUE(p.waitForItem("profileMenu:rename", named("profileMenu:rename"))) << p.dump();
    EXPECT_TRUE(p.waitForItem("profileMenu:delete", named("profileMenu:delete"))) << p.dump();
    {
        const QImage image(p.grab());
        ASSERT_TRUE(image.save(QDir(parentalProfilesArtefacts()).filePath(QStringLiteral("profiles-menu.png"))));
    }
    ASSERT_TRUE(p.click("profileMenu:rename")) << p.dump();
    ASSERT_TRUE(p.waitForItem("profileNameField", named("profileNameField"))) << p.dump();
    // The field already holds "Guests", so only " Family" is typed; the last argument is the whole
    // text expected afterwards.
    ASSERT_TRUE(p.typeInto("profileNameField", " Family", "Guests Family")) << p.dump();
    ASSERT_TRUE(p.click("profileNameSave")) << p.dump();
    // The item is named after the profile's id, which the rename leaves alone, so the same row can
    // be found under its new text.
    const QString nameItem = QStringLiteral("profileRowName:") + activeId;
    ASSERT_TRUE(p.waitForItem(nameItem, namedWithText(nameItem, "Guests Family"))) << p.dump();

    // The default profile was onboarded by the seeding, so switching to it leads to "/home" and
    // not to "/welcome".
    ASSERT_TRUE(p.click("profileRow:default")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/home")) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}
