#include "app/startup.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "providers/library_fixture.h"
#include "screens/settings/settings_appearance_model.h"
#include "widgets/app_scaffold_messenger.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// The appearance tab's model over a real library on a temporary preference
// file; the layout resolver runs with the environment each case gives.
class SettingsAppearance : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        library = &makeLibrary();
        model.setLibraryObject(library);
        model.setTextsObject(&texts);
        model.setMessengerObject(&messenger);
    }
    void TearDown() override {
        LayoutModeResolver::resetForTesting();
        LibraryFixture::TearDown();
    }
    static void startWith(const char *kivoUi, std::optional<LayoutModePreference> saved = std::nullopt) {
        EnvironmentMap environment;
        if (kivoUi)
            environment.insert(LayoutModeResolver::kUiVariable, QString::fromUtf8(kivoUi));
        LayoutModeResolver::resolve(saved, environment);
    }
    // Lets the write after the frame (or 64 ms) reach the preference file.
    void persist() {
        advance(100);
        runTask(prefs->flush());
    }
    std::string stored(const QString &key) const { return prefs->getString(key).value_or("(none)").toStdString(); }
    // The library's first write waits for the preference file to load on a
    // worker thread, so a stored value is waited for.
    bool storedBecomes(const QString &key, const std::string &value) const {
        return runUntil([&] { return stored(key) == value; });
    }
    // A save waits for the next frame (64 ms on the clock without frames).
    void save(QCoro::Task<> task) {
        advance(100);
        runTask(std::move(task));
    }
    QString profileKey() const { return QStringLiteral("profile.") + kProfileId + QStringLiteral(".display_settings"); }

    Texts texts;
    AppScaffoldMessenger messenger{clock};
    LibraryProvider *library = nullptr;
    SettingsAppearanceModel model;
};

} // namespace

// KIVO_UI "tv" or "desktop" holds the layout: the control shows the stored
// choice and takes none; "auto", another value or none leaves it free.
TEST_F(SettingsAppearance, OnlyAnEnvironmentLayoutLocksTheControl) {
    const struct {
        const char *kivoUi;
        bool forced;
    } cases[] = {{"tv", true}, {"TV", true}, {"desktop", true}, {"auto", false}, {"leanback", false}, {nullptr, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kivoUi ? c.kivoUi : "(unset)");
        startWith(c.kivoUi);
        EXPECT_EQ(model.layoutForced(), c.forced);
        const LayoutModePreference before = library->displaySettings().value().layoutMode;
        const LayoutModePreference wanted =
            before == LayoutModePreference::tv ? LayoutModePreference::desktop : LayoutModePreference::tv;
        save(model.saveLayoutMode(wanted));
        EXPECT_EQ(library->displaySettings().value().layoutMode, c.forced ? before : wanted);
    }
}

// The choice lands in the profile's display settings and in the
// process-wide copy; the next start resolves the TV layout from them.
TEST_F(SettingsAppearance, ChoosingTvStoresBothCopiesForTheNextStart) {
    startWith(nullptr);
    QStringList seen;
    QObject::connect(&model, &SettingsAppearanceModel::changed, [&] { seen << QString::number(model.layoutMode()); });
    model.chooseLayoutMode(2);
    persist();
    EXPECT_EQ(library->displaySettings().value().layoutMode, LayoutModePreference::tv);
    const std::string tv = R"({"moviesCoverOrientation":"vertical","showMusicTab":false,"layoutMode":"tv"})";
    EXPECT_TRUE(storedBecomes(profileKey(), tv)) << stored(profileKey());
    EXPECT_TRUE(storedBecomes(QStringLiteral("kivo_display_settings"), tv))
        << stored(QStringLiteral("kivo_display_settings"));
    EXPECT_EQ(seen, QStringList{"2"});
    EXPECT_EQ(model.layoutMode(), 2);
    EXPECT_EQ(runTask(loadLayoutModePreference(prefs.get())), LayoutModePreference::tv);

    EXPECT_EQ(LayoutModeResolver::resolve(runTask(loadLayoutModePreference(prefs.get())), {}), LayoutMode::tv);
}

// The restart note shows only for a choice other than the one this run
// started with.
TEST_F(SettingsAppearance, TheRestartNoteFollowsTheLayoutInEffect) {
    const QString note = QStringLiteral("Restart KIVO to apply the layout change.");
    // Bars that came on screen with the note.
    int notes = 0;
    bool shown = false;
    QObject::connect(&messenger, &AppScaffoldMessenger::currentChanged, [&] {
        const bool now = messenger.showing() && !messenger.exiting() && messenger.text() == note;
        notes += now && !shown ? 1 : 0;
        shown = now;
    });
    startWith(nullptr);
    save(model.saveLayoutMode(LayoutModePreference::desktop));
    advance(10);
    EXPECT_EQ(notes, 1);
    save(model.saveLayoutMode(LayoutModePreference::automatic));
    advance(10);
    EXPECT_EQ(notes, 1);

    // A run that started on a saved TV choice: TV is the one in effect.
    startWith(nullptr, LayoutModePreference::tv);
    save(model.saveLayoutMode(LayoutModePreference::tv));
    advance(10);
    EXPECT_EQ(notes, 1);
    advance(5000);
    save(model.saveLayoutMode(LayoutModePreference::automatic));
    advance(AppScaffoldMessenger::kExitMs * 2);
    EXPECT_EQ(notes, 2);
}

TEST_F(SettingsAppearance, CoversAndMusicSaveThroughTheLibrary) {
    startWith(nullptr);
    int changes = 0;
    QObject::connect(&model, &SettingsAppearanceModel::changed, [&] { ++changes; });
    model.chooseCoverOrientation(1);
    model.setShowMusicTab(true);
    persist();
    EXPECT_EQ(model.coverOrientation(), 1);
    EXPECT_TRUE(model.showMusicTab());
    EXPECT_TRUE(storedBecomes(
        profileKey(), R"({"moviesCoverOrientation":"horizontal","showMusicTab":true,"layoutMode":"auto"})"))
        << stored(profileKey());
    const int afterSaves = changes;
    // A library notification that touches none of the three values changes nothing here.
    library->notifyListeners();
    advance(10);
    EXPECT_EQ(changes, afterSaves);
    model.chooseCoverOrientation(7); // out of range
    persist();
    EXPECT_EQ(model.coverOrientation(), 1);
}
