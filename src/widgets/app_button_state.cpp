/*
 * Derives the look of two kinds of button from a few stored flags. Setters pass through
 * assignField and emit changed when it reports a change; colours, sizes and cursor are then
 * computed from the flags on each read, so they cannot drift apart from them. The starting UI mode
 * comes from the platform, and a setter can override it later.
 */
#include "widgets/app_button_state.h"
#include "widgets/assign_field.h"

#include "platform/layout_mode.h"
#include "platform/tv_platform.h"

namespace kivo {

namespace {

// The value is laid out as 0xAARRGGBB, and the alpha byte is kept.
QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

struct SizeRow {
    double insetH, insetV, label, icon;
};

SizeRow rowOf(AppButtonState::Size size) {
    switch (size) {
    case AppButtonState::Size::sm:
        return {17, 10, 14.5, 17.5};
    case AppButtonState::Size::md:
        return {22, 14, 15.5, 18.5};
    case AppButtonState::Size::lg:
        return {27, 16, 17, 20};
    }
    // Reached only by a value outside the three enumerators, which gets the medium row.
    return {22, 14, 15.5, 18.5};
}

} // namespace

AppButtonState::AppButtonState(QObject *parent) : QObject(parent), m_desktopUi(DesktopUi::enabled()) {}

void AppButtonState::setEnabled(bool value) {
    if (assignField(m_enabled, value))
        emit changed();
}
void AppButtonState::setPressed(bool value) {
    if (assignField(m_pressed, value))
        emit changed();
}
void AppButtonState::setHovered(bool value) {
    if (assignField(m_hovered, value))
        emit changed();
}
void AppButtonState::setFocused(bool value) {
    if (assignField(m_focused, value))
        emit changed();
}
void AppButtonState::setSize(Size value) {
    if (assignField(m_size, value))
        emit changed();
}
void AppButtonState::setDesktopUi(bool value) {
    if (assignField(m_desktopUi, value))
        emit changed();
}

QColor AppButtonState::contentColor() const {
    return m_enabled ? QColor(Qt::white) : argb(0xFF6C7484);
}

QColor AppButtonState::fillTop() const {
    // Top and bottom return the same grey when disabled, which flattens the gradient.
    if (!m_enabled)
        return argb(0xFF232734);
    return lifted() ? argb(0xFFFB5C74) : argb(0xFFF43F5E);
}

QColor AppButtonState::fillBottom() const {
    if (!m_enabled)
        return argb(0xFF232734);
    // Lifting brightens both ends by a step: the lifted bottom is the resting top colour,
    // 0xFFF43F5E.
    return lifted() ? argb(0xFFF43F5E) : argb(0xFFE11D48);
}

double AppButtonState::insetHorizontal() const {
    return rowOf(m_size).insetH;
}
double AppButtonState::insetVertical() const {
    return rowOf(m_size).insetV;
}
double AppButtonState::labelSize() const {
    return rowOf(m_size).label;
}
double AppButtonState::iconSize() const {
    return rowOf(m_size).icon;
}

int AppButtonState::cursorShape() const {
    // Tested before the enabled flag, so outside the desktop UI even a disabled button shows the
    // arrow.
    if (!m_desktopUi)
        return Qt::ArrowCursor;
    return m_enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor;
}

void AppButtonState::tapDown() {
    // Goes through setPressed, so a repeated tap-down emits nothing more.
    if (m_enabled)
        setPressed(true);
}

void AppButtonState::tapUp() {
    if (m_enabled)
        setPressed(false);
}

AppActionButtonState::AppActionButtonState(QObject *parent)
    : QObject(parent), m_tvShell(TvPlatform::isTvShell()) {}

// Both parameters share T, so field and value must have exactly the same type. The definition can
// stay in this file because the member is private and its callers are the setters below.
template <typename T> void AppActionButtonState::assign(T &field, T value) {
    if (assignField(field, value))
        emit changed();
}

void AppActionButtonState::setVariant(Variant value) {
    assign(m_variant, value);
}
void AppActionButtonState::setEnabled(bool value) {
    assign(m_enabled, value);
}
void AppActionButtonState::setBusy(bool value) {
    assign(m_busy, value);
}
void AppActionButtonState::setHasAction(bool value) {
    assign(m_hasAction, value);
}
void AppActionButtonState::setTvShell(bool value) {
    assign(m_tvShell, value);
}

QColor AppActionButtonState::ringColor() const {
    return m_variant == Variant::filled ? QColor(Qt::white) : argb(0xFFE11D48);
}

QColor AppActionButtonState::tvFill() const {
    QColor accent = argb(0xFFE11D48);
    switch (m_variant) {
    case Variant::filled:
        // A filled button that cannot act, for instance while busy, keeps its hue and drops to 35
        // % opacity.
        if (!acts())
            accent.setAlphaF(0.35f);
        return accent;
    case Variant::tonal:
        if (!acts())
            accent.setAlphaF(0.20f);
        return accent;
    // The outlined and text fills do not depend on acts(); there, inactivity shows in the content
    // colour instead.
    case Variant::outlined:
        return argb(0xFF1C1F28);
    case Variant::text:
        // White at alpha 26 of 255, about 10 %.
        return QColor(255, 255, 255, 26);
    }
    // Reached only by a value outside the enumerators, and gives the undimmed accent.
    return accent;
}

QColor AppActionButtonState::tvBorder() const {
    return m_variant == Variant::outlined ? argb(0xFF2A2F3A) : QColor(Qt::transparent);
}

QColor AppActionButtonState::tvContent() const {
    // White whether or not the button acts, since the filled variant already shows inactivity by
    // its fill.
    if (m_variant == Variant::filled)
        return QColor(Qt::white);
    return acts() ? argb(0xFFF4F5F7) : argb(0xFF9AA3B2);
}

} // namespace kivo
