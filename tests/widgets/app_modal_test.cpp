/*
 * Covers modal surfaces from their geometry up to their lifetime. Pure functions choose between
 * dialog and sheet and work out the boxes, the drag handle and the place of an anchored menu, so
 * tables of inputs and results are enough for them. The host is a list model with one row for each
 * open modal, and each show call hands back a task. That task yields the value passed to close, or
 * nothing when the modal is dismissed or the host is destroyed.
 */
#include "widgets/app_modal.h"

#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "support/run_task.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

TEST(AppModalFormTest, DesktopUiAndTheTvShellDecide) {
    struct Row {
        bool desktopUi, tvShell;
        AppModalForm form;
    };
    // All four flag pairs are listed: a dialog needs the desktop UI and no TV shell, and the other
    // three give a sheet.
    for (const Row &r : {Row{true, false, AppModalForm::dialog}, Row{true, true, AppModalForm::sheet},
                         Row{false, true, AppModalForm::sheet}, Row{false, false, AppModalForm::sheet}}) {
        SCOPED_TRACE(testing::Message() << r.desktopUi << r.tvShell);
        EXPECT_EQ(AppModalLayout::formFor(r.desktopUi, r.tvShell), r.form);
    }
    // A smart-TV host in the desktop layout: the shell is detected, a sheet.
    DesktopUi::setEnabledOverride(std::nullopt);
    // The overrides are static and outlive this test, so the last step sets the shell back to
    // nullopt for the tests that follow.
    TvPlatform::setShellOverride(true);
    EXPECT_EQ(AppModalLayout::currentForm(), AppModalForm::sheet);
    TvPlatform::setShellOverride(false);
    // Only a detected desktop UI gives a dialog here, so this line relies on the host running the
    // test being one.
    EXPECT_EQ(AppModalLayout::currentForm(), AppModalForm::dialog);
    TvPlatform::setShellOverride(std::nullopt);
}

TEST(AppModalLayoutTest, BoxesPerForm) {
    const QSizeF screen(1280, 720);
    const double cap = 648;
    // The cap is 90 % of the height: 0.9 * 720 = 648.
    EXPECT_DOUBLE_EQ(AppModalLayout::heightCap(720), cap);
    EXPECT_EQ(AppModalLayout::surfaceBox(AppModalForm::dialog, screen), (ModalBox{560, 648}));
    // A narrow window: 24 from each edge, but never under 280.
    EXPECT_EQ(AppModalLayout::surfaceBox(AppModalForm::dialog, QSizeF(400, 720)), (ModalBox{352, 648}));
    // 300 - 2 * 24 would be 252, so the minimum of 280 wins, even though it leaves less than 24 at
    // the edges.
    EXPECT_EQ(AppModalLayout::surfaceBox(AppModalForm::dialog, QSizeF(300, 720)).maxWidth, 280);
    EXPECT_EQ(AppModalLayout::surfaceBox(AppModalForm::sheet, screen, true), (ModalBox{640, cap}));
    // The last argument lifts the sheet's height limit: with true it may reach the cap of 648,
    // with false it stops at 405, which is 9/16 of 720.
    EXPECT_EQ(AppModalLayout::surfaceBox(AppModalForm::sheet, screen, false), (ModalBox{640, 405}));

    // Content taller than 90 % of the screen is laid out with at most the cap.
    EXPECT_EQ(AppModalLayout::contentBox(AppModalForm::sheet, screen, 640, 5000), (ModalBox{640, cap}));
    EXPECT_EQ(AppModalLayout::contentBox(AppModalForm::sheet, screen, kUnbounded, kUnbounded).maxHeight, cap);
    // Whichever limit is tighter wins on each axis: an offered width of 900 is cut to 560, and an
    // unbounded height to 648.
    EXPECT_EQ(AppModalLayout::contentBox(AppModalForm::dialog, screen, 900, kUnbounded),
              (ModalBox{560, cap}));
    EXPECT_EQ(AppModalLayout::contentBox(AppModalForm::dialog, screen, 500, 300), (ModalBox{500, 300}));
    // A negative height becomes 0, so the box never has a negative maximum.
    EXPECT_EQ(AppModalLayout::contentBox(AppModalForm::dialog, screen, 500, -5).maxHeight, 0);
}

TEST(AppModalLayoutTest, DragHandleDrawsOnlyOnSheets) {
    EXPECT_EQ(dragHandleLook(AppModalForm::dialog, 12, 8, 36), (DragHandleLook{false, 8, 0, 0}));
    EXPECT_EQ(dragHandleLook(AppModalForm::dialog, 0, 8, 36), (DragHandleLook{false, 0, 0, 0}));
    EXPECT_EQ(dragHandleLook(AppModalForm::sheet, 12, 8, 36), (DragHandleLook{true, 24, 36, 12}));
}

// Width is at most 320 and leaves 12 at each side, so a screen of 200 gives 200 - 24 = 176. The
// left edge is the anchor, or the anchor minus the width when the menu would not fit, and is then
// kept within the margins: 300 - 320 = -20 becomes 12. alignY maps the anchor's height to -1 at
// the top and 1 at the bottom: 200 of 800 gives -0.5.
TEST(AnchoredMenuTest, PlacementTable) {
    struct Row {
        const char *name;
        QSizeF screen;
        QPointF anchor;
        double left, width, alignY;
    };
    const QSizeF s(1280, 800);
    const Row rows[] = {
        {"room on the right", s, {100, 400}, 100, 320, 0},
        {"exactly at the limit", s, {948, 400}, 948, 320, 0},
        {"within 332 of the right edge opens leftwards", s, {949, 400}, 629, 320, 0},
        {"at the right edge", s, {1280, 400}, 948, 320, 0},
        {"at the left edge", s, {0, 0}, 12, 320, -1},
        {"at the very bottom", s, {500, 800}, 500, 320, 1},
        {"a quarter down", s, {500, 200}, 500, 320, -0.5},
        {"leftwards past the left edge", QSizeF(500, 400), {300, 100}, 12, 320, -0.5},
        {"narrow screen keeps 240", QSizeF(280, 400), {10, 200}, 12, 256, 0},
        {"narrower than 264", QSizeF(200, 400), {150, 200}, 12, 176, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const AnchoredMenuPlacement p = AnchoredMenuPlacement::place(r.screen, r.anchor);
        EXPECT_DOUBLE_EQ(p.left, r.left);
        EXPECT_DOUBLE_EQ(p.width, r.width);
        EXPECT_DOUBLE_EQ(p.alignY, r.alignY);
        EXPECT_DOUBLE_EQ(p.maxHeight, r.screen.height() - 24);
    }
    // The top and bottom edges sit 12 from the screen's edges.
    const AnchoredMenuPlacement top = AnchoredMenuPlacement::place(s, {500, 0});
    EXPECT_DOUBLE_EQ(top.topFor(300), 12);
    const AnchoredMenuPlacement bottom = AnchoredMenuPlacement::place(s, {500, 800});
    EXPECT_DOUBLE_EQ(bottom.topFor(300) + 300, 788);
    const AnchoredMenuPlacement middle = AnchoredMenuPlacement::place(s, {500, 400});
    // The free height is shared out by alignY: the band is 800 - 24 = 776, so at 0 the top is 12 +
    // (776 - 300) / 2 = 250.
    EXPECT_DOUBLE_EQ(middle.topFor(300), 250);
    // Longer content scrolls within the band.
    EXPECT_DOUBLE_EQ(bottom.topFor(5000), 12);
}

TEST(AppModalHostTest, ShowReturnsTheResultItWasClosedWith) {
    AppModalHost host;
    // The tester checks the model's signals and indexes at every change and aborts on a mismatch,
    // so a row must be announced properly when it is added or removed.
    QAbstractItemModelTester tester(&host, QAbstractItemModelTester::FailureReportingMode::Fatal);
    host.setFormOverride(AppModalForm::dialog);
    QObject model;
    auto first = host.show(QUrl(QStringLiteral("qrc:/a.qml")), &model);
    auto second =
        host.show(QUrl(QStringLiteral("qrc:/b.qml")), nullptr, AppModalOptions{.isDismissible = false});
    // Both rows exist before either task is awaited: showing happens at the call, not when the
    // result is asked for.
    ASSERT_EQ(host.rowCount(), 2);
    const QModelIndex row0 = host.index(0);
    EXPECT_EQ(host.data(row0, AppModalHost::ContentRole).toUrl(), QUrl(QStringLiteral("qrc:/a.qml")));
    EXPECT_EQ(host.data(row0, AppModalHost::ModelRole).value<QObject *>(), &model);
    EXPECT_TRUE(host.data(row0, AppModalHost::DialogRole).toBool());
    const int firstId = host.data(row0, AppModalHost::ModalIdRole).toInt();
    const int secondId = host.topModalId();

    host.dismiss(secondId); // not dismissible
    EXPECT_EQ(host.rowCount(), 2);
    // close() works on a modal that refuses dismiss(), since isDismissible limits only the latter.
    host.close(secondId, 42);
    EXPECT_EQ(runTask(std::move(second)), std::optional<QVariant>(42));
    host.dismiss(firstId);
    EXPECT_EQ(runTask(std::move(first)), std::nullopt);
    EXPECT_EQ(host.rowCount(), 0);
    host.close(firstId, 1); // already gone: nothing happens
}

TEST(AppModalHostTest, MenusOpenBesideThePointerAndAnEndedHostAnswersNothing) {
    auto host = std::make_unique<AppModalHost>();
    auto menu = host->showAnchoredMenu(QUrl(QStringLiteral("qrc:/m.qml")), nullptr, {1200, 0}, {1280, 800});
    const QModelIndex row = host->index(0);
    EXPECT_TRUE(host->data(row, AppModalHost::AnchoredRole).toBool());
    // 1200 + 320 + 12 is past 1280, so the menu opens leftwards: 1200 - 320 = 880.
    EXPECT_DOUBLE_EQ(host->data(row, AppModalHost::MenuLeftRole).toDouble(), 880);
    EXPECT_DOUBLE_EQ(host->menuTop(host->topModalId(), 100), 12);
    // The host goes while the menu is still open; the task has to end by itself, or a caller
    // awaiting it would hang.
    host.reset();
    EXPECT_EQ(runTask(std::move(menu)), std::nullopt);
}
