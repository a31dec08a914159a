/*
 * Works out the boxes for dialogs, sheets and anchored menus, and keeps the open ones as rows of a
 * list model. A show call builds an entry, appends it as a row and waits on that entry's latch.
 * Closing removes the row, stores the shared result and opens the latch, which lets the caller go
 * on. Ids count up from 1 and are not reused, so a second close of the same modal finds no row and
 * does nothing.
 */
#include "widgets/app_modal.h"

#include "compat/signal_latch.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace AppModalLayout {

// The TV shell wins: with both switches on, the form is a sheet.
AppModalForm formFor(bool desktopUi, bool tvShell) {
    return desktopUi && !tvShell ? AppModalForm::dialog : AppModalForm::sheet;
}

AppModalForm currentForm() {
    return formFor(DesktopUi::enabled(), TvPlatform::isTvShell());
}

double heightCap(double screenHeight) {
    return std::max(0.0, 0.9 * screenHeight);
}

ModalBox surfaceBox(AppModalForm form, QSizeF screen, bool isScrollControlled) {
    const double cap = heightCap(screen.height());
    if (form == AppModalForm::dialog) {
        // The 280 minimum beats the inset: a 300 wide screen leaves 252, and the dialog still gets
        // 280.
        const double room = std::max(0.0, screen.width() - 2 * kDialogEdgeInset);
        const double width = std::clamp(room, kDialogMinWidth, kDialogMaxWidth);
        // Below a screen height of 480 the inset is tighter than the cap: 300 high gives 252, not
        // 270. At 1080 the cap of 972 decides.
        const double height = std::min(cap, std::max(0.0, screen.height() - 2 * kDialogEdgeInset));
        return {width, height};
    }
    // On a 1080 high screen this is 972 with scroll control and 607.5 without.
    const double height =
        isScrollControlled ? cap : std::min(cap, screen.height() * kSheetDefaultHeightShare);
    return {std::min(kSheetMaxWidth, std::max(0.0, screen.width())), height};
}

ModalBox contentBox(AppModalForm form, QSizeF screen, double availableWidth, double availableHeight) {
    const double cap = heightCap(screen.height());
    // heightCap does not go below zero, which keeps the bounds of this clamp in order.
    const double height = std::isinf(availableHeight) ? cap : std::clamp(availableHeight, 0.0, cap);
    if (form == AppModalForm::dialog)
        return {std::min(kDialogMaxWidth, std::max(0.0, availableWidth)), height};
    return {std::max(0.0, availableWidth), height};
}

} // namespace AppModalLayout

// The dialog form ignores `gapBelow` and `width`. A sheet with gaps of 12 and 8 gets a height of
// 24.
DragHandleLook dragHandleLook(AppModalForm form, double gapAbove, double gapBelow, double width) {
    if (form == AppModalForm::dialog)
        return {false, gapAbove > 0 ? 8.0 : 0.0, 0, 0};
    return {true, gapAbove + 4 + gapBelow, width, gapAbove};
}

// Shares out the free space of the band by `alignY`. On an 800 high screen with the pointer at y =
// 200, `alignY` is -0.5, so content 200 high leaves 576 free, takes a quarter of it above and
// starts at 12 + 144 = 156. `place` makes `maxHeight` equal to the band's length, so the free
// space does not turn negative.
double AnchoredMenuPlacement::topFor(double contentHeight) const {
    const double height = std::clamp(contentHeight, 0.0, maxHeight);
    const double band = std::max(0.0, bandBottom - bandTop);
    return bandTop + (band - height) * (alignY + 1) / 2;
}

AnchoredMenuPlacement AnchoredMenuPlacement::place(QSizeF screen, QPointF anchor) {
    const double w = screen.width();
    const double h = screen.height();
    AnchoredMenuPlacement p;
    const double room = std::max(0.0, w - 2 * kEdge);
    // The narrow case is split off because std::clamp needs its lower bound not to exceed the
    // upper one. A 250 wide screen gives 226, 300 gives 276 and 400 gives 320.
    p.width = room < kMinWidth ? room : std::clamp(kPreferredWidth, kMinWidth, w - 2 * kEdge);
    double left = anchor.x();
    // Opens to the right of the pointer, or to its left when the right edge would be crossed: at x
    // = 700 on an 800 wide screen, left becomes 380.
    if (anchor.x() + p.width + kEdge > w)
        left = anchor.x() - p.width;
    // Neither side may fit: at x = 200 on a 400 wide screen the flip gives -120, which is pulled
    // back to 12.
    p.left = std::clamp(left, kEdge, std::max(kEdge, w - p.width - kEdge));
    p.bandTop = kEdge;
    p.bandBottom = std::max(kEdge, h - kEdge);
    // Maps the pointer's height to -1 at the top and 1 at the bottom; a screen without height
    // takes the top.
    p.alignY = h > 0 ? std::clamp(anchor.y() / h * 2 - 1, -1.0, 1.0) : -1.0;
    p.maxHeight = std::max(0.0, h - 2 * kEdge);
    return p;
}

AppModalHost::AppModalHost(QObject *parent) : QAbstractListModel(parent) {}

// The results are still empty here, and each waiter holds its own share of latch and result, so
// both outlast the entries.
AppModalHost::~AppModalHost() {
    // Waiting callers end with no result.
    for (Entry &entry : m_entries)
        entry.latch->open();
}

AppModalForm AppModalHost::form() const {
    return m_formOverride.value_or(AppModalLayout::currentForm());
}

QCoro::Task<std::optional<QVariant>> AppModalHost::show(QUrl content, QObject *model,
                                                        AppModalOptions options) {
    Entry entry;
    entry.content = std::move(content);
    entry.model = model;
    // Fixed at opening: a later override or switch leaves modals already open in their form.
    entry.form = form();
    entry.options = options;
    return open(std::move(entry));
}

QCoro::Task<std::optional<QVariant>> AppModalHost::showAnchoredMenu(QUrl content, QObject *model,
                                                                    QPointF anchor, QSizeF screen) {
    Entry entry;
    entry.content = std::move(content);
    entry.model = model;
    // Menus are dialogs whatever the override says, and their placement is computed once, from the
    // screen size passed in.
    entry.form = AppModalForm::dialog;
    entry.options.useRootNavigator = true;
    entry.menu = AnchoredMenuPlacement::place(screen, anchor);
    return open(std::move(entry));
}

QCoro::Task<std::optional<QVariant>> AppModalHost::open(Entry entry) {
    entry.id = m_nextId++;
    entry.result = std::make_shared<std::optional<QVariant>>();
    entry.latch = std::make_shared<SignalLatch>();
    // Shares are taken before the entry moves into the list. After the wait only these locals are
    // used, as the entry, and perhaps the host, is gone by then.
    std::shared_ptr<std::optional<QVariant>> result = entry.result;
    std::shared_ptr<SignalLatch> latch = entry.latch;
    const int row = int(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.push_back(std::move(entry));
    endInsertRows();
    emit countChanged();
    co_await latch->wait();
    co_return std::move(*result);
}

// Closes whether or not the modal is dismissible. A close without a value still returns a filled
// optional with an invalid QVariant, unlike a dismissal.
void AppModalHost::close(int modalId, const QVariant &result) {
    finish(modalId, result);
}

void AppModalHost::dismiss(int modalId) {
    const int row = rowOf(modalId);
    if (row < 0 || !m_entries[std::size_t(row)].options.isDismissible)
        return;
    finish(modalId, std::nullopt);
}

int AppModalHost::topModalId() const {
    return m_entries.empty() ? -1 : m_entries.back().id;
}

void AppModalHost::finish(int modalId, std::optional<QVariant> result) {
    const int row = rowOf(modalId);
    if (row < 0)
        return;
    // The copy keeps result and latch alive past the erase. Any row can be closed, not just the
    // top one.
    Entry entry = m_entries[std::size_t(row)];
    beginRemoveRows({}, row, row);
    m_entries.erase(m_entries.begin() + row);
    endRemoveRows();
    emit countChanged();
    *entry.result = std::move(result);
    // Opened last, so the caller goes on with the row gone and the result in place.
    entry.latch->open();
}

int AppModalHost::rowOf(int modalId) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == modalId)
            return int(i);
    return -1;
}

QVariantMap AppModalHost::surfaceBox(bool dialog, double screenWidth, double screenHeight,
                                     bool isScrollControlled) const {
    const ModalBox box = AppModalLayout::surfaceBox(dialog ? AppModalForm::dialog : AppModalForm::sheet,
                                                    QSizeF(screenWidth, screenHeight), isScrollControlled);
    return {{QStringLiteral("maxWidth"), box.maxWidth}, {QStringLiteral("maxHeight"), box.maxHeight}};
}

QVariantMap AppModalHost::contentBox(bool dialog, double screenWidth, double screenHeight,
                                     double availableWidth, double availableHeight) const {
    const ModalBox box =
        AppModalLayout::contentBox(dialog ? AppModalForm::dialog : AppModalForm::sheet,
                                   QSizeF(screenWidth, screenHeight), availableWidth, availableHeight);
    return {{QStringLiteral("maxWidth"), box.maxWidth}, {QStringLiteral("maxHeight"), box.maxHeight}};
}

// Gives 0 for an unknown id and for a modal that is not a menu.
double AppModalHost::menuTop(int modalId, double contentHeight) const {
    const int row = rowOf(modalId);
    if (row < 0 || !m_entries[std::size_t(row)].menu)
        return 0;
    return m_entries[std::size_t(row)].menu->topFor(contentHeight);
}

// A flat list: rows have no children.
int AppModalHost::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant AppModalHost::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const Entry &e = m_entries[std::size_t(index.row())];
    switch (role) {
    case ModalIdRole:
        return e.id;
    case ContentRole:
        return e.content;
    case ModelRole:
        // Null once the view model has been destroyed, since the entry does not keep it alive.
        return QVariant::fromValue<QObject *>(e.model.data());
    case DialogRole:
        return e.form == AppModalForm::dialog;
    case AnchoredRole:
        return e.menu.has_value();
    case DismissibleRole:
        return e.options.isDismissible;
    case ShowDragHandleRole:
        return e.options.showDragHandle;
    case EnableDragRole:
        return e.options.enableDrag;
    case ScrollControlledRole:
        return e.options.isScrollControlled;
    case MenuLeftRole:
        // Modals without a menu report 0 for the menu roles, so bindings still get a number.
        return e.menu ? e.menu->left : 0.0;
    case MenuWidthRole:
        return e.menu ? e.menu->width : 0.0;
    case MenuAlignYRole:
        return e.menu ? e.menu->alignY : 0.0;
    case MenuMaxHeightRole:
        return e.menu ? e.menu->maxHeight : 0.0;
    default:
        return {};
    }
}

// A new role needs a name here and a case in `data`. The view model is not called "model", as QML
// delegates already use that name.
QHash<int, QByteArray> AppModalHost::roleNames() const {
    return {
        {ModalIdRole, "modalId"},
        {ContentRole, "content"},
        {ModelRole, "viewModel"},
        {DialogRole, "dialog"},
        {AnchoredRole, "anchored"},
        {DismissibleRole, "dismissible"},
        {ShowDragHandleRole, "showDragHandle"},
        {EnableDragRole, "enableDrag"},
        {ScrollControlledRole, "scrollControlled"},
        {MenuLeftRole, "menuLeft"},
        {MenuWidthRole, "menuWidth"},
        {MenuAlignYRole, "menuAlignY"},
        {MenuMaxHeightRole, "menuMaxHeight"},
    };
}

} // namespace kivo
