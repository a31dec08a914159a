/*
 * Builds the source, the client and the signed-in fixture for tests of both modes. One flag goes
 * to the fake server, the client and the source, so the three agree on the mode. The source takes
 * its address and credentials from the fake, so sign-in works until a test changes something.
 */
#pragma once

#include "services/media_server/emby_client.h"
#include "services/media_server/jellyfin_client.h"
#include "services/network/platform_http_client.h"
#include "support/fake_jellyfin_server.h"
#include "support/run_task.h"

#include <memory>

namespace kivo::test {

inline IptvSource jellyfinSource(const QString &serverUrl, bool emby = false,
                                 const QString &id = QStringLiteral("src1")) {
    IptvSource source(id, QStringLiteral("Den"), emby ? IptvSourceType::emby : IptvSourceType::jellyfin,
                      DateTime());
    source.serverUrl = serverUrl;
    source.username = QString::fromLatin1(FakeJellyfinServer::kUser);
    source.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
    return source;
}

inline std::shared_ptr<JellyfinClient>
makeJellyfinClient(bool emby = false, Clock *clock = nullptr,
                   const QString &deviceId = QStringLiteral("dev-profile-a")) {
    std::shared_ptr<JellyfinClient> client =
        emby ? std::make_shared<EmbyClient>(createPlatformHttpClient(), clock)
             : std::make_shared<JellyfinClient>(createPlatformHttpClient(), false, clock);
    client->setDeviceId(deviceId);
    return client;
}

// A signed-in client against a fake of the same mode.
struct SignedInJellyfin {
    explicit SignedInJellyfin(bool emby, Clock *clock = nullptr)
        : server(emby), client(makeJellyfinClient(emby, clock)),
          source(jellyfinSource(server.baseUrl(), emby)) {}

    // Keeps the session in the fixture as well as returning it, so later calls can use either.
    MediaServerSession signIn() { return session = runTask(client->authenticate(source)); }

    // Has to stay declared before the source, whose initialiser asks the server for its address;
    // members are initialised in declaration order.
    FakeJellyfinServer server;
    std::shared_ptr<JellyfinClient> client;
    IptvSource source;
    MediaServerSession session;
};

} // namespace kivo::test
