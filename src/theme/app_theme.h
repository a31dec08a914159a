/*
 * Declares the theme as plain value types and a QObject that offers them to QML. Text styles,
 * button looks, surfaces and TV sizes are gadgets, and AppThemeData gathers them with the palette
 * into one struct. The single filled instance comes from AppTheme::dark(); a default-constructed
 * AppThemeData has its sizes and radii but invalid colours and empty text styles. AppTheme holds
 * no data itself: its getters copy one field out of dark(), and its properties are CONSTANT
 * because that instance does not change. A new value that QML should see therefore needs a field,
 * a getter and a property, plus an assignment in build() unless its initialiser suffices.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace kivo {

// One text style of the theme; zero weight, letter spacing or size leaves the
// toolkit's default.
struct ThemeTextStyle {
    // Q_GADGET gives a value type properties without making it a QObject. QML receives a copy, so
    // writing to one of its properties there does not alter the theme. The macro ends in a private
    // section, which is why `public:` has to follow the properties.
    Q_GADGET
    Q_PROPERTY(QString family MEMBER family)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(int weight MEMBER weight)
    Q_PROPERTY(double letterSpacing MEMBER letterSpacing)
    Q_PROPERTY(double size MEMBER size)

public:
    // Left empty by the screens' type ramp; the named styles set one of the two families in
    // AppThemeData.
    QString family;
    // Invalid until set, which is not the same as transparent.
    QColor color;
    // On the 100 to 900 scale; the styles built for this theme use 400 to 900.
    int weight = 0;
    // May be negative: the large display styles tighten their letters, down to -1.2 for
    // displayLarge, while labelSmall spreads them by 2.2. A negative value therefore cannot serve
    // as a "not given" marker.
    double letterSpacing = 0;
    // A double because not each size is whole: labelSmall is 12.5. Code that rounds it to an int
    // loses that half.
    double size = 0;
    // Compares member by member, doubles exactly, and takes in new members by itself. C++20
    // derives != from it, and the code moc generates for a MEMBER property of this type compares
    // before it writes, so the operator is needed for ThemeTvMetrics too.
    bool operator==(const ThemeTextStyle &) const = default;
};

// A button look: colours per state, overlay per interaction, inner margins.
struct ThemeButtonStyle {
    // One struct serves the plain and the segmented buttons, so some fields have a meaning for one
    // kind only. Adding a field means adding its property line as well; without it C++ still
    // compiles and QML reads undefined.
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
    // Set by segmentedButtonStyle() only, as is selectedForeground; in the accent, outlined and
    // text buttons both remain invalid colours.
    QColor selectedBackground;
    QColor foreground;
    QColor disabledForeground;
    QColor selectedForeground;
    // Transparent by default, so a style that sets no overlay draws none. The segmented look
    // overwrites both overlays with an invalid colour, and a reader has to treat the two cases
    // differently.
    QColor pressedOverlay = Qt::transparent;
    QColor hoveredOverlay = Qt::transparent;
    QColor borderColor = Qt::transparent;
    // Zero together with the transparent colour means no border; of the theme's four button looks,
    // just the outlined one sets both.
    double borderWidth = 0;
    // The same number as AppThemeData::radiusButton but not tied to it. The theme's button looks
    // rely on this initialiser, so changing one number without the other separates the buttons
    // from items drawn with radiusButton.
    double radius = 11;
    // None of the theme's button looks overrides the weight, so this value applies to them all.
    int weight = 600;
    // Zero: the toolkit's default.
    double paddingHorizontal = 0;
    double paddingVertical = 0;
    double elevation = 0;
    // Segmented only: the tap target shrinks to the control.
    bool compact = false;
    // In pixels. segmentedButtonStyle() writes 0 here when compact is set, so the two fields have
    // to be changed together: `compact` alone leaves 48 in place.
    double minimumTapTarget = 48;
    // -4 .. 4 steps of 4 px, 0 standard.
    int visualDensity = 0;
    // Colours compare by their stored components as well as validity, so an invalid overlay and a
    // transparent one are unequal.
    bool operator==(const ThemeButtonStyle &) const = default;
};

// A component's surface: fill, border, corner radius and text colours.
struct ThemeSurface {
    // Covers the parts of a look that chips, dialogs, snack bars, tooltips, sheets and text fields
    // share. What only one of them needs, such as the focused border of a text field, sits beside
    // the surface in AppThemeData.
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
    // Tooltip and bottom sheet keep these border defaults and so have no outline; the other four
    // surfaces use a width of 1 with the outline colour.
    double borderWidth = 0;
    // One number for the whole shape. A surface with some square corners, as the bottom sheet has,
    // needs its drawing code to know that.
    double radius = 0;
    QColor textColor;
    // Filled for the dialog alone; on the other surfaces it is an invalid colour and should not be
    // drawn with.
    QColor secondaryColor;
    bool operator==(const ThemeSurface &) const = default;
};

// The 10-foot layout's sizes: the TV screens' texts, rows and focus look.
struct ThemeTvMetrics {
    // The types are written with kivo:: because moc records the name as spelled, and a lookup by
    // name needs the qualified one. Several members share a declaration further down, yet each
    // still needs a property line of its own.
    Q_GADGET
    Q_PROPERTY(kivo::ThemeTextStyle channelNumber MEMBER channelNumber)
    Q_PROPERTY(kivo::ThemeTextStyle channelName MEMBER channelName)
    Q_PROPERTY(kivo::ThemeTextStyle channelCount MEMBER channelCount)
    Q_PROPERTY(kivo::ThemeTextStyle nowLine MEMBER nowLine)
    Q_PROPERTY(kivo::ThemeTextStyle nextLine MEMBER nextLine)
    Q_PROPERTY(kivo::ThemeTextStyle badge MEMBER badge)
    Q_PROPERTY(kivo::ThemeTextStyle hint MEMBER hint)
    Q_PROPERTY(kivo::ThemeTextStyle digits MEMBER digits)
    Q_PROPERTY(kivo::ThemeTextStyle rowNumber MEMBER rowNumber)
    Q_PROPERTY(kivo::ThemeTextStyle rowTitle MEMBER rowTitle)
    Q_PROPERTY(kivo::ThemeTextStyle rowMeta MEMBER rowMeta)
    Q_PROPERTY(kivo::ThemeTextStyle playheadLabel MEMBER playheadLabel)
    Q_PROPERTY(kivo::ThemeTextStyle playerTitle MEMBER playerTitle)
    Q_PROPERTY(kivo::ThemeTextStyle playerSubtitle MEMBER playerSubtitle)
    Q_PROPERTY(kivo::ThemeTextStyle cardTitle MEMBER cardTitle)
    Q_PROPERTY(kivo::ThemeTextStyle captionBelow MEMBER captionBelow)
    Q_PROPERTY(kivo::ThemeTextStyle captionBeside MEMBER captionBeside)
    Q_PROPERTY(double focusRing MEMBER focusRing)
    Q_PROPERTY(double focusScale MEMBER focusScale)
    Q_PROPERTY(double liftScale MEMBER liftScale)
    Q_PROPERTY(int focusMs MEMBER focusMs)
    Q_PROPERTY(int liftMs MEMBER liftMs)
    Q_PROPERTY(double channelRowHeight MEMBER channelRowHeight)
    Q_PROPERTY(double channelRowExtent MEMBER channelRowExtent)
    Q_PROPERTY(double programRowHeight MEMBER programRowHeight)
    Q_PROPERTY(double sectionRowHeight MEMBER sectionRowHeight)
    Q_PROPERTY(double logoSize MEMBER logoSize)
    Q_PROPERTY(double iconButton MEMBER iconButton)
    Q_PROPERTY(double iconButtonLarge MEMBER iconButtonLarge)

public:
    // Live info bar: number, name, channel count, the airing and next lines,
    // the live badge and the hint line; the typed digits of number zapping.
    ThemeTextStyle channelNumber, channelName, channelCount, nowLine, nextLine, badge, hint, digits;
    // Browse pane rows: number, title and the line below; the time-shift label.
    ThemeTextStyle rowNumber, rowTitle, rowMeta, playheadLabel;
    // Player chrome: title and subtitle, a poster card's title, the icon
    // buttons' captions below and beside the circle.
    ThemeTextStyle playerTitle, playerSubtitle, cardTitle, captionBelow, captionBeside;
    // Focus ring width, in-place scale and poster lift, with their durations.
    double focusRing = 3.5, focusScale = 1.05, liftScale = 1.12;
    // Milliseconds, as plain numbers: they take no account of a request for no animations.
    // AppMotion::of() is the function that turns a duration into 0 in that case. The poster lift
    // runs twice as long as the focus change and also scales further, 1.12 against 1.05.
    int focusMs = 120, liftMs = 240;
    // Browse rows: channel row and its extent with the gap, programme row,
    // section row; the info bar's logo; the round icon buttons.
    double channelRowHeight = 60, channelRowExtent = 68, programRowHeight = 56, sectionRowHeight = 44;
    // The channel row extent above is 60 plus a gap of 8, stored as 68 and not calculated.
    // Changing the row height alone would change the gap, and position arithmetic based on the
    // extent would no longer match the rows.
    double logoSize = 52, iconButton = 52, iconButtonLarge = 64;
    bool operator==(const ThemeTvMetrics &) const = default;
};

// The one dark theme of the program, whatever the system's setting: palette,
// colour scheme, the two type families and the shared component looks.
struct AppThemeData {
    // An inline static has one definition across the program although it stands in a header.
    // build() binds references to these two strings, so they must exist before the first call of
    // dark().
    static inline const QString kDisplayFamily = QStringLiteral("Space Grotesk");
    // Used by titleMedium, the body styles, labelLarge and the chip label; the larger titles and
    // labelSmall use the display family.
    static inline const QString kTextFamily = QStringLiteral("Source Sans 3");
    // Far more than half the height of a control, so it asks for fully round ends and is not a
    // length to lay out with. It would fall short only for sides above 1998.
    static constexpr double kStadiumRadius = 999;

    // Palette.
    QColor scaffold, accent, accentLabel, surface, raised, high, outline, divider;
    // Three steps of text brightness, from main down to hint; disabled button labels and text
    // field hints share the last one, apart from the segmented button's own grey.
    QColor textMain, textSecondary, textHint, error;
    // Named colours of the screens beyond the palette: plain white and black
    // (text on the accent, scrims), state colours and the backdrops' ends.
    QColor white, black, textSoft, accentBright, accentSoft, outlineStrong, muted, sunken;
    QColor success, successDeep, danger, warning, info;
    // Top and bottom or deep values belong to one gradient each where both exist; they are stored
    // separately, so a changed end does not move the other.
    QColor backdropTop, backdropDeep, previewTop, previewBottom, stageTop, posterShade, sheetGlow;

    // Corner radii of the screens (a stadium or a circle is half a side).
    double radiusHairline = 2, radiusTick = 3, radiusXs = 4, radiusSm = 6, radiusMd = 8, radiusCell = 9;
    // These radii come from the initialisers, as build() does not assign them. Component surfaces
    // carry their own copies: dialog 18 and text field 14 equal radiusDialog and radiusField, but
    // the bottom sheet has 26 where radiusSheet is 24. A change here does not reach those
    // surfaces.
    double radiusLg = 10, radiusButton = 11, radiusXl = 12, radiusAvatar = 13, radiusField = 14;
    double radiusChip = 15, radiusCard = 16, radiusDialog = 18, radiusPanel = 20, radiusSheet = 24;
    double radiusStadium = kStadiumRadius;

    // Colour scheme (dark brightness).
    QColor schemePrimary, schemeOnPrimary, schemeSecondary, schemeOnSecondary, schemeError, schemeOnError;
    // Copies made in build(), mostly from the palette. schemeBackground is an exception:
    // 0xFF121212 is lighter than the scaffold, so the two cannot stand in for each other.
    QColor schemeSurface, schemeOnSurface, schemeOutline, schemeBackground, schemeOnBackground;

    // Text styles.
    ThemeTextStyle displayLarge, displayMedium, headlineLarge, headlineMedium, headlineSmall, titleLarge;
    // Two of these do not use the main text colour: bodyMedium is secondary and labelSmall uses
    // the accent label colour. Styles derived from them must set a colour if they want another.
    ThemeTextStyle titleMedium, bodyLarge, bodyMedium, bodySmall, labelLarge, labelSmall;
    // The screens' type ramp: the application's family, no letter spacing,
    // main text colour; by size (tiny 10 px .. hero 40 px) and weight suffix
    // (Medium 500, Strong 600, Bold 700, Heavy 800, Black 900).
    ThemeTextStyle tiny;
    // Names up to the suffix fix the size: tiny 10, caption 11, small 12, detail 13, body 14, item
    // 15, lead 16, emphasis 17, subtitle 18, title 20, heading 22, headline 24, display 30, hero
    // 40. A name without suffix is weight 400, so captionStrong is 11 at 600.
    ThemeTextStyle tinyBold;
    ThemeTextStyle caption;
    ThemeTextStyle captionStrong;
    ThemeTextStyle small;
    ThemeTextStyle smallStrong;
    ThemeTextStyle smallBold;
    ThemeTextStyle detail;
    ThemeTextStyle detailStrong;
    ThemeTextStyle detailBold;
    ThemeTextStyle detailHeavy;
    // Not interchangeable with bodyMedium: both are 14 at weight 400, but that one has the text
    // family, a spacing of 0.25 and the secondary colour.
    ThemeTextStyle body;
    ThemeTextStyle bodyStrong;
    ThemeTextStyle bodyBold;
    ThemeTextStyle item;
    ThemeTextStyle itemStrong;
    ThemeTextStyle itemBold;
    ThemeTextStyle lead;
    ThemeTextStyle leadStrong;
    ThemeTextStyle leadBold;
    ThemeTextStyle leadHeavy;
    // Size 17 exists in this one weight; there is no plain or bold partner to switch to.
    ThemeTextStyle emphasisStrong;
    ThemeTextStyle subtitle;
    ThemeTextStyle subtitleStrong;
    ThemeTextStyle subtitleBold;
    ThemeTextStyle title;
    ThemeTextStyle titleStrong;
    ThemeTextStyle titleBold;
    ThemeTextStyle headingStrong;
    ThemeTextStyle headingBold;
    // Close in name to headlineSmall, which is also 24 but uses the display family at weight 600
    // with spacing -0.3. Swapping them changes the letter shapes and the text width.
    ThemeTextStyle headline;
    ThemeTextStyle headlineStrong;
    ThemeTextStyle headlineBold;
    // The two weight 900 styles; their sizes, 30 and 40, have no lighter version in the ramp.
    ThemeTextStyle displayBlack;
    ThemeTextStyle heroBlack;
    // The monospaced figures of the stream statistics, in points.
    double monoPointSize = 12;

    // Components.
    ThemeTextStyle appBarTitle;
    // The background is transparent on purpose of having no fill, so whatever lies behind the bar
    // shows through.
    QColor appBarBackground, appBarIcon;
    ThemeSurface chip;
    // These replace chip.background in their state; border, radius and padding stay those of
    // `chip`.
    QColor chipDisabled, chipSelected;
    // Zero only until build() sets 14 and 8. The size of a chip is thus its label plus 28 across
    // and 16 down, borders aside.
    double chipPaddingHorizontal = 0, chipPaddingVertical = 0;
    ThemeTextStyle chipLabel, chipSelectedLabel;
    // The bar and its indicator are translucent, about 96 % and 20 %, so their final colour
    // depends on what is painted beneath them.
    QColor navigationBackground, navigationIndicator, navigationLabelSelected, navigationLabel;
    QColor navigationIconSelected, navigationIcon;
    // Kept as bare numbers and not as text styles: both states share navigationLabelSize and
    // differ in weight, 700 against 500. The heavier label can be wider, so room should be
    // measured with the selected weight.
    int navigationLabelWeightSelected = 0, navigationLabelWeight = 0;
    double navigationLabelSize = 0;
    ThemeSurface dialog;
    // dialogTitle is titleLarge reduced from 22 to 20; dialogContent equals bodyMedium. Both were
    // copied in build(), so later edits to those styles would not carry over.
    ThemeTextStyle dialogTitle, dialogContent;
    ThemeSurface snackBar;
    ThemeTextStyle snackBarText;
    // Secondary, so it stands back behind the message, which uses the main text colour.
    QColor snackBarCloseIcon;
    ThemeSurface tooltip;
    ThemeTextStyle tooltipText;
    // Thumb, track and outline come in on and off pairs that have to be switched together. The on
    // state has a transparent outline and a translucent accent track; the off state has an opaque
    // track with a visible outline.
    QColor switchThumbOn, switchThumbOff, switchTrackOn, switchTrackOff, switchOutlineOn, switchOutlineOff;
    QColor switchOverlayPressed, switchOverlayHovered;
    // Two different greys: dividerLine repeats the palette's divider, dividerGeneral the brighter
    // outline colour.
    QColor dividerLine, dividerGeneral;
    // A space equal to the thickness leaves no margin around the line. Only the thickness has a
    // property on AppTheme; the space is reached through data().
    double dividerThickness = 1, dividerSpace = 1;
    ThemeSurface bottomSheet;
    QColor dragHandle;
    ThemeSurface textField;
    QColor textFieldLabel, textFieldHint, textFieldFocusedBorder;
    // Wider than the resting border of 1. A field that lays its content out from the border width
    // would shift it by 0.4 on focus.
    double textFieldFocusedBorderWidth = 0;

    // build() fills the first three. The segmented look is added afterwards in dark(), so a theme
    // taken straight from build() would have the struct's defaults there.
    ThemeButtonStyle accentButton, outlinedButton, textButton, segmentedButton;

    // Partly filled in build(): the text styles are assigned there, while sizes, scales and
    // durations keep the initialisers of ThemeTvMetrics.
    ThemeTvMetrics tv;
};

// WCAG 2 relative luminance of a colour (its alpha ignored), 0 for black to 1
// for white, and the contrast ratio of two colours, 1 to 21.
double relativeLuminance(const QColor &color);
// Symmetric in its arguments. Since alpha is ignored, a translucent colour has to be blended with
// its background first for the ratio to describe what is seen.
double contrastRatio(const QColor &a, const QColor &b);

// A thin reader over dark() for QML. CONSTANT tells the binding engine that a value will not
// change, so no notify signal exists; a theme that could switch at run time would need signals in
// place of it, or bindings would keep old values. The gadget types are returned by value and are
// spelled with kivo:: for moc.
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
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor black READ black CONSTANT)
    Q_PROPERTY(QColor textSoft READ textSoft CONSTANT)
    Q_PROPERTY(QColor accentBright READ accentBright CONSTANT)
    Q_PROPERTY(QColor accentSoft READ accentSoft CONSTANT)
    Q_PROPERTY(QColor outlineStrong READ outlineStrong CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor sunken READ sunken CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor successDeep READ successDeep CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor info READ info CONSTANT)
    Q_PROPERTY(QColor backdropTop READ backdropTop CONSTANT)
    Q_PROPERTY(QColor backdropDeep READ backdropDeep CONSTANT)
    Q_PROPERTY(QColor previewTop READ previewTop CONSTANT)
    Q_PROPERTY(QColor previewBottom READ previewBottom CONSTANT)
    Q_PROPERTY(QColor stageTop READ stageTop CONSTANT)
    Q_PROPERTY(QColor posterShade READ posterShade CONSTANT)
    Q_PROPERTY(QColor sheetGlow READ sheetGlow CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle bodySmall READ bodySmall CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle tiny READ tiny CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle tinyBold READ tinyBold CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle caption READ caption CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle captionStrong READ captionStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle small READ small CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle smallStrong READ smallStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle smallBold READ smallBold CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle detail READ detail CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle detailStrong READ detailStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle detailBold READ detailBold CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle detailHeavy READ detailHeavy CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle body READ body CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle bodyStrong READ bodyStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle bodyBold READ bodyBold CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle item READ item CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle itemStrong READ itemStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle itemBold READ itemBold CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle lead READ lead CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle leadStrong READ leadStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle leadBold READ leadBold CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle leadHeavy READ leadHeavy CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle emphasisStrong READ emphasisStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle subtitle READ subtitle CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle subtitleStrong READ subtitleStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle subtitleBold READ subtitleBold CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle title READ title CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle titleStrong READ titleStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle titleBold READ titleBold CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle headingStrong READ headingStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle headingBold READ headingBold CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle headline READ headline CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle headlineStrong READ headlineStrong CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle headlineBold READ headlineBold CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle displayBlack READ displayBlack CONSTANT)
    Q_PROPERTY(kivo::ThemeTextStyle heroBlack READ heroBlack CONSTANT)
    Q_PROPERTY(double radiusHairline READ radiusHairline CONSTANT)
    Q_PROPERTY(double radiusTick READ radiusTick CONSTANT)
    Q_PROPERTY(double radiusXs READ radiusXs CONSTANT)
    Q_PROPERTY(double radiusSm READ radiusSm CONSTANT)
    Q_PROPERTY(double radiusMd READ radiusMd CONSTANT)
    Q_PROPERTY(double radiusCell READ radiusCell CONSTANT)
    Q_PROPERTY(double radiusLg READ radiusLg CONSTANT)
    Q_PROPERTY(double radiusButton READ radiusButton CONSTANT)
    Q_PROPERTY(double radiusXl READ radiusXl CONSTANT)
    Q_PROPERTY(double radiusAvatar READ radiusAvatar CONSTANT)
    Q_PROPERTY(double radiusField READ radiusField CONSTANT)
    Q_PROPERTY(double radiusChip READ radiusChip CONSTANT)
    Q_PROPERTY(double radiusCard READ radiusCard CONSTANT)
    Q_PROPERTY(double radiusDialog READ radiusDialog CONSTANT)
    Q_PROPERTY(double radiusPanel READ radiusPanel CONSTANT)
    Q_PROPERTY(double radiusSheet READ radiusSheet CONSTANT)
    Q_PROPERTY(double radiusStadium READ radiusStadium CONSTANT)
    Q_PROPERTY(double monoPointSize READ monoPointSize CONSTANT)
    Q_PROPERTY(double dividerThickness READ dividerThickness CONSTANT)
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
    Q_PROPERTY(kivo::ThemeTvMetrics tv READ tv CONSTANT)

public:
    // Builds nothing: the theme is created on the first read. Several instances can exist, and
    // they share the same data.
    explicit AppTheme(QObject *parent = nullptr);

    // The complete theme.
    static const AppThemeData &dark();
    // The segmented look; `compact` shrinks the tap target to the control.
    static ThemeButtonStyle segmentedButtonStyle(bool compact = false, int visualDensity = 0);
    // Lets QML ask for the compact variant, which has no property. The visual density stays at its
    // default of 0; C++ callers who need another call the static function. Each call makes a new
    // style, and segmentedStyle(false) equals the segmentedButton property.
    Q_INVOKABLE kivo::ThemeButtonStyle segmentedStyle(bool compact) const {
        return segmentedButtonStyle(compact);
    }
    // `color` at `opacity`, 0 to 1.
    Q_INVOKABLE static QColor alpha(const QColor &color, double opacity);

    // For C++ code: a reference to the whole struct, without a copy, including fields that have no
    // property, such as the navigation and switch colours.
    const AppThemeData &data() const { return dark(); }
    // From here on each getter copies one field of dark(). Names must match the READ entry of
    // their property, as moc generates a call to them.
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
    QColor white() const { return dark().white; }
    QColor black() const { return dark().black; }
    QColor textSoft() const { return dark().textSoft; }
    QColor accentBright() const { return dark().accentBright; }
    QColor accentSoft() const { return dark().accentSoft; }
    QColor outlineStrong() const { return dark().outlineStrong; }
    QColor muted() const { return dark().muted; }
    QColor sunken() const { return dark().sunken; }
    QColor success() const { return dark().success; }
    QColor successDeep() const { return dark().successDeep; }
    QColor danger() const { return dark().danger; }
    QColor warning() const { return dark().warning; }
    QColor info() const { return dark().info; }
    QColor backdropTop() const { return dark().backdropTop; }
    QColor backdropDeep() const { return dark().backdropDeep; }
    QColor previewTop() const { return dark().previewTop; }
    QColor previewBottom() const { return dark().previewBottom; }
    QColor stageTop() const { return dark().stageTop; }
    QColor posterShade() const { return dark().posterShade; }
    QColor sheetGlow() const { return dark().sheetGlow; }
    // A text style is copied as a whole even when QML reads a single part such as its size.
    ThemeTextStyle bodySmall() const { return dark().bodySmall; }
    ThemeTextStyle tiny() const { return dark().tiny; }
    ThemeTextStyle tinyBold() const { return dark().tinyBold; }
    ThemeTextStyle caption() const { return dark().caption; }
    ThemeTextStyle captionStrong() const { return dark().captionStrong; }
    ThemeTextStyle small() const { return dark().small; }
    ThemeTextStyle smallStrong() const { return dark().smallStrong; }
    ThemeTextStyle smallBold() const { return dark().smallBold; }
    ThemeTextStyle detail() const { return dark().detail; }
    ThemeTextStyle detailStrong() const { return dark().detailStrong; }
    ThemeTextStyle detailBold() const { return dark().detailBold; }
    ThemeTextStyle detailHeavy() const { return dark().detailHeavy; }
    ThemeTextStyle body() const { return dark().body; }
    ThemeTextStyle bodyStrong() const { return dark().bodyStrong; }
    ThemeTextStyle bodyBold() const { return dark().bodyBold; }
    ThemeTextStyle item() const { return dark().item; }
    ThemeTextStyle itemStrong() const { return dark().itemStrong; }
    ThemeTextStyle itemBold() const { return dark().itemBold; }
    ThemeTextStyle lead() const { return dark().lead; }
    ThemeTextStyle leadStrong() const { return dark().leadStrong; }
    ThemeTextStyle leadBold() const { return dark().leadBold; }
    ThemeTextStyle leadHeavy() const { return dark().leadHeavy; }
    ThemeTextStyle emphasisStrong() const { return dark().emphasisStrong; }
    ThemeTextStyle subtitle() const { return dark().subtitle; }
    ThemeTextStyle subtitleStrong() const { return dark().subtitleStrong; }
    ThemeTextStyle subtitleBold() const { return dark().subtitleBold; }
    ThemeTextStyle title() const { return dark().title; }
    ThemeTextStyle titleStrong() const { return dark().titleStrong; }
    ThemeTextStyle titleBold() const { return dark().titleBold; }
    ThemeTextStyle headingStrong() const { return dark().headingStrong; }
    ThemeTextStyle headingBold() const { return dark().headingBold; }
    ThemeTextStyle headline() const { return dark().headline; }
    ThemeTextStyle headlineStrong() const { return dark().headlineStrong; }
    ThemeTextStyle headlineBold() const { return dark().headlineBold; }
    ThemeTextStyle displayBlack() const { return dark().displayBlack; }
    ThemeTextStyle heroBlack() const { return dark().heroBlack; }
    // The radii ask dark() although they are plain initialisers, so the first read of one still
    // builds the complete theme.
    double radiusHairline() const { return dark().radiusHairline; }
    double radiusTick() const { return dark().radiusTick; }
    double radiusXs() const { return dark().radiusXs; }
    double radiusSm() const { return dark().radiusSm; }
    double radiusMd() const { return dark().radiusMd; }
    double radiusCell() const { return dark().radiusCell; }
    double radiusLg() const { return dark().radiusLg; }
    double radiusButton() const { return dark().radiusButton; }
    double radiusXl() const { return dark().radiusXl; }
    double radiusAvatar() const { return dark().radiusAvatar; }
    double radiusField() const { return dark().radiusField; }
    double radiusChip() const { return dark().radiusChip; }
    double radiusCard() const { return dark().radiusCard; }
    double radiusDialog() const { return dark().radiusDialog; }
    double radiusPanel() const { return dark().radiusPanel; }
    double radiusSheet() const { return dark().radiusSheet; }
    double radiusStadium() const { return dark().radiusStadium; }
    // Points, while the type ramp is in pixels; it belongs in a font's point size, not its pixel
    // size.
    double monoPointSize() const { return dark().monoPointSize; }
    double dividerThickness() const { return dark().dividerThickness; }
    // The two family names bypass dark(), being static members, and so can be read without
    // building the theme.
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
    // The standard variant, with a tap target of 48 and density 0; segmentedStyle(true) gives the
    // compact one.
    ThemeButtonStyle segmentedButton() const { return dark().segmentedButton; }
    // These deliver the resting look only. State colours such as chipSelected or
    // textFieldFocusedBorder are separate fields without a property, reachable through data().
    ThemeSurface chip() const { return dark().chip; }
    ThemeSurface dialog() const { return dark().dialog; }
    ThemeSurface snackBar() const { return dark().snackBar; }
    ThemeSurface tooltip() const { return dark().tooltip; }
    ThemeSurface bottomSheet() const { return dark().bottomSheet; }
    ThemeSurface textField() const { return dark().textField; }
    // Copies the full set of 17 text styles and the sizes on each read, so code that needs several
    // values does better to read it once and keep the result.
    ThemeTvMetrics tv() const { return dark().tv; }
};

} // namespace kivo
