/*
 * Checks the logic behind the desktop rail without a window: how places in the rail map to router
 * branches, which destinations and links are listed, and how wide the rail is. The view model sits
 * on a real router and library; the tests change the library or call select() and openLink(), then
 * read the router's location and the signals raised.
 */
#include "screens/shell/shell_tabs.h"
#include "screens/shell/shell_view_model.h"

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(ShellTabs, VisibleIndexAndBranch) {
    // With music on, place and branch are the same. With it off, the branches behind music move up
    // by one, so branch 5 is at place 4, and branch 3 is given the library's place. Unknown
    // branches fall back to 0.
    const struct {
        int branch;
        bool music;
        int visible;
    } toVisible[] = {{0, true, 0},  {3, true, 3},  {5, true, 5},  {3, false, 3} /* library's place */,
                     {4, false, 3}, {5, false, 4}, {9, false, 0}, {-1, true, 0}};
    for (const auto &c : toVisible)
        EXPECT_EQ(ShellTabs::visibleIndex(c.branch, c.music), c.visible) << c.branch << " " << c.music;

    // The way back: with music off, place 3 is branch 4. Places outside the list give 0, which
    // with music off already holds for place 5.
    const struct {
        bool music;
        int visible;
        int branch;
    } toBranch[] = {{true, 3, 3}, {false, 3, 4}, {false, 4, 5}, {false, 5, 0}, {true, 6, 0}, {true, -1, 0}};
    for (const auto &c : toBranch)
        EXPECT_EQ(ShellTabs::branchIndexForVisible(c.music, c.visible), c.branch)
            << c.visible << " " << c.music;
    EXPECT_EQ(ShellTabs::visible(false).size(), 5u);
    EXPECT_EQ(ShellTabs::visible(true).size(), 6u);
}

namespace {

class ShellViewModelTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        library = &makeLibrary();
        // Loading and onboarding are set as finished by hand, without running the library's
        // bootstrap.
        library->isLoading = false;
        library->lifecycle().setOnboardingCompleted(true);
        RouterOptions o;
        router = std::make_unique<KivoRouter>(o);
        router->start(QStringLiteral("/home"));
        shell = std::make_unique<ShellViewModel>(router.get(), library, &texts);
    }
    void TearDown() override {
        // The view model holds plain pointers to the router and the library, so it has to go
        // first.
        shell.reset();
        router.reset();
        LibraryFixture::TearDown();
    }
    void setMusic(bool on) {
        library->displaySettings().setValue(
            library->displaySettings().value().copyWith({.showMusicTab = on}));
        // This notification is how the view model learns that the setting has changed.
        library->notifyListeners();
    }
    QStringList labels() const {
        QStringList out;
        for (const QVariant &d : shell->destinations())
            out << d.toMap().value(QStringLiteral("label")).toString();
        return out;
    }

    Texts texts;
    LibraryProvider *library = nullptr;
    std::unique_ptr<KivoRouter> router;
    std::unique_ptr<ShellViewModel> shell;
};

} // namespace

TEST_F(ShellViewModelTest, DestinationsFollowTheMusicSwitchOnly) {
    EXPECT_EQ(labels(), (QStringList{"Home", "TV", "Catalog", "Library", "Settings"}));
    int rebuilt = 0;
    QObject::connect(shell.get(), &ShellViewModel::destinationsChanged, [&] { ++rebuilt; });
    library->notifyListeners(); // another change of the library
    // A notification that leaves the music switch as it was must not rebuild the rail.
    EXPECT_EQ(rebuilt, 0);
    setMusic(true);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(labels(), (QStringList{"Home", "TV", "Catalog", "Music", "Library", "Settings"}));

    QStringList links;
    for (const QVariant &l : shell->links())
        links << l.toMap().value(QStringLiteral("label")).toString();
    EXPECT_EQ(links, (QStringList{"Search", "My List", "Sources", "History"}));
}

TEST_F(ShellViewModelTest, SelectingDestinations) {
    // Place 3 means branch 4 here and the music page after the switch below, so the same index
    // leads to different pages.
    shell->select(3); // library, with music hidden
    EXPECT_EQ(router->currentBranch(), 4);
    EXPECT_EQ(shell->selectedIndex(), 3);

    setMusic(true);
    shell->select(3);
    EXPECT_EQ(router->location(), u"/music");
    // Music switched off while shown: library is highlighted, the music page stays.
    setMusic(false);
    EXPECT_EQ(shell->selectedIndex(), 3);
    EXPECT_EQ(router->location(), u"/music");

    // The selected destination again goes back to its first page.
    router->go(QStringLiteral("/settings/network"));
    EXPECT_EQ(shell->selectedIndex(), 4);
    // Selecting what is already selected is not ignored: it leaves the nested network page for
    // /settings.
    shell->select(4);
    EXPECT_EQ(router->location(), u"/settings");

    // Links open root pages and leave the selection alone.
    int selectionChanges = 0;
    QObject::connect(shell.get(), &ShellViewModel::selectedIndexChanged, [&] { ++selectionChanges; });
    for (int i = 0; i < 4; ++i)
        shell->openLink(i);
    // The shell's own page plus the four links pushed on top of it; the last one, History, is the
    // location.
    EXPECT_EQ(router->rootStack().size(), 5u);
    EXPECT_EQ(router->location(), u"/history");
    EXPECT_EQ(selectionChanges, 0);
    EXPECT_EQ(shell->selectedIndex(), 4);
}

TEST(ShellViewModel, RailWidthByWindowWidth) {
    // The values 1179 and 1180 pin the limit from both sides, and the rail has no widths in
    // between.
    const struct {
        double width;
        bool extended;
        int rail;
    } cases[] = {{500, false, 76}, {1179, false, 76}, {1180, true, 208}, {2560, true, 208}};
    for (const auto &c : cases) {
        EXPECT_EQ(ShellViewModel::isExtended(c.width), c.extended) << c.width;
        EXPECT_EQ(ShellViewModel::railWidth(ShellViewModel::isExtended(c.width)), c.rail) << c.width;
    }
}
