/*
 * Checks a list model of selectable filter chips and a layout that works out the columns, spacing
 * and bottom inset of a live channel list. The model tests set options and a selected value, then
 * read the rows back through their roles and count the signals, so that both the end state and the
 * notifications on the way are pinned. The layout tests set process-wide switches for the desktop
 * UI and the TV shell, then build a layout and read its numbers. Those switches are shared state
 * and are cleared after each layout test.
 */
#include "widgets/live_list_widgets.h"

#include "platform/layout_mode.h"
#include "platform/tv_platform.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

QVariantMap option(const QVariant &value, const QString &label) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
}

QStringList labelsOf(const FilterChipsModel &model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.data(model.index(i), FilterChipsModel::LabelRole).toString();
    return out;
}

TEST(FilterChipsModel, ReadsEveryOptionForm) {
    FilterChipsModel model;
    // Watches the index and signal rules of the model during the changes below and aborts on the
    // first breach. It is attached before setOptions so that it sees the first fill too.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // One option in each accepted form: a map, a plain string and a typed struct. The string
    // serves as both label and value, as valueAt(1) shows.
    model.setOptions({option(1, QStringLiteral("One")), QStringLiteral("News"),
                      QVariant::fromValue(FilterChipOption{QVariant(3), QStringLiteral("Three")})});
    EXPECT_EQ(labelsOf(model), (QStringList{"One", "News", "Three"}));
    EXPECT_EQ(model.valueAt(1), QVariant(QStringLiteral("News")));
    EXPECT_EQ(model.valueAt(2), QVariant(3));
    // Rows outside 0 to 2 give an invalid QVariant, so a caller can ask without checking the range
    // first.
    EXPECT_FALSE(model.valueAt(3).isValid());
    EXPECT_FALSE(model.valueAt(-1).isValid());

    const QVariantList typed =
        filterChipOptionList<int>({{7, QStringLiteral("Seven")}, {8, QStringLiteral("Eight")}});
    model.setOptions(typed);
    EXPECT_EQ(labelsOf(model), (QStringList{"Seven", "Eight"}));
    EXPECT_EQ(model.valueAt(1), QVariant(8));
}

TEST(FilterChipsModel, SelectsTheChipWhoseValueEqualsTheSelectedValue) {
    FilterChipsModel model;
    model.setOptions({option(QStringLiteral("all"), QStringLiteral("All")),
                      option(QStringLiteral("fav"), QStringLiteral("Favourites")),
                      option(2, QStringLiteral("Two"))});
    const struct {
        QVariant selected;
        int index;
    } cases[] = {
        {QStringLiteral("fav"), 1},
        // Numbers compare by value whatever their type (QML hands doubles).
        {2.0, 2},
        {QStringLiteral("missing"), -1},
        {QVariant(), -1},
        // A text is not the number it spells.
        {QStringLiteral("2"), -1},
    };
    // One model runs through all the cases, so each also tests the step from the selection before
    // it: after 2.0 the missing text has to take the mark off row 2.
    for (const auto &c : cases) {
        model.setSelectedValue(c.selected);
        EXPECT_EQ(model.selectedIndex(), c.index) << c.selected.toString().toStdString();
        for (int i = 0; i < model.rowCount(); ++i)
            EXPECT_EQ(model.data(model.index(i), FilterChipsModel::SelectedRole).toBool(), i == c.index);
    }
}

TEST(FilterChipsModel, ASelectionChangeTouchesOnlyTheChipsItConcerns) {
    FilterChipsModel model;
    model.setOptions({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    model.setSelectedValue(QStringLiteral("A"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setSelectedValue(QStringLiteral("C"));
    // One signal for the row that loses the mark, then one for the row that gains it: 0 for A, 2
    // for C. ASSERT stops on a wrong count because the next lines index into the list.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[1][0].toModelIndex().row(), 2);
    // The same value again, and the same options again, change nothing.
    model.setSelectedValue(QStringLiteral("C"));
    model.setOptions({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(reset.size(), 0);
    // New options keep the selected value and find its chip among them.
    QSignalSpy selection(&model, &FilterChipsModel::selectionChanged);
    model.setOptions({QStringLiteral("C"), QStringLiteral("D")});
    EXPECT_EQ(reset.size(), 1);
    // C stood at row 2 and now stands at 0. The index moves although the value stays, and that is
    // announced as one selection change.
    EXPECT_EQ(model.selectedIndex(), 0);
    EXPECT_EQ(selection.size(), 1);
}

// The layout over the process's switches, set for the test.
class LiveChannelListLayoutTest : public ::testing::Test {
protected:
    // The overrides belong to the process, not to the fixture; left set, they would decide the
    // layout in later tests of the same run.
    void TearDown() override {
        DesktopUi::setEnabledOverride(std::nullopt);
        TvPlatform::setShellOverride(std::nullopt);
    }
    static void useSwitches(bool desktopUi, bool tvShell) {
        DesktopUi::setEnabledOverride(desktopUi);
        TvPlatform::setShellOverride(tvShell);
    }
};

// Columns depend on the width left beside the rail, with steps at 700 and 1500. At 1708 the rail
// leaves 1499, so 3 columns; at 1709 it leaves 1500, so 4. Likewise 776 - 77 = 699 gives 1 and 777
// - 77 = 700 gives 2.
TEST_F(LiveChannelListLayoutTest, ColumnsFollowTheContentWidthWhereTheLayoutAllowsAGrid) {
    const struct {
        bool desktopUi;
        bool tvShell;
        double width;
        double height;
        int columns;
    } cases[] = {
        // No rail and no TV shell: one column at any width.
        {false, false, 2400, 500, 1},
        // The rail (a shortest side of 600 or more) takes 209 from 1180 wide, else 77.
        {false, false, 1708, 900, 3},
        {false, false, 1709, 900, 4},
        {true, false, 776, 700, 1},
        {true, false, 777, 700, 2},
        // The TV shell without the desktop UI has no rail.
        {false, true, 1499, 900, 3},
        {false, true, 1500, 900, 4},
        {false, true, 1100, 900, 3},
        {false, true, 699, 900, 1},
        {false, true, 700, 400, 2},
    };
    for (const auto &c : cases) {
        useSwitches(c.desktopUi, c.tvShell);
        // Built after the switches are set, so no case relies on a layout noticing a later switch.
        LiveChannelListLayout layout;
        layout.setWidth(c.width);
        layout.setHeight(c.height);
        EXPECT_EQ(layout.liveChannelColumns(), c.columns) << c.desktopUi << c.tvShell << " " << c.width;
    }
}

TEST_F(LiveChannelListLayoutTest, SpacingAndTheDefaultBottomInsetByShell) {
    useSwitches(false, true);
    LiveChannelListLayout tv;
    EXPECT_EQ(tv.liveChannelRowHeight(), 72);
    EXPECT_EQ(tv.liveChannelRowSpacing(), 6);
    EXPECT_EQ(tv.liveChannelColumnSpacing(), 8);
    EXPECT_EQ(tv.defaultBottomInset(), 88);
    QSignalSpy changed(&tv, &LiveChannelListLayout::changed);
    tv.setMiniPlayerShowing(true);
    // The mini player raises the TV inset by 192, from 88 to 280, with one signal for the change.
    // On the desktop below the inset stays 0 even while it shows.
    EXPECT_EQ(tv.defaultBottomInset(), 280);
    EXPECT_EQ(changed.size(), 1);

    useSwitches(true, false);
    LiveChannelListLayout desktop;
    EXPECT_EQ(desktop.liveChannelRowSpacing(), 2);
    EXPECT_EQ(desktop.liveChannelColumnSpacing(), 6);
    desktop.setMiniPlayerShowing(true);
    EXPECT_EQ(desktop.defaultBottomInset(), 0);

    EXPECT_EQ(miniPlayerScrollBottomInset(false, true), 88);
    EXPECT_EQ(miniPlayerScrollBottomInset(true, false), 88);
    EXPECT_TRUE(phoneRemoteEntryAvailable(true, false));
    EXPECT_TRUE(phoneRemoteEntryAvailable(false, true));
    EXPECT_FALSE(phoneRemoteEntryAvailable(false, false));
}

} // namespace
