/*
 * Checks the desktop shortcuts on two levels: a table from key and modifiers to an intent, then
 * the effect of handled keys on a real router, modal host and messenger. handleKey returns whether
 * the key was used. Escape goes to an open dialog first, then to the snack bar and then to the
 * page stack, using one of them per press. The fixture turns the desktop layout on, and a test
 * must call start before sending a key, because that builds the router and the key handler.
 */
#include "app/kivo_router.h"
#include "screens/shell/desktop_shortcut_keys.h"

#include "platform/layout_mode.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library_fixture.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;
using Intent = DesktopShortcutKeys::Intent;

namespace {

// The desktop keys over a real router, the app's modal host and its messenger.
class DesktopShortcutKeysTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        DesktopUi::setEnabledOverride(true);
        library = &makeLibrary();
        // The library is put into its ready state by hand, loaded and past onboarding, without
        // running a real load.
        library->isLoading = false;
        library->lifecycle().setOnboardingCompleted(true);
        refresh = std::make_unique<RouterRefresh>(library);
    }
    // Users go before what they use: the keys point to the router, and the router to the refresh
    // object. The layout override is static, so it is cleared to keep it from reaching other
    // tests.
    void TearDown() override {
        keys.reset();
        router.reset();
        refresh.reset();
        DesktopUi::setEnabledOverride(std::nullopt);
        LibraryFixture::TearDown();
    }
    // Each call builds a new router and key handler, while the modal host and the messenger stay
    // the same for the whole test.
    void start(const QString &location, bool openedViaLink = false) {
        RouterOptions o;
        o.openedViaExternalDeepLink = openedViaLink;
        // No external link is ever being handled, and one given to the router is ignored, so the
        // keys alone move the location.
        o.handlingExternalLink = [] { return false; };
        o.handleExternalLink = [](const QString &) {};
        o.refresh = refresh.get();
        router = std::make_unique<KivoRouter>(o);
        router->start(location);
        keys = std::make_unique<DesktopShortcutKeys>();
        keys->setRouter(router.get());
        keys->setMessenger(&messenger);
        keys->setModals(&modals);
    }
    bool escape() { return keys->handleKey(Qt::Key_Escape, Qt::NoModifier); }

    // Owned by the fixture's base class, which handed it out by reference.
    LibraryProvider *library = nullptr;
    std::unique_ptr<RouterRefresh> refresh;
    std::unique_ptr<KivoRouter> router;
    // The modal host and the messenger are declared before the keys that point to them, so they
    // are destroyed later.
    AppModalHost modals;
    AppScaffoldMessenger messenger{clock};
    std::unique_ptr<DesktopShortcutKeys> keys;
};

} // namespace

// The modifiers must match exactly, so an extra Shift, Alt or Meta gives none. The keypad flag is
// the exception: Ctrl+F opens the search with or without it.
TEST(DesktopShortcutKeysBindings, EachIntentNeedsItsModifiersAlone) {
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        Intent intent;
    } cases[] = {
        {Qt::Key_K, Qt::ControlModifier, Intent::openSearch},
        {Qt::Key_F, Qt::ControlModifier, Intent::openSearch},
        {Qt::Key_F, Qt::ControlModifier | Qt::KeypadModifier, Intent::openSearch},
        {Qt::Key_Comma, Qt::ControlModifier, Intent::openSettings},
        {Qt::Key_Escape, Qt::NoModifier, Intent::goBack},
        {Qt::Key_Left, Qt::AltModifier, Intent::goBack},
        {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, Intent::none},
        {Qt::Key_F, Qt::ControlModifier | Qt::AltModifier, Intent::none},
        {Qt::Key_Comma, Qt::ControlModifier | Qt::MetaModifier, Intent::none},
        {Qt::Key_K, Qt::NoModifier, Intent::none},
        {Qt::Key_Escape, Qt::ShiftModifier, Intent::none},
        {Qt::Key_Left, Qt::NoModifier, Intent::none},
        {Qt::Key_Left, Qt::AltModifier | Qt::ControlModifier, Intent::none},
        {Qt::Key_S, Qt::ControlModifier, Intent::none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopShortcutKeys::intentFor(c.key, int(c.modifiers)), c.intent)
            << c.key << " " << int(c.modifiers);
}

TEST_F(DesktopShortcutKeysTest, SearchIsPushedAndSettingsReplaceTheLocation) {
    start(QStringLiteral("/tv"));
    ASSERT_TRUE(keys->handleKey(Qt::Key_K, Qt::ControlModifier));
    EXPECT_EQ(router->location(), u"/search");
    // The search was pushed on top of /tv, so going back pops it and /tv is still there.
    EXPECT_TRUE(keys->handleKey(Qt::Key_Left, Qt::AltModifier));
    EXPECT_EQ(router->location(), u"/tv");
    ASSERT_TRUE(keys->handleKey(Qt::Key_Comma, Qt::ControlModifier));
    EXPECT_EQ(router->location(), u"/settings");
    EXPECT_FALSE(router->pop()) << "the settings replaced the location";
}

TEST_F(DesktopShortcutKeysTest, EscapeClosesADialogThenTheSnackBarThenNavigates) {
    start(QStringLiteral("/home"));
    // The test piles up all that Escape can act on, a pushed page, a snack bar and a dialog, and
    // then removes them one press at a time.
    router->push(QStringLiteral("/search"));
    messenger.showText(QStringLiteral("Saved"));
    ASSERT_TRUE(messenger.barOnScreen());
    auto dialog = modals.show(QUrl(QStringLiteral("qrc:/dialog.qml")), nullptr);
    ASSERT_EQ(modals.rowCount(), 1);

    ASSERT_TRUE(escape());
    // The dialog's task ends without a value, just as if nothing had been chosen. The bar and the
    // page must be untouched by this press.
    EXPECT_EQ(runTask(std::move(dialog)), std::nullopt) << "dismissed";
    EXPECT_TRUE(messenger.barOnScreen());
    EXPECT_EQ(router->location(), u"/search");

    ASSERT_TRUE(escape());
    // The press only starts the bar's exit, and it counts as on screen until kExitMs has passed on
    // the manual clock.
    clock.advanceMs(AppScaffoldMessenger::kExitMs);
    EXPECT_FALSE(messenger.barOnScreen());
    EXPECT_EQ(router->location(), u"/search");

    // With the dialog and the bar gone, the third press reaches the router and pops /search.
    ASSERT_TRUE(escape());
    EXPECT_EQ(router->location(), u"/home");
    // A top-level page with nothing to pop: nothing happens.
    EXPECT_FALSE(escape());
    EXPECT_EQ(router->location(), u"/home");
}

TEST_F(DesktopShortcutKeysTest, APlayerOrCastPageWithNothingToPopGoesHome) {
    for (const QString &start_ : {QStringLiteral("/player"), QStringLiteral("/cast")}) {
        SCOPED_TRACE(start_.toStdString());
        // The app counts as opened by an external link here, and go replaces the location, so no
        // page lies under the player or cast page. Escape must then lead to /home instead of doing
        // nothing.
        start(QStringLiteral("/home"), true);
        // The player page receives its film through the route's extra value, while the cast page
        // needs none.
        if (start_ == u"/player")
            router->go(start_, RouteExtra(MediaItem(QStringLiteral("m1"), QStringLiteral("Film"),
                                                    QStringLiteral("http://127.0.0.1:9/film.mkv"),
                                                    MediaKind::vod, MediaOrigin::iptvM3u)));
        else
            router->go(start_);
        // This makes sure the router stayed on the page, or Escape would be tested somewhere else.
        ASSERT_EQ(router->location(), start_);
        ASSERT_TRUE(escape());
        EXPECT_EQ(router->location(), u"/home");
    }
}

TEST_F(DesktopShortcutKeysTest, TheTvLayoutHasNoBindings) {
    // Reverses what SetUp switched on; TearDown clears the override in either case.
    DesktopUi::setEnabledOverride(false);
    start(QStringLiteral("/home"));
    EXPECT_FALSE(keys->active());
    // This leaves a page that could be popped, so the unchanged location at the end proves that
    // the back keys were ignored.
    router->push(QStringLiteral("/search"));
    for (const auto &[key, modifiers] :
         {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_K, Qt::ControlModifier},
          std::pair{Qt::Key_Comma, Qt::ControlModifier}, std::pair{Qt::Key_Left, Qt::AltModifier}})
        EXPECT_FALSE(keys->handleKey(key, modifiers));
    EXPECT_EQ(router->location(), u"/search");
}
