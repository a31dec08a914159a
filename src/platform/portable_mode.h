#pragma once

#include "platform/path_provider.h"

#include <QHash>
#include <QString>

namespace kivo {

using EnvironmentMap = QHash<QString, QString>;

// Portable mode keeps every file in "data" next to the executable. It is
// decided once, before any folder is asked for, and never inside an
// installation folder.
namespace portable {

inline const QString kDataFolder = QStringLiteral("data");
inline const QString kMarkerFile = QStringLiteral("portable");
inline const QString kMarkerTextFile = QStringLiteral("portable.txt");
inline const QString kEnvVariable = QStringLiteral("KIVO_PORTABLE");

// The folder joined with "data".
QString portableDataRoot(const QString &executableFolder);
// The folder joined with "portable".
QString portableMarkerPath(const QString &executableFolder);

// An app-store folder (a "windowsapps" segment), the per-user folder
// Programs/KIVO under LOCALAPPDATA, or a folder named "kivo" under one of the
// Program Files folders. Compared case-insensitively with either slash.
bool looksLikeWindowsInstallDir(const QString &folder, const EnvironmentMap &environment);

// Never inside an installation folder; else KIVO_PORTABLE when it holds an on
// or off word; else the marker files "portable" or "portable.txt".
bool resolvePortableMode(const EnvironmentMap &environment, const QString &executableFolder);

// The process environment as a map.
EnvironmentMap processEnvironment();
// The folder of the running executable (symbolic links resolved).
QString executableFolder();

// Decides from the process environment and the executable's folder; when
// portable, installs a PortablePathProvider as the process provider. Gives
// whether it did.
bool registerPortablePathProviderIfNeeded();
// The same with the inputs given (start-up tests).
bool registerPortablePathProviderIfNeeded(const EnvironmentMap &environment, const QString &executableFolder);

} // namespace portable

// Answers each folder kind with its sub-folder of the data root (tmp,
// documents, cache, support), created on every request.
class PortablePathProvider : public PathProvider {
public:
    explicit PortablePathProvider(QString dataRoot);

    QString dataRoot() const { return m_dataRoot; }

    QString temporaryPath() override;
    QString applicationDocumentsPath() override;
    QString applicationCachePath() override;
    QString applicationSupportPath() override;

private:
    QString ensure(const QString &name) const;

    QString m_dataRoot;
};

} // namespace kivo
