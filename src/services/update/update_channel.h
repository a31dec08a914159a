#pragma once

#include <QString>
#include <optional>

// Channel name fixed when the program is built.
#ifndef KIVO_BUILD_CHANNEL
#define KIVO_BUILD_CHANNEL "dev"
#endif

namespace kivo {

// Release channels, in stored order.
enum class UpdateChannel { stable, dev };

// The build-time channel name ("dev" unless the build sets KIVO_BUILD_CHANNEL).
inline QString buildChannelName() {
    return QStringLiteral(KIVO_BUILD_CHANNEL);
}

// "dev" or "development" (trimmed, any case) give dev; everything else stable.
inline UpdateChannel parseUpdateChannel(const QString &text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("dev") || t == QLatin1String("development"))
        return UpdateChannel::dev;
    return UpdateChannel::stable;
}

// Stored form: the value's name.
inline QString updateChannelName(UpdateChannel channel) {
    return channel == UpdateChannel::dev ? QStringLiteral("dev") : QStringLiteral("stable");
}

// The channel of a given build-time name, or nothing when that name is blank.
inline std::optional<UpdateChannel> bakedUpdateChannelOf(const QString &buildName) {
    if (buildName.trimmed().isEmpty())
        return std::nullopt;
    return parseUpdateChannel(buildName);
}

inline std::optional<UpdateChannel> bakedUpdateChannel() {
    return bakedUpdateChannelOf(buildChannelName());
}

// The channel every decision of this build uses.
inline UpdateChannel buildUpdateChannel() {
    return parseUpdateChannel(buildChannelName());
}

// The manifest address of a channel under a base address (trailing slashes dropped).
QString manifestUrl(UpdateChannel channel, const QString &baseUrl);
// The update base address: KIVO_UPDATE_BASE_URL when set, else the built-in default.
QString updateBaseUrl();

} // namespace kivo
