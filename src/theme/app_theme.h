#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace kivo {

// One text style of the theme; zero weight, letter spacing or size leaves the
// toolkit's default.
struct ThemeTextStyle {
    Q_GADGET
    Q_PROPERTY(QString family MEMBER family)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(int weight MEMBER weight)
    Q_PROPERTY(double letterSpacing MEMBER letterSpacing)
    Q_PROPERTY(double size MEMBER size)

public:
    QString family;
    QColor color;
    int weight = 0;
    double letterSpacing = 0;
    double size = 0;
    bool operator==(const ThemeTextStyle &) const = default;
};

// A button look: colours per state, overlay per interaction, inner margins.
struct ThemeButtonStyle {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor disabledBackground MEMBER disabledBackground)
    Q_PROPERTY(QColor selectedBackground MEMBER selectedBackground)
    Q_PROPERTY(QColor foreground MEMBER foreground)
    Q_PROPERTY(QColor disabledForeground MEMBER disabledForeground)
    Q_PROPERTY(QColor selectedForeground MEMBER selectedForeground)
    Q_PROPERTY(QColor pressedOverlay MEMBER pressedOverlay)
    Q_PROPERTY(QColor hoveredOverlay MEMBER hoveredOverlay)
    Q_PROPERTY(QColor borderColor MEMBER borderColor)
    Q_PROPERTY(double borderWidth MEMBER borderWidth)
    Q_PROPERTY(double radius MEMBER radius)
    Q_PROPERTY(int weight MEMBER weight)
    Q_PROPERTY(double paddingHorizontal MEMBER paddingHorizontal)
    Q_PROPERTY(double paddingVertical MEMBER paddingVertical)
    Q_PROPERTY(double elevation MEMBER elevation)
    Q_PROPERTY(bool compact MEMBER compact)
    Q_PROPERTY(double minimumTapTarget MEMBER minimumTapTarget)
    Q_PROPERTY(int visualDensity MEMBER visualDensity)

public:
    QColor background;
    QColor disabledBackground;
    QColor selectedBackground;
    QColor foreground;
    QColor disabledForeground;
    QColor selectedForeground;
    QColor pressedOverlay = Qt::transparent;
    QColor hoveredOverlay = Qt::transparent;
    QColor borderColor = Qt::transparent;
    double borderWidth = 0;
    double radius = 11;
    int weight = 600;
    // Zero: the toolkit's default.
    double paddingHorizontal = 0;
    double paddingVertical = 0;
    double elevation = 0;
    // Segmented only: the tap target shrinks to the control.
    bool compact = false;
    double minimumTapTarget = 48;
    // -4 .. 4 steps of 4 px, 0 standard.
    int visualDensity = 0;
    bool operator==(const ThemeButtonStyle &) const = default;
};

// A component's surface: fill, border, corner radius and text colours.
struct ThemeSurface {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor borderColor MEMBER borderColor)
    Q_PROPERTY(double borderWidth MEMBER borderWidth)
    Q_PROPERTY(double radius MEMBER radius)
    Q_PROPERTY(QColor textColor MEMBER textColor)
    Q_PROPERTY(QColor secondaryColor MEMBER secondaryColor)

public:
    QColor background;
    QColor borderColor = Qt::transparent;
    double borderWidth = 0;
    double radius = 0;
    QColor textColor;
    QColor secondaryColor;
    bool operator==(const ThemeSurface &) const = default;
};

// The one dark theme of the program, whatever the system's setting: palette,
// colour scheme, the two type families and the shared component looks.
struct AppThemeData {
    static inline const QString kDisplayFamily = QStringLiteral("Space Grotesk");
    static inline const QString kTextFamily = QStringLiteral("Source Sans 3");
    static constexpr double kStadiumRadius = 999;

    // Palette.
    QColor scaffold, accent, accentLabel, surface, raised, high, outline, divider;
    QColor textMain, textSecondary, textHint, error;

    // Colour scheme (dark brightness).
    QColor schemePrimary, schemeOnPrimary, schemeSecondary, schemeOnSecondary, schemeError, schemeOnError;
    QColor schemeSurface, schemeOnSurface, schemeOutline, schemeBackground, schemeOnBackground;

    // Text styles.
    ThemeTextStyle displayLarge, displayMedium, headlineLarge, headlineMedium, headlineSmall, titleLarge;
    ThemeTextStyle titleMedium, bodyLarge, bodyMedium, bodySmall, labelLarge, labelSmall;

    // Components.
    ThemeTextStyle appBarTitle;
    QColor appBarBackground, appBarIcon;
    ThemeSurface chip;
    QColor chipDisabled, chipSelected;
    double chipPaddingHorizontal = 0, chipPaddingVertical = 0;
    ThemeTextStyle chipLabel, chipSelectedLabel;
    QColor navigationBackground, navigationIndicator, navigationLabelSelected, navigationLabel;
    QColor navigationIconSelected, navigationIcon;
    int navigationLabelWeightSelected = 0, navigationLabelWeight = 0;
    double navigationLabelSize = 0;
    ThemeSurface dialog;
    ThemeTextStyle dialogTitle, dialogContent;
    ThemeSurface snackBar;
    ThemeTextStyle snackBarText;
    QColor snackBarCloseIcon;
    ThemeSurface tooltip;
    ThemeTextStyle tooltipText;
    QColor switchThumbOn, switchThumbOff, switchTrackOn, switchTrackOff, switchOutlineOn, switchOutlineOff;
    QColor switchOverlayPressed, switchOverlayHovered;
    QColor dividerLine, dividerGeneral;
    double dividerThickness = 1, dividerSpace = 1;
    ThemeSurface bottomSheet;
    QColor dragHandle;
    ThemeSurface textField;
    QColor textFieldLabel, textFieldHint, textFieldFocusedBorder;
    double textFieldFocusedBorderWidth = 0;

    ThemeButtonStyle accentButton, outlinedButton, textButton, segmentedButton;
};

// WCAG 2 relative luminance of a colour (its alpha ignored), 0 for black to 1
// for white, and the contrast ratio of two colours, 1 to 21.
double relativeLuminance(const QColor &color);
double contrastRatio(const QColor &a, const QColor &b);

class AppTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor scaffold READ scaffold CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentLabel READ accentLabel CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor raised READ raised CONSTANT)
    Q_PROPERTY(QColor high READ high CONSTANT)
    Q_PROPERTY(QColor outline READ outline CONSTANT)
    Q_PROPERTY(QColor divider READ divider CONSTANT)
    Q_PROPERTY(QColor textMain READ textMain CONSTANT)
    Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
    Q_PROPERTY(QColor textHint READ textHint CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QString displayFamily READ displayFamily CONSTANT)
    Q_PROPERTY(QString textFamily READ textFamily CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle displayLarge READ displayLarge CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle displayMedium READ displayMedium CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle headlineLarge READ headlineLarge CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle headlineMedium READ headlineMedium CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle headlineSmall READ headlineSmall CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle titleLarge READ titleLarge CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle titleMedium READ titleMedium CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle bodyLarge READ bodyLarge CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle bodyMedium READ bodyMedium CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle labelLarge READ labelLarge CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle labelSmall READ labelSmall CONSTANT)
    Q_PROPERTY(kivo::ThemeButtonStyle accentButton READ accentButton CONSTANT)
    Q_PROPERTY(kivo::ThemeButtonStyle outlinedButton READ outlinedButton CONSTANT)
    Q_PROPERTY(kivo::ThemeButtonStyle textButton READ textButton CONSTANT)
    Q_PROPERTY(kivo::ThemeButtonStyle segmentedButton READ segmentedButton CONSTANT)
    Q_PROPERTY(kivo::ThemeSurface chip READ chip CONSTANT)
    Q_PROPERTY(kivo::ThemeSurface dialog READ dialog CONSTANT)
    Q_PROPERTY(kivo::ThemeSurface snackBar READ snackBar CONSTANT)
    Q_PROPERTY(kivo::ThemeSurface tooltip READ tooltip CONSTANT)
    Q_PROPERTY(kivo::ThemeSurface bottomSheet READ bottomSheet CONSTANT)
    Q_PROPERTY(kivo::ThemeSurface textField READ textField CONSTANT)

public:
    explicit AppTheme(QObject *parent = nullptr);

    // The complete theme.
    static const AppThemeData &dark();
    // The segmented look; `compact` shrinks the tap target to the control.
    static ThemeButtonStyle segmentedButtonStyle(bool compact = false, int visualDensity = 0);
    Q_INVOKABLE kivo::ThemeButtonStyle segmentedStyle(bool compact) const {
        return segmentedButtonStyle(compact);
    }

    const AppThemeData &data() const { return dark(); }
    QColor scaffold() const { return dark().scaffold; }
    QColor accent() const { return dark().accent; }
    QColor accentLabel() const { return dark().accentLabel; }
    QColor surface() const { return dark().surface; }
    QColor raised() const { return dark().raised; }
    QColor high() const { return dark().high; }
    QColor outline() const { return dark().outline; }
    QColor divider() const { return dark().divider; }
    QColor textMain() const { return dark().textMain; }
    QColor textSecondary() const { return dark().textSecondary; }
    QColor textHint() const { return dark().textHint; }
    QColor error() const { return dark().error; }
    QString displayFamily() const { return AppThemeData::kDisplayFamily; }
    QString textFamily() const { return AppThemeData::kTextFamily; }
    ThemeTextStyle displayLarge() const { return dark().displayLarge; }
    ThemeTextStyle displayMedium() const { return dark().displayMedium; }
    ThemeTextStyle headlineLarge() const { return dark().headlineLarge; }
    ThemeTextStyle headlineMedium() const { return dark().headlineMedium; }
    ThemeTextStyle headlineSmall() const { return dark().headlineSmall; }
    ThemeTextStyle titleLarge() const { return dark().titleLarge; }
    ThemeTextStyle titleMedium() const { return dark().titleMedium; }
    ThemeTextStyle bodyLarge() const { return dark().bodyLarge; }
    ThemeTextStyle bodyMedium() const { return dark().bodyMedium; }
    ThemeTextStyle labelLarge() const { return dark().labelLarge; }
    ThemeTextStyle labelSmall() const { return dark().labelSmall; }
    ThemeButtonStyle accentButton() const { return dark().accentButton; }
    ThemeButtonStyle outlinedButton() const { return dark().outlinedButton; }
    ThemeButtonStyle textButton() const { return dark().textButton; }
    ThemeButtonStyle segmentedButton() const { return dark().segmentedButton; }
    ThemeSurface chip() const { return dark().chip; }
    ThemeSurface dialog() const { return dark().dialog; }
    ThemeSurface snackBar() const { return dark().snackBar; }
    ThemeSurface tooltip() const { return dark().tooltip; }
    ThemeSurface bottomSheet() const { return dark().bottomSheet; }
    ThemeSurface textField() const { return dark().textField; }
};

} // namespace kivo
