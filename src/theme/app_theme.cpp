/*
 * Builds the program's colours, text styles and component looks once and hands them out as one
 * constant AppThemeData. The first call of AppTheme::dark() runs build(), which sets the palette
 * first, then the colour scheme and text styles that copy from it, then the components that copy
 * from both; dark() adds the segmented button last. The styles hold copies, not links, so a
 * palette value has to be final before the lines that read it. The luminance and contrast
 * functions at the end are independent of the theme.
 */
#include "theme/app_theme.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Takes 0xAARRGGBB. fromRgba keeps the top byte as alpha, whereas the QColor constructor taking a
// QRgb ignores it and would make the translucent overlays below opaque.
QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

// The toolkit's third-generation type scale: size, weight, letter spacing.
ThemeTextStyle base(const QString &family, double size, int weight, double letterSpacing, QColor color) {
    ThemeTextStyle s;
    s.family = family;
    s.size = size;
    s.weight = weight;
    s.letterSpacing = letterSpacing;
    s.color = color;
    return s;
}

// Works on its own copy of the style and replaces the colour; the other three change only when
// given. The marker for "keep" is -1 for weight and size, but 1e9 for letter spacing, because
// negative spacings such as -0.4 are real values.
ThemeTextStyle with(ThemeTextStyle s, QColor color, int weight = -1, double letterSpacing = 1e9,
                    double size = -1) {
    s.color = color;
    if (weight >= 0)
        s.weight = weight;
    // The exact comparison works because the default argument is the same literal.
    if (letterSpacing != 1e9)
        s.letterSpacing = letterSpacing;
    if (size >= 0)
        s.size = size;
    return s;
}

// Order matters throughout: an assignment such as t.schemePrimary = t.accent copies the colour at
// that moment. Moved above the palette, it would copy an invalid QColor and nothing would report
// it.
AppThemeData build() {
    AppThemeData t;
    t.scaffold = argb(0xFF0B0C0F);
    t.accent = argb(0xFFE11D48);
    t.accentLabel = argb(0xFFF5506C);
    t.surface = argb(0xFF14161C);
    t.raised = argb(0xFF1C1F28);
    t.high = argb(0xFF232734);
    t.outline = argb(0xFF2A2F3A);
    t.divider = argb(0xFF21252E);
    t.textMain = argb(0xFFF4F5F7);
    t.textSecondary = argb(0xFF9AA3B2);
    t.textHint = argb(0xFF8A92A1);
    t.error = argb(0xFFCF6679);

    t.white = argb(0xFFFFFFFF);
    t.black = argb(0xFF000000);
    t.textSoft = argb(0xFFC9CED8);
    t.accentBright = argb(0xFFF43F5E);
    t.accentSoft = argb(0xFFFB7185);
    t.outlineStrong = argb(0xFF5A6170);
    t.muted = argb(0xFF4A505C);
    t.sunken = argb(0xFF0F1117);
    t.success = argb(0xFF22C55E);
    t.successDeep = argb(0xFF15803D);
    t.danger = argb(0xFFF87171);
    t.warning = argb(0xFFF59E0B);
    t.info = argb(0xFF60A5FA);
    t.backdropTop = argb(0xFF1A1D26);
    t.backdropDeep = argb(0xFF07080B);
    t.previewTop = argb(0xFF1E2433);
    t.previewBottom = argb(0xFF0E1017);
    t.stageTop = argb(0xFF1A1320);
    t.posterShade = argb(0xFF47111F);
    t.sheetGlow = argb(0xFF4A0D1E);

    // Most scheme roles repeat a palette colour; the background is a separate value, 0xFF121212,
    // not the scaffold.
    t.schemePrimary = t.accent;
    t.schemeOnPrimary = Qt::white;
    t.schemeSecondary = t.raised;
    t.schemeOnSecondary = Qt::black;
    t.schemeError = t.error;
    t.schemeOnError = Qt::black;
    t.schemeSurface = t.surface;
    t.schemeOnSurface = t.textMain;
    t.schemeOutline = t.outline;
    t.schemeBackground = argb(0xFF121212);
    t.schemeOnBackground = Qt::white;

    const QString &display = AppThemeData::kDisplayFamily;
    const QString &text = AppThemeData::kTextFamily;
    const QColor main = t.textMain;
    t.displayLarge = base(display, 57, 700, -1.2, main);
    t.displayMedium = base(display, 45, 700, -0.8, main);
    t.headlineLarge = base(display, 32, 700, -0.6, main);
    t.headlineMedium = base(display, 28, 600, -0.4, main);
    t.headlineSmall = base(display, 24, 600, -0.3, main);
    t.titleLarge = base(display, 22, 600, -0.2, main);
    t.titleMedium = base(text, 16, 500, 0.15, main);
    t.bodyLarge = base(text, 16, 400, 0.5, main);
    t.bodyMedium = base(text, 14, 400, 0.25, t.textSecondary);
    t.bodySmall = base(text, 12, 400, 0.4, main);
    t.labelLarge = base(text, 14, 600, 0.1, main);
    t.labelSmall = base(display, 12.5, 600, 2.2, t.accentLabel);

    // Ramp styles name no family and use zero spacing, so a size and a weight are enough to tell
    // them apart. The lambda refers to the local `main` and must not outlive build().
    const auto ramp = [&main](double size, int weight) { return base(QString(), size, weight, 0, main); };
    t.tiny = ramp(10, 400);
    t.tinyBold = ramp(10, 700);
    t.caption = ramp(11, 400);
    t.captionStrong = ramp(11, 600);
    t.small = ramp(12, 400);
    t.smallStrong = ramp(12, 600);
    t.smallBold = ramp(12, 700);
    t.detail = ramp(13, 400);
    t.detailStrong = ramp(13, 600);
    t.detailBold = ramp(13, 700);
    t.detailHeavy = ramp(13, 800);
    t.body = ramp(14, 400);
    t.bodyStrong = ramp(14, 600);
    t.bodyBold = ramp(14, 700);
    t.item = ramp(15, 400);
    t.itemStrong = ramp(15, 600);
    t.itemBold = ramp(15, 700);
    t.lead = ramp(16, 400);
    t.leadStrong = ramp(16, 600);
    t.leadBold = ramp(16, 700);
    t.leadHeavy = ramp(16, 800);
    t.emphasisStrong = ramp(17, 600);
    t.subtitle = ramp(18, 400);
    t.subtitleStrong = ramp(18, 600);
    t.subtitleBold = ramp(18, 700);
    t.title = ramp(20, 400);
    t.titleStrong = ramp(20, 600);
    t.titleBold = ramp(20, 700);
    t.headingStrong = ramp(22, 600);
    t.headingBold = ramp(22, 700);
    t.headline = ramp(24, 400);
    t.headlineStrong = ramp(24, 600);
    t.headlineBold = ramp(24, 700);
    t.displayBlack = ramp(30, 900);
    t.heroBlack = ramp(40, 900);

    // The 10-foot layout's texts.
    ThemeTvMetrics &tv = t.tv;
    tv.channelNumber = ramp(28, 800);
    tv.channelName = ramp(22, 700);
    tv.channelCount = ramp(16, 400);
    tv.nowLine = ramp(15, 400);
    tv.nextLine = ramp(13, 400);
    tv.badge = ramp(12, 800);
    tv.hint = ramp(12, 400);
    tv.digits = ramp(36, 700);
    // ramp() has just set the spacing to zero, so this line has to follow it.
    tv.digits.letterSpacing = 4;
    tv.rowNumber = ramp(12, 700);
    tv.rowTitle = ramp(14, 700);
    tv.rowMeta = ramp(12, 400);
    tv.playheadLabel = ramp(13, 600);
    tv.playerTitle = ramp(20, 700);
    tv.playerSubtitle = ramp(14, 400);
    tv.cardTitle = ramp(18, 700);
    tv.captionBelow = ramp(11, 400);
    tv.captionBeside = ramp(13, 400);

    // App bar: no fill, no elevation.
    t.appBarBackground = Qt::transparent;
    t.appBarIcon = main;
    // The weight 400 and spacing 0 given to base() are both replaced by with(); the outcome is the
    // display family at 22, weight 700, spacing -0.4.
    t.appBarTitle = with(base(display, 22, 400, 0, main), main, 700, -0.4, 22);

    // Chips: stadium with an outline; the label at its default weight.
    t.chip.background = t.raised;
    t.chip.borderColor = t.outline;
    t.chip.borderWidth = 1;
    t.chip.radius = AppThemeData::kStadiumRadius;
    t.chip.textColor = main;
    t.chipDisabled = t.surface;
    t.chipSelected = t.accent;
    t.chipPaddingHorizontal = 14;
    t.chipPaddingVertical = 8;
    t.chipLabel = with(base(text, 14, 500, 0.1, main), main);
    // Differs from chipLabel in colour alone, so selecting a chip leaves the width of its text
    // unchanged.
    t.chipSelectedLabel = with(t.chipLabel, Qt::white);

    // The surface colour at alpha 0xF5, 245 / 255 or about 96 %; the indicator below is the accent
    // at 0x33, 20 %.
    t.navigationBackground = argb(0xF514161C);
    t.navigationIndicator = argb(0x33E11D48);
    t.navigationLabelSelected = main;
    t.navigationLabel = t.textSecondary;
    t.navigationLabelWeightSelected = 700;
    t.navigationLabelWeight = 500;
    t.navigationLabelSize = 12;
    t.navigationIconSelected = t.accent;
    t.navigationIcon = t.textSecondary;

    t.dialog.background = t.raised;
    t.dialog.borderColor = t.outline;
    t.dialog.borderWidth = 1;
    t.dialog.radius = 18;
    t.dialog.textColor = main;
    t.dialog.secondaryColor = t.textSecondary;
    // Weight and spacing are passed again with titleLarge's own values just to reach the size
    // argument; the real change is 22 to 20.
    t.dialogTitle = with(t.titleLarge, main, 600, t.titleLarge.letterSpacing, 20);
    t.dialogContent = with(t.bodyMedium, t.textSecondary);

    t.snackBar.background = t.raised;
    t.snackBar.borderColor = t.outline;
    t.snackBar.borderWidth = 1;
    t.snackBar.radius = 14;
    t.snackBar.textColor = main;
    // bodyMedium carries the secondary colour, so the main one has to be put back here.
    t.snackBarText = with(t.bodyMedium, main);
    t.snackBarCloseIcon = t.textSecondary;

    t.tooltip.background = t.high;
    t.tooltip.radius = 9;
    t.tooltip.textColor = main;
    t.tooltipText = with(t.bodySmall, main);

    t.switchThumbOn = Qt::white;
    t.switchThumbOff = t.textSecondary;
    // The accent at 0x8C, 140 / 255 or about 55 %. The overlays below are the main text colour at
    // 0x1F (12 %) pressed and 0x14 (8 %) hovered.
    t.switchTrackOn = argb(0x8CE11D48);
    t.switchTrackOff = t.high;
    t.switchOutlineOn = Qt::transparent;
    t.switchOutlineOff = t.outline;
    t.switchOverlayPressed = argb(0x1FF4F5F7);
    t.switchOverlayHovered = argb(0x14F4F5F7);

    t.dividerLine = t.divider;
    t.dividerGeneral = t.outline;

    t.bottomSheet.background = t.raised;
    t.bottomSheet.radius = 26; // top corners; the bottom ones are square
    t.bottomSheet.textColor = main;
    t.dragHandle = t.outline;

    t.textField.background = t.raised;
    t.textField.borderColor = t.outline;
    t.textField.borderWidth = 1;
    t.textField.radius = 14;
    t.textField.textColor = main;
    t.textFieldLabel = t.textSecondary;
    t.textFieldHint = t.textHint;
    t.textFieldFocusedBorder = t.accent;
    t.textFieldFocusedBorderWidth = 1.4;

    // A reference into t: the assignments fill the theme itself, not a copy.
    ThemeButtonStyle &accent = t.accentButton;
    accent.background = t.accent;
    accent.disabledBackground = t.high;
    accent.foreground = Qt::white;
    accent.disabledForeground = t.textHint;
    accent.pressedOverlay = argb(0x1FFFFFFF);
    accent.hoveredOverlay = argb(0x14FFFFFF);
    accent.paddingHorizontal = 20;
    accent.paddingVertical = 12;

    ThemeButtonStyle &outlined = t.outlinedButton;
    outlined.background = t.raised;
    outlined.disabledBackground = t.raised;
    outlined.foreground = main;
    outlined.disabledForeground = t.textHint;
    outlined.pressedOverlay = argb(0x1FF4F5F7);
    outlined.hoveredOverlay = argb(0x0FF4F5F7);
    outlined.borderColor = t.outline;
    outlined.borderWidth = 1;
    outlined.paddingHorizontal = 18;
    outlined.paddingVertical = 12;

    ThemeButtonStyle &plain = t.textButton;
    plain.background = Qt::transparent;
    plain.disabledBackground = Qt::transparent;
    plain.foreground = main;
    plain.disabledForeground = t.textHint;
    plain.pressedOverlay = argb(0x1FF4F5F7);
    plain.hoveredOverlay = argb(0x0FF4F5F7);
    plain.paddingHorizontal = 14;
    plain.paddingVertical = 10;
    return t;
}

} // namespace

AppTheme::AppTheme(QObject *parent) : QObject(parent) {}

// Repeats the raised, accent and secondary text colours as literals and must not read them from
// dark(): dark() calls this function while its static is still being initialised, and entering it
// again then is undefined behaviour. A change to those palette colours has to be made here as
// well.
ThemeButtonStyle AppTheme::segmentedButtonStyle(bool compact, int visualDensity) {
    ThemeButtonStyle s;
    s.background = argb(0xFF1C1F28);
    s.selectedBackground = argb(0xFFE11D48);
    s.disabledBackground = s.background;
    s.foreground = argb(0xFF9AA3B2);
    s.selectedForeground = Qt::white;
    s.disabledForeground = argb(0xFF6C7484);
    // Overlays and margins stay the toolkit's.
    s.pressedOverlay = QColor();
    // An invalid QColor, unlike the struct's transparent default, so isValid() can tell "not set"
    // from "draw nothing".
    s.hoveredOverlay = QColor();
    s.compact = compact;
    s.visualDensity = visualDensity;
    s.minimumTapTarget = compact ? 0 : 48;
    return s;
}

// Replaces the alpha, never multiplies it: a colour at 50 % given 0.5 stays at 50 %. Out-of-range
// opacities are clamped, since setAlphaF accepts only 0 to 1.
QColor AppTheme::alpha(const QColor &color, double opacity) {
    QColor c = color;
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

// The function-local static is built on the first call, and the language makes concurrent first
// calls wait for it. Later calls return the same object, so references to it stay valid while the
// program runs.
const AppThemeData &AppTheme::dark() {
    static const AppThemeData theme = [] {
        AppThemeData t = build();
        t.segmentedButton = segmentedButtonStyle();
        return t;
    }();
    return theme;
}

double relativeLuminance(const QColor &color) {
    const auto channel = [](double v) {
        // Undoes the sRGB curve, with a straight line near black. Grey 0x80 is 0.502 and comes out
        // near 0.216.
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // Converts colours held in another model, such as HSV, before the channels are read.
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Taking max and min makes the argument order irrelevant. White on black gives 1.05 / 0.05 = 21;
// white on grey 0x80 gives 1.05 / 0.266, about 3.9.
double contrastRatio(const QColor &a, const QColor &b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace kivo
