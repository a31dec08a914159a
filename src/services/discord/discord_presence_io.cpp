/*
 * Turns a finished presence into the JSON activity for Discord and opens the connection that
 * carries it. createAndInitializeRpc builds a client from the settings and returns it only after
 * the handshake; setPresence then serializes one DiscordPresenceData and waits for the reply.
 */
#include "services/discord/discord_presence_io.h"

#include "services/discord/discord_ipc_client.h"

namespace kivo {

namespace {

// Discord's activity types and status display types.
constexpr int kTypeListening = 2;
constexpr int kTypeWatching = 3;
constexpr int kStatusDisplayDetails = 2;

std::string utf8(const QString &text) {
    return text.toStdString();
}

} // namespace

Json DiscordPresenceData::toActivityJson() const {
    Json a = Json::object();
    a["type"] = activity == DiscordPresenceActivity::listening ? kTypeListening : kTypeWatching;
    a["details"] = utf8(details);
    a["state"] = utf8(state);
    // The object is added only when it has a member: a playing live item sends a start without an
    // end, a paused item sends neither.
    if (start || end) {
        Json t = Json::object();
        if (start)
            t["start"] = *start;
        if (end)
            t["end"] = *end;
        a["timestamps"] = std::move(t);
    }
    Json assets = Json::object();
    assets["large_image"] = utf8(largeImage);
    assets["large_text"] = utf8(largeText);
    // The small text hangs on the small image: a text without an image is dropped.
    if (smallImage) {
        assets["small_image"] = utf8(*smallImage);
        if (smallText)
            assets["small_text"] = utf8(*smallText);
    }
    a["assets"] = std::move(assets);
    a["status_display_type"] = kStatusDisplayDetails;
    Json buttons = Json::array();
    // The website comes before the invitation. With both addresses empty the key is left out, not
    // sent as an empty array.
    if (!websiteUrl.isEmpty())
        buttons.push_back({{"label", "Website"}, {"url", utf8(websiteUrl)}});
    if (!inviteUrl.isEmpty())
        buttons.push_back({{"label", "Discord"}, {"url", utf8(inviteUrl)}});
    if (!buttons.empty())
        a["buttons"] = std::move(buttons);
    return a;
}

DiscordPresenceSettings DiscordPresenceSettings::fromEnvironment() {
    DiscordPresenceSettings s;
    // An unset and an empty variable are treated alike: the field keeps its default.
    if (const QString v = qEnvironmentVariable("KIVO_DISCORD_APP_ID"); !v.isEmpty())
        s.applicationId = v;
    if (const QString v = qEnvironmentVariable("KIVO_DISCORD_WEBSITE_URL"); !v.isEmpty())
        s.websiteUrl = v;
    if (const QString v = qEnvironmentVariable("KIVO_DISCORD_INVITE_URL"); !v.isEmpty())
        s.inviteUrl = v;
    return s;
}

QCoro::Task<std::unique_ptr<DiscordIpcClient>> createAndInitializeRpc(DiscordPresenceSettings settings,
                                                                      Clock *clock) {
    // Uses the kind that the service does not log on connecting, so a setup without an id stays
    // quiet.
    if (settings.applicationId.isEmpty())
        throw DiscordIpcError(DiscordIpcError::Kind::notRunning,
                              QStringLiteral("Discord presence has no application id (KIVO_DISCORD_APP_ID)"));
    DiscordIpcClient::Options o;
    o.applicationId = settings.applicationId;
    o.endpoints = settings.endpoints;
    o.clock = clock;
    auto client = std::make_unique<DiscordIpcClient>(std::move(o));
    // When the handshake throws, the client is destroyed with this coroutine and the error reaches
    // the caller.
    co_await client->connectAndHandshake();
    co_return client;
}

QCoro::Task<> setPresence(DiscordIpcClient &rpc, DiscordPresenceData data) {
    co_await rpc.setActivity(data.toActivityJson());
}

} // namespace kivo
