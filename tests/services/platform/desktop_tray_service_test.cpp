#include "services/platform/desktop_tray_service.h"

#include "support/run_task.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <stdexcept>

namespace kivo {
namespace {

// Records every call of the service, in order.
class RecordingTrayIo final : public TrayIo {
public:
    QStringList calls;
    // Holds the latest menu, while `menus` counts how many were set; the count tells a rebuild
    // with equal content from no rebuild.
    std::vector<TrayMenuItem> menu;
    int menus = 0;
    Handlers handlers;
    bool failInit = false;
    bool preventClose = false;
    int exits = 0;

    // Handlers are kept before the possible throw, so a test can still send a window close after a
    // failed start.
    void initTray(const QString &icon, const QString &tooltip, Handlers h) override {
        handlers = std::move(h);
        // Set without a log entry, so prevent-close shows up in `calls` only when the service
        // changes it by itself.
        preventClose = true;
        calls << "init " + icon + " " + tooltip;
        if (failInit)
            throw std::runtime_error("no tray host");
    }
    void setTrayMenu(const std::vector<TrayMenuItem> &items) override {
        menu = items;
        ++menus;
    }
    void showWindow() override { calls << "show"; }
    void hideWindow() override { calls << "hide"; }
    void popUpContextMenu() override { calls << "popup"; }
    void setPreventClose(bool prevent) override {
        preventClose = prevent;
        calls << (prevent ? "prevent-close on" : "prevent-close off");
    }
    void destroyTray() override { calls << "destroy"; }
    void removeTrayListeners() override { calls << "remove-listeners"; }
    // Counts and returns, so the test process lives on and a second exit would be seen.
    void exitApp() override {
        ++exits;
        calls << "exit";
    }
};

class FakeTrayPlayback final : public TrayPlayback {
public:
    bool item = false;
    bool isPlaying = false;
    bool mini = false;
    // Not owned; when null, stop() and expand() leave no trace.
    QStringList *calls = nullptr;

    bool hasItem() const override { return item; }
    bool playing() const override { return isPlaying; }
    bool inMiniWindow() const override { return mini; }
    // Flips even without an item, so the refusal to toggle an empty player has to come from the
    // service.
    QCoro::Task<> togglePlayPause() override {
        isPlaying = !isPlaying;
        emit changed();
        co_return;
    }
    // Changes the state without emitting changed(), unlike togglePlayPause() and set().
    QCoro::Task<> stop() override {
        if (calls)
            *calls << "stop playback";
        item = false;
        isPlaying = false;
        co_return;
    }
    QCoro::Task<> expand() override {
        if (calls)
            *calls << "expand";
        mini = false;
        co_return;
    }
    // Both values are in place before the single signal, so a listener sees one change and not a
    // half-updated state.
    void set(bool hasItem, bool isPlayingNow) {
        item = hasItem;
        isPlaying = isPlayingNow;
        emit changed();
    }
};

struct Tray : ::testing::Test {
    RecordingTrayIo io;
    FakeTrayPlayback playback;
    // Empty means nothing was stored. Tests set it after SetUp has built the service, so the value
    // has to be read in start() and not in the constructor.
    std::optional<bool> storedCloseToTray;
    QStringList events;
    QStringList errors;
    int journalFlushes = 0;
    std::unique_ptr<DesktopTrayService> tray;

    void SetUp() override {
        playback.calls = &io.calls;
        tray = std::make_unique<DesktopTrayService>(makeOptions("dev"));
    }

    // The options hold pointers into the fixture, so a service built from them must not outlive
    // it.
    DesktopTrayService::Options makeOptions(const QString &channel) {
        DesktopTrayService::Options o;
        o.io = &io;
        o.channel = channel;
        o.loadCloseToTray = [this] { return storedCloseToTray; };
        o.storeCloseToTray = [this](bool on) -> QCoro::Task<> {
            storedCloseToTray = on;
            co_return;
        };
        o.noteEvent = [this](const QString &e) { events << e; };
        // Logs to the recorder so that the flush has a visible place in the quit order.
        o.flushJournal = [this]() -> QCoro::Task<> {
            ++journalFlushes;
            io.calls << "flush journal";
            co_return;
        };
        o.reportError = [this](const QString &e) { errors << e; };
        return o;
    }

    // By default both callbacks are empty functions, so many tests also prove that the service
    // copes without them.
    void start(std::function<QCoro::Task<>()> beforeQuit = {}, std::function<void()> settings = {}) {
        test::runTask(tray->start(std::move(beforeQuit), std::move(settings)));
    }

    // Flattens a menu for comparison: a disabled Resume entry becomes "pause_resume=Resume!", an
    // enabled one lacks the "!", and a separator is "-".
    static QStringList describe(const std::vector<TrayMenuItem> &items) {
        QStringList out;
        for (const TrayMenuItem &i : items)
            out << (i.separator ? QStringLiteral("-") : i.key + "=" + i.label.value_or("") + (i.disabled ? "!" : ""));
        return out;
    }

    // Lets detached tasks and queued calls run.
    static void settle() { QCoreApplication::processEvents(); }
};

// The label follows `playing` alone and the disabled mark follows `item` alone, so the four rows
// cover each combination.
TEST(TrayMenu, EntriesByPlaybackState) {
    const TrayLabels en;
    const QList<std::tuple<bool, bool, QString>> cases{
        {false, false, "Resume!"},
        {true, false, "Resume"},
        {true, true, "Pause"},
        // A session that reports playing without an item still cannot toggle.
        {false, true, "Pause!"},
    };
    for (const auto &[item, playing, second] : cases) {
        const auto entries = trayMenuItems(item, playing, en);
        // Stops here on a wrong size, since entries[3] is read below.
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(Tray::describe(entries),
                  (QStringList{"open=Open", "pause_resume=" + second, "settings=Settings", "-", "quit=Quit"}))
            << item << playing;
        EXPECT_EQ(entries[3].key, QStringLiteral("__separator__"));
    }
    // The five labels are joined in a fixed order with U+0001, so changing one label changes the
    // key.
    EXPECT_EQ(en.key(), QStringLiteral("Open\u0001Pause\u0001Resume\u0001Settings\u0001Quit"));
}

TEST_F(Tray, IconAndTooltipFollowTheChannel) {
    start();
    // value(0) yields an empty string if nothing was called, so the check fails instead of reading
    // out of range.
    EXPECT_EQ(io.calls.value(0), QStringLiteral("init assets/branding/kivo_tray_dev.ico KIVO Dev"));
    // Never started: both values come from the channel alone.
    DesktopTrayService stable(makeOptions("stable"));
    EXPECT_EQ(stable.trayIconAsset(), QStringLiteral("assets/branding/kivo_tray.ico"));
    EXPECT_EQ(stable.tooltip(), QStringLiteral("KIVO"));
}

TEST_F(Tray, MenuFollowsPlaybackAndLabels) {
    start();
    EXPECT_EQ(describe(io.menu).value(1), QStringLiteral("pause_resume=Resume!"));
    tray->bindPlayback(&playback);
    // Later counts are relative to this one, so the test does not depend on how many menus start()
    // and binding build.
    const int afterBind = io.menus;
    playback.set(true, true);
    EXPECT_EQ(describe(io.menu).value(1), QStringLiteral("pause_resume=Pause"));
    playback.set(true, false);
    EXPECT_EQ(describe(io.menu).value(1), QStringLiteral("pause_resume=Resume"));
    // Two changes of state, two rebuilds: one for playing, one for paused.
    EXPECT_EQ(io.menus, afterBind + 2);

    // A notification that changes neither builds nothing.
    emit playback.changed();
    EXPECT_EQ(io.menus, afterBind + 2);
    // Binding the same session again does nothing either.
    tray->bindPlayback(&playback);
    EXPECT_EQ(io.menus, afterBind + 2);

    // Labels alone rebuild.
    test::runTask(tray->setLabels({"Öffnen", "Pause", "Fortsetzen", "Einstellungen", "Beenden"}));
    EXPECT_EQ(io.menus, afterBind + 3);
    // The second entry reads "Fortsetzen" because playback is still paused with an item from the
    // last set().
    EXPECT_EQ(describe(io.menu), (QStringList{"open=Öffnen", "pause_resume=Fortsetzen", "settings=Einstellungen",
                                              "-", "quit=Beenden"}));
    // The same labels again still rebuild (forced).
    test::runTask(tray->setLabels({"Öffnen", "Pause", "Fortsetzen", "Einstellungen", "Beenden"}));
    EXPECT_EQ(io.menus, afterBind + 4);
    // The generation counts each menu set since the start, including those before the binding.
    EXPECT_EQ(tray->menuGeneration(), io.menus);
}

TEST_F(Tray, MenuClicks) {
    int settingsOpened = 0;
    start({}, [&] {
        io.calls << "settings";
        ++settingsOpened;
    });
    tray->bindPlayback(&playback);
    io.handlers.onMenuItemClick("pause_resume");
    settle();
    EXPECT_FALSE(playback.isPlaying) << "nothing to toggle without an item";
    playback.set(true, true);
    io.handlers.onMenuItemClick("pause_resume");
    settle();
    EXPECT_FALSE(playback.isPlaying);
    // The toggle's own changed() signal rebuilt the menu; the test did not trigger it.
    EXPECT_EQ(describe(io.menu).value(1), QStringLiteral("pause_resume=Resume"));

    io.calls.clear();
    io.handlers.onMenuItemClick("settings");
    // The window is shown before the settings callback runs, and both happen within the click,
    // without settle().
    EXPECT_EQ(io.calls, (QStringList{"show", "settings"}));
    io.handlers.onMenuItemClick("open");
    io.handlers.onMenuItemClick("nothing-of-ours");
    io.handlers.onLeftClick();
    io.handlers.onRightClick();
    // "open" and the left click each add a "show", the unknown key adds nothing, and the right
    // click adds "popup".
    EXPECT_EQ(io.calls, (QStringList{"show", "settings", "show", "show", "popup"}));
    // Settings, open and the left click make three.
    EXPECT_EQ(events.count("tray-show"), 3);
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(Tray, CloseToTrayHidesAndIsStored) {
    storedCloseToTray = true;
    start();
    EXPECT_TRUE(tray->closeToTray());
    io.calls.clear();
    io.handlers.onWindowClose();
    settle();
    // The exact list also proves that playback was not stopped and nothing was torn down.
    EXPECT_EQ(io.calls, QStringList{"hide"});
    EXPECT_EQ(events, QStringList{"tray-hide"});
    EXPECT_EQ(io.exits, 0);

    test::runTask(tray->setCloseToTray(false));
    EXPECT_EQ(storedCloseToTray, false);
    // Prevent-close stays on with the setting off, so a close still goes through onWindowClose,
    // where the ordered quit begins.
    EXPECT_TRUE(io.preventClose);
}

// With close-to-tray off a close would normally quit; the mini window takes precedence.
TEST_F(Tray, ClosingTheMiniWindowExpandsThePlayer) {
    storedCloseToTray = false;
    start();
    tray->bindPlayback(&playback);
    playback.mini = true;
    io.calls.clear();
    io.handlers.onWindowClose();
    settle();
    EXPECT_EQ(io.calls, QStringList{"expand"});
    EXPECT_FALSE(tray->quitting());
}

TEST_F(Tray, CloseWithoutCloseToTrayQuitsOnceInOrder) {
    start([this]() -> QCoro::Task<> {
        io.calls << "before quit";
        co_return;
    });
    tray->bindPlayback(&playback);
    playback.set(true, true);
    io.calls.clear();
    io.handlers.onWindowClose();
    settle();
    // A second close and a Quit from the menu change nothing.
    io.handlers.onWindowClose();
    test::runTask(tray->quitApp());
    settle();
    // Playback stops before the caller's hook, listeners go before the icon they belong to, and
    // the journal is flushed just before the exit, after which nothing more could be written.
    EXPECT_EQ(io.calls, (QStringList{"stop playback", "before quit", "remove-listeners", "destroy",
                                     "prevent-close off", "flush journal", "exit"}));
    EXPECT_EQ(io.exits, 1);
    EXPECT_EQ(events, QStringList{"quit"});
    EXPECT_TRUE(tray->quitting());
}

TEST_F(Tray, QuitGoesOnPastFailingSteps) {
    // The co_return after the throw makes this lambda a coroutine, so the error surfaces when the
    // task is awaited, not when the hook is called.
    start([]() -> QCoro::Task<> {
        throw std::runtime_error("sync flush failed");
        co_return;
    });
    io.handlers.onMenuItemClick("quit");
    // Comes before settle(), so it may find the first quit still under way.
    io.handlers.onMenuItemClick("quit");
    settle();
    EXPECT_EQ(io.exits, 1);
    EXPECT_EQ(journalFlushes, 1);
}

TEST_F(Tray, AFailedStartIsJournalledAndClosingStillQuits) {
    io.failInit = true;
    storedCloseToTray = true;
    start();
    // A failed start still counts as started.
    EXPECT_TRUE(tray->started());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Failed to start system tray: no tray host"));
    EXPECT_EQ(io.menus, 0);
    // No icon brings a hidden window back: closing quits instead.
    io.handlers.onWindowClose();
    settle();
    EXPECT_EQ(io.exits, 1);
}

TEST_F(Tray, DisposeRemovesTheTrayOnce) {
    start();
    tray->bindPlayback(&playback);
    io.calls.clear();
    tray->dispose();
    tray->dispose();
    EXPECT_EQ(io.calls, (QStringList{"remove-listeners", "destroy"}));
    const int menus = io.menus;
    // After dispose() the service no longer reacts to the player, although the binding was never
    // undone by hand.
    playback.set(true, true);
    EXPECT_EQ(io.menus, menus);
    // Destroying a disposed service must not be taken for a quit.
    tray.reset();
    EXPECT_EQ(io.exits, 0);
}

} // namespace
} // namespace kivo
