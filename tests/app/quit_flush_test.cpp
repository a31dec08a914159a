/*
 * Checks that quitting from the window or the tray writes the library's pending history before the
 * program ends. The fixture starts the app on test storage and a tray service on a fake platform
 * layer that counts hides and exits. The tests fire the handlers the service registered there; to
 * quit, the service runs the callback given by startTray(), which flushes the app, and then asks
 * the layer to exit. Storage is read back after that exit.
 */
#include "app/kivo_app.h"
#include "providers/library/history/library_history.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library_fixture.h"
#include "services/platform/desktop_tray_service.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The tray's side of the platform, as far as the quit goes.
class QuitTrayIo final : public TrayIo {
public:
    // Filled when the service starts, so a test can fire window and menu events only after
    // startTray().
    Handlers handlers;
    int exits = 0;
    void initTray(const QString &, const QString &, Handlers h) override { handlers = std::move(h); }
    void setTrayMenu(const std::vector<TrayMenuItem> &) override {}
    void showWindow() override {}
    void hideWindow() override { ++hides; }
    void popUpContextMenu() override {}
    void setPreventClose(bool) override {}
    void destroyTray() override {}
    void removeTrayListeners() override {}
    // Only counted, so the test goes on and can look at the storage after the exit.
    void exitApp() override { ++exits; }
    int hides = 0;
};

class QuitFlushTest : public test::LibraryFixture {
protected:
    std::unique_ptr<KivoApp> startApp() {
        KivoAppOptions o;
        o.library = options();
        o.parental = StoreHandles{prefs.get(), &secure, &clock};
        o.languageCode = QStringLiteral("en");
        auto app = std::make_unique<KivoApp>(o);
        // Waits for the library's load, so that a test's changes are made to a loaded library.
        EXPECT_TRUE(test::runUntil([&] { return !app->library()->isLoading; }));
        return app;
    }
    std::unique_ptr<DesktopTrayService> startTray(KivoApp &app, bool closeToTray) {
        DesktopTrayService::Options options;
        options.io = &io;
        options.loadCloseToTray = [closeToTray]() -> std::optional<bool> { return closeToTray; };
        auto tray = std::make_unique<DesktopTrayService>(std::move(options));
        // The callback outlives this function and must not hold a bare reference to the app; once
        // the app is destroyed the pointer is null and the flush is skipped.
        QPointer<KivoApp> root(&app);
        test::runTask(tray->start(
            [root, this]() -> QCoro::Task<> {
                ++beforeQuit;
                if (root) {
                    auto flushing = root->flushBeforeQuit();
                    co_await flushing;
                }
            },
            {}));
        return tray;
    }
    static MediaItem film() {
        MediaItem m = item(QStringLiteral("film"), std::nullopt, MediaKind::vod, MediaOrigin::url);
        m.playUrl = QStringLiteral("http://203.0.113.7/film.mp4");
        return m;
    }
    // Lives in the fixture, so it outlasts the tray service, a local of the test that was given
    // its address.
    QuitTrayIo io;
    int beforeQuit = 0;
};

} // namespace

// Closing the window with close-to-tray off quits, once however often it is
// asked, and the history written only behind a timer is on disk before the
// program ends, with profile sync off.
TEST_F(QuitFlushTest, ClosingTheWindowQuitsOnceAndWritesTheLibraryFirst) {
    std::unique_ptr<KivoApp> app = startApp();
    std::unique_ptr<DesktopTrayService> tray = startTray(*app, false);
    // As a watch does: the history is written 5 s later.
    app->library()->history().upsertHistory(film());
    app->library()->persist().schedulePersist(PersistTarget::history);
    // Shows that the entry is still waiting and not yet stored; without these two checks an
    // earlier write could make the final one pass.
    ASSERT_FALSE(app->library()->persist().dirtyPersistTargets().empty());
    EXPECT_TRUE(test::runTask(storeFor(QStringLiteral("default")).loadHistory()).empty());

    // Three requests, two closes and one direct quit, must end in one flush and one exit.
    io.handlers.onWindowClose();
    io.handlers.onWindowClose();
    test::runTask(tray->quitApp());
    ASSERT_TRUE(test::runUntil([&] { return io.exits > 0; }));
    EXPECT_EQ(io.exits, 1);
    EXPECT_EQ(beforeQuit, 1);
    EXPECT_EQ(io.hides, 0);
    const std::vector<MediaItem> stored = test::runTask(storeFor(QStringLiteral("default")).loadHistory());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, u"film");
    app->dispose();
}

// With close-to-tray on, closing only hides; the tray's quit then writes.
TEST_F(QuitFlushTest, TheTraysQuitWritesTheLibraryWhenClosingOnlyHid) {
    std::unique_ptr<KivoApp> app = startApp();
    std::unique_ptr<DesktopTrayService> tray = startTray(*app, true);
    // As a watch does: the history is written 5 s later.
    app->library()->history().upsertHistory(film());
    app->library()->persist().schedulePersist(PersistTarget::history);
    io.handlers.onWindowClose();
    // Checked without running the event loop: the hide happens inside the handler call.
    EXPECT_EQ(io.hides, 1);
    EXPECT_EQ(io.exits, 0);
    io.handlers.onMenuItemClick(QStringLiteral("quit"));
    io.handlers.onMenuItemClick(QStringLiteral("quit"));
    ASSERT_TRUE(test::runUntil([&] { return io.exits > 0; }));
    EXPECT_EQ(beforeQuit, 1);
    EXPECT_EQ(test::runTask(storeFor(QStringLiteral("default")).loadHistory()).size(), 1u);
    app->dispose();
}
