#pragma once

#include <QAbstractListModel>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QUrl>
#include <QVariant>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class SignalLatch;

// How a modal shows: a centred dialog for the desktop UI, a bottom sheet in
// the TV shell and the TV layout.
enum class AppModalForm { dialog, sheet };

struct AppModalOptions {
    bool isScrollControlled = false;
    bool showDragHandle = false;
    bool useRootNavigator = false;
    bool isDismissible = true;
    bool enableDrag = true;
};

// The largest box a modal's content is laid out in.
struct ModalBox {
    double maxWidth = 0;
    double maxHeight = 0;
    bool operator==(const ModalBox &) const = default;
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

namespace AppModalLayout {

inline constexpr double kDialogMinWidth = 280;
inline constexpr double kDialogMaxWidth = 560;
inline constexpr double kDialogEdgeInset = 24;
inline constexpr double kDialogRadius = 18;
inline constexpr double kSheetMaxWidth = 640;
// A sheet that does not control its scrolling stays within this share of the screen.
inline constexpr double kSheetDefaultHeightShare = 9.0 / 16.0;

AppModalForm formFor(bool desktopUi, bool tvShell);
// The form for the process's switches (DesktopUi, TvPlatform).
AppModalForm currentForm();
// 0.9 times the screen height.
double heightCap(double screenHeight);
// The surface: a dialog is 280 to 560 wide and kept 24 from the screen
// edges; a sheet is at most 640 wide. Both are at most the height cap high
// (a sheet without scroll control at most 9/16 of the screen).
ModalBox surfaceBox(AppModalForm form, QSizeF screen, bool isScrollControlled = false);
// The content's box from the space the surface offers (kUnbounded when
// unbounded): a dialog's at most 560 wide, a sheet's the width offered; both
// heights clamped to 0 .. cap, the cap itself when unbounded.
ModalBox contentBox(AppModalForm form, QSizeF screen, double availableWidth, double availableHeight);

} // namespace AppModalLayout

// The drag handle's look in a form: in the dialog form an empty gap of 8
// when the gap above is positive, else nothing; in the sheet form a bar 4
// high and `width` wide between its two gaps.
struct DragHandleLook {
    bool drawBar = false;
    double height = 0;
    double barWidth = 0;
    double gapAbove = 0;
    bool operator==(const DragHandleLook &) const = default;
};
DragHandleLook dragHandleLook(AppModalForm form, double gapAbove, double gapBelow, double width);

// Where an anchored menu opens for a screen (W, H) and a pointer (x, y).
struct AnchoredMenuPlacement {
    static constexpr double kPreferredWidth = 320;
    static constexpr double kMinWidth = 240;
    static constexpr double kEdge = 12;

    double left = 0;
    double width = 0;
    double bandTop = kEdge;
    double bandBottom = 0;
    // -1 aligns the top with the band's top, 0 centres, 1 aligns the bottoms.
    double alignY = 0;
    // The content scrolls past this height.
    double maxHeight = 0;

    // The surface's top edge for a content height.
    double topFor(double contentHeight) const;

    // Below 264 wide, where 240 no longer fits with the edges, the surface
    // takes the screen less the edges.
    static AnchoredMenuPlacement place(QSizeF screen, QPointF anchor);
};

// The open modals and anchored menus, in opening order, for the window's
// modal layer to show. A show call completes with what the content closed it
// with, or nothing when it was dismissed (or the host went away).
class AppModalHost : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        ModalIdRole = Qt::UserRole + 1,
        ContentRole,
        ModelRole,
        DialogRole,
        AnchoredRole,
        DismissibleRole,
        ShowDragHandleRole,
        EnableDragRole,
        ScrollControlledRole,
        MenuLeftRole,
        MenuWidthRole,
        MenuAlignYRole,
        MenuMaxHeightRole,
    };

    explicit AppModalHost(QObject *parent = nullptr);
    ~AppModalHost() override;

    // The form comes from the process's switches unless set here.
    void setFormOverride(std::optional<AppModalForm> form) { m_formOverride = form; }
    AppModalForm form() const;

    // Opens `content` (a QML component URL) with `model` as its view model.
    QCoro::Task<std::optional<QVariant>> show(QUrl content, QObject *model, AppModalOptions options = {});
    // Opens an anchored menu beside a pointer position of the window.
    QCoro::Task<std::optional<QVariant>> showAnchoredMenu(QUrl content, QObject *model, QPointF anchor,
                                                          QSizeF screen);

    // The content closes its modal with a result.
    Q_INVOKABLE void close(int modalId, const QVariant &result = {});
    // A tap outside, Escape or a drag away: only a dismissible modal closes, with no result.
    Q_INVOKABLE void dismiss(int modalId);
    // The top modal's id, or -1.
    Q_INVOKABLE int topModalId() const;
    Q_INVOKABLE double heightCap(double screenHeight) const {
        return AppModalLayout::heightCap(screenHeight);
    }
    Q_INVOKABLE QVariantMap surfaceBox(bool dialog, double screenWidth, double screenHeight,
                                       bool isScrollControlled) const;
    Q_INVOKABLE QVariantMap contentBox(bool dialog, double screenWidth, double screenHeight,
                                       double availableWidth, double availableHeight) const;
    Q_INVOKABLE double menuTop(int modalId, double contentHeight) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    struct Entry {
        int id = 0;
        QUrl content;
        QPointer<QObject> model;
        AppModalForm form = AppModalForm::dialog;
        AppModalOptions options;
        std::optional<AnchoredMenuPlacement> menu;
        std::shared_ptr<std::optional<QVariant>> result;
        std::shared_ptr<SignalLatch> latch;
    };
    QCoro::Task<std::optional<QVariant>> open(Entry entry);
    void finish(int modalId, std::optional<QVariant> result);
    int rowOf(int modalId) const;

    std::vector<Entry> m_entries;
    std::optional<AppModalForm> m_formOverride;
    int m_nextId = 1;
};

} // namespace kivo
