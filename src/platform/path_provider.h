#pragma once

#include <QString>
#include <memory>

namespace kivo {

// The folders the program keeps its files in. The process has one provider:
// the platform's folders unless portable mode installed its own before the
// first request. A provider that creates its folders throws UserFacingError
// when it cannot.
class PathProvider {
public:
    virtual ~PathProvider() = default;

    virtual QString temporaryPath() = 0;
    virtual QString applicationDocumentsPath() = 0;
    virtual QString applicationCachePath() = 0;
    virtual QString applicationSupportPath() = 0;

    // The installed provider (the platform's when none was installed).
    static PathProvider &current();
    // Replaces the process provider; null restores the platform's.
    static void install(std::unique_ptr<PathProvider> provider);
    // True while a provider other than the platform's is installed.
    static bool isReplaced();
};

// The system folders of QStandardPaths; folders are not created.
class PlatformPathProvider : public PathProvider {
public:
    QString temporaryPath() override;
    QString applicationDocumentsPath() override;
    QString applicationCachePath() override;
    QString applicationSupportPath() override;
};

} // namespace kivo
