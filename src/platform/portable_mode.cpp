/*
 * Decides whether the program runs in portable mode and, if so, redirects its folders into a data
 * folder beside the executable. The environment and the executable's folder go through
 * resolvePortableMode; a yes installs a PortablePathProvider as the process provider, which then
 * creates each sub-folder when it is asked for. Registration has to come before other code asks
 * for a path, because paths already handed out do not change.
 */
#include "platform/portable_mode.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace kivo {

namespace {

// Trimmed, forward slashes, lower case, no doubled or trailing slash.
QString canonWin(const QString &path) {
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    p = p.toLower();
    // One pass can leave doubled slashes: "////" becomes "//", so it repeats until none is left.
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    if (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString lastSegment(const QString &canonical) {
    const qsizetype slash = canonical.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? canonical : canonical.mid(slash + 1);
}

} // namespace

namespace portable {

QString portableDataRoot(const QString &executableFolder) {
    return QDir(executableFolder).filePath(kDataFolder);
}

QString portableMarkerPath(const QString &executableFolder) {
    return QDir(executableFolder).filePath(kMarkerFile);
}

bool looksLikeWindowsInstallDir(const QString &folder, const EnvironmentMap &environment) {
    const QString p = canonWin(folder);
    if (p.contains(QLatin1String("/windowsapps/")))
        return true;

    const QString localAppData = environment.value(QStringLiteral("LOCALAPPDATA")).trimmed();
    if (!localAppData.isEmpty() && p == canonWin(localAppData + QStringLiteral("/Programs/KIVO")))
        return true;

    // A 32-bit process sees the x86 folder in ProgramFiles, so ProgramW6432 is needed to find the
    // 64-bit one.
    for (const char *name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        const QString value = environment.value(QLatin1String(name)).trimmed();
        // An unset variable would give an empty root, and every path starting with a slash would
        // count as below it.
        if (value.isEmpty())
            continue;
        const QString root = canonWin(value);
        // The added slash keeps "c:/program files (x86)/kivo" from counting as below "c:/program
        // files".
        const bool below = p == root || p.startsWith(root + QLatin1Char('/'));
        // Depth does not matter, only the last segment: "c:/program files/tools/kivo" matches,
        // "c:/program files/kivo/bin" does not.
        if (below && lastSegment(p) == QLatin1String("kivo"))
            return true;
    }
    return false;
}

bool resolvePortableMode(const EnvironmentMap &environment, const QString &executableFolder) {
    if (looksLikeWindowsInstallDir(executableFolder, environment))
        return false;
    // " Yes " is read as "yes"; an unset variable or another word such as "maybe" is in neither
    // list and leaves the choice to the marker files.
    const QString value = environment.value(kEnvVariable).trimmed().toLower();
    static const QStringList on{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                QStringLiteral("on")};
    static const QStringList off{QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no"),
                                 QStringLiteral("off")};
    if (off.contains(value))
        return false;
    if (on.contains(value))
        return true;
    const QDir dir(executableFolder);
    if (QFileInfo::exists(dir.filePath(kMarkerFile)))
        return true;
    return QFileInfo::exists(dir.filePath(kMarkerTextFile));
}

EnvironmentMap processEnvironment() {
    EnvironmentMap map;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &key : env.keys())
        map.insert(key, env.value(key));
    return map;
}

QString executableFolder() {
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    // Without an application object Qt has no path to give, so Linux's own link to the running
    // program is read instead.
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist; the unresolved absolute path then
    // serves.
    return QFileInfo(resolved.isEmpty() ? info.absoluteFilePath() : resolved).absolutePath();
}

bool registerPortablePathProviderIfNeeded() {
    return registerPortablePathProviderIfNeeded(processEnvironment(), executableFolder());
}

bool registerPortablePathProviderIfNeeded(const EnvironmentMap &environment, const QString &folder) {
    if (!resolvePortableMode(environment, folder))
        return false;
    // The preference store, the data folder, the journal and the profile
    // photos all ask the process provider, so they follow it.
    PathProvider::install(std::make_unique<PortablePathProvider>(portableDataRoot(folder)));
    return true;
}

} // namespace portable

PortablePathProvider::PortablePathProvider(QString dataRoot) : m_dataRoot(std::move(dataRoot)) {}

QString PortablePathProvider::ensure(const QString &name) const {
    const QString path = QDir(m_dataRoot).filePath(name);
    // mkpath also succeeds when the folder is already there, so asking again is no error.
    if (!QDir().mkpath(path))
        throw UserFacingError(QStringLiteral("The portable folder could not be created: ") + path);
    return path;
}

QString PortablePathProvider::temporaryPath() {
    return ensure(QStringLiteral("tmp"));
}
QString PortablePathProvider::applicationDocumentsPath() {
    return ensure(QStringLiteral("documents"));
}
QString PortablePathProvider::applicationCachePath() {
    return ensure(QStringLiteral("cache"));
}
QString PortablePathProvider::applicationSupportPath() {
    return ensure(QStringLiteral("support"));
}

} // namespace kivo
