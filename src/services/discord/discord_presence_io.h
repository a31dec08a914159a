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
// environment override. Unset by default: no presence is sent without an
// application id, and a link without an address shows no button.
struct DiscordPresenceSettings {
    QString applicationId;
    QString websiteUrl;
    QString inviteUrl;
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
