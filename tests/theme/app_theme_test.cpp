#include "theme/app_theme.h"
#include "theme/theme_fonts.h"

#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

TEST(AppThemeTest, FamiliesAndStylesOfTheTypeTable) {
    const AppThemeData &t = AppTheme::dark();
    for (const ThemeTextStyle *s : {&t.displayLarge, &t.displayMedium, &t.headlineLarge, &t.headlineMedium,
                                    &t.headlineSmall, &t.titleLarge, &t.labelSmall})
        EXPECT_EQ(s->family, QStringLiteral("Space Grotesk"));
    for (const ThemeTextStyle *s : {&t.titleMedium, &t.bodyLarge, &t.bodyMedium, &t.labelLarge})
        EXPECT_EQ(s->family, QStringLiteral("Source Sans 3"));
    EXPECT_EQ(t.labelSmall.color.rgba(), 0xFFF5506Cu);
    EXPECT_EQ(t.labelSmall.size, 12.5);
    EXPECT_EQ(t.labelSmall.letterSpacing, 2.2);
    EXPECT_EQ(t.bodyMedium.color.rgba(), 0xFF9AA3B2u);
    EXPECT_EQ(t.appBarTitle.weight, 700);
    EXPECT_EQ(t.appBarTitle.size, 22);
    EXPECT_EQ(t.dialogTitle.size, 20);
    EXPECT_EQ(t.dialogTitle.family, QStringLiteral("Space Grotesk"));
    // Translucent colours keep their alpha.
    EXPECT_EQ(t.navigationBackground.rgba(), 0xF514161Cu);
    EXPECT_EQ(t.navigationIndicator.rgba(), 0x33E11D48u);
    EXPECT_EQ(t.switchTrackOn.rgba(), 0x8CE11D48u);
    EXPECT_EQ(t.outlinedButton.hoveredOverlay.rgba(), 0x0FF4F5F7u);
    EXPECT_EQ(t.accentButton.disabledBackground.rgba(), 0xFF232734u);
}

TEST(AppThemeTest, TheScreensRampAndTokens) {
    const AppThemeData &t = AppTheme::dark();
    // The ramp keeps the application's family and no letter spacing.
    for (const ThemeTextStyle *s : {&t.tiny, &t.body, &t.titleBold, &t.heroBlack}) {
        EXPECT_TRUE(s->family.isEmpty());
        EXPECT_EQ(s->letterSpacing, 0);
        EXPECT_EQ(s->color, t.textMain);
    }
    EXPECT_EQ(t.body.size, 14);
    EXPECT_EQ(t.body.weight, 400);
    EXPECT_EQ(t.itemStrong.size, 15);
    EXPECT_EQ(t.itemStrong.weight, 600);
    EXPECT_EQ(t.titleBold.size, 20);
    EXPECT_EQ(t.titleBold.weight, 700);
    EXPECT_EQ(t.heroBlack.weight, 900);
    EXPECT_EQ(t.radiusButton, t.accentButton.radius);
    EXPECT_EQ(t.radiusDialog, t.dialog.radius);
    EXPECT_EQ(t.radiusField, t.textField.radius);
    EXPECT_EQ(t.radiusStadium, AppThemeData::kStadiumRadius);
    // A token at an opacity keeps its colour; the opacity is clamped.
    EXPECT_EQ(AppTheme::alpha(t.accent, 0.2).rgba(), 0x33E11D48u);
    EXPECT_EQ(AppTheme::alpha(t.black, 0.6).rgba(), 0x99000000u);
    EXPECT_EQ(AppTheme::alpha(t.white, 2).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(AppTheme::alpha(t.white, -1).alpha(), 0);
}

TEST(AppThemeTest, SegmentedStyle) {
    const ThemeButtonStyle standard = AppTheme::segmentedButtonStyle();
    EXPECT_EQ(standard.selectedBackground.rgba(), 0xFFE11D48u);
    EXPECT_EQ(standard.background.rgba(), 0xFF1C1F28u);
    EXPECT_EQ(standard.selectedForeground.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(standard.foreground.rgba(), 0xFF9AA3B2u);
    EXPECT_FALSE(standard.compact);
    EXPECT_EQ(standard.minimumTapTarget, 48);
    EXPECT_EQ(AppTheme::dark().segmentedButton, standard);

    const ThemeButtonStyle compact = AppTheme::segmentedButtonStyle(true, -2);
    EXPECT_TRUE(compact.compact);
    EXPECT_EQ(compact.minimumTapTarget, 0);
    EXPECT_EQ(compact.visualDensity, -2);
}

TEST(ThemeFontsTest, SearchFolders) {
    EXPECT_EQ(ThemeFonts::searchFolders(QStringLiteral("/opt/f/"), QStringLiteral("/opt/kivo/bin")),
              (QStringList{"/opt/f", "/opt/kivo/bin/fonts", "/opt/kivo/share/kivo/fonts",
                           "/usr/local/share/kivo/fonts", "/usr/share/kivo/fonts"}));
    EXPECT_EQ(ThemeFonts::searchFolders(QStringLiteral("  "), QString()),
              (QStringList{"/usr/local/share/kivo/fonts", "/usr/share/kivo/fonts"}));
}

TEST(ThemeFontsTest, MissingOrBrokenFilesAreNoError) {
    test::TempDir dir;
    dir.write(QStringLiteral("broken.woff"), "not a font");
    EXPECT_TRUE(ThemeFonts::loadFrom({dir.path(), dir.filePath(QStringLiteral("absent"))}).isEmpty());
}

TEST(ThemeFontsTest, LoadsTheInstalledFamilies) {
    // Installed by scripts/install-deps.sh.
    const QDir installed(QStringLiteral("/usr/local/share/kivo/fonts"));
    const QStringList files = installed.entryList({QStringLiteral("*.woff")}, QDir::Files);
    if (files.isEmpty())
        GTEST_SKIP() << "the theme fonts are not installed (scripts/install-deps.sh installs them)";
    test::TempDir dir;
    for (const QString &name : files)
        ASSERT_TRUE(QFile::copy(installed.filePath(name), dir.filePath(name)));
    const QStringList families = ThemeFonts::loadFrom({dir.path()});
    EXPECT_TRUE(families.contains(QStringLiteral("Space Grotesk"))) << families.join(u',').toStdString();
    EXPECT_TRUE(families.contains(QStringLiteral("Source Sans 3"))) << families.join(u',').toStdString();
    EXPECT_TRUE(ThemeFonts::missingFamilies().isEmpty());
    EXPECT_TRUE(QFontDatabase::styles(QStringLiteral("Space Grotesk")).size() >= 1);
}

} // namespace
