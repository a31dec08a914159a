/*
 * Chooses who answers requests for the program's folders: an installed provider if there is one,
 * else a built-in one that asks QStandardPaths. Installing only swaps one shared pointer, so code
 * must call current() each time to see the change.
 */
#include "platform/path_provider.h"

#include <QStandardPaths>

namespace kivo {

namespace {

std::unique_ptr<PathProvider> &installedProvider() {
    static std::unique_ptr<PathProvider> provider;
    return provider;
}

} // namespace

PathProvider &PathProvider::current() {
    static PlatformPathProvider platform;
    auto &installed = installedProvider();
    return installed ? *installed : platform;
}

// Destroys the provider installed before, so references that current() gave to it end here.
void PathProvider::install(std::unique_ptr<PathProvider> provider) {
    installedProvider() = std::move(provider);
}

bool PathProvider::isReplaced() {
    return installedProvider() != nullptr;
}

QString PlatformPathProvider::temporaryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

QString PlatformPathProvider::applicationDocumentsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString PlatformPathProvider::applicationCachePath() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString PlatformPathProvider::applicationSupportPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace kivo
