/*
 * Checks how the program decides between desktop and TV layout, and what follows from that choice.
 * An environment variable, a saved preference and device hints go into
 * LayoutModeResolver::resolve, while a separate asynchronous probe asks the platform channel
 * whether the device is a TV. DesktopUi, TvPlatform and AppCapabilities then answer from that
 * process-wide state, so the fixture clears it around each test. Host names and display size are
 * covered by plain tests that need no layout.
 */
#include "platform/display_capability.h"
#include "platform/kivo_host.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"

#include "support/run_task.h"

#include <QHash>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Resolver and probe keep their results in static state. Clearing before the test guards against
// what ran earlier, and clearing afterwards keeps a TV layout from leaking into tests that do not
// use this fixture.
class LayoutModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        LayoutModeResolver::resetForTesting();
        TvPlatform::resetForTesting();
    }
    void TearDown() override {
        LayoutModeResolver::resetForTesting();
        TvPlatform::resetForTesting();
    }
};

// One row of the decision table. The preference is the one in force after resolving, which can
// differ from the saved one; forced is true only where the environment itself names tv or desktop.
struct ResolveCase {
    const char *label;
    EnvironmentMap env;
    std::optional<LayoutModePreference> saved;
    LayoutMode mode;
    LayoutModePreference preference;
    bool forced;
};

// KIVO_UI is looked at first: tv or desktop in any letter case wins over the saved choice, and
// auto sets the saved choice aside. Other text, including " tv" with its blank, is ignored and the
// saved choice applies. In automatic mode a SteamDeck value of exactly "1" gives the TV layout,
// otherwise desktop. So AUTO with SteamDeck=1 and saved desktop ends as TV with the automatic
// preference, not forced.
TEST_F(LayoutModeTest, ResolvesFromEnvironmentAndSavedChoice) {
    using P = LayoutModePreference;
    const std::vector<ResolveCase> cases = {
        {"nothing set", {}, std::nullopt, LayoutMode::desktop, P::automatic, false},
        {"TV in capitals", {{"KIVO_UI", "TV"}}, std::nullopt, LayoutMode::tv, P::tv, true},
        {"blank before tv is ignored",
         {{"KIVO_UI", " tv"}},
         std::nullopt,
         LayoutMode::desktop,
         P::automatic,
         false},
        {"desktop beats saved tv", {{"KIVO_UI", "Desktop"}}, P::tv, LayoutMode::desktop, P::desktop, true},
        {"tv beats saved desktop", {{"KIVO_UI", "tv"}}, P::desktop, LayoutMode::tv, P::tv, true},
        {"auto sets saved tv aside", {{"KIVO_UI", "auto"}}, P::tv, LayoutMode::desktop, P::automatic, false},
        {"auto with steam deck",
         {{"KIVO_UI", "AUTO"}, {"SteamDeck", "1"}},
         P::desktop,
         LayoutMode::tv,
         P::automatic,
         false},
        {"unknown text falls to saved", {{"KIVO_UI", "phone"}}, P::tv, LayoutMode::tv, P::tv, false},
        {"empty text falls to saved", {{"KIVO_UI", ""}}, P::desktop, LayoutMode::desktop, P::desktop, false},
        {"steam deck 1", {{"SteamDeck", "1"}}, std::nullopt, LayoutMode::tv, P::automatic, false},
        {"steam deck true is not 1",
         {{"SteamDeck", "true"}},
         std::nullopt,
         LayoutMode::desktop,
         P::automatic,
         false},
        {"steam deck with blank",
         {{"SteamDeck", "1 "}},
         std::nullopt,
         LayoutMode::desktop,
         P::automatic,
         false},
        {"saved desktop on a steam deck",
         {{"SteamDeck", "1"}},
         P::desktop,
         LayoutMode::desktop,
         P::desktop,
         false},
        {"saved auto", {}, P::automatic, LayoutMode::desktop, P::automatic, false},
        {"saved tv", {}, P::tv, LayoutMode::tv, P::tv, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Puts each row back to the undecided state, so a row cannot pass on what the previous one
        // left behind.
        LayoutModeResolver::resetForTesting();
        EXPECT_EQ(LayoutModeResolver::resolve(c.saved, c.env), c.mode);
        EXPECT_EQ(LayoutModeResolver::mode(), c.mode);
        EXPECT_EQ(LayoutModeResolver::preference(), c.preference);
        EXPECT_EQ(LayoutModeResolver::isEnvForced(), c.forced);
        EXPECT_EQ(DesktopUi::enabled(), c.mode == LayoutMode::desktop);
        // No probe has run in this test, so the TV shell follows from the layout alone.
        EXPECT_EQ(TvPlatform::isTvShell(), c.mode == LayoutMode::tv);
    }
}

// Code that asks too early gets the desktop interface, while mode and preference stay without a
// value, so undecided can be told from a decided desktop.
TEST_F(LayoutModeTest, NothingIsDecidedBeforeResolve) {
    EXPECT_EQ(LayoutModeResolver::mode(), std::nullopt);
    EXPECT_EQ(LayoutModeResolver::preference(), std::nullopt);
    EXPECT_FALSE(LayoutModeResolver::isEnvForced());
    EXPECT_TRUE(DesktopUi::enabled());
    EXPECT_FALSE(TvPlatform::isTvShell());
}

// Answers each method from a table; a method without an entry fails.
class TableTvChannel : public TvPlatformChannel {
public:
    explicit TableTvChannel(QHash<QString, QVariant> answers) : m_answers(std::move(answers)) {}
    // A coroutine, so the exception for a missing entry travels in the task and appears where the
    // task is awaited.
    QCoro::Task<QVariant> invoke(QString method) override {
        // Counted before the lookup, so failed questions are included in the total.
        ++calls;
        if (!m_answers.contains(method))
            throw PlatformChannelError("no answer for " + method.toStdString());
        co_return m_answers.value(method);
    }
    int calls = 0;

private:
    QHash<QString, QVariant> m_answers;
};

// With no channel passed in, the built-in one is used. Its failure must end as an ordinary "no TV"
// answer and must not reach the caller as an exception.
TEST_F(LayoutModeTest, DesktopChannelFailsAndCountsAsNoTv) {
    LayoutModeResolver::resolve(std::nullopt, {});
    EXPECT_FALSE(test::runTask(TvPlatform::ensureInitialized()));
    EXPECT_EQ(TvPlatform::isAndroidTv(), false);
    EXPECT_EQ(TvPlatform::isEmulator(), false);
    EXPECT_EQ(TvPlatform::memoryClassMb(), std::nullopt);
    EXPECT_FALSE(TvPlatform::isTvShell());
    EXPECT_TRUE(DesktopUi::enabled());
}

// The probe asks three questions and keeps the outcome for the process. It is all or nothing: in
// the last row both flags answer true, but the missing memory answer turns them back to false. A
// null answer reads as false or no value, and a memory class of 0 or -5 counts as unknown.
TEST_F(LayoutModeTest, ProbeAnswersAreKeptAndAskedOnce) {
    struct Case {
        const char *label;
        QHash<QString, QVariant> answers;
        bool tv;
        bool emulator;
        std::optional<int> memory;
    };
    const std::vector<Case> cases = {
        {"a tv", {{"isAndroidTv", true}, {"isEmulator", false}, {"memoryClassMb", 256}}, true, false, 256},
        {"missing answers",
         {{"isAndroidTv", QVariant()}, {"isEmulator", QVariant()}, {"memoryClassMb", QVariant()}},
         false,
         false,
         std::nullopt},
        {"zero memory",
         {{"isAndroidTv", false}, {"isEmulator", true}, {"memoryClassMb", 0}},
         false,
         true,
         std::nullopt},
        {"negative memory",
         {{"isAndroidTv", false}, {"isEmulator", false}, {"memoryClassMb", -5}},
         false,
         false,
         std::nullopt},
        {"one call fails", {{"isAndroidTv", true}, {"isEmulator", true}}, false, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Needed because the probe remembers its answer. Without it the second row would get the
        // first row's result and its channel would see no calls.
        TvPlatform::resetForTesting();
        TableTvChannel channel(c.answers);
        EXPECT_EQ(test::runTask(TvPlatform::ensureInitialized(channel)), c.tv);
        // Three calls are expected in the failing row too, since the fake counts a question before
        // it fails.
        EXPECT_EQ(channel.calls, 3);
        EXPECT_EQ(TvPlatform::isAndroidTv(), c.tv);
        EXPECT_EQ(TvPlatform::isEmulator(), c.emulator);
        EXPECT_EQ(TvPlatform::memoryClassMb(), c.memory);
        // The layout is undecided here, so the TV shell follows the probe alone.
        EXPECT_EQ(TvPlatform::isTvShell(), c.tv);
        // A second probe gives the first answer without calling again.
        EXPECT_EQ(test::runTask(TvPlatform::ensureInitialized(channel)), c.tv);
        EXPECT_EQ(channel.calls, 3);
    }
}

// Either source is enough for the TV shell: the chosen TV layout or a probe that finds a TV.
// DesktopUi follows the layout only, which is why the second half ends with both answers true.
TEST_F(LayoutModeTest, TvLayoutOverridesTheProbe) {
    TableTvChannel channel({{"isAndroidTv", false}, {"isEmulator", false}, {"memoryClassMb", 128}});
    LayoutModeResolver::resolve(LayoutModePreference::tv, {});
    test::runTask(TvPlatform::ensureInitialized(channel));
    EXPECT_TRUE(TvPlatform::isTvShell());
    EXPECT_FALSE(DesktopUi::enabled());

    // A TV device in the desktop layout shows the TV shell by the probe.
    LayoutModeResolver::resetForTesting();
    // Drops the remembered "no TV" of the first channel; otherwise the second channel would not be
    // asked.
    TvPlatform::resetForTesting();
    TableTvChannel tv({{"isAndroidTv", true}, {"isEmulator", false}, {"memoryClassMb", 128}});
    LayoutModeResolver::resolve(LayoutModePreference::desktop, {});
    test::runTask(TvPlatform::ensureInitialized(tv));
    EXPECT_TRUE(TvPlatform::isTvShell());
    EXPECT_TRUE(DesktopUi::enabled());
}

TEST(KivoHostTest, BuildNamesAndLabels) {
    struct Case {
        QString name;
        KivoHostKind kind;
        const char *label;
    };
    // Letter case is ignored but blanks are not trimmed, so "TIZEN" matches and " tizen" does not.
    // Unknown and empty names fall back to android, "windows" among them.
    const std::vector<Case> cases = {
        {"tizen", KivoHostKind::tizen, "Tizen"},      {"TIZEN", KivoHostKind::tizen, "Tizen"},
        {"WebOS", KivoHostKind::webos, "webOS"},      {"android", KivoHostKind::android, "Android"},
        {"", KivoHostKind::android, "Android"},       {"windows", KivoHostKind::android, "Android"},
        {" tizen", KivoHostKind::android, "Android"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(KivoHost::fromBuildName(c.name), c.kind);
        EXPECT_EQ(KivoHost::label(c.kind), QLatin1String(c.label));
    }
    // This build is the desktop program.
    EXPECT_EQ(KivoHost::current(), KivoHostKind::android);
    EXPECT_EQ(KivoHost::label(), QStringLiteral("Android"));
    EXPECT_EQ(Distribution::label(), QStringLiteral("Sideload"));
}

// Chromecast depends on the layout, while castToDevice holds in both: on the desktop LAN casting
// is there although Chromecast is not.
TEST_F(LayoutModeTest, CapabilitiesFollowTheLayout) {
    LayoutModeResolver::resolve(LayoutModePreference::desktop, {});
    EXPECT_TRUE(AppCapabilities::torrents());
    EXPECT_TRUE(AppCapabilities::lanCast());
    EXPECT_FALSE(AppCapabilities::chromecast());
    EXPECT_TRUE(AppCapabilities::castToDevice());
    EXPECT_TRUE(AppCapabilities::googleDriveSync());

    // Resolving again without a reset replaces the earlier decision, and the capabilities are
    // worked out from the new one.
    LayoutModeResolver::resolve(LayoutModePreference::tv, {});
    EXPECT_TRUE(AppCapabilities::chromecast());
    EXPECT_TRUE(AppCapabilities::castToDevice());
    EXPECT_TRUE(AppCapabilities::googleDriveSync());
}

TEST(DisplayCapabilityTest, UhdNeedsBothSides) {
    struct Case {
        QSize size;
        bool uhd;
    };
    // The longer side needs 3840 and the shorter 2160, in either orientation. 2160x3840 passes,
    // while 3840x2159 and 3839x2160 each miss by one pixel.
    const std::vector<Case> cases = {
        {{3840, 2160}, true}, {{3840, 2159}, false}, {{2160, 3840}, true}, {{3839, 2160}, false},
        {{7680, 4320}, true}, {{0, 0}, false},       {{3840, 0}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        EXPECT_EQ(DisplayCapability::supportsUhd(c.size), c.uhd);
    }
    // Without a window there is nothing to measure.
    EXPECT_FALSE(DisplayCapability::supportsUhd());
}

} // namespace
