/*
 * Picks the first usable link or file from the start arguments and keeps it in one process-wide
 * slot until it is taken.
 */
#include "services/deep_links/launch_link.h"

#include "core/uri.h"
#include "services/deep_links/deep_link_kinds.h"

#include <QFileInfo>

namespace kivo {

namespace {

std::optional<QString> &slot() {
    static std::optional<QString> link;
    return link;
}

} // namespace

std::optional<QString> LaunchLink::fromArguments(const QStringList &args) {
    for (const QString &arg : args) {
        const QString text = arg.trimmed();
        if (text.isEmpty())
            continue;
        if (const auto uri = Uri::parse(text)) {
            if (isExternalDeepLink(*uri) || uri->scheme() == QLatin1String("magnet"))
                return text;
        }
        if (text.contains(QLatin1String("://")))
            continue;
        // A ".torrent" name is accepted even when no such file exists; a relative path is resolved
        // against the current directory.
        if (text.endsWith(QLatin1String(".torrent"), Qt::CaseInsensitive) || QFileInfo::exists(text))
            return Uri::fromFilePath(QFileInfo(text).absoluteFilePath()).toString();
    }
    return std::nullopt;
}

void LaunchLink::captureLaunchArgs(const QStringList &args) {
    slot() = fromArguments(args);
}

bool LaunchLink::hasInitialLink() {
    return slot() && !slot()->trimmed().isEmpty();
}

std::optional<QString> LaunchLink::takeInitialLink() {
    auto link = std::move(slot());
    // A moved-from optional still holds a value, so without the reset hasInitialLink could go on
    // seeing one.
    slot().reset();
    return link;
}

} // namespace kivo
