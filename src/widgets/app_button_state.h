/*
 * Holds the state behind two buttons for QML to bind to: plain flags go in, and the look and
 * behaviour come out as read-only properties. One class covers interaction, where hover, press and
 * focus combine with the enabled flag; the other covers whether a button acts and how it looks on
 * a TV. Nothing derived is stored, so each class needs just one changed signal, which makes
 * bindings read the derived values again. Both take their UI mode from the platform when
 * constructed.
 */
#pragma once

#include <QColor>
#include <QObject>

namespace kivo {

// The app's call-to-action button: its interaction flags and the look they
// give. Each flag changes (and notifies) only when its value differs.
class AppButtonState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY changed)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY changed)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY changed)
    Q_PROPERTY(Size size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(bool desktopUi READ desktopUi WRITE setDesktopUi NOTIFY changed)
    Q_PROPERTY(bool lifted READ lifted NOTIFY changed)
    Q_PROPERTY(QColor contentColor READ contentColor NOTIFY changed)
    Q_PROPERTY(QColor fillTop READ fillTop NOTIFY changed)
    Q_PROPERTY(QColor fillBottom READ fillBottom NOTIFY changed)
    Q_PROPERTY(bool glow READ glow NOTIFY changed)
    Q_PROPERTY(bool topHighlight READ topHighlight NOTIFY changed)
    Q_PROPERTY(bool focusRing READ focusRing NOTIFY changed)
    Q_PROPERTY(double offsetY READ offsetY NOTIFY changed)
    Q_PROPERTY(double scale READ scale NOTIFY changed)
    Q_PROPERTY(double insetHorizontal READ insetHorizontal NOTIFY changed)
    Q_PROPERTY(double insetVertical READ insetVertical NOTIFY changed)
    Q_PROPERTY(double labelSize READ labelSize NOTIFY changed)
    Q_PROPERTY(double iconSize READ iconSize NOTIFY changed)
    Q_PROPERTY(bool hoverable READ hoverable NOTIFY changed)
    Q_PROPERTY(bool focusable READ focusable NOTIFY changed)
    Q_PROPERTY(int cursorShape READ cursorShape NOTIFY changed)

public:
    enum class Size { sm, md, lg };
    // Registers the enumeration with the meta-object system, so that QML can use the values by
    // name and the size property has a known type.
    Q_ENUM(Size)

    static constexpr double kRadius = 11;
    static constexpr double kMinHeight = 48;
    static constexpr int kMotionMs = 180;

    explicit AppButtonState(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    bool pressed() const { return m_pressed; }
    bool hovered() const { return m_hovered; }
    bool focused() const { return m_focused; }
    Size size() const { return m_size; }
    bool desktopUi() const { return m_desktopUi; }
    void setEnabled(bool value);
    void setPressed(bool value);
    void setHovered(bool value);
    void setFocused(bool value);
    void setSize(Size value);
    void setDesktopUi(bool value);

    // Pressing cancels the lift even while the pointer stays over the button. Hovered and enabled
    // gives offset -1 and scale 1.0; pressing then gives offset 0 and scale 0.97, and releasing
    // restores the lift.
    bool lifted() const { return m_hovered && m_enabled && !m_pressed; }
    QColor contentColor() const;
    QColor fillTop() const;
    QColor fillBottom() const;
    // Unlike lifted(), needs no hover: a resting enabled button glows, and the glow goes out while
    // it is pressed.
    bool glow() const { return m_enabled && !m_pressed; }
    bool topHighlight() const { return m_enabled; }
    bool focusRing() const { return m_focused; }
    // Negative is upwards in Qt Quick coordinates, so a lifted button rises by one unit.
    double offsetY() const { return lifted() ? -1 : 0; }
    double scale() const { return m_pressed ? 0.97 : 1.0; }
    double insetHorizontal() const;
    double insetVertical() const;
    double labelSize() const;
    double iconSize() const;
    // Pointer and keyboard behaviour belong to the desktop UI.
    bool hoverable() const { return m_desktopUi; }
    // Stricter than hoverable(), which ignores the enabled flag: a disabled desktop button still
    // takes the pointer, so that the forbidden cursor can show, but takes no keyboard focus.
    bool focusable() const { return m_desktopUi && m_enabled; }
    // Qt::CursorShape: the click cursor, the forbidden one, or the arrow outside the desktop UI.
    int cursorShape() const;

    // Tap-down, tap-up and cancel only count while enabled.
    Q_INVOKABLE void tapDown();
    // Serves release and cancel alike, since both do no more than clear the pressed flag.
    Q_INVOKABLE void tapUp();

signals:
    // Shared by the inputs and the values derived from them; a single hover change can alter the
    // fill, the offset and the lift together.
    void changed();

private:
    bool m_enabled = true;
    bool m_pressed = false;
    bool m_hovered = false;
    bool m_focused = false;
    Size m_size = Size::md;
    // Replaced in the constructor by the platform's answer.
    bool m_desktopUi = true;
};

// The dialog and form button: when it acts, and the TV face's colours.
class AppActionButtonState : public QObject {
    Q_OBJECT
    Q_PROPERTY(Variant variant READ variant WRITE setVariant NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY changed)
    Q_PROPERTY(bool hasAction READ hasAction WRITE setHasAction NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell WRITE setTvShell NOTIFY changed)
    Q_PROPERTY(bool acts READ acts NOTIFY changed)
    Q_PROPERTY(QColor ringColor READ ringColor NOTIFY changed)
    Q_PROPERTY(QColor tvFill READ tvFill NOTIFY changed)
    Q_PROPERTY(QColor tvBorder READ tvBorder NOTIFY changed)
    Q_PROPERTY(double tvBorderWidth READ tvBorderWidth NOTIFY changed)
    Q_PROPERTY(QColor tvContent READ tvContent NOTIFY changed)

public:
    // The variant decides which TV colours react to acts(): filled changes its fill, outlined and
    // text change their content colour, and tonal changes both.
    enum class Variant { filled, tonal, outlined, text };
    Q_ENUM(Variant)

    explicit AppActionButtonState(QObject *parent = nullptr);

    Variant variant() const { return m_variant; }
    bool enabled() const { return m_enabled; }
    bool busy() const { return m_busy; }
    bool hasAction() const { return m_hasAction; }
    bool tvShell() const { return m_tvShell; }
    void setVariant(Variant value);
    void setEnabled(bool value);
    void setBusy(bool value);
    void setHasAction(bool value);
    void setTvShell(bool value);

    // Enabled, not busy, and with an action.
    bool acts() const { return m_enabled && !m_busy && m_hasAction; }
    // The busy ring: white on a filled button, the accent otherwise.
    QColor ringColor() const;
    QColor tvFill() const;
    QColor tvBorder() const;
    // Matches tvBorder(), which is transparent for the variants that get width 0 here.
    double tvBorderWidth() const { return m_variant == Variant::outlined ? 1 : 0; }
    QColor tvContent() const;

signals:
    void changed();

private:
    // Common path of the setters: stores the value and emits changed if it differed. It is defined
    // in the source file, so it cannot be called from inline code in this header.
    template <typename T> void assign(T &field, T value);

    Variant m_variant = Variant::filled;
    bool m_enabled = true;
    bool m_busy = false;
    // False at first, so a new button does not act, although it is enabled, until an action is
    // reported through setHasAction.
    bool m_hasAction = false;
    // Overwritten in the constructor with the platform's shell check.
    bool m_tvShell = false;
};

} // namespace kivo
