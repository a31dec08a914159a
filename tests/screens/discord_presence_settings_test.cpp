#include "screens/settings/discord_presence_settings_model.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/discord/discord_ipc_client.h"
#include "services/discord/discord_presence_service.h"
#include "services/storage/preference_store.h"
#include "support/fake_discord_ipc.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The Discord panel's model over the real presence service, connected to
// the fake Discord client's IPC socket in a private runtime folder.
class DiscordPanel : public ::testing::Test {
protected:
    void SetUp() override {
        savedRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath(QStringLiteral("logs"));
        o.redactor = &redactor;
        o.console = [](LogLevel, const QString &) {};
        log = std::make_unique<KivoLog>(o);
        KivoLog::installInstance(log.get());
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs.json")));
        prefs->loadSync();
        discord = std::make_unique<FakeDiscordIpc>(dir.filePath(QStringLiteral("discord-ipc-0")));
        QString why;
        ASSERT_TRUE(discord->listen(&why)) << why.toStdString();
    }
    void TearDown() override {
        model.reset();
        service.reset();
        discord.reset();
        KivoLog::installInstance(nullptr);
        qputenv("XDG_RUNTIME_DIR", savedRuntimeDir);
    }
    // The service as the program starts it, with the stored switches.
    void startService(std::optional<bool> enabled, std::optional<bool> hideTitle = std::nullopt) {
        if (enabled)
            runTask(prefs->setBool(DiscordPresenceService::kPrefEnabled, *enabled));
        if (hideTitle)
            runTask(prefs->setBool(DiscordPresenceService::kPrefHideTitle, *hideTitle));
        DiscordPresenceService::Options o;
        o.clock = &clock;
        o.prefs = prefs.get();
        o.settings.applicationId = QStringLiteral("1234567890123456789");
        o.connector = [this, settings = o.settings] {
            ++connects;
            return createAndInitializeRpc(settings, &clock);
        };
        service = std::make_unique<DiscordPresenceService>(o);
        DiscordPresenceService::installInstance(service.get());
        runTask(service->start());
        spinFor(30ms);
        model = std::make_unique<DiscordPresenceSettingsModel>();
    }
    // What the service's setter does once the switch row settled: the write
    // goes after the next frame (64 ms on the clock without frames).
    void settle(QCoro::Task<> task) {
        clock.advanceMs(100);
        spinFor(30ms);
        runTask(std::move(task));
        spinFor(30ms);
    }

    TempDir dir;
    QByteArray savedRuntimeDir;
    ManualClock clock;
    LogRedactor redactor;
    std::unique_ptr<KivoLog> log;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<FakeDiscordIpc> discord;
    std::unique_ptr<DiscordPresenceService> service;
    std::unique_ptr<DiscordPresenceSettingsModel> model;
    int connects = 0;
};

} // namespace

// Presence off hides the second row at once; the stored hide-title value
// stays for the next time and the activity is cleared on Discord.
TEST_F(DiscordPanel, TurningPresenceOffHidesTheSecondSwitchAndKeepsItsValue) {
    startService(std::nullopt, true);
    ASSERT_TRUE(runUntil([&] { return !discord->activities().empty(); }));
    EXPECT_TRUE(model->enabled());
    EXPECT_TRUE(model->hideTitle());

    model->showEnabled(false);
    EXPECT_FALSE(model->enabled()); // the second row goes with this
    EXPECT_TRUE(service->enabled()); // nothing written before the row settles
    settle(model->applyEnabled(false));
    EXPECT_FALSE(service->enabled());
    EXPECT_FALSE(model->enabled());
    EXPECT_EQ(prefs->getBool(DiscordPresenceService::kPrefEnabled), false);
    EXPECT_EQ(prefs->getBool(DiscordPresenceService::kPrefHideTitle), true);
    EXPECT_TRUE(model->hideTitle());
    ASSERT_TRUE(runUntil([&] { return discord->activities().back().is_null(); }));
}

// Two quick toggles of the first row (off, then on again) reach the service
// once, with the last value: Discord never sees the presence cleared.
TEST_F(DiscordPanel, TwoQuickTogglesCallTheSetterOnceWithTheLastValue) {
    startService(true);
    ASSERT_TRUE(runUntil([&] { return !discord->activities().empty(); }));
    const std::size_t before = discord->activities().size();
    model->showEnabled(false);
    model->showEnabled(true);
    settle(model->applyEnabled(true));
    EXPECT_TRUE(service->enabled());
    EXPECT_TRUE(model->enabled());
    EXPECT_EQ(connects, 1);
    for (std::size_t i = before; i < discord->activities().size(); ++i)
        EXPECT_FALSE(discord->activities()[i].is_null());

    // From off: on and off again within the settle time never connects.
    service.reset();
    discord->stop();
    connects = 0;
    startService(false);
    model->showEnabled(true);
    model->showEnabled(false);
    settle(model->applyEnabled(false));
    EXPECT_EQ(connects, 0);
    EXPECT_FALSE(model->enabled());
}

// The panel ends showing what the service holds; a panel gone while the
// setter runs leaves the service's value in force.
TEST_F(DiscordPanel, ThePanelFollowsTheServiceAndAClosedPanelTouchesNothing) {
    startService(true);
    model->showHideTitle(true);
    auto hiding = model->applyHideTitle(true);
    model.reset();
    settle(std::move(hiding));
    EXPECT_TRUE(service->hideTitle());
    EXPECT_EQ(prefs->getBool(DiscordPresenceService::kPrefHideTitle), true);

    model = std::make_unique<DiscordPresenceSettingsModel>();
    EXPECT_TRUE(model->hideTitle());
    // Changed elsewhere while the panel was open: the next settle takes the service's value.
    model->showEnabled(false);
    auto enabling = model->applyEnabled(false);
    settle(std::move(enabling));
    EXPECT_FALSE(model->enabled());
}
