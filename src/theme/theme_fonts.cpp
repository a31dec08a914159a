/*
 * Finds the theme's font files, registers them with the application and reports what is still
 * absent. At start-up a list of candidate folders is built, every font file in the existing ones
 * is loaded, and then the font database is asked for the theme's two families. That order matters,
 * because the check has to see the fonts just added. Failures are logged and do not stop the
 * loading.
 */
#include "theme/theme_fonts.h"

#include "platform/portable_mode.h"
#include "services/diagnostics/kivo_log.h"
#include "theme/app_theme.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

namespace kivo {

QStringList ThemeFonts::searchFolders(const QString &variable, const QString &executableFolder) {
    QStringList folders;
    auto add = [&folders](const QString &path) {
        const QString clean = QDir::cleanPath(path);
        // Emptiness is tested on the raw path, so an unset variable adds no folder. Comparing
        // cleaned paths drops duplicates: with the executable in /usr/bin, "../share/kivo/fonts"
        // becomes /usr/share/kivo/fonts and is listed once, at its earlier place.
        if (!path.trimmed().isEmpty() && !folders.contains(clean))
            folders << clean;
    };
    add(variable);
    if (!executableFolder.isEmpty()) {
        add(QDir(executableFolder).filePath(QStringLiteral("fonts")));
        add(QDir(executableFolder).filePath(QStringLiteral("../share/kivo/fonts")));
    }
    add(QStringLiteral("/usr/local/share/kivo/fonts"));
    add(QStringLiteral("/usr/share/kivo/fonts"));
    return folders;
}

QStringList ThemeFonts::loadFrom(const QStringList &folders) {
    QStringList families;
    // Qt's font database needs a QGuiApplication; with a plain core application, or none, the cast
    // gives null and nothing is loaded.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return families;
    const QStringList filters{QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff"),
                              QStringLiteral("*.woff2")};
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        for (const QFileInfo &file : dir.entryInfoList(filters, QDir::Files, QDir::Name)) {
            const int id = QFontDatabase::addApplicationFont(file.absoluteFilePath());
            if (id < 0) {
                KivoLog::w(QStringLiteral("theme"), QStringLiteral("font file not loaded"), file.fileName());
                continue;
            }
            for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
                // Several files, such as the weights of one family, can report the same name; it
                // is returned once.
                if (!families.contains(family))
                    families << family;
            }
        }
    }
    return families;
}

QStringList ThemeFonts::missingFamilies() {
    QStringList missing;
    const QStringList available = QFontDatabase::families();
    for (const QString &family : {AppThemeData::kDisplayFamily, AppThemeData::kTextFamily}) {
        if (!available.contains(family))
            missing << family;
    }
    return missing;
}

QStringList ThemeFonts::loadAtStartup() {
    const QStringList folders =
        searchFolders(qEnvironmentVariable("KIVO_FONTS_DIR"), portable::executableFolder());
    const QStringList families = loadFrom(folders);
    const QStringList missing = missingFamilies();
    if (!missing.isEmpty())
        KivoLog::w(QStringLiteral("theme"), QStringLiteral("theme fonts missing, system fonts stand in"),
                   missing.join(QStringLiteral(", ")));
    return families;
}

} // namespace kivo
