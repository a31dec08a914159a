#pragma once

#include "core/json.h"
#include "services/discord/discord_presence_mapper.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class Clock;
class DiscordIpcClient;

// What one send to Discord carries.
struct DiscordPresenceData {
    DiscordPresenceActivity activity = DiscordPresenceActivity::watching;
    QString details;
    QString state;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    QString largeImage;
    QString largeText;
    std::optional<QString> smallImage;
    std::optional<QString> smallText;
    QString websiteUrl;
    QString inviteUrl;
    bool largeIsUrl = false;

    // The activity object of SET_ACTIVITY.
    Json toActivityJson() const;
};

// The program's Discord application and its links; settings, each with an
// environment override.
struct DiscordPresenceSettings {
    QString applicationId = QStringLiteral("1318457103944617984");
    QString websiteUrl = QStringLiteral("https://kivo.tv");
    QString inviteUrl = QStringLiteral("https://discord.gg/kivo");
    // The endpoints to try; the platform's when empty.
    QStringList endpoints;

    // KIVO_DISCORD_APP_ID, KIVO_DISCORD_WEBSITE_URL, KIVO_DISCORD_INVITE_URL.
    static DiscordPresenceSettings fromEnvironment();
};

// A connected client: the handshake done and READY received. Throws
// DiscordIpcError when Discord is not running or the connection fails.
QCoro::Task<std::unique_ptr<DiscordIpcClient>> createAndInitializeRpc(DiscordPresenceSettings settings,
                                                                      Clock *clock = nullptr);
QCoro::Task<> setPresence(DiscordIpcClient &rpc, DiscordPresenceData data);

} // namespace kivo
