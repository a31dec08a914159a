/*
 * Offers QML a set of layout sizes that are worked out on reading rather than stored. The view
 * writes width, height, text scale or the animations switch, the changed signal fires, and
 * bindings read their sizes again; a size that depends on these inputs builds a fresh
 * LayoutContext and hands it to AdaptiveLayout. The page paddings and the channel row height take
 * no input, so they are declared constant and never notify.
 */
#pragma once

#include "theme/adaptive_layout.h"

#include <QObject>

namespace kivo {

// The adaptive layout sizes for one view, as properties QML binds to: the
// view sets width, height and text scale; the layout switches are the
// process's, fixed at start-up; animations follow the platform's reduced
// motion until the view sets them.
class LayoutMetrics : public QObject {
    Q_OBJECT
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY changed)
    Q_PROPERTY(bool animationsDisabled READ animationsDisabled WRITE setAnimationsDisabled NOTIFY changed)
    Q_PROPERTY(bool useRail READ useRail NOTIFY changed)
    Q_PROPERTY(double railWidth READ railWidth NOTIFY changed)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY changed)
    Q_PROPERTY(double portraitTileWidth READ portraitTileWidth NOTIFY changed)
    Q_PROPERTY(double landscapeTileWidth READ landscapeTileWidth NOTIFY changed)
    Q_PROPERTY(double liveCategoryAspectRatio READ liveCategoryAspectRatio NOTIFY changed)
    Q_PROPERTY(int liveCategoryColumns READ liveCategoryColumns NOTIFY changed)
    Q_PROPERTY(int liveChannelColumns READ liveChannelColumns NOTIFY changed)
    Q_PROPERTY(double liveChannelRowHeight READ liveChannelRowHeight CONSTANT)
    Q_PROPERTY(double liveChannelRowSpacing READ liveChannelRowSpacing NOTIFY changed)
    Q_PROPERTY(double liveChannelColumnSpacing READ liveChannelColumnSpacing NOTIFY changed)
    Q_PROPERTY(double pageLeft READ pageLeft CONSTANT)
    Q_PROPERTY(double pageTop READ pageTop CONSTANT)
    Q_PROPERTY(double pageRight READ pageRight CONSTANT)
    Q_PROPERTY(double pageBottom READ pageBottom CONSTANT)

public:
    explicit LayoutMetrics(QObject *parent = nullptr);

    double width() const { return m_width; }
    double height() const { return m_height; }
    double textScale() const { return m_textScale; }
    bool animationsDisabled() const { return m_animationsDisabled; }
    void setWidth(double value);
    void setHeight(double value);
    void setTextScale(double value);
    void setAnimationsDisabled(bool value);

    // Built anew from the four input fields on each call, so there is no cached copy to invalidate
    // when a setter runs.
    LayoutContext context() const;
    bool useRail() const { return AdaptiveLayout::useRail(context()); }
    double railWidth() const { return AdaptiveLayout::railWidth(context()); }
    double contentWidth() const { return AdaptiveLayout::contentWidth(context()); }
    // The flag picks the tile shape: true for portrait here, false for landscape below.
    double portraitTileWidth() const { return AdaptiveLayout::compactTileWidth(context(), true); }
    double landscapeTileWidth() const { return AdaptiveLayout::compactTileWidth(context(), false); }
    double liveCategoryAspectRatio() const { return AdaptiveLayout::liveCategoryAspectRatio(context()); }
    int liveCategoryColumns() const { return AdaptiveLayout::liveCategoryColumns(context()); }
    int liveChannelColumns() const { return AdaptiveLayout::liveChannelColumns(context()); }
    // Independent of the context, which is what allows CONSTANT on the property. If it came to
    // depend on width or text scale, the property would need NOTIFY changed, or bindings would
    // keep the old height.
    double liveChannelRowHeight() const { return 72; }
    double liveChannelRowSpacing() const {
        // Row and column spacing are two fields of the same delegate, computed separately by each
        // getter from the same context, so they agree between two changes.
        return AdaptiveLayout::liveChannelGridDelegate(context()).rowSpacing;
    }
    double liveChannelColumnSpacing() const {
        return AdaptiveLayout::liveChannelGridDelegate(context()).columnSpacing;
    }
    double pageLeft() const { return AppLayout::pagePadding().left; }
    double pageTop() const { return AppLayout::pagePadding().top; }
    double pageRight() const { return AppLayout::pagePadding().right; }
    double pageBottom() const { return AppLayout::pagePadding().bottom; }

    // A method, not a property: a QML binding that merely calls it is not run again on changed.
    // The binding must also read a notifying property, such as width, to follow the layout.
    Q_INVOKABLE double compactShelfHeight(bool portrait, bool withProgress = false) const {
        return AdaptiveLayout::compactShelfHeight(context(), portrait, withProgress);
    }
    // The duration, or zero when animations are off.
    Q_INVOKABLE int motion(int durationMs) const { return AppMotion::of(context(), durationMs); }

signals:
    // Shared by the notifying properties, so changing one input makes bindings on the others
    // evaluate again too.
    void changed();

private:
    // Width and height stay zero until the view sets them, so sizes read before that are worked
    // out for an empty view.
    double m_width = 0;
    double m_height = 0;
    // Stays positive, since the setter ignores anything else.
    double m_textScale = 1.0;
    // The constructor replaces this default with the platform's current setting.
    bool m_animationsDisabled = false;
    // Goes from false to true once and is never reset, so a view that has set the switch keeps its
    // own value for the object's lifetime.
    bool m_animationsSet = false;
};

} // namespace kivo
