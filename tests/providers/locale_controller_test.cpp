/*
 * Checks how the interface language and the list of content languages are read, normalised,
 * announced and written back. Each fixture test works on a preference store backed by a file in a
 * temporary directory, with the system language supplied by a lambda and time moved by hand. A
 * stored or given language passes through the controller to its getters and to the store; without
 * an override the system language takes over. Setters change the value and notify at once, while
 * their write stays pending in the returned task, so a test must move the clock or paint a frame
 * before it runs that task to the end.
 */
#include "providers/locale_controller.h"

#include "compat/frame_scheduler.h"
#include "core/clock.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using kivo::test::runTask;

namespace {

// The controller gets raw pointers to the store and the clock. Both are declared before it and so
// are destroyed after it; keep that order when adding members.
class LocaleControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("preferences.json")));
        runTask(prefs->load());
    }
    // The controller goes first because it points into the store. The flush then runs while the
    // temporary directory still exists, since members are destroyed only after TearDown.
    void TearDown() override {
        controller.reset();
        runTask(prefs->flush());
    }
    // Returns a controller that has finished loading. A second call destroys the previous
    // controller, so references from earlier calls dangle, while the store and its contents carry
    // over. The lambda copies the system name because it outlives this call.
    LocaleController &make(QString system = QStringLiteral("en_GB")) {
        controller = std::make_unique<LocaleController>(
            LocaleController::Options{prefs.get(), &clock, [system] { return system; }});
        runTask(controller->whenLoaded());
        return *controller;
    }
    // The write of a setter runs after the next frame or 64 ms.
    void finishWrite(QCoro::Task<> task) {
        // The clock moves first, so that the pending write is already due when the task is run;
        // otherwise runTask would wait on a timer that nothing advances.
        clock.advanceMs(64);
        runTask(std::move(task));
    }

    test::TempDir dir;
    ManualClock clock;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<LocaleController> controller;
};

// A stored value is only trimmed, not reduced to its language: " ja " gives ja, but pt_BR and PT
// are rejected, although setLocale would accept a regional form such as fr_CA. A rejected value
// counts as no override, so the effective language becomes de, taken from de_DE.
TEST_F(LocaleControllerTest, StoredOverrideMustMatchExactly) {
    struct Case {
        const char *stored;
        std::optional<QString> locale;
    };
    const std::vector<Case> cases = {
        {"pt", QStringLiteral("pt")}, {" ja ", QStringLiteral("ja")}, {"pt_BR", std::nullopt},
        {"PT", std::nullopt},         {"th", std::nullopt},           {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        runTask(prefs->setString(LocaleController::kUiLocaleKey, QString::fromUtf8(c.stored)));
        // A new controller for each case, so that the value just stored goes through loading
        // again.
        LocaleController &lc = make(QStringLiteral("de_DE"));
        EXPECT_EQ(lc.locale(), c.locale);
        EXPECT_EQ(lc.effectiveLanguageCode(), c.locale.value_or(QStringLiteral("de")));
    }
}

TEST_F(LocaleControllerTest, LoadNotifiesOnceEvenWithNothingStored) {
    // Built by hand because make() waits for loading to finish, and the one notification would
    // then have fired before the spy was connected.
    controller = std::make_unique<LocaleController>(
        LocaleController::Options{prefs.get(), &clock, [] { return QStringLiteral("en_US"); }});
    int spyCount = 0;
    QObject::connect(controller.get(), &LocaleController::changed, [&spyCount] { ++spyCount; });
    runTask(controller->whenLoaded());
    EXPECT_EQ(spyCount, 1);
    EXPECT_TRUE(controller->isLoaded());
    EXPECT_EQ(controller->locale(), std::nullopt);
    EXPECT_EQ(controller->preferredContentLanguageCodes(), QStringList{QStringLiteral("en")});
}

TEST_F(LocaleControllerTest, SetLocaleNotifiesThenStores) {
    LocaleController &lc = make();
    int spyCount = 0;
    QObject::connect(&lc, &LocaleController::changed, [&spyCount] { ++spyCount; });
    struct Case {
        std::optional<QString> given;
        std::optional<QString> locale;
    };
    // The region or script is cut off and the old Indonesian code "in" becomes "id". An
    // unsupported language such as th_TH clears the override instead of keeping the previous one,
    // and the store then holds no value.
    const std::vector<Case> cases = {
        {QStringLiteral("fr_CA"), QStringLiteral("fr")},      {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("in_ID"), QStringLiteral("id")},      {QStringLiteral("th_TH"), std::nullopt},
        {QStringLiteral("zh-Hant-TW"), QStringLiteral("zh")}, {std::nullopt, std::nullopt},
    };
    // Runs across all cases and rises by one for each call, even when the value stays the same:
    // "in" and "in_ID" both give id, and both must notify.
    int notified = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given.value_or(QStringLiteral("<none>")).toStdString());
        auto task = lc.setLocale(c.given);
        // Notified before the write ran.
        EXPECT_EQ(spyCount, ++notified);
        EXPECT_EQ(lc.locale(), c.locale);
        finishWrite(std::move(task));
        EXPECT_EQ(prefs->getString(LocaleController::kUiLocaleKey), c.locale);
    }
}

TEST_F(LocaleControllerTest, QuickChangesEachWriteTheCurrentValue) {
    LocaleController &lc = make();
    auto first = lc.setLocale(QStringLiteral("de"));
    auto second = lc.setLocale(QStringLiteral("es"));
    // One step makes both pending writes due. Whatever the first task writes, es has to be what
    // remains once both have finished.
    clock.advanceMs(64);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(prefs->getString(LocaleController::kUiLocaleKey), QStringLiteral("es"));
}

// The clock is never advanced here, so only the painted frame can release the write, not the 64 ms
// limit.
TEST_F(LocaleControllerTest, WriteWaitsForTheFrame) {
    ManualFrameScheduler frames;
    // Installed before the setter runs, so that its frame request lands in this scheduler.
    FrameScheduler *previous = FrameScheduler::install(&frames);
    LocaleController &lc = make();
    auto task = lc.setLocale(QStringLiteral("it"));
    EXPECT_GE(frames.frameRequests(), 1);
    EXPECT_EQ(prefs->getString(LocaleController::kUiLocaleKey), std::nullopt);
    frames.beginFrame();
    frames.endFrame();
    runTask(std::move(task));
    EXPECT_EQ(prefs->getString(LocaleController::kUiLocaleKey), QStringLiteral("it"));
    // The installed scheduler is a local of this test, so the previous one must be back before it
    // goes out of scope. The checks above are EXPECT and not ASSERT, so a failed one still gets
    // here.
    FrameScheduler::install(previous);
}

TEST_F(LocaleControllerTest, ContentCodesAreNormalised) {
    struct Case {
        QStringList given;
        QStringList codes;
    };
    // Codes are trimmed, lowercased and cut at the first separator, then unsupported ones and
    // repeats are dropped, keeping the order of first appearance. In the first row EN_us gives en,
    // the second en is a repeat, " fr " gives fr, and xx and the empty string vanish. "-en" has
    // nothing before its separator, so it is dropped too.
    const std::vector<Case> cases = {
        {{"EN_us", "en", " fr ", "xx", ""}, {"en", "fr"}},
        {{"pt-BR", "PT_pt", "de"}, {"pt", "de"}},
        {{"-en", "_", "zh-Hans"}, {"zh"}},
        {{"xx", "xx-YY"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given.join(u'|').toStdString());
        EXPECT_EQ(LocaleController::normalizeContentCodes(c.given), c.codes);
    }
}

TEST_F(LocaleControllerTest, ContentLanguagesStoreAndFallBackToTheUiLanguage) {
    LocaleController &lc = make(QStringLiteral("th_TH"));
    // No table for Thai, but the catalogue gets the system language as it is.
    EXPECT_EQ(lc.preferredContentLanguageCodes(), QStringList{QStringLiteral("th")});
    EXPECT_TRUE(lc.preferredContentLocalesOverride().isEmpty());

    finishWrite(lc.setPreferredContentLocales({QStringLiteral("EN_us"), QStringLiteral(" fr ")}));
    EXPECT_EQ(lc.preferredContentLanguageCodes(), (QStringList{"en", "fr"}));
    EXPECT_EQ(prefs->getStringList(LocaleController::kContentLocalesKey), (QStringList{"en", "fr"}));

    // Toggling normalises its argument, appends a missing code and removes a present one. A code
    // that is removed and toggled again therefore returns at the end: en, fr, de becomes fr, de
    // and then fr, de, en.
    finishWrite(lc.togglePreferredContentLocale(QStringLiteral(" DE ")));
    EXPECT_EQ(lc.preferredContentLocalesOverride(), (QStringList{"en", "fr", "de"}));
    finishWrite(lc.togglePreferredContentLocale(QStringLiteral("en")));
    EXPECT_EQ(lc.preferredContentLocalesOverride(), (QStringList{"fr", "de"}));
    finishWrite(lc.togglePreferredContentLocale(QStringLiteral("en")));
    EXPECT_EQ(lc.preferredContentLocalesOverride(), (QStringList{"fr", "de", "en"}));
    // A blank code changes nothing, and the task finishes without the clock being moved.
    runTask(lc.togglePreferredContentLocale(QStringLiteral("  ")));
    EXPECT_EQ(lc.preferredContentLocalesOverride(), (QStringList{"fr", "de", "en"}));

    // An empty list removes the key instead of storing an empty list, and the content languages
    // follow the interface language again, here ja and no longer th.
    finishWrite(lc.setPreferredContentLocales({}));
    EXPECT_FALSE(prefs->containsKey(LocaleController::kContentLocalesKey));
    finishWrite(lc.setLocale(QStringLiteral("ja")));
    EXPECT_EQ(lc.preferredContentLanguageCodes(), QStringList{QStringLiteral("ja")});

    // A new controller reads both back; stored unsupported codes are dropped.
    runTask(prefs->setStringList(LocaleController::kContentLocalesKey, {"ko", "xx", "KO-kr", "sv"}));
    // This replaces the controller behind lc, which must not be used from here on.
    LocaleController &again = make(QStringLiteral("th_TH"));
    EXPECT_EQ(again.locale(), QStringLiteral("ja"));
    EXPECT_EQ(again.preferredContentLocalesOverride(), (QStringList{"ko", "sv"}));
}

// nativeNameForCode expects a bare code and returns an unknown one unchanged, as with th.
// nativeName also takes a regional form and reduces it first, so in_ID is looked up as id.
TEST(LocaleNativeNamesTest, NamesOfCodes) {
    EXPECT_EQ(LocaleController::nativeNameForCode(QStringLiteral("fr")), QStringLiteral("Français"));
    EXPECT_EQ(LocaleController::nativeNameForCode(QStringLiteral("ja")), QStringLiteral("日本語"));
    EXPECT_EQ(LocaleController::nativeNameForCode(QStringLiteral("id")), QStringLiteral("Bahasa Indonesia"));
    EXPECT_EQ(LocaleController::nativeNameForCode(QStringLiteral("th")), QStringLiteral("th"));
    EXPECT_EQ(LocaleController::nativeName(QStringLiteral("pt_BR")), QStringLiteral("Português"));
    EXPECT_EQ(LocaleController::nativeName(QStringLiteral("in_ID")), QStringLiteral("Bahasa Indonesia"));
}

} // namespace
