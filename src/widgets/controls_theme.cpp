#include "widgets/controls_theme.h"

#include "theme/app_theme.h"
#include "widgets/button_enter_keys.h"

#include <QGuiApplication>
#include <QMetaEnum>
#include <QQuickStyle>

namespace kivo {

QPalette controlsPalette(const AppThemeData &t) {
    QPalette p;
    const auto both = [&p](QPalette::ColorRole role, const QColor &color) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
    };
    // Surfaces: popups and menus raised over the page, fields sunk into it.
    both(QPalette::Window, t.raised);
    both(QPalette::WindowText, t.textMain);
    both(QPalette::Base, t.surface);
    both(QPalette::AlternateBase, t.high);
    both(QPalette::Text, t.textMain);
    both(QPalette::PlaceholderText, t.textSecondary);
    both(QPalette::Button, t.high);
    both(QPalette::ButtonText, t.textMain);
    both(QPalette::BrightText, QColor(0xFF, 0xFF, 0xFF));
    both(QPalette::ToolTipBase, t.raised);
    both(QPalette::ToolTipText, t.textMain);
    both(QPalette::Link, t.accentLabel);
    both(QPalette::LinkVisited, t.accentLabel);
    // Selection and focus.
    both(QPalette::Highlight, t.accent);
    both(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    // Shades: `dark` fills what is on (switch tracks, progress, busy rings,
    // highlighted buttons), `mid` draws borders and scroll handles, `light`
    // and `midlight` hovered rows and tracks that are off.
    both(QPalette::Dark, t.accent);
    both(QPalette::Mid, t.textHint);
    both(QPalette::Midlight, t.outline);
    both(QPalette::Light, t.high);
    both(QPalette::Shadow, QColor(0, 0, 0));

    for (int r = 0; r < QPalette::NColorRoles; ++r) {
        const auto role = static_cast<QPalette::ColorRole>(r);
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    }
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText,
          QPalette::HighlightedText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, t.textHint);
    p.setColor(QPalette::Disabled, QPalette::Button, t.surface);
    p.setColor(QPalette::Disabled, QPalette::Dark, t.outline);
    p.setColor(QPalette::Disabled, QPalette::Highlight, t.outline);
    return p;
}

void applyControlsTheme() {
    // The style holds from the first engine that loads a control on.
    static const bool styled = [] {
        QQuickStyle::setStyle(QString::fromLatin1(kControlsStyle));
        return true;
    }();
    Q_UNUSED(styled);
    ButtonEnterKeys::install();
    QGuiApplication::setPalette(controlsPalette(AppTheme::dark()));
}

namespace {

// Sets each role that `group` (a palette or one of its colour groups) has.
void setRoles(QObject *group, const QPalette &palette, QPalette::ColorGroup from) {
    if (!group)
        return;
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    for (int i = 0; i < roles.keyCount(); ++i) {
        const auto role = static_cast<QPalette::ColorRole>(roles.value(i));
        if (role >= QPalette::NColorRoles || role == QPalette::NoRole)
            continue;
        QByteArray name(roles.key(i));
        name[0] = char(QChar::toLower(uint(name[0])));
        if (group->metaObject()->indexOfProperty(name.constData()) >= 0)
            group->setProperty(name.constData(), palette.color(from, role));
    }
}

} // namespace

void applyControlsPalette(QObject *window) {
    if (!window)
        return;
    QObject *palette = window->property("palette").value<QObject *>();
    if (!palette)
        return;
    const QPalette colours = controlsPalette(AppTheme::dark());
    setRoles(palette, colours, QPalette::Active);
    setRoles(palette->property("disabled").value<QObject *>(), colours, QPalette::Disabled);
}

} // namespace kivo
