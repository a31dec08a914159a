#pragma once

#include <QString>
#include <QStringList>

namespace kivo {

// The theme's two type families come as font files of their own (installed by
// scripts/install-deps.sh). Missing files are no error: the system's fonts
// stand in and the program starts as usual.
class ThemeFonts {
public:
    static inline const QString kFolderVariable = QStringLiteral("KIVO_FONTS_DIR");

    ThemeFonts() = delete;

    // KIVO_FONTS_DIR, "fonts" beside the executable, share/kivo/fonts above
    // it, then /usr/local/share/kivo/fonts and /usr/share/kivo/fonts.
    static QStringList searchFolders(const QString &variable, const QString &executableFolder);
    // Adds the font files (.ttf, .otf, .woff, .woff2) of the folders to the
    // application's fonts; gives the families added. Needs a GUI application.
    static QStringList loadFrom(const QStringList &folders);
    // Loads from the search folders and journals which families came and
    // which are missing.
    static QStringList loadAtStartup();
    // Which of the theme's families are available to the application.
    static QStringList missingFamilies();
};

} // namespace kivo
